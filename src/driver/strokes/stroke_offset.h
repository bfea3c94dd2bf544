// The perpendicular offset of an oblique wide stroke, found without a square
// root: the segment's own pixel path walked out to the width, and the nudge
// that puts the offset on the circle of a round cap.
#pragma once

#include <cstdint>

#include "driver/strokes/wide_stroke_state.h"

namespace sis::driver {

// Walks the Bresenham path from (x1, y1) towards (x2, y2), and past it, and
// leaves in (ux, uy) the last point strictly closer than W to the first end,
// relative to it. The differences of the ends are taken whole, so ends more
// than 32,767 apart still give the segment's true direction. W = 0 gives
// (0, 0); W above 32,767 is taken as 32,767.
void StrokeOffsetWalk(WideStrokeState& w, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t W);

// Moves (ox, oy) by 0 or 1 in each component onto the candidate whose squared
// length comes nearest h squared; ties keep the earlier candidate.
void FitRoundCapOffset(WideStrokeState& w, uint16_t h);

// The 45-degree offset before halving: W cos 45 degrees, as W x 7071 div 10000.
uint16_t DiagonalOffset(uint16_t W);

}  // namespace sis::driver
