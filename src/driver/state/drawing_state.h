// The drawing state: current position, clip window, origin, scale divisor with
// its ScaleMap, the state stack and the mapping from logical units to pixels.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

void MoveTo(Driver& d, int16_t x, int16_t y);
void MoveRel(Driver& d, int16_t dx, int16_t dy);
void SetClipWindow(Driver& d, int16_t xmin, int16_t ymin, int16_t xmax, int16_t ymax);
void SetOrigin(Driver& d, int16_t x, int16_t y);
void SetScale(Driver& d, uint16_t scale);
uint16_t GetScale(Driver& d);
void GetMaxXY(Driver& d, FarPtr x, FarPtr y);
void PushState(Driver& d);
void PopState(Driver& d);

// Number of distinct values a ScaleMap built for the scale holds.
uint16_t ScaleMapCount(uint16_t scale);

// M(c): the identity at scale 1, the ScaleMap's word c otherwise.
inline int16_t ScaleOffset(Driver& d, int16_t c) {
  if (d.s.ScaleDivisor == 1) return c;
  return static_cast<int16_t>(
      d.m.read16(FarPtr{static_cast<uint16_t>(static_cast<uint16_t>(c) * 2u), d.s.ScaleMapSegment}));
}

// The pixel of a logical point that lies inside the ClipWindow.
inline int16_t MapColumn(Driver& d, int16_t x) {
  return static_cast<int16_t>(ScaleOffset(d, static_cast<int16_t>(x - d.s.ClipWindow.xmin)) + d.s.Origin.x);
}
inline int16_t MapRow(Driver& d, int16_t y) {
  return static_cast<int16_t>(ScaleOffset(d, static_cast<int16_t>(y - d.s.ClipWindow.ymin)) + d.s.Origin.y);
}
inline Point16 MapToPixel(Driver& d, Point16 p) { return Point16{MapColumn(d, p.x), MapRow(d, p.y)}; }

// Selects Line or PatternLine as the routine figure code draws straight pieces with.
// Inline: each stroke asks, and a call of the image costs more than the asking.
inline void SelectLineRoutine(Driver& d, bool dashed) {
  d.s.CurrentLineRoutine.offset = d.s.LineRoutineOffsets[dashed ? 1 : 0];
}
inline bool LineRoutineIsPatternLine(const Driver& d) {
  return d.s.CurrentLineRoutine.offset == d.s.LineRoutineOffsets[1];
}

}  // namespace sis::driver
