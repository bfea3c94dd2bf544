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

void PlotOctants(Driver& d, WorldPoint c, int32_t x, int32_t y) {
  PlotWorldOffset(d, c, x, y);
  PlotWorldOffset(d, c, y, x);
  PlotWorldOffset(d, c, y, -x);
  PlotWorldOffset(d, c, -y, -x);
  PlotWorldOffset(d, c, -y, x);
  PlotWorldOffset(d, c, x, -y);
  PlotWorldOffset(d, c, -x, -y);
  PlotWorldOffset(d, c, -x, y);
}

// The two rows `across` logical units above and below the centre, each
// `half` logical units either side of it.
void DiscRows(Driver& d, WorldPoint c, int32_t across, int32_t half) {
  int32_t divisor = d.s.WorldWindow.divisor;
  int32_t h = Mul32(half, divisor), a = Mul32(across, divisor);
  WorldSpan(d, Sub32(c.x, h), Add32(c.x, h), Sub32(c.y, a), Add32(c.y, a));
}

void Outline(Driver& d, WorldPoint c, int32_t r) {
  PreparePixelWrites(d);
  MidpointWalk m(r);
  for (;;) {
    PlotOctants(d, c, m.x, m.y);
    m.advance();
    if (m.x > m.y) return;
    if (m.x == m.y) {
      PlotOctants(d, c, m.x, m.y);
      return;
    }
  }
}

// Every logical row once, so the disc is whole under XOR: the rows within x
// of the centre at the full half-length y, each outer row at its widest just
// before y steps past it.
void Disc(Driver& d, WorldPoint c, int32_t r) {
  int32_t divisor = d.s.WorldWindow.divisor;
  MidpointWalk m(r);
  for (;;) {
    if (m.x == 0) {
      int32_t h = Mul32(m.y, divisor);
      WorldSpan(d, Sub32(c.x, h), Add32(c.x, h), c.y);
    } else {
      DiscRows(d, c, m.x, m.y);
    }
    if (m.stepsY()) DiscRows(d, c, m.y, m.x);
    m.advance();
    if (m.x > m.y) return;
    if (m.x == m.y) {
      DiscRows(d, c, m.x, m.y);
      return;
    }
  }
}

// The direct path's column or row of a world value.
int16_t DirectColumn(Driver& d, int32_t x) {
  return static_cast<int16_t>(WorldToLogical(d, x, d.s.WorldWindow.xmin) + d.s.Origin.x);
}
int16_t DirectRow(Driver& d, int32_t y) {
  return static_cast<int16_t>(WorldToLogical(d, y, d.s.WorldWindow.ymin) + d.s.Origin.y);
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

void PlotWorldOffset(Driver& d, WorldPoint centre, int32_t dx, int32_t dy) {
  const WorldWindowState& w = d.s.WorldWindow;
  int32_t x = Add32(centre.x, Mul32(dx, w.divisor)), y = Add32(centre.y, Mul32(dy, w.divisor));
  if (x > w.xmax || y > w.ymax || x < w.xmin || y < w.ymin) return;
  int16_t column = DirectColumn(d, x), row = DirectRow(d, y);
  // Off the screen only outside the host's limits; never drawn there.
  if (column < 0 || column > ScreenMaxX || row < 0 || row > ScreenMaxY) return;
  PutPixel(d, column, row);
}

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
