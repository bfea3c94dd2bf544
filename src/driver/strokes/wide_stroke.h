// A straight stroke of a given width between two logical points, with square
// or round ends, outlined or filled, solid or dashed. Not an entry: the world
// line and the filled stadium of DrawCircle call it.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "driver/state/drawing_state.h"
#include "driver/state/lines.h"
#include "driver/strokes/wide_stroke_state.h"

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
// the CurrentPosition at (x2, y2) as passed and the CurrentLineRoutine as Line,
// whatever it draws. A negative width draws nothing.
void DrawWideStroke(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t width, uint16_t kind);

// A width of 0 or 1 has no half width: the stroke is the line routine's line
// alone. Inline for the world line, which draws one a row.
inline bool IsThinStroke(int16_t width) { return (static_cast<uint16_t>(width) | 1u) >> 1 == 0; }
SIS_IMAGE_INLINE void DrawThinStroke(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t kind) {
  SelectLineRoutine(d, (kind & stroke_kind::Dashed) != 0);
  CallLineRoutineInline(d, x1, y1, x2, y2);
  d.s.CurrentPosition = Point16{x2, y2};
  SelectLineRoutine(d, false);
}

// The offset (ox, oy) of an oblique stroke with x1 <= x2 and W = width OR 1:
// the 45-degree value or the offset walk turned a quarter turn, halved, and
// for end style 3 fitted onto the cap circle.
void ObliqueStrokeOffset(WideStrokeState& w, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t W,
                         uint16_t style);

// Corners 1 to 4 from the end P with the larger y, the end Q and the offset m:
// P + m, then the smaller-x and larger-x ones of P - m and Q + m, then Q - m.
void ObliqueStrokeCorners(WideStrokeState& w, Point16 p, Point16 q, int16_t mx, int16_t my, bool yGrows);

}  // namespace sis::driver
