// The pictures docs/examples.md shows: every example has one, rendered by
// tools/render-examples.sh, and each must still be what its example draws. The
// committed PNG is decoded and compared colour by colour with the screen the
// example leaves, so a different libpng or zlib that packs the same pixels
// into other bytes still passes.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "host/host.h"
#include "host/png.h"
#include "host/script.h"

namespace sis::test {
namespace {

namespace fs = std::filesystem;

// Root has to be defined ahead of Pictures, since both are initialised at run time in order of
// definition.
const fs::path Root = SIS_SOURCE_DIR;
const fs::path Pictures = Root / "docs" / "images" / "examples";
constexpr const char* Regenerate = "render it again with tools/render-examples.sh";

// Binary mode keeps the PNG bytes unchanged. A file that cannot be opened gives an empty string,
// not an error, so the failure shows later, when the decoder or the text search finds nothing.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Directory order is unspecified, so the list is sorted to give the same sequence of scripts on
// each run. A missing examples directory throws from the iterator.
std::vector<fs::path> Examples() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(Root / "examples"))
    if (e.path().extension() == ".host") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Pixel (x, y) starts at rgb[3 * (y * width + x)], with no padding between rows.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, row 0 first
};

// Returns nothing and fills error when libpng refuses the bytes; on success error is left
// untouched, so callers test the optional.
std::optional<Picture> DecodePng(const std::string& bytes, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    *error = image.message;
    return std::nullopt;
  }
  // The format must be set between the two libpng calls: PNG_IMAGE_SIZE computes the buffer from
  // it, and the finishing call converts palette images to it. A 2 by 2 picture needs 12 bytes.
  image.format = PNG_FORMAT_RGB;
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
    *error = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return p;
}

// Where the picture and the screen differ: how many pixels, their bounding
// box and the first of them, enough to find the change in the picture.
std::string Differences(const Picture& picture, const std::vector<uint8_t>& screen) {
  // The box starts inside out, so the first difference sets all four edges. With width 4, left is
  // 4 and right is -1; a mismatch at x = 2 makes both 2.
  int count = 0, left = picture.width, top = picture.height, right = -1, bottom = -1;
  std::string first;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // The screen holds one byte a pixel and is not bounds-checked here; the caller compares the
      // sizes first.
      size_t i = static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x);
      // Only the low four bits choose the colour, so 0x1F and 0x0F both mean entry 15.
      const host::Rgb& want = host::ScreenPalette[screen[i] & 0x0F];
      const uint8_t* got = &picture.rgb[i * 3];
      if (got[0] == want.r && got[1] == want.g && got[2] == want.b) continue;
      if (count++ == 0) {
        std::ostringstream s;
        // The int casts make the bytes print as numbers instead of characters. The switch to hex
        // comes after the coordinates and the value, which stay decimal.
        s << "first at (" << x << ", " << y << "): the example draws value " << int(screen[i] & 0x0F)
          << ", the picture holds colour " << std::hex << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
        first = s.str();
      }
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (count == 0) return "";
  std::ostringstream s;
  s << count << " pixels differ within (" << left << ", " << top << ") to (" << right << ", " << bottom << "); "
    << first;
  return s.str();
}

TEST(ExamplePictures, EachIsWhatItsExampleDraws) {
  auto examples = Examples();
  // Without this an empty directory would pass, because the loop would have nothing to check.
  ASSERT_FALSE(examples.empty());
  for (const auto& script : examples) {
    const std::string name = script.stem().string();
    SCOPED_TRACE(name);
    // A fresh host for each script keeps one example's drawing and driver state out of the next.
    host::Host h(TestEngine());
    std::ostringstream out, err;
    auto outcome = host::RunScriptText(h, ReadText(script), script.filename().string(), out, err);
    ASSERT_EQ(outcome.exitCode, host::ExitOk) << err.str();
    std::vector<uint8_t> screen;
    h.pc().adapter().screen(screen);

    const fs::path png = Pictures / (name + ".png");
    ASSERT_TRUE(fs::exists(png)) << png << " is missing; " << Regenerate;
    std::string error;
    auto picture = DecodePng(ReadText(png), &error);
    ASSERT_TRUE(picture) << png << ": " << error;
    // A wrong size ends the whole test here, before Differences indexes the screen by the
    // picture's width. A difference in colours is only an EXPECT, so the remaining examples are
    // still compared.
    ASSERT_EQ(picture->width, host::ScreenPngWidth);
    ASSERT_EQ(picture->height, host::ScreenPngHeight);
    ASSERT_EQ(screen.size(), static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height));
    std::string differences = Differences(*picture, screen);
    EXPECT_EQ(differences, "") << png << " no longer shows what the example draws; " << Regenerate;
  }
}

TEST(ExamplePictures, EveryPictureHasItsExampleAndThePageShowsIt) {
  const std::string page = ReadText(Root / "docs" / "examples.md");
  for (const auto& script : Examples()) {
    // The search below includes the parentheses of a Markdown link target, so a mere mention of
    // the file name in the text does not count.
    const std::string link = "images/examples/" + script.stem().string() + ".png";
    EXPECT_TRUE(page.find("(" + link + ")") != std::string::npos) << "docs/examples.md does not show " << link;
  }
  // The reverse direction: a picture whose script was renamed or deleted is reported by its stem.
  for (const auto& e : fs::directory_iterator(Pictures)) {
    EXPECT_TRUE(fs::exists(Root / "examples" / (e.path().stem().string() + ".host")))
        << e.path() << " has no example; tools/render-examples.sh removes it";
  }
}

}  // namespace
}  // namespace sis::test
