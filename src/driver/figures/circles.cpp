#include "driver/figures/circles.h"

#include "driver/figures/circle_point.h"
#include "driver/hw/raster.h"
#include "driver/state/drawing_state.h"
#include "driver/state/lines.h"
#include "driver/strokes/wide_stroke.h"

namespace sis::driver {

namespace {

int16_t Sum(int16_t a, int16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b)); }
int16_t Difference(int16_t a, int16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(a) - static_cast<uint16_t>(b));
}
int16_t Negated(int16_t a) { return static_cast<int16_t>(0u - static_cast<uint16_t>(a)); }

// A pixel offset back in logical units: the 16-bit product with the scale.
int16_t Scaled(Driver& d, int16_t v) {
  return static_cast<int16_t>(static_cast<uint32_t>(static_cast<uint16_t>(v)) * d.s.ScaleDivisor);
}

// The midpoint walk over one octant, x from 0 upward and y from r downward,
// with second-order differences. The decision values are kept in 32 bits: in
// 16 bits SE = 1 - 2r overflows for radii above 16,384.
struct MidpointWalk {
  int16_t x;
  int16_t y;
  int32_t p;
  int32_t E;
  int32_t SE;

  explicit MidpointWalk(int16_t r)
      : x(0), y(r), p(1 - static_cast<int32_t>(r)), E(1), SE(1 - 2 * static_cast<int32_t>(r)) {}

  // Whether the next step is diagonal, so that y is about to decrease.
  bool stepsDown() const { return p >= 0; }

  void advance() {
    E += 2;
    if (p < 0) {
      SE += 2;
      p += E;
    } else {
      SE += 4;
      p += SE;
      --y;
    }
    ++x;
  }
};

void DrawOutline(Driver& d, int16_t r) {
  PreparePixelWrites(d);
  MidpointWalk w(r);
  do {
    PlotCircleOctants(d, w.x, w.y);
    w.advance();
  } while (w.x < w.y);
  if (w.x == w.y) PlotCircleOctants(d, w.x, w.y);
}

// Rows at offsets +-x (below the diagonal) get half-width y, rows at +-y get
// half-width x when y is about to decrease, the centre row is drawn alone: every
// row once, so the disc can be drawn under XOR.
void DrawDisc(Driver& d, int16_t r) {
  MidpointWalk w(r);
  do {
    if (w.x == 0)
      FillCircleCentreRow(d, w.y);
    else
      FillCircleRowsSwapped(d, w.x, w.y);
    if (w.stepsDown()) FillCircleRows(d, w.x, w.y);
    w.advance();
  } while (w.x < w.y);
  if (w.x == w.y) FillCircleRowsSwapped(d, w.x, w.y);
}

// The straight sides use the difference of the logical radii; the half circles
// sit StretchOffset pixels out, which can differ by less than a pixel's worth.
void DrawStadiumSides(Driver& d, int16_t x, int16_t y, int16_t rx, int16_t ry) {
  Point16 centre = d.s.CurrentPosition;
  if (d.s.circles.CircleShape == circle_shape::HorizontalStadium) {
    int16_t k = Difference(rx, ry);
    CallLineRoutine(d, Difference(x, k), Sum(y, ry), Sum(x, k), Sum(y, ry));
    CallLineRoutine(d, Difference(x, k), Difference(y, ry), Sum(x, k), Difference(y, ry));
  } else {
    int16_t k = Difference(ry, rx);
    CallLineRoutine(d, Sum(x, rx), Difference(y, k), Sum(x, rx), Sum(y, k));
    CallLineRoutine(d, Difference(x, rx), Difference(y, k), Difference(x, rx), Sum(y, k));
  }
  d.s.CurrentPosition = centre;
}

// One span of a disc: half-width and row offset in pixels around the centre.
void FillSpan(Driver& d, int16_t halfWidth, int16_t rowOffset) {
  int16_t hw = Scaled(d, halfWidth), dy = Scaled(d, rowOffset);
  int16_t x = d.s.circles.centreX, y = Sum(d.s.circles.centreY, dy);
  CallLineRoutine(d, Difference(x, hw), y, Sum(x, hw), y);
}

}  // namespace

int16_t PixelRadius(Driver& d, int16_t r) {
  uint16_t scale = d.s.ScaleDivisor;
  if (scale == 1) return r;
  // Beyond the words a map for this scale holds, the radius is divided as the
  // map would have continued.
  uint16_t index = static_cast<uint16_t>(r);
  uint32_t extent = static_cast<uint32_t>(ScaleMapCount(scale)) * scale;
  if (index < extent) return ScaleOffset(d, r);
  return static_cast<int16_t>(index / scale);
}

StadiumStrokeArgs StadiumStroke(int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t shape) {
  if (shape == circle_shape::HorizontalStadium) {
    int16_t k = Difference(rx, ry);
    return StadiumStrokeArgs{Difference(x, k), y, Sum(x, k), y, Sum(Sum(ry, ry), 1), stroke_kind::FilledRound};
  }
  int16_t k = Difference(ry, rx);
  return StadiumStrokeArgs{x, Difference(y, k), x, Sum(y, k), Sum(Sum(rx, rx), 1), stroke_kind::FilledRound};
}

void PlotCircleOctants(Driver& d, int16_t x, int16_t y) {
  const CircleState& c = d.s.circles;
  int16_t h = 0, v = 0;  // the stretch along x or along y
  if (c.CircleShape == circle_shape::HorizontalStadium) h = static_cast<int16_t>(c.StretchOffset);
  if (c.CircleShape == circle_shape::VerticalStadium) v = static_cast<int16_t>(c.StretchOffset);
  int16_t xh = Sum(x, h), yh = Sum(y, h);        // x components
  int16_t xv = Sum(x, v), yv = Sum(y, v);        // y components
  PlotCirclePoint(d, xh, yv);                    // (x, y)
  PlotCirclePoint(d, yh, xv);                    // (y, x)
  PlotCirclePoint(d, yh, Negated(xv));           // (y, -x)
  PlotCirclePoint(d, Negated(yh), Negated(xv));  // (-y, -x)
  PlotCirclePoint(d, Negated(yh), xv);           // (-y, x)
  PlotCirclePoint(d, xh, Negated(yv));           // (x, -y)
  PlotCirclePoint(d, Negated(xh), Negated(yv));  // (-x, -y)
  PlotCirclePoint(d, Negated(xh), yv);           // (-x, y)
}

void FillCircleRows(Driver& d, int16_t x, int16_t y) {
  FillSpan(d, x, Negated(y));
  FillSpan(d, x, y);
}

void FillCircleRowsSwapped(Driver& d, int16_t x, int16_t y) {
  FillSpan(d, y, Negated(x));
  FillSpan(d, y, x);
}

void FillCircleCentreRow(Driver& d, int16_t y) { FillSpan(d, y, 0); }

// Negative radii are outside what the host passes; such a figure draws nothing.
void DrawCircle(Driver& d, int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t fill) {
  d.s.CurrentPosition = Point16{x, y};
  if (rx < 0 || ry < 0) return;
  const Rect16& w = d.s.ClipWindow;
  if (Difference(x, rx) > w.xmax || Sum(x, rx) < w.xmin || Difference(y, ry) > w.ymax || Sum(y, ry) < w.ymin) return;

  int16_t pixelRx = PixelRadius(d, rx), pixelRy = PixelRadius(d, ry);
  CircleState& c = d.s.circles;
  int16_t r = pixelRx, longer = pixelRy;
  if (pixelRx == pixelRy) {
    c.CircleShape = circle_shape::Circle;
  } else if (pixelRx > pixelRy) {
    c.CircleShape = circle_shape::HorizontalStadium;
    r = pixelRy;
    longer = pixelRx;
  } else {
    c.CircleShape = circle_shape::VerticalStadium;
  }
  if (r <= 0) return;
  c.StretchOffset = static_cast<uint16_t>(longer - r);
  c.centreX = x;
  c.centreY = y;

  if (fill != 0) {
    if (c.CircleShape == circle_shape::Circle) {
      DrawDisc(d, r);
      return;
    }
    StadiumStrokeArgs s = StadiumStroke(x, y, rx, ry, c.CircleShape);
    DrawWideStroke(d, s.x1, s.y1, s.x2, s.y2, s.width, s.kind);
    return;
  }
  if (c.CircleShape != circle_shape::Circle) DrawStadiumSides(d, x, y, rx, ry);
  DrawOutline(d, r);
}

void DrawCircleRel(Driver& d, int16_t dx, int16_t dy, int16_t rx, int16_t ry, uint8_t fill) {
  DrawCircle(d, Sum(d.s.CurrentPosition.x, dx), Sum(d.s.CurrentPosition.y, dy), rx, ry, fill);
}

}  // namespace sis::driver
