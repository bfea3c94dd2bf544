// The pointing cursor: an arrow drawn opaquely over a save-under copy kept in
// off-screen video memory, and in style 1 an XOR crosshair through the window.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// The save-under: off-screen bank 2, just before the SaveArea of SaveRect,
// room for the 30 bytes of a 15-row arrow at an unaligned column.
inline constexpr uint8_t CursorSaveBank = 2;
inline constexpr uint16_t CursorSaveArea = 0x80C8;
inline constexpr uint16_t CursorSaveBytes = 32;

inline constexpr uint8_t CrosshairStyle = 1;
inline constexpr uint8_t CrosshairColor = 8;  // planes 0 to 2 under the default map: XOR with 7

void PlaceCursor(Driver& d, uint8_t show, int16_t x, int16_t y);
uint8_t SetCursorStyle(Driver& d, uint8_t style);

// Internal: the arrow with its tip at pixel (px, py), rows 1 to 15, on the
// screen; records it in the CursorSprite.
void DrawCursorSprite(Driver& d, uint8_t rows, int16_t px, int16_t py);
// Internal: puts back the pixels the recorded arrow covers.
void RemoveCursorSprite(Driver& d);

}  // namespace sis::driver
