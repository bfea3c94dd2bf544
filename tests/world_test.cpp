// The WorldWindow, WorldToLogical, the world line's clipper and conversion
// (through the stroke it hands on and the CurrentPosition that stroke leaves),
// and the world dot grid by its pixels.
#include "driver/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/hw/registers.h"
#include "driver_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using driver::LogicalStroke;
using Pixels = std::set<std::pair<int, int>>;

constexpr int32_t Min32 = std::numeric_limits<int32_t>::min();
constexpr int32_t Max32 = std::numeric_limits<int32_t>::max();

struct Window {
  int32_t xmin, ymin, xmax, ymax, divisor;
};

class WorldTest : public DriverTest {
 protected:
  void setWindow(Window w) { worldCall("SetWorldWindow", {w.xmin, w.ymin, w.xmax, w.ymax, w.divisor}); }
  void worldLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint16_t kind) {
    worldCall("WorldLine", {x1, y1, x2, y2, width}, {kind});
  }
  std::pair<int, int> position() {
    driver::DriverState s = state();
    return {s.CurrentPosition.x, s.CurrentPosition.y};
  }
};

TEST_F(WorldTest, SetWorldWindowStoresTheWindowAndItsRoundingTerm) {
  const struct {
    int32_t divisor, half;
  } cases[] = {{7, 3}, {1, 0}, {2, 1}, {10, 5}, {Max32, 0x3FFFFFFF}, {0, 0}, {-7, -4}, {-1, -1}, {Min32, Min32 / 2}};
  for (const auto& c : cases) {
    setWindow({-100, 200, 300000, Max32, c.divisor});
    driver::WorldWindowState w = state().WorldWindow;
    EXPECT_EQ(w.xmin, -100);
    EXPECT_EQ(w.ymin, 200);
    EXPECT_EQ(w.xmax, 300000);
    EXPECT_EQ(w.ymax, Max32);
    EXPECT_EQ(w.divisor, c.divisor);
    EXPECT_EQ(w.half, c.half) << "divisor " << c.divisor;
  }
}

// All zero at load; the state stack and the graphics mode leave it alone.
TEST_F(WorldTest, TheWindowKeepsItsValueAcrossOpenCloseAndTheStateStack) {
  EXPECT_EQ(state().WorldWindow.divisor, 0);
  EXPECT_EQ(state().WorldWindow.xmax, 0);
  setWindow({1, 2, 3, 4, 5});
  call("PushState");
  open();
  setWindow({10, 20, 30, 40, 50});
  call("PopState");
  call("CloseGraphics");
  driver::WorldWindowState w = state().WorldWindow;
  EXPECT_EQ(w.xmin, 10);
  EXPECT_EQ(w.divisor, 50);
  EXPECT_EQ(w.half, 25);
}

// The reference conversion in the compiler's 64-bit arithmetic.
int16_t ReferenceToLogical(int32_t v, int32_t m, int32_t divisor) {
  if (divisor == 0) return 0;
  int64_t diff = static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(m));
  int64_t n = diff + static_cast<uint32_t>(divisor >> 1);
  return static_cast<int16_t>(static_cast<uint64_t>(n / divisor));
}

TEST(WorldToLogical, RoundsInsideTheWindowAndTruncatesBelowIt) {
  driver::Driver d;
  d.s.WorldWindow = driver::WorldWindowState{1000, 0, 0, 0, 10, 5};
  const struct {
    int32_t v;
    int16_t want;
  } cases[] = {{1000, 0}, {1004, 0}, {1005, 1}, {1014, 1}, {1015, 2},       {1024, 2},       {990, 0},
               {986, 0},  {985, -1}, {976, -1}, {975, -2}, {328670, 32767}, {328680, -32768}};
  for (const auto& c : cases) EXPECT_EQ(driver::WorldToLogical(d, c.v, 1000), c.want) << c.v;

  d.s.WorldWindow = driver::WorldWindowState{0, 0, 0, 0, 1, 0};
  for (int32_t v : {0, 1, -1, 32767, -32768, 65536 + 5, Max32, Min32})
    EXPECT_EQ(driver::WorldToLogical(d, v, 0), static_cast<int16_t>(v)) << v;
}

// Every divisor and difference, in and out of the host's limits: the same
// value as the 64-bit reference, so divisors of 0 and below and differences
// that wrap are defined too. The width has no rounding term.
TEST(WorldToLogical, MatchesTheReferenceOnEveryKindOfValue) {
  std::mt19937_64 g(41);
  driver::Driver d;
  for (int i = 0; i < 100000; ++i) {
    int32_t v = static_cast<int32_t>(g()), m = static_cast<int32_t>(g() >> (g() % 32));
    int32_t divisor = static_cast<int32_t>(static_cast<uint32_t>(g()) >> (g() % 32));
    if (i % 4 == 0) divisor = static_cast<int32_t>(0u - static_cast<uint32_t>(divisor));
    if (i % 1000 == 0) divisor = 0;
    d.s.WorldWindow = driver::WorldWindowState{m, 0, 0, 0, divisor, divisor >> 1};
    ASSERT_EQ(driver::WorldToLogical(d, v, m), ReferenceToLogical(v, m, divisor))
        << v << " - " << m << " by " << divisor;
    int16_t width = divisor == 0 ? 0 : static_cast<int16_t>(static_cast<uint64_t>(int64_t{v} / divisor));
    ASSERT_EQ(driver::WorldWidthToLogical(d, v), width) << v << " by " << divisor;
  }
}

// A plain Cohen-Sutherland in 64-bit arithmetic, for segments inside the
// host's limits.
std::optional<LogicalStroke> ReferenceClip(Window w, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t width) {
  const int64_t xl = w.xmin - width, yl = w.ymin - width, xh = w.xmax + width, yh = w.ymax + width;
  auto code = [&](int64_t x, int64_t y) {
    int c = y > yh ? 8 : y < yl ? 4 : 0;
    return c | (x > xh ? 2 : x < xl ? 1 : 0);
  };
  int c2 = code(x2, y2);
  for (;;) {
    int c1 = code(x1, y1);
    if ((c1 | c2) == 0) break;
    if (c1 & c2) return std::nullopt;
    if (c1 == 0) {
      std::swap(x1, x2);
      std::swap(y1, y2);
      c1 = c2;
      c2 = 0;
    }
    if (c1 & 12) {
      int64_t edge = (c1 & 8) ? yh : yl;
      x1 += (x2 - x1) * (edge - y1) / (y2 - y1);
      y1 = edge;
    } else {
      int64_t edge = (c1 & 2) ? xh : xl;
      y1 += (y2 - y1) * (edge - x1) / (x2 - x1);
      x1 = edge;
    }
  }
  auto conv = [&](int64_t v, int64_t m) { return static_cast<int16_t>((v - m + w.divisor / 2) / w.divisor); };
  return LogicalStroke{conv(x1, w.xmin), conv(y1, w.ymin), conv(x2, w.xmin), conv(y2, w.ymin),
                       static_cast<int16_t>(width / w.divisor)};
}

std::optional<LogicalStroke> Clip(Window w, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width) {
  driver::Driver d;
  driver::SetWorldWindow(d, w.xmin, w.ymin, w.xmax, w.ymax, w.divisor);
  LogicalStroke s;
  if (!driver::ClipWorldLine(d, x1, y1, x2, y2, width, s)) return std::nullopt;
  return s;
}

void ExpectStroke(const std::optional<LogicalStroke>& got, const std::optional<LogicalStroke>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  EXPECT_EQ(got->x1, want->x1);
  EXPECT_EQ(got->y1, want->y1);
  EXPECT_EQ(got->x2, want->x2);
  EXPECT_EQ(got->y2, want->y2);
  EXPECT_EQ(got->width, want->width);
}

TEST(ClipWorldLine, ClipsAgainstTheWindowWidenedByTheFullWidth) {
  const Window unit{0, 0, 1000, 1000, 1};
  const struct {
    const char* what;
    Window w;
    int32_t x1, y1, x2, y2, width;
    std::optional<LogicalStroke> want;
  } cases[] = {
      {"inside, in the given order", unit, 100, 100, 200, 300, 0, LogicalStroke{100, 100, 200, 300, 0}},
      {"second end outside: exchanged", unit, 100, 500, 2000, 500, 0, LogicalStroke{1000, 500, 100, 500, 0}},
      {"first end outside: kept in order", unit, 2000, 500, 100, 500, 0, LogicalStroke{1000, 500, 100, 500, 0}},
      {"cut at the widened edge", unit, 900, 500, 2000, 500, 50, LogicalStroke{1050, 500, 900, 500, 50}},
      {"on the widened edge is inside", unit, -50, 1050, 1050, -50, 50, LogicalStroke{-50, 1050, 1050, -50, 50}},
      {"both beyond the same widened edge", unit, 1051, 0, 3000, 900, 50, std::nullopt},
      {"past a corner, ends beyond different edges", unit, 1500, 100, 500, -1500, 0, std::nullopt},
      {"both ends outside, crossing", unit, -500, 500, 1500, 700, 0, LogicalStroke{1000, 650, 0, 550, 0}},
      {"slanted cuts truncate toward zero", unit, 0, 0, 3000, 1001, 0, LogicalStroke{1000, 334, 0, 0, 0}},
      {"a width below the divisor converts to 0",
       {0, 0, 10000, 10000, 10},
       15,
       24,
       25,
       95,
       9,
       LogicalStroke{2, 2, 3, 10, 0}},
      {"converted against the window's own minimum",
       {-1000, 500, 9000, 8000, 10},
       -2000,
       600,
       100,
       600,
       300,
       LogicalStroke{-29, 10, 110, 10, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectStroke(Clip(c.w, c.x1, c.y1, c.x2, c.y2, c.width), c.want);
  }
}

// Large coordinates make products beyond 32 bits and divisors beyond 16.
TEST(ClipWorldLine, MatchesThe64BitReferenceOnRandomSegments) {
  std::mt19937_64 g(1234);
  const Window windows[] = {{0, 0, 1279, 1023, 1},
                            {-300000, -100000, 200000, 400000, 337},
                            {-(1 << 28), -(1 << 28), 1 << 28, 1 << 28, 40000}};
  for (const Window& w : windows) {
    std::uniform_int_distribution<int32_t> coord(-(1 << 28) - (1 << 27), (1 << 28) + (1 << 27));
    std::uniform_int_distribution<int32_t> width(0, 1 << 20);
    for (int i = 0; i < 20000; ++i) {
      int32_t x1 = coord(g), y1 = coord(g), x2 = coord(g), y2 = coord(g), wd = width(g) % (w.divisor * 20);
      if (i % 3 == 0) y2 = y1;  // horizontal and vertical segments too
      if (i % 5 == 0) x2 = x1;
      SCOPED_TRACE(testing::Message() << x1 << " " << y1 << " " << x2 << " " << y2 << " w " << wd);
      ExpectStroke(Clip(w, x1, y1, x2, y2, wd), ReferenceClip(w, x1, y1, x2, y2, wd));
      if (HasFatalFailure()) return;
    }
  }
}

// Outside the host's limits nothing is drawn; differences that leave 32 bits
// wrap and the clipper still ends.
TEST(ClipWorldLine, OutOfContractInputDrawsNothingOrEnds) {
  const struct {
    const char* what;
    Window w;
    int32_t width;
  } rejected[] = {
      {"divisor 0", {0, 0, 1000, 1000, 0}, 0},        {"negative divisor", {0, 0, 1000, 1000, -5}, 0},
      {"xmin above xmax", {1000, 0, 0, 1000, 1}, 0},  {"ymin above ymax", {0, 1000, 1000, 0, 1}, 0},
      {"negative width", {0, 0, 1000, 1000, 1}, -10}, {"widening wraps", {0, 0, Max32 - 10, 1000, 1}, 20},
  };
  for (const auto& c : rejected) {
    SCOPED_TRACE(c.what);
    ExpectStroke(Clip(c.w, 100, 100, 200, 200, c.width), std::nullopt);
  }

  ExpectStroke(Clip({0, 0, 1000, 1000, 1}, Min32, 0, Max32, 0, 0), LogicalStroke{1000, 0, 0, 0, 0});
  std::mt19937_64 g(99);
  for (int i = 0; i < 20000; ++i) {
    auto r = [&] { return static_cast<int32_t>(g()); };
    Clip({-1000, -1000, 1000, 1000, 3}, r(), r(), r(), r(), static_cast<int32_t>(g() % 100));
  }
}

TEST_F(WorldTest, AHandedOnSegmentLeavesThePositionAtItsSecondEndInTheOrderHandedOn) {
  openFullScreen();
  const struct {
    const char* what;
    int32_t x1, y1, x2, y2, width;
    uint16_t kind;
    std::pair<int, int> want;
  } cases[] = {
      {"inside", 1000, 2000, 3005, 4004, 0, 1, {300, 399}},
      {"second end outside", 1000, 2000, 30000, 2000, 0, 1, {99, 199}},
      {"first end outside", 30000, 2000, 1000, 2000, 0, 1, {99, 199}},
      {"cut at the widened edge", 9000, 2000, 20000, 2000, 500, 2, {899, 199}},
      {"kind 0x0100 is a stroke", 1000, 2000, 3005, 4004, 0, 0x0100, {300, 399}},
  };
  setWindow({10, 10, 10000, 10000, 10});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    call("MoveTo", {-7, -7});
    worldLine(c.x1, c.y1, c.x2, c.y2, c.width, c.kind);
    EXPECT_EQ(position(), c.want);
  }
}

TEST_F(WorldTest, ARejectedSegmentLeavesThePositionAndTheScreen) {
  openFullScreen();
  setWindow({0, 0, 1000, 1000, 1});
  const struct {
    int32_t x1, y1, x2, y2, width;
  } cases[] = {{1051, 0, 3000, 900, 50}, {1500, 100, 500, -1500, 0}, {100, 100, 200, 200, -1}};
  for (const auto& c : cases) {
    call("MoveTo", {-7, -7});
    worldLine(c.x1, c.y1, c.x2, c.y2, c.width, 1);
    EXPECT_EQ(position(), std::make_pair(-7, -7));
  }
  setWindow({0, 0, 1000, 1000, 0});
  worldLine(100, 100, 200, 200, 0, 1);
  EXPECT_EQ(position(), std::make_pair(-7, -7));
  EXPECT_TRUE(lit().empty());
}

// Random segments through the entry on either engine: the position left
// behind is the reference's second end, or untouched when it rejects.
TEST_F(WorldTest, ThePositionFollowsTheReferenceClipper) {
  openFullScreen();
  const Window w{-300000, -100000, 200000, 400000, 337};
  setWindow(w);
  std::mt19937_64 g(5);
  std::uniform_int_distribution<int32_t> coord(-(1 << 28), 1 << 28);
  for (int i = 0; i < 150; ++i) {
    int32_t x1 = coord(g), y1 = coord(g) % 600000, x2 = coord(g) % 700000, y2 = coord(g), width = coord(g) & 0x7FF;
    call("MoveTo", {-7, -7});
    worldLine(x1, y1, x2, y2, width, 0x0101);
    std::optional<LogicalStroke> want = ReferenceClip(w, x1, y1, x2, y2, width);
    std::pair<int, int> end = want ? std::pair<int, int>{want->x2, want->y2} : std::pair<int, int>{-7, -7};
    EXPECT_EQ(position(), end) << x1 << " " << y1 << " " << x2 << " " << y2 << " w " << width;
  }
}

// The high byte of kind reaches the stroke, which reads only the low byte.
TEST_F(WorldTest, TheHighByteOfKindChangesNothingTheStrokeDraws) {
  openFullScreen();
  setWindow({0, 0, 12790, 10230, 10});
  for (uint16_t kind : {0, 1, 2, 3, 5}) {
    host.pc().adapter().fill(0);
    worldLine(1000, 1000, 6000, 3000, 200, kind);
    Pixels low = lit();
    host.pc().adapter().fill(0);
    worldLine(1000, 1000, 6000, 3000, 200, static_cast<uint16_t>(kind | 0x0100));
    EXPECT_EQ(lit(), low) << "kind " << kind;
  }
}

Pixels Grid(std::initializer_list<int> xs, std::initializer_list<int> ys) {
  Pixels out;
  for (int y : ys)
    for (int x : xs) out.insert({x, y});
  return out;
}

TEST_F(WorldTest, TheGridPutsDotsAtTheFractionalPitch) {
  openFullScreen();
  const struct {
    const char* what;
    Window w;
    int32_t step, denominator;
    Pixels want;
  } cases[] = {
      {"step 3", {0, 0, 10, 0, 1}, 3, 1, Grid({0, 3, 6, 9}, {0})},
      {"pitch 33 1/3", {0, 0, 200, 0, 1}, 100, 3, Grid({0, 33, 66, 100, 133, 166, 200}, {0})},
      {"two axes, offset window", {20, 30, 40, 45, 1}, 10, 1, Grid({0, 10, 20}, {0, 10})},
      {"divisor 10 rounds", {0, 0, 100, 30, 10}, 25, 1, Grid({0, 3, 5, 8, 10}, {0, 3})},
      {"step 0", {0, 0, 100, 100, 1}, 0, 1, {}},
      {"denominator 0", {0, 0, 100, 100, 1}, 10, 0, {}},
      {"divisor 0", {0, 0, 100, 100, 0}, 10, 1, {}},
      {"inverted window", {100, 0, 0, 100, 1}, 10, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.pc().adapter().fill(0);
    setWindow(c.w);
    worldLine(1, 1, 1, c.denominator, c.step, 0x00FF);
    EXPECT_EQ(lit(), c.want);
  }
}

// y2 is the denominator; x1, y1, x2 and the high byte of kind are ignored,
// and so are the ClipWindow, the ScaleMap and the CurrentPosition.
TEST_F(WorldTest, TheGridIgnoresTheOtherArgumentsAndTheLogicalPipeline) {
  open(4);
  call("SetClipWindow", {500, 500, 510, 510});
  call("SetScale", {2});
  call("SetOrigin", {100, 200});
  call("MoveTo", {3, 4});
  setWindow({0, 0, 200, 100, 1});
  worldLine(-5, 77, 123456, 3, 100, 0x01FF);
  EXPECT_EQ(lit(), Grid({100, 133, 166, 200, 233, 266, 300}, {200, 233, 266, 300}));
  EXPECT_EQ(position(), std::make_pair(3, 4));
}

// A negative start that is not a multiple of the step gives g = 0 on two
// rows and two columns: world 0 is visited twice on each axis, so under XOR
// its row and column cancel.
TEST_F(WorldTest, TheGridVisitsWorldZeroTwiceFromANegativeStart) {
  openFullScreen();
  setWindow({-5, -5, 6, 9, 1});
  call("SetOrigin", {100, 100});
  worldLine(0, 0, 0, 1, 3, 0xFF);
  EXPECT_EQ(lit(), Grid({102, 105, 108, 111}, {102, 105, 108, 111, 114}));
  host.pc().adapter().fill(0);
  call("SetXorMode");
  worldLine(0, 0, 0, 1, 3, 0xFF);
  EXPECT_EQ(lit(), Grid({102, 108, 111}, {102, 108, 111, 114}));
}

// Outside the host's limits: dots that would fall off the screen are skipped
// rather than written somewhere into video memory, and a walk that would
// leave 32 bits ends there.
TEST_F(WorldTest, TheGridSkipsDotsOffTheScreenAndEndsAtThe32BitEdge) {
  openFullScreen();
  setWindow({0, 0, 100, 100, 1});
  call("SetOrigin", {1250, 1000});
  worldLine(0, 0, 0, 1, 10, 0xFF);
  EXPECT_EQ(lit(), Grid({1250, 1260, 1270}, {1000, 1010, 1020}));

  host.pc().adapter().fill(0);
  call("SetOrigin", {0, 0});
  setWindow({0, Max32 - 5, 0, Max32, 1});
  worldLine(0, 0, 0, 1, 4, 0xFF);
  EXPECT_EQ(lit(), Grid({0}, {2}));
}

// The grid as the plain algorithm draws it: every row visit crossed with
// every column visit, each dot written once, dots off the screen skipped.
// Returns the pixels with how often they are written.
std::map<std::pair<int, int>, long> PlainWorldGrid(Window w, int32_t step, int32_t denominator, int16_t ox,
                                                   int16_t oy) {
  // The visits of one axis, by the pixel they land on.
  auto axis = [&](int32_t min, int32_t max, int16_t origin, int screenMax) {
    std::map<int, long> pixels;
    int64_t v = static_cast<int32_t>(static_cast<uint32_t>(min) * static_cast<uint32_t>(denominator));
    for (; v <= Max32; v += step) {
      int64_t g = v / step, value = g * step / denominator;
      if (value > max) break;
      if (value < min) continue;
      int p = static_cast<int16_t>(ReferenceToLogical(static_cast<int32_t>(value), min, w.divisor) + origin);
      if (p >= 0 && p <= screenMax) ++pixels[p];
    }
    return pixels;
  };
  // Every row visit crossed with every column visit.
  std::map<std::pair<int, int>, long> out;
  std::map<int, long> xs = axis(w.xmin, w.xmax, ox, 1279), ys = axis(w.ymin, w.ymax, oy, 1023);
  for (const auto& [y, rows] : ys)
    for (const auto& [x, columns] : xs) out[{x, y}] = rows * columns;
  return out;
}

// Runs of visits on one pixel, and stretches off the screen, are counted from
// the walk's integers: the same screen as the plain grid under OR and XOR,
// on fine and coarse pitches, negative starts, origins that put dots off the
// screen, logical values that wrap past 16 bits and windows reaching the
// ends of the 32-bit range.
TEST_F(WorldTest, TheGridCountsItsRunsAsThePlainGridDrawsThem) {
  openFullScreen();
  std::mt19937 g(15);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(g); };
  for (int i = 0; i < 60; ++i) {
    int32_t divisor = static_cast<int32_t>(i % 4 == 0 ? pick(1, 5) : i % 4 == 1 ? pick(6, 3000) : 1);
    int64_t width = pick(0, i % 7 == 0 ? 70000 : 1300), height = pick(0, i % 7 == 0 ? 70000 : 1100);
    int64_t xmin = pick(-2000000, 2000000), ymin = pick(-2000000, 2000000);
    if (i % 11 == 0) xmin = Max32 - width * divisor;  // the walk ends on the 32-bit edge
    if (i % 13 == 0) {
      xmin = Min32 + pick(0, 1000);  // a window wider than 2^31
      width = (int64_t{Max32} - xmin) / divisor;
    }
    Window w{static_cast<int32_t>(xmin), static_cast<int32_t>(ymin), static_cast<int32_t>(xmin + width * divisor),
             static_cast<int32_t>(ymin + height * divisor), divisor};
    // Pitches from a few thousandths of a logical unit to many units, capped
    // so the plain grid stays quick.
    // The windows at the 32-bit edges keep the denominator 1: their scaled
    // values are the window's own, and the walk meets the edge itself.
    int32_t denominator = static_cast<int32_t>(pick(1, i % 3 == 0 ? 700 : 5));
    if (i % 11 == 0 || i % 13 == 0 || int64_t{w.xmin} * denominator < Min32 || int64_t{w.ymin} * denominator < Min32 ||
        int64_t{w.xmax} * denominator > Max32 || int64_t{w.ymax} * denominator > Max32)
      denominator = 1;
    int64_t finest = std::max<int64_t>(1, (std::max(width, height) + 1) * divisor * denominator / 3000);
    if (i % 13 == 0) finest = std::max<int64_t>(1, (int64_t{Max32} - xmin) / 40);
    int32_t step = static_cast<int32_t>(std::min<int64_t>(pick(finest, finest * 30), Max32));
    int16_t ox = static_cast<int16_t>(pick(-300, 1200)), oy = static_cast<int16_t>(pick(-300, 1000));
    auto plain = PlainWorldGrid(w, step, denominator, ox, oy);
    for (bool xorMode : {false, true}) {
      SCOPED_TRACE(testing::Message() << "case " << i << " window " << w.xmin << " " << w.ymin << " " << w.xmax << " "
                                      << w.ymax << " divisor " << divisor << " step " << step << " / " << denominator
                                      << " origin " << ox << " " << oy << (xorMode ? " xor" : " or"));
      host.pc().adapter().fill(0);
      call(xorMode ? "SetXorMode" : "SetNormalMode");
      call("SetOrigin", {ox, oy});
      setWindow(w);
      worldLine(0, 0, 0, denominator, step, 0xFF);
      Pixels want;
      for (const auto& [p, n] : plain)
        if (!xorMode || n % 2 == 1) want.insert(p);
      ASSERT_EQ(lit(), want);
    }
  }
}

// Dots by the hundred thousand million: a pitch of 1/500 over the screen
// puts 500 visits of each axis on every pixel, 250,000 dots on each; a
// window of 2^31 world units a side at divisor 2^21 walks 2^31 rows.
TEST_F(WorldTest, HugeGridsDrawWhatTheirCountsGive) {
  openFullScreen();
  setWindow({0, 0, 1279, 1023, 1});
  worldLine(0, 0, 0, 500, 1, 0xFF);
  EXPECT_EQ(count(15), 1280u * 1024u);
  host.pc().adapter().fill(0);
  call("SetXorMode");
  worldLine(0, 0, 0, 500, 1, 0xFF);
  EXPECT_EQ(count(0), 1280u * 1024u) << "an even number of writes on every pixel";
  worldLine(0, 0, 0, 499, 1, 0xFF);
  EXPECT_EQ(count(15), 1280u * 1024u) << "an odd number";

  host.pc().adapter().fill(0);
  call("SetNormalMode");
  setWindow({-(1 << 30), -(1 << 30), (1 << 30) - 1, (1 << 30) - 1, 1 << 21});
  worldLine(0, 0, 0, 1, 1, 0xFF);
  // Logical 0 to 1024 on each axis; row 1024 is off the screen.
  EXPECT_EQ(count(15), 1280u * 1024u - (1280u - 1025u) * 1024u);
  host.pc().adapter().fill(0);
  call("SetXorMode");
  worldLine(0, 0, 0, 1, 1, 0xFF);
  EXPECT_EQ(count(15), 0u) << "2^20 or 2^21 visits of each pixel";
}

// A thick world arc's row: WorldRow must leave what WorldLine of the same row
// leaves, in video memory and in the clipper's and the line's state, for rows
// inside, across either edge or both, beside and off the window, under XOR
// and through a clip window that cuts them again.
TEST(WorldRow, LeavesWhatTheWorldLineOfTheRowLeaves) {
  struct Side {
    platform::Pc pc;
    driver::Driver d;
  };
  Side line, row;
  for (Side* s : {&line, &row}) {
    Regs r;
    r.ax = driver::bios::DriverMode;
    s->pc.int10(r);
    s->d.m = Machine(s->pc, 0x1000, 0x1100);
    s->d.s.ClipWindow = driver::Rect16{40, 30, 1200, 1000};
    s->d.s.DrawFunction = 0x18;  // XOR
  }
  std::mt19937 g(7);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(g); };
  for (int i = 0; i < 400; ++i) {
    // Every 50th window unusable: both must then do nothing at all.
    const int32_t divisor = i % 50 == 49 ? 0 : pick(1, 5), xmin = pick(-3000, 3000), ymin = pick(-3000, 3000);
    const int32_t xmax = xmin + pick(0, 1279) * std::max(divisor, 1),
                  ymax = ymin + pick(0, 1023) * std::max(divisor, 1);
    const int32_t span = (xmax - xmin) + 2000;
    const int32_t x1 = xmin - 1000 + pick(0, span), x2 = xmin - 1000 + pick(0, span);
    const int32_t y = i % 7 == 0 ? (i % 2 ? ymin - pick(1, 50) : ymax + pick(1, 50)) : pick(ymin, ymax);
    for (Side* s : {&line, &row}) driver::SetWorldWindow(s->d, xmin, ymin, xmax, ymax, divisor);
    driver::WorldLine(line.d, x1, y, x2, y, 0, 0);
    driver::WorldRow(row.d, x1, x2, y);
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << x1 << " to " << x2 << " on " << y);
    EXPECT_EQ(row.d.s.Outcode1, line.d.s.Outcode1);
    EXPECT_EQ(row.d.s.Outcode2, line.d.s.Outcode2);
    EXPECT_EQ(row.d.s.CurrentPosition.x, line.d.s.CurrentPosition.x);
    EXPECT_EQ(row.d.s.CurrentPosition.y, line.d.s.CurrentPosition.y);
    EXPECT_EQ(row.d.s.CurrentLineRoutine.offset, line.d.s.CurrentLineRoutine.offset);
    EXPECT_EQ(row.d.s.ClipEndpoints, line.d.s.ClipEndpoints);
  }
  std::vector<uint8_t> a, b;
  line.pc.adapter().screen(a);
  row.pc.adapter().screen(b);
  EXPECT_EQ(a, b);
  EXPECT_NE(std::count(a.begin(), a.end(), 0), static_cast<std::ptrdiff_t>(a.size())) << "something was drawn";
}

}  // namespace
}  // namespace sis::test
