// The WorldWindow that maps 32-bit world units onto logical units, the world
// line clipped against it and handed to the wide-stroke renderer, and the
// world dot grid plotted straight to pixels.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

struct WorldPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Stores the window and its rounding term; checks nothing.
void SetWorldWindow(Driver& d, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t divisor);

// Whether the world entries draw at all: a divisor of 1 or more and a window
// whose minimum does not exceed its maximum on either axis.
bool WorldWindowUsable(const Driver& d);

// v on an axis whose window minimum is m, rounded to the nearest logical unit
// inside the window and truncated toward zero below it; the low 16 bits.
int16_t WorldToLogical(const Driver& d, int32_t v, int32_t m);
// A width: truncated, without the rounding term; the low 16 bits.
int16_t WorldWidthToLogical(const Driver& d, int32_t width);

// A world segment as the wide-stroke renderer receives it, in logical units
// and in the order the clipper left the endpoints.
struct LogicalStroke {
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, width = 0;
};

// Clips the segment against the WorldWindow widened by the full width and
// converts it. False when nothing of it is drawn.
bool ClipWorldLine(Driver& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, LogicalStroke& out);

// kind low byte 0xFF: the world dot grid with step = width and denominator =
// y2. Otherwise the clipped stroke with all 16 bits of kind.
void WorldLine(Driver& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint16_t kind);

// Dots at the world points trunc(k * step / denominator) inside the window.
void WorldDotGrid(Driver& d, int32_t step, int32_t denominator);

}  // namespace sis::driver
