// The variables of arcs, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

struct ArcOffset {
  int16_t x = 0;
  int16_t y = 0;
};

// Working values of one DrawArc call, rewritten by every call that passes the
// clip pre-test.
struct ArcState {
  ArcOffset centre;   // (cx, cy): the spans of a ring are placed from it
  ArcOffset end1;     // a1: the first end point's absolute offset, in pixels
  ArcOffset end2;     // a2: the same for the second end point
  int16_t signX = 1;  // sx: -1 when either end point lies left of the centre
  int16_t signY = 1;  // sy: -1 when either end point lies above the centre
  uint16_t RunFlag = 0;
};

}  // namespace sis::driver
