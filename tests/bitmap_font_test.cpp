// The packed BitmapFont against the rules of its format: size, metrics, the
// blocks, the sample glyphs, joined box drawing; and the packer's checks.
#include "driver/data/bitmap_font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

namespace sis::test {
namespace {

using driver::BitmapFont;

std::array<uint8_t, 8> Glyph(int code) {
  std::array<uint8_t, 8> g{};
  for (int i = 0; i < 8; ++i) g[static_cast<size_t>(i)] = BitmapFont[static_cast<size_t>((code - 0x20) * 8 + i)];
  return g;
}

std::string Hex(int code) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", code);
  return b;
}

TEST(BitmapFont, HoldsTheSampleGlyphsAndTheBlocks) {
  EXPECT_EQ(BitmapFont.size(), 1792u);
  struct Sample {
    int code;
    std::array<uint8_t, 8> bytes;  // bottom row first
  };
  const Sample samples[] = {
      {0x20, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {0x30, {0x00, 0x7C, 0xC2, 0xA2, 0x92, 0x8A, 0x86, 0x7C}},
      {0x41, {0x00, 0x82, 0x82, 0xFE, 0x82, 0x82, 0x44, 0x38}},
      {0x5F, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {0x67, {0x7C, 0x02, 0x7E, 0x82, 0x82, 0x7C, 0x00, 0x00}},
      {0x7F, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x80, {0x78, 0x04, 0x3C, 0x42, 0x80, 0x80, 0x42, 0x3C}},
      {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0xFF, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Sample& s : samples) EXPECT_EQ(Glyph(s.code), s.bytes) << Hex(s.code);
}

TEST(BitmapFont, CapitalsDigitsAndPlainLettersStandOnTheRowAboveTheBottom) {
  std::string standing = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefhiklmnorstuvwxz!?.:";
  for (char c : standing) {
    auto g = Glyph(static_cast<uint8_t>(c));
    EXPECT_EQ(g[0], 0) << c << " reaches the bottom row";
    EXPECT_NE(g[1], 0) << c << " does not stand on the row above it";
  }
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789bdfhklt"))
    EXPECT_NE(Glyph(static_cast<uint8_t>(c))[7], 0) << c << " does not reach the top row";
  for (char c : std::string("acemnorsuvwxz")) {
    auto g = Glyph(static_cast<uint8_t>(c));
    EXPECT_EQ(g[6] | g[7], 0) << c << " rises above the five rows of lower case";
    EXPECT_NE(g[5], 0) << c;
  }
  for (char c : std::string("gjpqy,;_")) EXPECT_NE(Glyph(static_cast<uint8_t>(c))[0], 0) << c << " has no descender";
  // So do the code-page letters with tails: c cedilla, y diaeresis, the hooked f, sharp s, micro.
  for (int code : {0x87, 0x98, 0x9F, 0xE1, 0xE6}) EXPECT_NE(Glyph(code)[0], 0) << Hex(code);
}

TEST(BitmapFont, EveryCodeButTheSpacesHasItsOwnPicture) {
  std::set<std::array<uint8_t, 8>> seen;
  for (int code = 0x21; code <= 0xFE; ++code) {
    auto g = Glyph(code);
    EXPECT_NE(g, (std::array<uint8_t, 8>{})) << Hex(code) << " is empty";
    EXPECT_TRUE(seen.insert(g).second) << Hex(code) << " repeats an earlier glyph";
  }
}

// Box drawing: each side either stays clear or carries a single line (column 3,
// the fourth row from the top) or a double one (columns 2 and 4, the third and
// fifth rows), as the character's joins say, so neighbouring cells meet.
TEST(BitmapFont, BoxDrawingJoinsItsNeighbours) {
  struct Box {
    int code;
    int up, right, down, left;  // 0 none, 1 single, 2 double
  };
  const Box boxes[] = {
      {0xB3, 1, 0, 1, 0}, {0xB4, 1, 0, 1, 1}, {0xB5, 1, 0, 1, 2}, {0xB6, 2, 0, 2, 1}, {0xB7, 0, 0, 2, 1},
      {0xB8, 0, 0, 1, 2}, {0xB9, 2, 0, 2, 2}, {0xBA, 2, 0, 2, 0}, {0xBB, 0, 0, 2, 2}, {0xBC, 2, 0, 0, 2},
      {0xBD, 2, 0, 0, 1}, {0xBE, 1, 0, 0, 2}, {0xBF, 0, 0, 1, 1}, {0xC0, 1, 1, 0, 0}, {0xC1, 1, 1, 0, 1},
      {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 1, 0}, {0xC4, 0, 1, 0, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 2, 1, 0},
      {0xC7, 2, 1, 2, 0}, {0xC8, 2, 2, 0, 0}, {0xC9, 0, 2, 2, 0}, {0xCA, 2, 2, 0, 2}, {0xCB, 0, 2, 2, 2},
      {0xCC, 2, 2, 2, 0}, {0xCD, 0, 2, 0, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 2, 0, 2}, {0xD0, 2, 1, 0, 1},
      {0xD1, 0, 2, 1, 2}, {0xD2, 0, 1, 2, 1}, {0xD3, 2, 1, 0, 0}, {0xD4, 1, 2, 0, 0}, {0xD5, 0, 2, 1, 0},
      {0xD6, 0, 1, 2, 0}, {0xD7, 2, 1, 2, 1}, {0xD8, 1, 2, 1, 2}, {0xD9, 1, 0, 0, 1}, {0xDA, 0, 1, 1, 0},
  };
  // None, single, double: the mask of the top or bottom row, and of a side
  // column read from the top down as the bits of a byte.
  const uint8_t line[] = {0x00, 0x10, 0x28};
  for (const Box& b : boxes) {
    auto g = Glyph(b.code);
    EXPECT_EQ(g[7], line[b.up]) << Hex(b.code) << " top";
    EXPECT_EQ(g[0], line[b.down]) << Hex(b.code) << " bottom";
    uint8_t left = 0, right = 0;
    for (int row = 0; row < 8; ++row) {  // row 0 at the top
      uint8_t byte = g[static_cast<size_t>(7 - row)];
      if (byte & 0x80) left |= static_cast<uint8_t>(0x80 >> row);
      if (byte & 0x01) right |= static_cast<uint8_t>(0x80 >> row);
    }
    EXPECT_EQ(left, line[b.left]) << Hex(b.code) << " left";
    EXPECT_EQ(right, line[b.right]) << Hex(b.code) << " right";
  }
}

TEST(BitmapFont, ThePackerRejectsMalformedPictures) {
  using driver::PackBitmapFont;
  struct Case {
    const char* what;
    driver::PackedBitmapFont packed;
    uint16_t glyphs, badLine;
  };
  const Case cases[] = {
      {"one glyph",
       PackBitmapFont("0x20 space\n........\n........\n........\n........\n........\n........\n........\n#......."), 1,
       0},
      {"a short row", PackBitmapFont("\n0x20\n........\n.......\n"), 1, 4},
      {"a stray character", PackBitmapFont("0x20\n........\n...x....\n"), 1, 3},
      {"a code out of order", PackBitmapFont("0x21 exclamation mark\n"), 0, 1},
      {"too few rows", PackBitmapFont("0x20\n........\n"), 1, 2},
      {"no code line", PackBitmapFont("........\n"), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.packed.glyphs, c.glyphs);
    EXPECT_EQ(c.packed.badLine, c.badLine);
  }
  EXPECT_EQ(cases[0].packed.bytes[0], 0x80) << "the last row drawn is the bottom byte";
}

}  // namespace
}  // namespace sis::test
