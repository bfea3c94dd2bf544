// Oriented bit images through DrawBitmapRel: the eight orientations and the
// codes above 7 against a reference built from the orientation formulas, the
// BandBuffer halves, alignment and the spill byte, bank crossings, the row and
// byte clipping with its ScaleMap cuts, and the cases outside the contract.
#include "driver/figures/bit_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "driver_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;
using Bytes = std::vector<uint8_t>;

// A source image of w by h pixels, rows of ceil(w / 8) bytes.
struct Source {
  int w, h;
  Bytes bytes;
  int stride() const { return (w + 7) / 8; }
  // Spare bits at the right end of a row are addressable too.
  bool at(int x, int y) const { return (bytes[y * stride() + x / 8] >> (7 - x % 8)) & 1; }
};

Source RandomSource(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Source s{w, h, Bytes(static_cast<size_t>(((w + 7) / 8) * h))};
  for (auto& b : s.bytes) b = static_cast<uint8_t>(rng());
  return s;
}

// The drawn image straight from the orientation table: D(x, y) in terms of S.
// Orientations 0 and 6 keep whole source bytes, spare bits included; the
// turned ones only walk the W x H source pixels.
struct Drawn {
  int rows, bytesPerRow;
  PixelSet bits;
};

Drawn Orient(const Source& s, int code) {
  int w = s.w, h = s.h;
  bool quarter = code % 2 == 1;
  Drawn d{quarter ? w : h, quarter ? (h + 7) / 8 : s.stride(), {}};
  int cols = (code == 0 || code == 6) ? s.stride() * 8 : (quarter ? h : w);
  for (int y = 0; y < d.rows; ++y)
    for (int x = 0; x < cols; ++x) {
      bool bit = false;
      switch (code) {
        case 0: bit = s.at(x, y); break;
        case 1: bit = s.at(w - 1 - y, x); break;
        case 2: bit = s.at(w - 1 - x, h - 1 - y); break;
        case 3: bit = s.at(y, h - 1 - x); break;
        case 4: bit = s.at(w - 1 - x, y); break;
        case 5: bit = s.at(y, x); break;
        case 6: bit = s.at(x, h - 1 - y); break;
        case 7: bit = s.at(w - 1 - y, h - 1 - x); break;
      }
      if (bit) d.bits.insert({x, y});
    }
  return d;
}

PixelSet Shifted(const PixelSet& p, int dx, int dy) {
  PixelSet out;
  for (auto [x, y] : p) out.insert({x + dx, y + dy});
  return out;
}

class BitImageTest : public DriverTest {
 protected:
  // Stores the image in host memory and draws it; arguments in push order after the pointer.
  void draw(const Bytes& image, long rows, long bytesPerRow, long dx, long dy, long wMinus1 = 0, long hMinus1 = 0,
            long orientation = 0) {
    FarPtr at = host.alloc(image.empty() ? 1 : static_cast<uint32_t>(image.size()));
    host.write(at, image);
    call("DrawBitmapRel", {at.segment, at.offset, rows, bytesPerRow, dx, dy, wMinus1, hMinus1, orientation});
  }

  void window(long xmin, long ymin, long xmax, long ymax, long ox = 0, long oy = 0) {
    call("SetClipWindow", {xmin, ymin, xmax, ymax});
    call("SetOrigin", {ox, oy});
  }

  FarPtr band(uint16_t offset = 0) { return FarPtr{offset, state().BandBuffer.segment}; }

  void fillBand(uint8_t v) {
    for (uint32_t i = 0; i < 0x4000; ++i) host.pc().write8(band().segment, static_cast<uint16_t>(i), v);
  }

  Bytes readBand(uint16_t offset, size_t n) {
    Bytes out;
    for (size_t i = 0; i < n; ++i) out.push_back(host.read8(band(static_cast<uint16_t>(offset + i))));
    return out;
  }

  // Non-zero cells anywhere in video memory: the four planes of all four banks.
  size_t videoCellsSet() {
    size_t n = 0;
    for (uint32_t a = 0; a < platform::Adapter::PlaneBytes; ++a) n += host.pc().adapter().cell(a) != 0;
    return n;
  }

  driver::Point16 position() { return state().CurrentPosition; }
};

Bytes Ones(size_t n) { return Bytes(n, 0xFF); }

// Every orientation, and codes above 7 by the rules of their bits, drawn at an
// aligned and an unaligned column over a band full of stale bits.
TEST_F(BitImageTest, OrientationsMatchTheirFormulas) {
  struct Case {
    long code;
    int as;  // the orientation of the table it draws as
  };
  const Case cases[] = {{0, 0},  {1, 1},  {2, 2},    {3, 3},    {4, 4},     {5, 5},    {6, 6},
                        {7, 7},  {8, 2},  {9, 2},    {10, 2},   {11, 2},    {12, 4},   {13, 5},
                        {14, 6}, {15, 7}, {0x13, 2}, {0xFE, 6}, {0x100, 0}, {0x101, 1}};
  Source src = RandomSource(13, 6, 7);
  for (int column : {200, 203}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "code " << c.code << " column " << column);
      openFullScreen();
      fillBand(0xFF);
      call("MoveTo", {0, 0});
      Drawn want = Orient(src, c.as);
      draw(src.bytes, want.rows, want.bytesPerRow, column, 100, src.w - 1, src.h - 1, c.code);
      EXPECT_EQ(lit(), Shifted(want.bits, column, 100));
      call("CloseGraphics");
    }
  }
}

// A 3 by 2 source turned clockwise is 2 wide and 3 high, one byte a row.
TEST_F(BitImageTest, QuarterTurnOfASmallSource) {
  openFullScreen();
  call("MoveTo", {40, 50});
  draw({0xA0, 0x60}, 3, 1, 0, 0, 2, 1, 3);  // rows 101 and 011
  // D(x, y) = S(y, H - 1 - x): column 0 is source row 1, column 1 source row 0.
  EXPECT_EQ(lit(), (PixelSet{{41, 50}, {40, 51}, {40, 52}, {41, 52}}));
  EXPECT_EQ(readBand(0, 3), (Bytes{0x40, 0x80, 0xC0}));
}

// Orientation 0 draws from the caller's memory and leaves the band alone; a
// bare top-to-bottom mirror is the reversed copy at the upper half; the turns
// build the drawn image at the band's start.
TEST_F(BitImageTest, WhereEachOrientationDrawsFrom) {
  openFullScreen();
  Bytes image = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};  // 16 by 3
  fillBand(0xEE);
  draw(image, 3, 2, 0, 0, 15, 2, 0);
  EXPECT_EQ(readBand(0, 0x4000), Bytes(0x4000, 0xEE));

  draw(image, 3, 2, 0, 20, 15, 2, 6);
  EXPECT_EQ(readBand(0x2000, 6), (Bytes{0x9A, 0xBC, 0x56, 0x78, 0x12, 0x34}));
  EXPECT_EQ(readBand(0, 2), (Bytes{0xEE, 0xEE}));  // nothing cleared for a bare mirror

  draw(image, 3, 2, 0, 20, 15, 2, 2);
  // Half turn: rows reversed and each row's 16 bits reversed.
  EXPECT_EQ(readBand(0, 6), (Bytes{0x3D, 0x59, 0x1E, 0x6A, 0x2C, 0x48}));
}

// Unaligned, each row takes one more screen byte for the spill of its last
// image byte; nothing left or right of the image changes.
TEST_F(BitImageTest, SpillByteAtEveryAlignment) {
  for (int a = 0; a < 8; ++a) {
    SCOPED_TRACE(a);
    openFullScreen();
    int column = 320 + a;
    call("MoveTo", {column, 10});
    draw({0xFF, 0x81, 0xFF, 0xFF, 0x81, 0xFF}, 2, 3, 0, 0);
    PixelSet want;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 24; ++x)
        if (x < 8 || x >= 16 || x == 8 || x == 15) want.insert({column + x, 10 + y});
    EXPECT_EQ(lit(), want);
    call("CloseGraphics");
  }
}

// The last column and row are drawn; an unaligned image ending at column 1279
// puts its spill in byte 159 of the row.
TEST_F(BitImageTest, ImagesUpToTheScreenEdges) {
  openFullScreen();
  call("MoveTo", {1271, 1016});
  draw(Ones(8), 8, 1, 0, 0);
  call("MoveTo", {0, 1023});
  draw({0xFF, 0xFF}, 1, 2, 1264, 0);
  PixelSet want;
  for (int y = 1016; y < 1024; ++y)
    for (int x = 1271; x < 1279; ++x) want.insert({x, y});
  for (int x = 1264; x < 1280; ++x) want.insert({x, 1023});
  EXPECT_EQ(lit(), want);
}

// Row 409 crosses from bank 0 into bank 1 at byte 96, so an image at byte 94
// meets the bank inside a row; row 819 crosses at byte 32, so there the row
// step from 818 is what wraps. Both steps must move the bank.
TEST_F(BitImageTest, ImagesAcrossBankBoundaries) {
  Source src = RandomSource(40, 6, 11);
  for (int row : {406, 816}) {
    for (int column : {752, 757}) {
      SCOPED_TRACE(testing::Message() << row << " " << column);
      openFullScreen();
      call("SetXorMode");
      call("MoveTo", {column, row});
      draw(src.bytes, 6, 5, 0, 0);
      EXPECT_EQ(lit(), Shifted(Orient(src, 0).bits, column, row));
      // The byte-clipped path goes row by row over the same boundary.
      call("SetClipWindow", {column + 1, 0, 1279, 1023});
      call("SetOrigin", {column + 1, 0});
      draw(src.bytes, 6, 5, 0, 0);  // the same place, 1 pixel left of xmin
      PixelSet rest;
      for (auto [x, y] : Orient(src, 0).bits)
        if (x < 8) rest.insert({x + column, y + row});
      EXPECT_EQ(lit(), rest);  // XOR removed all but the first byte column
      call("CloseGraphics");
    }
  }
}

// XOR draws in the current colour and a second draw takes it away again.
TEST_F(BitImageTest, DrawsThroughColourAndFunction) {
  openFullScreen();
  call("SetColor", {5});
  call("SetXorMode");
  call("MoveTo", {10, 10});
  draw({0xF0}, 1, 1, 0, 0);
  EXPECT_EQ(pixel(10, 10), 5);
  EXPECT_EQ(pixel(14, 10), 0);
  EXPECT_EQ(count(5), 4u);
  draw({0xF0}, 1, 1, 0, 0);
  EXPECT_EQ(count(0), 1280u * 1024u);
}

// Clipping in logical units: whole rows at the top and bottom, whole bytes at
// the sides, cuts rounded up through the ScaleMap.
TEST_F(BitImageTest, ClippingCutsRowsAndWholeBytes) {
  struct Case {
    const char* what;
    long scale, xmin, ymin, xmax, ymax, ox, oy;
    long x, y, rows, bytes;
    int firstX, firstY, lastX, lastY;  // corners of the lit rectangle, or firstX -1 for none
  };
  const Case cases[] = {
      {"inside", 1, 0, 0, 1279, 1023, 0, 0, 100, 50, 4, 3, 100, 50, 123, 53},
      {"3 left of xmin drops the first byte", 1, 100, 0, 1279, 1023, 100, 0, 97, 50, 4, 3, 105, 50, 120, 53},
      {"8 left of xmin drops exactly one byte", 1, 100, 0, 1279, 1023, 100, 0, 92, 50, 4, 3, 100, 50, 115, 53},
      {"1 past xmax drops the last byte", 1, 0, 0, 123, 1023, 0, 0, 101, 50, 4, 3, 101, 50, 116, 53},
      {"both sides", 1, 100, 0, 120, 1023, 100, 0, 97, 50, 4, 4, 105, 50, 120, 53},
      {"top rows", 1, 0, 52, 1279, 1023, 0, 52, 100, 50, 4, 3, 100, 52, 123, 53},
      {"bottom rows", 1, 0, 0, 1279, 51, 0, 0, 100, 50, 4, 3, 100, 50, 123, 51},
      {"top and left", 1, 100, 52, 1279, 1023, 100, 52, 97, 50, 4, 3, 105, 52, 120, 53},
      {"one unit above ymin at scale 2", 2, 0, 100, 2559, 2047, 0, 0, 0, 99, 4, 1, 0, 1, 7, 3},
      {"48 units wide at scale 3 fit", 3, 0, 0, 47, 3071, 0, 0, 0, 0, 2, 2, 0, 0, 15, 1},
      {"47 units: the right byte goes", 3, 0, 0, 46, 3071, 0, 0, 0, 0, 2, 2, 0, 0, 7, 1},
      {"a left cut of 10 pixels drops both bytes", 3, 30, 0, 3839, 3071, 0, 0, 0, 0, 2, 2, -1, 0, 0, 0},
      {"left cut of 7 pixels at scale 3", 3, 21, 0, 3839, 3071, 0, 0, 0, 0, 2, 2, 1, 0, 8, 1},
      {"clipped away at the sides", 1, 100, 0, 106, 1023, 100, 0, 97, 50, 2, 2, -1, 0, 0, 0},
      {"every row cut at the top", 1, 0, 54, 1279, 1023, 0, 0, 100, 50, 4, 3, -1, 0, 0, 0},
      {"right of xmax", 1, 0, 0, 99, 1023, 0, 0, 100, 50, 4, 3, -1, 0, 0, 0},
      {"below ymax", 1, 0, 0, 1279, 49, 0, 0, 100, 50, 4, 3, -1, 0, 0, 0},
      {"ends left of xmin", 1, 125, 0, 1279, 1023, 0, 0, 100, 50, 4, 3, -1, 0, 0, 0},
      {"ends above ymin", 1, 0, 55, 1279, 1023, 0, 0, 100, 50, 4, 3, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(3);
    call("SetScale", {c.scale});
    window(c.xmin, c.ymin, c.xmax, c.ymax, c.ox, c.oy);
    call("MoveTo", {c.x, c.y});
    draw(Ones(static_cast<size_t>(c.rows * c.bytes)), c.rows, c.bytes, 0, 0);
    PixelSet want;
    if (c.firstX >= 0)
      for (int y = c.firstY; y <= c.lastY; ++y)
        for (int x = c.firstX; x <= c.lastX; ++x) want.insert({x, y});
    EXPECT_EQ(lit(), want);
    EXPECT_EQ(position().x, c.x);
    EXPECT_EQ(position().y, c.y);
    call("CloseGraphics");
  }
}

// Clipping works on the drawn image: the rows and bytes cut from a turned
// image are those of its turned form.
TEST_F(BitImageTest, ClippingATurnedImage) {
  Source src = RandomSource(20, 12, 3);
  Drawn want = Orient(src, 1);  // 20 rows of 2 bytes
  openFullScreen();
  window(8, 5, 1279, 1023, 8, 5);
  call("MoveTo", {5, 0});  // 3 left of xmin, 5 rows above ymin
  draw(src.bytes, want.rows, want.bytesPerRow, 0, 0, src.w - 1, src.h - 1, 1);
  PixelSet expected;
  for (auto [x, y] : want.bits)
    if (x >= 8 && y >= 5) expected.insert({x + 5, y});
  EXPECT_EQ(lit(), expected);
}

// The position moves by (dx, dy) with 16-bit wrap-around, whatever is drawn.
TEST_F(BitImageTest, PositionMovesEvenWhenNothingIsDrawn) {
  openFullScreen();
  call("MoveTo", {32000, -5});
  draw({0xFF}, 1, 1, 1000, 10);  // x wraps negative: left of xmin
  EXPECT_EQ(position().x, -32536);
  EXPECT_EQ(position().y, 5);
  EXPECT_TRUE(lit().empty());
  draw({0xFF}, 1, 1, 40000, 0);
  EXPECT_EQ(position().x, 7464);
}

// Outside the contract: nothing is drawn, nothing in video memory or the band
// changes, and the position still moves.
TEST_F(BitImageTest, OutOfContractDrawsNothing) {
  struct Case {
    const char* what;
    long ox, oy;  // origin of a full-screen window
    long x, y, rows, bytes, wMinus1, hMinus1, orientation;
  };
  const Case cases[] = {
      {"left of column 0", -4, 0, 0, 0, 2, 1, 7, 1, 0},
      {"above row 0", 0, -1, 0, 0, 2, 1, 7, 1, 0},
      {"past row 1023", 0, 0, 0, 1020, 5, 1, 7, 4, 0},
      {"past column 1279", 0, 0, 1272, 0, 1, 2, 15, 0, 0},
      {"spill byte past column 1279", 0, 0, 1273, 0, 1, 1, 7, 0, 0},
      {"row of 65,535 bytes", 0, 0, 0, 0, 1, -1, 0, 0, 0},
      {"row of 2,000 bytes", 0, 0, 0, 0, 1, 2000, 0, 0, 0},
      {"32,767 rows", 0, 0, 0, 0, 32767, 1, 0, 0, 0},
      {"(W + 8)(H + 8) = 65,536 wraps to 0", 0, 0, 0, 0, 248, 31, 247, 247, 1},
      {"W - 1 = 0xFFFF", 0, 0, 0, 0, 1, 1, 0xFFFF, 0, 2},
      {"product far above 16 bits", 0, 0, 0, 0, 1, 1, 1000, 1000, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    // A window as large as the arithmetic allows, so only the screen test can refuse.
    window(-32768, -32768, 32767, 32767, c.ox + 32768, c.oy + 32768);
    fillBand(0x5A);
    call("MoveTo", {c.x, c.y});
    draw(Ones(64), c.rows, c.bytes, 0, 0, c.wMinus1, c.hMinus1, c.orientation);
    EXPECT_EQ(videoCellsSet(), 0u);
    EXPECT_EQ(readBand(0, 0x4000), Bytes(0x4000, 0x5A));
    EXPECT_EQ(position().x, c.x);
    call("CloseGraphics");
  }
}

TEST_F(BitImageTest, OrientationNeedsTheBandBuffer) {
  openFullScreen();
  call("ReleaseResources");  // the mode stays, the band is gone
  ASSERT_EQ(state().BandBuffer.segment, 0);
  for (long code : {1, 4, 6, 8}) draw({0xFF, 0xFF}, 2, 1, 0, 0, 7, 1, code);
  EXPECT_TRUE(lit().empty());
  EXPECT_EQ(position().x, 0);
  draw({0xFF, 0xFF}, 2, 1, 0, 0, 7, 1, 0);  // drawn from the caller's memory
  EXPECT_EQ(lit().size(), 16u);
}

// A source at the BandBuffer's start: a mirroring orientation copies it away
// before the clear and draws it; a bare turn clears it first and draws nothing.
TEST_F(BitImageTest, SourceInsideTheBandBuffer) {
  openFullScreen();
  Bytes image = {0xF0, 0x0F};  // 8 by 2
  auto drawFromBand = [&](long y, long rows, long code) {
    host.write(band(), image);
    call("MoveTo", {0, y});
    call("DrawBitmapRel", {band().segment, 0, rows, 1, 0, 0, 7, 1, code});
  };
  drawFromBand(0, 2, 6);
  drawFromBand(10, 8, 5);
  drawFromBand(20, 8, 1);
  PixelSet want;
  for (int x = 0; x < 4; ++x) want.insert({4 + x, 0}), want.insert({x, 1});        // rows swapped
  for (int y = 0; y < 4; ++y) want.insert({0, 10 + y}), want.insert({1, 14 + y});  // D(x, y) = S(y, x)
  EXPECT_EQ(lit(), want);
}

// The largest sources inside the limit: the clear of the destination never
// reaches the mirrored copy, so the turned image keeps its last row whole.
TEST_F(BitImageTest, LargestSourceKeepsTheMirroredCopy) {
  struct Case {
    int w, h;
    long code;
  };
  // (W + 8)(H + 8) = 65,535 and 65,529: the clear formula gives 4,097 words.
  for (Case c : {Case{247, 249, 4}, Case{247, 249, 5}, Case{73, 801, 7}}) {
    SCOPED_TRACE(c.code);
    openFullScreen();
    Source src{c.w, c.h, Ones(static_cast<size_t>(((c.w + 7) / 8) * c.h))};
    Drawn want = Orient(src, static_cast<int>(c.code));
    draw(src.bytes, want.rows, want.bytesPerRow, 0, 0, c.w - 1, c.h - 1, c.code);
    EXPECT_EQ(lit(), want.bits);
    call("CloseGraphics");
  }
}

// OrientBitImage on its own: what it returns, and that the destination clear
// stays within the first 8 KB.
class OrientBitImageTest : public ::testing::Test {
 protected:
  static constexpr uint16_t BandSegment = 0x5000, SourceSegment = 0x4000;
  OrientBitImageTest() {
    d.m = Machine(pc, 0x1000, 0x1100);
    d.s.BandBuffer = FarPtr{0, BandSegment};
    d.s.BandBufferUpperHalf = FarPtr{0x2000, BandSegment};
    for (uint32_t i = 0; i < 0x4000; ++i) pc.write8(BandSegment, static_cast<uint16_t>(i), 0xAA);
  }
  platform::Pc pc;
  driver::Driver d;
};

TEST_F(OrientBitImageTest, ResultAddressAndClearExtent) {
  FarPtr src{0, SourceSegment};
  for (uint8_t code : {6, 14, 0xFE})
    EXPECT_EQ(driver::OrientBitImage(d, src, 7, 0, code), d.s.BandBufferUpperHalf) << int(code);
  for (uint8_t code : {1, 2, 3, 4, 5, 7, 8, 12})
    EXPECT_EQ(driver::OrientBitImage(d, src, 7, 0, code), d.s.BandBuffer) << int(code);

  for (uint32_t i = 0; i < 0x4000; ++i) pc.write8(BandSegment, static_cast<uint16_t>(i), 0xAA);
  driver::OrientBitImage(d, src, 246, 248, 1);  // (W + 8)(H + 8) = 65,535
  EXPECT_EQ(pc.read8(BandSegment, 0x1FFF), 0);
  EXPECT_EQ(pc.read8(BandSegment, 0x2000), 0xAA);
  EXPECT_EQ(pc.read8(BandSegment, 0x2001), 0xAA);

  EXPECT_TRUE(driver::BitImageFitsBand(d, 247, 246));   // 256 x 255
  EXPECT_FALSE(driver::BitImageFitsBand(d, 247, 247));  // 256 x 256
  d.s.BandBuffer.segment = 0;
  EXPECT_FALSE(driver::BitImageFitsBand(d, 0, 0));
}

}  // namespace
}  // namespace sis::test
