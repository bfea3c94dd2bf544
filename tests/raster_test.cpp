// Pixels, spans and solid and dashed lines in screen pixels, checked against
// the frame buffer and against a plain Bresenham on a pixel list.
#include "driver/hw/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/hw/registers.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// Bresenham as the driver draws it: x-major lines left to right, y-major lines
// top to bottom, the minor coordinate stepping only when the decision value is
// above 0. Pixels come in drawing order.
std::vector<Pixel> ReferenceLine(int x1, int y1, int x2, int y2) {
  int ax = std::abs(x2 - x1), ay = std::abs(y2 - y1);
  bool xMajor = ax >= ay;
  if (xMajor ? x1 > x2 : y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  int major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
  int minorStep = xMajor ? (y1 <= y2 ? 1 : -1) : (x1 <= x2 ? 1 : -1);
  int d = 2 * minor - major;
  std::vector<Pixel> out;
  int x = x1, y = y1;
  for (int i = 0; i <= major; ++i) {
    out.push_back({x, y});
    bool stepMinor = d > 0;
    d += stepMinor ? 2 * minor - 2 * major : 2 * minor;
    if (xMajor) {
      ++x;
      if (stepMinor) y += minorStep;
    } else {
      ++y;
      if (stepMinor) x += minorStep;
    }
  }
  return out;
}

// Two drawn, two skipped, counted from the start of the drawing order.
std::vector<Pixel> ReferenceDashedLine(int x1, int y1, int x2, int y2) {
  std::vector<Pixel> all = ReferenceLine(x1, y1, x2, y2), out;
  for (size_t i = 0; i < all.size(); ++i)
    if (i % 4 < 2) out.push_back(all[i]);
  return out;
}

PixelSet Set(const std::vector<Pixel>& v) { return PixelSet(v.begin(), v.end()); }

class RasterTest : public ::testing::Test {
 protected:
  RasterTest() {
    Regs r;
    r.ax = driver::bios::DriverMode;
    pc.int10(r);
    d.m = Machine(pc, 0x1000, 0x1100);
  }

  platform::Adapter& adapter() { return pc.adapter(); }

  // Lit pixels of the visible screen.
  PixelSet lit() {
    std::vector<uint8_t> screen;
    adapter().screen(screen);
    PixelSet out;
    for (size_t i = 0; i < screen.size(); ++i)
      if (screen[i] != 0) out.insert({static_cast<int>(i % 1280), static_cast<int>(i / 1280)});
    return out;
  }

  // Set plane bits in all of video memory, off-screen part included: a write
  // that lands in the wrong bank is counted too.
  uint64_t planeBitsSet() const {
    uint64_t n = 0;
    for (uint32_t a = 0; a < platform::Adapter::PlaneBytes; ++a)
      n += static_cast<uint64_t>(std::popcount(pc.adapter().cell(a)));
    return n;
  }

  // True when exactly the given pixels are lit in colour 15 and nothing else
  // in video memory is set.
  bool drewExactly(const std::vector<Pixel>& expected) {
    PixelSet want = Set(expected);
    for (const Pixel& p : want)
      if (adapter().pixel(p.first, p.second) != 15) return false;
    return planeBitsSet() == 4u * want.size();
  }

  uint8_t planeByte(uint32_t address) const { return pc.adapter().planeByte(0, address); }

  platform::Pc pc;
  driver::Driver d;
};

TEST_F(RasterTest, HorizontalSpansWriteEdgeMasksAndWholeBytes) {
  struct Case {
    int16_t x1, x2;
    std::vector<uint8_t> bytes;  // row 0 from byte 0
  };
  const Case cases[] = {
      {0, 7, {0xFF}},
      {3, 5, {0x1C}},
      {3, 20, {0x1F, 0xFF, 0xF8}},
      {5, 5, {0x04}},
      {3, 7, {0x1F}},
      {3, 8, {0x1F, 0x80}},
      {8, 31, {0x00, 0xFF, 0xFF, 0xFF}},
      {0, 1279, std::vector<uint8_t>(160, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "span " << c.x1 << " to " << c.x2);
    adapter().fill(0);
    driver::RasterLine(d, c.x1, 0, c.x2, 0);
    for (uint32_t b = 0; b < c.bytes.size(); ++b) {
      EXPECT_EQ(adapter().cell(b), c.bytes[b] * 0x01010101u) << "byte " << b;
    }
    EXPECT_EQ(planeBitsSet(), 4u * static_cast<uint64_t>(c.x2 - c.x1 + 1));
  }
}

TEST_F(RasterTest, LinePixelSetsForEachPath) {
  struct Case {
    const char* path;
    int16_t x1, y1, x2, y2;
    PixelSet pixels;
  };
  const Case cases[] = {
      {"horizontal", 1, 2, 5, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {"vertical", 2, 1, 2, 4, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
      {"x-major", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {"x-major reversed", 4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {"x-major upward", 0, 2, 4, 0, {{0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 0}}},
      {"y-major", 0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {"y-major reversed", 2, 4, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {"y-major leftward", 2, 0, 0, 4, {{2, 0}, {2, 1}, {1, 2}, {1, 3}, {0, 4}}},
      {"45 degrees", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"45 degrees reversed", 3, 3, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"45 degrees leftward", 3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      {"45 degrees leftward reversed", 0, 3, 3, 0, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      {"45 degrees across a byte", 6, 0, 9, 3, {{6, 0}, {7, 1}, {8, 2}, {9, 3}}},
      {"45 degrees leftward across a byte", 9, 0, 6, 3, {{9, 0}, {8, 1}, {7, 2}, {6, 3}}},
      // d = 0 keeps the minor coordinate, counted from the left or top end.
      {"x-major tie", 0, 0, 2, 1, {{0, 0}, {1, 0}, {2, 1}}},
      {"x-major tie reversed", 2, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}}},
      {"y-major tie", 0, 0, 1, 2, {{0, 0}, {0, 1}, {1, 2}}},
      {"y-major tie reversed", 1, 2, 0, 0, {{0, 0}, {0, 1}, {1, 2}}},
      {"single pixel", 9, 9, 9, 9, {{9, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    adapter().fill(0);
    driver::RasterLine(d, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(lit(), c.pixels);
    EXPECT_EQ(Set(ReferenceLine(c.x1, c.y1, c.x2, c.y2)), c.pixels) << "the reference disagrees";
  }
}

TEST_F(RasterTest, WalkersStepTheBankWhereTheOffsetWraps) {
  // Column 0 from row 409 (bank 0, offset 65440) to row 410 (bank 1, offset 64).
  driver::RasterLine(d, 0, 409, 0, 410);
  EXPECT_EQ(lit(), (PixelSet{{0, 409}, {0, 410}}));
  EXPECT_EQ(planeByte(65440), 0x80);
  EXPECT_EQ(planeByte(0x10000 + 64), 0x80);

  // A span on row 409 whose first byte is the last of bank 0.
  adapter().fill(0);
  driver::RasterLine(d, 760, 409, 775, 409);
  EXPECT_EQ(planeByte(0xFFFF), 0xFF);
  EXPECT_EQ(planeByte(0x10000), 0xFF);
  EXPECT_EQ(planeBitsSet(), 4u * 16u);

  // Down and to the left: (768, 408) is in bank 0, one row down is bank 1
  // offset 0, one byte left of that is back in bank 0 at 0xFFFF, and the next
  // row is bank 1 again.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "drawn from the bottom end" : "drawn from the top end");
    adapter().fill(0);
    if (reversed)
      driver::RasterLine(d, 767, 416, 768, 400);
    else
      driver::RasterLine(d, 768, 400, 767, 416);
    std::vector<Pixel> want;
    for (int y = 400; y <= 416; ++y) want.push_back({y <= 408 ? 768 : 767, y});
    EXPECT_EQ(lit(), Set(want));
    EXPECT_EQ(planeByte(0xFFFF), 0x01);
    EXPECT_EQ(planeByte(0x10000), 0x00);
    EXPECT_TRUE(drewExactly(want));
  }
}

// Lines over each place where a row or a walk crosses a bank, in all
// directions, and random lines anywhere on the screen.
TEST_F(RasterTest, LinesMatchTheReferenceAcrossTheScreen) {
  struct Line {
    int16_t x1, y1, x2, y2;
  };
  std::vector<Line> lines = {
      {700, 405, 800, 414}, {800, 414, 700, 405}, {700, 414, 800, 405}, {800, 405, 700, 414}, {760, 380, 775, 440},
      {775, 380, 760, 440}, {200, 815, 300, 824}, {300, 824, 200, 815}, {250, 790, 262, 850}, {262, 790, 250, 850},
      {0, 0, 1279, 1023},   {1279, 0, 0, 1023},   {760, 400, 780, 420}, {780, 400, 760, 420}, {250, 810, 270, 830},
      {270, 810, 250, 830}, {0, 409, 1279, 409},  {0, 819, 1279, 819},  {767, 0, 767, 1023},  {0, 410, 1279, 820},
  };
  std::mt19937 rng(20251);
  std::uniform_int_distribution<int> anyX(0, 1279), anyY(0, 1023), near(-40, 40);
  for (int i = 0; i < 150; ++i) {
    int16_t x1 = static_cast<int16_t>(anyX(rng)), y1 = static_cast<int16_t>(anyY(rng));
    int16_t x2 = static_cast<int16_t>(anyX(rng)), y2 = static_cast<int16_t>(anyY(rng));
    lines.push_back({x1, y1, x2, y2});
  }
  // Short lines around the bank boundaries, where a wrong step shows at once.
  const int16_t centres[][2] = {{767, 409}, {255, 819}, {640, 410}, {640, 820}};
  for (int i = 0; i < 150; ++i) {
    const auto& c = centres[i % 4];
    auto clampX = [](int v) { return static_cast<int16_t>(std::clamp(v, 0, 1279)); };
    lines.push_back({clampX(c[0] + near(rng)), static_cast<int16_t>(c[1] + near(rng)), clampX(c[0] + near(rng)),
                     static_cast<int16_t>(c[1] + near(rng))});
  }
  for (Line l : lines) {
    // Straight lines must come ordered.
    if (l.y1 == l.y2 && l.x1 > l.x2) std::swap(l.x1, l.x2);
    if (l.x1 == l.x2 && l.y1 > l.y2) std::swap(l.y1, l.y2);
    adapter().fill(0);
    driver::RasterLine(d, l.x1, l.y1, l.x2, l.y2);
    if (!drewExactly(ReferenceLine(l.x1, l.y1, l.x2, l.y2))) {
      FAIL() << "RasterLine(" << l.x1 << ", " << l.y1 << ", " << l.x2 << ", " << l.y2 << ") differs from the reference";
    }
  }
}

TEST_F(RasterTest, DashedLinesStartAtTheLeftOrTopEnd) {
  struct Case {
    const char* name;
    int16_t x1, y1, x2, y2;
    PixelSet pixels;
  };
  const Case cases[] = {
      {"horizontal", 0, 0, 9, 0, {{0, 0}, {1, 0}, {4, 0}, {5, 0}, {8, 0}, {9, 0}}},
      {"horizontal reversed", 9, 0, 0, 0, {{0, 0}, {1, 0}, {4, 0}, {5, 0}, {8, 0}, {9, 0}}},
      {"vertical", 0, 0, 0, 9, {{0, 0}, {0, 1}, {0, 4}, {0, 5}, {0, 8}, {0, 9}}},
      {"vertical from the bottom", 0, 9, 0, 0, {{0, 0}, {0, 1}, {0, 4}, {0, 5}, {0, 8}, {0, 9}}},
      {"y-major from the bottom", 3, 9, 0, 0, {{0, 0}, {0, 1}, {1, 4}, {2, 5}, {3, 8}, {3, 9}}},
      {"45 degrees from the right", 9, 0, 0, 9, {{0, 9}, {1, 8}, {4, 5}, {5, 4}, {8, 1}, {9, 0}}},
      {"three pixels", 0, 0, 2, 0, {{0, 0}, {1, 0}}},
      {"single point", 4, 4, 4, 4, {{4, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter().fill(0);
    // A dashed line of three pixels first leaves the phase at 3; every line
    // starts its own dashes.
    driver::RasterDashedLine(d, 100, 100, 102, 100);
    driver::RasterDashedLine(d, c.x1, c.y1, c.x2, c.y2);
    PixelSet want = c.pixels;
    want.insert({100, 100});
    want.insert({101, 100});
    EXPECT_EQ(lit(), want);
    EXPECT_EQ(Set(ReferenceDashedLine(c.x1, c.y1, c.x2, c.y2)), c.pixels) << "the reference disagrees";
  }
}

TEST_F(RasterTest, DashedLinesMatchTheReference) {
  std::mt19937 rng(7331);
  std::uniform_int_distribution<int> anyX(0, 1279), anyY(0, 1023), len(-60, 60);
  for (int i = 0; i < 200; ++i) {
    int x1 = anyX(rng), y1 = anyY(rng), x2, y2;
    if (i % 2 == 0) {
      x2 = anyX(rng);
      y2 = anyY(rng);
    } else {
      x2 = std::clamp(x1 + len(rng), 0, 1279);
      y2 = std::clamp(y1 + len(rng), 0, 1023);
    }
    adapter().fill(0);
    driver::RasterDashedLine(d, static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                             static_cast<int16_t>(y2));
    if (!drewExactly(ReferenceDashedLine(x1, y1, x2, y2))) {
      FAIL() << "RasterDashedLine(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << ") differs from the reference";
    }
  }
}

// A drawn pixel of value v becomes v OR PlaneMask or v XOR PlaneMask; pixels
// the line does not cover keep their value.
TEST_F(RasterTest, DrawnPixelsCombineWithTheScreenByTheFunction) {
  struct Case {
    uint8_t function, planeMask, background, result;
  };
  const Case cases[] = {
      {driver::FunctionOr, 0x01, 2, 3},   {driver::FunctionOr, 0x04, 4, 4},  {driver::FunctionOr, 0x08, 7, 15},
      {driver::FunctionXor, 0x0F, 5, 10}, {driver::FunctionXor, 0x03, 3, 0}, {driver::FunctionXor, 0x00, 9, 9},
      {driver::FunctionOr, 0x00, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "function 0x" << std::hex << int(c.function) << " mask 0x" << int(c.planeMask)
                                    << " over " << std::dec << int(c.background));
    for (int x = 0; x < 24; ++x)
      for (int y = 0; y < 3; ++y) adapter().setPixel(x, y, c.background);
    d.s.PlaneMask = c.planeMask;
    d.s.DrawFunction = c.function;
    driver::RasterLine(d, 2, 1, 20, 1);
    EXPECT_EQ(adapter().pixel(2, 1), c.result);
    EXPECT_EQ(adapter().pixel(20, 1), c.result);
    EXPECT_EQ(adapter().pixel(1, 1), c.background);
    EXPECT_EQ(adapter().pixel(21, 1), c.background);
    EXPECT_EQ(adapter().pixel(10, 0), c.background);
    EXPECT_EQ(adapter().pixel(10, 2), c.background);
  }
}

TEST_F(RasterTest, XorTwiceRestoresTheScreen) {
  std::mt19937 rng(99);
  for (int y = 380; y < 440; ++y)
    for (int x = 700; x < 840; ++x) adapter().setPixel(x, y, static_cast<uint8_t>(rng() & 15));
  std::vector<uint8_t> before, after;
  adapter().screen(before);
  d.s.DrawFunction = driver::FunctionXor;
  d.s.PlaneMask = 0x0B;
  for (int pass = 0; pass < 2; ++pass) {
    driver::RasterLine(d, 700, 380, 839, 439);
    driver::RasterLine(d, 760, 409, 790, 409);
    driver::RasterLine(d, 770, 380, 765, 439);
    driver::RasterDashedLine(d, 839, 380, 700, 439);
    if (pass == 0) {
      adapter().screen(after);
      EXPECT_NE(after, before);
    }
  }
  adapter().screen(after);
  EXPECT_EQ(after, before);
}

TEST_F(RasterTest, PutPixelKeepsTheModeOfTheLastPreparePixelWrites) {
  d.s.PlaneMask = 0x01;
  driver::PreparePixelWrites(d);
  d.s.PlaneMask = 0x02;
  driver::PutPixel(d, 10, 10);
  driver::PutPixel(d, 767, 409);
  driver::PutPixel(d, 768, 409);
  EXPECT_EQ(adapter().pixel(10, 10), 1);
  EXPECT_EQ(adapter().pixel(767, 409), 1);
  EXPECT_EQ(adapter().pixel(768, 409), 1);
  // PlotPixel loads the draw mode itself.
  driver::PlotPixel(d, 11, 10);
  EXPECT_EQ(adapter().pixel(11, 10), 2);
  EXPECT_EQ(lit(), (PixelSet{{10, 10}, {767, 409}, {768, 409}, {11, 10}}));
}

}  // namespace
}  // namespace sis::test
