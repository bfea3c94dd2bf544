// World quarter arcs by their pixels: the thin arc against a plain walk from
// the direct decision formula, the thick arc against the logical DrawArc it
// twins, the outline and round-ended forms against the pieces they are made
// of, and the calls that draw nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "driver_fixture.h"

namespace sis::test {
namespace {

using Pixel = std::pair<int, int>;
using Pixels = std::set<Pixel>;

constexpr int32_t Max32 = std::numeric_limits<int32_t>::max();

// The thin arc of radius R between end offsets a and b, each point with how
// often it is plotted: the walk decides by E = 2(R^2 - x^2 - y^2 + x - y - 1)
// computed afresh at every point.
std::map<Pixel, int> ReferenceThinArc(long R, Pixel a, Pixel b) {
  std::map<Pixel, int> out;
  bool run = false;
  for (long x = R, y = 0; x >= 0;) {
    if (run) ++out[{static_cast<int>(x), static_cast<int>(y)}];
    if (Pixel{x, y} == a) run = !run;
    if (Pixel{x, y} == b) run = !run;
    long e = 2 * (R * R - x * x - y * y + x - y - 1);
    if (e > 0)
      ++y;
    else
      --x;
  }
  ++out[b];
  ++out[a];
  return out;
}

// The pixels left lit under XOR, turned into a quadrant and placed at (cx, cy).
Pixels XorPlaced(const std::map<Pixel, int>& counts, int sx, int sy, int cx, int cy) {
  Pixels out;
  for (const auto& [p, n] : counts)
    if (n % 2 == 1) out.insert({cx + sx * p.first, cy + sy * p.second});
  return out;
}

struct Quadrant {
  const char* name;
  int sx, sy;  // screen signs: sy -1 is above the centre
};
constexpr Quadrant Quadrants[] = {
    {"upper right", 1, -1}, {"upper left", -1, -1}, {"lower left", -1, 1}, {"lower right", 1, 1}};

class WorldArcTest : public DriverTest {
 protected:
  void setWindow(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t divisor) {
    worldCall("SetWorldWindow", {xmin, ymin, xmax, ymax, divisor});
  }
  void arc(int32_t cx, int32_t cy, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t r, int32_t w,
           uint16_t kind) {
    worldCall("WorldQuarterArc", {cx, cy, xa, ya, xb, yb, r, w}, {kind});
  }
  // The arc of the quadrant q from its vertical-axis point to its
  // horizontal-axis point, both on the circle.
  void quadrantArc(const Quadrant& q, int32_t cx, int32_t cy, int32_t r, int32_t w, uint16_t kind) {
    arc(cx, cy, cx, cy + q.sy * r, cx + q.sx * r, cy, r, w, kind);
  }
  void clear() { host.pc().adapter().fill(0); }
  std::vector<uint8_t> screen() {
    std::vector<uint8_t> s;
    host.pc().adapter().screen(s);
    return s;
  }
  Pixel position() {
    auto s = state();
    return {s.CurrentPosition.x, s.CurrentPosition.y};
  }
};

// Both ends on the axes under XOR: the vertical-axis end is plotted twice and
// cancels, the horizontal-axis end stays; r' of 1 plots the centre as well.
// At divisor 10 every offset is one logical unit, so the pixels are the same.
TEST_F(WorldArcTest, ThinArcsFollowTheWalkInEveryQuadrant) {
  openFullScreen();
  call("SetXorMode");
  for (int32_t divisor : {1, 10}) {
    setWindow(0, 0, 1279 * divisor, 1023 * divisor, divisor);
    for (const Quadrant& q : Quadrants)
      for (int32_t rp : {1, 2, 7, 100}) {
        SCOPED_TRACE(testing::Message() << q.name << " r' " << rp << " divisor " << divisor);
        clear();
        int32_t cx = 600 * divisor, cy = 500 * divisor, r = rp * divisor + divisor - 1;
        quadrantArc(q, cx, cy, r, 0, 1);
        Pixels expected = XorPlaced(ReferenceThinArc(rp, {0, rp}, {rp, 0}), q.sx, q.sy, 600, 500);
        EXPECT_EQ(lit(), expected);
        // The walk of r' 1 ends at the centre, short of the vertical-axis end.
        EXPECT_EQ(pixel(600, 500 + q.sy * rp), rp == 1 ? 15 : 0) << "vertical-axis end";
        EXPECT_EQ(pixel(600 + q.sx * rp, 500), 15) << "horizontal-axis end";
      }
  }
  clear();
  setWindow(0, 0, 1279, 1023, 1);
  arc(100, 100, 100, 99, 101, 100, 1, 0, 1);
  EXPECT_EQ(lit(), (Pixels{{100, 100}, {101, 100}, {100, 99}}));
}

// Only the distance from the centre's coordinate counts: ends inside or
// beyond the circle give the arc of radius r all the same, in either order.
TEST_F(WorldArcTest, ThinArcEndsGiveOnlyTheQuadrant) {
  openFullScreen();
  setWindow(0, 0, 1279, 1023, 1);
  quadrantArc(Quadrants[2], 400, 400, 50, 1, 5);
  auto expected = screen();
  const int32_t cases[][4] = {{400, 430, 330, 400}, {330, 400, 400, 430}, {400, 1000, 401 - 1000, 400}};
  for (const auto& c : cases) {
    clear();
    arc(400, 400, c[0], c[1], c[2], c[3], 50, 1, 5);
    EXPECT_EQ(screen(), expected) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
  }
}

// At divisor 1 over an identity window the thick world arc is the logical
// DrawArc: the same ring rows, including the fan of ri = 1, the start on the
// vertical axis for ri = 0 and beyond it for a negative ri.
TEST_F(WorldArcTest, ThickArcsMatchTheLogicalArc) {
  openFullScreen();
  setWindow(0, 0, 1279, 1023, 1);
  for (const Quadrant& q : Quadrants)
    for (int32_t w : {2, 3, 21, 198, 200, 260}) {
      SCOPED_TRACE(testing::Message() << q.name << " w " << w);
      const long cx = 600, cy = 500, r = 100;
      clear();
      call("DrawArc", {cx, cy, cx, cy + q.sy * r, cx + q.sx * r, cy, r, w});
      auto expected = screen();
      clear();
      quadrantArc(q, cx, cy, r, w, 1);
      EXPECT_EQ(screen(), expected);
    }
}

// Thick spans go through WorldLine and the logical pipeline, so the
// ClipWindow cuts them and the position ends at the last span's far end, the
// outer circle's top; thin arcs see only the WorldWindow and leave it alone.
TEST_F(WorldArcTest, ThickSpansTakeTheLogicalPathThinArcsDoNot) {
  openFullScreen();
  call("SetClipWindow", {0, 0, 619, 1023});
  setWindow(0, 0, 12790, 10230, 10);
  call("Line", {3, 4, 3, 4});
  clear();
  quadrantArc(Quadrants[0], 6000, 5000, 300, 0, 1);
  EXPECT_EQ(pixel(630, 500), 15) << "thin arc beyond the ClipWindow";
  EXPECT_EQ(position(), (Pixel{3, 4}));
  clear();
  quadrantArc(Quadrants[0], 6000, 5000, 300, 100, 1);
  for (const auto& [x, y] : lit()) EXPECT_LE(x, 619);
  EXPECT_EQ(pixel(619, 480), 15);
  EXPECT_EQ(pixel(620, 480), 0);
  // The outer circle's outermost pixel on its top row.
  EXPECT_EQ(position(), (Pixel{606, 500 - 35}));
}

// The outline of r 100, w 20 about (0, 0) in each quadrant, both point
// orders: the two edges, and the end segments or half circles, each the same
// as drawing its own piece with the entry.
TEST_F(WorldArcTest, OutlinesAreTheirEdgesAndEnds) {
  openFullScreen();
  setWindow(-640, -512, 639, 511, 1);
  for (const Quadrant& q : Quadrants)
    for (uint16_t kind : {0, 3}) {
      SCOPED_TRACE(testing::Message() << q.name << " kind " << kind);
      const int32_t sx = q.sx, sy = q.sy;
      clear();
      quadrantArc(q, 0, 0, 90, 0, 1);
      quadrantArc(q, 0, 0, 110, 0, 1);
      if (kind == 0) {
        worldCall("WorldLine", {sx * 90, 0, sx * 110, 0, 0}, {0});
        worldCall("WorldLine", {0, sy * 90, 0, sy * 110, 0}, {0});
      } else {
        // Half circles bulging away from the arc at both ends.
        arc(0, sy * 100, 0, sy * 90, -sx * 10, sy * 100, 10, 0, 1);
        arc(0, sy * 100, -sx * 10, sy * 100, 0, sy * 110, 10, 0, 1);
        arc(sx * 100, 0, sx * 90, 0, sx * 100, -sy * 10, 10, 0, 1);
        arc(sx * 100, 0, sx * 100, -sy * 10, sx * 110, 0, 10, 0, 1);
      }
      auto expected = screen();
      clear();
      quadrantArc(q, 0, 0, 100, 20, kind);
      EXPECT_EQ(screen(), expected);
      clear();
      arc(0, 0, sx * 100, 0, 0, sy * 100, 100, 20, kind);
      EXPECT_EQ(screen(), expected) << "points exchanged";
      if (kind == 3) {
        EXPECT_NE(pixel(640 - sx * 10, 512 + sy * 100), 0) << "vertical-axis end bulges out";
        EXPECT_NE(pixel(640 + sx * 100, 512 - sy * 10), 0) << "horizontal-axis end bulges out";
      }
    }
  // Ends off the circle are moved onto it first.
  clear();
  arc(0, 0, 0, -40, 400, 0, 100, 20, 3);
  auto snapped = screen();
  clear();
  quadrantArc(Quadrants[0], 0, 0, 100, 20, 3);
  EXPECT_EQ(screen(), snapped);
}

// Every other kind, and kinds 0 and 3 narrower than 3, are the solid stroke;
// only kind 2 adds discs of radius w / 2, on the points as passed.
TEST_F(WorldArcTest, SolidFormsAndTheirRoundEnds) {
  openFullScreen();
  setWindow(0, 0, 1279, 1023, 1);
  const struct {
    int32_t w;
    uint16_t kind;
    uint16_t sameAs;
  } cases[] = {{0, 0, 1}, {1, 3, 1}, {2, 0, 1}, {2, 3, 1}, {21, 4, 1}, {21, 7, 1}, {21, 0x0105, 5}, {21, 0x0101, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "w " << c.w << " kind " << c.kind);
    clear();
    arc(500, 500, 500, 400, 600, 500, 100, c.w, c.sameAs);
    auto expected = screen();
    clear();
    arc(500, 500, 500, 400, 600, 500, 100, c.w, c.kind);
    EXPECT_EQ(screen(), expected);
  }
  clear();
  arc(500, 500, 500, 420, 590, 500, 100, 21, 1);
  worldCall("WorldCircle", {500, 420, 10}, {1});
  worldCall("WorldCircle", {590, 500, 10}, {1});
  auto expected = screen();
  clear();
  arc(500, 500, 500, 420, 590, 500, 100, 21, 2);
  EXPECT_EQ(screen(), expected);
}

// A window at the top of the 32-bit range: the widened window is formed
// without wrapping, so a wide arc inside it is drawn.
TEST_F(WorldArcTest, AWindowAtThe32BitEdgeStillDraws) {
  openFullScreen();
  int32_t xmin = Max32 - 1279;
  setWindow(xmin, 0, Max32, 1023, 1);
  arc(xmin + 600, 500, xmin + 600, 400, xmin + 700, 500, 100, 1000, 1);
  EXPECT_GT(count(15), 0u);
}

// Calls outside the host's limits, each drawing nothing and leaving the
// position where it was.
TEST_F(WorldArcTest, CallsThatDrawNothing) {
  openFullScreen();
  const struct {
    const char* what;
    int32_t divisor, xmax;
    int32_t a[8];
  } cases[] = {
      {"divisor 0", 0, 1279, {500, 500, 500, 400, 600, 500, 100, 21}},
      {"negative divisor", -1, 1279, {500, 500, 500, 400, 600, 500, 100, 21}},
      {"inverted window", 1, -1, {500, 500, 500, 400, 600, 500, 100, 21}},
      {"negative radius", 1, 1279, {500, 500, 500, 400, 600, 500, -100, 21}},
      {"negative width", 1, 1279, {500, 500, 500, 400, 600, 500, 100, -21}},
      {"both on the vertical axis", 1, 1279, {500, 500, 500, 400, 500, 600, 100, 21}},
      {"both on the horizontal axis", 1, 1279, {500, 500, 400, 500, 600, 500, 100, 21}},
      {"a point at the centre", 1, 1279, {500, 500, 500, 500, 600, 500, 100, 21}},
      {"a point on neither axis", 1, 1279, {500, 500, 570, 430, 600, 500, 100, 21}},
      {"the box misses the window", 1, 1279, {-500, 500, -500, 400, -400, 500, 100, 21}},
  };
  for (const auto& c : cases)
    for (uint16_t kind : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << c.what << " kind " << kind);
      setWindow(0, 0, c.xmax, 1023, c.divisor);
      call("Line", {3, 4, 3, 4});
      clear();
      const int32_t* a = c.a;
      arc(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], kind);
      EXPECT_EQ(count(0), 1280u * 1024u);
      EXPECT_EQ(position(), (Pixel{3, 4}));
    }
}

// A width of 2r or more leaves the inner edge without a radius: the outline
// is its outer edge and its ends alone.
TEST_F(WorldArcTest, AnOutlineTooWideForItsRadiusDropsTheInnerEdge) {
  openFullScreen();
  setWindow(0, 0, 1279, 1023, 1);
  quadrantArc(Quadrants[0], 500, 500, 30, 0, 1);
  worldCall("WorldLine", {490, 500, 530, 500, 0}, {0});
  worldCall("WorldLine", {500, 510, 500, 470, 0}, {0});
  auto expected = screen();
  clear();
  quadrantArc(Quadrants[0], 500, 500, 10, 40, 0);
  EXPECT_EQ(screen(), expected);
}

// The walks of the thin and thick arcs as the plain algorithm runs them, in
// 64-bit arithmetic with the decision value computed afresh at each point.
struct PlainWalk {
  long R, x, y;
  explicit PlainWalk(long r) : R(r), x(r), y(0) {}
  long E() const { return 2 * (R * R - x * x - y * y + x - y - 1); }
  void stepThin() { E() > 0 ? ++y : --x; }
  void stepOuter() {
    while (E() <= 0) --x;
    ++y;
  }
  void stepInner() {
    if (y >= R) {
      ++y;
      return;
    }
    if (E() > 0) ++y;
    while (E() <= 0)
      if (--x <= 0) {
        x = 0;
        return;  // and E stays as it was: the walk never moves again but up
      }
  }
};

// A world window, with the direct path's conversion to pixels.
struct ArcWindow {
  long xmin, ymin, xmax, ymax, divisor;
  bool inside(long x, long y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }
  Pixel pixel(long x, long y) const {
    return {static_cast<int>((x - xmin + divisor / 2) / divisor), static_cast<int>((y - ymin + divisor / 2) / divisor)};
  }
};

// What the plain thin arc leaves on the screen under XOR: every walk point
// after the first end met up to and including the second, then both ends.
Pixels PlainThinArc(const ArcWindow& w, long cx, long cy, long R, int sx, int sy, Pixel a, Pixel b) {
  std::map<Pixel, int> counts;
  auto plot = [&](long x, long y) {
    long wx = cx + sx * x * w.divisor, wy = cy + sy * y * w.divisor;
    if (w.inside(wx, wy)) ++counts[w.pixel(wx, wy)];
  };
  bool run = false;
  for (PlainWalk p(R); p.x >= 0; p.stepThin()) {
    if (run) plot(p.x, p.y);
    if (Pixel(p.x, p.y) == a) run = !run;
    if (Pixel(p.x, p.y) == b) run = !run;
  }
  plot(b.first, b.second);
  plot(a.first, a.second);
  return XorPlaced(counts, 1, 1, 0, 0);
}

// The thin arc's walk starts where it enters the window and stops where it
// leaves: random quadrants, radii up to millions, centres and windows
// anywhere, against the plain walk under XOR.
TEST_F(WorldArcTest, ThinArcsWalkOnlyTheirVisibleStretch) {
  openFullScreen();
  call("SetXorMode");
  std::mt19937 g(13);
  for (int i = 0; i < 80; ++i) {
    long divisor = i % 3 == 0 ? 7 : 1;
    long x0 = std::uniform_int_distribution<long>(0, 1200)(g), y0 = std::uniform_int_distribution<long>(0, 1000)(g);
    long x1 = std::uniform_int_distribution<long>(x0, 1279)(g), y1 = std::uniform_int_distribution<long>(y0, 1023)(g);
    ArcWindow w{x0 * divisor, y0 * divisor, x1 * divisor, y1 * divisor, divisor};
    long R = i % 4 == 0 ? std::uniform_int_distribution<long>(2, 2000000)(g)
                        : std::uniform_int_distribution<long>(1, 3000)(g);
    const Quadrant& q = Quadrants[i % 4];
    // A centre that puts some part of the quadrant's arc near the window.
    long cx = std::uniform_int_distribution<long>(x0 - R - 20, x1 + 20)(g);
    long cy = std::uniform_int_distribution<long>(y0 - 20, y1 + R + 20)(g);
    if (q.sx < 0) cx = x0 + x1 - cx;
    if (q.sy < 0) cy = y0 + y1 - cy;
    setWindow(w.xmin, w.ymin, w.xmax, w.ymax, divisor);
    SCOPED_TRACE(testing::Message() << "case " << i << " R " << R << " " << q.name << " centre " << cx << " " << cy
                                    << " window " << x0 << " " << y0 << " " << x1 << " " << y1);
    clear();
    // Every other centre off the logical grid, so its points round both ways.
    long wcx = cx * divisor + (i % 2) * (i % divisor), wcy = cy * divisor + (i % 2) * ((i / 2) % divisor),
         r = R * divisor;
    quadrantArc(q, static_cast<int32_t>(wcx), static_cast<int32_t>(wcy), static_cast<int32_t>(r), 0, 1);
    ASSERT_EQ(lit(), PlainThinArc(w, wcx, wcy, R, q.sx, q.sy, {0, static_cast<int>(R)}, {static_cast<int>(R), 0}));
  }
}

// The thick arc's walks start on the first row the window holds and stop
// after the last: the plain ring walk hands each span on those rows to
// WorldLine itself (spans on other rows are dropped whole by its clipper),
// and the screen and the position must come out the same.
TEST_F(WorldArcTest, ThickArcsWalkOnlyTheRowsTheWindowHolds) {
  openFullScreen();
  call("SetXorMode");
  std::mt19937 g(14);
  for (int i = 0; i < 60; ++i) {
    long divisor = i % 3 == 0 ? 5 : 1;
    long x0 = std::uniform_int_distribution<long>(0, 1200)(g), y0 = std::uniform_int_distribution<long>(0, 1000)(g);
    long x1 = std::uniform_int_distribution<long>(x0, 1279)(g), y1 = std::uniform_int_distribution<long>(y0, 1023)(g);
    setWindow(x0 * divisor, y0 * divisor, x1 * divisor, y1 * divisor, divisor);
    long rp = i % 4 == 0 ? std::uniform_int_distribution<long>(2, 1000000)(g)
                         : std::uniform_int_distribution<long>(1, 2000)(g);
    // Widths from a thin band to beyond twice the radius (inner radius 0 or
    // negative); never the fan of inner radius 1, which is walked whole.
    long wp = std::uniform_int_distribution<long>(2, i % 5 == 0 ? 2 * rp + 40 : 40)(g);
    long h = wp / 2, ro = rp + h, ri = rp - h;
    if (ri == 1) continue;
    const Quadrant& q = Quadrants[i % 4];
    long cx = std::uniform_int_distribution<long>(x0 - ro - 20, x1 + 20)(g);
    long cy = std::uniform_int_distribution<long>(y0 - 20, y1 + ro + 20)(g);
    if (q.sx < 0) cx = x0 + x1 - cx;
    if (q.sy < 0) cy = y0 + y1 - cy;
    SCOPED_TRACE(testing::Message() << "case " << i << " r' " << rp << " w' " << wp << " " << q.name << " centre " << cx
                                    << " " << cy << " window " << x0 << " " << y0 << " " << x1 << " " << y1);
    long d = divisor;
    call("MoveTo", {3, 4});
    clear();
    PlainWalk outer(ro), inner(ri);
    for (;;) {
      long rowY = cy + q.sy * outer.y;
      if (rowY >= y0 && rowY <= y1)
        worldCall("WorldLine",
                  {static_cast<int32_t>((cx + q.sx * inner.x) * d), static_cast<int32_t>((cy + q.sy * inner.y) * d),
                   static_cast<int32_t>((cx + q.sx * outer.x) * d), static_cast<int32_t>(rowY * d), 0},
                  {0});
      if (outer.y == ro) break;
      outer.stepOuter();
      inner.stepInner();
    }
    auto expected = screen();
    Pixel expectedPosition = position();
    call("MoveTo", {3, 4});
    clear();
    quadrantArc(q, static_cast<int32_t>(cx * d), static_cast<int32_t>(cy * d), static_cast<int32_t>(rp * d),
                static_cast<int32_t>(wp * d), 1);
    ASSERT_EQ(screen(), expected);
    ASSERT_EQ(position(), expectedPosition);
  }
}

// The walks run in 32 bits below an outer radius of 2^26 and in 64 from
// there: on both sides of that edge, with inner radii near the outer one and
// far below 0, the rows near the horizontal axis are the plain walk's.
TEST_F(WorldArcTest, ThickArcsEitherSideOfTheNarrowWalksEdge) {
  openFullScreen();
  call("SetXorMode");
  setWindow(-640, -512, 639, 511, 1);
  const long edge = 1L << 26;
  const struct {
    long ro, ri;
  } cases[] = {{edge - 1, edge - 201}, {edge, edge - 200}, {edge - 1, 3 - edge}, {edge + 1, 3 - edge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "outer " << c.ro << " inner " << c.ri);
    // The outer end of the first row at world x = 100.
    const long cx = 100 - c.ro;
    call("MoveTo", {3, 4});
    clear();
    PlainWalk outer(c.ro), inner(c.ri);
    while (outer.y <= 511) {
      worldCall("WorldLine",
                {static_cast<int32_t>(cx + inner.x), static_cast<int32_t>(inner.y), static_cast<int32_t>(cx + outer.x),
                 static_cast<int32_t>(outer.y), 0},
                {0});
      outer.stepOuter();
      inner.stepInner();
    }
    auto expected = screen();
    ASSERT_LT(std::count(expected.begin(), expected.end(), 0), static_cast<long>(expected.size()) - 512 * 200)
        << "a band of 201 pixels or more on each of the 512 rows";
    Pixel expectedPosition = position();
    call("MoveTo", {3, 4});
    clear();
    quadrantArc(Quadrants[3], static_cast<int32_t>(cx), 0, static_cast<int32_t>((c.ro + c.ri) / 2),
                static_cast<int32_t>(c.ro - c.ri), 1);
    ASSERT_EQ(screen(), expected);
    ASSERT_EQ(position(), expectedPosition);
  }
}

// Arcs at and beyond 131,071 logical units, in the window -640..639 by
// -512..511 at divisor 1 (world (0, 0) is pixel (640, 512)).
TEST_F(WorldArcTest, RadiiBeyondTheOld131071Limit) {
  openFullScreen();
  setWindow(-640, -512, 639, 511, 1);
  // A thin arc of radius 131,072 whose horizontal-axis end is world (100, 0).
  const int32_t R = 131072, cx = 100 - R;
  quadrantArc(Quadrants[0], cx, 0, R, 0, 1);
  ArcWindow w{-640, -512, 639, 511, 1};
  Pixels thin = PlainThinArc(w, cx, 0, R, 1, -1, {0, R}, {R, 0});
  EXPECT_EQ(thin.size(), 514u);
  EXPECT_EQ(lit(), thin);
  EXPECT_EQ(pixel(740, 512), 15);

  // At r' = 2 * 10^9 the arc is a straight column through the window for its
  // first 44,000 rows: the walk starts and stops at the window.
  clear();
  const int32_t huge = 2000000000;
  quadrantArc(Quadrants[0], 100 - huge, 0, huge, 0, 1);
  Pixels column;
  for (int y = 0; y <= 512; ++y) column.insert({740, y});
  EXPECT_EQ(lit(), column);
  clear();
  quadrantArc(Quadrants[0], 100 - huge, 0, huge, 9, 1);
  Pixels band;
  for (int y = 0; y <= 512; ++y)
    for (int x = 736; x <= 744; ++x) band.insert({x, y});
  EXPECT_EQ(lit(), band);

  // A solid arc of r' = 131,071 and w' = 9: a band 9 pixels wide on every row
  // near its horizontal-axis end.
  clear();
  const int32_t r = 131071, solidX = 200 - r;
  quadrantArc(Quadrants[3], solidX, 0, r, 9, 1);
  for (int y : {512, 600, 800, 1023}) {
    int n = 0;
    for (int x = 0; x < 1280; ++x) n += pixel(x, y) != 0;
    EXPECT_EQ(n, 9) << "row " << y;
  }
  EXPECT_EQ(pixel(840 - 4, 512), 15);
  EXPECT_EQ(pixel(840 + 4, 512), 15);

  // The outline of r' = 131,071 and w = 9: edges of radius 131,067 and
  // 131,075, here at columns 1136 and 1144, joined by the square end.
  clear();
  const int32_t outlineX = 1140 - 640 - r;
  quadrantArc(Quadrants[3], outlineX, 0, r, 9, 0);
  for (int x = 1136; x <= 1144; ++x) EXPECT_EQ(pixel(x, 512), 15) << "square end at " << x;
  for (int y : {520, 600, 700}) {
    std::vector<int> edges;
    for (int x = 0; x < 1280; ++x)
      if (pixel(x, y) != 0) edges.push_back(x);
    EXPECT_EQ(edges, (std::vector<int>{1136, 1144})) << "row " << y;
  }
}

}  // namespace
}  // namespace sis::test
