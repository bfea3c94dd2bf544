// Moving screen contents as a whole: one rectangle saved into the off-screen
// SaveArea of bank 2 and put back, and screen rows captured as a one-bit image
// in the BandBuffer. Screen pixel coordinates; no clip window, scale or origin.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "driver/frame/lifecycle.h"

namespace sis::driver {

// The SaveArea: bank 2 from just past the cursor's save-under to the bank's end.
inline constexpr uint8_t SaveAreaBank = 2;
inline constexpr uint16_t SaveAreaOffset = 0x80E8;
inline constexpr uint16_t SaveAreaBytes = 0x10000 - SaveAreaOffset;  // 32,536 per plane

// The BandBuffer holds whole rows of 160 bytes: 102 of them.
inline constexpr uint16_t BandBufferRows = BandBufferBytes / BytesPerRow;

// Words of the BandDescriptor in host memory.
inline constexpr uint16_t BandDescriptorOffsetWord = 0;
inline constexpr uint16_t BandDescriptorSegmentWord = 2;
inline constexpr uint16_t BandDescriptorRowBytesWord = 4;

void SaveRect(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void RestoreRect(Driver& d);
void CaptureBand(Driver& d, int16_t first, uint16_t count, FarPtr descriptor);

}  // namespace sis::driver
