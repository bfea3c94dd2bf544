// World circles and discs by their pixels, against a plain midpoint outline
// from its direct formulas; PlotWorldOffset and WorldSpan on a Driver bound
// to a Pc.
#include "driver/world/world_circle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/hw/raster.h"
#include "driver/hw/registers.h"
#include "driver_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "reference_circle.h"

namespace sis::test {
namespace {

// The disc each row at its widest outline offset.
Pixels ReferenceDisc(long r) {
  std::map<int, int> half;
  for (const auto& [p, n] : ReferenceOutline(r)) half[p.second] = std::max(half[p.second], std::abs(p.first));
  Pixels out;
  for (const auto& [y, h] : half)
    for (int x = -h; x <= h; ++x) out.insert({x, y});
  return out;
}

// Moved to (cx, cy) and cut to [xmin, xmax] x [ymin, ymax].
Pixels Place(const Pixels& offsets, int cx, int cy, int xmin = 0, int ymin = 0, int xmax = 1279, int ymax = 1023) {
  Pixels out;
  for (const auto& [x, y] : offsets)
    if (cx + x >= xmin && cx + x <= xmax && cy + y >= ymin && cy + y <= ymax) out.insert({cx + x, cy + y});
  return out;
}

constexpr int32_t Max32 = std::numeric_limits<int32_t>::max();

class WorldCircleTest : public DriverTest {
 protected:
  void setWindow(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t divisor) {
    worldCall("SetWorldWindow", {xmin, ymin, xmax, ymax, divisor});
  }
  void circle(int32_t cx, int32_t cy, int32_t r, uint16_t fill) { worldCall("WorldCircle", {cx, cy, r}, {fill}); }
  void clear() { host.pc().adapter().fill(0); }
};

// Radii in logical units at divisors 1 and 10, the centre on a whole logical
// unit so every offset lands on its own pixel.
TEST_F(WorldCircleTest, OutlinesFollowTheMidpointWalk) {
  openFullScreen();
  for (int32_t divisor : {1, 10}) {
    setWindow(0, 0, 1279 * divisor, 1023 * divisor, divisor);
    for (int32_t r : {1, 2, 3, 7, 50, 301}) {
      SCOPED_TRACE(testing::Message() << "r' " << r << " divisor " << divisor);
      clear();
      circle(600 * divisor, 500 * divisor, r * divisor + divisor - 1, 0);
      EXPECT_EQ(lit(), Place(Keys(ReferenceOutline(r)), 600, 500));
    }
  }
}

TEST_F(WorldCircleTest, SmallOutlinesAndTheirDoubledPoints) {
  openFullScreen();
  setWindow(0, 0, 1279, 1023, 1);
  circle(100, 100, 3, 0);
  EXPECT_EQ(lit(), Place({{0, 3},
                          {1, 3},
                          {2, 2},
                          {3, 1},
                          {3, 0},
                          {3, -1},
                          {2, -2},
                          {1, -3},
                          {0, -3},
                          {-1, -3},
                          {-2, -2},
                          {-3, -1},
                          {-3, 0},
                          {-3, 1},
                          {-2, 2},
                          {-1, 3}},
                         100, 100));
  clear();
  circle(100, 100, 1, 0);
  EXPECT_EQ(lit(), Place({{0, 1}, {1, 0}, {0, -1}, {-1, 0}}, 100, 100));

  // Under XOR every point plotted twice cancels: all of r' = 1, the axis
  // points always, the diagonal ones when the walk ends on x = y.
  call("SetXorMode");
  for (int32_t r : {1, 2, 3, 12}) {
    SCOPED_TRACE(r);
    clear();
    circle(100, 100, r, 0);
    Pixels once;
    for (const auto& [p, n] : ReferenceOutline(r))
      if (n % 2 == 1) once.insert(p);
    EXPECT_EQ(lit(), Place(once, 100, 100));
  }
}

TEST_F(WorldCircleTest, DiscsFillEveryRowOnceEvenUnderXor) {
  openFullScreen();
  setWindow(0, 0, 1279, 1023, 1);
  circle(100, 100, 1, 1);
  EXPECT_EQ(lit(), Place({{-1, 0}, {0, 0}, {1, 0}, {0, -1}, {0, 1}}, 100, 100));
  clear();
  circle(100, 100, 3, 1);
  Pixels r3;
  const int half[7] = {1, 2, 3, 3, 3, 2, 1};
  for (int y = -3; y <= 3; ++y)
    for (int x = -half[y + 3]; x <= half[y + 3]; ++x) r3.insert({x, y});
  EXPECT_EQ(lit(), Place(r3, 100, 100));

  call("SetXorMode");
  for (int32_t divisor : {1, 10}) {
    setWindow(0, 0, 1279 * divisor, 1023 * divisor, divisor);
    for (int32_t r : {2, 5, 40, 333}) {
      SCOPED_TRACE(testing::Message() << "r' " << r << " divisor " << divisor);
      clear();
      circle(640 * divisor, 512 * divisor, r * divisor, 1);
      EXPECT_EQ(lit(), Place(ReferenceDisc(r), 640, 512));
    }
  }
}

// The window, not the ClipWindow, cuts: rows above ymin are skipped, spans
// are cut at xmin and xmax, outline points outside are dropped one by one.
// The ScaleMap plays no part and the CurrentPosition stays.
TEST_F(WorldCircleTest, TheWorldWindowAloneCutsTheFigure) {
  open(4);
  call("SetClipWindow", {300, 300, 310, 310});
  call("SetScale", {2});
  call("SetOrigin", {50, 60});
  call("MoveTo", {3, 4});
  setWindow(1000, 2000, 1400, 2300, 1);
  circle(1010, 2020, 40, 1);
  EXPECT_EQ(lit(), Place(ReferenceDisc(40), 60, 80, 50, 60, 450, 360));
  clear();
  circle(1390, 2290, 40, 0);
  EXPECT_EQ(lit(), Place(Keys(ReferenceOutline(40)), 440, 350, 50, 60, 450, 360));
  EXPECT_EQ(state().CurrentPosition.x, 3);
  EXPECT_EQ(state().CurrentPosition.y, 4);
}

// A large radius whose centre lies far outside: the visible arc only.
TEST_F(WorldCircleTest, ALargeCircleDrawsItsVisiblePart) {
  openFullScreen();
  setWindow(0, 0, 1279, 1023, 1);
  circle(-39000, 500, 40000, 0);
  Pixels want = Place(Keys(ReferenceOutline(40000)), -39000, 500);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(lit(), want);
}

// The plain walk over the whole octant, each point or span put through the
// window test and the conversion as the figure's own routines do: pixels with
// how often they are written.
struct PlainWorldCircle {
  int32_t xmin, ymin, xmax, ymax, divisor;

  long column(long x) const { return (x - xmin + divisor / 2) / divisor; }
  long row(long y) const { return (y - ymin + divisor / 2) / divisor; }
  bool inside(long x, long y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }

  // The midpoint walk from its direct formulas, each step handed to f(x, y,
  // stepsY) and the closing diagonal step to last(x, y).
  template <class Step, class Last>
  static void walk(long r, Step&& f, Last&& last) {
    long x = 0, y = r, decision = 1 - r;
    for (;;) {
      f(x, y, decision >= 0);
      if (decision < 0) {
        decision += 2 * x + 3;
      } else {
        decision += 2 * (x - y) + 5;
        --y;
      }
      ++x;
      if (x > y) return;
      if (x == y) return last(x, y);
    }
  }

  Multiset outline(long cx, long cy, long r) const {
    Multiset out;
    auto octants = [&](long x, long y, bool = false) {
      const long p[8][2] = {{x, y}, {y, x}, {y, -x}, {-y, -x}, {-y, x}, {x, -y}, {-x, -y}, {-x, y}};
      for (const auto& q : p) {
        long wx = cx + q[0] * divisor, wy = cy + q[1] * divisor;
        if (inside(wx, wy)) ++out[{static_cast<int>(column(wx)), static_cast<int>(row(wy))}];
      }
    };
    walk(r, octants, octants);
    return out;
  }
  Multiset disc(long cx, long cy, long r) const {
    Multiset out;
    auto span = [&](long half, long dy) {
      long y = cy + dy * divisor, left = std::max<long>(cx - half * divisor, xmin);
      long right = std::min<long>(cx + half * divisor, xmax);
      if (y < ymin || y > ymax || left > right) return;
      for (long c = column(left); c <= column(right); ++c) ++out[{static_cast<int>(c), static_cast<int>(row(y))}];
    };
    walk(
        r,
        [&](long x, long y, bool stepsY) {
          span(y, -x);
          if (x != 0) span(y, x);
          if (stepsY) {
            span(x, -y);
            span(x, y);
          }
        },
        [&](long x, long y) {
          span(y, -x);
          span(y, x);
        });
    return out;
  }
};

// The walk jumps over the columns whose points or rows the window drops; it
// must give the plain walk's pixels, each written as often, so XOR shows any
// point missed or doubled. Windows of every size and place, circles from a
// few units to millions, centres inside and far outside.
TEST_F(WorldCircleTest, TheWalkOverTheVisiblePartMatchesThePlainWalk) {
  openFullScreen();
  call("SetXorMode");
  std::mt19937 g(12);
  for (int i = 0; i < 40; ++i) {
    int32_t divisor = std::uniform_int_distribution<int32_t>(1, 4)(g) * (i % 3 == 0 ? 5 : 1);
    int32_t x0 = std::uniform_int_distribution<int32_t>(0, 1200)(g),
            y0 = std::uniform_int_distribution<int32_t>(0, 1000)(g);
    int32_t w = std::uniform_int_distribution<int32_t>(0, 1279 - x0)(g),
            h = std::uniform_int_distribution<int32_t>(0, 1023 - y0)(g);
    PlainWorldCircle plain{x0 * divisor, y0 * divisor, (x0 + w) * divisor, (y0 + h) * divisor, divisor};
    long r = i % 4 == 0 ? std::uniform_int_distribution<long>(1, 1000000)(g)
                        : std::uniform_int_distribution<long>(1, 3000)(g);
    // The centre anywhere from r before the window to r after it, so the arc
    // crosses the window as often as it misses it.
    long cx = std::uniform_int_distribution<long>(x0 - r - 50, x0 + w + r + 50)(g);
    long cy = std::uniform_int_distribution<long>(y0 - r - 50, y0 + h + r + 50)(g);
    if (i % 5 == 0) cy = y0 + h / 2 + r;  // the top of the circle in the window
    setWindow(plain.xmin, plain.ymin, plain.xmax, plain.ymax, divisor);
    for (uint16_t fill : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "case " << i << " r' " << r << " centre " << cx << " " << cy << " window "
                                      << x0 << " " << y0 << " " << w << " x " << h << " divisor " << divisor << " fill "
                                      << fill);
      clear();
      circle(static_cast<int32_t>(cx * divisor), static_cast<int32_t>(cy * divisor), static_cast<int32_t>(r * divisor),
             fill);
      Multiset want = fill ? plain.disc(cx * divisor, cy * divisor, r) : plain.outline(cx * divisor, cy * divisor, r);
      ASSERT_EQ(lit(), OddOnes(want));
    }
  }
}

// An outline walks only the columns where one of its eight points shows, on
// both axes at once: radii about the window's half sides and its corners put
// the first and last such columns on each side of a row's end.
TEST_F(WorldCircleTest, AnOutlineAboutTheWindowWalksWhereBothOffsetsShow) {
  openFullScreen();
  call("SetXorMode");
  for (int32_t divisor : {1, 3}) {
    // A window 201 x 121 units; centres in it, and off it by less than r
    // and by more than r / sqrt(2).
    PlainWorldCircle plain{300 * divisor, 400 * divisor, 500 * divisor, 520 * divisor, divisor};
    setWindow(plain.xmin, plain.ymin, plain.xmax, plain.ymax, divisor);
    const long centres[][2] = {{400, 460}, {350, 460}, {290, 460}, {220, 460}, {400, 330}, {220, 600}};
    for (const auto& c : centres)
      for (long r : {13L, 59L, 60L, 61L, 99L, 100L, 101L, 113L, 114L, 115L, 116L, 117L, 118L, 140L, 300L}) {
        SCOPED_TRACE(testing::Message() << "divisor " << divisor << " centre " << c[0] << " " << c[1] << " r' " << r);
        clear();
        circle(static_cast<int32_t>(c[0] * divisor), static_cast<int32_t>(c[1] * divisor),
               static_cast<int32_t>(r * divisor), 0);
        ASSERT_EQ(lit(), OddOnes(plain.outline(c[0] * divisor, c[1] * divisor, r)));
      }
  }
}

// An outline about the whole window shows nothing and is not walked: every
// radius from below the window's farthest corner to past the bound, on
// square and long windows (a square's corner meets the outline's diagonal,
// where its points lie nearest the centre), centres in them and off them.
TEST_F(WorldCircleTest, OutlinesAboutTheWindowStopAtTheirBound) {
  openFullScreen();
  call("SetXorMode");
  const struct {
    int32_t xmin, ymin, xmax, ymax;
    long cx, cy;
  } cases[] = {{300, 400, 380, 480, 340, 440},
               {300, 400, 500, 520, 400, 460},
               {300, 400, 500, 520, 260, 380},
               {0, 0, 1279, 1023, 640, 512}};
  for (int32_t divisor : {1, 3})
    for (const auto& c : cases) {
      PlainWorldCircle plain{c.xmin * divisor, c.ymin * divisor, c.xmax * divisor, c.ymax * divisor, divisor};
      setWindow(plain.xmin, plain.ymin, plain.xmax, plain.ymax, divisor);
      const long a = std::max(c.cx - c.xmin, c.xmax - c.cx), b = std::max(c.cy - c.ymin, c.ymax - c.cy);
      const long corner = static_cast<long>(std::sqrt(static_cast<double>(a * a + b * b)));
      for (long r = corner - 3; r <= corner + 3; ++r) {
        SCOPED_TRACE(testing::Message() << "divisor " << divisor << " centre " << c.cx << " " << c.cy << " r' " << r);
        clear();
        circle(static_cast<int32_t>(c.cx * divisor), static_cast<int32_t>(c.cy * divisor),
               static_cast<int32_t>(r * divisor), 0);
        ASSERT_EQ(lit(), OddOnes(plain.outline(c.cx * divisor, c.cy * divisor, r)));
      }
    }
}

// Radii of two thousand million: nothing of the outline reaches a window
// about its centre, and the disc covers the window, each row once.
TEST_F(WorldCircleTest, RadiiOfThousandsOfMillionsDrawWhatTheWindowShows) {
  openFullScreen();
  call("SetXorMode");
  setWindow(0, 0, 1279, 1023, 1);
  circle(640, 512, 2000000000, 0);
  EXPECT_TRUE(lit().empty());
  circle(640, 512, 2000000000, 1);
  EXPECT_EQ(count(15), 1280u * 1024u);
  clear();
  // The top of a circle of radius 10^9 through the window's middle row: the
  // walk near x = 0 stays on that row for tens of thousands of columns.
  setWindow(-640, -512, 639, 511, 1);
  circle(0, 1000000000, 1000000000, 0);
  // The top point is plotted twice and cancels under XOR.
  Pixels row;
  for (int x = 0; x < 1280; ++x)
    if (x != 640) row.insert({x, 512});
  EXPECT_EQ(lit(), row);
  clear();
  circle(0, 1000000000, 1000000000, 1);
  EXPECT_EQ(count(15), 1280u * 512u);
  EXPECT_EQ(pixel(0, 512), 15);
  EXPECT_EQ(pixel(0, 511), 0);
}

TEST_F(WorldCircleTest, CirclesThatDrawNothing) {
  openFullScreen();
  const struct {
    const char* what;
    int32_t xmin, ymin, xmax, ymax, divisor;
    int32_t cx, cy, r;
  } cases[] = {
      {"radius below the divisor", 0, 0, 12790, 10230, 10, 5000, 5000, 9},
      {"bounding square right of the window", 0, 0, 1000, 1000, 1, 1101, 500, 100},
      {"bounding square above the window", 0, 0, 1000, 1000, 1, 500, -101, 100},
      {"radius 0", 0, 0, 1000, 1000, 1, 500, 500, 0},
      {"negative radius", 0, 0, 1000, 1000, 1, 500, 500, -20},
      {"divisor 0", 0, 0, 1000, 1000, 0, 500, 500, 20},
      {"negative divisor", 0, 0, 1000, 1000, -2, 500, 500, 20},
      {"inverted window", 1000, 0, 0, 1000, 1, 500, 500, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setWindow(c.xmin, c.ymin, c.xmax, c.ymax, c.divisor);
    circle(c.cx, c.cy, c.r, 0);
    circle(c.cx, c.cy, c.r, 1);
    EXPECT_TRUE(lit().empty());
  }
}

// Only the low byte of fill counts.
TEST_F(WorldCircleTest, FillHighByteIsIgnored) {
  openFullScreen();
  setWindow(0, 0, 1279, 1023, 1);
  circle(200, 200, 20, 0x0100);
  EXPECT_EQ(lit(), Place(Keys(ReferenceOutline(20)), 200, 200));
  clear();
  circle(200, 200, 20, 0x0001);
  EXPECT_EQ(lit(), Place(ReferenceDisc(20), 200, 200));
}

// Outside the host's limits: a window and Origin that map the figure off the
// screen draw only its on-screen part, nothing elsewhere in video memory; a
// centre plus radius that wraps makes the reject test wrap too.
TEST_F(WorldCircleTest, OffScreenPartsAreNotDrawn) {
  openFullScreen();
  setWindow(0, 0, 100000, 100000, 1);
  call("SetOrigin", {1250, 1000});
  circle(20, 10, 30, 1);
  EXPECT_EQ(lit(), Place(ReferenceDisc(30), 1270, 1010, 1250, 1000, 1279, 1023));
  clear();
  circle(20, 10, 30, 0);
  EXPECT_EQ(lit(), Place(Keys(ReferenceOutline(30)), 1270, 1010, 1250, 1000, 1279, 1023));
  clear();
  call("SetOrigin", {0, 0});
  setWindow(0, 0, 1279, 1023, 1);
  circle(Max32 - 5, 500, 10, 1);  // cx + r wraps below xmin
  EXPECT_TRUE(lit().empty());
}

// The shared plotting routines, as the quarter arcs use them.
class WorldPlotTest : public ::testing::Test {
 protected:
  WorldPlotTest() {
    Regs r;
    r.ax = driver::bios::DriverMode;
    pc.int10(r);
    d.m = Machine(pc, 0x1000, 0x1100);
    driver::SetWorldWindow(d, -500, 1000, 500, 2000, 5);
    d.s.Origin = driver::Point16{100, 50};
  }

  Pixels lit() {
    std::vector<uint8_t> screen;
    pc.adapter().screen(screen);
    Pixels out;
    for (size_t i = 0; i < screen.size(); ++i)
      if (screen[i] != 0) out.insert({static_cast<int>(i % 1280), static_cast<int>(i / 1280)});
    return out;
  }

  platform::Pc pc;
  driver::Driver d;
};

TEST_F(WorldPlotTest, PlotWorldOffsetScalesTheOffsetAndTestsTheWindow) {
  driver::PreparePixelWrites(d);
  const driver::WorldPoint centre{0, 1500};
  for (auto [dx, dy] : {Pixel{0, 0}, Pixel{3, -2}, Pixel{-100, 0}, Pixel{100, 100}, Pixel{101, 0}, Pixel{0, -101}})
    driver::PlotWorldOffset(d, centre, dx, dy);
  // World (x, y) is pixel ((x + 500 + 2) / 5 + 100, (y - 1000 + 2) / 5 + 50).
  EXPECT_EQ(lit(), (Pixels{{200, 150}, {203, 148}, {100, 150}, {300, 250}}));
}

TEST_F(WorldPlotTest, WorldSpanCutsToTheWindowAndSkipsRowsOutsideIt) {
  driver::WorldSpan(d, -1000, -400, 1000, 2001);
  driver::WorldSpan(d, 400, 9000, 999, 2000);
  driver::WorldSpan(d, 501, 9000, 1500);
  driver::WorldSpan(d, -9000, -501, 1500);
  driver::WorldSpan(d, 10, 5, 1500);  // inverted: nothing
  Pixels want;
  for (int x = 100; x <= 120; ++x) want.insert({x, 50});
  for (int x = 280; x <= 300; ++x) want.insert({x, 250});
  EXPECT_EQ(lit(), want);
}

}  // namespace
}  // namespace sis::test
