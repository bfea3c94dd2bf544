#include "driver/world/world_arc.h"

#include "driver/hw/raster.h"
#include "driver/strokes/quarter_circle.h"
#include "driver/world/wide_math.h"
#include "driver/world/world.h"
#include "driver/world/world_circle.h"

namespace sis::driver {

namespace {

inline constexpr uint8_t OutlineSquareKind = 0;
inline constexpr uint8_t SolidRoundKind = 2;
inline constexpr uint8_t OutlineRoundKind = 3;
// Narrower strokes have no room for two edges and are drawn solid.
inline constexpr int32_t MinOutlineWidth = 3;

// A world radius or width in logical units, truncated and at least 1, so a pen
// that vanishes at a large divisor still draws.
int32_t LogicalPen(int32_t v, int32_t divisor) {
  int32_t q = v / divisor;
  return q == 0 ? 1 : q;
}

// Whether the extent of a and b, widened by w, misses [lo, hi]. Formed in 64
// bits: a window reaching the end of the 32-bit range plus a width would wrap.
bool Misses(int32_t a, int32_t b, int32_t lo, int32_t hi, int32_t w) {
  int32_t least = a < b ? a : b, most = a < b ? b : a;
  return least > static_cast<int64_t>(hi) + w || most < static_cast<int64_t>(lo) - w;
}

// The quarter-circle stepper of the logical arcs, carried in 64 bits: a
// world radius reaches 2^31 logical units and a ring's outer one half as much
// again, so 4R, and E with it, leave 32 bits.
template <class Int>
struct Walk {
  Int x, y, A, B, E;
};
using WideWalk = Walk<int64_t>;

WideWalk StartWideWalk(int64_t R) { return WideWalk{R, 0, 0, 4 * R, 2 * R - 2}; }

// The walk standing on (x, y), from its integers: A = 4y, B = 4x and
// E = 2(R^2 - x^2 - y^2 + x - y - 1).
[[gnu::noinline]] WideWalk WideWalkAt(int64_t R, int64_t x, int64_t y) {
  return WideWalk{x, y, 4 * y, 4 * x, 2 * (R * R - x * x - y * y + x - y - 1)};
}

// The steps of a thick arc's rows are inlined into its loop (each is one
// call of the image a row otherwise); StepX, which the walks take less
// often, stays out of line.
template <class Int>
SIS_IMAGE_INLINE void StepY(Walk<Int>& w) {
  ++w.y;
  w.A += 4;
  w.E -= w.A;
}

template <class Int>
[[gnu::noinline]] void StepX(Walk<Int>& w) {
  --w.x;
  w.B -= 4;
  w.E += w.B;
}

template <class Int>
SIS_IMAGE_INLINE void StepRingOuter(Walk<Int>& w) {
  while (w.E <= 0) StepX(w);
  StepY(w);
}

// Clamped at the centre column with B and E kept, as the logical ring does.
template <class Int>
SIS_IMAGE_INLINE void StepRingInner(Walk<Int>& w, Int Ri) {
  if (w.y >= Ri) {
    ++w.y;
    return;
  }
  if (w.E > 0) StepY(w);
  while (w.E <= 0) {
    if (--w.x <= 0) {
      w.x = 0;
      return;
    }
    w.B -= 4;
    w.E += w.B;
  }
}

// The walk of radius R (2 or more) leaves row y on its innermost point there,
// the largest x with E(x, y) > 0, so x(x - 1) < R^2 - y^2 - y - 1; -1 when
// the walk leaves the quadrant on that row.
int64_t RowEnd(int64_t R, int64_t y) {
  int64_t m = R * R - y * y - y - 1;
  if (m <= 0) return -1;
  return (static_cast<int64_t>(SquareRootU64(4 * static_cast<uint64_t>(m) - 3)) + 1) / 2;
}

// The first row on which the walk of radius R comes to column x or further
// in: the least y with y(y + 1) >= R^2 - 1 - x(x + 1).
[[gnu::noinline]] int64_t FirstRowReaching(int64_t R, int64_t x) {
  int64_t k = R * R - 1 - x * (x + 1);
  if (k <= 0) return 0;
  uint64_t n = 4 * static_cast<uint64_t>(k) + 1;
  uint64_t root = SquareRootU64(n);
  if (root * root != n) ++root;
  return static_cast<int64_t>(root / 2);
}

int64_t Least(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Most(int64_t a, int64_t b) { return a < b ? b : a; }

// The offsets of a quadrant's walk that the window can show, cut to 0..R.
[[gnu::noinline]] OffsetRange VisibleOffsets(int32_t c, bool negative, int32_t lo, int32_t hi, int32_t divisor,
                                             int64_t R) {
  OffsetRange o = OffsetsInside(c, negative, lo, hi, divisor);
  return OffsetRange{Most(o.lo, 0), Least(o.hi, R)};
}

// Below this the walks run in 32 bits: their values stay within 16 times
// the radius (the error term moves by at most 4R + 4 a step and turns back
// at 0), so within 2^30.
constexpr int64_t NarrowWalkRadius = int64_t{1} << 26;

Walk<int32_t> Narrow(const WideWalk& w) {
  return Walk<int32_t>{static_cast<int32_t>(w.x), static_cast<int32_t>(w.y), static_cast<int32_t>(w.A),
                       static_cast<int32_t>(w.B), static_cast<int32_t>(w.E)};
}

// Whether every coordinate of [lo, hi] lies within 2^31 - 1 of lo.
bool WindowSpanFits(int32_t lo, int32_t hi) { return static_cast<int64_t>(hi) - lo <= INT32_MAX; }

// A thin arc of logical radius R. Its walk is a chain with x falling and y
// rising, so the points the window shows are one stretch of it: the walk
// starts where the chain enters the window's box, with the RunFlag the
// points before would have left, and ends where it leaves. The two ends are
// plotted at their own offsets as always.
[[gnu::noinline]] void ThinArc(Driver& d, WorldPoint centre, int32_t R, const ArcEnds& ends, bool negX, bool negY) {
  const WorldWindowState& ww = d.s.WorldWindow;
  auto plot = [&](int64_t x, int64_t y) SIS_IMAGE_LAMBDA_INLINE {
    int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
    PlotWorldOffset(d, centre, negX ? Sub32(0, px) : px, negY ? Sub32(0, py) : py);
  };
  PreparePixelWrites(d);
  uint16_t runFlag = RunFlagOff;
  // Past a point: each end met turns the run over, then the walk steps.
  auto next = [&](auto& walk) SIS_IMAGE_LAMBDA_INLINE {
    if (walk.x == ends.x1 && walk.y == ends.y1) runFlag ^= RunFlagOn;
    if (walk.x == ends.x2 && walk.y == ends.y2) runFlag ^= RunFlagOn;
    if (walk.E > 0)
      StepY(walk);
    else
      StepX(walk);
  };
  WideWalk w = StartWideWalk(R);
  // Whole, the walk ends on leaving column 0; its rows never pass R.
  OffsetRange xs{0, R}, ys{0, R};
  bool walk = true, bounded = false;
  // Short walks and walks whose points could wrap round 32 bits run whole.
  if (R >= 2 && StaysWithin32Bits(centre.x, negX, 0, R, ww.divisor) &&
      StaysWithin32Bits(centre.y, negY, 0, R, ww.divisor)) {
    bounded = true;
    xs = VisibleOffsets(centre.x, negX, ww.xmin, ww.xmax, ww.divisor, R);
    ys = VisibleOffsets(centre.y, negY, ww.ymin, ww.ymax, ww.divisor, R);
    walk = xs.lo <= xs.hi && ys.lo <= ys.hi;
    if (walk && (ys.lo != 0 || xs.hi < R)) {
      // The chain's first point with y >= ys.lo and x <= xs.hi.
      int64_t x = ys.lo == 0 ? R : RowEnd(R, ys.lo - 1), y = ys.lo;
      if (x > xs.hi) {
        x = xs.hi;
        y = Most(y, FirstRowReaching(R, x));
      }
      walk = x >= 0 && y <= ys.hi;
      w = WideWalkAt(R, x, y);
      // Of the ends, only (R, 0) lies on the chain before any later point.
      if (ends.x1 == R && ends.y1 == 0) runFlag ^= RunFlagOn;
      if (ends.x2 == R && ends.y2 == 0) runFlag ^= RunFlagOn;
    }
  }
  if (walk && bounded && R < NarrowWalkRadius && WindowSpanFits(ww.xmin, ww.xmax) && WindowSpanFits(ww.ymin, ww.ymax)) {
    // Every point of the stretch lies in the window, so the window's test
    // drops none, and each one's pixel follows from the walk's offsets:
    // inside, a coordinate's distance from the window's minimum fits in 31
    // bits and converts to floor((distance + half) / divisor), which is
    // that of the centre's distance moved by the offset.
    const int32_t sx = negX ? -1 : 1, sy = negY ? -1 : 1;
    const int64_t half = static_cast<uint32_t>(ww.half);
    // Only the low 16 bits count, as in the conversion's.
    const uint32_t column0 = static_cast<uint32_t>(
        FloorDivideS64ByS32(static_cast<int64_t>(centre.x) - ww.xmin + half, ww.divisor) + d.s.Origin.x);
    const uint32_t row0 = static_cast<uint32_t>(
        FloorDivideS64ByS32(static_cast<int64_t>(centre.y) - ww.ymin + half, ww.divisor) + d.s.Origin.y);
    Walk<int32_t> n = Narrow(w);
    const int32_t xlo = static_cast<int32_t>(xs.lo), yhi = static_cast<int32_t>(ys.hi);
    while (n.x >= xlo && n.x >= 0 && n.y <= yhi) {
      if (runFlag == RunFlagOn) {
        const int16_t column = static_cast<int16_t>(column0 + static_cast<uint32_t>(sx * n.x)),
                      row = static_cast<int16_t>(row0 + static_cast<uint32_t>(sy * n.y));
        if (column >= 0 && column <= ScreenMaxX && row >= 0 && row <= ScreenMaxY) PutPixel(d, column, row);
      }
      next(n);
    }
    walk = false;
  }
  while (walk && w.x >= xs.lo && w.x >= 0 && w.y <= ys.hi) {
    if (runFlag == RunFlagOn) plot(w.x, w.y);
    next(w);
  }
  plot(ends.x2, ends.y2);
  plot(ends.x1, ends.y1);
}

// The rows of a thick arc from the walks' first row on: each row's span
// from the inner walk to the outer one, until the outer walk reaches its top
// or the last row the window holds.
template <class Int>
[[gnu::noinline]] void ThickArcRows(Driver& d, int32_t cx, int32_t cy, int32_t sx, int32_t sy, const Walk<Int>& o,
                                    const Walk<Int>& i, Int ro, Int ri, Int lastRow) {
  Walk<Int> outer = o, inner = i;
  for (;;) {
    const int32_t x1 = Add32(cx, Mul32(static_cast<int32_t>(inner.x), sx)),
                  x2 = Add32(cx, Mul32(static_cast<int32_t>(outer.x), sx)),
                  y2 = Add32(cy, Mul32(static_cast<int32_t>(outer.y), sy));
    // Both walks stand on one row, except for an inner radius of 1 (taken
    // by the wide walk only): clamped at the centre column with its error
    // term at 0, that inner walk stops rising. One of radius 2 or more
    // rises a row a step, since below its radius a column of 1 or more
    // keeps its error term above 0; one of radius 0 or less only rises.
    if (sizeof(Int) == 4 || inner.y == outer.y)
      WorldRow(d, x1, x2, y2);
    else
      WorldLine(d, x1, Add32(cy, Mul32(static_cast<int32_t>(inner.y), sy)), x2, y2, 0, 0);
    if (outer.y == ro || outer.y == lastRow) return;
    StepRingOuter(outer);
    StepRingInner(inner, ri);
  }
}

// A thick arc: one span per logical row from the inner circle's innermost
// point to the outer circle's outermost. The inner radius may be 0 or
// negative. Spans on rows the window does not hold are dropped by WorldLine
// without a trace, so the walks start on the first row it holds, from their
// integers, and stop after the last. A fan from the centre (inner radius 1)
// crosses the window from rows outside it and is walked whole.
[[gnu::noinline]] void ThickArc(Driver& d, int32_t cx, int32_t cy, int64_t ro, int64_t ri, bool negX, bool negY) {
  const WorldWindowState& ww = d.s.WorldWindow;
  int32_t divisor = ww.divisor;
  int32_t sx = negX ? -divisor : divisor, sy = negY ? -divisor : divisor;
  WideWalk outer = StartWideWalk(ro), inner = StartWideWalk(ri);
  int64_t lastRow = ro;
  // Spans run from column ri (beyond the axis when negative) to ro.
  if (ri != 1 && ro >= 2 && StaysWithin32Bits(cx, negX, Least(ri, 0), ro, divisor) &&
      StaysWithin32Bits(cy, negY, 0, ro, divisor)) {
    OffsetRange rows = VisibleOffsets(cy, negY, ww.ymin, ww.ymax, divisor, ro);
    if (rows.lo > rows.hi) return;
    int64_t j = rows.lo;
    lastRow = rows.hi;
    if (j > 0) {
      outer = WideWalkAt(ro, RowEnd(ro, j - 1), j);
      // Past its top the inner walk stays on the centre column (or, for a
      // radius of 0 or less, on its own), moving only up.
      if (ri >= 2 && j < ri) {
        inner = WideWalkAt(ri, RowEnd(ri, j), j);
      } else {
        if (ri >= 2) inner.x = 0;
        inner.y = j;
      }
    }
  }
  if (ri != 1 && ro < NarrowWalkRadius && ri > -NarrowWalkRadius)
    ThickArcRows<int32_t>(d, cx, cy, sx, sy, Narrow(outer), Narrow(inner), static_cast<int32_t>(ro),
                          static_cast<int32_t>(ri), static_cast<int32_t>(lastRow));
  else
    ThickArcRows<int64_t>(d, cx, cy, sx, sy, outer, inner, ro, ri, lastRow);
}

int32_t Toward(int32_t v, bool positive, int32_t amount) { return positive ? Add32(v, amount) : Sub32(v, amount); }

// The outline of a stroke of width w (3 or more) round the quadrant between
// (cx, vy) on the vertical axis and (hx, cy) on the horizontal axis: both
// points are first moved onto the circle.
void DrawOutline(Driver& d, int32_t cx, int32_t cy, int32_t vy, int32_t hx, int32_t r, int32_t w, uint8_t kind) {
  bool below = cy < vy, right = cx < hx;
  int32_t hw = w >> 1;
  int32_t y = Toward(cy, below, r), x = Toward(cx, right, r);
  // Inner and outer ends on each axis, and where the round ends bulge out.
  int32_t p = Toward(x, !right, hw), q = Toward(x, right, hw);
  int32_t yi = Toward(y, !below, hw), yo = Toward(y, below, hw);
  int32_t s = Toward(cx, !right, hw), t = Toward(cy, !below, hw);

  // Only a width of 2r or more leaves the inner edge without a radius.
  int32_t ri = Sub32(r, hw);
  if (ri > 0) DrawQuarterArc(d, cx, cy, cx, yi, p, cy, ri, 1);
  DrawQuarterArc(d, cx, cy, cx, yo, q, cy, Add32(r, hw), 1);
  if (kind == OutlineSquareKind) {
    WorldLine(d, p, cy, q, cy, 0, 0);
    WorldLine(d, cx, yi, cx, yo, 0, 0);
    return;
  }
  // Each round end is a half circle of two thin quarter arcs.
  DrawQuarterArc(d, cx, y, cx, yi, s, y, hw, 1);
  DrawQuarterArc(d, cx, y, s, y, cx, yo, hw, 1);
  DrawQuarterArc(d, x, cy, p, cy, x, t, hw, 1);
  DrawQuarterArc(d, x, cy, x, t, q, cy, hw, 1);
}

}  // namespace

void DrawQuarterArc(Driver& d, int32_t cx, int32_t cy, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t r,
                    int32_t w) {
  const WorldWindowState& ww = d.s.WorldWindow;
  if (r < 0 || w < 0) return;
  // The box of the two ends holds the whole quarter arc.
  if (Misses(xa, xb, ww.xmin, ww.xmax, w) || Misses(ya, yb, ww.ymin, ww.ymax, w)) return;
  WorldPoint centre{cx, cy};
  int32_t divisor = ww.divisor;
  int32_t wp = LogicalPen(w, divisor), rp = LogicalPen(r, divisor);

  // The quadrant from the ends' directions; their offsets on the walk are r'
  // off the centre's coordinate and 0 on it.
  bool negX = xa < cx || xb < cx, negY = ya < cy || yb < cy;

  if (wp <= 1) {
    ThinArc(d, centre, rp, ArcEnds{xa == cx ? 0 : rp, ya == cy ? 0 : rp, xb == cx ? 0 : rp, yb == cy ? 0 : rp}, negX,
            negY);
    return;
  }
  int64_t h = wp >> 1;
  ThickArc(d, cx, cy, rp + h, rp - h, negX, negY);
}

void WorldQuarterArc(Driver& d, int32_t cx, int32_t cy, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t r,
                     int32_t w, uint8_t kind) {
  if (!WorldWindowUsable(d) || r < 0 || w < 0) return;
  bool aVertical = xa == cx && ya != cy, aHorizontal = ya == cy && xa != cx;
  bool bVertical = xb == cx && yb != cy, bHorizontal = yb == cy && xb != cx;
  // Any other pair of points is not a quadrant.
  if (!(aVertical && bHorizontal) && !(aHorizontal && bVertical)) return;

  if ((kind == OutlineSquareKind || kind == OutlineRoundKind) && w >= MinOutlineWidth) {
    DrawOutline(d, cx, cy, aVertical ? ya : yb, aVertical ? xb : xa, r, w, kind);
    return;
  }
  DrawQuarterArc(d, cx, cy, xa, ya, xb, yb, r, w);
  if (kind == SolidRoundKind) {
    // The discs sit on the points as given, not moved onto the circle.
    WorldCircle(d, xa, ya, w >> 1, 1);
    WorldCircle(d, xb, yb, w >> 1, 1);
  }
}

}  // namespace sis::driver
