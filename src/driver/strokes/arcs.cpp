#include "driver/strokes/arcs.h"

#include "driver/figures/circle_point.h"
#include "driver/figures/circles.h"
#include "driver/hw/raster.h"
#include "driver/state/lines.h"
#include "driver/strokes/quarter_circle.h"

namespace sis::driver {

namespace {

int16_t Difference(int16_t a, int16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(a) - static_cast<uint16_t>(b));
}
int16_t Negated(int16_t a) { return static_cast<int16_t>(0u - static_cast<uint16_t>(a)); }

// |v| as the ScaleMap index it is: -32768 gives index 32768.
int16_t Magnitude(int16_t v) { return v < 0 ? Negated(v) : v; }

// M(v) in pixels. Beyond the ScaleMap's extent the value is divided as the map
// would have continued (PixelRadius).
int16_t Pixels(Driver& d, int16_t v) { return PixelRadius(d, v); }

// A radius or width in pixels: at least 1, so that a pen which vanishes at a
// large scale still draws. A map word read from beyond a short block can come
// out negative; it is taken as 1 too, which keeps every walk bounded.
int16_t PenPixels(Driver& d, int16_t v) {
  int16_t p = Pixels(d, v);
  return p < 1 ? 1 : p;
}

// The clip pre-test on the unmapped width. The widened window is formed in 32
// bits: in 16 bits a window reaching 32,767 plus any width wraps and rejects
// arcs inside it.
bool MissesWindow(const Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t w) {
  const Rect16& c = d.s.ClipWindow;
  int32_t xlo = x1 < x2 ? x1 : x2, xhi = x1 < x2 ? x2 : x1;
  int32_t ylo = y1 < y2 ? y1 : y2, yhi = y1 < y2 ? y2 : y1;
  return xlo > c.xmax + w || xhi < c.xmin - w || ylo > c.ymax + w || yhi < c.ymin - w;
}

// One end of a ring span: the centre plus the walk's offset times the signed
// scale, in 16 bits.
int16_t SpanEnd(int16_t centre, int32_t offset, int16_t multiplier) {
  uint16_t product =
      static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(offset)) * static_cast<uint16_t>(multiplier));
  return static_cast<int16_t>(static_cast<uint16_t>(centre) + product);
}

}  // namespace

void PlotArcPoint(Driver& d, int16_t x, int16_t y) {
  const ArcState& a = d.s.arcs;
  PlotCirclePoint(d, a.signX < 0 ? Negated(x) : x, a.signY < 0 ? Negated(y) : y);
}

void PlotThinArc(Driver& d, int16_t rp) {
  PreparePixelWrites(d);
  ArcState& a = d.s.arcs;
  ArcEnds ends{a.end1.x, a.end1.y, a.end2.x, a.end2.y};
  WalkThinArc(rp, ends, a.RunFlag,
              [&d](int32_t x, int32_t y) { PlotArcPoint(d, static_cast<int16_t>(x), static_cast<int16_t>(y)); });
}

// The ring covers the radii rp - h to rp + h: an odd width comes out exact, an
// even one a pixel wider. Ro + 1 spans, rows 0 to Ro of the outer circle.
void FillQuarterRing(Driver& d, int16_t rp, int16_t wp) {
  const ArcState& a = d.s.arcs;
  int32_t h = wp >> 1;
  int32_t Ro = rp + h, Ri = rp - h;
  QuarterCircleWalk outer = StartQuarterCircleWalk(Ro), inner = StartQuarterCircleWalk(Ri);
  uint16_t scale = d.s.ScaleDivisor;
  int16_t mx = static_cast<int16_t>(a.signX < 0 ? 0u - scale : scale);
  int16_t my = static_cast<int16_t>(a.signY < 0 ? 0u - scale : scale);
  for (;;) {
    CallLineRoutineInline(d, SpanEnd(a.centre.x, inner.x, mx), SpanEnd(a.centre.y, inner.y, my),
                          SpanEnd(a.centre.x, outer.x, mx), SpanEnd(a.centre.y, outer.y, my));
    if (outer.y == Ro) return;
    StepRingOuter(outer);
    StepRingInner(inner, Ri);
  }
}

void DrawArc(Driver& d, int16_t cx, int16_t cy, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t r, int16_t w) {
  if (r < 0 || w < 0) return;
  if (MissesWindow(d, x1, y1, x2, y2, w)) return;
  d.s.CurrentPosition = Point16{cx, cy};

  int16_t wp = PenPixels(d, w), rp = PenPixels(d, r);
  int16_t d1x = Difference(x1, cx), d1y = Difference(y1, cy);
  int16_t d2x = Difference(x2, cx), d2y = Difference(y2, cy);
  ArcState& a = d.s.arcs;
  a.centre = ArcOffset{cx, cy};
  a.end1 = ArcOffset{Pixels(d, Magnitude(d1x)), Pixels(d, Magnitude(d1y))};
  a.end2 = ArcOffset{Pixels(d, Magnitude(d2x)), Pixels(d, Magnitude(d2y))};
  // An end point on an axis takes its sign from the other one.
  a.signX = static_cast<int16_t>((d1x | d2x) < 0 ? -1 : 1);
  a.signY = static_cast<int16_t>((d1y | d2y) < 0 ? -1 : 1);

  if (wp <= 1)
    PlotThinArc(d, rp);
  else
    FillQuarterRing(d, rp, wp);
}

}  // namespace sis::driver
