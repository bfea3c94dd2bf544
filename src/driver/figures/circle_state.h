// The variables of circles, bold lines and dot grids, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

// Values of CircleShape.
namespace circle_shape {
inline constexpr uint8_t Circle = 0x00;
inline constexpr uint8_t HorizontalStadium = 0x01;  // the first radius maps to more pixels
inline constexpr uint8_t VerticalStadium = 0xFF;    // the second radius maps to more pixels
}  // namespace circle_shape

// Working values of one circle, rewritten by every call.
struct CircleState {
  uint8_t CircleShape = circle_shape::Circle;
  uint8_t reserved = 0;
  uint16_t StretchOffset = 0;  // pixels between the centre and each half circle of a stadium
  int16_t centreX = 0;         // the centre given to the entry, for the spans of a disc
  int16_t centreY = 0;
};

}  // namespace sis::driver
