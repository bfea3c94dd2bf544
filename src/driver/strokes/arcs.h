// Arcs of at most one quadrant around a logical centre: a one-pixel curve
// between two end points, or a filled quarter ring when the pen is wider than
// one pixel.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// Entry: centre (cx, cy), end points (x1, y1) and (x2, y2) in either order, the
// radius r and the pen width w, all in logical units. A negative r or w is
// ignored like an arc the pre-test rejects: nothing is drawn or changed.
void DrawArc(Driver& d, int16_t cx, int16_t cy, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t r, int16_t w);

// The one-pixel arc of radius rp pixels around the CurrentPosition, between
// the end offsets and in the quadrant DrawArc stored.
void PlotThinArc(Driver& d, int16_t rp);

// The quadrant of the ring of pen width wp pixels around the radius rp pixels,
// one span a row from the inner to the outer circle through the
// CurrentLineRoutine.
void FillQuarterRing(Driver& d, int16_t rp, int16_t wp);

// A pixel offset of the positive quadrant, turned into the arc's quadrant and
// plotted with PlotCirclePoint.
void PlotArcPoint(Driver& d, int16_t x, int16_t y);

}  // namespace sis::driver
