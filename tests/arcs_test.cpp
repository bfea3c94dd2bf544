// Thin arcs and quarter rings: the quarter-circle stepper against the walk
// written from its direct formula, the entry against the pixels that walk
// gives, and the line-routine seam on a Driver bound to a Pc.
#include "driver/strokes/arcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "bare_driver.h"
#include "driver/driver.h"
#include "driver/hw/raster.h"
#include "driver/hw/registers.h"
#include "driver/state/drawing_state.h"
#include "driver/strokes/quarter_circle.h"
#include "driver_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "reference_circle.h"

namespace sis::test {
namespace {

using driver::QuarterCircleWalk;

// The walk's points from (R, 0) to the y axis, each decision taken from
// E = 2(R^2 - x^2 - y^2 + x - y - 1) computed afresh: up while E > 0.
std::vector<Pixel> ReferenceWalk(long R) {
  std::vector<Pixel> out;
  for (long x = R, y = 0; x >= 0;) {
    out.push_back({static_cast<int>(x), static_cast<int>(y)});
    long E = 2 * (R * R - x * x - y * y + x - y - 1);
    if (E > 0)
      ++y;
    else
      --x;
  }
  return out;
}

// What a thin arc plots, with how often: the run after the first end point
// met up to and including the second, then both end points.
Multiset ReferenceThinArc(long R, Pixel a1, Pixel a2) {
  Multiset out;
  bool run = false;
  for (const Pixel& p : ReferenceWalk(R)) {
    if (run) ++out[p];
    if (p == a1) run = !run;
    if (p == a2) run = !run;
  }
  ++out[a2];
  ++out[a1];
  return out;
}

// The spans of a ring, one a row: from the innermost pixel of the inner
// circle's chain (the centre column once it has ended, column Ri for Ri <= 0)
// to the outermost of the outer circle's. Ri = 1 fans out and is not covered.
struct Span {
  int row, inner, outer;
};
std::vector<Span> ReferenceRing(long rp, long wp) {
  long h = wp / 2, Ro = rp + h, Ri = rp - h;
  std::map<int, int> outer, inner;
  for (const auto& [x, y] : ReferenceWalk(Ro)) outer[y] = std::max(outer.count(y) ? outer[y] : x, x);
  if (Ri >= 2)
    for (const auto& [x, y] : ReferenceWalk(Ri)) inner[y] = std::min(inner.count(y) ? inner[y] : x, x);
  std::vector<Span> out;
  for (int y = 0; y <= Ro; ++y)
    out.push_back({y, Ri <= 0 ? static_cast<int>(Ri) : inner.count(y) ? inner[y] : 0, outer[y]});
  return out;
}

// Positive-quadrant offsets turned into the quadrant (sx, sy) around a pixel.
Pixels Place(int px, int py, int sx, int sy, const Pixels& offsets) {
  Pixels out;
  for (const auto& [x, y] : offsets) out.insert({px + sx * x, py + sy * y});
  return out;
}

Pixels RingPixels(int px, int py, int sx, int sy, const std::vector<Span>& spans) {
  Pixels out;
  for (const Span& s : spans)
    for (int x = s.inner; x <= s.outer; ++x) out.insert({px + sx * x, py + sy * s.row});
  return out;
}

Pixels Within(const Pixels& p, int xmin, int ymin, int xmax, int ymax) {
  Pixels out;
  for (const auto& [x, y] : p)
    if (x >= xmin && x <= xmax && y >= ymin && y <= ymax) out.insert({x, y});
  return out;
}

// ---------------------------------------------------------------------------
// The stepper on its own.

std::vector<Pixel> DriverWalk(int32_t R) {
  std::vector<Pixel> out;
  QuarterCircleWalk w = driver::StartQuarterCircleWalk(R);
  while (w.x >= 0) {
    out.push_back({w.x, w.y});
    driver::StepThinArc(w);
  }
  return out;
}

TEST(QuarterCircleWalk, RadiusFiveVisitsTheChainToTheYAxis) {
  const std::vector<Pixel> five = {{5, 0}, {5, 1}, {5, 2}, {4, 2}, {4, 3}, {3, 3},
                                   {3, 4}, {2, 4}, {2, 5}, {1, 5}, {0, 5}};
  EXPECT_EQ(DriverWalk(5), five);
  EXPECT_EQ(DriverWalk(1), (std::vector<Pixel>{{1, 0}, {0, 0}}));
  EXPECT_EQ(DriverWalk(0), (std::vector<Pixel>{{0, 0}}));
  EXPECT_TRUE(DriverWalk(-3).empty());
}

// The accumulators keep their meaning at every step, also for radii whose
// values leave 16 bits (8192 and up) and beyond what 16-bit offsets reach.
TEST(QuarterCircleWalk, AccumulatorsHoldTheirInvariantAtEveryRadius) {
  for (int32_t R : {1, 2, 3, 7, 100, 1279, 8191, 8192, 9000, 16385, 32767, 49150}) {
    SCOPED_TRACE(testing::Message() << "radius " << R);
    QuarterCircleWalk w = driver::StartQuarterCircleWalk(R);
    std::vector<Pixel> visited;
    bool held = true;
    while (w.x >= 0 && held) {
      long x = w.x, y = w.y, r = R;
      held = w.A == 4 * y && w.B == 4 * x && w.E == 2 * (r * r - x * x - y * y + x - y - 1);
      visited.push_back({w.x, w.y});
      driver::StepThinArc(w);
    }
    EXPECT_TRUE(held) << "at " << w.x << ", " << w.y;
    EXPECT_EQ(visited, ReferenceWalk(R));
  }
}

std::vector<Span> DriverRing(int32_t rp, int32_t wp) {
  int32_t h = wp >> 1, Ro = rp + h, Ri = rp - h;
  QuarterCircleWalk outer = driver::StartQuarterCircleWalk(Ro), inner = driver::StartQuarterCircleWalk(Ri);
  std::vector<Span> out;
  for (;;) {
    if (Ri != 1) {  // the fan's inner walk stays at the centre
      EXPECT_EQ(inner.y, outer.y);
    }
    out.push_back({outer.y, inner.x, outer.x});
    if (outer.y == Ro) return out;
    driver::StepRingOuter(outer);
    driver::StepRingInner(inner, Ri);
  }
}

bool operator==(const Span& a, const Span& b) { return a.row == b.row && a.inner == b.inner && a.outer == b.outer; }
std::ostream& operator<<(std::ostream& o, const Span& s) {
  return o << "row " << s.row << ": " << s.inner << ".." << s.outer;
}

TEST(QuarterCircleWalk, RingOfFiveAndThreeGivesItsSevenSpans) {
  const std::vector<Span> want = {{0, 4, 6}, {1, 4, 6}, {2, 3, 6}, {3, 2, 5}, {4, 0, 5}, {5, 0, 4}, {6, 0, 2}};
  EXPECT_EQ(DriverRing(5, 3), want);
  // Widths 2 and 3 give the same ring.
  EXPECT_EQ(DriverRing(5, 2), want);
}

TEST(QuarterCircleWalk, RingRowsRunFromTheInnerToTheOuterChain) {
  for (int32_t rp : {2, 3, 4, 6, 9, 10, 25, 60, 200}) {
    for (int32_t wp : {2, 3, 4, 5, 8, 13, 40, 401}) {
      SCOPED_TRACE(testing::Message() << "rp " << rp << " wp " << wp);
      if (rp - wp / 2 == 1) continue;  // the fan, below
      EXPECT_EQ(DriverRing(rp, wp), ReferenceRing(rp, wp));
    }
  }
}

// Ri = 1: the first advance clamps at the centre without moving up, and the
// inner walk stays at (0, 0). Ri 0 and below: every span starts on column Ri.
TEST(QuarterCircleWalk, InnerWalkAtRadiusOneAndBelow) {
  std::vector<Span> fan = DriverRing(3, 4);  // Ri = 1, Ro = 5
  ASSERT_EQ(fan.size(), 6u);
  EXPECT_EQ(fan[0], (Span{0, 1, 5}));
  for (size_t k = 1; k < fan.size(); ++k) EXPECT_EQ(fan[k].inner, 0) << fan[k];
  QuarterCircleWalk inner = driver::StartQuarterCircleWalk(1);
  for (int i = 0; i < 5; ++i) {
    driver::StepRingInner(inner, 1);
    EXPECT_EQ(inner.x, 0);
    EXPECT_EQ(inner.y, 0);
  }
  const std::tuple<int, int, int> below[] = {{2, 4, 0}, {2, 8, -2}, {1, 40, -19}};
  for (auto [rp, wp, Ri] : below) {
    SCOPED_TRACE(testing::Message() << "Ri " << Ri);
    std::vector<Span> spans = DriverRing(rp, wp);
    EXPECT_EQ(spans.size(), static_cast<size_t>(rp + wp / 2 + 1));
    for (const Span& s : spans) EXPECT_EQ(s.inner, Ri) << s;
  }
}

TEST(QuarterCircleWalk, ThinArcRunOpensAndClosesOnTheEndPoints) {
  struct Case {
    int32_t R;
    Pixel a1, a2;
  };
  const Case cases[] = {
      {5, {5, 0}, {0, 5}},  // the whole quadrant
      {5, {0, 5}, {5, 0}},  // either order
      {5, {4, 3}, {2, 4}},  // both on the walk
      {5, {5, 0}, {5, 0}},  // half circle: both offsets equal
      {5, {3, 3}, {3, 3}},  // equal end points
      {5, {4, 4}, {1, 1}},  // neither met
      {5, {4, 4}, {4, 2}},  // one met: the run goes on to the y axis
      {1, {1, 0}, {0, 1}},  // the walk of radius 1 is (1, 0), (0, 0)
      {0, {0, 0}, {0, 0}}, {37, {37, 0}, {0, 37}}, {37, {30, 22}, {9, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "R " << c.R << " from " << c.a1.first << "," << c.a1.second << " to "
                                    << c.a2.first << "," << c.a2.second);
    Multiset plotted;
    uint16_t runFlag = 0x1234;
    driver::ArcEnds ends{c.a1.first, c.a1.second, c.a2.first, c.a2.second};
    driver::WalkThinArc(c.R, ends, runFlag, [&](int32_t x, int32_t y) { ++plotted[{x, y}]; });
    EXPECT_EQ(plotted, ReferenceThinArc(c.R, c.a1, c.a2));
  }
  // The run of the whole quadrant: every walk pixel, the last one twice.
  Multiset whole = ReferenceThinArc(5, {5, 0}, {0, 5});
  EXPECT_EQ(whole.size(), 11u);
  EXPECT_EQ(whole[Pixel(0, 5)], 2);
  EXPECT_EQ(whole[Pixel(5, 0)], 1);
  EXPECT_EQ(ReferenceThinArc(5, {4, 4}, {1, 1}), (Multiset{{{4, 4}, 1}, {{1, 1}, 1}}));
}

// ---------------------------------------------------------------------------
// Through the entry.

class ArcsTest : public DriverTest {
 protected:
  void window(int xmin, int ymin, int xmax, int ymax, int originX = 0, int originY = 0) {
    call("SetClipWindow", {xmin, ymin, xmax, ymax});
    call("SetOrigin", {originX, originY});
  }
  void arc(long cx, long cy, long x1, long y1, long x2, long y2, long r, long w) {
    call("DrawArc", {cx, cy, x1, y1, x2, y2, r, w});
  }
  void clear() { host.pc().adapter().fill(0); }
  driver::Point16 position() { return state().CurrentPosition; }
};

struct ThinCase {
  const char* what;
  int dx1, dy1, dx2, dy2, r;  // end points relative to the centre
  int sx, sy;                 // the quadrant they choose
  Pixel a1, a2;               // their absolute pixel offsets
  int R;                      // the walk's radius
};

const ThinCase ThinCases[] = {
    {"lower right, axis to axis", 20, 0, 0, 20, 20, 1, 1, {20, 0}, {0, 20}, 20},
    {"upper left, axis to axis", -20, 0, 0, -20, 20, -1, -1, {20, 0}, {0, 20}, 20},
    {"upper right, axis end takes the other's sign", 0, -20, 20, 0, 20, 1, -1, {0, 20}, {20, 0}, 20},
    {"lower left, inside the quadrant", -16, 12, -9, 18, 20, -1, 1, {16, 12}, {9, 18}, 20},
    {"half circle: the run opens and closes at once", 20, 0, -20, 0, 20, -1, 1, {20, 0}, {20, 0}, 20},
    {"equal end points", 12, -16, 12, -16, 20, 1, -1, {12, 16}, {12, 16}, 20},
    {"neither end point on the walk", 3, 3, 10, 10, 20, 1, 1, {3, 3}, {10, 10}, 20},
    {"one end point on the walk", 3, 3, 16, 12, 20, 1, 1, {3, 3}, {16, 12}, 20},
    {"radius 1 plots the centre", 1, 0, 0, 1, 1, 1, 1, {1, 0}, {0, 1}, 1},
    {"radius 0 is drawn as 1", 1, 0, 0, 1, 0, 1, 1, {1, 0}, {0, 1}, 1},
    {"a larger radius", 0, 150, -150, 0, 150, -1, 1, {0, 150}, {150, 0}, 150},
};

// OR shows every pixel plotted; XOR shows the ones plotted an odd number of
// times: the closing end point, plotted by the walk and again, cancels.
TEST_F(ArcsTest, ThinArcsPlotTheRunBetweenTheirEndPoints) {
  openFullScreen();
  for (const ThinCase& c : ThinCases) {
    SCOPED_TRACE(c.what);
    Multiset plotted = ReferenceThinArc(c.R, c.a1, c.a2);
    clear();
    call("SetNormalMode");
    arc(400, 300, 400 + c.dx1, 300 + c.dy1, 400 + c.dx2, 300 + c.dy2, c.r, 1);
    EXPECT_EQ(lit(), Place(400, 300, c.sx, c.sy, Keys(plotted)));
    EXPECT_EQ(position().x, 400);
    EXPECT_EQ(position().y, 300);
    clear();
    call("SetXorMode");
    arc(400, 300, 400 + c.dx1, 300 + c.dy1, 400 + c.dx2, 300 + c.dy2, c.r, 0);
    EXPECT_EQ(lit(), Place(400, 300, c.sx, c.sy, OddOnes(plotted)));
  }
}

// Spans lie on distinct rows and are horizontal, so under XOR every pixel of
// the ring stays lit exactly once.
TEST_F(ArcsTest, RingsFillTheQuadrantBetweenTheirRadii) {
  openFullScreen();
  call("SetXorMode");
  struct Case {
    int r, w, dx1, dy1, dx2, dy2, sx, sy;
  };
  const Case cases[] = {
      {5, 3, 5, 0, 0, 5, 1, 1},           // the worked ring
      {5, 2, -5, 0, 0, -5, -1, -1},       // width 2 is width 3
      {40, 7, 0, -40, 40, 0, 1, -1},      // upper right
      {40, 10, -30, 20, -10, 39, -1, 1},  // the end points only choose the quadrant
      {100, 31, 100, 0, 0, 100, 1, 1},    // a wide one
      {6, 12, 6, 0, 0, 6, 1, 1},          // Ri 0: spans start on the centre column
      {4, 14, -4, 0, 0, 4, -1, 1},        // Ri -3: spans reach 3 pixels over the axis
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " w " << c.w);
    clear();
    arc(600, 500, 600 + c.dx1, 500 + c.dy1, 600 + c.dx2, 500 + c.dy2, c.r, c.w);
    std::vector<Span> spans = ReferenceRing(c.r, c.w);
    EXPECT_EQ(lit(), RingPixels(600, 500, c.sx, c.sy, spans));
    // The CurrentPosition is the outer end of the last span.
    EXPECT_EQ(position().x, 600 + c.sx * spans.back().outer);
    EXPECT_EQ(position().y, 500 + c.sy * spans.back().row);
  }
}

// Ri = 1: after the first span every span runs from the centre pixel out to
// the outer circle, a fan of lines that leaves some pixels of the quarter disc
// dark; the same lines drawn with Line give the same screen.
TEST_F(ArcsTest, RingWithInnerRadiusOneFansFromTheCentre) {
  openFullScreen();
  arc(300, 300, 310, 300, 300, 310, 6, 10);  // rp 6, h 5: Ri 1, Ro 11
  std::vector<uint8_t> fan;
  host.pc().adapter().screen(fan);
  EXPECT_EQ(position().x, 300 + ReferenceRing(6, 10).back().outer);
  EXPECT_EQ(position().y, 311);

  clear();
  std::vector<Span> rows = ReferenceRing(6, 10);  // its outer column per row
  call("Line", {301, 300, 300 + rows[0].outer, 300});
  for (size_t k = 1; k < rows.size(); ++k) call("Line", {300, 300, 300 + rows[k].outer, 300 + rows[k].row});
  std::vector<uint8_t> lines;
  host.pc().adapter().screen(lines);
  EXPECT_TRUE(fan == lines);
  Pixels quarterDisc = RingPixels(300, 300, 1, 1, ReferenceRing(6, 12));  // Ri 0, the same outer circle
  Pixels drawn = lit();
  for (const Pixel& p : drawn) EXPECT_TRUE(quarterDisc.count(p)) << p.first << ", " << p.second;
  EXPECT_LT(drawn.size(), quarterDisc.size());
}

// At a scale the radius and the width go through the ScaleMap, the pixels are
// the mapped centre plus the walk's offsets, and the spans are placed in
// logical units by the signed scale.
TEST_F(ArcsTest, ScaledArcsUseThePixelRadiusAndWidth) {
  open(3);
  window(0, 0, 3839, 3071);
  call("SetScale", {3});
  arc(600, 300, 600, 270, 630, 300, 31, 1);  // rp 10: upper right
  EXPECT_EQ(lit(), Place(200, 100, 1, -1, Keys(ReferenceThinArc(10, {0, 10}, {10, 0}))));
  EXPECT_EQ(position().x, 600);

  clear();
  arc(600, 300, 570, 300, 600, 330, 30, 11);  // rp 10, wp 3: lower left
  std::vector<Span> spans = ReferenceRing(10, 3);
  EXPECT_EQ(lit(), RingPixels(200, 100, -1, 1, spans));
  EXPECT_EQ(position().x, 600 - 3 * spans.back().outer);
  EXPECT_EQ(position().y, 300 + 3 * spans.back().row);

  // A pen of 2 units maps to 0 pixels and is drawn as 1: a thin arc.
  clear();
  arc(600, 300, 630, 300, 600, 330, 30, 2);
  EXPECT_EQ(lit(), Place(200, 100, 1, 1, Keys(ReferenceThinArc(10, {10, 0}, {0, 10}))));
}

// The pre-test looks at the box of the end points widened by the unmapped
// width: beyond it nothing is drawn and the CurrentPosition stays; within it
// the arc is drawn and clipped point by point or span by span.
TEST_F(ArcsTest, PreTestRejectsOnlyBeyondTheWidenedWindow) {
  openFullScreen();
  struct Case {
    int xmin, ymin, xmax, ymax;
    int r, w;
    bool drawn;
  };
  // The arc: centre (100, 100), end points (120, 100) and (100, 120).
  const Case cases[] = {
      {0, 0, 1279, 1023, 20, 1, true},
      {125, 0, 1279, 1023, 20, 4, false},  // right of the window by 5, width 4
      {125, 0, 1279, 1023, 20, 5, true},   // within the width: clipped to nothing
      {0, 0, 94, 1023, 20, 5, false},      // left of it by 6
      {0, 0, 95, 1023, 20, 5, true},
      {0, 0, 1279, 94, 20, 5, false},      // above
      {0, 126, 1279, 1023, 20, 5, false},  // below
      {0, 125, 1279, 1023, 20, 5, true},
      // The widened window is formed beyond 16 bits, so an edge at the end of
      // the range plus the width does not wrap into rejecting the arc.
      {0, 0, 32767, 32767, 20, 3, true},
      {-32768, -32768, 1279, 1023, 20, 3, true},
      {-32768, -32768, 50, 50, 20, 32767, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xmin << " " << c.ymin << " " << c.xmax << " " << c.ymax << " w " << c.w);
    clear();
    window(c.xmin, c.ymin, c.xmax, c.ymax, c.xmin, c.ymin);  // pixel = logical point
    call("MoveTo", {7, 9});
    arc(100, 100, 120, 100, 100, 120, c.r, c.w);
    // A thin arc leaves the centre, a ring the end of its last span.
    bool moved = position().x != 7 || position().y != 9;
    EXPECT_EQ(moved, c.drawn);
    if (!c.drawn) {
      EXPECT_TRUE(lit().empty());
    } else if (c.w <= 1) {
      EXPECT_EQ(position().x, 100);
      EXPECT_EQ(position().y, 100);
    }
  }
  // Accepted but wholly outside: nothing lit.
  clear();
  window(125, 0, 1279, 1023);
  arc(100, 100, 120, 100, 100, 120, 20, 5);
  EXPECT_TRUE(lit().empty());
}

// Clipped point by point (thin) and span by span (ring), bounds inclusive.
TEST_F(ArcsTest, ArcsAreClippedToTheWindow) {
  openFullScreen();
  window(110, 105, 200, 200, 110, 105);
  arc(100, 100, 120, 100, 100, 120, 20, 1);
  Pixels thin = Place(100, 100, 1, 1, Keys(ReferenceThinArc(20, {20, 0}, {0, 20})));
  EXPECT_EQ(lit(), Within(thin, 110, 105, 200, 200));
  clear();
  arc(100, 100, 120, 100, 100, 120, 20, 7);
  EXPECT_EQ(lit(), Within(RingPixels(100, 100, 1, 1, ReferenceRing(20, 7)), 110, 105, 200, 200));
}

// Outside the host's promises: negative radii and widths, values beyond the
// ScaleMap, and sums that leave 16 bits.
TEST_F(ArcsTest, NegativeRadiusOrWidthIsIgnored) {
  openFullScreen();
  const std::pair<int, int> cases[] = {{-1, 1}, {-20, 5}, {20, -1}, {20, -32768}, {-32768, -32768}};
  for (auto [r, w] : cases) {
    SCOPED_TRACE(testing::Message() << "r " << r << " w " << w);
    call("MoveTo", {7, 9});
    arc(100, 100, 120, 100, 100, 120, r, w);
    EXPECT_TRUE(lit().empty());
    EXPECT_EQ(position().x, 7);
    EXPECT_EQ(position().y, 9);
  }
}

// Beyond the words the ScaleMap holds (3840 at scale 3) values are divided as
// the map would have continued.
TEST_F(ArcsTest, ValuesBeyondTheScaleMapAreDivided) {
  open(3);
  window(0, 0, 3839, 3071);
  call("SetScale", {3});
  // Radius 6000 and end offsets of 6000: 2000 pixels around the pixel
  // (-1000, 0), so the arc crosses the screen.
  arc(-3000, 0, 3000, 0, -3000, 6000, 6000, 1);
  Pixels want = Within(Place(-1000, 0, 1, 1, Keys(ReferenceThinArc(2000, {2000, 0}, {0, 2000}))), 0, 0, 1279, 1023);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(lit(), want);

  // Width 12,000: 4000 pixels, h 2000 around rp 10, Ro 2010.
  clear();
  window(0, 0, 2, 2);
  arc(900, 900, 930, 900, 900, 930, 30, 12000);
  std::vector<Span> spans = ReferenceRing(10, 4000);
  EXPECT_EQ(spans.back().row, 2010);
  EXPECT_EQ(position().x, 900 + 3 * spans.back().outer);
  EXPECT_EQ(position().y, 900 + 3 * 2010);

  // An end offset of -32768 is index 32768, past the map: 10922 pixels, off
  // the walk, so only the end points are plotted, the first out of the window.
  clear();
  window(15000, 0, 18839, 3071);
  arc(16384, 30, -16384, 30, 16384, 60, 30, 1);
  EXPECT_EQ(state().arcs.end1.x, 10922);
  EXPECT_EQ(state().arcs.signX, -1);
  EXPECT_EQ(lit(), (Pixels{{461, 20}}));
}

// Radii above 8191 pixels, which a 16-bit walk gets wrong, follow the circle.
TEST_F(ArcsTest, LargeRadiiAtScaleOneFollowTheCircle) {
  openFullScreen();
  window(8000, 0, 9279, 1023);
  arc(0, 0, 9000, 0, 0, 9000, 9000, 1);
  Pixels thin = Within(Place(-8000, 0, 1, 1, Keys(ReferenceThinArc(9000, {9000, 0}, {0, 9000}))), 0, 0, 1279, 1023);
  EXPECT_FALSE(thin.empty());
  EXPECT_EQ(lit(), thin);
  clear();
  call("SetXorMode");
  arc(0, 0, 9000, 0, 0, 9000, 9000, 5);
  EXPECT_EQ(lit(), Within(RingPixels(-8000, 0, 1, 1, ReferenceRing(9000, 5)), 0, 0, 1279, 1023));
}

// Offsets and span ends are 16-bit sums with the centre: a point beyond 32,767
// comes back at -32,768 and is clipped and drawn there like any point.
TEST_F(ArcsTest, SumsBeyondSixteenBitsWrap) {
  openFullScreen();
  window(-32768, 0, -31489, 1023);
  // Around (32000, 500), radius 1000: the right end (33000, 500) is the word
  // -32536, 64536 from the centre, which wraps to the offset 1000.
  arc(32000, 500, 33000 - 65536, 500, 32000, 1500, 1000, 1);
  Pixels want;
  for (const auto& [x, y] : Keys(ReferenceThinArc(1000, {1000, 0}, {0, 1000}))) {
    int lx = static_cast<int16_t>(32000 + x);
    if (lx >= -32768 && lx <= -31489 && 500 + y <= 1023) want.insert({lx + 32768, 500 + y});
  }
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(lit(), want);

  // A ring whose outer radius, 40,000, passes 16 bits: its 40,001 spans end
  // where the 16-bit sums put them.
  clear();
  window(0, 0, 1279, 1023);
  arc(0, 0, 30000, 0, 0, 30000, 30000, 20000);
  std::vector<Span> spans = ReferenceRing(30000, 20000);
  ASSERT_EQ(spans.back().row, 40000);
  EXPECT_EQ(position().x, static_cast<int16_t>(spans.back().outer));
  EXPECT_EQ(position().y, static_cast<int16_t>(40000));
}

// ---------------------------------------------------------------------------
// Routines below the entry, on a Driver bound to a Pc.

class ArcRoutinesTest : public BareDriverTest {};

// The spans of a ring go through the CurrentLineRoutine, so they come out
// dashed under PatternLine; a thin arc plots its pixels itself.
TEST_F(ArcRoutinesTest, RingSpansGoThroughTheLineRoutine) {
  driver::SelectLineRoutine(d, true);
  driver::DrawArc(d, 300, 300, 340, 300, 300, 340, 40, 3);
  Pixels drawn = lit();
  // Row 0 runs from 339 to 341: dashed from its start, two on and two off.
  EXPECT_TRUE(drawn.count({339, 300}) && drawn.count({340, 300}));
  EXPECT_FALSE(drawn.count({341, 300}));
  EXPECT_LT(drawn.size(), RingPixels(300, 300, 1, 1, ReferenceRing(40, 3)).size());
  EXPECT_TRUE(driver::LineRoutineIsPatternLine(d));

  pc.adapter().fill(0);
  driver::DrawArc(d, 300, 300, 340, 300, 300, 340, 40, 1);
  EXPECT_EQ(lit(), Place(300, 300, 1, 1, Keys(ReferenceThinArc(40, {40, 0}, {0, 40}))));
}

TEST_F(ArcRoutinesTest, ArcPointsTakeTheQuadrantSigns) {
  driver::PreparePixelWrites(d);
  d.s.CurrentPosition = driver::Point16{500, 500};
  struct Case {
    int16_t sx, sy;
    Pixel want;
  };
  for (const Case& c : {Case{1, 1, {503, 504}}, {-1, 1, {497, 504}}, {1, -1, {503, 496}}, {-1, -1, {497, 496}}}) {
    pc.adapter().fill(0);
    d.s.arcs.signX = c.sx;
    d.s.arcs.signY = c.sy;
    driver::PlotArcPoint(d, 3, 4);
    EXPECT_EQ(lit(), Pixels{c.want});
  }
}

}  // namespace
}  // namespace sis::test
