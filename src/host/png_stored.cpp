/*
 * Builds a complete PNG without a compression library. The pixels become filtered rows, the rows
 * are wrapped in a zlib stream of stored blocks, and Chunk frames that stream and the other parts
 * with length and checksum. The chunk order is fixed by the format: IHDR first, the palette before
 * the image data, IEND last.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

#include "host/png.h"

namespace sis::host {
namespace {

// The CRC-32 of PNG chunks (polynomial 0xEDB88320), one byte at a time.
constexpr std::array<uint32_t, 256> CrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Each step shifts out the low bit and folds in the polynomial if that bit was set, so an
    // entry is the effect of one whole byte.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> Crc = CrcTable();

// Most significant byte first, as PNG and the zlib checksum require.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data, which is why start is
// taken after the length. Only four characters of type are copied, leaving out the literal's
// terminating zero.
void Chunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = start; i < out.size(); ++i) c = Crc[(c ^ out[i]) & 0xFF] ^ (c >> 8);
  Put32(out, c ^ 0xFFFFFFFFu);
}

constexpr uint8_t BitDepth = 8;
constexpr uint8_t ColorTypePalette = 3;
constexpr uint8_t FilterNone = 0;
// A stored block gives its length in 16 bits.
constexpr size_t StoredBlockMax = 65535;
constexpr uint32_t AdlerModulus = 65521;

}  // namespace

// The image data goes into a zlib stream of stored blocks: no compression,
// so the encoder needs nothing beyond this file.
std::vector<uint8_t> EncodeStoredPng(std::span<const uint8_t> pixels, int width, int height) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    throw std::invalid_argument("PNG pixel count does not match its size");
  }
  auto w = static_cast<size_t>(width);
  std::vector<uint8_t> raw;
  raw.reserve((w + 1) * static_cast<size_t>(height));
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    // Every row begins with its own filter byte, so a row takes w + 1 bytes.
    raw.push_back(FilterNone);
    for (size_t x = 0; x < w; ++x) raw.push_back(static_cast<uint8_t>(pixels[y * w + x] & 0x0F));
  }

  std::vector<uint8_t> z = {0x78, 0x01};  // deflate, 32 KB window, no dictionary
  // A 1280 x 1024 screen has 1281 * 1024 = 1311744 raw bytes: 20 full blocks and a last one of
  // 1044.
  for (size_t at = 0; at < raw.size() || at == 0; at += StoredBlockMax) {
    size_t n = std::min(StoredBlockMax, raw.size() - at);
    bool last = at + n >= raw.size();
    z.push_back(last ? 1 : 0);
    // The length goes low byte first, followed by its complement: 1044 is 0x0414, written 14 04 EB
    // FB.
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
    if (last) break;
  }
  // This Adler-32 sum runs over the raw rows, not over the block headers in z.
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % AdlerModulus;
    b = (b + a) % AdlerModulus;
  }
  Put32(z, (b << 16) | a);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(width));
  Put32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {BitDepth, ColorTypePalette, 0, 0, 0});
  Chunk(out, "IHDR", header);
  std::vector<uint8_t> palette;
  for (const Rgb& c : ScreenPalette) palette.insert(palette.end(), {c.r, c.g, c.b});
  Chunk(out, "PLTE", palette);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

}  // namespace sis::host
