// The wide-stroke renderer, run natively on a driver bound to the PC: the
// offset walk and the cap fit as tables, the worked stroke of width 11, each
// stroke case against the routines it is made of, the kind bits, the exit
// state, the pre-test, and input outside what the callers pass. The filled
// stadium that DrawCircle hands to it is checked through the entries on both
// engines at the end.
#include "driver/strokes/wide_stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "bare_driver.h"
#include "driver/driver.h"
#include "driver/figures/circles.h"
#include "driver/figures/rectangles.h"
#include "driver/hw/registers.h"
#include "driver/state/drawing_state.h"
#include "driver/state/lines.h"
#include "driver/strokes/stroke_fill.h"
#include "driver/strokes/stroke_offset.h"
#include "driver_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using driver::Point16;
using driver::Rect16;
namespace kind = driver::stroke_kind;

using Points = std::set<std::pair<int, int>>;

TEST(StrokeOffset, WalkKeepsTheLastPointCloserThanTheWidth) {
  struct Case {
    int16_t x1, y1, x2, y2;
    uint16_t W;
    int16_t ux, uy;
  };
  const Case cases[] = {
      {0, 0, 60, 10, 11, 10, 2},      // (10, 2) at 104; (11, 2) at 125 >= 121 stops
      {0, 0, -60, -10, 11, -10, -2},  // the steps take the segment's signs
      {0, 0, 10, 60, 11, 2, 10},      // y-major
      {0, 0, 3, 1, 11, 10, 3},        // walked on past the second end
      {5, 5, 4, 7, 21, -9, 18},
      {0, 0, 60, 10, 3, 2, 0},
      {0, 0, 1000, 999, 101, 71, 71},
      {0, 0, 5, 1, 1, 0, 0},  // only the end itself is closer than 1
      {0, 0, 5, 1, 0, 0, 0},  // nothing is closer than 0: the start vector stays
      // Ends 60,000 apart: the whole difference keeps the 6:1 slope, where a
      // 16-bit one (5,536) would make the walk y-major.
      {-30000, 0, 30000, 10000, 11, 10, 2},
  };
  for (const Case& c : cases) {
    driver::WideStrokeState w;
    driver::StrokeOffsetWalk(w, c.x1, c.y1, c.x2, c.y2, c.W);
    EXPECT_EQ(w.ux, c.ux) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2 << " W " << c.W;
    EXPECT_EQ(w.uy, c.uy) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2 << " W " << c.W;
  }
  // The widest stroke the renderer passes, and a width beyond it, both end.
  driver::WideStrokeState w;
  driver::StrokeOffsetWalk(w, 0, 0, 1, 0x7FFF, 0x7FFF);
  EXPECT_EQ(w.uy, 0x7FFE);
  driver::StrokeOffsetWalk(w, 0, 0, 1, 0x7FFF, 0xFFFF);
  EXPECT_EQ(w.uy, 0x7FFE);
}

TEST(StrokeOffset, CapFitTakesTheNearestCandidate) {
  struct Case {
    uint16_t ox, oy, h, wantX, wantY;
  };
  const Case cases[] = {
      {3, 4, 5, 3, 4},      // already on the circle
      {2, 4, 5, 3, 4},      // (1, 0) hits 25 exactly
      {1, 5, 5, 1, 5},      // 26 is nearest; the worked stroke keeps its offset
      {1, 1, 2, 1, 2},      // (0, 1) and (1, 0) tie at 5: the earlier one wins
      {3, 3, 5, 3, 4},      // the 45-degree offset of width 11
      {10, 10, 5, 10, 10},  // none comes closer than 25 itself
      {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    driver::WideStrokeState w;
    w.ox = c.ox;
    w.oy = c.oy;
    driver::FitRoundCapOffset(w, c.h);
    EXPECT_EQ(w.ox, c.wantX) << c.ox << "," << c.oy << " h " << c.h;
    EXPECT_EQ(w.oy, c.wantY) << c.ox << "," << c.oy << " h " << c.h;
  }
}

TEST(StrokeOffset, ObliqueOffsetsAndCorners) {
  struct Case {
    int16_t x1, y1, x2, y2;
    uint16_t W, style, ox, oy;
  };
  const Case cases[] = {
      {0, 0, 60, 10, 11, kind::FilledSquare, 1, 5},  // the worked stroke
      {0, 0, 30, 30, 11, kind::FilledSquare, 3, 3},  // 11 x 7071 div 10000 = 7, halved
      {0, 0, 30, -30, 11, kind::OutlineSquare, 3, 3},
      {0, 0, 30, 30, 11, kind::OutlineRound, 3, 4},  // fitted onto the circle of 5
      {0, 0, 60, 10, 3, kind::FilledSquare, 0, 1},
  };
  for (const Case& c : cases) {
    driver::WideStrokeState w;
    driver::ObliqueStrokeOffset(w, c.x1, c.y1, c.x2, c.y2, c.W, c.style);
    EXPECT_EQ(w.ox, c.ox) << c.x2 << "," << c.y2 << " W " << c.W;
    EXPECT_EQ(w.oy, c.oy) << c.x2 << "," << c.y2 << " W " << c.W;
  }
  // The worked stroke: y grows with x, so m = (-1, 5) around P = (60, 10).
  driver::WideStrokeState w;
  driver::ObliqueStrokeCorners(w, Point16{60, 10}, Point16{0, 0}, -1, 5, true);
  EXPECT_EQ(w.corners, (std::array<int16_t, 8>{59, 15, -1, 5, 61, 5, 1, -5}));
  // Mirrored, y falling: m = (1, 5) around P = (0, 10).
  driver::ObliqueStrokeCorners(w, Point16{0, 10}, Point16{60, 0}, 1, 5, false);
  EXPECT_EQ(w.corners, (std::array<int16_t, 8>{1, 15, -1, 5, 61, 5, 59, -5}));
}

// The logical window maps onto the whole screen: pixel = logical + 200.
constexpr Rect16 Window{-200, -200, 1079, 823};

class WideStrokeTest : public BareDriverTest {
 protected:
  WideStrokeTest() {
    d.s.ClipWindow = Window;
    d.s.Origin = Point16{0, 0};
  }

  // The screen after f alone, from a clear screen and a fresh dash phase.
  template <class F>
  std::vector<uint8_t> drawn(F f) {
    pc.adapter().fill(0);
    d.s.DashPhase = 0;
    f();
    std::vector<uint8_t> screen;
    pc.adapter().screen(screen);
    return screen;
  }

  std::vector<uint8_t> stroke(int x1, int y1, int x2, int y2, int width, uint16_t k) {
    return drawn([&] {
      driver::DrawWideStroke(d, static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                             static_cast<int16_t>(y2), static_cast<int16_t>(width), k);
    });
  }

  // Lit pixels as logical points.
  static Points lit(const std::vector<uint8_t>& screen) {
    Points out;
    for (size_t i = 0; i < screen.size(); ++i)
      if (screen[i] != 0)
        out.insert({static_cast<int>(i % 1280) + Window.xmin, static_cast<int>(i / 1280) + Window.ymin});
    return out;
  }

  void line(int x1, int y1, int x2, int y2) {
    driver::Line(d, static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                 static_cast<int16_t>(y2));
  }
};

TEST_F(WideStrokeTest, WorkedStrokeOfWidthElevenFillsItsTwentyOneSpans) {
  struct Span {
    int y, left, right;
  };
  const Span spans[] = {{15, 57, 59}, {14, 51, 59}, {13, 45, 59}, {12, 39, 60}, {11, 33, 60}, {10, 27, 60}, {9, 21, 60},
                        {8, 15, 60},  {7, 9, 61},   {6, 3, 61},   {5, -1, 61},  {4, -1, 58},  {3, -1, 52},  {2, 0, 46},
                        {1, 0, 40},   {0, 0, 34},   {-1, 0, 28},  {-2, 0, 22},  {-3, 1, 16},  {-4, 1, 10},  {-5, 1, 4}};
  Points want;
  for (const Span& s : spans)
    for (int x = s.left; x <= s.right; ++x) want.insert({x, s.y});
  EXPECT_EQ(lit(stroke(0, 0, 60, 10, 11, kind::FilledSquare)), want);
  // Given the other way round: the same body, the position at the end passed.
  EXPECT_EQ(lit(stroke(60, 10, 0, 0, 11, kind::FilledSquare)), want);
  EXPECT_EQ(d.s.CurrentPosition.x, 0);
  EXPECT_EQ(d.s.CurrentPosition.y, 0);
  // Width 10 is width 11.
  EXPECT_EQ(lit(stroke(0, 0, 60, 10, 10, kind::FilledSquare)), want);
}

// Each oblique style is the routines it is made of, with the worked corners
// (59, 15), (-1, 5), (61, 5), (1, -5).
TEST_F(WideStrokeTest, ObliqueStylesDrawTheirPieces) {
  auto outline = drawn([&] {
    line(59, 15, -1, 5);
    line(-1, 5, 1, -5);
    line(1, -5, 61, 5);
    line(61, 5, 59, 15);
  });
  EXPECT_EQ(stroke(0, 0, 60, 10, 11, kind::OutlineSquare), outline);
  auto body = [&] { driver::FillStrokeQuad(d, Point16{59, 15}, Point16{-1, 5}, Point16{61, 5}, Point16{1, -5}); };
  auto rounded = drawn([&] {
    body();
    driver::DrawCircle(d, 60, 10, 5, 5, 1);
    driver::DrawCircle(d, 0, 0, 5, 5, 1);
  });
  EXPECT_EQ(stroke(0, 0, 60, 10, 11, kind::FilledRound), rounded);
  EXPECT_EQ(stroke(60, 10, 0, 0, 11, kind::FilledRound), rounded);

  // Round-ended outline: every pixel lies about h from the segment, and the
  // axis points of both half circles and the side lines' ends are drawn.
  Points ring = lit(stroke(0, 0, 60, 10, 11, kind::OutlineRound));
  for (auto [x, y] : ring) {
    // Squared distance to the segment (0, 0)-(60, 10), times 3700 = |v|^2.
    int64_t t = std::clamp<int64_t>(60 * x + 10 * y, 0, 3700);
    int64_t ex = 3700 * x - 60 * t, ey = 3700 * y - 10 * t;
    double dist = std::sqrt(static_cast<double>(ex * ex + ey * ey)) / 3700.0;
    EXPECT_TRUE(dist > 3.9 && dist < 6.1) << x << "," << y << " at " << dist;
  }
  for (auto p : {std::pair{60, 15}, {65, 10}, {0, -5}, {-5, 0}, {59, 15}, {-1, 5}, {61, 5}, {1, -5}})
    EXPECT_TRUE(ring.count(p)) << p.first << "," << p.second;
}

TEST_F(WideStrokeTest, WidthsZeroAndOneAreOneLineWhateverTheStyle) {
  auto solid = drawn([&] { line(10, 20, 300, 140); });
  auto dashed = drawn([&] { driver::PatternLine(d, 10, 20, 300, 140); });
  ASSERT_NE(solid, dashed);
  for (int width : {0, 1})
    for (uint16_t k : {0, 1, 2, 3, 0x13, 0xFF02, 4, 5, 6, 7}) {
      EXPECT_EQ(stroke(10, 20, 300, 140, width, k), (k & 4) ? dashed : solid) << "width " << width << " kind " << k;
      EXPECT_FALSE(driver::LineRoutineIsPatternLine(d));
    }
}

// Widths 2k and 2k + 1 are one stroke; h = 1 gets no end discs. Bits above
// bit 2, the high byte among them, change nothing; bit 2 draws dashed.
TEST_F(WideStrokeTest, WidthPairsAndKindBits) {
  struct Geometry {
    int x1, y1, x2, y2;
  };
  const Geometry strokes[] = {{0, 0, 60, 10}, {10, 50, 80, 50}, {30, 30, 30, 90}, {0, 0, 40, -40}};
  for (const Geometry& g : strokes) {
    SCOPED_TRACE(testing::Message() << g.x1 << "," << g.y1 << " to " << g.x2 << "," << g.y2);
    for (uint16_t style = 0; style < 4; ++style) {
      EXPECT_EQ(stroke(g.x1, g.y1, g.x2, g.y2, 2, style), stroke(g.x1, g.y1, g.x2, g.y2, 3, style));
      auto plain = stroke(g.x1, g.y1, g.x2, g.y2, 9, style);
      auto dashed = stroke(g.x1, g.y1, g.x2, g.y2, 9, static_cast<uint16_t>(style | kind::Dashed));
      EXPECT_EQ(stroke(g.x1, g.y1, g.x2, g.y2, 9, static_cast<uint16_t>(style | 0xFFF8)), plain) << "style " << style;
      EXPECT_EQ(stroke(g.x1, g.y1, g.x2, g.y2, 9, static_cast<uint16_t>(style | 0xAB0C)), dashed) << "style " << style;
    }
    EXPECT_EQ(stroke(g.x1, g.y1, g.x2, g.y2, 3, kind::FilledRound),
              stroke(g.x1, g.y1, g.x2, g.y2, 3, kind::FilledSquare));
  }
}

// Dashed strokes: the oblique fill's spans and outline sides are dashed; the
// rectangle fill and the relative outline of an axis-aligned stroke stay solid.
TEST_F(WideStrokeTest, DashedBitReachesOnlyTheLineRoutine) {
  for (uint16_t style : {kind::OutlineSquare, kind::FilledSquare}) {
    EXPECT_EQ(stroke(10, 50, 80, 50, 9, style | kind::Dashed), stroke(10, 50, 80, 50, 9, style));
    EXPECT_EQ(stroke(30, 30, 30, 90, 9, style | kind::Dashed), stroke(30, 30, 30, 90, 9, style));
    Points solid = lit(stroke(0, 0, 60, 10, 11, style)), dashed = lit(stroke(0, 0, 60, 10, 11, style | kind::Dashed));
    EXPECT_LT(dashed.size(), solid.size()) << "style " << style;
    for (auto p : dashed) EXPECT_TRUE(solid.count(p)) << p.first << "," << p.second;
  }
  // The discs of a round-ended axis stroke and the sides of its stadium outline go through it too.
  EXPECT_NE(stroke(10, 50, 80, 50, 9, kind::FilledRound | kind::Dashed), stroke(10, 50, 80, 50, 9, kind::FilledRound));
  EXPECT_NE(stroke(10, 50, 80, 50, 9, kind::OutlineRound | kind::Dashed),
            stroke(10, 50, 80, 50, 9, kind::OutlineRound));
}

// Horizontal and vertical strokes against the rectangle, relative lines and
// circles they are drawn with, in both directions; zero length is horizontal.
TEST_F(WideStrokeTest, AxisAlignedStrokes) {
  auto frame = [&](int x1, int y1, int x2, int y2) {
    return drawn([&] {
      line(x1, y1, x2, y1);
      line(x2, y1, x2, y2);
      line(x2, y2, x1, y2);
      line(x1, y2, x1, y1);
    });
  };
  auto rect = [&](int x1, int y1, int x2, int y2) {
    return drawn([&] {
      driver::FillRect(d, static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                       static_cast<int16_t>(y2));
    });
  };
  auto withDiscs = [&](int x1, int y1, int x2, int y2, int rx1, int ry1, int rx2, int ry2, int16_t h) {
    return drawn([&] {
      driver::FillRect(d, static_cast<int16_t>(rx1), static_cast<int16_t>(ry1), static_cast<int16_t>(rx2),
                       static_cast<int16_t>(ry2));
      driver::DrawCircle(d, static_cast<int16_t>(x2), static_cast<int16_t>(y2), h, h, 1);
      driver::DrawCircle(d, static_cast<int16_t>(x1), static_cast<int16_t>(y1), h, h, 1);
    });
  };
  auto circle = [&](int x, int y, int rx, int ry) {
    return drawn([&] {
      driver::DrawCircle(d, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(rx),
                         static_cast<int16_t>(ry), 0);
    });
  };
  struct Case {
    const char* what;
    int x1, y1, x2, y2, width;
    uint16_t style;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"horizontal outline", 10, 50, 40, 50, 7, kind::OutlineSquare, frame(10, 47, 40, 53)},
      {"horizontal fill", 10, 50, 40, 50, 7, kind::FilledSquare, rect(10, 47, 40, 53)},
      {"horizontal round fill", 10, 50, 40, 50, 7, kind::FilledRound, withDiscs(10, 50, 40, 50, 10, 47, 40, 53, 3)},
      {"horizontal stadium", 10, 50, 40, 50, 7, kind::OutlineRound, circle(25, 50, 18, 3)},
      // Odd length: centred on 25, half length 15 + 3, one unit short at x = 41.
      {"odd-length stadium", 10, 50, 41, 50, 7, kind::OutlineRound, circle(25, 50, 18, 3)},
      {"negative centre rounds down", -41, 50, -10, 50, 7, kind::OutlineRound, circle(-26, 50, 18, 3)},
      {"vertical outline", 30, 30, 30, 90, 9, kind::OutlineSquare, frame(26, 30, 34, 90)},
      {"vertical fill", 30, 30, 30, 90, 9, kind::FilledSquare, rect(26, 30, 34, 90)},
      {"vertical round fill", 30, 30, 30, 90, 9, kind::FilledRound, withDiscs(30, 30, 30, 90, 26, 30, 34, 90, 4)},
      {"vertical stadium", 30, 30, 30, 90, 9, kind::OutlineRound, circle(30, 60, 4, 34)},
      {"zero-length outline", 100, 100, 100, 100, 9, kind::OutlineSquare, frame(100, 96, 100, 104)},
      {"zero-length fill", 100, 100, 100, 100, 9, kind::FilledSquare, rect(100, 96, 100, 104)},
      {"zero-length round fill", 100, 100, 100, 100, 9, kind::FilledRound,
       withDiscs(100, 100, 100, 100, 100, 96, 100, 104, 4)},
      {"zero-length round outline", 100, 100, 100, 100, 9, kind::OutlineRound, circle(100, 100, 4, 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stroke(c.x1, c.y1, c.x2, c.y2, c.width, c.style), c.want) << c.what;
    EXPECT_EQ(stroke(c.x2, c.y2, c.x1, c.y1, c.width, c.style), c.want) << c.what << ", reversed";
    EXPECT_EQ(d.s.CurrentPosition.x, c.x1) << c.what;
    EXPECT_EQ(d.s.CurrentPosition.y, c.y1) << c.what;
  }
}

// Whatever is drawn, or not: the position at the (x2, y2) passed and Line as
// the routine, even when PatternLine was selected before.
TEST_F(WideStrokeTest, ExitStateAfterEveryKindOfStroke) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2, width;
    uint16_t k;
  };
  const Case cases[] = {
      {"thin dashed", 0, 0, 50, 20, 1, 4},
      {"horizontal right to left", 80, 10, 10, 10, 9, 1},
      {"vertical upwards", 5, 90, 5, 10, 9, 6},
      {"oblique right to left", 60, 10, 0, 0, 11, 3},
      {"rejected by the pre-test", 5000, 5000, 5100, 5020, 9, 2},
      {"negative width", 0, 0, 50, 20, -7, 1},
  };
  for (const Case& c : cases) {
    d.s.CurrentPosition = Point16{-1, -1};
    driver::SelectLineRoutine(d, true);
    stroke(c.x1, c.y1, c.x2, c.y2, c.width, c.k);
    EXPECT_EQ(d.s.CurrentPosition.x, c.x2) << c.what;
    EXPECT_EQ(d.s.CurrentPosition.y, c.y2) << c.what;
    EXPECT_FALSE(driver::LineRoutineIsPatternLine(d)) << c.what;
  }
}

// The pre-test widens the window by h; what passes is clipped by the routines.
TEST_F(WideStrokeTest, PreTestWithTheHalfWidth) {
  // h = 4 below the window's last row: the stroke at ymax + 4 reaches it.
  Points edge = lit(stroke(0, Window.ymax + 4, 100, Window.ymax + 4, 9, kind::FilledSquare));
  EXPECT_EQ(edge.size(), 101u);
  EXPECT_TRUE(edge.count({0, Window.ymax}));
  EXPECT_TRUE(lit(stroke(0, Window.ymax + 5, 100, Window.ymax + 5, 9, kind::FilledSquare)).empty());
  // Left of the window, oblique, by less than h: clipped, not rejected.
  EXPECT_FALSE(lit(stroke(Window.xmin - 30, 0, Window.xmin - 1, 20, 9, kind::FilledSquare)).empty());
  EXPECT_TRUE(lit(stroke(Window.xmin - 30, 0, Window.xmin - 5, 20, 9, kind::FilledSquare)).empty());
}

TEST_F(WideStrokeTest, NegativeWidthsDrawNothing) {
  for (int width : {-1, -2, -9, -32768})
    for (uint16_t k = 0; k < 8; ++k) EXPECT_TRUE(lit(stroke(0, 0, 60, 10, width, k)).empty()) << width << " " << k;
}

// A window at the top of the logical plane: ends inside the plane whose sums
// or offsets leave 16 bits are drawn where they are, cut at the plane's edge.
TEST_F(WideStrokeTest, StrokesAtTheEdgeOfThePlane) {
  d.s.ClipWindow = Rect16{31488, 31744, 32767, 32767};
  d.s.Origin = Point16{0, 0};
  auto px = [](int x, int y) { return std::pair{x - 31488, y - 31744}; };
  auto screenLit = [&](const std::vector<uint8_t>& s) {
    Points out;
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] != 0) out.insert({static_cast<int>(i % 1280), static_cast<int>(i / 1280)});
    return out;
  };
  // The last row of the plane, h = 10: rows 32757 to 32767 filled, not lost to
  // a wrapped pre-test or rectangle.
  Points band = screenLit(stroke(32000, 32767, 32100, 32767, 21, kind::FilledSquare));
  EXPECT_EQ(band.size(), 101u * 11u);
  EXPECT_TRUE(band.count(px(32000, 32757)) && band.count(px(32100, 32767)));
  // A stadium whose ends add up to more than 32,767 is centred between them.
  auto want = drawn([&] { driver::DrawCircle(d, 32050, 32000, 60, 10, 0); });
  EXPECT_EQ(stroke(32000, 32000, 32100, 32000, 21, kind::OutlineRound), want);
  // An oblique body reaching past the plane: its corners are cut to the plane,
  // so it stays in order and is drawn up to the last row, nothing elsewhere.
  Points body = screenLit(stroke(32000, 32700, 32060, 32760, 121, kind::FilledSquare));
  EXPECT_TRUE(body.count(px(32030, 32730)));
  EXPECT_TRUE(body.count(px(32018, 32767)));  // corner 1, cut from (32018, 32802)
  for (auto [x, y] : body) EXPECT_TRUE(y + 31744 >= 32600 && x + 31488 >= 31930 && x + 31488 <= 32130) << x << "," << y;
}

// The widest strokes the plane allows finish and leave the usual state. The
// square-ended body reaches across the window only across the segment; the
// round ends, discs of radius 16,383, cover all of it.
TEST_F(WideStrokeTest, WidestStrokes) {
  for (uint16_t k : {0, 1, 2, 3, 5}) {
    Points p = lit(stroke(0, 0, 300, 100, 32767, k));
    if (k == kind::FilledSquare) {
      EXPECT_TRUE(p.count({-100, 800}) && p.count({400, -200}));
      EXPECT_FALSE(p.count({1079, 400}) || p.count({-200, -100}));
    }
    if (k == kind::FilledRound) {
      EXPECT_EQ(p.size(), 1280u * 1024u);
    }
    EXPECT_EQ(d.s.CurrentPosition.x, 300) << k;
    EXPECT_FALSE(driver::LineRoutineIsPatternLine(d)) << k;
  }
}

// The filled stadium of DrawCircle through the entries, on both engines: the
// rectangle between the two centres and a disc of the smaller radius on each.
class FilledStadiumTest : public DriverTest {};

TEST_F(FilledStadiumTest, IsTheRoundEndedStroke) {
  open(4);
  struct Case {
    int scale, x, y, rx, ry;
    int rx1, ry1, rx2, ry2;  // the rectangle
    int ex1, ey1, ex2, ey2;  // the disc centres
    int r;
  };
  const Case cases[] = {
      {1, 300, 200, 20, 10, 290, 190, 310, 210, 290, 200, 310, 200, 10},
      {1, 500, 300, 6, 30, 494, 276, 506, 324, 500, 276, 500, 324, 6},
      {1, 700, 500, 3, 1, 698, 499, 702, 501, 698, 500, 702, 500, 1},  // h = 1: square ends
      {4, 1600, 2000, 200, 80, 1480, 1920, 1720, 2080, 1480, 2000, 1720, 2000, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radii " << c.rx << ", " << c.ry << " at scale " << c.scale);
    call("SetScale", {c.scale});
    call("SetClipWindow", {0, 0, 1279 * c.scale, 1023 * c.scale});
    call("SetOrigin", {0, 0});
    call("ClearRect", {0, 0, 1279 * c.scale, 1023 * c.scale});
    call("DrawCircle", {c.x, c.y, c.rx, c.ry, 1});
    auto stadium = lit();
    EXPECT_FALSE(stadium.empty());
    call("ClearRect", {0, 0, 1279 * c.scale, 1023 * c.scale});
    call("FillRect", {c.rx1, c.ry1, c.rx2, c.ry2});
    if (c.r >= 2) {
      call("DrawCircle", {c.ex2, c.ey2, c.r, c.r, 1});
      call("DrawCircle", {c.ex1, c.ey1, c.r, c.r, 1});
    }
    EXPECT_EQ(stadium, lit());
  }
}

}  // namespace
}  // namespace sis::test
