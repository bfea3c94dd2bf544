// The stroke quadrilateral fill, run natively on a driver bound to the PC and
// checked span by span against the frame buffer: worked strokes, the start
// rules and middle corners, a plain reference on seeded random quadrilaterals,
// and corners outside the order the fill relies on.
#include "driver/strokes/stroke_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bare_driver.h"
#include "driver/driver.h"
#include "driver/hw/registers.h"
#include "driver/state/drawing_state.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using driver::Point16;

// Corners 1 to 4 in the fill's numbering.
using Quad = std::array<Point16, 4>;

struct Span {
  int y, left, right;  // logical units, left end as the fill passes it
  bool operator==(const Span&) const = default;
};

std::string Describe(const Quad& q) {
  std::ostringstream o;
  for (int i = 0; i < 4; ++i) o << (i ? " " : "") << "(" << q[i].x << ", " << q[i].y << ")";
  return o.str();
}

// The pixels of a straight edge from a to b as a Bresenham walk from a visits
// them, in closed form: along the major axis step i, the minor offset is
// i * minor / major rounded half up.
void AddEdgePixels(Point16 a, Point16 b, std::map<int, std::pair<int, int>>& rows) {
  int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  auto add = [&](int64_t x, int64_t y) {
    auto [it, fresh] = rows.try_emplace(static_cast<int>(y), static_cast<int>(x), static_cast<int>(x));
    if (!fresh) {
      it->second.first = std::min(it->second.first, static_cast<int>(x));
      it->second.second = std::max(it->second.second, static_cast<int>(x));
    }
  };
  if (adx > ady) {
    for (int64_t i = 0; i <= adx; ++i) add(a.x + sx * i, a.y + sy * ((2 * i * ady + adx) / (2 * adx)));
  } else {
    for (int64_t j = 0; j <= ady; ++j) add(a.x + sx * (ady == 0 ? 0 : (2 * j * adx + ady) / (2 * ady)), a.y + sy * j);
  }
}

// Every row from corner 1's down to corner 4's, from the leftmost pixel of the
// left chain to the rightmost pixel of the right chain.
std::vector<Span> ReferenceFill(const Quad& q) {
  std::map<int, std::pair<int, int>> left, right;
  AddEdgePixels(q[0], q[1], left);
  AddEdgePixels(q[1], q[3], left);
  AddEdgePixels(q[0], q[2], right);
  AddEdgePixels(q[2], q[3], right);
  std::vector<Span> out;
  for (int y = q[0].y; y >= q[3].y; --y) out.push_back({y, left.at(y).first, right.at(y).second});
  return out;
}

// The order the fill relies on: corner 1 highest and corner 4 lowest, x not
// growing then not shrinking along the left chain, the reverse on the right.
bool InContract(const Quad& q) {
  const Point16 &c1 = q[0], &c2 = q[1], &c3 = q[2], &c4 = q[3];
  return c1.y > c4.y && c1.y >= c2.y && c2.y >= c4.y && c1.y >= c3.y && c3.y >= c4.y && c2.x <= c1.x && c2.x <= c4.x &&
         c3.x >= c1.x && c3.x >= c4.x;
}

// The four corners of an oblique stroke from e1 to e2 (e1.x < e2.x, y differs)
// whose offset is (ox, oy), numbered as the wide-stroke renderer numbers them.
Quad StrokeCorners(Point16 e1, Point16 e2, int16_t ox, int16_t oy) {
  auto add = [](Point16 p, int sx, int sy) {
    return Point16{static_cast<int16_t>(p.x + sx), static_cast<int16_t>(p.y + sy)};
  };
  bool yGrowsWithX = e2.y > e1.y;
  int mx = yGrowsWithX ? -ox : ox, my = oy;
  Point16 p = yGrowsWithX ? e2 : e1, q = yGrowsWithX ? e1 : e2;
  Point16 pMinus = add(p, -mx, -my), qPlus = add(q, mx, my);
  return {add(p, mx, my), yGrowsWithX ? qPlus : pMinus, yGrowsWithX ? pMinus : qPlus, add(q, -mx, -my)};
}

// The logical window maps onto the whole screen: pixel = logical + 200.
constexpr driver::Rect16 Window{-200, -200, 1079, 823};

class StrokeFillTest : public BareDriverTest {
 protected:
  StrokeFillTest() {
    d.s.ClipWindow = Window;
    d.s.Origin = Point16{0, 0};
  }

  void fill(const Quad& q) {
    pc.adapter().fill(0);
    driver::FillStrokeQuad(d, q[0], q[1], q[2], q[3]);
  }

  // Lit pixels of one logical row between two logical x, as spans.
  std::vector<std::pair<int, int>> litRuns(int y, int xFrom, int xTo) const {
    std::vector<std::pair<int, int>> runs;
    for (int x = xFrom; x <= xTo; ++x) {
      if (pc.adapter().pixel(x - Window.xmin, y - Window.ymin) == 0) continue;
      if (!runs.empty() && runs.back().second == x - 1)
        runs.back().second = x;
      else
        runs.push_back({x, x});
    }
    return runs;
  }

  uint64_t planeBitsSet() const {
    uint64_t n = 0;
    for (uint32_t a = 0; a < platform::Adapter::PlaneBytes; ++a)
      n += static_cast<uint64_t>(std::popcount(pc.adapter().cell(a)));
    return n;
  }

  // Empty when the screen shows exactly the spans, clipped to the window, in
  // colour 15 and nothing else is set anywhere in video memory; otherwise the
  // first difference.
  std::string drawnExactly(const std::vector<Span>& want) const {
    std::map<int, std::pair<int, int>> rows;
    int lo = Window.xmax, hi = Window.xmin;
    uint64_t pixels = 0;
    for (const Span& s : want) {
      int a = std::min(s.left, s.right), b = std::max(s.left, s.right);
      if (s.y < Window.ymin || s.y > Window.ymax) continue;
      a = std::max(a, int{Window.xmin});
      b = std::min(b, int{Window.xmax});
      if (a > b) continue;
      rows[s.y] = {a, b};
      lo = std::min(lo, a);
      hi = std::max(hi, b);
      pixels += static_cast<uint64_t>(b - a + 1);
    }
    std::ostringstream o;
    int yFrom = rows.empty() ? 0 : std::max(rows.begin()->first - 1, int{Window.ymin});
    int yTo = rows.empty() ? -1 : std::min(rows.rbegin()->first + 1, int{Window.ymax});
    for (int y = yTo; y >= yFrom; --y) {
      auto runs = litRuns(y, std::max(lo - 2, int{Window.xmin}), std::min(hi + 2, int{Window.xmax}));
      auto it = rows.find(y);
      std::vector<std::pair<int, int>> expect;
      if (it != rows.end()) expect.push_back(it->second);
      if (runs != expect) {
        o << "row " << y << ": drawn";
        for (auto [a, b] : runs) o << " " << a << ".." << b;
        o << ", expected";
        for (auto [a, b] : expect) o << " " << a << ".." << b;
        return o.str();
      }
    }
    uint64_t bits = planeBitsSet();
    if (bits != 4 * pixels) o << bits << " plane bits set in video memory, expected " << 4 * pixels;
    return o.str();
  }
};

TEST_F(StrokeFillTest, WorkedStrokeOfWidthElevenGivesItsTwentyOneSpans) {
  // The body of the stroke from (0, 0) to (60, 10) with width 11.
  const Quad q{{{59, 15}, {-1, 5}, {61, 5}, {1, -5}}};
  const std::vector<Span> spans{{15, 57, 59}, {14, 51, 59}, {13, 45, 59}, {12, 39, 60}, {11, 33, 60}, {10, 27, 60},
                                {9, 21, 60},  {8, 15, 60},  {7, 9, 61},   {6, 3, 61},   {5, -1, 61},  {4, -1, 58},
                                {3, -1, 52},  {2, 0, 46},   {1, 0, 40},   {0, 0, 34},   {-1, 0, 28},  {-2, 0, 22},
                                {-3, 1, 16},  {-4, 1, 10},  {-5, 1, 4}};
  ASSERT_EQ(ReferenceFill(q), spans);
  fill(q);
  EXPECT_EQ(drawnExactly(spans), "");
  // Each span is drawn left end first, so the last one leaves the position at its right end.
  EXPECT_EQ(d.s.CurrentPosition.x, 4);
  EXPECT_EQ(d.s.CurrentPosition.y, -5);
  EXPECT_FALSE(driver::LineRoutineIsPatternLine(d));
}

TEST_F(StrokeFillTest, StartRulesAndMiddleCorners) {
  struct Case {
    const char* what;
    Quad q;
    Span first, last;
  };
  const Case cases[] = {
      // A steep stroke from (0, 20) to (2, 0) with offset (3, 0): corner 2 on
      // corner 1's row, so the left walker starts there.
      {"corner 2 on corner 1's row", {{{3, 20}, {-3, 20}, {5, 0}, {-1, 0}}}, {20, -3, 3}, {0, -1, 5}},
      // The same stroke mirrored, from (0, 0) to (2, 20): corner 3 on corner
      // 1's row, corner 2 on corner 4's: the last span starts on corner 2.
      {"corner 3 on corner 1's row, corner 2 on corner 4's",
       {{{-1, 20}, {-3, 0}, {5, 20}, {3, 0}}},
       {20, -1, 5},
       {0, -3, 3}},
      // A steep first left edge starts on corner 1's x; the flat first right
      // edge runs out to its last pixel on that row.
      {"steep left, flat right first edges", {{{2, 30}, {0, 20}, {12, 28}, {10, 18}}}, {30, 2, 4}, {18, 8, 10}},
      // 45-degree edges take one pixel per row.
      {"diagonal edges", {{{0, 8}, {-4, 4}, {4, 4}, {0, 0}}}, {8, 0, 0}, {0, 0, 0}},
      // A zero-width body: all four corners on one line.
      {"zero width", {{{10, 10}, {0, 0}, {10, 10}, {0, 0}}}, {10, 10, 10}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(InContract(c.q));
    std::vector<Span> spans = ReferenceFill(c.q);
    ASSERT_EQ(spans.size(), static_cast<size_t>(c.q[0].y - c.q[3].y + 1));
    EXPECT_EQ(spans.front(), c.first);
    EXPECT_EQ(spans.back(), c.last);
    fill(c.q);
    EXPECT_EQ(drawnExactly(spans), "");
    EXPECT_EQ(d.s.CurrentPosition.x, c.last.right);
    EXPECT_EQ(d.s.CurrentPosition.y, c.last.y);
  }
}

TEST_F(StrokeFillTest, RandomQuadrilateralsMatchTheReference) {
  std::mt19937 rng(20240611);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto pt = [](int x, int y) { return Point16{static_cast<int16_t>(x), static_cast<int16_t>(y)}; };
  for (int n = 0; n < 600; ++n) {
    Quad q;
    if (n % 2 == 0) {
      // Stroke bodies: a segment and a perpendicular offset, as the renderer forms them.
      int ax = uniform(1, 12), ay = uniform(1, 12) * (uniform(0, 1) ? 1 : -1), len = uniform(1, 15);
      int s = uniform(0, 6);
      Point16 e1 = pt(uniform(0, 400), uniform(100, 400));
      q = StrokeCorners(e1, pt(e1.x + ax * len, e1.y + ay * len), static_cast<int16_t>(std::abs(ay) * s),
                        static_cast<int16_t>(ax * s));
    } else {
      // Any corners in the order; small ranges make shared rows and columns common.
      int top = uniform(50, 600), bottom = top - uniform(1, 60);
      int x1 = uniform(100, 600), x4 = uniform(100, 600);
      int y2 = uniform(0, 3) == 0 ? (uniform(0, 1) ? top : bottom) : uniform(bottom, top);
      int y3 = uniform(0, 3) == 0 ? (uniform(0, 1) ? top : bottom) : uniform(bottom, top);
      q = {pt(x1, top), pt(std::min(x1, x4) - uniform(0, 80), y2), pt(std::max(x1, x4) + uniform(0, 80), y3),
           pt(x4, bottom)};
    }
    ASSERT_TRUE(InContract(q)) << Describe(q);
    fill(q);
    std::string diff = drawnExactly(ReferenceFill(q));
    ASSERT_EQ(diff, "") << "case " << n << ", corners " << Describe(q);
  }
}

TEST_F(StrokeFillTest, SpansGoThroughTheCurrentLineRoutine) {
  // With PatternLine selected every span is dashed on its own, two pixels on,
  // two off, from its left end.
  const Quad q{{{59, 15}, {-1, 5}, {61, 5}, {1, -5}}};
  driver::SelectLineRoutine(d, true);
  fill(q);
  EXPECT_TRUE(driver::LineRoutineIsPatternLine(d));
  for (const Span& s : ReferenceFill(q)) {
    std::vector<std::pair<int, int>> expect;
    for (int x = s.left; x <= s.right; x += 4) expect.push_back({x, std::min(x + 1, s.right)});
    EXPECT_EQ(litRuns(s.y, s.left - 2, s.right + 2), expect) << "row " << s.y;
  }
}

TEST_F(StrokeFillTest, CornerFourNotBelowCornerOneGivesOneSpan) {
  struct Case {
    const char* what;
    Quad q;
    Span only;
  };
  const Case cases[] = {
      {"all four corners on one row", {{{3, 7}, {0, 7}, {9, 7}, {5, 7}}}, {7, 0, 9}},
      {"corner 4 above corner 1", {{{5, 0}, {0, 5}, {10, 5}, {5, 10}}}, {0, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill(c.q);
    EXPECT_EQ(drawnExactly({c.only}), "");
    EXPECT_EQ(d.s.CurrentPosition.x, c.only.right);
    EXPECT_EQ(d.s.CurrentPosition.y, c.only.y);
  }
}

TEST_F(StrokeFillTest, CornersFarApartKeepTheirExactGeometry) {
  // Edges 65,535 units wide: their spans and decision values leave 16 bits,
  // and the walk still matches the plain reference.
  const Quad cases[] = {
      {{{32767, 2}, {-32768, 1}, {32767, 1}, {-32768, 0}}},
      {{{0, 32767}, {-32768, 0}, {32767, 0}, {0, -32768}}},
      {{{-32768, 300}, {-32768, 300}, {32767, 290}, {32767, 290}}},
  };
  for (const Quad& q : cases) {
    SCOPED_TRACE(Describe(q));
    ASSERT_TRUE(InContract(q));
    std::vector<Span> spans = ReferenceFill(q);
    fill(q);
    EXPECT_EQ(drawnExactly(spans), "");
    EXPECT_EQ(d.s.CurrentPosition.x, spans.back().right);
    EXPECT_EQ(d.s.CurrentPosition.y, spans.back().y);
  }
}

TEST_F(StrokeFillTest, SwappedMiddleCornersWalkTheirOwnEdges) {
  // Corner 2 right of corner 3: each walker still follows the edges of its
  // own chain, from its first pixel on every row, and stops at the corners.
  // The spans run from the left walker to the right one, whichever is further left.
  struct Case {
    const char* what;
    Quad q;
    std::vector<Span> spans;
  };
  const Case cases[] = {
      {"45-degree edges: the same diamond as in order",
       {{{0, 8}, {4, 4}, {-4, 4}, {0, 0}}},
       {{8, 0, 0}, {7, 1, -1}, {6, 2, -2}, {5, 3, -3}, {4, 4, -4}, {3, 3, -3}, {2, 2, -2}, {1, 1, -1}, {0, 0, 0}}},
      {"flat edges: the runs end where the walkers stand",
       {{{0, 4}, {12, 2}, {-12, 2}, {0, 0}}},
       {{4, 0, 0}, {3, 3, -3}, {2, 12, -12}, {1, 4, -4}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill(c.q);
    EXPECT_EQ(drawnExactly(c.spans), "");
    EXPECT_EQ(d.s.CurrentPosition.x, c.spans.back().right);
    EXPECT_EQ(d.s.CurrentPosition.y, c.spans.back().y);
  }
}

TEST_F(StrokeFillTest, MiddleCornersOutsideTheRowsAreNeverTurnedAt) {
  struct Case {
    const char* what;
    Quad q;
    std::vector<Span> spans;
  };
  const Case cases[] = {
      // The left walker walks its edge's two rows mirrored, one pixel of each
      // run at a time, and then stands still down to corner 4 instead of
      // carrying the line on.
      {"corner 2 above corner 1",
       {{{0, 10}, {20, 12}, {30, 0}, {0, 0}}},
       {{10, 0, 1},
        {9, 5, 4},
        {8, 15, 7},
        {7, 15, 10},
        {6, 15, 13},
        {5, 15, 16},
        {4, 15, 19},
        {3, 15, 22},
        {2, 15, 25},
        {1, 15, 28},
        {0, 15, 30}}},
      // The fill ends on corner 4's row with the left walker still on its first edge.
      {"corner 2 below corner 4",
       {{{0, 4}, {-8, -4}, {4, 2}, {0, 0}}},
       {{4, 0, 0}, {3, -1, 2}, {2, -2, 4}, {1, -3, 3}, {0, -4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill(c.q);
    EXPECT_EQ(drawnExactly(c.spans), "");
  }
}

TEST_F(StrokeFillTest, WalkerPastItsEdgeKeepsItsColumnAtTheLimits) {
  // Corner 2 above corner 1: the left walker walks its edge's one row out to
  // corner 2's x and then stands there for the 32,778 rows down to corner 4,
  // a walk bounded by the edge's length.
  const Quad q{{{32767, 10}, {-32768, 11}, {32767, -32768}, {32767, -32768}}};
  fill(q);
  std::vector<Span> spans{{10, 0, 32767}};
  for (int y = 9; y >= -32768; --y) spans.push_back({y, -32768, 32767});
  EXPECT_EQ(drawnExactly(spans), "");
  EXPECT_EQ(d.s.CurrentPosition.x, 32767);
  EXPECT_EQ(d.s.CurrentPosition.y, -32768);
}

}  // namespace
}  // namespace sis::test
