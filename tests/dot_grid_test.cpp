// Dot grids: counts, the truncated pixel step, offsets and the origin.
#include "driver/figures/dot_grid.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "bare_driver.h"
#include "driver/hw/framebuffer.h"
#include "driver/hw/raster.h"
#include "driver_fixture.h"

namespace sis::test {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// The dots of columns x0, x0 + step, ... and rows y0, y0 + step, ...
Pixels Grid(int x0, int y0, int step, int columns, int rows) {
  Pixels out;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) out.insert({x0 + c * step, y0 + r * step});
  return out;
}

class DotGridTest : public DriverTest {
 protected:
  void SetUp() override { open(4); }
  void clear() { host.pc().adapter().fill(0); }
};

TEST_F(DotGridTest, CountsStepAndFirstDot) {
  struct Case {
    const char* what;
    int scale;
    int xmin, ymin, xmax, ymax, originX, originY;
    int pitch, ox, oy;
    Pixels want;
  };
  const Case cases[] = {
      {"whole screen, pitch 10", 1, 0, 0, 1279, 1023, 0, 0, 10, 0, 0, Grid(0, 0, 10, 128, 103)},
      {"offsets 5", 1, 0, 0, 100, 100, 0, 0, 10, 5, 5, Grid(5, 5, 10, 10, 10)},
      {"pitch beyond the window", 1, 0, 0, 100, 50, 0, 0, 200, 0, 0, Grid(0, 0, 0, 1, 1)},
      {"pitch beyond the window, offset", 1, 0, 0, 100, 50, 0, 0, 200, 30, 40, Grid(30, 40, 0, 1, 1)},
      // 512 columns and 410 rows 2 pixels apart: the step is truncated, so the
      // grid ends at pixel 1022 of a window 1279 pixels wide.
      {"scale 4, pitch 10", 4, 0, 0, 5119, 4095, 0, 0, 10, 0, 0, Grid(0, 0, 2, 512, 410)},
      // The window's corner maps to the origin; the offset is divided like the pitch.
      {"scale 3, origin", 3, 300, 600, 599, 899, 40, 50, 7, 8, 13, Grid(40 + 2, 50 + 4, 2, 42, 41)},
      {"window narrower than the offset", 1, 0, 0, 20, 100, 0, 0, 10, 21, 0, {}},
      {"window lower than the offset", 1, 0, 0, 100, 20, 0, 0, 10, 0, 21, {}},
      {"offset on the window's edge", 1, 0, 0, 20, 20, 0, 0, 10, 20, 20, Grid(20, 20, 0, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    call("SetScale", {c.scale});
    call("SetClipWindow", {c.xmin, c.ymin, c.xmax, c.ymax});
    call("SetOrigin", {c.originX, c.originY});
    call("MoveTo", {77, 88});
    if (c.ox == 0 && c.oy == 0)
      call("DrawDotGrid", {c.pitch});
    else
      call("DrawDotGridOffset", {c.pitch, c.ox, c.oy});
    EXPECT_EQ(lit(), c.want);
    EXPECT_EQ(state().CurrentPosition.x, 77);
    EXPECT_EQ(state().CurrentPosition.y, 88);
  }
}

TEST_F(DotGridTest, DotsCombineByTheDrawingFunction) {
  call("SetClipWindow", {0, 0, 99, 99});
  call("SetOrigin", {0, 0});
  call("SetColor", {5});
  call("DrawDotGrid", {25});
  EXPECT_EQ(count(5), 16u);
  call("SetXorMode");
  call("SetColor", {15});
  call("DrawDotGridOffset", {50, 0, 0});
  EXPECT_EQ(pixel(0, 0), 10);
  EXPECT_EQ(pixel(25, 0), 5);
  EXPECT_EQ(pixel(50, 50), 10);
}

// A pitch below the scale puts every dot of an axis on one pixel: OR gives one
// dot, XOR toggles it once per dot, so the parity of the count decides.
TEST_F(DotGridTest, StepOfZeroPlotsTheSameAsEveryDot) {
  call("SetScale", {4});
  call("SetOrigin", {10, 20});
  struct Case {
    int xmax, ymax;
    bool xor_;
    uint8_t want;
  };
  const Case cases[] = {
      {399, 399, false, 15},  // 400 x 400 dots
      {399, 399, true, 0},    // an even number of toggles
      {400, 400, true, 15},   // 401 x 401: odd
      {400, 399, true, 0},    // 401 x 400: even
      {399, 400, true, 0},    // 400 x 401: two dots on one pixel of each row
  };
  for (const Case& c : cases) {
    clear();
    call(c.xor_ ? "SetXorMode" : "SetNormalMode");
    call("SetClipWindow", {0, 0, c.xmax, c.ymax});
    call("DrawDotGrid", {1});
    EXPECT_EQ(pixel(10, 20), c.want) << c.xmax << " x " << c.ymax << (c.xor_ ? " xor" : " or");
    EXPECT_EQ(lit().size(), c.want != 0 ? 1u : 0u);
  }
}

// Out of contract: a pitch of 0 or below draws nothing; a negative offset keeps
// the dots of its lattice that lie inside the window.
TEST_F(DotGridTest, PitchAndOffsetsOutsideTheContract) {
  call("SetClipWindow", {0, 0, 50, 50});
  call("SetOrigin", {0, 0});
  for (long pitch : {0L, -1L, -10L, -32768L}) {
    call("DrawDotGrid", {pitch});
    call("DrawDotGridOffset", {pitch, 3, 3});
    call("DrawDotGridOffset", {pitch, -3, -3});
  }
  EXPECT_TRUE(lit().empty());
  call("DrawDotGridOffset", {10, -3, -20});
  EXPECT_EQ(lit(), Grid(7, 0, 10, 5, 6));
  clear();
  call("DrawDotGridOffset", {10, -32768, -1});
  EXPECT_EQ(lit(), Grid(2, 9, 10, 5, 5));
}

// A window far larger than the screen, through the entries on the engine
// under test: every byte of video memory and the bank register as a
// PutPixel a dot leaves them.
TEST_F(DotGridTest, GridOverTheWholePlaneOnEitherEngine) {
  struct Case {
    int xmin, ymin, xmax, ymax, originX, originY, pitch;
    bool xor_;
  };
  const Case cases[] = {{0, 0, 32767, 32767, 0, 0, 9, true}, {-16384, -1000, 16383, 31767, 300, -200, 13, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    host.pc().adapter().fill(0x01020304u);
    call(c.xor_ ? "SetXorMode" : "SetNormalMode");
    call("SetColor", {11});
    call("SetClipWindow", {c.xmin, c.ymin, c.xmax, c.ymax});
    call("SetOrigin", {c.originX, c.originY});
    call("DrawDotGrid", {c.pitch});

    platform::Pc plainPc;
    Regs r;
    r.ax = driver::bios::DriverMode;
    plainPc.int10(r);
    plainPc.adapter().fill(0x01020304u);
    driver::Driver plain;
    plain.m = Machine(plainPc, 0x1000, 0x1100);
    plain.s = state();
    driver::PreparePixelWrites(plain);
    int n = (c.xmax - c.xmin) / c.pitch + 1, rows = (c.ymax - c.ymin) / c.pitch + 1;
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < n; ++i)
        driver::PutPixel(plain, static_cast<int16_t>(c.originX + i * c.pitch),
                         static_cast<int16_t>(c.originY + j * c.pitch));
    uint32_t a = 0;
    while (a < 0x40000 && host.pc().adapter().cell(a) == plainPc.adapter().cell(a)) ++a;
    EXPECT_EQ(a, 0x40000u) << "the first cell that differs";
    EXPECT_EQ(host.pc().adapter().bankRegister(), plainPc.adapter().bankRegister());
  }
}

// Each row is addressed once and its dots written a byte at a time, and a
// grid of more dots than the screen has pixels writes each byte of video
// memory once; the video memory and the bank register must come out as the
// plain grid leaves them, one PutPixel a dot, with windows, scales and
// origins that put dots off the screen (where the 16-bit column wraps and
// rows run into other banks) as well as on it, under OR and XOR.
class DotGridMemoryTest : public BareDriverTest {
 protected:
  struct Grid {
    int16_t scale, pitch;
    driver::Rect16 window;
    driver::Point16 origin;
    int16_t ox, oy;
    uint8_t function;
  };

  void expectPlainGrid(const Grid& c) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " pitch " << c.pitch << " window " << c.window.xmin << " "
                                    << c.window.ymin << " " << c.window.xmax << " " << c.window.ymax << " origin "
                                    << c.origin.x << " " << c.origin.y << " offsets " << c.ox << " " << c.oy
                                    << " function " << int{c.function});
    platform::Pc plainPc;
    Regs r;
    r.ax = driver::bios::DriverMode;
    plainPc.int10(r);
    driver::Driver plain;
    plain.m = Machine(plainPc, 0x1000, 0x1100);
    for (driver::Driver* x : {&d, &plain}) {
      x->s.ClipWindow = c.window;
      x->s.ScaleDivisor = static_cast<uint16_t>(c.scale);
      x->s.Origin = c.origin;
      x->s.DrawFunction = c.function;
      x->s.PlaneMask = 0x0B;
    }
    pc.adapter().fill(0x01020304u);
    plainPc.adapter().fill(0x01020304u);
    driver::ResetBank(d);
    driver::ResetBank(plain);
    driver::DrawDotGridOffset(d, c.pitch, c.ox, c.oy);

    // The grid as written out: counts, step and first dot, then every dot.
    int16_t w = static_cast<int16_t>(c.window.xmax - c.window.xmin - c.ox),
            h = static_cast<int16_t>(c.window.ymax - c.window.ymin - c.oy);
    if (w >= 0 && h >= 0) {
      uint32_t columns = static_cast<uint16_t>(w) / c.pitch + 1u, rows = static_cast<uint16_t>(h) / c.pitch + 1u;
      int16_t step = static_cast<int16_t>(c.pitch / c.scale);
      int16_t x0 = static_cast<int16_t>(c.ox / c.scale + c.origin.x),
              y = static_cast<int16_t>(c.oy / c.scale + c.origin.y);
      driver::PreparePixelWrites(plain);
      for (uint32_t row = 0; row < rows; ++row, y = static_cast<int16_t>(y + step))
        for (uint32_t n = 0, x = static_cast<uint16_t>(x0); n < columns; ++n, x += static_cast<uint16_t>(step))
          driver::PutPixel(plain, static_cast<int16_t>(x), y);
    }
    uint32_t a = 0;
    while (a < 0x40000 && pc.adapter().cell(a) == plainPc.adapter().cell(a)) ++a;
    ASSERT_EQ(a, 0x40000u) << "the first cell that differs";
    ASSERT_EQ(pc.adapter().bankRegister(), plainPc.adapter().bankRegister());
  }
};

TEST_F(DotGridMemoryTest, RowsWrittenAByteAtATimeMatchTheDotByDotGrid) {
  std::mt19937 g(16);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  for (int i = 0; i < 150; ++i) {
    int16_t scale = static_cast<int16_t>(pick(1, 4));
    int16_t pitch = static_cast<int16_t>(i % 5 == 0 ? pick(1, scale) : pick(1, 40));
    int16_t xmin = static_cast<int16_t>(pick(-32768, 32000)), ymin = static_cast<int16_t>(pick(-32768, 32000));
    // Small enough for the plain grid: at most about 200,000 dots.
    int16_t width = static_cast<int16_t>(pick(0, std::min(32767, pitch * 400))),
            height = static_cast<int16_t>(pick(0, std::min(32767, pitch * 400)));
    driver::Rect16 window{xmin, ymin, static_cast<int16_t>(xmin + width), static_cast<int16_t>(ymin + height)};
    if (window.xmax < window.xmin || window.ymax < window.ymin) continue;
    driver::Point16 origin{static_cast<int16_t>(pick(-3000, 3000)), static_cast<int16_t>(pick(-1000, 2000))};
    expectPlainGrid({scale, pitch, window, origin, static_cast<int16_t>(pick(0, 30)), static_cast<int16_t>(pick(0, 30)),
                     i % 2 == 0 ? driver::FunctionXor : driver::FunctionOr});
  }
}

// Grids of 1.3 to 4 million dots, most of them off the screen: rows that
// share a start in video memory, columns that wrap, dots on one pixel.
TEST_F(DotGridMemoryTest, GridsLargerThanTheScreenMatchTheDotByDotGrid) {
  std::mt19937 g(20);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  const Grid fixed[] = {
      // Pitch 1 over 1,400 x 1,000 units from the origin: on the screen and past its right edge.
      {1, 1, {0, 0, 1399, 999}, {0, 0}, 0, 0, driver::FunctionXor},
      // Rows 2,048 apart share their starts: under XOR pairs of them cancel.
      {1, 8, {0, 0, 32767, 32767}, {5, 3}, 0, 0, driver::FunctionXor},
      {1, 16, {-16384, -16384, 16383, 16383}, {-100, -300}, 3, 9, driver::FunctionOr},
      {1, 24, {-16384, -16384, 16383, 16383}, {700, 500}, 0, 0, driver::FunctionXor},
      // Scale 2: half the pitch in pixels.
      {2, 3, {0, 0, 4999, 4999}, {-2000, 100}, 1, 2, driver::FunctionOr},
  };
  for (const Grid& c : fixed) expectPlainGrid(c);
  for (int i = 0; i < 8; ++i) {
    int16_t pitch = static_cast<int16_t>(pick(1, 12));
    int columns = pick(1400, 2400), rows = 4000000 / columns;
    int16_t width = static_cast<int16_t>(std::min(32767, pitch * (columns - 1)));
    int16_t height = static_cast<int16_t>(std::min(32767, pitch * (rows - 1)));
    int16_t xmin = static_cast<int16_t>(pick(-32768, 32767 - width));
    int16_t ymin = static_cast<int16_t>(pick(-32768, 32767 - height));
    driver::Rect16 window{xmin, ymin, static_cast<int16_t>(xmin + width), static_cast<int16_t>(ymin + height)};
    driver::Point16 origin{static_cast<int16_t>(pick(-32768, 32767)), static_cast<int16_t>(pick(-32768, 32767))};
    expectPlainGrid({1, pitch, window, origin, static_cast<int16_t>(pick(0, pitch - 1)),
                     static_cast<int16_t>(pick(0, pitch - 1)), i % 2 == 0 ? driver::FunctionXor : driver::FunctionOr});
  }
}

}  // namespace
}  // namespace sis::test
