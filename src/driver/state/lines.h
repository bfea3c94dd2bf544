// Clipped, mapped solid and dashed lines in logical coordinates.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "driver/state/drawing_state.h"

namespace sis::driver {

void LineRel(Driver& d, int16_t dx, int16_t dy);
void PatternLineRel(Driver& d, int16_t dx, int16_t dy);
// From (x1, y1), which becomes the CurrentPosition, to (x2, y2). Inline:
// LineRel does the work.
inline void Line(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  d.s.CurrentPosition = Point16{x1, y1};
  LineRel(d, static_cast<int16_t>(x2 - x1), static_cast<int16_t>(y2 - y1));
}
inline void PatternLine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  d.s.CurrentPosition = Point16{x1, y1};
  PatternLineRel(d, static_cast<int16_t>(x2 - x1), static_cast<int16_t>(y2 - y1));
}

// The far call through CurrentLineRoutine with Line's argument list; the
// inline form for the world line, which makes one a row.
SIS_IMAGE_INLINE void CallLineRoutineInline(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (LineRoutineIsPatternLine(d))
    PatternLine(d, x1, y1, x2, y2);
  else
    Line(d, x1, y1, x2, y2);
}
void CallLineRoutine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// Outcode of a point against the ClipWindow: 8 below ymax... see the table of
// bits in the implementation.
uint8_t ClipOutcode(const Driver& d, int16_t x, int16_t y);

// Cohen-Sutherland on ClipEndpoints; true when a part of the line is inside.
// The endpoints are left in ClipEndpoints in the order the clipper leaves them.
bool ClipLine(Driver& d);

}  // namespace sis::driver
