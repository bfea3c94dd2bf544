// Taking and giving back the display and the driver's two DOS blocks.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

inline constexpr uint16_t BandBufferParagraphs = 0x400;
inline constexpr uint16_t BandBufferBytes = BandBufferParagraphs * 16;
inline constexpr uint16_t BandBufferUpperHalfOffset = 0x2000;
inline constexpr uint8_t ScaleMapFailedStatus = 8;

uint16_t OpenGraphics(Driver& d, FarPtr bandSegment, uint16_t maxScale, FarPtr status);
void CloseGraphics(Driver& d);
uint16_t AllocateResources(Driver& d, FarPtr bandSegment, uint16_t maxScale, FarPtr status);
void ReleaseResources(Driver& d);
FarPtr GetBandBuffer(Driver& d);

// Paragraphs of the ScaleMap block for the maximum scale the host announces.
uint16_t ScaleMapParagraphsFor(uint16_t maxScale);

// Places a block of n paragraphs at the top of the largest free area. On
// failure answers false with the DOS error code in *error.
bool PlaceBlockHigh(Driver& d, uint16_t paragraphs, uint16_t* segment, uint16_t* error);

}  // namespace sis::driver
