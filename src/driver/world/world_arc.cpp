#include "driver/world/world_arc.h"

#include "driver/hw/raster.h"
#include "driver/strokes/quarter_circle.h"
#include "driver/world/wide_math.h"
#include "driver/world/world.h"
#include "driver/world/world_circle.h"

namespace sis::driver {

namespace {

// An arc whose centre and ends convert within 16 bits has a logical radius
// below 65,536 and a half width below 16,384. Larger ones come only from
// values outside the host's limits and are not drawn, which keeps every walk
// short (and its B = 4R far from leaving 32 bits).
inline constexpr int32_t MaxWalkRadius = (1 << 17) - 1;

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
  if (rp > MaxWalkRadius) return;

  // The quadrant from the ends' directions; their offsets on the walk are r'
  // off the centre's coordinate and 0 on it.
  bool negX = xa < cx || xb < cx, negY = ya < cy || yb < cy;

  if (wp <= 1) {
    ArcEnds ends{xa == cx ? 0 : rp, ya == cy ? 0 : rp, xb == cx ? 0 : rp, yb == cy ? 0 : rp};
    PreparePixelWrites(d);
    uint16_t runFlag;
    WalkThinArc(rp, ends, runFlag, [&](int32_t x, int32_t y) {
      PlotWorldOffset(d, centre, negX ? Sub32(0, x) : x, negY ? Sub32(0, y) : y);
    });
    return;
  }

  // One span per logical row, from the inner circle's innermost point to the
  // outer circle's outermost. The inner radius may be 0 or negative.
  int32_t h = wp >> 1;
  int32_t ro = rp + h, ri = rp - h;
  if (ro > MaxWalkRadius) return;
  QuarterCircleWalk outer = StartQuarterCircleWalk(ro), inner = StartQuarterCircleWalk(ri);
  int32_t sx = negX ? -divisor : divisor, sy = negY ? -divisor : divisor;
  for (;;) {
    WorldLine(d, Add32(cx, Mul32(inner.x, sx)), Add32(cy, Mul32(inner.y, sy)), Add32(cx, Mul32(outer.x, sx)),
              Add32(cy, Mul32(outer.y, sy)), 0, 0);
    if (outer.y == ro) return;
    StepRingOuter(outer);
    StepRingInner(inner, ri);
  }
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
