// Constant tables of the display hardware layer.
#pragma once

#include <array>
#include <cstdint>

namespace sis::driver {

inline constexpr int16_t ScreenMaxX = 1279;
inline constexpr int16_t ScreenMaxY = 1023;
inline constexpr int16_t ScreenWidth = 1280;
inline constexpr int16_t ScreenRows = 1024;
inline constexpr uint16_t BytesPerRow = 160;

// Offset of each row's first byte within its bank: (y * 160) mod 65536.
constexpr std::array<uint16_t, ScreenRows> MakeRowTable() {
  std::array<uint16_t, ScreenRows> t{};
  for (uint32_t y = 0; y < t.size(); ++y) t[y] = static_cast<uint16_t>(y * BytesPerRow);
  return t;
}
inline constexpr std::array<uint16_t, ScreenRows> RowTable = MakeRowTable();

// The first rows whose start lies in bank 1 and bank 2.
inline constexpr int16_t FirstRowOfBank1 = 410;
inline constexpr int16_t FirstRowOfBank2 = 820;

// Indexed by x mod 8; pixel 0 of a byte is its most significant bit.
inline constexpr std::array<uint8_t, 8> PixelBitMasks = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
inline constexpr std::array<uint8_t, 8> LeftEdgeMasks = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
inline constexpr std::array<uint8_t, 8> RightEdgeMasks = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

// Two pixels drawn, two skipped.
inline constexpr std::array<uint8_t, 4> DashPattern = {0xFF, 0xFF, 0x00, 0x00};

// Colour to map-mask value: the identity but for 7 and 8, which are exchanged.
inline constexpr std::array<uint8_t, 16> PlaneTable = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08,
                                                       0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
inline constexpr std::array<uint8_t, 16> DefaultColorMap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace sis::driver
