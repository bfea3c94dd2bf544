// Bitmap text: strings in the 8 by 8 BitmapFont at scale 1, transparent, in the
// current colour and drawing function; ShowDriverInfo.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// Zero-terminated strings: at most limit + 1 characters, never more than 255.
void TextAt(Driver& d, int16_t limit, FarPtr string, int16_t x, int16_t y);
void TextRel(Driver& d, int16_t limit, FarPtr string, int16_t dx, int16_t dy);

// Length-prefixed strings: a count byte, then that many characters.
void CountedTextAt(Driver& d, FarPtr string, int16_t x, int16_t y);
void CountedTextRel(Driver& d, FarPtr string, int16_t dx, int16_t dy);

// The description and version texts on screen rows 21 to 28, from column 0.
void ShowDriverInfo(Driver& d);

// The body of the counted entries: draws the string at the CurrentPosition and
// always ends by clearing BadColorFlag.
void DrawCountedText(Driver& d, FarPtr string);

// One character cell with its bottom-left corner at screen pixel (px, py); the
// low byte of code is used. DrawGlyph draws codes with bit 7 set as the 7-bit
// glyph with an overline, DrawGlyphExtended reaches the upper half of the font.
void DrawGlyph(Driver& d, uint16_t code, int16_t px, int16_t py);
void DrawGlyphExtended(Driver& d, uint16_t code, int16_t px, int16_t py);

// The far address of the TextBuffer in the driver's data segment.
FarPtr TextBufferAddress(Driver& d);

// Copies a zero-terminated string into the TextBuffer as a counted one: the
// characters before the first zero among the first limit + 1 bytes (at most
// 255; none for a negative limit).
void CopyToTextBuffer(Driver& d, int16_t limit, FarPtr string);

}  // namespace sis::driver
