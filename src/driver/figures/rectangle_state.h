// The variables of rectangle operations, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

// The operation an entry hands to RectDispatch.
namespace rect_op {
inline constexpr uint16_t Clear = 2;
inline constexpr uint16_t Invert = 4;
inline constexpr uint16_t Fill = 6;
}  // namespace rect_op

struct RectangleState {
  uint16_t RectOpSelector = 0;  // rect_op of the last rectangle entry
  uint8_t RowBankStepped = 0;   // 1 once the walk along the current row has stepped the bank
  uint8_t reserved = 0;
};

}  // namespace sis::driver
