// World quarter arcs: one quadrant of a circle between a point on its vertical
// axis and a point on its horizontal axis, stroked with a width in world
// units, solid or as an outline with square or round ends.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// One quarter arc, thin (a logical width of 1 or less: plotted pixel by pixel
// against the WorldWindow only) or thick (one WorldLine span per logical row).
// The two points give the quadrant by their directions from the centre; their
// distance from it is not used. A negative radius or width draws nothing.
void DrawQuarterArc(Driver& d, int32_t cx, int32_t cy, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t r,
                    int32_t w);

// kind low byte: 0 the outline with square ends, 3 the outline with round
// ends (both only for w of 3 or more), 2 solid with round ends, anything else
// solid with square ends. Draws nothing unless one point lies on the vertical
// axis and the other on the horizontal axis of the centre, in either order.
void WorldQuarterArc(Driver& d, int32_t cx, int32_t cy, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t r,
                     int32_t w, uint8_t kind);

}  // namespace sis::driver
