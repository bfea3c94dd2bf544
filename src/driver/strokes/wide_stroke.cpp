#include "driver/strokes/wide_stroke.h"

#include "driver/figures/circles.h"
#include "driver/figures/rectangles.h"
#include "driver/state/drawing_state.h"
#include "driver/state/lines.h"
#include "driver/strokes/arcs.h"
#include "driver/strokes/stroke_fill.h"
#include "driver/strokes/stroke_offset.h"

namespace sis::driver {

namespace {

// Every point a stroke derives from its ends (an end plus or minus the half
// width or the offset) is formed in 32 bits and cut to the 16-bit plane. Inside
// the plane nothing changes; a stroke reaching past its edge keeps its corners
// in order, and everything inside the window is drawn as far as the plane goes.
int16_t Clamp(int32_t v) { return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v); }
int16_t Sum(int16_t a, int16_t b) { return Clamp(static_cast<int32_t>(a) + b); }
int16_t Difference(int16_t a, int16_t b) { return Clamp(static_cast<int32_t>(a) - b); }
Point16 Plus(Point16 p, int16_t dx, int16_t dy) { return Point16{Sum(p.x, dx), Sum(p.y, dy)}; }
Point16 Minus(Point16 p, int16_t dx, int16_t dy) { return Point16{Difference(p.x, dx), Difference(p.y, dy)}; }

// A relative move between two points: the 16-bit difference, which LineRel's
// own wrap-around adds back to the second point exactly.
int16_t Move(int16_t from, int16_t to) {
  return static_cast<int16_t>(static_cast<uint16_t>(to) - static_cast<uint16_t>(from));
}

// Half of a sum or difference of two coordinates, rounding down. Formed in 32
// bits: two coordinates inside the plane can add up to more than 16 bits hold,
// and their half always fits again.
int32_t HalfOfSum(int16_t a, int16_t b) { return (static_cast<int32_t>(a) + b) >> 1; }
int32_t HalfOfSpan(int16_t lo, int16_t hi) { return (static_cast<int32_t>(hi) - lo) >> 1; }

void Exchange(int16_t& a, int16_t& b) {
  int16_t t = a;
  a = b;
  b = t;
}

// The clip pre-test with the half width. The widened bounds are formed in 32
// bits, so a stroke near the edge of the plane is never rejected by a wrap.
bool MissesWindow(const Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t h) {
  const Rect16& c = d.s.ClipWindow;
  int32_t xlo = x1 < x2 ? x1 : x2, xhi = x1 < x2 ? x2 : x1;
  int32_t ylo = y1 < y2 ? y1 : y2, yhi = y1 < y2 ? y2 : y1;
  return xlo - h > c.xmax || xhi + h < c.xmin || ylo - h > c.ymax || yhi + h < c.ymin;
}

void DrawEndDiscs(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t h) {
  if (h < 2) return;
  DrawCircle(d, x2, y2, h, h, 1);
  DrawCircle(d, x1, y1, h, h, 1);
}

// Ends ordered so that x1 <= x2. Outlines and the stadium are drawn by LineRel
// and DrawCircle; the sides of the stadium go through the CurrentLineRoutine.
void DrawHorizontalStroke(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t h, uint16_t style) {
  const int16_t top = Difference(y1, h), bottom = Sum(y2, h);
  switch (style) {
    case stroke_kind::OutlineSquare:
      d.s.CurrentPosition = Point16{x1, top};
      LineRel(d, Move(x1, x2), 0);
      LineRel(d, 0, Move(top, bottom));
      LineRel(d, Move(x2, x1), 0);
      LineRel(d, 0, Move(bottom, top));
      return;
    case stroke_kind::OutlineRound:
      DrawCircle(d, Clamp(HalfOfSum(x1, x2)), y1, Clamp(HalfOfSpan(x1, x2) + h), h, 0);
      return;
    default:
      FillRect(d, x1, top, x2, bottom);
      if (style == stroke_kind::FilledRound) DrawEndDiscs(d, x1, y1, x2, y2, h);
      return;
  }
}

// Ends ordered so that y1 <= y2; the mirror of the horizontal stroke.
void DrawVerticalStroke(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t h, uint16_t style) {
  const int16_t left = Difference(x1, h), right = Sum(x2, h);
  switch (style) {
    case stroke_kind::OutlineSquare:
      d.s.CurrentPosition = Point16{left, y1};
      LineRel(d, 0, Move(y1, y2));
      LineRel(d, Move(left, right), 0);
      LineRel(d, 0, Move(y2, y1));
      LineRel(d, Move(right, left), 0);
      return;
    case stroke_kind::OutlineRound:
      DrawCircle(d, x1, Clamp(HalfOfSum(y1, y2)), h, Clamp(HalfOfSpan(y1, y2) + h), 0);
      return;
    default:
      FillRect(d, left, y1, right, y2);
      if (style == stroke_kind::FilledRound) DrawEndDiscs(d, x1, y1, x2, y2, h);
      return;
  }
}

void LineBetween(Driver& d, Point16 a, Point16 b) { CallLineRoutine(d, a.x, a.y, b.x, b.y); }

// Two half circles of radius h, each from three one-quadrant arcs, joined by
// the two side lines. f points from P away from Q along x.
void DrawRoundOutline(Driver& d, Point16 p, Point16 q, int16_t mx, int16_t my, int16_t h) {
  int16_t fh = q.x >= p.x ? static_cast<int16_t>(-h) : h;
  Point16 pTop = Plus(p, 0, h), pSide = Plus(p, fh, 0);
  Point16 qBottom = Minus(q, 0, h), qSide = Minus(q, fh, 0);
  Point16 pPlus = Plus(p, mx, my), pMinus = Minus(p, mx, my);
  Point16 qPlus = Plus(q, mx, my), qMinus = Minus(q, mx, my);
  DrawArc(d, p.x, p.y, pPlus.x, pPlus.y, pTop.x, pTop.y, h, 1);
  DrawArc(d, q.x, q.y, qMinus.x, qMinus.y, qBottom.x, qBottom.y, h, 1);
  DrawArc(d, p.x, p.y, pTop.x, pTop.y, pSide.x, pSide.y, h, 1);
  DrawArc(d, p.x, p.y, pMinus.x, pMinus.y, pSide.x, pSide.y, h, 1);
  DrawArc(d, q.x, q.y, qPlus.x, qPlus.y, qSide.x, qSide.y, h, 1);
  DrawArc(d, q.x, q.y, qSide.x, qSide.y, qBottom.x, qBottom.y, h, 1);
  LineBetween(d, pPlus, qPlus);
  LineBetween(d, pMinus, qMinus);
}

Point16 Corner(const WideStrokeState& w, int n) {
  return Point16{w.corners[static_cast<unsigned>(2 * n - 2)], w.corners[static_cast<unsigned>(2 * n - 1)]};
}

void SetCorner(WideStrokeState& w, int n, Point16 p) {
  w.corners[static_cast<unsigned>(2 * n - 2)] = p.x;
  w.corners[static_cast<unsigned>(2 * n - 1)] = p.y;
}

// Ends ordered so that x1 <= x2, with x1 != x2 and y1 != y2.
void DrawObliqueStroke(Driver& d, WideStrokeState& w, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t W,
                       uint16_t style) {
  const uint16_t h = static_cast<uint16_t>(W >> 1);
  ObliqueStrokeOffset(w, x1, y1, x2, y2, W, style);
  // m turns with the segment: (ox, oy) when y falls as x grows, (-ox, oy)
  // when y grows with x. P is the end with the larger y.
  const bool yGrows = y2 > y1;
  const int16_t mx = yGrows ? static_cast<int16_t>(-static_cast<int16_t>(w.ox)) : static_cast<int16_t>(w.ox);
  const int16_t my = static_cast<int16_t>(w.oy);
  const Point16 p = yGrows ? Point16{x2, y2} : Point16{x1, y1};
  const Point16 q = yGrows ? Point16{x1, y1} : Point16{x2, y2};
  ObliqueStrokeCorners(w, p, q, mx, my, yGrows);

  switch (style) {
    case stroke_kind::OutlineSquare:
      LineBetween(d, Corner(w, 1), Corner(w, 2));
      LineBetween(d, Corner(w, 2), Corner(w, 4));
      LineBetween(d, Corner(w, 4), Corner(w, 3));
      LineBetween(d, Corner(w, 3), Corner(w, 1));
      return;
    case stroke_kind::OutlineRound: DrawRoundOutline(d, p, q, mx, my, static_cast<int16_t>(h)); return;
    default:
      FillStrokeQuad(d, Corner(w, 1), Corner(w, 2), Corner(w, 3), Corner(w, 4));
      if (style == stroke_kind::FilledRound) DrawEndDiscs(d, x1, y1, x2, y2, static_cast<int16_t>(h));
      return;
  }
}

}  // namespace

void ObliqueStrokeOffset(WideStrokeState& w, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t W,
                         uint16_t style) {
  int32_t adx = static_cast<int32_t>(x2) - x1, ady = static_cast<int32_t>(y2) - y1;
  if (adx < 0) adx = -adx;
  if (ady < 0) ady = -ady;
  if (adx == ady) {
    w.ox = w.oy = DiagonalOffset(W);
  } else {
    // The along-segment vector turned a quarter turn.
    StrokeOffsetWalk(w, x1, y1, x2, y2, W);
    w.oy = static_cast<uint16_t>(w.ux < 0 ? 0u - static_cast<uint16_t>(w.ux) : static_cast<uint16_t>(w.ux));
    w.ox = static_cast<uint16_t>(w.uy < 0 ? 0u - static_cast<uint16_t>(w.uy) : static_cast<uint16_t>(w.uy));
  }
  w.ox = static_cast<uint16_t>(w.ox >> 1);
  w.oy = static_cast<uint16_t>(w.oy >> 1);
  if (style == stroke_kind::OutlineRound) FitRoundCapOffset(w, static_cast<uint16_t>(W >> 1));
}

void ObliqueStrokeCorners(WideStrokeState& w, Point16 p, Point16 q, int16_t mx, int16_t my, bool yGrows) {
  const Point16 pMinus = Minus(p, mx, my), qPlus = Plus(q, mx, my);
  SetCorner(w, 1, Plus(p, mx, my));
  SetCorner(w, 2, yGrows ? qPlus : pMinus);
  SetCorner(w, 3, yGrows ? pMinus : qPlus);
  SetCorner(w, 4, Minus(q, mx, my));
}

void DrawWideStroke(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t width, uint16_t kind) {
  if (IsThinStroke(width)) {
    DrawThinStroke(d, x1, y1, x2, y2, kind);
    return;
  }
  const uint16_t kindByte = static_cast<uint16_t>(kind & 0xFFu);
  const uint16_t style = static_cast<uint16_t>(kindByte & 3u);
  SelectLineRoutine(d, (kindByte & stroke_kind::Dashed) != 0);
  const Point16 end{x2, y2};
  const uint16_t W = static_cast<uint16_t>(static_cast<uint16_t>(width) | 1u);
  const int16_t h = static_cast<int16_t>(W >> 1);

  if (width < 0) {
    // Not a width: drawn as nothing, like a stroke the pre-test rejects.
  } else if (!MissesWindow(d, x1, y1, x2, y2, h)) {
    if (y1 == y2) {
      if (x2 < x1) Exchange(x1, x2);
      DrawHorizontalStroke(d, x1, y1, x2, y2, h, style);
    } else if (x1 == x2) {
      if (y2 < y1) Exchange(y1, y2);
      DrawVerticalStroke(d, x1, y1, x2, y2, h, style);
    } else {
      if (x1 > x2) {
        Exchange(x1, x2);
        Exchange(y1, y2);
      }
      WideStrokeState w;
      DrawObliqueStroke(d, w, x1, y1, x2, y2, W, style);
    }
  }
  d.s.CurrentPosition = end;
  SelectLineRoutine(d, false);
}

}  // namespace sis::driver
