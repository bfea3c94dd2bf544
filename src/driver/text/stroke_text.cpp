#include "driver/text/stroke_text.h"

#include "driver/data/stroke_font.h"
#include "driver/state/lines.h"
#include "driver/text/bitmap_text.h"

namespace sis::driver {

namespace {

// The one object of the code segment's font section: the linker script puts it
// at layout::StrokeFontOffset, and it is read only through CS from there, so
// the data segment's budget never carries it.
[[gnu::section(".text.stroke_font"), gnu::used]] constexpr std::array<uint16_t, StrokeFontTable.size()> StrokeFont =
    StrokeFontTable;

constexpr uint8_t EscapeAlternate = 0xFF;
constexpr uint8_t EscapeEightBit = 0xFE;
constexpr uint8_t OverlineBit = 0x80;
constexpr uint8_t LastSpecialCode = 0x20;  // single characters up to here are always stroked
constexpr uint16_t AlternateCount = stroke_font::IndexEntries - stroke_font::AlternateBase;
constexpr uint16_t CellWidth = 8;    // a glyph's advance, in glyph units
constexpr uint16_t ColumnStep = 10;  // line spacing of stacked text, in glyph units

uint16_t FontWord(Driver& d, uint16_t byteOffset) {
  return d.m.read16(FarPtr{static_cast<uint16_t>(layout::StrokeFontOffset + byteOffset), d.m.codeSegment()});
}

FarPtr At(FarPtr p, uint16_t offset) { return FarPtr{static_cast<uint16_t>(p.offset + offset), p.segment}; }

// Products wrap to 16 bits, as the system's multiplications do.
int16_t Times(int16_t v, uint16_t m) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(v)) * m));
}

void Advance(Driver& d, int16_t dx, int16_t dy) {
  d.s.CurrentPosition.x =
      static_cast<int16_t>(static_cast<uint16_t>(d.s.CurrentPosition.x) + static_cast<uint16_t>(dx));
  d.s.CurrentPosition.y =
      static_cast<int16_t>(static_cast<uint16_t>(d.s.CurrentPosition.y) + static_cast<uint16_t>(dy));
}

void ClearTextFlags(Driver& d) {
  d.s.AlternateSymbolFlag = 0;
  d.s.BadColorFlag = 0;
}

// Bitmap text takes everything at size 1 and scale 1 but a lone special
// character, which only the stroke font has.
bool GoesToBitmapText(Driver& d, FarPtr string, int16_t size) {
  if (size != 1 || d.s.ScaleDivisor != 1) return false;
  return !(d.m.read8(string) == 1 && d.m.read8(At(string, 1)) <= LastSpecialCode);
}

// The bar over a character with bit 7 set: 8m wide, 8m above the origin.
void DrawOverline(Driver& d, uint16_t m) {
  Point16 origin = d.s.CurrentPosition;
  d.s.CurrentPosition.y = static_cast<int16_t>(static_cast<uint16_t>(origin.y) - CellWidth * m);
  LineRel(d, Times(static_cast<int16_t>(CellWidth), m), 0);
  d.s.CurrentPosition = origin;
}

}  // namespace

void DrawStrokeGlyph(Driver& d, uint16_t entry, uint16_t m) {
  uint16_t at = FontWord(d, static_cast<uint16_t>(entry * 2u));
  // Bounded by the table, though every glyph of it ends in the zero word.
  for (; at < StrokeFontBytes; at = static_cast<uint16_t>(at + 2)) {
    uint16_t word = FontWord(d, at);
    if (word == stroke_font::EndWord) return;
    int16_t dx = Times(stroke_font::StepDx(word), m);
    int16_t dy = Times(stroke_font::StepDy(word), m);
    if (stroke_font::IsPenDown(word))
      LineRel(d, dx, dy);
    else
      Advance(d, dx, dy);
  }
}

void DrawStrokeText(Driver& d, FarPtr string, int16_t size) {
  Point16 start = d.s.CurrentPosition;
  uint8_t count = d.m.read8(string);
  if (count != 0 && size != 0) {
    // |size| as 16 bits: -32768 gives 32768, whose products wrap.
    uint16_t m = size < 0 ? static_cast<uint16_t>(0u - static_cast<uint16_t>(size)) : static_cast<uint16_t>(size);
    int16_t sx = 0, sy = 0;
    if (size < 0) {
      sx = Times(-static_cast<int16_t>(CellWidth), m);
      sy = Times(static_cast<int16_t>(ColumnStep), m);
      // The first shift brings the first character back to the start.
      Advance(d, static_cast<int16_t>(0 - sx), static_cast<int16_t>(0 - sy));
    }
    for (uint16_t i = 1; i <= count; ++i) {
      Advance(d, sx, sy);
      uint8_t c = d.m.read8(At(string, i));
      if (d.s.BadColorFlag == 0) {
        if ((c & OverlineBit) != 0) DrawOverline(d, m);
        c = static_cast<uint8_t>(c & ~OverlineBit);
      }
      uint16_t entry = c;
      if (d.s.AlternateSymbolFlag != 0) {
        d.s.AlternateSymbolFlag = 0;
        if (c < AlternateCount) entry = static_cast<uint16_t>(stroke_font::AlternateBase + c);
      }
      DrawStrokeGlyph(d, entry, m);
    }
  }
  d.s.CurrentPosition = start;
  ClearTextFlags(d);
}

void CountedStrokeTextAt(Driver& d, FarPtr string, int16_t x, int16_t y, int16_t size) {
  if (d.m.read8(string) == 0) {
    uint8_t escape = d.m.read8(At(string, 1));
    if (escape == EscapeAlternate)
      d.s.AlternateSymbolFlag = 1;
    else if (escape == EscapeEightBit)
      d.s.BadColorFlag = 1;
    else
      ClearTextFlags(d);
    return;
  }
  if (GoesToBitmapText(d, string, size)) {
    CountedTextAt(d, string, x, y);
    ClearTextFlags(d);
    return;
  }
  d.s.CurrentPosition = Point16{x, y};
  DrawStrokeText(d, string, size);
}

void CountedStrokeTextRel(Driver& d, FarPtr string, int16_t dx, int16_t dy, int16_t size) {
  if (GoesToBitmapText(d, string, size)) {
    CountedTextRel(d, string, dx, dy);
    ClearTextFlags(d);
    return;
  }
  Advance(d, dx, dy);
  DrawStrokeText(d, string, size);
}

namespace {

// The zero-terminated entries draw through the TextBuffer. An empty string
// there would read the byte an earlier call left behind its count as an
// escape; it draws nothing and clears both flags instead.
void StrokeTextFromBuffer(Driver& d, int16_t limit, FarPtr string, int16_t size) {
  CopyToTextBuffer(d, limit, string);
  FarPtr buffer = TextBufferAddress(d);
  if (d.m.read8(buffer) == 0) {
    ClearTextFlags(d);
    return;
  }
  CountedStrokeTextAt(d, buffer, d.s.CurrentPosition.x, d.s.CurrentPosition.y, size);
}

}  // namespace

void StrokeTextAt(Driver& d, int16_t limit, FarPtr string, int16_t x, int16_t y, int16_t size) {
  d.s.CurrentPosition = Point16{x, y};
  StrokeTextFromBuffer(d, limit, string, size);
}

void StrokeTextRel(Driver& d, int16_t limit, FarPtr string, int16_t dx, int16_t dy, int16_t size) {
  Advance(d, dx, dy);
  StrokeTextFromBuffer(d, limit, string, size);
}

}  // namespace sis::driver
