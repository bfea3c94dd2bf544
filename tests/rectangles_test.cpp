// Cleared, filled and inverted rectangles: the three rasters against a plain
// per-pixel model of video memory, and the entries' clipping, mapping and the
// register settings they leave.
#include "driver/figures/rectangles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/hw/registers.h"
#include "driver_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using platform::Adapter;

enum class Op { Clear, Invert, Fill };

struct PixelRect {
  int x1, y1, x2, y2;
};

// Video memory as the adapter keeps it (one word per byte address, byte k of
// the word plane k), changed pixel by pixel.
struct ReferenceMemory {
  std::vector<uint32_t> cells;

  void apply(Op op, PixelRect r, uint8_t planeMask, uint8_t function) {
    for (int y = r.y1; y <= r.y2; ++y) {
      for (int x = r.x1; x <= r.x2; ++x) {
        uint32_t& cell = cells[static_cast<uint32_t>(y) * Adapter::BytesPerRow + static_cast<uint32_t>(x) / 8];
        uint32_t bit = (0x80u >> (x % 8)) * 0x01010101u;
        uint32_t planes = 0;
        for (int k = 0; k < 4; ++k)
          if (planeMask & (1 << k)) planes |= 0xFFu << (8 * k);
        switch (op) {
          case Op::Clear: cell &= ~bit; break;
          case Op::Invert: cell ^= bit; break;
          case Op::Fill:
            if (function == driver::FunctionXor)
              cell ^= bit & planes;
            else
              cell |= bit & planes;
            break;
        }
      }
    }
  }
};

class RectangleRasterTest : public ::testing::Test {
 protected:
  RectangleRasterTest() {
    Regs r;
    r.ax = driver::bios::DriverMode;
    pc.int10(r);
    d.m = Machine(pc, 0x1000, 0x1100);
  }

  ReferenceMemory snapshot() const {
    ReferenceMemory m;
    for (uint32_t a = 0; a < Adapter::PlaneBytes; ++a) m.cells.push_back(pc.adapter().cell(a));
    return m;
  }

  // Index of the first byte address where video memory differs, or -1.
  long firstDifference(const ReferenceMemory& want) const {
    for (uint32_t a = 0; a < Adapter::PlaneBytes; ++a)
      if (pc.adapter().cell(a) != want.cells[a]) return static_cast<long>(a);
    return -1;
  }

  void run(Op op, PixelRect r) {
    auto x1 = static_cast<int16_t>(r.x1), y1 = static_cast<int16_t>(r.y1);
    auto x2 = static_cast<int16_t>(r.x2), y2 = static_cast<int16_t>(r.y2);
    switch (op) {
      case Op::Clear: driver::ClearRectRaster(d, x1, y1, x2, y2); break;
      case Op::Invert: driver::InvertRectRaster(d, x1, y1, x2, y2); break;
      case Op::Fill: driver::FillRectRaster(d, x1, y1, x2, y2); break;
    }
  }

  platform::Pc pc;
  driver::Driver d;
};

// Columns and rows near the places where offsets wrap: x 256 on row 819 and
// x 768 on row 409 within a row, rows 409/410 and 819/820 between rows.
int Near(std::mt19937& rng, std::initializer_list<int> anchors, int max) {
  std::vector<int> a(anchors);
  int v = a[rng() % a.size()] + static_cast<int>(rng() % 41) - 20;
  return v < 0 ? 0 : (v > max ? max : v);
}

PixelRect RandomRect(std::mt19937& rng) {
  int x1, x2, y1, y2;
  if (rng() % 2) {
    x1 = Near(rng, {0, 256, 768, 1279}, 1279);
  } else {
    x1 = static_cast<int>(rng() % 1280);
  }
  switch (rng() % 4) {
    case 0: x2 = x1; break;                                  // a single column
    case 1: x2 = x1 + static_cast<int>(rng() % 10); break;   // within a byte or two
    case 2: x2 = x1 + static_cast<int>(rng() % 200); break;  // a few dozen bytes
    default: x2 = static_cast<int>(rng() % 1280); break;     // anything
  }
  if (x2 > 1279) x2 = 1279;
  if (x2 < x1) std::swap(x1, x2);
  y1 = rng() % 2 ? Near(rng, {0, 409, 819, 1023}, 1023) : static_cast<int>(rng() % 1024);
  y2 = y1 + static_cast<int>(rng() % (rng() % 8 == 0 ? 600 : 12));
  if (y2 > 1023) y2 = 1023;
  return PixelRect{x1, y1, x2, y2};
}

TEST_F(RectangleRasterTest, RandomRectanglesMatchAPerPixelModel) {
  std::mt19937 rng(20240601);
  for (uint32_t a = 0; a < Adapter::PlaneBytes; ++a) pc.adapter().setCell(a, static_cast<uint32_t>(rng()));
  ReferenceMemory want = snapshot();
  const uint8_t functions[] = {driver::FunctionOr, driver::FunctionXor};
  for (int i = 0; i < 300; ++i) {
    Op op = static_cast<Op>(rng() % 3);
    PixelRect r = RandomRect(rng);
    d.s.PlaneMask = static_cast<uint8_t>(rng() % 16);
    d.s.DrawFunction = functions[rng() % 2];
    SCOPED_TRACE(testing::Message() << "case " << i << ": op " << static_cast<int>(op) << " (" << r.x1 << ", " << r.y1
                                    << ", " << r.x2 << ", " << r.y2 << ") plane mask " << int{d.s.PlaneMask}
                                    << " function " << int{d.s.DrawFunction});
    // The walk's last access is the latch-loading read of the last row's
    // last byte, and it leaves the banks on that byte's bank (a single
    // column steps on past its last row, as a vertical line does).
    const uint32_t last = static_cast<uint32_t>(r.y2) * Adapter::BytesPerRow + static_cast<uint32_t>(r.x2) / 8;
    const uint32_t lastLatches = want.cells[last];
    run(op, r);
    want.apply(op, r, op == Op::Fill ? d.s.PlaneMask : 0x0F, d.s.DrawFunction);
    long diff = firstDifference(want);
    ASSERT_EQ(diff, -1) << "video memory differs at bank " << diff / 65536 << " offset " << diff % 65536;
    ASSERT_EQ(pc.adapter().latches(), lastLatches);
    if (r.x1 != r.x2) {
      ASSERT_EQ(pc.adapter().bankRegister(), (last >> 16) * 0x11);
    }
  }
}

// The bytes each raster writes on its rows, and that the rows beside them and
// the rest of the row stay as they were.
TEST_F(RectangleRasterTest, EdgeMasksOfARow) {
  struct Case {
    int x1, x2;
    std::vector<uint8_t> covered;  // coverage of row bytes from byte 0
  };
  const Case cases[] = {
      {3, 5, {0x1C}},
      {3, 20, {0x1F, 0xFF, 0xF8}},
      {0, 7, {0xFF}},        // whole bytes only
      {0, 8, {0xFF, 0x80}},  // a last byte with its first pixel alone
      {8, 31, {0x00, 0xFF, 0xFF, 0xFF}},
      {7, 8, {0x01, 0x80}},
      {6, 6, {0x02}},  // the single-column path
  };
  for (Op op : {Op::Clear, Op::Invert, Op::Fill}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(op) << " x " << c.x1 << " to " << c.x2);
      const uint32_t before = op == Op::Clear ? 0xFFFFFFFFu : 0;
      pc.adapter().fill(before);
      d.s.PlaneMask = 0x0F;
      d.s.DrawFunction = driver::FunctionOr;
      run(op, PixelRect{c.x1, 5, c.x2, 7});
      for (uint32_t row = 4; row <= 8; ++row) {
        for (uint32_t b = 0; b < Adapter::BytesPerRow; ++b) {
          uint8_t cover = row >= 5 && row <= 7 && b < c.covered.size() ? c.covered[b] : 0;
          uint32_t want = before ^ (cover * 0x01010101u);
          ASSERT_EQ(pc.adapter().cell(row * Adapter::BytesPerRow + b), want) << "row " << row << " byte " << b;
        }
      }
    }
  }
}

TEST_F(RectangleRasterTest, RowBankSteppedIsClearedAfterEveryRow) {
  // Rows 405 to 415 from x 700 to 800: row 409 crosses the end of bank 0
  // inside the row, rows 410 and on start in bank 1.
  driver::InvertRectRaster(d, 700, 405, 800, 415);
  EXPECT_EQ(d.s.rectangles.RowBankStepped, 0);
  EXPECT_EQ(pc.adapter().pixel(700, 409), 15);
  EXPECT_EQ(pc.adapter().pixel(800, 409), 15);
  EXPECT_EQ(pc.adapter().pixel(700, 410), 15);
  EXPECT_EQ(pc.adapter().pixel(800, 415), 15);
  EXPECT_EQ(pc.adapter().planeByte(0, 0xFFFF), 0xFF);   // (760..767, 409)
  EXPECT_EQ(pc.adapter().planeByte(0, 0x10000), 0xFF);  // (768..775, 409)
}

// Through the entries, on both engines.
class RectangleTest : public DriverTest {
 protected:
  struct Box {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    size_t count = 0;  // pixels with the value
    bool operator==(const Box&) const = default;
  };

  // The bounding box of the pixels of one value and how many there are; the
  // pixels form exactly that rectangle when the count is its area.
  Box boxOf(uint8_t value) {
    std::vector<uint8_t> screen;
    host.pc().adapter().screen(screen);
    Box b{1280, 1024, -1, -1, 0};
    for (size_t i = 0; i < screen.size(); ++i) {
      if (screen[i] != value) continue;
      int x = static_cast<int>(i % 1280), y = static_cast<int>(i / 1280);
      b.x1 = std::min(b.x1, x);
      b.y1 = std::min(b.y1, y);
      b.x2 = std::max(b.x2, x);
      b.y2 = std::max(b.y2, y);
      ++b.count;
    }
    if (b.count == 0) return Box{};
    return b;
  }

  static Box Rect(int x1, int y1, int x2, int y2) {
    return Box{x1, y1, x2, y2, static_cast<size_t>(x2 - x1 + 1) * static_cast<size_t>(y2 - y1 + 1)};
  }

  // Bank 2 beyond the screen and bank 3: drawing never reaches them.
  bool offScreenMemoryIsZero() {
    for (uint32_t a = 0x20000 + 0x8000; a < Adapter::PlaneBytes; ++a)
      if (host.pc().adapter().cell(a) != 0) return false;
    return true;
  }
};

TEST_F(RectangleTest, ClipsInLogicalUnitsAndMapsThroughScaleAndOrigin) {
  struct Case {
    const char* what;
    int xmin, ymin, xmax, ymax, originX, originY, scale;
    int x1, y1, x2, y2;
    Box want;
  };
  const Case cases[] = {
      {"inside", 0, 0, 1279, 1023, 0, 0, 1, 10, 20, 30, 40, Rect(10, 20, 30, 40)},
      {"corners swapped in x", 0, 0, 1279, 1023, 0, 0, 1, 30, 20, 10, 40, Box{}},
      {"corners swapped in y", 0, 0, 1279, 1023, 0, 0, 1, 10, 40, 30, 20, Box{}},
      {"partly outside", 100, 100, 199, 199, 0, 0, 1, 50, 150, 250, 160, Rect(0, 50, 99, 60)},
      {"wholly left", 100, 100, 199, 199, 0, 0, 1, 10, 100, 99, 199, Box{}},
      {"wholly below", 100, 100, 199, 199, 0, 0, 1, 100, 200, 199, 300, Box{}},
      {"touching the right edge", 100, 100, 199, 199, 0, 0, 1, 199, 150, 400, 160, Rect(99, 50, 99, 60)},
      {"touching the top edge", 100, 100, 199, 199, 0, 0, 1, 0, 0, 400, 100, Rect(0, 0, 99, 0)},
      {"with an origin", 100, 100, 199, 199, 300, 500, 1, 105, 107, 110, 120, Rect(305, 507, 310, 520)},
      {"scale 2", 100, 200, 2659, 2247, 0, 0, 2, 100, 200, 2659, 2247, Rect(0, 0, 1279, 1023)},
      {"scale 2, odd ends", 0, 0, 2559, 2047, 10, 10, 2, 3, 5, 8, 6, Rect(11, 12, 14, 13)},
      {"scale 3 onto one column", 0, 0, 3839, 3071, 0, 0, 3, 6, 0, 8, 11, Rect(2, 0, 2, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(3);
    call("SetClipWindow", {c.xmin, c.ymin, c.xmax, c.ymax});
    call("SetOrigin", {c.originX, c.originY});
    call("SetScale", {c.scale});
    call("FillRect", {c.x1, c.y1, c.x2, c.y2});
    EXPECT_EQ(boxOf(15), c.want);
    call("ClearRect", {c.x1, c.y1, c.x2, c.y2});
    EXPECT_EQ(count(0), 1280u * 1024u) << "the clear covers what the fill drew";
    call("CloseGraphics");
  }
}

TEST_F(RectangleTest, ClearFillAndInvertCombineAsEachDefines) {
  openFullScreen();
  // The clear replaces whatever colour and function are selected.
  call("FillRect", {0, 0, 1279, 1023});
  call("SetXorMode");
  call("SetColor", {3});
  call("ClearRect", {0, 0, 1279, 1023});
  EXPECT_EQ(count(0), 1280u * 1024u);

  // OR: colour 2 over colour 1 gives 3.
  call("SetNormalMode");
  call("SetColor", {1});
  call("FillRect", {10, 10, 19, 19});
  call("SetColor", {2});
  call("FillRect", {15, 15, 24, 24});
  EXPECT_EQ(pixel(15, 15), 3);
  EXPECT_EQ(pixel(12, 12), 1);
  EXPECT_EQ(pixel(22, 22), 2);
  // Colour 7 is drawn into plane 3 only.
  call("SetColor", {7});
  call("FillRect", {30, 30, 31, 31});
  EXPECT_EQ(pixel(30, 30), 8);

  std::vector<uint8_t> before;
  host.pc().adapter().screen(before);
  auto unchanged = [&] {
    std::vector<uint8_t> now;
    host.pc().adapter().screen(now);
    return now == before;
  };
  // Inversion: v becomes v XOR 15, whatever the colour; twice restores.
  call("InvertRect", {13, 13, 1000, 900});
  EXPECT_EQ(pixel(15, 15), 12);
  EXPECT_EQ(pixel(500, 500), 15);
  EXPECT_EQ(pixel(12, 12), 1);
  call("InvertRect", {13, 13, 1000, 900});
  EXPECT_TRUE(unchanged());
  // XOR fill twice restores.
  call("SetXorMode");
  call("SetColor", {5});
  call("FillRect", {3, 400, 777, 830});
  EXPECT_EQ(pixel(15, 415), 5);
  call("FillRect", {3, 400, 777, 830});
  EXPECT_TRUE(unchanged());
  // Highlight: every colour but 0 inverts all four planes.
  call("SetHighlightMode");
  call("SetColor", {3});
  call("FillRect", {15, 15, 15, 15});
  EXPECT_EQ(pixel(15, 15), 12);
}

TEST_F(RectangleTest, SingleColumnsArePlottedDownTheColumn) {
  openFullScreen();
  // Across the start of bank 1 (row 410) and of bank 2 (row 820).
  call("InvertRect", {77, 400, 77, 830});
  EXPECT_EQ(boxOf(15), Rect(77, 400, 77, 830));
  host.pc().adapter().fill(0xFFFFFFFFu);
  call("ClearRect", {1279, 405, 1279, 825});
  EXPECT_EQ(boxOf(0), Rect(1279, 405, 1279, 825));
  // Filled, it is a vertical line in the current colour and function.
  host.pc().adapter().fill(0x000000FFu);  // colour 1 everywhere: plane 0 only
  call("SetXorMode");
  call("SetColor", {6});
  call("FillRect", {768, 0, 768, 1023});
  EXPECT_EQ(boxOf(7), Rect(768, 0, 768, 1023));
}

TEST_F(RectangleTest, RegisterSettingsLeftBehind) {
  openFullScreen();
  const Adapter& a = host.pc().adapter();
  struct Case {
    const char* entry;
    uint16_t selector;
    uint8_t mapMask, function;
  };
  call("SetXorMode");
  call("SetColor", {5});
  for (int column : {0, 1}) {  // the row walk and the single column
    SCOPED_TRACE(column ? "single column" : "rows");
    const Case cases[] = {
        {"ClearRect", driver::rect_op::Clear, 0x0F, driver::FunctionOr},
        {"InvertRect", driver::rect_op::Invert, 0x0F, driver::FunctionOr},
        {"FillRect", driver::rect_op::Fill, 0x05, driver::FunctionXor},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.entry);
      call(c.entry, {8, 8, column ? 8 : 100, 20});
      EXPECT_EQ(state().rectangles.RectOpSelector, c.selector);
      EXPECT_EQ(a.mapMask(), c.mapMask);
      EXPECT_EQ(a.dataRotate(), c.function);
      EXPECT_EQ(a.mode(), driver::WriteMode0);
    }
  }
}

TEST_F(RectangleTest, TheWholeScreenIsClearedToZero) {
  openFullScreen();
  host.pc().adapter().fill(0x0F0F0F0Fu);
  call("ClearRect", {0, 0, 1279, 1023});
  EXPECT_EQ(count(0), 1280u * 1024u);
  // Nothing beyond the visible part was written.
  EXPECT_EQ(host.pc().adapter().cell(0x28000), 0x0F0F0F0Fu);
  EXPECT_EQ(host.pc().adapter().cell(0x3FFFF), 0x0F0F0F0Fu);
}

// Outside the host's limits: only the part of the mapped rectangle that lies
// on the screen is drawn, and offsets never wrap.
TEST_F(RectangleTest, MappedRectanglesAreCutToTheScreen) {
  struct Case {
    const char* what;
    int xmin, ymin, xmax, ymax, originX, originY;
    int x1, y1, x2, y2;
    Box want;
  };
  const Case cases[] = {
      {"origin left of the screen", 0, 0, 1279, 1023, -10, -20, 0, 0, 30, 40, Rect(0, 0, 20, 20)},
      {"past the right and bottom", 0, 0, 4000, 4000, 1200, 1000, 0, 0, 500, 500, Rect(1200, 1000, 1279, 1023)},
      {"wholly right of the screen", 0, 0, 4000, 4000, 1280, 0, 0, 0, 500, 500, Box{}},
      {"wholly above the screen", 0, 0, 4000, 4000, 0, -600, 0, 0, 500, 500, Box{}},
      // x1 - xmin = -40000 would wrap to +25536 in 16 bits.
      {"far left of the window", 10000, 0, 11279, 1023, 0, 0, -30000, 5, 10005, 5, Rect(0, 5, 5, 5)},
      // An offset of 40000 is beyond any int16 column.
      {"a window wider than 32767", -20000, 0, 20000, 1023, 0, 0, -30000, 7, 30000, 7, Rect(0, 7, 1279, 7)},
      {"a window whose minimum exceeds its maximum", 500, 0, 100, 1023, 0, 0, 0, 0, 1000, 10, Box{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    call("SetClipWindow", {c.xmin, c.ymin, c.xmax, c.ymax});
    call("SetOrigin", {c.originX, c.originY});
    call("InvertRect", {c.x1, c.y1, c.x2, c.y2});
    EXPECT_EQ(boxOf(15), c.want);
    EXPECT_TRUE(offScreenMemoryIsZero());
    call("InvertRect", {c.x1, c.y1, c.x2, c.y2});
    call("CloseGraphics");
  }
}

// ScaleMap words that are not the map's (a scale beyond the block reads past
// the part that was built) are taken as they are; corners they put out of
// order draw nothing, corners off the screen are cut to it.
TEST_F(RectangleTest, ScaleMapWordsOutOfOrderDrawNothing) {
  open(2);
  call("SetClipWindow", {0, 0, 2559, 2047});
  call("SetOrigin", {0, 0});
  call("SetScale", {2});
  uint16_t map = state().ScaleMapSegment;
  auto poke = [&](uint16_t index, uint16_t value) {
    host.write16(FarPtr{static_cast<uint16_t>(index * 2u), map}, value);
  };
  poke(10, 500);
  poke(20, 5);
  call("FillRect", {10, 0, 20, 0});
  EXPECT_EQ(boxOf(15), Box{});
  poke(20, 40000);
  call("FillRect", {10, 0, 20, 0});
  EXPECT_EQ(boxOf(15), Rect(500, 0, 1279, 0));
}

}  // namespace
}  // namespace sis::test
