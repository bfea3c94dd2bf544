/*
 * Encodes palette pictures as PNG bytes, through libpng where the build has it and through
 * EncodeStoredPng otherwise. In the libpng build, EncodePng owns the buffers and the libpng
 * structures, and EncodeRows makes the calls that may jump back on an error. WritePng works the
 * same with either encoder.
 */
#include "host/png.h"

#include <stdexcept>

#include "host/files.h"

#if SIS_HAVE_LIBPNG
#include <png.h>

#include <csetjmp>
#endif

namespace sis::host {

#if SIS_HAVE_LIBPNG
namespace {

// The io pointer is the output vector that EncodeRows registers with png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// libpng reports errors by longjmp to the setjmp here, so this frame creates
// no object with a destructor after it: every buffer belongs to the caller.
// Returns false when libpng gave up.
bool EncodeRows(png_structp png, png_infop info, std::vector<uint8_t>* out, const uint8_t* pixels, png_byte* row,
                int width, int height) {
  // setjmp returns 0 when first called and nonzero when libpng jumps back here.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[ScreenPalette.size()];
  for (size_t i = 0; i < ScreenPalette.size(); ++i) {
    palette[i] = {ScreenPalette[i].r, ScreenPalette[i].g, ScreenPalette[i].b};
  }
  png_set_PLTE(png, info, palette, static_cast<int>(ScreenPalette.size()));
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    // The mask keeps each index inside the 16-entry palette, so 0x1F becomes 15. It is applied to
    // a copy, as the caller's pixels are const.
    for (int x = 0; x < width; ++x) row[x] = static_cast<png_byte>(src[x] & 0x0F);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(std::span<const uint8_t> pixels, int width, int height) {
  // The signs are tested first, since a negative size cast to size_t would become huge.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    throw std::invalid_argument("PNG pixel count does not match its size");
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> out;
  std::vector<png_byte> row(static_cast<size_t>(width));
  bool ok = info != nullptr && EncodeRows(png, info, &out, pixels.data(), row.data(), width, height);
  // Reached on success and failure alike, and before the throw, so the structures are released
  // either way; libpng accepts null pointers here.
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("the PNG encoder failed");
  return out;
}
#else
std::vector<uint8_t> EncodePng(std::span<const uint8_t> pixels, int width, int height) {
  return EncodeStoredPng(pixels, width, height);
}
#endif

void WritePng(const std::string& path, std::span<const uint8_t> pixels, int width, int height) {
  // Encoding finishes before the file is touched, so a failed encode leaves an existing file as it
  // was.
  WriteFileBytes(path, EncodePng(pixels, width, height));
}

}  // namespace sis::host
