// The WorldWindow that maps 32-bit world units onto logical units, the world
// line clipped against it and handed to the wide-stroke renderer, and the
// world dot grid plotted straight to pixels.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "driver/world/wide_math.h"

namespace sis::driver {

struct WorldPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Stores the window and its rounding term; checks nothing.
void SetWorldWindow(Driver& d, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t divisor);

// Inline, as the world figures ask these of every row and point: on the
// emulated CPU a call of the image costs more than any of them.

// Whether the world entries draw at all: a divisor of 1 or more and a window
// whose minimum does not exceed its maximum on either axis.
SIS_IMAGE_INLINE bool WorldWindowUsable(const Driver& d) {
  const WorldWindowState& w = d.s.WorldWindow;
  return w.divisor >= 1 && w.xmin <= w.xmax && w.ymin <= w.ymax;
}

// v on an axis whose window minimum is m, rounded to the nearest logical unit
// inside the window and truncated toward zero below it; the low 16 bits.
SIS_IMAGE_INLINE int16_t WorldToLogical(const Driver& d, int32_t v, int32_t m) {
  const WorldWindowState& w = d.s.WorldWindow;
  int32_t diff = Sub32(v, m);
  // The rounding term counts as unsigned whatever the divisor's sign.
  uint32_t half = static_cast<uint32_t>(w.half);
  // Inside the window the dividend is a non-negative 32-bit value: one plain division.
  if (diff >= 0 && w.divisor > 0) {
    uint32_t n = static_cast<uint32_t>(diff) + half;
    if (n >= half) return static_cast<int16_t>(n / static_cast<uint32_t>(w.divisor));
  }
  return static_cast<int16_t>(DivideS64ByS32(static_cast<int64_t>(diff) + static_cast<int64_t>(half), w.divisor));
}

// A width: truncated, without the rounding term; the low 16 bits.
SIS_IMAGE_INLINE int16_t WorldWidthToLogical(const Driver& d, int32_t width) {
  const WorldWindowState& w = d.s.WorldWindow;
  // A width of 0 or more over a positive divisor: the one plain division
  // DivideS64ByS32 would make.
  if (width >= 0 && w.divisor > 0)
    return static_cast<int16_t>(static_cast<uint32_t>(width) / static_cast<uint32_t>(w.divisor));
  return static_cast<int16_t>(DivideS64ByS32(width, w.divisor));
}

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

// WorldLine(d, x1, y, x2, y, 0, 0), every side effect the same, in the
// clipper's few steps for a row: a thick world arc draws one a row.
void WorldRow(Driver& d, int32_t x1, int32_t x2, int32_t y);

// Dots at the world points trunc(k * step / denominator) inside the window.
void WorldDotGrid(Driver& d, int32_t step, int32_t denominator);

}  // namespace sis::driver
