// Pixels, spans and lines in screen pixel coordinates, without clipping. The
// colour and how it combines come from PlaneMask and DrawFunction.
#pragma once

#include <cstdint>

#include "driver/data/tables.h"
#include "driver/driver.h"
#include "driver/hw/framebuffer.h"

namespace sis::driver {

void PlotPixel(Driver& d, int16_t x, int16_t y);
void PreparePixelWrites(Driver& d);
// One pixel: its address and bank, then the masked write. Inline, since an
// outline or an arc runs it for every pixel.
SIS_IMAGE_INLINE void PutPixel(Driver& d, int16_t column, int16_t row) {
  FarPtr at = AddressAndSelect(d, column, row).at;
  WriteMasked(d, at, PixelBitMasks[static_cast<uint16_t>(column) & 7u]);
}

// Solid line including both endpoints. A horizontal line needs x1 <= x2, a
// vertical one y1 <= y2; other lines may come in either order.
void RasterLine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Dashed line (two pixels drawn, two skipped) including both endpoints, any order.
void RasterDashedLine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

}  // namespace sis::driver
