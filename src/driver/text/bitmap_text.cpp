#include "driver/text/bitmap_text.h"

#include <cstddef>

#include "driver/data/bitmap_font.h"
#include "driver/hw/framebuffer.h"
#include "driver/state/drawing_state.h"

namespace sis::driver {

namespace {

constexpr uint16_t CellWidth = 8;
constexpr int16_t CellRowsAboveBase = 7;  // a cell covers rows y - 7 to y
constexpr uint16_t MaxCountedLength = TextBufferBytes - 1;
constexpr uint8_t OverlineBit = 0x80;
constexpr uint8_t SevenBitCode = 0x7F;
constexpr uint8_t FullRow = 0xFF;
// The bar leaves one clear row above the cell (row y - 9), two when the cell
// starts on a byte boundary (row y - 10).
constexpr int16_t BarRowUnaligned = 9;
constexpr int16_t BarRowAligned = 10;

// ShowDriverInfo's fixed place: the cells' bottom row.
constexpr int16_t DriverInfoRow = 28;

// Moves a walker up the given rows and one byte left: from the second byte of
// a glyph row to the first byte of a row above it.
void UpRowFromSecondByte(Driver& d, FarPtr& at, uint16_t rows) {
  uint16_t before = at.offset;
  at.offset = static_cast<uint16_t>(at.offset - rows * BytesPerRow - 1u);
  if (at.offset > before) StepBanksBack(d);
}

void WriteTwoBytes(Driver& d, FarPtr& at, uint8_t bits, uint8_t shift) {
  WriteMasked(d, at, static_cast<uint8_t>(bits >> shift));
  NextByte(d, at);
  WriteMasked(d, at, static_cast<uint8_t>(bits << (8u - shift)));
}

// The glyph's bytes from the bottom row up, one or two frame-buffer bytes a
// row, then the bar when asked for. glyph indexes the font; negative draws
// nothing at all.
void DrawCell(Driver& d, int16_t glyph, bool overline, int16_t px, int16_t py) {
  ApplyDrawMode(d);
  FarPtr at = AddressPixel(d, px, py).at;
  if (glyph < 0) return;
  const uint8_t* rows = &BitmapFont[static_cast<std::size_t>(glyph) * BitmapGlyphBytes];
  uint8_t shift = static_cast<uint8_t>(static_cast<uint16_t>(px) & 7u);
  int16_t barRow;
  if (shift == 0) {
    for (uint16_t i = 0; i < BitmapGlyphBytes; ++i) {
      WriteMasked(d, at, rows[i]);
      PreviousRow(d, at);
    }
    if (!overline) return;
    barRow = static_cast<int16_t>(py - BarRowAligned);
    // A bar above row 0 would land in memory above the screen: it is left out.
    if (barRow < 0) return;
    PreviousRow(d, at);
    PreviousRow(d, at);
    WriteMasked(d, at, FullRow);
    return;
  }
  for (uint16_t i = 0; i < BitmapGlyphBytes; ++i) {
    WriteTwoBytes(d, at, rows[i], shift);
    if (i + 1u < BitmapGlyphBytes) UpRowFromSecondByte(d, at, 1);
  }
  if (!overline) return;
  barRow = static_cast<int16_t>(py - BarRowUnaligned);
  if (barRow < 0) return;
  UpRowFromSecondByte(d, at, 2);
  WriteTwoBytes(d, at, FullRow, shift);
}

FarPtr Advance(FarPtr p, uint16_t bytes) { return FarPtr{static_cast<uint16_t>(p.offset + bytes), p.segment}; }

void TextBody(Driver& d, int16_t limit, FarPtr string) {
  if (d.s.ScaleDivisor != 1) return;
  CopyToTextBuffer(d, limit, string);
  CountedTextAt(d, TextBufferAddress(d), d.s.CurrentPosition.x, d.s.CurrentPosition.y);
}

void MoveBy(Driver& d, int16_t dx, int16_t dy) {
  d.s.CurrentPosition.x = static_cast<int16_t>(d.s.CurrentPosition.x + dx);
  d.s.CurrentPosition.y = static_cast<int16_t>(d.s.CurrentPosition.y + dy);
}

// Draws the zero-terminated text at dataSegment:offset from column px, each
// byte as its 7-bit code; at most the given number of bytes.
int16_t ShowText(Driver& d, uint16_t offset, uint16_t maxBytes, int16_t px) {
  FarPtr at{offset, d.m.dataSegment()};
  for (uint16_t i = 0; i < maxBytes; ++i) {
    uint8_t c = static_cast<uint8_t>(d.m.read8(Advance(at, i)) & SevenBitCode);
    if (c == 0) break;
    if (c >= BitmapFontFirstCode) DrawGlyph(d, c, px, DriverInfoRow);
    px = static_cast<int16_t>(px + CellWidth);
  }
  return px;
}

// The window test and the per-character decisions compare exact values (32
// bits), so a string near the ends of the 16-bit range is judged by where it
// really lies. The pixel column itself may wrap: it is exact again for every
// character that is drawn.
void DrawString(Driver& d, FarPtr string) {
  const Rect16& w = d.s.ClipWindow;
  int32_t x = d.s.CurrentPosition.x, y = d.s.CurrentPosition.y;
  uint8_t n = d.m.read8(string);
  if (n == 0) return;
  // All eight rows must lie inside the window; columns are decided per cell.
  if (x + int32_t{CellWidth} * n < w.xmin || x > w.xmax || y > w.ymax || y - CellRowsAboveBase < w.ymin) return;
  int16_t px = MapColumn(d, d.s.CurrentPosition.x), py = MapRow(d, d.s.CurrentPosition.y);
  bool extended = d.s.BadColorFlag != 0;
  int32_t cx = x;
  for (uint16_t i = 1; i <= n; ++i) {
    if (cx >= w.xmin) {
      // A cell is drawn only when cx + 8 is at most xmax; the first that is
      // not ends the string.
      if (cx + int32_t{CellWidth} > w.xmax) return;
      uint8_t code = d.m.read8(Advance(string, i));
      if (extended)
        DrawGlyphExtended(d, code, px, py);
      else
        DrawGlyph(d, code, px, py);
    }
    px = static_cast<int16_t>(px + CellWidth);
    cx += CellWidth;
  }
}

}  // namespace

FarPtr TextBufferAddress(Driver& d) {
  return FarPtr{static_cast<uint16_t>(layout::StateOffset + offsetof(DriverState, text.TextBuffer)), d.m.dataSegment()};
}

void CopyToTextBuffer(Driver& d, int16_t limit, FarPtr string) {
  // limit + 1 in 32 bits, so the largest limit still means 255 characters.
  int32_t wanted = static_cast<int32_t>(limit) + 1;
  uint16_t n = wanted > MaxCountedLength ? MaxCountedLength : wanted < 0 ? 0 : static_cast<uint16_t>(wanted);
  FarPtr buffer = TextBufferAddress(d);
  uint16_t k = 0;
  for (; k < n; ++k) {
    uint8_t c = d.m.read8(Advance(string, k));
    if (c == 0) break;
    d.m.write8(Advance(buffer, static_cast<uint16_t>(k + 1u)), c);
  }
  d.m.write8(buffer, static_cast<uint8_t>(k));
}

void TextAt(Driver& d, int16_t limit, FarPtr string, int16_t x, int16_t y) {
  d.s.CurrentPosition = Point16{x, y};
  TextBody(d, limit, string);
}

void TextRel(Driver& d, int16_t limit, FarPtr string, int16_t dx, int16_t dy) {
  MoveBy(d, dx, dy);
  TextBody(d, limit, string);
}

void CountedTextAt(Driver& d, FarPtr string, int16_t x, int16_t y) {
  d.s.CurrentPosition = Point16{x, y};
  DrawCountedText(d, string);
}

void CountedTextRel(Driver& d, FarPtr string, int16_t dx, int16_t dy) {
  MoveBy(d, dx, dy);
  DrawCountedText(d, string);
}

void DrawCountedText(Driver& d, FarPtr string) {
  if (d.s.ScaleDivisor == 1) DrawString(d, string);
  d.s.BadColorFlag = 0;
}

void DrawGlyph(Driver& d, uint16_t code, int16_t px, int16_t py) {
  uint8_t c = static_cast<uint8_t>(code);
  DrawCell(d, static_cast<int16_t>((c & SevenBitCode) - BitmapFontFirstCode), (c & OverlineBit) != 0, px, py);
}

void DrawGlyphExtended(Driver& d, uint16_t code, int16_t px, int16_t py) {
  uint8_t c = static_cast<uint8_t>(code);
  DrawCell(d, static_cast<int16_t>(c - BitmapFontFirstCode), false, px, py);
}

// No window, origin or scale: the texts go to fixed screen pixels, the version
// straight after the description on the same row.
void ShowDriverInfo(Driver& d) {
  constexpr uint16_t descriptionOffset = 0;
  constexpr uint16_t versionOffset = sizeof(DescriptionText);
  int16_t px = ShowText(d, descriptionOffset, sizeof(DescriptionText), 0);
  ShowText(d, versionOffset, sizeof(VersionText), px);
}

}  // namespace sis::driver
