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

[[gnu::always_inline]] inline uint8_t WorldOutcode(const WorldRect& w, int32_t x, int32_t y) {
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
[[gnu::always_inline]] inline bool Usable(const WorldWindowState& w) {
  return w.divisor >= 1 && w.xmin <= w.xmax && w.ymin <= w.ymax;
}

[[gnu::always_inline]] inline int16_t ToLogical(const WorldWindowState& w, int32_t v, int32_t m) {
  int32_t diff = Sub32(v, m);
  // The rounding term counts as unsigned whatever the divisor's sign.
  uint32_t half = static_cast<uint32_t>(w.half);
  // Inside the window the dividend is a non-negative 32-bit value: one plain division.
  if (diff >= 0 && w.divisor > 0) {
    uint32_t n = static_cast<uint32_t>(diff) + half;
    if (n >= half) return static_cast<int16_t>(n / static_cast<uint32_t>(w.divisor));
  }
  return static_cast<int16_t>(DivideS64ByS32(static_cast<int64_t>(diff) + static_cast<int64_t>(half), w.divisor));
}

[[gnu::always_inline]] inline int16_t WidthToLogical(const WorldWindowState& w, int32_t width) {
  // A width of 0 or more over a positive divisor: the one plain division
  // DivideS64ByS32 would make.
  if (width >= 0 && w.divisor > 0)
    return static_cast<int16_t>(static_cast<uint32_t>(width) / static_cast<uint32_t>(w.divisor));
  return static_cast<int16_t>(DivideS64ByS32(width, w.divisor));
}

[[gnu::always_inline]] inline bool Clip(Driver& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                                        LogicalStroke& out) {
  const WorldWindowState& w = d.s.WorldWindow;
  if (!Usable(w) || width < 0) return false;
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
  out = LogicalStroke{ToLogical(w, x1, w.xmin), ToLogical(w, y1, w.ymin), ToLogical(w, x2, w.xmin),
                      ToLogical(w, y2, w.ymin), WidthToLogical(w, width)};
  return true;
}

}  // namespace

void SetWorldWindow(Driver& d, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t divisor) {
  d.s.WorldWindow = WorldWindowState{xmin, ymin, xmax, ymax, divisor, divisor >> 1};
}

bool WorldWindowUsable(const Driver& d) { return Usable(d.s.WorldWindow); }

int16_t WorldToLogical(const Driver& d, int32_t v, int32_t m) { return ToLogical(d.s.WorldWindow, v, m); }

int16_t WorldWidthToLogical(const Driver& d, int32_t width) { return WidthToLogical(d.s.WorldWindow, width); }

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
