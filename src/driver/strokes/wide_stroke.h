// A straight stroke of a given width between two logical points, with square
// or round ends, outlined or filled, solid or dashed. Not an entry: the world
// line and the filled stadium of DrawCircle call it.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// Low byte of a StrokeKind: bits 0-1 the end style, bit 2 dashed.
namespace stroke_kind {
inline constexpr uint16_t OutlineSquare = 0;
inline constexpr uint16_t FilledSquare = 1;
inline constexpr uint16_t FilledRound = 2;
inline constexpr uint16_t OutlineRound = 3;
inline constexpr uint16_t Dashed = 4;
}  // namespace stroke_kind

// width in logical units, 0 or more; only the low byte of kind is read. Leaves
// the CurrentPosition at (x2, y2) as passed and the CurrentLineRoutine as Line.
void DrawWideStroke(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t width, uint16_t kind);

}  // namespace sis::driver
