// The variables of the cursor, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

// The arrow as last drawn; valid while CursorVisible is 1.
struct CursorSprite {
  uint8_t rows = 0;         // 1 to 15
  uint8_t bytesPerRow = 0;  // 1 at a column that is a multiple of 8, else 2
  uint8_t bank = 0;         // bank of the top-left byte
  uint8_t reserved = 0;
  uint16_t offset = 0;  // offset of the top-left byte within its bank
  // Rows packed one after another, bytesPerRow bytes each.
  std::array<uint8_t, 32> andMask{};
  std::array<uint8_t, 32> orMask{};
};

struct CursorState {
  CursorSprite sprite;
  // The crosshair lines on the screen, kept apart from the arrow's position:
  // the arrow can be hidden (left of the window, off the screen) while its
  // crosshair is drawn, and only this record tells what to erase next.
  uint8_t crosshairShown = 0;
  uint8_t reserved = 0;
  int16_t crosshairX = 0;
  int16_t crosshairY = 0;
};

}  // namespace sis::driver
