// Circles and stadiums around a logical centre, outlined pixel by pixel with
// the midpoint walk or filled with one span per row.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// fill: low byte 0 for an outline, anything else filled. rx is the horizontal
// and ry the vertical radius, in logical units; unequal pixel radii make a
// stadium. The CurrentPosition becomes the centre before anything is drawn.
void DrawCircle(Driver& d, int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t fill);
void DrawCircleRel(Driver& d, int16_t dx, int16_t dy, int16_t rx, int16_t ry, uint8_t fill);

// One step of the outline walk: the eight mirrored offsets, moved apart by the
// StretchOffset along the long axis of a stadium.
void PlotCircleOctants(Driver& d, int16_t x, int16_t y);

// The spans of one step of the disc walk, around the centre given to the entry.
void FillCircleRows(Driver& d, int16_t x, int16_t y);
void FillCircleRowsSwapped(Driver& d, int16_t x, int16_t y);
void FillCircleCentreRow(Driver& d, int16_t y);

// A radius in logical units as a number of pixels at the ScaleDivisor in force.
int16_t PixelRadius(Driver& d, int16_t r);

// The filled stroke with round ends that a filled stadium is drawn as.
struct StadiumStrokeArgs {
  int16_t x1, y1, x2, y2, width;
  uint16_t kind;
};
StadiumStrokeArgs StadiumStroke(int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t shape);

}  // namespace sis::driver
