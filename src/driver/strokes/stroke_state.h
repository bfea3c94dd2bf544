// The variables of wide strokes and the stroke quadrilateral fill, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

// One side of the quadrilateral fill: a Bresenham walk down the current edge,
// one row per step. The spans and decision values are kept in 32 bits: corners
// may lie up to 65,535 apart, and twice that does not fit in 16 bits.
struct EdgeWalker {
  int16_t x = 0;  // current pixel, logical units
  int16_t y = 0;
  int16_t xstep = 0;      // +1 or -1, the direction x moves along the edge
  int16_t endX = 0;       // x of the edge's end corner, where an outward walker stops
  uint16_t rowsLeft = 0;  // steps until the walker stands on the end corner's row
  uint16_t adx = 0;       // |x span| and |y span| of the edge
  uint16_t ady = 0;
  uint16_t reserved = 0;
  int32_t err = 0;  // Bresenham decision value
  int32_t twoAdx = 0;
  int32_t twoAdy = 0;
};

struct StrokeState {
  EdgeWalker leftWalker;   // the chain corner 1, corner 2, corner 4
  EdgeWalker rightWalker;  // the chain corner 1, corner 3, corner 4
};

}  // namespace sis::driver
