// The BitmapFont: 224 glyphs of 8 bytes for the codes 0x20 to 0xFF, packed at
// compile time from the pictures in bitmap_font_glyphs.h. Glyph c starts at
// byte (c - 0x20) * 8; byte 0 is the cell's bottom row, byte 7 its top row; in
// each byte bit 7 is the leftmost pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/data/bitmap_font_glyphs.h"

namespace sis::driver {

inline constexpr uint8_t BitmapFontFirstCode = 0x20;
inline constexpr uint16_t BitmapFontGlyphCount = 224;
inline constexpr uint16_t BitmapGlyphBytes = 8;
inline constexpr uint16_t BitmapFontBytes = BitmapFontGlyphCount * BitmapGlyphBytes;

struct PackedBitmapFont {
  std::array<uint8_t, BitmapFontBytes> bytes{};
  uint16_t glyphs = 0;   // glyphs packed, in order from code 0x20
  uint16_t badLine = 0;  // first line that is not a code line or a row of 8 pixels, 0 if none
};

namespace bitmap_font_detail {

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr PackedBitmapFont Malformed(PackedBitmapFont f, uint16_t line) {
  f.badLine = line;
  return f;
}

}  // namespace bitmap_font_detail

// Reads the pictures line by line: a code line "0xHH name" must name the next
// code in order and be followed by exactly eight rows; blank lines separate
// the blocks. Anything else stops the packing at that line.
template <std::size_t N>
constexpr PackedBitmapFont PackBitmapFont(const char (&text)[N]) {
  using bitmap_font_detail::HexDigit;
  using bitmap_font_detail::Malformed;
  PackedBitmapFont f{};
  std::size_t pos = 0;
  uint16_t line = 0;
  int rowsLeft = 0;  // rows still expected for the current glyph
  while (pos < N - 1) {
    std::size_t end = pos;
    while (end < N - 1 && text[end] != '\n') ++end;
    ++line;
    std::size_t length = end - pos;
    const char* s = text + pos;
    pos = end + 1;
    if (rowsLeft > 0) {
      if (length != 8) return Malformed(f, line);
      uint8_t byte = 0;
      for (std::size_t i = 0; i < 8; ++i) {
        if (s[i] != '#' && s[i] != '.') return Malformed(f, line);
        byte = static_cast<uint8_t>((byte << 1) | (s[i] == '#' ? 1 : 0));
      }
      --rowsLeft;
      // The top row is drawn first but stored last.
      f.bytes[static_cast<std::size_t>((f.glyphs - 1) * BitmapGlyphBytes + rowsLeft)] = byte;
      continue;
    }
    if (length == 0) continue;
    if (length < 4 || s[0] != '0' || s[1] != 'x' || HexDigit(s[2]) < 0 || HexDigit(s[3]) < 0 ||
        (length > 4 && s[4] != ' '))
      return Malformed(f, line);
    int code = HexDigit(s[2]) * 16 + HexDigit(s[3]);
    if (f.glyphs >= BitmapFontGlyphCount || code != BitmapFontFirstCode + f.glyphs) return Malformed(f, line);
    ++f.glyphs;
    rowsLeft = 8;
  }
  return rowsLeft == 0 ? f : Malformed(f, line);
}

inline constexpr PackedBitmapFont PackedFont = PackBitmapFont(BitmapFontGlyphs);
static_assert(PackedFont.badLine == 0, "a glyph picture is malformed (see PackedFont.badLine)");
static_assert(PackedFont.glyphs == BitmapFontGlyphCount, "the pictures do not cover the codes 0x20 to 0xFF");

inline constexpr std::array<uint8_t, BitmapFontBytes> BitmapFont = PackedFont.bytes;

constexpr bool GlyphIs(uint8_t code, std::array<uint8_t, BitmapGlyphBytes> bytes) {
  for (uint16_t i = 0; i < BitmapGlyphBytes; ++i)
    if (BitmapFont[static_cast<std::size_t>((code - BitmapFontFirstCode) * BitmapGlyphBytes + i)] != bytes[i])
      return false;
  return true;
}

// The glyphs the font's format is defined by, bottom row first.
static_assert(GlyphIs(0x20, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
static_assert(GlyphIs(0x30, {0x00, 0x7C, 0xC2, 0xA2, 0x92, 0x8A, 0x86, 0x7C}));
static_assert(GlyphIs(0x41, {0x00, 0x82, 0x82, 0xFE, 0x82, 0x82, 0x44, 0x38}));
static_assert(GlyphIs(0x5F, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
static_assert(GlyphIs(0x67, {0x7C, 0x02, 0x7E, 0x82, 0x82, 0x7C, 0x00, 0x00}));
static_assert(GlyphIs(0x7F, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
static_assert(GlyphIs(0x80, {0x78, 0x04, 0x3C, 0x42, 0x80, 0x80, 0x42, 0x3C}));
static_assert(GlyphIs(0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

}  // namespace sis::driver
