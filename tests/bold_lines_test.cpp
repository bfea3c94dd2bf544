// Bold lines: the line and its two shifted copies, each compared with the same
// strokes drawn as plain lines; the line routine on a Driver bound to a Pc.
#include "driver/figures/bold_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "driver/data/bold_offsets.h"
#include "driver/driver.h"
#include "driver/hw/registers.h"
#include "driver/state/drawing_state.h"
#include "driver_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using Pixels = std::set<std::pair<int, int>>;
using Segment = std::array<long, 4>;

class BoldLinesTest : public DriverTest {
 protected:
  void SetUp() override {
    open(4);
    call("SetOrigin", {0, 0});
  }
  void scaleAndWindow(int scale) {
    call("SetScale", {scale});
    call("SetClipWindow", {0, 0, 1279 * scale, 1023 * scale});
  }
  void clear() { host.pc().adapter().fill(0); }
  driver::Point16 position() { return state().CurrentPosition; }
};

struct BoldCase {
  const char* what;
  int scale;
  Segment line;                  // BoldLine's x1, y1, x2, y2
  std::vector<Segment> strokes;  // the same pixels drawn with Line
};

// Every case against plain lines: the shifts are one pixel at scales 1 and 2
// and the coarser scales draw the line alone.
TEST_F(BoldLinesTest, StrokesByScaleAndSlope) {
  const BoldCase cases[] = {
      {"horizontal", 1, {10, 10, 30, 10}, {{10, 9, 30, 9}, {10, 10, 30, 10}, {10, 11, 30, 11}}},
      {"horizontal right to left", 1, {30, 40, 10, 40}, {{10, 39, 30, 39}, {10, 40, 30, 40}, {10, 41, 30, 41}}},
      {"vertical", 1, {50, 10, 50, 40}, {{49, 10, 49, 40}, {50, 10, 50, 40}, {51, 10, 51, 40}}},
      {"steep", 1, {100, 100, 110, 130}, {{99, 100, 109, 130}, {101, 100, 111, 130}, {100, 100, 110, 130}}},
      {"shallow", 1, {100, 200, 160, 180}, {{100, 199, 160, 179}, {100, 201, 160, 181}, {100, 200, 160, 180}}},
      {"45 degrees, same signs",
       1,
       {300, 300, 320, 320},
       {{300, 299, 321, 320}, {299, 300, 320, 321}, {300, 300, 320, 320}}},
      {"45 degrees, opposite signs",
       1,
       {300, 400, 320, 380},
       {{299, 400, 320, 379}, {300, 401, 321, 380}, {300, 400, 320, 380}}},
      {"45 degrees, both negative",
       1,
       {420, 420, 400, 400},
       {{420, 419, 401, 400}, {419, 420, 400, 401}, {420, 420, 400, 400}}},
      {"length 0", 1, {500, 500, 500, 500}, {{499, 500, 499, 500}, {500, 500, 500, 500}, {501, 500, 501, 500}}},
      {"scale 2 horizontal", 2, {20, 20, 60, 20}, {{20, 18, 60, 18}, {20, 20, 60, 20}, {20, 22, 60, 22}}},
      {"scale 2 steep", 2, {200, 200, 220, 260}, {{198, 200, 218, 260}, {202, 200, 222, 260}, {200, 200, 220, 260}}},
      {"scale 3", 3, {30, 30, 90, 30}, {{30, 30, 90, 30}}},
      {"scale 4 oblique", 4, {40, 40, 400, 120}, {{40, 40, 400, 120}}},
  };
  for (const BoldCase& c : cases) {
    SCOPED_TRACE(c.what);
    scaleAndWindow(c.scale);
    clear();
    for (const Segment& s : c.strokes) call("Line", {s[0], s[1], s[2], s[3]});
    Pixels want = lit();
    clear();
    call("MoveTo", {-7, -7});
    call("BoldLine", {c.line[0], c.line[1], c.line[2], c.line[3]});
    EXPECT_EQ(lit(), want);
    EXPECT_EQ(position().x, c.line[2]);
    EXPECT_EQ(position().y, c.line[3]);
  }
}

TEST_F(BoldLinesTest, ListedPixelsAndTheRelativeTwin) {
  scaleAndWindow(1);
  call("MoveTo", {10, 10});
  call("BoldLineRel", {20, 0});
  Pixels want;
  for (int y : {9, 10, 11})
    for (int x = 10; x <= 30; ++x) want.insert({x, y});
  EXPECT_EQ(lit(), want);
  EXPECT_EQ(position().x, 30);
  EXPECT_EQ(position().y, 10);
  // Scale 2: one pixel to either side of the mapped line.
  clear();
  scaleAndWindow(2);
  call("BoldLine", {20, 20, 60, 20});
  Pixels half;
  for (int y : {9, 10, 11})
    for (int x = 10; x <= 30; ++x) half.insert({x, y});
  EXPECT_EQ(lit(), half);
}

// Each stroke is clipped on its own: at the window's top edge the stroke above
// is dropped, the other two stay.
TEST_F(BoldLinesTest, EachStrokeIsClipped) {
  scaleAndWindow(1);
  call("SetClipWindow", {0, 0, 99, 99});
  call("BoldLine", {10, 0, 50, 0});
  Pixels want;
  for (int y : {0, 1})
    for (int x = 10; x <= 50; ++x) want.insert({x, y});
  EXPECT_EQ(lit(), want);
  EXPECT_EQ(position().x, 50);
  EXPECT_EQ(position().y, 0);
}

TEST(BoldOffsets, SlopeClassesAndShifts) {
  struct Case {
    int16_t dx, dy;
    uint8_t slope;
  };
  const Case cases[] = {
      {1, 2, driver::bold_slope::Steep},
      {-3, 4, driver::bold_slope::Steep},
      {5, -4, driver::bold_slope::Shallow},
      {-32768, 32767, driver::bold_slope::Shallow},
      {7, 7, driver::bold_slope::DiagonalSame},
      {-7, -7, driver::bold_slope::DiagonalSame},
      {7, -7, driver::bold_slope::DiagonalOpposite},
      {-7, 7, driver::bold_slope::DiagonalOpposite},
  };
  for (const Case& c : cases) EXPECT_EQ(driver::BoldSlopeClass(c.dx, c.dy), c.slope) << c.dx << ", " << c.dy;
  // Every extra stroke is one pixel step to the side and parallel to the line:
  // for the diagonals, start and end shift lie on the same parallel diagonal.
  for (const auto& strokes : driver::BoldOffsetTable)
    for (const auto& s : strokes) {
      EXPECT_EQ(std::abs(s.startShift.x) + std::abs(s.startShift.y), 1);
      EXPECT_EQ(std::abs(s.endShift.x) + std::abs(s.endShift.y), 1);
    }
  const auto& same = driver::BoldOffsetTable[driver::bold_slope::DiagonalSame];
  const auto& opposite = driver::BoldOffsetTable[driver::bold_slope::DiagonalOpposite];
  for (const auto& s : same) EXPECT_EQ(s.endShift.x - s.startShift.x, s.endShift.y - s.startShift.y);
  for (const auto& s : opposite) EXPECT_EQ(s.endShift.x - s.startShift.x, -(s.endShift.y - s.startShift.y));
}

// The oblique strokes go through the CurrentLineRoutine and come out dashed
// when it is PatternLine; horizontal and vertical ones are LineRel, solid.
TEST(BoldLineRoutine, ObliqueStrokesFollowTheLineRoutine) {
  platform::Pc pc;
  Regs r;
  r.ax = driver::bios::DriverMode;
  pc.int10(r);
  driver::Driver d;
  d.m = Machine(pc, 0x1000, 0x1100);
  d.s.ClipWindow = driver::Rect16{0, 0, 1279, 1023};
  driver::SelectLineRoutine(d, true);
  driver::BoldLine(d, 100, 100, 160, 120);
  // The line itself dashed: x 100 and 101 drawn, 102 and 103 skipped.
  EXPECT_NE(pc.adapter().pixel(100, 100), 0);
  EXPECT_NE(pc.adapter().pixel(101, 100), 0);
  EXPECT_EQ(pc.adapter().pixel(102, 100), 0);
  EXPECT_EQ(pc.adapter().pixel(103, 101), 0);
  driver::BoldLine(d, 100, 300, 160, 300);
  for (int x = 100; x <= 160; ++x)
    for (int y : {299, 300, 301}) ASSERT_NE(pc.adapter().pixel(x, y), 0) << x << ", " << y;
  EXPECT_TRUE(driver::LineRoutineIsPatternLine(d));
}

}  // namespace
}  // namespace sis::test
