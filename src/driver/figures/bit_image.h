// Oriented one-bit images: the entry, the turned or mirrored copy built in the
// BandBuffer, and the blit of image bytes at any pixel alignment.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// Draws the image with its top-left corner at the CurrentPosition moved by
// (dx, dy), which becomes the new CurrentPosition. rows and bytesPerRow give
// the image as drawn; the source size is used only for orientations other than 0.
void DrawBitmapRel(Driver& d, FarPtr image, int16_t rows, int16_t bytesPerRow, int16_t dx, int16_t dy,
                   uint16_t widthMinus1, uint16_t heightMinus1, uint8_t orientation);

// Whether OrientBitImage can work for a source of this size: a BandBuffer
// exists and (W + 8) x (H + 8) is below 65,536, so the cleared destination and
// the mirrored copy each stay within their 8 KB half.
bool BitImageFitsBand(const Driver& d, uint16_t widthMinus1, uint16_t heightMinus1);

// Builds the drawn image in the BandBuffer and returns its address: the block's
// start, or BandBufferUpperHalf for a bare top-to-bottom mirror. Needs
// BitImageFitsBand.
FarPtr OrientBitImage(Driver& d, FarPtr image, uint16_t widthMinus1, uint16_t heightMinus1, uint8_t code);

// Writes rows of bytesPerRow image bytes with the image's top-left pixel at
// (column, row), no clipping: the whole image, spill byte included, must lie on
// the screen.
void BlitBitImage(Driver& d, FarPtr image, uint16_t rows, uint16_t bytesPerRow, int16_t column, int16_t row);

}  // namespace sis::driver
