// SaveRect and RestoreRect through the SaveArea of bank 2, and CaptureBand's
// one-bit image of screen rows, checked against video memory byte by byte.
#include "driver/hw/screen_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "driver/hw/registers.h"
#include "driver_fixture.h"

namespace sis::test {
namespace {

using platform::Adapter;

constexpr uint32_t Bank2 = 0x20000;
constexpr uint32_t SaveAreaStart = Bank2 + driver::SaveAreaOffset;

class ScreenCopyTest : public DriverTest {
 protected:
  ScreenCopyTest() { openFullScreen(); }

  Adapter& adapter() { return host.pc().adapter(); }

  // Every byte of video memory random, the off-screen part included.
  void randomMemory(uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t a = 0; a < Adapter::PlaneBytes; ++a) adapter().setCell(a, static_cast<uint32_t>(rng()));
  }

  // The visible frame buffer only, so the SaveArea keeps what it holds.
  void clearScreen() {
    for (uint32_t a = 0; a < Address(0, 1024); ++a) adapter().setCell(a, 0);
  }

  std::vector<uint32_t> memory() {
    std::vector<uint32_t> m;
    for (uint32_t a = 0; a < Adapter::PlaneBytes; ++a) m.push_back(adapter().cell(a));
    return m;
  }

  static uint32_t Address(int byteX, int y) {
    return static_cast<uint32_t>(y) * Adapter::BytesPerRow + static_cast<uint32_t>(byteX);
  }

  // The band row as the capture should give it: a bit for every pixel not 0.
  std::vector<uint8_t> bandRow(int y) {
    std::vector<uint8_t> row(Adapter::BytesPerRow, 0);
    for (int x = 0; x < 1280; ++x)
      if (pixel(x, y) != 0) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return row;
  }

  std::vector<uint8_t> buffer(uint16_t from, uint16_t bytes) {
    std::vector<uint8_t> out;
    uint16_t segment = state().BandBuffer.segment;
    for (uint16_t i = 0; i < bytes; ++i) out.push_back(host.read8(FarPtr{static_cast<uint16_t>(from + i), segment}));
    return out;
  }

  void fillBuffer(uint8_t value) {
    std::vector<uint8_t> bytes(16384, value);
    host.write(FarPtr{0, state().BandBuffer.segment}, bytes);
  }

  // CaptureBand with a descriptor in host memory; gives back its three words.
  std::vector<uint16_t> capture(long first, long count) {
    FarPtr desc = host.alloc(6);
    for (uint16_t i = 0; i < 3; ++i)
      host.write16(FarPtr{static_cast<uint16_t>(desc.offset + 2 * i), desc.segment}, 0xEEEE);
    call("CaptureBand", {first, count, desc.segment, desc.offset});
    std::vector<uint16_t> words;
    for (uint16_t i = 0; i < 3; ++i)
      words.push_back(host.read16(FarPtr{static_cast<uint16_t>(desc.offset + 2 * i), desc.segment}));
    return words;
  }
};

TEST_F(ScreenCopyTest, SaveRectWidensToBytesAndRestoreRectPutsExactlyThoseBack) {
  randomMemory(1);
  std::vector<uint32_t> before = memory();
  call("SaveRect", {3, 10, 20, 12});
  driver::DriverState s = state();
  EXPECT_EQ(s.screen.SaveRectValid, 0xFF);
  EXPECT_EQ(s.screen.SavedRect.rows, 3);
  EXPECT_EQ(s.screen.SavedRect.width, 3);
  EXPECT_EQ(s.screen.SavedRect.bank, 0);
  EXPECT_EQ(s.screen.SavedRect.screenOffset, 10 * 160);
  // Nine bytes, row after row, all four planes; nothing else changed.
  std::vector<uint32_t> after = memory();
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(after[SaveAreaStart + static_cast<uint32_t>(i)], before[Address(i % 3, 10 + i / 3)]) << "byte " << i;
    after[SaveAreaStart + static_cast<uint32_t>(i)] = before[SaveAreaStart + static_cast<uint32_t>(i)];
  }
  EXPECT_TRUE(after == before);

  // Drawn over, then restored: the 24 columns of the three rows come back,
  // column 24 and the rows beside stay as drawn.
  call("InvertRect", {0, 9, 1279, 13});
  std::vector<uint32_t> drawn = memory();
  call("RestoreRect");
  std::vector<uint32_t> restored = memory();
  for (int y = 9; y <= 13; ++y) {
    for (int b = 0; b < 4; ++b) {
      bool saved = y >= 10 && y <= 12 && b < 3;
      EXPECT_EQ(restored[Address(b, y)], saved ? before[Address(b, y)] : drawn[Address(b, y)]) << b << ", " << y;
    }
  }
  EXPECT_EQ(state().screen.SaveRectValid, 0);

  // Once only: a second restore leaves the screen as it is.
  call("InvertRect", {0, 10, 7, 10});
  std::vector<uint32_t> again = memory();
  call("RestoreRect");
  EXPECT_TRUE(memory() == again);
}

TEST_F(ScreenCopyTest, RestoreRectWithoutASaveDoesNothing) {
  randomMemory(2);
  std::vector<uint32_t> before = memory();
  call("RestoreRect");
  EXPECT_TRUE(memory() == before);
}

TEST_F(ScreenCopyTest, SavedRectanglesCrossBanksInRowsAndBetweenThem) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
  };
  const Case cases[] = {
      {"row 409 across the end of bank 0", 700, 409, 800, 409},
      {"rows 400 to 420", 700, 400, 800, 420},
      {"rows 405 to 415 from x 0, the step between rows 409 and 410", 0, 405, 80, 415},
      {"rows 810 to 830 at the left", 0, 810, 300, 830},
      {"rows 815 to 825, row 819 crossing at x 256", 250, 815, 262, 825},
      {"the bottom right corner", 1270, 1000, 1279, 1023},
      {"160 bytes by 203 rows, the whole SaveArea", 0, 600, 1279, 802},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    randomMemory(3);
    std::vector<uint32_t> before = memory();
    call("SaveRect", {c.x1, c.y1, c.x2, c.y2});
    // The cursor's save-under just below the SaveArea is left alone.
    for (uint32_t a = Bank2 + 0x80C8; a < SaveAreaStart; ++a) ASSERT_EQ(adapter().cell(a), before[a]);
    clearScreen();
    call("RestoreRect");
    int b1 = c.x1 / 8, b2 = c.x2 / 8;
    for (int y = 0; y < 1024; ++y) {
      for (int b = 0; b < 160; ++b) {
        bool saved = y >= c.y1 && y <= c.y2 && b >= b1 && b <= b2;
        ASSERT_EQ(adapter().cell(Address(b, y)), saved ? before[Address(b, y)] : 0u) << "byte " << b << " row " << y;
      }
    }
    EXPECT_EQ(adapter().mode(), driver::WriteMode0);
    EXPECT_EQ(adapter().dataRotate(), driver::FunctionOr);
    EXPECT_EQ(adapter().bankRegister(), 0);
  }
}

// Outside the host's limits: a rectangle larger than the SaveArea keeps the
// rows that fit, one beyond the screen is cut to it, one with its corners out
// of order saves nothing and drops the previous one.
TEST_F(ScreenCopyTest, SaveRectBeyondItsLimits) {
  randomMemory(4);
  std::vector<uint32_t> before = memory();
  call("SaveRect", {0, 0, 1279, 1023});
  EXPECT_EQ(state().screen.SavedRect.rows, 203);  // 32,536 div 160
  std::vector<uint32_t> saved = memory();
  for (uint32_t a = 0; a < SaveAreaStart; ++a) ASSERT_EQ(saved[a], before[a]) << "address " << a;
  clearScreen();
  call("RestoreRect");
  for (int y : {0, 202, 203, 1023}) {
    EXPECT_EQ(adapter().cell(Address(5, y)), y <= 202 ? before[Address(5, y)] : 0u) << "row " << y;
  }

  randomMemory(5);
  before = memory();
  call("SaveRect", {-5, -5, 10, 3});
  driver::DriverState s = state();
  EXPECT_EQ(s.screen.SavedRect.width, 2);
  EXPECT_EQ(s.screen.SavedRect.rows, 4);
  EXPECT_EQ(s.screen.SavedRect.screenOffset, 0);
  clearScreen();
  call("RestoreRect");
  EXPECT_EQ(adapter().cell(Address(1, 3)), before[Address(1, 3)]);
  EXPECT_EQ(adapter().cell(Address(2, 3)), 0u);
  EXPECT_EQ(adapter().cell(Address(1, 4)), 0u);

  for (auto r : {std::vector<long>{20, 0, 10, 5}, std::vector<long>{0, 5, 10, 0}, std::vector<long>{1280, 0, 1300, 5},
                 std::vector<long>{0, -10, 100, -1}}) {
    call("SaveRect", {0, 0, 7, 0});
    call("SaveRect", {r[0], r[1], r[2], r[3]});
    EXPECT_EQ(state().screen.SaveRectValid, 0);
    std::vector<uint32_t> now = memory();
    call("RestoreRect");
    EXPECT_TRUE(memory() == now);
  }
}

TEST_F(ScreenCopyTest, CaptureBandSetsABitForEveryPixelThatIsNotZero) {
  struct Case {
    const char* what;
    int first, count;
  };
  const Case cases[] = {
      {"rows 0 to 101", 0, 102},
      {"across the starts of banks 1 and 2", 400, 20},
      {"across row 819", 810, 20},
      {"one row", 5, 1},
  };
  // Sparse single planes, so every plane's bit has to reach the OR.
  std::mt19937 rng(6);
  for (int i = 0; i < 40000; ++i)
    adapter().setPixel(static_cast<int>(rng() % 1280), static_cast<int>(rng() % 1024),
                       static_cast<uint8_t>(1 << (rng() % 4)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fillBuffer(0xAA);
    std::vector<uint16_t> desc = capture(c.first, c.count);
    EXPECT_EQ(desc, (std::vector<uint16_t>{0, state().BandBuffer.segment, 160}));
    for (int i = 0; i < c.count; ++i)
      ASSERT_EQ(buffer(static_cast<uint16_t>(i * 160), 160), bandRow(c.first + i)) << "band row " << i;
    std::vector<uint8_t> rest = buffer(static_cast<uint16_t>(c.count * 160), 64);
    EXPECT_EQ(rest, std::vector<uint8_t>(64, 0xAA)) << "the buffer past the band is not written";
    EXPECT_EQ(adapter().readMapSelect(), 0);
    EXPECT_EQ(adapter().mode(), driver::WriteMode0);
    EXPECT_EQ(adapter().dataRotate(), driver::FunctionOr);
    EXPECT_EQ(adapter().mapMask(), driver::AllPlanes);
  }
  // A pixel of plane 3 alone is a 1 bit, a pixel of 0 a 0 bit.
  adapter().fill(0);
  adapter().setPixel(9, 700, 8);
  capture(700, 1);
  EXPECT_EQ(buffer(0, 2), (std::vector<uint8_t>{0x00, 0x40}));
}

// Rows outside 0 to 1023 are left at 0; counts beyond the buffer's 102 rows
// are cut to them; without a BandBuffer the descriptor names segment 0 and no
// memory is written.
TEST_F(ScreenCopyTest, CaptureBandBeyondTheScreenAndTheBuffer) {
  adapter().fill(0xFFFFFFFFu);
  std::vector<uint8_t> full(160, 0xFF), empty(160, 0);
  struct Case {
    const char* what;
    long first, count;
    int cleared;       // buffer rows the capture covers
    int onFrom, onTo;  // the buffer rows that hold screen rows; none when onTo < onFrom
  };
  const Case cases[] = {
      {"rows 1000 to 1049", 1000, 50, 50, 0, 23},
      {"ten rows above the screen", -10, 20, 20, 10, 19},
      {"below the screen", 1024, 5, 5, 0, -1},
      {"far above the screen", -32768, 102, 102, 0, -1},
      {"more rows than the buffer holds", 0, 200, 102, 0, 101},
      {"a count of 0xFFFF", 900, 0xFFFF, 102, 0, 101},
      {"a count of 0", 0, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fillBuffer(0xAA);
    capture(c.first, c.count);
    for (int i = 0; i < c.cleared; ++i) {
      bool onScreen = i >= c.onFrom && i <= c.onTo;
      ASSERT_EQ(buffer(static_cast<uint16_t>(i * 160), 160), onScreen ? full : empty) << "band row " << i;
    }
    auto end = static_cast<uint16_t>(c.cleared * 160);
    EXPECT_EQ(buffer(end, static_cast<uint16_t>(16384 - end)), std::vector<uint8_t>(16384u - end, 0xAA));
  }

  call("ReleaseResources");
  // The descriptor already holds what the call writes, so no byte of memory
  // below the host's stack (the interrupt vectors first) may change.
  FarPtr desc = host.alloc(6);
  host.write16(desc, 0);
  host.write16(FarPtr{static_cast<uint16_t>(desc.offset + 2), desc.segment}, 0);
  host.write16(FarPtr{static_cast<uint16_t>(desc.offset + 4), desc.segment}, 160);
  const uint32_t below = std::min<uint32_t>(host.stackSegment() * 16u, 0x10000);
  ASSERT_GE(below, 0x400u);
  std::vector<uint8_t> low;
  for (uint32_t i = 0; i < below; ++i) low.push_back(host.read8(FarPtr{static_cast<uint16_t>(i), 0}));
  call("CaptureBand", {0, 50, desc.segment, desc.offset});
  for (uint32_t i = 0; i < below; ++i)
    ASSERT_EQ(host.read8(FarPtr{static_cast<uint16_t>(i), 0}), low[i]) << "segment 0 offset " << i;
}

}  // namespace
}  // namespace sis::test
