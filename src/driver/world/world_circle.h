// World circles and discs, worked out in whole logical units around a world
// centre and drawn straight to pixels against the WorldWindow only, and the
// two plotting routines the world figures share.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "driver/world/world.h"

namespace sis::driver {

// fill: low byte 0 for the outline, anything else the filled disc. The
// CurrentPosition is not changed.
void WorldCircle(Driver& d, int32_t cx, int32_t cy, int32_t r, uint8_t fill);

// The world point dx, dy logical units right of and below the figure centre,
// if it lies in the WorldWindow. The caller runs PreparePixelWrites first.
void PlotWorldOffset(Driver& d, WorldPoint centre, int32_t dx, int32_t dy);

// Logical offsets n >= 0 whose world coordinate c + n * divisor (or
// c - n * divisor when negative) lies in [lo, hi], as the figures step them.
// Empty when lo > hi. Exact only while those coordinates stay within 32 bits.
struct OffsetRange {
  int64_t lo;
  int64_t hi;
};
OffsetRange OffsetsInside(int32_t c, bool negative, int32_t lo, int32_t hi, int32_t divisor);

// Whether c + n * divisor (c - n * divisor when negative) stays within 32
// bits for every n from lo to hi, so that no plotted coordinate wraps: one
// side only, as a quadrant reaches.
bool StaysWithin32Bits(int32_t c, bool negative, int64_t lo, int64_t hi, int32_t divisor);

// The span from world x left to right (left <= right) on world row y, cut to
// the WorldWindow.
void WorldSpan(Driver& d, int32_t left, int32_t right, int32_t y);
// The same span on two rows, first y1, then y2.
void WorldSpan(Driver& d, int32_t left, int32_t right, int32_t y1, int32_t y2);

}  // namespace sis::driver
