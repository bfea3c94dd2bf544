// The variables of screen save, restore and band capture, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

// The geometry of the rectangle held in the SaveArea.
struct SavedRectGeometry {
  uint16_t rows = 0;
  uint16_t screenOffset = 0;  // first byte of the top row, within its bank
  uint16_t bank = 0;
  uint16_t width = 0;  // bytes per row
};

inline constexpr uint8_t SaveRectHeld = 0xFF;

struct ScreenState {
  SavedRectGeometry SavedRect;
  uint8_t SaveRectValid = 0;  // SaveRectHeld from SaveRect until the next RestoreRect
  std::array<uint8_t, 3> reserved{};
};

}  // namespace sis::driver
