// The session behind the browser page: runs that stop after a line, the errors
// it lists with their lines, and the PNG it encodes without libpng.
#include "host/playground.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/png.h"

namespace sis::host {
namespace {

std::string ReadExample(const char* name) {
  std::ifstream file(std::string(SIS_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string FirstLines(const std::string& text, int n) {
  std::istringstream in(text);
  std::string out;
  std::string line;
  for (int i = 0; i < n && std::getline(in, line); ++i) out += line + "\n";
  return out;
}

// Each stop shows what the whole run had drawn and printed after that line:
// the same screen as the script cut there, and the first of its output lines.
TEST(Playground, ARunToALineIsTheWholeRunUpToThatLine) {
  const std::string text = ReadExample("lines_and_state.host");
  Playground whole;
  ASSERT_EQ(whole.run(text), ExitOk);
  const int lines = Playground::LineCount(text);
  for (int stop : {0, 1, 20, 40, lines - 1, lines, lines + 5}) {
    Playground cut, part;
    cut.run(FirstLines(text, stop));
    part.run(text, stop);
    EXPECT_EQ(part.screen(), cut.screen()) << "after line " << stop;
    EXPECT_EQ(part.stateJson(), cut.stateJson()) << "after line " << stop;
    EXPECT_EQ(whole.output().substr(0, part.output().size()), part.output()) << "after line " << stop;
  }
  Playground all;
  all.run(text, lines);
  EXPECT_EQ(all.output(), whole.output());
  EXPECT_EQ(all.screen(), whole.screen());
}

TEST(Playground, ListsErrorsWithTheirLines) {
  const std::string text =
      "OpenGraphics 4\n"
      "SetClipWindow 0 0 1279 1023\n"
      "FillRect 0 0 9 9\n"
      "expect pixel 0 0 3\n"
      "expect count 15 7\n"
      "Line 1 2 3\n"
      "FillRect 20 20 29 29\n";
  Playground p;
  EXPECT_EQ(p.run(text), ExitError);
  ASSERT_EQ(p.errors().size(), 3u);
  EXPECT_EQ(p.errors()[0].line, 4);
  EXPECT_TRUE(p.errors()[0].expectation);
  EXPECT_EQ(p.errors()[0].message, "script:4: expect pixel 0 0 3 failed: the pixel is 15");
  EXPECT_EQ(p.errors()[1].line, 5);
  EXPECT_TRUE(p.errors()[1].expectation);
  EXPECT_EQ(p.errors()[2].line, 6);
  EXPECT_FALSE(p.errors()[2].expectation);
  EXPECT_EQ(p.errors()[2].message.rfind("script:6: ", 0), 0u) << p.errors()[2].message;
  // The run stopped at the error: the last rectangle is not drawn.
  EXPECT_EQ(p.screen()[20 * 1280 + 20], 0);
  EXPECT_EQ(p.screen()[0], 15);

  // Stopped before the expectation lines, the run has nothing to report.
  EXPECT_EQ(p.run(text, 3), ExitOk);
  EXPECT_TRUE(p.errors().empty());
}

TEST(Playground, CountsLinesAsTheRunnerSplitsThem) {
  const std::map<std::string, int> cases = {{"", 0}, {"\n", 1}, {"a", 1}, {"a\nb", 2}, {"a\nb\n", 2}, {"a\n\n", 2}};
  for (const auto& [text, lines] : cases) EXPECT_EQ(Playground::LineCount(text), lines) << text;
}

// A PNG's chunks by type, IDAT joined.
std::map<std::string, std::vector<uint8_t>> Chunks(const std::vector<uint8_t>& png) {
  std::map<std::string, std::vector<uint8_t>> chunks;
  for (size_t at = 8; at + 12 <= png.size();) {
    size_t length = (size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) | (size_t{png[at + 2]} << 8) | png[at + 3];
    std::string type(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
    auto& data = chunks[type];
    data.insert(data.end(), png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + length));
    at += 12 + length;
  }
  return chunks;
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& z, size_t size) {
  std::vector<uint8_t> out(size);
  uLongf length = static_cast<uLongf>(size);
  EXPECT_EQ(uncompress(out.data(), &length, z.data(), static_cast<uLong>(z.size())), Z_OK);
  out.resize(length);
  return out;
}

// The web build's PNG holds the rows and palette of libpng's, and its CRCs and
// zlib stream are sound (zlib checks the Adler sum; libpng the CRCs).
TEST(StoredPng, HoldsTheSamePictureAsTheLibpngEncoder) {
  Playground p;
  p.run(ReadExample("demo.host"));
  std::vector<uint8_t> stored = EncodeStoredPng(p.screen());
  auto a = Chunks(stored), b = Chunks(EncodePng(p.screen()));
  EXPECT_EQ(a["IHDR"], b["IHDR"]);
  EXPECT_EQ(a["PLTE"], b["PLTE"]);
  EXPECT_TRUE(a.count("IEND"));
  const size_t rows = (1280 + 1) * 1024;
  EXPECT_EQ(Inflate(a["IDAT"], rows), Inflate(b["IDAT"], rows));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, stored.data(), stored.size())) << image.message;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  for (size_t i : {size_t{0}, size_t{640 * 1024 + 512}, p.screen().size() - 1}) {
    const Rgb& c = ScreenPalette[p.screen()[i]];
    EXPECT_EQ((std::vector<uint8_t>{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}),
              (std::vector<uint8_t>{c.r, c.g, c.b}));
  }
}

TEST(StoredPng, SmallAndOddSizes) {
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {300, 300}}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    auto a = Chunks(EncodeStoredPng(pixels, w, h)), b = Chunks(EncodePng(pixels, w, h));
    EXPECT_EQ(a["IHDR"], b["IHDR"]);
    const size_t rows = static_cast<size_t>((w + 1) * h);
    EXPECT_EQ(Inflate(a["IDAT"], rows), Inflate(b["IDAT"], rows)) << w << "x" << h;
  }
  EXPECT_THROW(EncodeStoredPng(std::vector<uint8_t>(5), 2, 2), std::invalid_argument);
}

}  // namespace
}  // namespace sis::host
