// Lines three pixels wide at the close-up scales 1 and 2: the line and two
// copies one pixel to either side. Coarser scales draw a plain line.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

void BoldLine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Leaves the CurrentPosition at its end, as LineRel does.
void BoldLineRel(Driver& d, int16_t dx, int16_t dy);

// The BoldOffsetTable row of a line with these extents.
uint8_t BoldSlopeClass(int16_t dx, int16_t dy);

}  // namespace sis::driver
