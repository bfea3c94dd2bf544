// The fill of an oblique wide stroke's body: one horizontal span per logical
// row between two Bresenham edge walkers, through the CurrentLineRoutine.
#pragma once

#include "driver/driver.h"

namespace sis::driver {

// Corner 1 has the largest y, corner 4 the smallest; corners 2 and 3 are the
// middle ones with the smaller and the larger x. The left side is the chain
// 1-2-4, the right side 1-3-4. Draws the spans from corner 1's row down to
// corner 4's row, left end first, and leaves the CurrentPosition at the last
// span's right end.
void FillStrokeQuad(Driver& d, Point16 c1, Point16 c2, Point16 c3, Point16 c4);

// Move one walker down one row, onto the outermost pixel of its edge there;
// on the middle corner's row it turns onto the edge to corner 4.
void StepLeftEdge(Driver& d, Point16 c2, Point16 c4);
void StepRightEdge(Driver& d, Point16 c3, Point16 c4);

}  // namespace sis::driver
