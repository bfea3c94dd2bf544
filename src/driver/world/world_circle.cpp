#include "driver/world/world_circle.h"

#include "driver/hw/raster.h"
#include "driver/world/wide_math.h"

namespace sis::driver {

namespace {

// The midpoint walk over one octant in logical units. The decision value and
// its increments grow to about twice the radius, which for the largest radii
// leaves 32 bits; 64-bit additions keep them exact.
struct MidpointWalk {
  int32_t x = 0, y = 0;
  int64_t t = 1, decision = 0, u = 0;

  explicit MidpointWalk(int32_t r) : y(r), decision(1 - static_cast<int64_t>(r)), u(decision - r) {}

  // True when the next step moves y inward.
  bool stepsY() const { return decision >= 0; }

  void advance() {
    t += 2;
    if (decision < 0) {
      u += 2;
      decision += t;
    } else {
      u += 4;
      decision += u;
      --y;
    }
    ++x;
  }
};

// The walk's y at column x, as long as the walk gets there: the largest y
// with x^2 + y^2 - y < r^2, so (2y - 1)^2 <= 4(r^2 - x^2). 0 past the circle.
[[gnu::noinline]] int32_t WalkRowAt(int32_t r, int32_t x) {
  uint64_t n = static_cast<uint64_t>(static_cast<uint32_t>(r)) * static_cast<uint32_t>(r);
  uint64_t xx = static_cast<uint64_t>(static_cast<uint32_t>(x)) * static_cast<uint32_t>(x);
  if (xx >= n) return 0;
  return static_cast<int32_t>((static_cast<uint64_t>(SquareRootU64((n - xx) * 4u)) + 1u) >> 1);
}

// The walk's whole state at column x, from its integers: t = 2x + 1,
// u = 2(x - y) + 1, decision = (x + 1)^2 + y^2 - y - r^2.
[[gnu::noinline]] MidpointWalk WalkAt(int32_t r, int32_t x) {
  MidpointWalk m(r);
  int64_t y = WalkRowAt(r, x);
  m.x = x;
  m.y = static_cast<int32_t>(y);
  m.t = 2 * static_cast<int64_t>(x) + 1;
  m.u = 2 * (static_cast<int64_t>(x) - y) + 1;
  int64_t x1 = static_cast<int64_t>(x) + 1;
  m.decision = x1 * x1 + y * y - y - static_cast<int64_t>(r) * r;
  return m;
}

// The walk's last column on row y: the largest x with x^2 + y^2 - y < r^2.
[[gnu::noinline]] int32_t LastColumnOfRow(int32_t r, int32_t y) {
  int64_t room = static_cast<int64_t>(r) * r - static_cast<int64_t>(y) * y + y;
  if (room <= 0) return -1;
  return static_cast<int32_t>(SquareRootU64(static_cast<uint64_t>(room - 1)));
}

// Walk columns from lo to hi; empty when lo > hi.
struct ColumnRange {
  int32_t lo, hi;
};
constexpr ColumnRange NoColumns{0, -1};

// The offsets of a range that a walk of radius r can reach: within [0, r].
[[gnu::noinline]] ColumnRange Reachable(OffsetRange o, int32_t r) {
  if (o.lo > r || o.hi < 0 || o.lo > o.hi) return NoColumns;
  return ColumnRange{o.lo < 0 ? 0 : static_cast<int32_t>(o.lo), o.hi > r ? r : static_cast<int32_t>(o.hi)};
}

// The walk columns at which anything of the figure can be seen. Any other
// column plots only points the window drops, so the walk jumps over it; it
// costs no more than the window is wide and high. The ranges lie within
// [0, r], in order and apart (join()), so that the walk's test of a column
// meets few of them.
struct VisibleColumns {
  bool bounded = false;
  // Only the first `count` are set: the figure's setup stores nothing more.
  ColumnRange ranges[8];
  int count = 0;

  SIS_IMAGE_INLINE bool contains(int32_t x) const {
    if (!bounded) return true;
    for (int i = 0; i < count; ++i)
      if (x >= ranges[i].lo && x <= ranges[i].hi) return true;
    return false;
  }
  // The least visible column at or after x, or -1.
  [[gnu::noinline]] int32_t next(int32_t x) const {
    for (int i = 0; i < count; ++i)
      if (ranges[i].hi >= x) return ranges[i].lo > x ? ranges[i].lo : x;
    return -1;
  }
  // The largest value at or below y of these ranges, or -1.
  [[gnu::noinline]] int32_t atOrBelow(int32_t y) const {
    for (int i = count - 1; i >= 0; --i)
      if (ranges[i].lo <= y) return ranges[i].hi < y ? ranges[i].hi : y;
    return -1;
  }
  // In order of lo.
  [[gnu::noinline]] void add(ColumnRange c) {
    if (c.lo > c.hi) return;
    int i = count++;
    for (; i > 0 && ranges[i - 1].lo > c.lo; --i) ranges[i] = ranges[i - 1];
    ranges[i] = c;
  }
  // Overlapping or touching ranges made one.
  [[gnu::noinline]] void join() {
    int n = 0;
    for (int i = 0; i < count; ++i) {
      if (n > 0 && ranges[i].lo - 1 <= ranges[n - 1].hi) {
        if (ranges[i].hi > ranges[n - 1].hi) ranges[n - 1].hi = ranges[i].hi;
      } else {
        ranges[n++] = ranges[i];
      }
    }
    count = n;
  }
};

// Whether the walk's y at column x is y or more (y >= 1): x^2 + y^2 - y < r^2.
[[gnu::noinline]] bool RowAtLeast(int32_t r, int32_t x, int32_t y) {
  const uint64_t xx = static_cast<uint64_t>(static_cast<uint32_t>(x)) * static_cast<uint32_t>(x);
  const uint64_t yy = static_cast<uint64_t>(static_cast<uint32_t>(y)) * static_cast<uint32_t>(y - 1);
  return xx + yy < static_cast<uint64_t>(static_cast<uint32_t>(r)) * static_cast<uint32_t>(r);
}

// The columns among `columns` whose y lies in `rows` (y falls as x grows).
// The ends are tested by products; a root is taken only for an end that
// falls inside: the column after the last of row hi + 1, the last of row lo.
[[gnu::noinline]] ColumnRange Both(int32_t r, ColumnRange columns, ColumnRange rows) {
  if (columns.lo > columns.hi || rows.lo > rows.hi) return NoColumns;
  if (rows.hi < r) {
    if (RowAtLeast(r, columns.hi, rows.hi + 1)) return NoColumns;
    if (RowAtLeast(r, columns.lo, rows.hi + 1)) columns.lo = LastColumnOfRow(r, rows.hi + 1) + 1;
  }
  // Every column the walk reaches has a y of 1 or more.
  if (rows.lo > 1) {
    if (!RowAtLeast(r, columns.lo, rows.lo)) return NoColumns;
    if (!RowAtLeast(r, columns.hi, rows.lo)) columns.hi = LastColumnOfRow(r, rows.lo);
  }
  return columns;
}

// |a - b|, exact for any two 32-bit values.
uint32_t Distance(int32_t a, int32_t b) {
  return a > b ? static_cast<uint32_t>(a) - static_cast<uint32_t>(b)
               : static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
}

// The distance from c of the farther of lo and hi.
uint32_t Farthest(int32_t c, int32_t lo, int32_t hi) {
  const uint32_t a = Distance(c, lo), b = Distance(c, hi);
  return a > b ? a : b;
}

// c +- reach within 32 bits, for a reach of 0 or more.
bool ReachFits(int32_t c, int32_t reach) { return c >= INT32_MIN + reach && c <= INT32_MAX - reach; }

// c +- reach within [lo, hi]; both ends are known to fit in 32 bits.
bool BoxWithin(int32_t c, int32_t reach, int32_t lo, int32_t hi) { return c - reach >= lo && c + reach <= hi; }

// Whether the whole window lies nearer the centre than any point of an
// outline of logical radius r: each point (x, y) of the walk has
// x^2 + y^2 - y < r^2 <= x^2 + (y + 1)^2 - (y + 1), so x^2 + y^2 >= r^2 - y
// >= r^2 - r, and its world offsets are those times the divisor. The
// window's farthest point from the centre is a corner.
[[gnu::noinline]] bool WindowInsideOutline(const WorldWindowState& w, WorldPoint c, int32_t reach) {
  const uint32_t a = Farthest(c.x, w.xmin, w.xmax), b = Farthest(c.y, w.ymin, w.ymax);
  // Below 2^31 each, so the sum of squares fits in 64 bits; beyond, a side
  // is farther than any reach.
  if ((a | b) >> 31 != 0) return false;
  const uint64_t s = static_cast<uint32_t>(reach);
  return static_cast<uint64_t>(a) * a + static_cast<uint64_t>(b) * b < s * s - s * static_cast<uint32_t>(w.divisor);
}

// Below this radius an outline's walk is a few dozen columns.
constexpr int32_t ShortOutline = 64;

// Columns where a row offset (+-x times the divisor from the centre's y) lies
// in the window. With both axes, an outline's: where one of its eight points
// does, its offset x on one axis and the walk's y on the other both inside.
// v starts unbounded and empty.
void FindVisibleColumns(Driver& d, WorldPoint c, int32_t r, bool bothAxes, VisibleColumns& v) {
  const WorldWindowState& w = d.s.WorldWindow;
  // r times the divisor is at most the world radius, so 32 bits hold it.
  const int32_t reach = r * w.divisor;
  // Where a coordinate can wrap, the plain walk is the only exact one.
  if (!ReachFits(c.x, reach) || !ReachFits(c.y, reach)) return;
  // A figure inside the window walks whole.
  if (BoxWithin(c.x, reach, w.xmin, w.xmax) && BoxWithin(c.y, reach, w.ymin, w.ymax)) return;
  v.bounded = true;
  // An outline about the window shows nothing: no columns.
  if (bothAxes && WindowInsideOutline(w, c, reach)) return;
  // The offsets inside the window: on x (an outline's only), then y, each
  // side.
  // A disc has no offsets on x; the loop sets the rest.
  ColumnRange inside[4] = {NoColumns, NoColumns};
  for (int i = bothAxes ? 0 : 2; i < 4; ++i) {
    const bool negative = (i & 1) != 0;
    inside[i] = Reachable(i < 2 ? OffsetsInside(c.x, negative, w.xmin, w.xmax, w.divisor)
                                : OffsetsInside(c.y, negative, w.ymin, w.ymax, w.divisor),
                          r);
  }
  if (!bothAxes || r < ShortOutline) {
    // A disc's rows; or a short outline's columns where an offset is
    // inside on either axis, which cost less to walk than to narrow.
    for (const ColumnRange& range : inside) v.add(range);
  } else {
    // (+-x, +-y): x among the offsets on x and y among those on y; then
    // (+-y, +-x) the other way round.
    for (int k = 0; k < 8; ++k) {
      const int a = (k >> 1) & 1, b = 2 + (k & 1);
      v.add(k < 4 ? Both(r, inside[a], inside[b]) : Both(r, inside[b], inside[a]));
    }
  }
  v.join();
}

// The direct path's column or row of a world value.
SIS_IMAGE_INLINE int16_t DirectColumn(Driver& d, int32_t x) {
  return static_cast<int16_t>(WorldToLogical(d, x, d.s.WorldWindow.xmin) + d.s.Origin.x);
}
SIS_IMAGE_INLINE int16_t DirectRow(Driver& d, int32_t y) {
  return static_cast<int16_t>(WorldToLogical(d, y, d.s.WorldWindow.ymin) + d.s.Origin.y);
}

// The point at world offsets (sx, sy) from the centre, already times the
// divisor.
SIS_IMAGE_INLINE void PlotScaledAt(Driver& d, WorldPoint centre, int32_t sx, int32_t sy) {
  const WorldWindowState& w = d.s.WorldWindow;
  int32_t x = Add32(centre.x, sx), y = Add32(centre.y, sy);
  if (x > w.xmax || y > w.ymax || x < w.xmin || y < w.ymin) return;
  int16_t column = DirectColumn(d, x), row = DirectRow(d, y);
  // Off the screen only outside the host's limits; never drawn there.
  if (column < 0 || column > ScreenMaxX || row < 0 || row > ScreenMaxY) return;
  PutPixel(d, column, row);
}

// PlotWorldOffset's point.
SIS_IMAGE_INLINE void PlotAt(Driver& d, WorldPoint centre, int32_t dx, int32_t dy) {
  const int32_t divisor = d.s.WorldWindow.divisor;
  PlotScaledAt(d, centre, Mul32(dx, divisor), Mul32(dy, divisor));
}

// The eight points in turn through one loop of the inlined point: the image
// makes no call a point. The offsets are scaled once a step: the products
// wrap, so -x's is the negation of x's.
void PlotOctants(Driver& d, WorldPoint c, int32_t x, int32_t y) {
  const int32_t divisor = d.s.WorldWindow.divisor;
  const int32_t sx = Mul32(x, divisor), sy = Mul32(y, divisor), nx = Sub32(0, sx), ny = Sub32(0, sy);
  const int32_t offsets[16] = {sx, sy, sy, sx, sy, nx, ny, nx, ny, sx, sx, ny, nx, ny, nx, sy};
  for (int k = 0; k < 16; k += 2) PlotScaledAt(d, c, offsets[k], offsets[k + 1]);
}

// The two rows `across` logical units above and below the centre, each
// `half` logical units either side of it.
void DiscRows(Driver& d, WorldPoint c, int32_t across, int32_t half) {
  int32_t divisor = d.s.WorldWindow.divisor;
  int32_t h = Mul32(half, divisor), a = Mul32(across, divisor);
  WorldSpan(d, Sub32(c.x, h), Add32(c.x, h), Sub32(c.y, a), Add32(c.y, a));
}

// Moves the walk on to column `to` (beyond the next one) as the plain walk
// would get there, or returns false when the plain walk ends before it; the
// columns jumped over draw nothing that can be seen.
bool JumpTo(MidpointWalk& m, int32_t r, int64_t to) {
  // The walk ends before its x reaches r.
  if (to < 0 || to >= r) return false;
  m = WalkAt(r, static_cast<int32_t>(to - 1));
  if (m.x >= m.y) return false;
  m.advance();
  return true;
}

[[gnu::noinline]] void Outline(Driver& d, WorldPoint c, int32_t r) {
  PreparePixelWrites(d);
  VisibleColumns v;
  FindVisibleColumns(d, c, r, true, v);
  if (v.bounded && v.count == 0) return;
  MidpointWalk m(r);
  for (;;) {
    if (v.contains(m.x)) PlotOctants(d, c, m.x, m.y);
    if (v.contains(m.x + 1)) {
      m.advance();
    } else if (!JumpTo(m, r, v.next(m.x + 1))) {
      return;
    }
    if (m.x > m.y) return;
    if (m.x == m.y) {
      if (v.contains(m.x)) PlotOctants(d, c, m.x, m.y);
      return;
    }
  }
}

// Every logical row once, so the disc is whole under XOR: the rows within x
// of the centre at the full half-length y, each outer row at its widest just
// before y steps past it. The walk visits only the columns whose rows +-x can
// be seen and, for each row +-y that can be seen, the column where y steps.
[[gnu::noinline]] void Disc(Driver& d, WorldPoint c, int32_t r) {
  int32_t divisor = d.s.WorldWindow.divisor;
  VisibleColumns v;
  FindVisibleColumns(d, c, r, false, v);
  MidpointWalk m(r);
  for (;;) {
    if (v.contains(m.x)) {
      if (m.x == 0) {
        int32_t h = Mul32(m.y, divisor);
        WorldSpan(d, Sub32(c.x, h), Add32(c.x, h), c.y);
      } else {
        DiscRows(d, c, m.x, m.y);
      }
    }
    if (m.stepsY() && v.contains(m.y)) DiscRows(d, c, m.y, m.x);
    if (v.contains(m.x + 1)) {
      m.advance();
    } else {
      // The next column whose rows +-x show, or at which a row +-y that
      // shows is drawn: the last column of the highest such row not above
      // the one the walk reaches next.
      int64_t to = v.next(m.x + 1);
      int64_t row = v.atOrBelow(WalkRowAt(r, m.x + 1));
      if (row >= 0) {
        int64_t last = LastColumnOfRow(r, static_cast<int32_t>(row));
        if (last > m.x && (to < 0 || last < to)) to = last;
      }
      if (to == m.x + 1) {
        m.advance();
      } else if (!JumpTo(m, r, to)) {
        return;
      }
    }
    if (m.x > m.y) return;
    if (m.x == m.y) {
      if (v.contains(m.x)) DiscRows(d, c, m.x, m.y);
      return;
    }
  }
}

}  // namespace

void WorldCircle(Driver& d, int32_t cx, int32_t cy, int32_t r, uint8_t fill) {
  if (!WorldWindowUsable(d) || r < 0) return;
  const WorldWindowState& w = d.s.WorldWindow;
  if (Sub32(cx, r) > w.xmax || Add32(cx, r) < w.xmin || Sub32(cy, r) > w.ymax || Add32(cy, r) < w.ymin) return;
  int32_t logicalRadius = r / w.divisor;
  if (logicalRadius == 0) return;
  WorldPoint centre{cx, cy};
  if (fill == 0)
    Outline(d, centre, logicalRadius);
  else
    Disc(d, centre, logicalRadius);
}

OffsetRange OffsetsInside(int32_t c, bool negative, int32_t lo, int32_t hi, int32_t divisor) {
  // c + n * divisor in [lo, hi], or c - n * divisor: n from the differences,
  // rounded inward.
  int64_t least = negative ? static_cast<int64_t>(c) - hi : static_cast<int64_t>(lo) - c;
  int64_t most = negative ? static_cast<int64_t>(c) - lo : static_cast<int64_t>(hi) - c;
  return OffsetRange{-FloorDivideS64ByS32(-least, divisor), FloorDivideS64ByS32(most, divisor)};
}

bool StaysWithin32Bits(int32_t c, bool negative, int64_t lo, int64_t hi, int32_t divisor) {
  int64_t a = static_cast<int64_t>(c) + (negative ? -lo : lo) * divisor;
  int64_t b = static_cast<int64_t>(c) + (negative ? -hi : hi) * divisor;
  return a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX;
}

void PlotWorldOffset(Driver& d, WorldPoint centre, int32_t dx, int32_t dy) { PlotAt(d, centre, dx, dy); }

void WorldSpan(Driver& d, int32_t left, int32_t right, int32_t y) {
  const WorldWindowState& w = d.s.WorldWindow;
  if (left > w.xmax || right < w.xmin) return;
  if (left < w.xmin) left = w.xmin;
  if (right > w.xmax) right = w.xmax;
  if (y < w.ymin || y > w.ymax) return;
  int16_t row = DirectRow(d, y), x1 = DirectColumn(d, left), x2 = DirectColumn(d, right);
  // Inside the host's limits the span is ordered and on the screen. Outside
  // them it is cut to the screen, and an inverted one is not drawn.
  if (left > right || x1 > x2 || row < 0 || row > ScreenMaxY || x1 > ScreenMaxX || x2 < 0) return;
  if (x1 < 0) x1 = 0;
  if (x2 > ScreenMaxX) x2 = ScreenMaxX;
  RasterLine(d, x1, row, x2, row);
}

void WorldSpan(Driver& d, int32_t left, int32_t right, int32_t y1, int32_t y2) {
  WorldSpan(d, left, right, y1);
  WorldSpan(d, left, right, y2);
}

}  // namespace sis::driver
