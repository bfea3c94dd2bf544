#include "driver/state/lines.h"

#include "driver/hw/raster.h"
#include "driver/state/drawing_state.h"

namespace sis::driver {

namespace {

constexpr uint8_t OutBelowMax = 8;    // y > ymax
constexpr uint8_t OutAboveMin = 4;    // y < ymin
constexpr uint8_t OutRightOfMax = 2;  // x > xmax
constexpr uint8_t OutLeftOfMin = 1;   // x < xmin

// With exact arithmetic each endpoint moves at most twice. Endpoints further
// apart than 32,767 make the 16-bit intersections meaningless and could move
// the points forever; such a line is dropped after this many moves.
constexpr int MaxClipMoves = 32;

void Swap(int16_t& a, int16_t& b) {
  int16_t t = a;
  a = b;
  b = t;
}

// a + (db * (edge - b)) / (dbEdge): the product of two 16-bit differences in
// 32 bits, a signed division truncating toward zero, and its low 16 bits added.
int16_t Intersect(int16_t a, int16_t da, int16_t edgeMinusB, int16_t db) {
  int32_t product = static_cast<int32_t>(da) * static_cast<int32_t>(edgeMinusB);
  int32_t quotient = product / static_cast<int32_t>(db);
  return static_cast<int16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(quotient));
}

// Maps both endpoints and draws; the single-pixel and ordering rules come after
// the mapping, so lines that become straight only through scaling are ordered too.
SIS_IMAGE_INLINE void MapAndDraw(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  int16_t c1 = MapColumn(d, x1), r1 = MapRow(d, y1);
  int16_t c2 = MapColumn(d, x2), r2 = MapRow(d, y2);
  if (c1 == c2) {
    if (r1 == r2) {
      PlotPixel(d, c1, r1);
      return;
    }
    if (r1 > r2) Swap(r1, r2);
  } else if (r1 == r2) {
    if (c1 > c2) Swap(c1, c2);
  }
  RasterLine(d, c1, r1, c2, r2);
}

// A straight line along one axis: reject when the fixed coordinate is outside,
// order the two ends, reject when the span misses, clamp both ends.
bool ClampSpan(int16_t fixed, int16_t fixedMin, int16_t fixedMax, int16_t& a, int16_t& b, int16_t lo, int16_t hi) {
  if (fixed < fixedMin || fixed > fixedMax) return false;
  if (a > b) Swap(a, b);
  if (a > hi || b < lo) return false;
  if (a < lo) a = lo;
  if (b > hi) b = hi;
  return true;
}

// Moves the current position and returns the segment from the old one.
void StepPosition(Driver& d, int16_t dx, int16_t dy, int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2) {
  x1 = d.s.CurrentPosition.x;
  y1 = d.s.CurrentPosition.y;
  x2 = static_cast<int16_t>(x1 + dx);
  y2 = static_cast<int16_t>(y1 + dy);
  d.s.CurrentPosition = Point16{x2, y2};
}

}  // namespace

uint8_t ClipOutcode(const Driver& d, int16_t x, int16_t y) {
  const Rect16& w = d.s.ClipWindow;
  uint8_t code = 0;
  if (y > w.ymax)
    code |= OutBelowMax;
  else if (y < w.ymin)
    code |= OutAboveMin;
  if (x > w.xmax)
    code |= OutRightOfMax;
  else if (x < w.xmin)
    code |= OutLeftOfMin;
  return code;
}

bool ClipLine(Driver& d) {
  auto& e = d.s.ClipEndpoints;
  const Rect16& w = d.s.ClipWindow;
  d.s.Outcode2 = ClipOutcode(d, e[2], e[3]);
  for (int moves = 0;; ++moves) {
    d.s.Outcode1 = ClipOutcode(d, e[0], e[1]);
    if ((d.s.Outcode1 & d.s.Outcode2) != 0) return false;
    if (d.s.Outcode1 == 0 && d.s.Outcode2 == 0) return true;
    if (moves == MaxClipMoves) return false;
    if (d.s.Outcode1 == 0) {
      Swap(e[0], e[2]);
      Swap(e[1], e[3]);
      d.s.Outcode1 = d.s.Outcode2;
      d.s.Outcode2 = 0;
    }
    int16_t x1 = e[0], y1 = e[1], x2 = e[2], y2 = e[3];
    int16_t dx = static_cast<int16_t>(x2 - x1), dy = static_cast<int16_t>(y2 - y1);
    if (d.s.Outcode1 & OutBelowMax) {
      e[0] = Intersect(x1, dx, static_cast<int16_t>(w.ymax - y1), dy);
      e[1] = w.ymax;
    } else if (d.s.Outcode1 & OutAboveMin) {
      e[0] = Intersect(x1, dx, static_cast<int16_t>(w.ymin - y1), dy);
      e[1] = w.ymin;
    } else if (d.s.Outcode1 & OutRightOfMax) {
      e[1] = Intersect(y1, dy, static_cast<int16_t>(w.xmax - x1), dx);
      e[0] = w.xmax;
    } else {
      e[1] = Intersect(y1, dy, static_cast<int16_t>(w.xmin - x1), dx);
      e[0] = w.xmin;
    }
  }
}

// The three kinds of line meet at one MapAndDraw, inlined there: the world
// figures draw a line a row.
void LineRel(Driver& d, int16_t dx, int16_t dy) {
  int16_t x1, y1, x2, y2;
  StepPosition(d, dx, dy, x1, y1, x2, y2);
  const Rect16& w = d.s.ClipWindow;
  if (dx == 0) {
    if (!ClampSpan(x1, w.xmin, w.xmax, y1, y2, w.ymin, w.ymax)) return;
  } else if (dy == 0) {
    if (!ClampSpan(y1, w.ymin, w.ymax, x1, x2, w.xmin, w.xmax)) return;
  } else {
    d.s.ClipEndpoints = {x1, y1, x2, y2};
    if (!ClipLine(d)) return;
    const auto& e = d.s.ClipEndpoints;
    x1 = e[0];
    y1 = e[1];
    x2 = e[2];
    y2 = e[3];
  }
  MapAndDraw(d, x1, y1, x2, y2);
}

void CallLineRoutine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  CallLineRoutineInline(d, x1, y1, x2, y2);
}

void PatternLineRel(Driver& d, int16_t dx, int16_t dy) {
  int16_t x1, y1, x2, y2;
  StepPosition(d, dx, dy, x1, y1, x2, y2);
  d.s.ClipEndpoints = {x1, y1, x2, y2};
  if (!ClipLine(d)) return;
  const auto& e = d.s.ClipEndpoints;
  int16_t c1 = MapColumn(d, e[0]), r1 = MapRow(d, e[1]);
  int16_t c2 = MapColumn(d, e[2]), r2 = MapRow(d, e[3]);
  if (c1 == c2 && r1 == r2) {
    PlotPixel(d, c1, r1);
    return;
  }
  RasterDashedLine(d, c1, r1, c2, r2);
}

}  // namespace sis::driver
