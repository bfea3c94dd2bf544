#include "driver/world/world.h"

#include "driver/hw/raster.h"
#include "driver/strokes/wide_stroke.h"
#include "driver/world/wide_math.h"

namespace sis::driver {

namespace {

inline constexpr uint8_t GridKind = 0xFF;

// With exact arithmetic an endpoint moves at most twice, four moves in all.
// Differences that leave 32 bits wrap and can send the endpoints round the
// edges in a cycle; such a segment is dropped.
inline constexpr int MaxClipMoves = 32;

struct WorldRect {
  int32_t xmin, ymin, xmax, ymax;
};

SIS_IMAGE_INLINE uint8_t WorldOutcode(const WorldRect& w, int32_t x, int32_t y) {
  uint8_t code = 0;
  if (y > w.ymax)
    code = 8;
  else if (y < w.ymin)
    code = 4;
  if (x > w.xmax)
    code |= 2;
  else if (x < w.xmin)
    code |= 1;
  return code;
}

// a1 + (a2 - a1) * (edge - b1) / (b2 - b1): the a coordinate where the segment
// meets the edge b = edge. The quotient's low 32 bits are added.
int32_t Intercept(int32_t a1, int32_t a2, int32_t b1, int32_t b2, int32_t edge) {
  int64_t product = MultiplyS32(Sub32(a2, a1), Sub32(edge, b1));
  return Add32(a1, static_cast<int32_t>(DivideS64ByS32(product, Sub32(b2, b1))));
}

void Exchange(int32_t& a, int32_t& b) {
  int32_t t = a;
  a = b;
  b = t;
}

// The world line runs once a row of every world arc and circle, so its own
// steps are inlined into it: on the emulated CPU each call of the image costs
// more than these steps do.
SIS_IMAGE_INLINE bool Clip(Driver& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                           LogicalStroke& out) {
  const WorldWindowState& w = d.s.WorldWindow;
  if (!WorldWindowUsable(d) || width < 0) return false;
  // Widened by the whole width, so a stroke that pokes into the window from
  // outside is still drawn; the ClipWindow does the exact cut later.
  WorldRect e{Sub32(w.xmin, width), Sub32(w.ymin, width), Add32(w.xmax, width), Add32(w.ymax, width)};
  // Only a widening that wraps can turn the window over.
  if (e.xmin > e.xmax || e.ymin > e.ymax) return false;

  d.s.Outcode2 = WorldOutcode(e, x2, y2);
  for (int moves = 0;; ++moves) {
    d.s.Outcode1 = WorldOutcode(e, x1, y1);
    if ((d.s.Outcode1 | d.s.Outcode2) == 0) break;
    if ((d.s.Outcode1 & d.s.Outcode2) != 0 || moves == MaxClipMoves) return false;
    if (d.s.Outcode1 == 0) {
      // The outside end is always the one moved; the exchanged order is the
      // order the stroke is drawn in.
      Exchange(x1, x2);
      Exchange(y1, y2);
      d.s.Outcode1 = d.s.Outcode2;
      d.s.Outcode2 = 0;
    }
    uint8_t code = d.s.Outcode1;
    if (code & 8) {
      x1 = Intercept(x1, x2, y1, y2, e.ymax);
      y1 = e.ymax;
    } else if (code & 4) {
      x1 = Intercept(x1, x2, y1, y2, e.ymin);
      y1 = e.ymin;
    } else if (code & 2) {
      y1 = Intercept(y1, y2, x1, x2, e.xmax);
      x1 = e.xmax;
    } else {
      y1 = Intercept(y1, y2, x1, x2, e.xmin);
      x1 = e.xmin;
    }
  }

  // Converted against the window's own minimum, not the widened one.
  // A row or a column converts its one coordinate once: the world figures
  // draw a line a row.
  const int16_t ly1 = WorldToLogical(d, y1, w.ymin), lx1 = WorldToLogical(d, x1, w.xmin);
  out = LogicalStroke{lx1, ly1, x2 == x1 ? lx1 : WorldToLogical(d, x2, w.xmin),
                      y2 == y1 ? ly1 : WorldToLogical(d, y2, w.ymin), WorldWidthToLogical(d, width)};
  return true;
}

}  // namespace

void WorldRow(Driver& d, int32_t x1, int32_t x2, int32_t y) {
  if (!WorldWindowUsable(d)) return;
  const WorldWindowState& w = d.s.WorldWindow;
  // The clipper's steps on a row, width 0: an end outside on x moves onto
  // that edge, its y unchanged (a row's intercept is its own y); an end
  // outside on y shares its bit with the other, which rejects. The end moved
  // first is the first one outside, and an end left inside with the other
  // outside is exchanged with it first, so the line runs from the second
  // end's edge whenever the second end was outside.
  const WorldRect e{w.xmin, w.ymin, w.xmax, w.ymax};
  const uint8_t c1 = WorldOutcode(e, x1, y), c2 = WorldOutcode(e, x2, y);
  if ((c1 & c2) != 0) {
    d.s.Outcode1 = c1;
    d.s.Outcode2 = c2;
    return;
  }
  d.s.Outcode1 = 0;
  d.s.Outcode2 = 0;
  if (c1 != 0) x1 = (c1 & 2) != 0 ? w.xmax : w.xmin;
  if (c2 != 0) {
    const int32_t t = x1;
    x1 = (c2 & 2) != 0 ? w.xmax : w.xmin;
    x2 = t;
  }
  const int16_t row = WorldToLogical(d, y, w.ymin);
  DrawThinStroke(d, WorldToLogical(d, x1, w.xmin), row, WorldToLogical(d, x2, w.xmin), row, 0);
}

void SetWorldWindow(Driver& d, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t divisor) {
  d.s.WorldWindow = WorldWindowState{xmin, ymin, xmax, ymax, divisor, divisor >> 1};
}

bool ClipWorldLine(Driver& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, LogicalStroke& out) {
  return Clip(d, x1, y1, x2, y2, width, out);
}

void WorldLine(Driver& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint16_t kind) {
  if (static_cast<uint8_t>(kind) == GridKind) {
    WorldDotGrid(d, width, y2);
    return;
  }
  LogicalStroke s;
  if (!Clip(d, x1, y1, x2, y2, width, s)) return;
  if (IsThinStroke(s.width))
    DrawThinStroke(d, s.x1, s.y1, s.x2, s.y2, kind);
  else
    DrawWideStroke(d, s.x1, s.y1, s.x2, s.y2, s.width, kind);
}

}  // namespace sis::driver
