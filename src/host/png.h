// Screen pictures: an indexed 8-bit PNG of the real pixels with the standard
// 16-colour BIOS palette, no scaling.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sis::host {

struct Rgb {
  uint8_t r, g, b;
};

// The colour of pixel values 0 to 15.
inline constexpr std::array<Rgb, 16> ScreenPalette{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

inline constexpr int ScreenPngWidth = 1280;
inline constexpr int ScreenPngHeight = 1024;

// Encodes width x height pixel values, row 0 first, as a PNG file's bytes. Only
// the low four bits of a value are used. Throws std::invalid_argument when the
// pixel count does not match and std::runtime_error when libpng fails.
std::vector<uint8_t> EncodePng(std::span<const uint8_t> pixels, int width = ScreenPngWidth,
                               int height = ScreenPngHeight);

// The same picture in the same chunks (IHDR, PLTE, IDAT, IEND), with the
// image data stored uncompressed; it needs no library. The web build, which
// has no libpng, encodes with this one.
std::vector<uint8_t> EncodeStoredPng(std::span<const uint8_t> pixels, int width = ScreenPngWidth,
                                     int height = ScreenPngHeight);

// Encodes as above and writes the file. Throws std::runtime_error naming the
// path when it cannot be written.
void WritePng(const std::string& path, std::span<const uint8_t> pixels, int width = ScreenPngWidth,
              int height = ScreenPngHeight);

}  // namespace sis::host
