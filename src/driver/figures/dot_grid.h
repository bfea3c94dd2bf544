// A rectangular grid of single-pixel dots over the ClipWindow.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// The first dot at the window's corner.
void DrawDotGrid(Driver& d, int16_t pitch);
// The first dot at (xOffset, yOffset) logical units from the window's corner.
void DrawDotGridOffset(Driver& d, int16_t pitch, int16_t xOffset, int16_t yOffset);

}  // namespace sis::driver
