// The colour entries and the three draw modes, through the entry table.
#include <cstdint>
#include <random>
#include <vector>

#include "driver_fixture.h"

namespace sis::test {
namespace {

// Sets colours and draw modes through driver calls, then checks the driver's state, the pixels
// that lines leave on the adapter, or both. The fixture opens the full screen before each test
// body runs. Backgrounds go straight to the adapter, so they don't depend on the colour or mode
// under test. The order of mode and colour calls matters: leaving highlight mode resets the map at
// once, but the planes follow only at the next SetColor.
class ColorTest : public DriverTest {
 protected:
  ColorTest() { openFullScreen(); }

  uint8_t getColor() { return static_cast<uint8_t>(call("GetColor").ax); }

  // A relative line of length zero still plots its one pixel.
  void dot(int x, int y) {
    call("MoveTo", {x, y});
    call("LineRel", {0, 0});
  }

  void background(int x1, int y1, int x2, int y2, uint8_t v) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) host.pc().adapter().setPixel(x, y, v);
  }
};

// Colours 7 and 8 exchange their planes; every other colour c draws pixel value c.
TEST_F(ColorTest, EachColourSelectsItsPlanes) {
  const uint8_t planeMasks[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08,
                                  0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(testing::Message() << "colour " << c);
    call("SetColor", {c});
    EXPECT_EQ(state().PlaneMask, planeMasks[c]);
    EXPECT_EQ(getColor(), c);
    // A fresh column for each colour, since normal mode would OR a new dot into an old one.
    dot(2 * c, 0);
    EXPECT_EQ(pixel(2 * c, 0), planeMasks[c]);
  }
}

// A colour above 15 leaves colour and planes alone; GetColor answers 0xFF once.
// Only the low byte of the argument counts.
TEST_F(ColorTest, ColoursAbove15AreRejected) {
  struct Case {
    long argument;
    bool rejected;
    uint8_t colour;
  };
  // 0x0110 has low byte 0x10, which is 16 and rejected; 0x0105 has low byte 5 and is accepted.
  const Case cases[] = {
      {16, true, 9}, {0xFF, true, 9}, {0x80, true, 9}, {0x0110, true, 9}, {0x0105, false, 5}, {0xFF0C, false, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SetColor(0x" << std::hex << c.argument << ")");
    call("SetColor", {9});
    call("SetColor", {c.argument});
    // Comparing the mask with the colour itself works because 5, 9 and 12 map to themselves; 7 or
    // 8 would not.
    EXPECT_EQ(state().PlaneMask, c.colour);
    EXPECT_EQ(getColor(), c.rejected ? 0xFF : c.colour);
    EXPECT_EQ(getColor(), c.colour);
    EXPECT_EQ(getColor(), c.colour);
  }
}

TEST_F(ColorTest, NormalModeOrsTheColourIntoThePixel) {
  struct Case {
    uint8_t colour, background, result;
  };
  // Colour 8 selects planes 7, so over 8 it gives 7 | 8 = 15. Colour 4 over 4 stays 4, where XOR
  // would give 0.
  const Case cases[] = {{1, 2, 3}, {4, 4, 4}, {8, 8, 15}, {0, 6, 6}};
  for (const Case& c : cases) {
    background(0, 0, 15, 0, c.background);
    call("SetColor", {c.colour});
    call("Line", {2, 0, 12, 0});
    EXPECT_EQ(pixel(2, 0), c.result) << "colour " << int(c.colour) << " over " << int(c.background);
    EXPECT_EQ(pixel(12, 0), c.result);
    EXPECT_EQ(pixel(13, 0), c.background);
  }
}

TEST_F(ColorTest, XorModeDrawnTwiceLeavesTheScreenUnchanged) {
  std::mt19937 rng(5);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) host.pc().adapter().setPixel(x, y, static_cast<uint8_t>(rng() & 15));
  std::vector<uint8_t> before, after;
  host.pc().adapter().screen(before);
  call("SetXorMode");
  call("SetColor", {6});
  EXPECT_EQ(state().DrawFunction, 0x18);
  for (int pass = 0; pass < 2; ++pass) {
    call("Line", {0, 0, 63, 40});
    call("Line", {5, 0, 5, 63});
    // The dashes cancel only if the pattern falls on the same pixels in both passes.
    call("PatternLine", {63, 0, 0, 63});
  }
  host.pc().adapter().screen(after);
  EXPECT_EQ(after, before);
}

TEST_F(ColorTest, HighlightModeInvertsAllPlanesForEveryColourButZero) {
  call("SetColor", {3});
  call("SetHighlightMode");
  auto s = state();
  EXPECT_EQ(s.PlaneMask, 0x0F);
  EXPECT_EQ(s.DrawFunction, 0x18);
  EXPECT_EQ(s.Color, 3) << "the mode leaves the colour byte alone";
  EXPECT_EQ(s.ColorMap[0], 0);
  for (int c = 1; c < 16; ++c) EXPECT_EQ(s.ColorMap[static_cast<size_t>(c)], 15);

  background(0, 0, 15, 0, 5);
  call("SetColor", {3});
  // GetColor answers the mapped value, 15, not the 3 passed in.
  EXPECT_EQ(getColor(), 15);
  call("Line", {0, 0, 7, 0});
  // 5 ^ 15 = 10.
  EXPECT_EQ(pixel(0, 0), 10);
  EXPECT_EQ(pixel(7, 0), 10);
  EXPECT_EQ(pixel(8, 0), 5);

  // Colour 0 selects no planes.
  call("SetColor", {0});
  EXPECT_EQ(getColor(), 0);
  call("Line", {0, 0, 15, 0});
  EXPECT_EQ(pixel(0, 0), 10);
  EXPECT_EQ(pixel(8, 0), 5);
}

TEST_F(ColorTest, LeavingHighlightKeepsThePlanesUntilTheNextSetColor) {
  background(0, 0, 15, 1, 5);
  call("SetColor", {2});
  call("SetHighlightMode");
  call("SetNormalMode");
  auto s = state();
  EXPECT_EQ(s.DrawFunction, 0x10);
  EXPECT_EQ(s.PlaneMask, 0x0F);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(s.ColorMap[static_cast<size_t>(c)], c);
  call("Line", {0, 0, 7, 0});
  // Colour 2 still draws with all four planes here: 5 | 15 = 15.
  EXPECT_EQ(pixel(0, 0), 15);
  call("SetColor", {2});
  // Row 1 still holds 5, so the restored planes show as 5 | 2 = 7; row 0 is already 15 and OR
  // could not change it.
  call("Line", {0, 1, 7, 1});
  EXPECT_EQ(pixel(0, 1), 7);
}

TEST_F(ColorTest, XorModeUsesTheIdentityMapAndKeepsTheColour) {
  call("SetColor", {6});
  call("SetHighlightMode");
  call("SetXorMode");
  auto s = state();
  EXPECT_EQ(s.DrawFunction, 0x18);
  // The planes from highlight mode remain until SetColor looks up the identity map.
  EXPECT_EQ(s.PlaneMask, 0x0F);
  EXPECT_EQ(s.Color, 6);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(s.ColorMap[static_cast<size_t>(c)], c);
  call("SetColor", {9});
  EXPECT_EQ(getColor(), 9);
  EXPECT_EQ(state().PlaneMask, 0x09);
}

}  // namespace
}  // namespace sis::test
