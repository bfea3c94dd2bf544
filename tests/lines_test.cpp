// Clipped, mapped solid and dashed lines in logical coordinates.
#include "driver/state/lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/hw/registers.h"
#include "driver/state/drawing_state.h"
#include "driver_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels Column(int x, std::initializer_list<int> rows) {
  Pixels p;
  for (int y : rows) p.insert({x, y});
  return p;
}
Pixels Row(int y, std::initializer_list<int> columns) {
  Pixels p;
  for (int x : columns) p.insert({x, y});
  return p;
}

class LinesTest : public DriverTest {
 protected:
  // The origin is set on each call, to (0, 0) unless given, so one from an earlier window does not
  // carry over into the next.
  void window(int xmin, int ymin, int xmax, int ymax, int originX = 0, int originY = 0) {
    call("SetClipWindow", {xmin, ymin, xmax, ymax});
    call("SetOrigin", {originX, originY});
  }

  void clear() { host.pc().adapter().fill(0); }

  // The visible part of every plane, as the adapter holds it.
  std::vector<uint32_t> screenCells() {
    // 1280 pixels at 8 to a byte make 160 bytes a row, times 1024 rows. A cell packs the bytes of
    // the four planes at one address, so comparing cells compares colours as well.
    std::vector<uint32_t> out(160u * 1024u);
    for (uint32_t a = 0; a < out.size(); ++a) out[a] = host.pc().adapter().cell(a);
    return out;
  }

  // True when no bit is set in video memory outside the given pixel rectangle.
  bool litOnlyWithin(int xmin, int ymin, int xmax, int ymax) {
    const auto& a = host.pc().adapter();
    for (uint32_t addr = 0; addr < platform::Adapter::PlaneBytes; ++addr) {
      uint32_t cell = a.cell(addr);
      // Empty cells are skipped before the address test: memory past the screen's 160 * 1024 bytes
      // exists but must stay dark.
      if (cell == 0) continue;
      if (addr >= 160u * 1024u) return false;
      int y = static_cast<int>(addr / 160u), x0 = static_cast<int>(addr % 160u) * 8;
      for (int bit = 0; bit < 8; ++bit) {
        // The mask picks the same bit in all four planes, so a pixel of any colour but 0 counts,
        // and the high bit is the leftmost pixel. Address 165 is row 1, x0 = 40; its bit 2 is
        // pixel (42, 1).
        if ((cell & (0x01010101u << (7 - bit))) == 0) continue;
        int x = x0 + bit;
        if (x < xmin || x > xmax || y < ymin || y > ymax) return false;
      }
    }
    return true;
  }

  driver::Point16 position() { return state().CurrentPosition; }
};

TEST_F(LinesTest, ZeroLengthLinePlotsOnlyInsideTheWindow) {
  openFullScreen();
  window(0, 0, 9, 9);
  struct Case {
    int x, y;
    Pixels pixels;
  };
  // The window's edges belong to it: 0 and 9 plot, -1 and 10 do not. MoveTo and the zero step
  // leave the position at the point even where nothing is drawn.
  const Case cases[] = {
      {4, 4, {{4, 4}}}, {0, 0, {{0, 0}}}, {9, 9, {{9, 9}}}, {10, 4, {}}, {4, -1, {}}, {-1, -1, {}}, {10, 10, {}},
  };
  for (const char* entry : {"LineRel", "PatternLineRel"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << entry << "(0, 0) at (" << c.x << ", " << c.y << ")");
      clear();
      call("MoveTo", {c.x, c.y});
      call(entry, {0, 0});
      EXPECT_EQ(lit(), c.pixels);
      EXPECT_EQ(position().x, c.x);
      EXPECT_EQ(position().y, c.y);
    }
  }
}

TEST_F(LinesTest, LinesAreClippedToTheWindow) {
  openFullScreen();
  window(0, 0, 9, 9);
  struct Case {
    const char* entry;
    int x1, y1, x2, y2;
    Pixels pixels;
  };
  // Lines along x = 10 and y = -1 run one unit outside the window and give nothing, which pins the
  // edges as inclusive at 0 and 9. A dashed line shows two pixels and skips two.
  const Case cases[] = {
      {"Line", 5, -10, 5, 20, Column(5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"Line", 5, 20, 5, -10, Column(5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"Line", 20, 3, -4, 3, Row(3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"Line", 3, 3, 3, 5, Column(3, {3, 4, 5})},
      {"Line", 0, 0, 20, 10, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}}},
      {"Line", 30, 30, 40, 40, {}},
      {"Line", -5, 5, 5, 15, {}},
      {"Line", 10, 0, 10, 9, {}},
      {"Line", 0, -1, 9, -1, {}},
      {"Line", 3, 12, 3, 30, {}},
      {"PatternLine", 0, 0, 9, 0, Row(0, {0, 1, 4, 5, 8, 9})},
      {"PatternLine", 9, 0, 0, 0, Row(0, {0, 1, 4, 5, 8, 9})},
      // The dashes start at the left or top end of the clipped line.
      {"PatternLine", -3, 0, 9, 0, Row(0, {0, 1, 4, 5, 8, 9})},
      {"PatternLine", 12, 0, 0, 0, Row(0, {0, 1, 4, 5, 8, 9})},
      {"PatternLine", 5, -10, 5, 20, Column(5, {0, 1, 4, 5, 8, 9})},
      {"PatternLine", 30, 30, 40, 40, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entry << "(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")");
    clear();
    call(c.entry, {c.x1, c.y1, c.x2, c.y2});
    EXPECT_EQ(lit(), c.pixels);
    EXPECT_EQ(position().x, c.x2);
    EXPECT_EQ(position().y, c.y2);
  }
}

// The clipper's scratch after the two worked examples: the far end moved onto
// y = 9 and then x = 9; the first end of the rejected line moved once.
TEST_F(LinesTest, ClipperMovesEndpointsOntoTheEdges) {
  openFullScreen();
  window(0, 0, 9, 9);
  call("Line", {0, 0, 20, 10});
  auto s = state();
  // (20, 10) moves to (18, 9) on y = 9, then to x = 9, where y is 4.5 and comes out as 5. The
  // moved end stands in the first pair and the untouched (0, 0) in the second, so the ends have
  // changed places.
  EXPECT_EQ(s.ClipEndpoints, (std::array<int16_t, 4>{9, 5, 0, 0}));
  EXPECT_EQ(s.Outcode1, 0);
  EXPECT_EQ(s.Outcode2, 0);

  call("Line", {-5, 5, 5, 15});
  s = state();
  // (-5, 5) has code 1 and moves to (0, 10), which has code 8. (5, 15) has code 8 too, so both
  // ends lie below the window and the line is dropped with the second end unmoved.
  EXPECT_EQ(s.ClipEndpoints, (std::array<int16_t, 4>{0, 10, 5, 15}));
  EXPECT_EQ(s.Outcode1, 8);
  EXPECT_EQ(s.Outcode2, 8);
}

TEST(ClipOutcodeTest, EdgesAreInsideAndEachAxisGivesOneBit) {
  struct Case {
    int16_t x, y;
    uint8_t code;
  };
  // Code 1 is left of the window, 2 right, 4 above and 8 below; a corner adds two, so (10, 10)
  // gives 2 + 8 = 10 and (-1, 10) gives 1 + 8 = 9.
  const Case cases[] = {{5, 5, 0},  {0, 0, 0},  {9, 9, 0},    {5, 10, 8},  {5, -1, 4},
                        {10, 5, 2}, {-1, 5, 1}, {10, 10, 10}, {-1, -1, 5}, {-1, 10, 9}};
  driver::Driver d;
  d.s.ClipWindow = driver::Rect16{0, 0, 9, 9};
  for (const Case& c : cases) EXPECT_EQ(driver::ClipOutcode(d, c.x, c.y), c.code) << c.x << ", " << c.y;
}

// The absolute entries are their relative twins from (x1, y1).
TEST_F(LinesTest, AbsoluteEntriesEqualMoveToAndTheRelativeTwin) {
  struct Window {
    int xmin, ymin, xmax, ymax, originX, originY;
  };
  const Window windows[] = {{0, 0, 1279, 1023, 0, 0}, {100, 100, 300, 300, 50, 60}};
  // In the second window (90, 90) to (95, 99) lies wholly outside, (200, 200) is a single point,
  // and (99, 150) to (301, 160) overshoots both sides by one.
  const int lines[][4] = {{0, 0, 1279, 1023},   {1279, 0, 0, 1023}, {150, 90, 150, 400},
                          {310, 200, 90, 200},  {20, 20, 700, 900}, {250, 350, 120, 80},
                          {200, 200, 200, 200}, {90, 90, 95, 99},   {99, 150, 301, 160}};
  openFullScreen();
  for (const Window& w : windows) {
    window(w.xmin, w.ymin, w.xmax, w.ymax, w.originX, w.originY);
    for (const auto& l : lines) {
      for (auto [absolute, relative] : {std::pair{"Line", "LineRel"}, std::pair{"PatternLine", "PatternLineRel"}}) {
        SCOPED_TRACE(testing::Message() << absolute << "(" << l[0] << ", " << l[1] << ", " << l[2] << ", " << l[3]
                                        << ") in window " << w.xmin << ", " << w.ymin);
        clear();
        call(absolute, {l[0], l[1], l[2], l[3]});
        // Pixels and position are saved before the second drawing replaces both. The MoveTo is
        // needed since the absolute call leaves the position at (x2, y2).
        auto viaAbsolute = screenCells();
        auto endAbsolute = position();
        clear();
        call("MoveTo", {l[0], l[1]});
        call(relative, {l[2] - l[0], l[3] - l[1]});
        EXPECT_EQ(screenCells(), viaAbsolute);
        EXPECT_EQ(position().x, endAbsolute.x);
        EXPECT_EQ(position().y, endAbsolute.y);
      }
    }
  }
}

// At scale 2 these lines are neither horizontal nor vertical in logical units
// but become so in pixels; they still draw from the smaller end.
TEST_F(LinesTest, LinesStraightOnlyAfterScalingAreOrdered) {
  open(2);
  window(0, 0, 2559, 2047);
  call("SetScale", {2});
  struct Case {
    int x1, y1, x2, y2;
    Pixels pixels;
  };
  // Halving drops the remainder: x = 3 and x = 2 both become column 1, and y = 0 to 10 become rows
  // 0 to 5, so the first line is vertical in pixels. (2, 2) to (3, 3) shrinks to the one pixel (1,
  // 1).
  const Case cases[] = {
      {3, 10, 2, 0, Column(1, {0, 1, 2, 3, 4, 5})},
      {2, 0, 3, 10, Column(1, {0, 1, 2, 3, 4, 5})},
      {10, 3, 0, 2, Row(1, {0, 1, 2, 3, 4, 5})},
      {0, 2, 10, 3, Row(1, {0, 1, 2, 3, 4, 5})},
      {2, 2, 3, 3, {{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Line(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")");
    clear();
    call("Line", {c.x1, c.y1, c.x2, c.y2});
    EXPECT_EQ(lit(), c.pixels);
  }
}

TEST_F(LinesTest, CurrentPositionIsTheUnclippedFarEnd) {
  openFullScreen();
  window(0, 0, 9, 9);
  struct Case {
    const char* entry;
    int startX, startY;
    std::vector<long> args;
    int16_t x, y;
  };
  // Positions are 16 bits wide and wrap: 30000 + 10000 = 40000 reads as 40000 - 65536 = -25536,
  // and -32768 - 1 reads as 32767.
  const Case cases[] = {
      {"Line", 0, 0, {1, 2, 3, 4}, 3, 4},
      {"Line", 0, 0, {0, 0, 20, 10}, 20, 10},
      {"Line", 0, 0, {30, 30, 40, 40}, 40, 40},
      {"Line", 0, 0, {-5, 5, 5, 15}, 5, 15},
      {"LineRel", 5, 5, {100, -100}, 105, -95},
      {"LineRel", 30000, 0, {10000, 0}, -25536, 0},
      {"LineRel", 2, 2, {0, 0}, 2, 2},
      {"PatternLine", 0, 0, {-5, 5, 5, 15}, 5, 15},
      {"PatternLine", 0, 0, {9, 0, 0, 0}, 0, 0},
      {"PatternLineRel", -100, -100, {-1, -1}, -101, -101},
      {"PatternLineRel", 4, 4, {3, 2}, 7, 6},
      {"Line", 0, 0, {-32768, -32768, 32767, 32767}, 32767, 32767},
      {"PatternLineRel", 32767, -32768, {1, -1}, -32768, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entry << " from (" << c.startX << ", " << c.startY << ")");
    call("MoveTo", {c.startX, c.startY});
    // Narrowing to uint16_t keeps the low 16 bits, so -5 goes in as 0xFFFB.
    std::vector<uint16_t> words(c.args.begin(), c.args.end());
    host.call(SlotOf(c.entry), words);
    EXPECT_EQ(position().x, c.x);
    EXPECT_EQ(position().y, c.y);
  }
}

// Endpoints further apart than 32,767 give meaningless intersections; the
// clipper still ends, and whatever it accepts lies inside the window.
TEST_F(LinesTest, EndpointsFarApartTerminateInsideTheWindow) {
  openFullScreen();
  window(0, 0, 9, 9);
  call("Line", {-32768, -32768, 32767, 32767});
  EXPECT_EQ(position().x, 32767);
  EXPECT_EQ(position().y, 32767);
  EXPECT_TRUE(litOnlyWithin(0, 0, 9, 9));

  window(100, 200, 400, 500, 100, 200);
  std::mt19937 rng(424242);
  std::uniform_int_distribution<int> any(-32768, 32767);
  const char* entries[] = {"Line", "PatternLine", "LineRel", "PatternLineRel"};
  for (int i = 0; i < 400; ++i) {
    const char* entry = entries[i % 4];
    int v[4] = {any(rng), any(rng), any(rng), any(rng)};
    clear();
    call("MoveTo", {v[0], v[1]});
    // Entries 0 and 1 take absolute ends, 2 and 3 steps from the MoveTo point; the wanted position
    // wraps to 16 bits in the relative case.
    bool relative = i % 4 >= 2;
    if (relative)
      call(entry, {v[2], v[3]});
    else
      call(entry, {v[0], v[1], v[2], v[3]});
    int16_t wantX = relative ? static_cast<int16_t>(v[0] + v[2]) : static_cast<int16_t>(v[2]);
    int16_t wantY = relative ? static_cast<int16_t>(v[1] + v[3]) : static_cast<int16_t>(v[3]);
    // Tested by hand so that one failure prints the whole call; FAIL then leaves the test at the
    // first bad line.
    if (!litOnlyWithin(100, 200, 400, 500) || position().x != wantX || position().y != wantY) {
      FAIL() << entry << " from (" << v[0] << ", " << v[1] << ") with " << v[2] << ", " << v[3]
             << " drew outside the window or left the position at (" << position().x << ", " << position().y << ")";
    }
  }
}

// Clip window, scale and origin that map pixels off the screen are the host's
// mistake; the lines land somewhere in video memory and nothing else changes.
TEST(OffScreenMappingTest, NeverTouchesMemoryOutsideVideoMemory) {
  platform::Pc pc;
  Regs mode;
  mode.ax = driver::bios::DriverMode;
  pc.int10(mode);
  driver::Driver d;
  d.m = Machine(pc, 0x1000, 0x1100);
  d.s.ScaleMapSegment = 0x5000;
  d.s.ScaleMapParagraphs = 0x1001;
  // The window takes in every end used below, so clipping trims nothing and many mapped pixels
  // fall far beyond the screen.
  driver::SetClipWindow(d, -1000, -1000, 30000, 30000);

  driver::SetScale(d, 3);
  // Taken after SetScale(3), so what that writes to RAM counts as expected. The settings below use
  // scales 1 and 3 alone, so RAM must come out the same.
  std::vector<uint8_t> ramWithMap(pc.ram(), pc.ram() + platform::Pc::MemoryBytes);

  struct Setting {
    uint16_t scale;
    int16_t originX, originY;
  };
  const Setting settings[] = {{1, 2000, 3000}, {1, -3000, -2000}, {1, 32000, -32000},
                              {3, 2000, 3000}, {3, -5000, 1000},  {1, 0, 0}};
  const int16_t lines[][4] = {{-1000, -1000, 30000, 30000}, {0, 0, 0, 0},          {5, 5, 5, 29000},
                              {29000, 7, -900, 7},          {100, 20000, 9000, 3}, {0, 0, 30000, 1}};
  for (const Setting& s : settings) {
    driver::SetScale(d, s.scale);
    driver::SetOrigin(d, s.originX, s.originY);
    for (const auto& l : lines) {
      driver::Line(d, l[0], l[1], l[2], l[3]);
      driver::PatternLine(d, l[0], l[1], l[2], l[3]);
    }
  }
  // Video memory is held by the adapter and not in pc.ram(), so the lines themselves leave this
  // comparison alone.
  EXPECT_TRUE(std::equal(ramWithMap.begin(), ramWithMap.end(), pc.ram())) << "a line wrote outside video memory";
}

}  // namespace
}  // namespace sis::test
