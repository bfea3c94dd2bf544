// Cleared, filled and inverted rectangles in logical coordinates: one entry
// path clips and maps, three raster routines walk the frame buffer by bytes.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// Entries: inclusive corners (x1, y1) top left and (x2, y2) bottom right.
void ClearRect(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void FillRect(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void InvertRect(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// Clips against the ClipWindow, maps through the ScaleMap and the Origin, and
// runs the raster routine RectOpSelector names.
void RectDispatch(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// Screen pixel rectangles, x1 <= x2 and y1 <= y2, every pixel on the screen.
void ClearRectRaster(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void InvertRectRaster(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void FillRectRaster(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

}  // namespace sis::driver
