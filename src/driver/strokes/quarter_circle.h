// The integer quarter-circle stepper shared by the logical and the world arcs:
// a 4-connected walk over the quadrant of positive offsets, from (R, 0) on the
// x axis to the y axis, by additions of small constants only.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// x, y: the current pixel offsets from the centre. A = 4y and B = 4x after each
// step; E = 2(R^2 - x^2 - y^2 + x - y - 1) throughout. The values are 32 bits
// wide: in 16 bits B and E leave their range for radii above 8191, which a
// logical radius at scale 1 can reach, and the decisions would then go wrong.
// Every step wraps like the machine's registers, so no input is undefined.
struct QuarterCircleWalk {
  int32_t x;
  int32_t y;
  int32_t A;
  int32_t B;
  int32_t E;
};

namespace quarter_circle_detail {
constexpr int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
}  // namespace quarter_circle_detail

constexpr QuarterCircleWalk StartQuarterCircleWalk(int32_t R) {
  uint32_t r = static_cast<uint32_t>(R);
  return QuarterCircleWalk{R, 0, 0, static_cast<int32_t>(r * 4u), static_cast<int32_t>(r * 2u - 2u)};
}

// One row up: y + 1, A + 4, E - the new A.
constexpr void StepY(QuarterCircleWalk& w) {
  using namespace quarter_circle_detail;
  w.y = Add(w.y, 1);
  w.A = Add(w.A, 4);
  w.E = Sub(w.E, w.A);
}

// One column in: x - 1, B - 4, E + the new B.
constexpr void StepX(QuarterCircleWalk& w) {
  using namespace quarter_circle_detail;
  w.x = Sub(w.x, 1);
  w.B = Sub(w.B, 4);
  w.E = Add(w.E, w.B);
}

// The move of a thin arc's walk: up while outside the circle's midline, in
// otherwise. The walk has passed the y axis once x is negative.
constexpr void StepThinArc(QuarterCircleWalk& w) {
  if (w.E > 0)
    StepY(w);
  else
    StepX(w);
}

// Values of the RunFlag: whether the walk is between the two end points.
inline constexpr uint16_t RunFlagOff = 0x00;
inline constexpr uint16_t RunFlagOn = 0xFF;

// The end points of a thin arc as absolute pixel offsets in the quadrant.
struct ArcEnds {
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
};

// A thin arc of radius R: plots, through plot(x, y), every walk point after
// the first end point met up to and including the second, then the second end
// point and the first at their own offsets, so that an end point off the walk
// is drawn too. The two end tests flip the RunFlag separately, so equal end
// points open and close the run on the same pixel. A radius of 0 or below
// plots only the two end points.
template <class Plot>
void WalkThinArc(int32_t R, const ArcEnds& ends, uint16_t& RunFlag, Plot&& plot) {
  QuarterCircleWalk w = StartQuarterCircleWalk(R);
  RunFlag = RunFlagOff;
  while (w.x >= 0) {
    if (RunFlag == RunFlagOn) plot(w.x, w.y);
    if (w.x == ends.x1 && w.y == ends.y1) RunFlag = static_cast<uint16_t>(RunFlag ^ RunFlagOn);
    if (w.x == ends.x2 && w.y == ends.y2) RunFlag = static_cast<uint16_t>(RunFlag ^ RunFlagOn);
    StepThinArc(w);
  }
  plot(ends.x2, ends.y2);
  plot(ends.x1, ends.y1);
}

// The ring walks' steps are inline: a ring takes each once a row.

// Outer walk of a ring to its next row: in to the outermost pixel of the
// circle's chain in that row, then up. Ends for R >= 2 on every row below R.
SIS_IMAGE_INLINE void StepRingOuter(QuarterCircleWalk& w) {
  while (w.E <= 0) StepX(w);
  StepY(w);
}

// Inner walk of a ring (radius Ri) to its next row: to the innermost pixel of
// the circle's chain in that row, clamped at the centre column; past the top
// of the circle only y moves. With Ri of 1 the walk clamps without moving up
// and stays at the centre; with Ri of 0 or below it stays on column Ri.
// Once the walk reaches the centre column it stays there: x is clamped while B
// and E keep their values, so every later row starts at the centre.
SIS_IMAGE_INLINE void StepRingInner(QuarterCircleWalk& w, int32_t Ri) {
  using namespace quarter_circle_detail;
  if (w.y >= Ri) {
    w.y = Add(w.y, 1);
    return;
  }
  if (w.E > 0) StepY(w);
  while (w.E <= 0) {
    w.x = Sub(w.x, 1);
    if (w.x <= 0) {
      w.x = 0;
      return;
    }
    w.B = Sub(w.B, 4);
    w.E = Add(w.E, w.B);
  }
}

}  // namespace sis::driver
