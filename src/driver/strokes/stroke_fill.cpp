#include "driver/strokes/stroke_fill.h"

#include "driver/state/lines.h"

namespace sis::driver {

namespace {

// The direction in which each side's edges widen the quadrilateral.
constexpr int16_t LeftOutward = -1;
constexpr int16_t RightOutward = 1;

int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }

// Puts the walker on the corner `from`, walking the edge towards `to`. The
// direction comes from the edge itself; a vertical edge takes defaultStep,
// though x never moves on it.
void StartEdge(EdgeWalker& w, Point16 from, Point16 to, int16_t defaultStep) {
  int32_t dx = static_cast<int32_t>(to.x) - from.x;
  int32_t dy = static_cast<int32_t>(to.y) - from.y;
  w.x = from.x;
  w.y = from.y;
  w.endX = to.x;
  w.xstep = dx > 0 ? int16_t{1} : dx < 0 ? int16_t{-1} : defaultStep;
  w.adx = static_cast<uint16_t>(Abs32(dx));
  w.ady = static_cast<uint16_t>(Abs32(dy));
  w.rowsLeft = w.ady;
  w.twoAdx = 2 * static_cast<int32_t>(w.adx);
  w.twoAdy = 2 * static_cast<int32_t>(w.ady);
  w.err = w.adx > w.ady ? w.twoAdy - w.adx : w.twoAdx - w.ady;
}

// An x-major step lands on the first pixel of the new row. On an edge that
// widens the figure that is the inner end of the row's run, so the walker
// goes on to the run's last pixel; it never passes the end corner, which
// only matters on the edge's last row.
SIS_IMAGE_INLINE void MoveToRunEnd(EdgeWalker& w, int16_t outward) {
  if (w.adx <= w.ady || w.xstep != outward) return;
  while (w.err < 0 && w.x != w.endX) {
    w.x = static_cast<int16_t>(w.x + w.xstep);
    w.err += w.twoAdy;
  }
}

// One row down, inlined into the fill's loop, as one call of the image a
// row and edge cost as much as its steps. A walker that has used up its
// edge's rows without meeting the middle corner's row (corners out of order)
// keeps its x: the walk stays on the edge and costs at most the edge's
// length.
SIS_IMAGE_INLINE void StepEdge(EdgeWalker& w, int16_t outward, Point16 turn, Point16 end) {
  int16_t row = w.y;
  int16_t next = static_cast<int16_t>(row - 1);
  if (w.rowsLeft != 0) {
    --w.rowsLeft;
    if (w.adx > w.ady) {
      do {
        if (w.err >= 0) {
          w.y = next;
          w.err -= w.twoAdx;
        }
        w.x = static_cast<int16_t>(w.x + w.xstep);
        w.err += w.twoAdy;
      } while (w.y == row);
      MoveToRunEnd(w, outward);
    } else {
      if (w.err >= 0) {
        w.x = static_cast<int16_t>(w.x + w.xstep);
        w.err -= w.twoAdy;
      }
      w.err += w.twoAdx;
    }
  }
  w.y = next;
  if (w.y == turn.y) StartEdge(w, turn, end, static_cast<int16_t>(-outward));
}

// Corner 1's row: on the edge from corner 1, or, when that edge is flat, on
// the edge from the middle corner, which is then the row's outer end.
void StartSide(EdgeWalker& w, int16_t outward, Point16 c1, Point16 middle, Point16 c4) {
  if (c1.y == middle.y) {
    StartEdge(w, middle, c4, static_cast<int16_t>(-outward));
    return;
  }
  StartEdge(w, c1, middle, outward);
  MoveToRunEnd(w, outward);
}

}  // namespace

void StepLeftEdge(Driver& d, Point16 c2, Point16 c4) { StepEdge(d.s.strokes.leftWalker, LeftOutward, c2, c4); }

void StepRightEdge(Driver& d, Point16 c3, Point16 c4) { StepEdge(d.s.strokes.rightWalker, RightOutward, c3, c4); }

void FillStrokeQuad(Driver& d, Point16 c1, Point16 c2, Point16 c3, Point16 c4) {
  EdgeWalker& left = d.s.strokes.leftWalker;
  EdgeWalker& right = d.s.strokes.rightWalker;
  StartSide(left, LeftOutward, c1, c2, c4);
  StartSide(right, RightOutward, c1, c3, c4);
  // Both walkers move down exactly one row per step, so they share a row.
  // The signed test ends the fill after its first span when corner 4 is not
  // below corner 1.
  // The line routine is inlined: a wide stroke draws a span a row.
  for (;;) {
    CallLineRoutineInline(d, left.x, left.y, right.x, right.y);
    if (left.y <= c4.y) return;
    StepEdge(left, LeftOutward, c2, c4);
    StepEdge(right, RightOutward, c3, c4);
  }
}

}  // namespace sis::driver
