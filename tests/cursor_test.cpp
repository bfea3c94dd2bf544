// The cursor: the arrow over its save-under, its limits near the screen edges,
// and the XOR crosshair of style 1.
#include "driver/text/cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "driver/hw/registers.h"
#include "driver/state/drawing_state.h"
#include "driver_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using Screen = std::vector<uint8_t>;

// The arrow from its tip downward: W pixel value 15, # value 0, . unchanged.
const char* const Arrow[15] = {
    "W#......", "WW#.....", "WWW#....", "WWWW#...", "WWWWW#..", "WWWWWW#.", "WWWWWWW#", "WWWW####",
    "WW#WW#..", "W##WW#..", "#..#WW#.", "...#WW#.", "....#WW#", "....#WW#", "....####",
};

constexpr int Hidden = 0x7FFF;
constexpr uint32_t Bank2 = 0x20000;  // video memory address of bank 2, offset 0

class CursorTest : public DriverTest {
 protected:
  CursorTest() { openFullScreen(); }

  void place(int show, int x, int y) { call("PlaceCursor", {show, x, y}); }
  int style(long s) { return call("SetCursorStyle", {s}).ax & 0xFF; }

  Screen screen() {
    Screen s;
    host.pc().adapter().screen(s);
    return s;
  }

  // Seeded noise in every pixel value around (x, y), the rest of the screen 0.
  Screen noise(int x, int y, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int r = y - 20; r < y + 40; ++r)
      for (int c = x - 24; c < x + 40; ++c) host.pc().adapter().setPixel(c, r, static_cast<uint8_t>(rng() & 15));
    return screen();
  }

  // The screen expected with the first rows of the arrow drawn at (px, py).
  static Screen withArrow(Screen s, int px, int py, int rows = 15) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 8; ++c) {
        char p = Arrow[r][c];
        if (p != '.') s[static_cast<size_t>((py + r) * 1280 + px + c)] = p == 'W' ? 15 : 0;
      }
    return s;
  }

  // XOR 7 along the column and the row of the crosshair, within the window's pixels.
  static Screen withCrosshair(Screen s, int px, int py, int left, int top, int right, int bottom) {
    for (int r = top; r <= bottom; ++r) s[static_cast<size_t>(r * 1280 + px)] ^= 7;
    for (int c = left; c <= right; ++c) s[static_cast<size_t>(py * 1280 + c)] ^= 7;
    return s;
  }

  void expectScreen(const Screen& want) {
    Screen got = screen();
    ASSERT_EQ(got.size(), want.size());
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != want[i] && wrong++ == 0) first = i;
    EXPECT_EQ(wrong, 0u) << "first at (" << first % 1280 << ", " << first / 1280 << "): " << int(got[first])
                         << " instead of " << int(want[first]);
  }

  void expectHidden() {
    auto s = state();
    EXPECT_EQ(s.CursorVisible, 0);
    EXPECT_EQ(s.CursorX, Hidden);
    EXPECT_EQ(s.CursorY, Hidden);
  }

  // Write mode 0, function OR, all planes, bank 0: what the raster expects.
  void expectRegistersReset() {
    auto& a = host.pc().adapter();
    EXPECT_EQ(a.mode() & 3, 0);
    EXPECT_EQ(a.dataRotate() & 0x18, driver::FunctionOr);
    EXPECT_EQ(a.mapMask(), 0x0F);
    EXPECT_EQ(a.bankRegister(), 0);
  }
};

// Over any picture, at aligned and unaligned columns and across the bank
// boundaries (rows 409 and 819 change bank inside the row, 409 to 410 between
// rows), the arrow replaces exactly its pixels and hiding puts them all back.
TEST_F(CursorTest, ArrowIsDrawnOverItsSaveUnderAndRemovedExactly) {
  struct Case {
    int x, y;
    uint8_t bytesPerRow, bank;
    uint16_t offset;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 0x0000},     {101, 37, 2, 0, 37 * 160 + 12},   {767, 400, 2, 0, 400 * 160 + 95},
      {760, 409, 1, 0, 0xFFFF}, {250, 810, 2, 1, 0xFA40 + 31},    {255, 819, 2, 1, 0xFFFF},
      {256, 819, 1, 2, 0x0000}, {1271, 1008, 2, 2, 0x7600 + 158}, {1272, 1008, 1, 2, 0x7600 + 159},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tip at (" << c.x << ", " << c.y << ")");
    // The SaveArea of SaveRect lies right behind the save-under.
    for (uint32_t a = 0x80E8; a < 0x8200; ++a) host.pc().adapter().setCell(Bank2 + a, a * 0x01030507u);
    Screen before = noise(c.x, c.y, seed++);

    place(1, c.x, c.y);
    expectScreen(withArrow(before, c.x, c.y));
    auto s = state();
    EXPECT_EQ(s.CursorVisible, 1);
    EXPECT_EQ(s.CursorX, c.x);
    EXPECT_EQ(s.CursorY, c.y);
    EXPECT_EQ(s.cursor.sprite.rows, 15);
    EXPECT_EQ(s.cursor.sprite.bytesPerRow, c.bytesPerRow);
    EXPECT_EQ(s.cursor.sprite.bank, c.bank);
    EXPECT_EQ(s.cursor.sprite.offset, c.offset);
    expectRegistersReset();

    place(0, 0, 0);
    expectScreen(before);
    expectHidden();
    expectRegistersReset();
    for (uint32_t a = 0x80E8; a < 0x8200; ++a) ASSERT_EQ(host.pc().adapter().cell(Bank2 + a), a * 0x01030507u);
    host.pc().adapter().fill(0);
  }
}

// The save-under holds the covered bytes of all four planes, row after row,
// from bank 2 offset 0x80C8.
TEST_F(CursorTest, SaveUnderIsPackedAtTheCursorSaveArea) {
  auto& a = host.pc().adapter();
  for (uint32_t i = 0; i < 0x40000; ++i) a.setCell(i, i * 0x9E3779B1u);
  const uint32_t top = 0x10000 + 0xFA40 + 31;  // tip (250, 810): bank 1, two bytes a row
  place(1, 250, 810);
  for (uint32_t r = 0; r < 15; ++r)
    for (uint32_t b = 0; b < 2; ++b) {
      uint32_t screenByte = top + r * 160 + b;
      EXPECT_EQ(a.cell(Bank2 + 0x80C8 + r * 2 + b), screenByte * 0x9E3779B1u) << "row " << r << " byte " << b;
    }
}

// Near the bottom only the rows above row 1023 are drawn; at 1023, or with a
// tip column whose arrow would be cut at the right edge, the cursor hides.
TEST_F(CursorTest, RowsAndColumnsNearTheScreenEdges) {
  struct Case {
    int x, y;
    int rows;  // 0: hidden
  };
  const Case cases[] = {
      {40, 1008, 15},  {41, 1009, 14}, {42, 1010, 13}, {43, 1022, 1},   {44, 1023, 0},
      {1272, 500, 15}, {1273, 500, 0}, {1279, 0, 0},   {1272, 1022, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tip at (" << c.x << ", " << c.y << ")");
    Screen before = noise(c.x < 1250 ? c.x : 1250, c.y < 990 ? c.y : 990, static_cast<uint32_t>(c.x));
    place(1, c.x, c.y);
    if (c.rows == 0) {
      expectScreen(before);
      expectHidden();
    } else {
      expectScreen(withArrow(before, c.x, c.y, c.rows));
      EXPECT_EQ(state().cursor.sprite.rows, c.rows);
      EXPECT_EQ(state().CursorVisible, 1);
    }
    place(0, 0, 0);
    expectScreen(before);
    host.pc().adapter().fill(0);
  }
}

// A position left of or above the clip window hides the cursor, and so does a
// window, origin or position that maps the tip left of or above the screen or
// beyond column 32,767 (outside the host's contract): no pixel changes.
TEST_F(CursorTest, PositionsThatHideTheCursor) {
  struct Case {
    const char* what;
    int xmin, ymin, originX, originY;
    int x, y;
  };
  const Case cases[] = {
      {"left of the window", 100, 100, 0, 0, 99, 300},     {"above the window", 100, 100, 0, 0, 300, 99},
      {"x - xmin wraps negative", -1, 0, 0, 0, 32767, 10}, {"tip left of the screen", 0, 0, -5, 0, 3, 10},
      {"tip above the screen", 0, 0, 0, -1, 10, 0},        {"tip column near 32767", 0, 0, 0, 0, 32765, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen before = noise(60, 60, 7);
    call("SetClipWindow", {0, 0, 1279, 1023});
    call("SetOrigin", {0, 0});
    place(1, 50, 50);
    call("SetClipWindow", {c.xmin, c.ymin, 32767, 32767});
    call("SetOrigin", {c.originX, c.originY});
    place(1, c.x, c.y);
    expectScreen(before);
    expectHidden();
    host.pc().adapter().fill(0);
  }
}

// The tip is the MapToPixel of the position: offset from the window's corner,
// divided through the ScaleMap, plus the origin.
TEST_F(CursorTest, PositionIsMappedLikeAnyPoint) {
  call("CloseGraphics");
  open(3);
  call("SetClipWindow", {100, 200, 3000, 3000});
  call("SetScale", {3});
  call("SetOrigin", {30, 40});
  Screen before = noise(60, 70, 3);
  place(1, 200, 300);  // (100 / 3 + 30, 100 / 3 + 40)
  expectScreen(withArrow(before, 63, 73));
}

// Each call takes the cursor from what it showed to the new state; hiding a
// hidden cursor changes nothing. Drawing under the arrow is undone with it, in
// whole bytes: the save-under holds the two bytes an unaligned arrow touches.
TEST_F(CursorTest, MovesAndHides) {
  Screen before = noise(300, 300, 11);
  place(0, 300, 300);
  expectScreen(before);
  expectHidden();
  place(1, 300, 300);
  place(1, 305, 310);
  expectScreen(withArrow(before, 305, 310));
  place(1, 305, 310);
  expectScreen(withArrow(before, 305, 310));
  call("Line", {300, 315, 325, 315});  // partly under the arrow
  Screen drawn = screen();
  place(0, 0, 0);
  for (int x = 300; x <= 325; ++x) {
    bool saved = x >= 304 && x < 320;  // bytes 38 and 39
    uint8_t want = saved ? before[315 * 1280 + x] : drawn[315 * 1280 + x];
    EXPECT_EQ(pixel(x, 315), want) << "x " << x;
  }
  Screen after = screen();
  place(0, 0, 0);
  expectScreen(after);
  expectHidden();
}

// Style 1 adds an XOR crosshair in colour 8 through the window; where its lines
// cross the pixel shows its own value. A move redraws only a changed
// coordinate, and the drawing state is left at colour 8, OR, default map.
TEST_F(CursorTest, CrosshairFollowsTheCursor) {
  call("SetClipWindow", {100, 50, 600, 400});
  call("SetOrigin", {100, 50});
  auto& a = host.pc().adapter();
  for (int y = 0; y < 1024; y += 3)
    for (int x = 0; x < 1280; ++x) a.setPixel(x, y, static_cast<uint8_t>((x + y) & 15));
  Screen before = screen();
  // The window's pixels: columns 100 to 600, rows 50 to 400.
  auto expectAt = [&](int x, int y) { expectScreen(withArrow(withCrosshair(before, x, y, 100, 50, 600, 400), x, y)); };

  EXPECT_EQ(style(1), 0);
  EXPECT_EQ(state().CursorStyle, 1);
  call("SetHighlightMode");
  call("SetColor", {3});
  place(1, 200, 100);
  expectAt(200, 100);
  auto s = state();
  EXPECT_EQ(s.Color, 8);
  EXPECT_EQ(s.PlaneMask, 7);
  EXPECT_EQ(s.DrawFunction, driver::FunctionOr);
  EXPECT_EQ(s.ColorMap, driver::DefaultColorMap);
  EXPECT_EQ(s.CurrentPosition.x, 600);  // the horizontal line was drawn last
  EXPECT_EQ(s.CurrentPosition.y, 100);

  // Only x changes: only the vertical line moves, and it is drawn last.
  place(1, 250, 100);
  expectAt(250, 100);
  EXPECT_EQ(state().CurrentPosition.x, 250);
  EXPECT_EQ(state().CurrentPosition.y, 400);
  // Only y changes.
  place(1, 250, 220);
  expectAt(250, 220);
  EXPECT_EQ(state().CurrentPosition.x, 600);
  EXPECT_EQ(state().CurrentPosition.y, 220);

  // The same place again leaves the drawing state alone.
  call("SetColor", {3});
  call("SetXorMode");
  place(1, 250, 220);
  expectAt(250, 220);
  EXPECT_EQ(state().Color, 3);
  EXPECT_EQ(state().DrawFunction, driver::FunctionXor);

  // Hiding by the style change erases the crosshair with the arrow.
  EXPECT_EQ(style(0), 1);
  expectScreen(before);
  expectHidden();
  EXPECT_EQ(state().CursorStyle, 0);
  EXPECT_EQ(state().Color, 8);
}

// Any style but 1 is the arrow alone, and only the low byte is kept; the move
// then leaves colour and mode as the host set them.
TEST_F(CursorTest, OtherStylesDrawTheArrowOnly) {
  Screen before = noise(400, 400, 5);
  EXPECT_EQ(style(0x0105), 0);
  EXPECT_EQ(state().CursorStyle, 5);
  call("SetColor", {4});
  call("SetXorMode");
  place(1, 400, 400);
  expectScreen(withArrow(before, 400, 400));
  EXPECT_EQ(state().Color, 4);
  EXPECT_EQ(state().DrawFunction, driver::FunctionXor);
  EXPECT_EQ(style(0x0201), 5);
  expectScreen(before);
}

// Outside the arrow's limits the crosshair stays where it was drawn, and is
// erased from where it is by the next call, though the cursor counts as
// hidden. A position of 32,767 is a real position for the crosshair.
TEST_F(CursorTest, CrosshairOfAHiddenArrowIsErasedLater) {
  style(1);
  struct Case {
    const char* what;
    int xmin, ymin, xmax, ymax;
    int x, y;
    int px, py;  // the crosshair's pixels; -1 where that line is clipped away
  };
  const Case cases[] = {
      {"tip column 1275", 0, 0, 1279, 1023, 1275, 300, 1275, 300},
      {"tip row 1023", 0, 0, 1279, 1023, 500, 1023, 500, 1023},
      {"left of the window", 100, 100, 1379, 1123, 50, 300, -1, 200},
      {"x at 32767", 31488, 0, 32767, 1023, 32767, 300, 1279, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    call("SetClipWindow", {c.xmin, c.ymin, c.xmax, c.ymax});
    Screen before = screen();
    place(1, c.x, c.y);
    expectHidden();
    Screen want = before;
    if (c.px >= 0)
      for (int r = 0; r < 1024; ++r) want[static_cast<size_t>(r * 1280 + c.px)] ^= 7;
    for (int col = 0; col < 1280; ++col) want[static_cast<size_t>(c.py * 1280 + col)] ^= 7;
    expectScreen(want);

    // Moving on erases the old lines; the arrow shows at the new place.
    place(1, c.xmin + 640, c.ymin + 512);
    expectScreen(withArrow(withCrosshair(before, 640, 512, 0, 0, 1279, 1023), 640, 512));
    place(1, c.x - 1, c.y - 1);
    place(0, 0, 0);
    expectScreen(before);
    expectHidden();
  }
}

// OpenGraphics clears the screen and the style: a crosshair shown before the
// close is not erased from the new screen.
TEST_F(CursorTest, ReopenForgetsTheOldCrosshair) {
  style(1);
  place(1, 300, 300);
  call("CloseGraphics");
  openFullScreen();
  EXPECT_EQ(state().CursorStyle, 0);
  EXPECT_EQ(style(1), 0);
  place(1, 400, 500);
  expectScreen(withArrow(withCrosshair(Screen(1280 * 1024, 0), 400, 500, 0, 0, 1279, 1023), 400, 500));
}

// With PatternLine as the line routine the crosshair is dashed, and the same
// dashes are XORed away again.
TEST(CursorDriverTest, DashedCrosshairIsErasedExactly) {
  platform::Pc pc;
  Regs r;
  r.ax = driver::bios::DriverMode;
  pc.int10(r);
  driver::Driver d;
  d.m = Machine(pc, 0x1000, 0x1100);
  d.s.ClipWindow = driver::Rect16{0, 0, 1279, 1023};
  driver::SelectLineRoutine(d, true);
  d.s.CursorStyle = driver::CrosshairStyle;

  driver::PlaceCursor(d, 1, 321, 654);
  EXPECT_EQ(pc.adapter().pixel(321, 0), 7);
  EXPECT_EQ(pc.adapter().pixel(321, 2), 0);
  EXPECT_EQ(pc.adapter().pixel(0, 654), 7);
  EXPECT_EQ(pc.adapter().pixel(2, 654), 0);
  driver::PlaceCursor(d, 1, 700, 100);
  driver::PlaceCursor(d, 0, 0, 0);
  std::vector<uint8_t> s;
  pc.adapter().screen(s);
  EXPECT_EQ(std::count(s.begin(), s.end(), 0), static_cast<std::ptrdiff_t>(s.size()));
}

}  // namespace
}  // namespace sis::test
