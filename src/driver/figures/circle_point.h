// One pixel of a circle or arc, given as a pixel offset from the
// CurrentPosition, clipped against the ClipWindow in logical units.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// Plots under the settings PreparePixelWrites loaded; the caller loads them
// once for the whole figure. The pixel is the mapped CurrentPosition plus the
// offset, at every scale.
void PlotCirclePoint(Driver& d, int16_t dx, int16_t dy);

}  // namespace sis::driver
