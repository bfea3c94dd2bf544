// Stroke text: strings drawn from the StrokeFont as solid, clipped lines in
// logical coordinates, enlarged by an integer size; a negative size stacks the
// characters in a column. At size 1 and scale 1 the text goes to bitmap text.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// Zero-terminated strings: at most limit + 1 characters, never more than 255.
void StrokeTextAt(Driver& d, int16_t limit, FarPtr string, int16_t x, int16_t y, int16_t size);
void StrokeTextRel(Driver& d, int16_t limit, FarPtr string, int16_t dx, int16_t dy, int16_t size);

// Length-prefixed strings. A count of 0 is an escape for CountedStrokeTextAt:
// the byte after it sets AlternateSymbolFlag (0xFF), BadColorFlag (0xFE), or
// clears both.
void CountedStrokeTextAt(Driver& d, FarPtr string, int16_t x, int16_t y, int16_t size);
void CountedStrokeTextRel(Driver& d, FarPtr string, int16_t dx, int16_t dy, int16_t size);

// The body: draws the counted string from the CurrentPosition, puts the
// CurrentPosition back at that start and clears both one-shot flags.
void DrawStrokeText(Driver& d, FarPtr string, int16_t size);

// Walks one glyph of the StrokeFont (index entry 0 to 287) from the
// CurrentPosition, every step multiplied by m; the pen ends where the glyph
// leaves it.
void DrawStrokeGlyph(Driver& d, uint16_t entry, uint16_t m);

}  // namespace sis::driver
