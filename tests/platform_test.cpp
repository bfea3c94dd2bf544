// The emulated PC as the driver relies on it: the adapter's write pipeline,
// banks and planes; real-mode addressing; the DOS memory arena and console;
// the video BIOS modes, pages and cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace sis::platform {
namespace {

constexpr uint16_t VideoSegment = 0xA000;

// Eight digits show a cell plane by plane, two digits each with plane 3 first, so a failed
// comparison reads as the planes' bytes.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// A freshly booted PC; registers are written as the driver writes them, index then data.
class PcFixture : public ::testing::Test {
 protected:
  void graphics(uint8_t index, uint8_t value) {
    pc.out8(port::GraphicsIndex, index);
    pc.out8(port::GraphicsData, value);
  }
  uint8_t graphicsRead(uint8_t index) {
    pc.out8(port::GraphicsIndex, index);
    return pc.in8(port::GraphicsData);
  }
  void mapMask(uint8_t planes) {
    pc.out8(port::SequencerIndex, seq::MapMask);
    pc.out8(port::SequencerData, planes);
  }
  uint8_t mapMaskRead() {
    pc.out8(port::SequencerIndex, seq::MapMask);
    return pc.in8(port::SequencerData);
  }
  void bank(uint8_t value) { pc.out8(port::Bank, value); }

  // Scans the whole of video memory, so a test that knows how many cells it set can also catch a
  // write to a wrong address.
  size_t nonZeroCells() const {
    size_t n = 0;
    for (uint32_t a = 0; a < Adapter::PlaneBytes; ++a) n += pc.adapter().cell(a) != 0;
    return n;
  }

  Adapter& adapter() { return pc.adapter(); }

  Pc pc;
};

// ---------------------------------------------------------------------------
// Adapter

using AdapterTest = PcFixture;

TEST_F(AdapterTest, LatchedWriteCombinesLatchesWithDataInEnabledPlanesOnly) {
  // Read at one address, write at another, so the result can only come from
  // the latches. Planes 0 to 3 of the latched byte are AA 33 CC F0.
  constexpr uint32_t Latched = 0xF0CC33AA;
  constexpr uint32_t Before = 0x5A5A5A5A;
  constexpr uint8_t Data = 0x0F;
  constexpr uint16_t Source = 0x0100, Target = 0x0200;
  // With data 0F, AND gives AA & 0F = 0A, 33 & 0F = 03, CC & 0F = 0C and F0 & 0F = 00 in planes 0
  // to 3, which reads 000C030A. Bit k of the map mask enables plane k: mask 05 changes planes 0
  // and 2.
  const struct {
    const char* name;
    uint8_t function;
    uint8_t mapMask;
    uint32_t after;
  } cases[] = {
      {"replace, all planes", gc::FunctionReplace, 0x0F, 0x0F0F0F0F},
      {"replace, planes 0 and 2", gc::FunctionReplace, 0x05, 0x5A0F5A0F},
      {"and, all planes", gc::FunctionAnd, 0x0F, 0x000C030A},
      {"and, plane 1", gc::FunctionAnd, 0x02, 0x5A5A035A},
      {"or, all planes", gc::FunctionOr, 0x0F, 0xFFCF3FAF},
      {"or, planes 0 and 3", gc::FunctionOr, 0x09, 0xFF5A5AAF},
      {"xor, all planes", gc::FunctionXor, 0x0F, 0xFFC33CA5},
      {"xor, planes 2 and 3", gc::FunctionXor, 0x0C, 0xFFC35A5A},
      {"xor, no plane", gc::FunctionXor, 0x00, Before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    adapter().setCell(Source, Latched);
    adapter().setCell(Target, Before);
    graphics(gc::DataRotate, c.function);
    mapMask(c.mapMask);
    // This read loads the latches with all four planes of the source though it returns plane 0
    // alone; without it the write would combine stale latches.
    EXPECT_EQ(pc.read8(VideoSegment, Source), 0xAA);  // read map 0
    EXPECT_EQ(Hex(adapter().latches()), Hex(Latched));
    pc.write8(VideoSegment, Target, Data);
    EXPECT_EQ(Hex(adapter().cell(Target)), Hex(c.after));
    EXPECT_EQ(Hex(adapter().cell(Source)), Hex(Latched));
    EXPECT_EQ(Hex(adapter().latches()), Hex(Latched)) << "a write must not load the latches";
  }
}

TEST_F(AdapterTest, WriteModeOneCopiesTheLatchesIntoTheWriteBank) {
  constexpr uint32_t Latched = 0x44332211;
  constexpr uint32_t Before = 0x5A5A5A5A;
  constexpr uint16_t Source = 0x1234, Target = 0xFEDC;
  // Banks follow each other in cell addresses: bank n starts at n * BankBytes. Reading bank 1 and
  // writing bank 2 shows which of the two a write uses.
  constexpr uint32_t ReadBase = 1 * Adapter::BankBytes, WriteBase = 2 * Adapter::BankBytes;
  const struct {
    uint8_t mapMask;
    uint8_t data;
    uint32_t after;
  } cases[] = {
      {0x0F, 0x00, Latched},    {0x0F, 0xFF, Latched},  // the data byte plays no part
      {0x03, 0xFF, 0x5A5A2211}, {0x0C, 0x00, 0x44335A5A}, {0x00, 0x00, Before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("map mask " + Hex(c.mapMask));
    adapter().fill(0);
    adapter().setCell(ReadBase + Source, Latched);
    adapter().setCell(WriteBase + Target, Before);
    bank(0x12);
    graphics(gc::DataRotate, gc::FunctionXor);  // nor does the function
    graphics(gc::Mode, 1);
    mapMask(c.mapMask);
    pc.read8(VideoSegment, Source);
    pc.write8(VideoSegment, Target, c.data);
    EXPECT_EQ(Hex(adapter().cell(WriteBase + Target)), Hex(c.after));
    EXPECT_EQ(Hex(adapter().cell(ReadBase + Source)), Hex(Latched));
    EXPECT_EQ(adapter().cell(ReadBase + Target), 0u) << "the write went to the read bank";
    EXPECT_EQ(nonZeroCells(), 2u);
  }
}

TEST_F(AdapterTest, BankRegisterSelectsReadBankInHighNibbleAndWriteBankInLowNibble) {
  constexpr uint16_t Offset = 0x4321;
  // Two bits of each nibble count: 0x45 gives read bank 4 & 3 = 0 and write bank 5 & 3 = 1, 0x9E
  // gives 9 & 3 = 1 and 14 & 3 = 2.
  const struct {
    uint8_t value;
    uint32_t readBank, writeBank;
  } cases[] = {
      {0x00, 0, 0}, {0x12, 1, 2}, {0x21, 2, 1}, {0x30, 3, 0}, {0x03, 0, 3}, {0x45, 0, 1},  // numbers above 3 wrap
      {0x9E, 1, 2}, {0xFF, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("bank register " + Hex(c.value));
    // Plane 0 of each bank holds the bank's number plus one.
    for (uint32_t b = 0; b < 4; ++b) adapter().setCell(b * Adapter::BankBytes + Offset, 0x01010101u * (b + 1));
    bank(c.value);
    // The register reads back whole, with the bits that play no part in choosing a bank.
    EXPECT_EQ(pc.in8(port::Bank), c.value);
    // The read comes before the write, because 0x00 and 0xFF select one bank for both and the
    // write would overwrite the number.
    EXPECT_EQ(pc.read8(VideoSegment, Offset), c.readBank + 1);
    pc.write8(VideoSegment, Offset, 0xEE);
    for (uint32_t b = 0; b < 4; ++b) {
      uint32_t expected = b == c.writeBank ? 0xEEEEEEEEu : 0x01010101u * (b + 1);
      EXPECT_EQ(Hex(adapter().cell(b * Adapter::BankBytes + Offset)), Hex(expected)) << "bank " << b;
    }
  }
}

TEST_F(AdapterTest, ReadMapSelectNamesThePlaneAReadReturnsWhileAllLatchesLoad) {
  // Plane 0 is the low byte, so read map 0 returns 11 and read map 3 returns 44.
  constexpr uint32_t Planes = 0x44332211;
  adapter().setCell(0x0777, Planes);
  const struct {
    uint8_t readMap;
    uint8_t byte;
  } cases[] = {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}};
  for (const auto& c : cases) {
    SCOPED_TRACE("read map " + std::to_string(c.readMap));
    graphics(gc::ReadMapSelect, c.readMap);
    EXPECT_EQ(graphicsRead(gc::ReadMapSelect), c.readMap);
    adapter().setCell(0x0000, 0);
    pc.read8(VideoSegment, 0x0000);  // empties the latches
    EXPECT_EQ(pc.read8(VideoSegment, 0x0777), c.byte);
    EXPECT_EQ(Hex(adapter().latches()), Hex(Planes));
  }
}

TEST_F(AdapterTest, NoRegisterValueLetsAWindowAccessLeaveVideoMemory) {
  // Every modelled and unmodelled register at its largest value, in each
  // write mode; run under the sanitizers this also proves every index in range.
  std::vector<uint8_t> ramBefore(pc.ram(), pc.ram() + Pc::MemoryBytes);
  for (unsigned index = 0; index < 256; ++index) {
    pc.out8(port::SequencerIndex, static_cast<uint8_t>(index));
    pc.out8(port::SequencerData, 0xFF);
    graphics(static_cast<uint8_t>(index), 0xFF);
  }
  bank(0xFF);
  for (uint8_t mode : {0x00, 0x01, 0x02, 0x03, 0xFF}) {
    graphics(gc::Mode, mode);
    for (uint16_t offset : {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF}) {
      pc.read8(VideoSegment, offset);
      pc.write8(VideoSegment, offset, 0xA5);
      pc.write16(VideoSegment, offset, pc.read16(VideoSegment, offset));
    }
  }
  EXPECT_TRUE(std::equal(ramBefore.begin(), ramBefore.end(), pc.ram())) << "a window access reached plain memory";

  // Bank 0xFF at offset 0xFFFF is the last byte of video memory.
  adapter().resetRegisters();
  adapter().fill(0);
  bank(0xFF);
  pc.write8(VideoSegment, 0xFFFF, 0xA5);
  // Bank 0xFF means bank 3, so the cell is 3 * 0x10000 + 0xFFFF = 0x3FFFF, the last of 0x40000.
  EXPECT_EQ(Hex(adapter().cell(Adapter::PlaneBytes - 1)), "A5A5A5A5");
  EXPECT_EQ(nonZeroCells(), 1u);
  // The selection wraps to one of the four planes; any of them holds A5.
  graphics(gc::ReadMapSelect, 0xFF);
  EXPECT_EQ(pc.read8(VideoSegment, 0xFFFF), 0xA5);
}

TEST_F(AdapterTest, PixelsTakeBitKFromPlaneKWithTheLeftmostPixelInTheHighBit) {
  // Byte 7 of row 3 holds pixels 56 to 63; planes 0 to 3 are 80 01 81 40.
  adapter().setCell(3 * Adapter::BytesPerRow + 7, 0x40810180);
  // Pixel 56 is the high bit: set in planes 0 and 2, it gives 1 + 4 = 5. Pixel 57 is set in plane
  // 3, giving 8, and pixel 63 in planes 1 and 2, giving 2 + 4 = 6.
  std::array<uint8_t, 8> byte7 = {5, 8, 0, 0, 0, 0, 0, 6};
  std::vector<uint8_t> screen;
  adapter().screen(screen);
  ASSERT_EQ(screen.size(), static_cast<size_t>(Adapter::ScreenWidth) * Adapter::ScreenHeight);
  for (int y = 2; y <= 4; ++y) {
    for (int x = 48; x < 72; ++x) {
      uint8_t expected = (y == 3 && x >= 56 && x < 64) ? byte7[static_cast<size_t>(x - 56)] : 0;
      EXPECT_EQ(adapter().pixel(x, y), expected) << "pixel (" << x << ", " << y << ")";
      EXPECT_EQ(screen[static_cast<size_t>(y) * Adapter::ScreenWidth + static_cast<size_t>(x)], expected)
          << "screen (" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), static_cast<long>(screen.size()) - 3);
  EXPECT_EQ(adapter().pixel(-1, 3), 0);
  EXPECT_EQ(adapter().pixel(Adapter::ScreenWidth, 3), 0);
  EXPECT_EQ(adapter().pixel(56, Adapter::ScreenHeight), 0);
}

TEST_F(AdapterTest, WindowWritesLandOnThePixelsTheirBankAndOffsetAddress) {
  // Rows are 160 bytes; a bank of 64 KB ends inside row 409.
  const struct {
    // The address is y * 160 + x / 8, and the bit is 0x80 >> (x % 8). For (1272, 409) that is
    // 65440 + 159 = 0x1003F, so bank 1 at 0x003F; for (645, 500) the bit is 0x80 >> 5 = 0x04.
    int x, y;
    uint8_t bankRegister;
    uint16_t offset;
    uint8_t bit;
    uint8_t colour;
  } cases[] = {
      {0, 0, 0x00, 0x0000, 0x80, 1},        {1279, 0, 0x00, 0x009F, 0x01, 2},  {0, 409, 0x00, 0xFFA0, 0x80, 4},
      {1272, 409, 0x01, 0x003F, 0x80, 8},   {645, 500, 0x31, 0x38D0, 0x04, 9},  // 500 * 160 + 80 = 0x138D0
      {1279, 1023, 0x02, 0x7FFF, 0x01, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pixel (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
    adapter().fill(0);
    bank(c.bankRegister);
    // The map mask serves as the colour: the byte is stored in the planes whose bits the colour
    // has, and the others keep their 0.
    mapMask(c.colour);
    pc.write8(VideoSegment, c.offset, c.bit);
    EXPECT_EQ(adapter().pixel(c.x, c.y), c.colour);
    std::vector<uint8_t> screen;
    adapter().screen(screen);
    EXPECT_EQ(screen[static_cast<size_t>(c.y) * Adapter::ScreenWidth + static_cast<size_t>(c.x)], c.colour);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), static_cast<long>(screen.size()) - 1);
  }
}

// ---------------------------------------------------------------------------
// Pc: real-mode addressing

using PcTest = PcFixture;

TEST_F(PcTest, LinearAddressIsSegmentTimesSixteenPlusOffsetWrappingAtOneMegabyte) {
  const struct {
    uint16_t segment, offset;
    uint32_t linear;
  } cases[] = {
      {0x0000, 0x0000, 0x00000}, {0x1234, 0x5678, 0x179B8}, {0x0FFF, 0xFFFF, 0x1FFEF},
      {0x9FFF, 0x000F, 0x9FFFF},  // just below the window
      {0xAFFF, 0x0010, 0xB0000},  // just above it
      {0xF000, 0xFFFF, 0xFFFFF}, {0xFFFF, 0x0010, 0x00000}, {0xFFFF, 0xFFFF, 0x0FFEF},
  };
  // A new value for each case, since some share a linear address: 0000:0000 and FFFF:0010 are both
  // 0, and a repeated value could hide a lost write.
  uint8_t value = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.segment) + ":" + Hex(c.offset));
    // 1234:5678 is 0x12340 + 0x5678 = 0x179B8; FFFF:FFFF is 0x10FFEF, which cut to 20 bits is
    // 0x0FFEF.
    EXPECT_EQ(Hex(LinearAddress(c.segment, c.offset)), Hex(c.linear));
    pc.write8(c.segment, c.offset, value);
    EXPECT_EQ(pc.ram()[c.linear], value);
    EXPECT_EQ(pc.read8(c.linear), value);
    ++value;
  }
  EXPECT_EQ(nonZeroCells(), 0u) << "a plain-memory write reached video memory";

  // Linear addresses past 1 MB wrap as well, as a copy across the top shows.
  pc.copyIn(0xFFFFF, "ab", 2);
  EXPECT_EQ(pc.ram()[0xFFFFF], 'a');
  EXPECT_EQ(pc.ram()[0x00000], 'b');
  EXPECT_EQ(pc.read8(uint32_t{0x1FFFFF}), 'a');
}

TEST_F(PcTest, WindowAddressesReachTheAdapterAndNotPlainMemory) {
  const struct {
    uint16_t segment, offset;
    // The linear address less 0xA0000: 9001:FFF0 is 0x90010 + 0xFFF0 = 0xA0000, so offset 0, and
    // A800:1234 is 0xA9234, so 0x9234. What decides is the linear address and not the segment.
    uint16_t windowOffset;
  } cases[] = {
      {0xA000, 0x0000, 0x0000}, {0xA000, 0xFFFF, 0xFFFF}, {0x9001, 0xFFF0, 0x0000},
      {0x9FFF, 0x0010, 0x0000}, {0xAFFF, 0x000F, 0xFFFF}, {0xA800, 0x1234, 0x9234},
  };
  bank(0x22);  // the window shows bank 2 for reads and writes
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.segment) + ":" + Hex(c.offset));
    adapter().fill(0);
    pc.write8(c.segment, c.offset, 0x6C);
    EXPECT_EQ(Hex(adapter().cell(2 * Adapter::BankBytes + c.windowOffset)), "6C6C6C6C");
    EXPECT_EQ(nonZeroCells(), 1u);
    EXPECT_EQ(pc.ram()[LinearAddress(c.segment, c.offset)], 0);
    EXPECT_EQ(pc.read8(VideoSegment, c.windowOffset), 0x6C);
  }
}

TEST_F(PcTest, WordAccessAtOffsetFFFFWrapsWithinTheSegment) {
  // The low byte goes to offset 0xFFFF and the high byte to offset 0 of the same segment, not to
  // 0x30000.
  pc.write16(0x2000, 0xFFFF, 0xBEEF);
  EXPECT_EQ(pc.ram()[0x2FFFF], 0xEF);
  EXPECT_EQ(pc.ram()[0x20000], 0xBE);
  EXPECT_EQ(pc.ram()[0x30000], 0x00);
  EXPECT_EQ(pc.read16(0x2000, 0xFFFF), 0xBEEF);

  // The window wraps the same way, within the selected bank: the high byte lands in cell 0 and not
  // in 0x10000, where bank 1 starts.
  pc.write16(VideoSegment, 0xFFFF, 0x1234);
  EXPECT_EQ(Hex(adapter().cell(0xFFFF)), "34343434");
  EXPECT_EQ(Hex(adapter().cell(0x0000)), "12121212");
  EXPECT_EQ(adapter().cell(0x10000), 0u) << "the word carried into the next bank";
  EXPECT_EQ(pc.read16(VideoSegment, 0xFFFF), 0x1234);
}

// A copy takes whole runs of plain RAM and the window's bytes one by one:
// the same as a byte at a time through the bus, across both window edges and
// the top of memory, each way.
TEST(Pc, CopiesAcrossTheWindowAndTheTopAreBytesThroughTheBus) {
  std::vector<uint8_t> data(0x30);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x40 + i);
  // The 48 bytes split at the edges: from 0x9FFF0, 16 in RAM and 32 in the window; from 0xAFFE0,
  // 32 in the window and 16 past it; from 0xFFFE0, 32 below the top and 16 at address 0. 0x1FFFF0
  // wraps to 0xFFFF0 first.
  for (uint32_t at : {0x9FFF0u, 0xAFFE0u, 0xFFFE0u, 0x1FFFF0u}) {
    SCOPED_TRACE(Hex(at));
    Pc copied, bytewise;
    // Read and write bank are both 3, so copyOut below finds in the window what copyIn put there.
    copied.out8(port::Bank, 0x33);
    bytewise.out8(port::Bank, 0x33);
    copied.copyIn(at, data.data(), data.size());
    for (size_t i = 0; i < data.size(); ++i) bytewise.write8(static_cast<uint32_t>(at + i), data[i]);
    EXPECT_EQ(std::memcmp(copied.ram(), bytewise.ram(), Pc::MemoryBytes), 0);
    for (uint32_t c = 0; c < Adapter::PlaneBytes; ++c)
      ASSERT_EQ(copied.adapter().cell(c), bytewise.adapter().cell(c)) << "cell " << Hex(c);
    std::vector<uint8_t> back(data.size());
    copied.copyOut(at, back.data(), back.size());
    EXPECT_EQ(back, data);
  }
}

// What the bus writes is noted by page and 64-byte line, across the edges of
// both, and the window's bytes not at all; a clear forgets it all.
TEST(Pc, NotesTheLinesItsWritesTouch) {
  Pc pc;
  pc.clearWritten();                   // DOS's own arena header
  pc.write8(0x1FFF, 1);                // the last line of page 1
  pc.write16(0x0200, 0x1FFE, 0x2222);  // 0x3FFE: page 3, line 63
  const uint8_t run[0x60] = {};
  // 0x60 bytes from 0x20030 end at 0x2008F, which touches the lines at 0x00, 0x40 and 0x80 of the
  // page: bits 0 to 2, or 7. The run is zeros, yet it is noted: the write counts, not the value.
  pc.copyIn(0x20030, run, sizeof run);  // page 0x20, lines 0 to 2
  pc.write8(0xA0010, 5);                // the window: not RAM
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  pc.written().anyOf([&](uint32_t page, uint64_t lines) {
    seen.emplace_back(page, lines);
    // False tells anyOf to go on, so the walk reaches every noted page.
    return false;
  });
  // Pages come in rising order, as the vector is compared just as it was filled. Bit n stands for
  // line n, so the last 64 bytes of a page are bit 63.
  const std::vector<std::pair<uint32_t, uint64_t>> want = {
      {0x01, uint64_t{1} << 63}, {0x03, uint64_t{1} << 63}, {0x20, 0x7}};
  EXPECT_EQ(seen, want);
  pc.clearWritten();
  EXPECT_FALSE(pc.written().any());
  pc.write8(0x1000, 1);
  seen.clear();
  pc.written().anyOf([&](uint32_t page, uint64_t lines) {
    seen.emplace_back(page, lines);
    return false;
  });
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint64_t>>{{0x01, 1}})) << "a line left from before the clear";
}

// ---------------------------------------------------------------------------
// Dos (INT 21h)

constexpr bool Used = true, Free = false;

// One arena header as the tests compare it: the kind letter, whether the owner word is non-zero,
// and the size in paragraphs without the header. The defaulted == lets whole chains be compared as
// vectors.
struct Mcb {
  char kind;
  bool used;
  uint16_t size;
  friend bool operator==(const Mcb&, const Mcb&) = default;
};

// GoogleTest finds this through argument-dependent lookup and prints it in failures; the size
// shows its last four hex digits.
void PrintTo(const Mcb& m, std::ostream* os) {
  *os << m.kind << (m.used ? " used " : " free ") << Hex(m.size).substr(4);
}

class DosTest : public PcFixture {
 protected:
  static constexpr uint16_t Base = Dos::DefaultArenaBase;
  static constexpr uint16_t End = Dos::ArenaEnd;
  static constexpr uint16_t AllFree = End - Base - 1;

  // Carry is cleared first, so a carry in the answer was set by the call.
  Regs call(uint8_t function, Regs r) {
    r.setAh(function);
    r.carry = false;
    pc.int21(r);
    return r;
  }
  // BX carries the paragraphs asked for; the answer has the segment in AX or, when memory is
  // short, carry set, the error in AX and the largest free size in BX.
  Regs allocate(uint16_t paragraphs) {
    Regs r;
    r.bx = paragraphs;
    return call(dosfn::Allocate, r);
  }
  uint16_t take(uint16_t paragraphs) {
    Regs r = allocate(paragraphs);
    EXPECT_FALSE(r.carry) << "allocating " << Hex(paragraphs) << " failed with " << r.ax;
    return r.ax;
  }
  Regs release(uint16_t segment) {
    Regs r;
    r.es = segment;
    return call(dosfn::Free, r);
  }
  Regs resize(uint16_t segment, uint16_t paragraphs) {
    Regs r;
    r.es = segment;
    r.bx = paragraphs;
    return call(dosfn::Resize, r);
  }

  // Words lie low byte first, also at odd addresses such as a header's size at offset 3.
  uint16_t word(uint32_t linear) const { return static_cast<uint16_t>(pc.ram()[linear] | (pc.ram()[linear + 1] << 8)); }

  // The chain as it lies in emulated memory, walked from the arena base; a
  // broken header ends it with kind '?'.
  std::vector<Mcb> arena() const {
    std::vector<Mcb> out;
    // 32 bits wide, so a damaged size cannot wrap the walk back to the start: every step moves up
    // by at least one paragraph and the loop ends at End.
    uint32_t seg = Base;
    while (seg < End) {
      uint32_t at = seg * 16;
      char kind = static_cast<char>(pc.ram()[at]);
      uint16_t size = word(at + 3);
      if (kind != 'M' && kind != 'Z') break;
      out.push_back(Mcb{kind, word(at + 1) != 0, size});
      if (kind == 'Z') return out;
      seg += 1u + size;
    }
    out.push_back(Mcb{'?', false, 0});
    return out;
  }

  // The high placement: a refused request for more than exists tells the
  // largest free block L; a spacer of L - 2 - n takes its lower part, n goes on
  // top, and the spacer goes back.
  uint16_t placeHigh(uint16_t n) {
    // 0xFF00 is more than the arena holds, so the call is refused and changes nothing.
    Regs probe = allocate(0xFF00);
    EXPECT_TRUE(probe.carry);
    EXPECT_EQ(probe.ax, doserr::InsufficientMemory);
    // The size leaves n + 1 paragraphs above the spacer: the block and a header for the empty free
    // block on top of it. With L = 0x5000 and n = 0x500 the spacer is 0x4AFE, and 0x5000 - 0x4AFE
    // - 1 = 0x501 remain. L must be at least n + 2.
    uint16_t spacer = take(static_cast<uint16_t>(probe.bx - 2u - n));
    uint16_t block = take(n);
    // Freed after the block is taken, or first fit would put the block at the bottom of the area.
    EXPECT_FALSE(release(spacer).carry);
    return block;
  }
};

TEST_F(DosTest, PrintAppendsTheTextBeforeTheDollarToTheConsole) {
  const struct {
    std::string text;
    std::string printed;
  } cases[] = {
      {"Hello, world$", "Hello, world"},
      {"$", ""},
      {"A$B$", "A"},
      {"line\r\n$tail", "line\r\n"},
      {std::string("a\0b$", 4), std::string("a\0b", 3)},  // only "$" ends the text
  };
  std::string console;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    pc.copyIn(LinearAddress(0x3000, 0x0010), c.text.data(), c.text.size());
    Regs r;
    r.ds = 0x3000;
    r.dx = 0x0010;
    r.carry = true;
    r = call(dosfn::PrintString, r);
    console += c.printed;
    EXPECT_EQ(pc.dos().console(), console);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.al(), '$');
  }

  // Text reaching offset 0xFFFF goes on at offset 0 of the same segment.
  pc.copyIn(LinearAddress(0x3000, 0xFFFE), "ab", 2);
  pc.copyIn(LinearAddress(0x3000, 0x0000), "c$", 2);
  Regs r;
  r.ds = 0x3000;
  r.dx = 0xFFFE;
  call(dosfn::PrintString, r);
  EXPECT_EQ(pc.dos().takeConsole(), console + "abc");
}

TEST_F(DosTest, PrintWithoutADollarStopsAtItsLimit) {
  // A full segment of 'x': the scan wraps at offset 0xFFFF and would find no dollar anywhere, so
  // the limit alone can end it.
  std::vector<uint8_t> text(0x10000, 'x');
  pc.copyIn(LinearAddress(0x4000, 0), text.data(), text.size());
  Regs r;
  r.ds = 0x4000;
  r.dx = 0x0100;
  r = call(dosfn::PrintString, r);
  EXPECT_FALSE(r.carry);
  const std::string& console = pc.dos().console();
  EXPECT_EQ(console.size(), Dos::PrintLimit);
  EXPECT_EQ(std::count(console.begin(), console.end(), 'x'), static_cast<long>(console.size()));
}

TEST_F(DosTest, AllocateIsFirstFitWithAHeaderParagraphBeforeEachBlock) {
  EXPECT_EQ(arena(), (std::vector<Mcb>{{'Z', Free, AllFree}}));

  uint16_t a = take(0x40);
  EXPECT_EQ(a, Base + 1);
  // The header in memory: kind, owner word, size word.
  const uint8_t* header = pc.ram() + (a - 1) * 16;
  EXPECT_EQ(header[0], 'M');
  EXPECT_EQ(word((a - 1) * 16 + 1), Dos::DefaultOwner);
  EXPECT_EQ(word((a - 1) * 16 + 3), 0x40);
  EXPECT_EQ(pc.ram()[(a + 0x40) * 16], 'Z');
  EXPECT_EQ(word((a + 0x40) * 16 + 1), 0);
  EXPECT_EQ(word((a + 0x40) * 16 + 3), AllFree - 0x41);

  uint16_t b = take(0x10), c = take(0x20), d = take(0x10);
  // a runs from 0x101 to 0x140 and b's header is at 0x141, so b starts at 0x142; c follows at
  // 0x142 + 0x10 + 1 = 0x153 and d at 0x153 + 0x20 + 1 = 0x174.
  EXPECT_EQ(b, 0x142);
  EXPECT_EQ(c, 0x153);
  EXPECT_EQ(d, 0x174);
  EXPECT_FALSE(release(a).carry);
  EXPECT_FALSE(release(c).carry);

  // Free: a (0x40), c (0x20), the rest behind d. The first block that is big
  // enough wins, not the closest fit.
  const struct {
    // An ask takes the low end of the block it lands in: 0x18 in a's 0x40 leaves 0x40 - 0x18 - 1 =
    // 0x27, headed at 0x119, so the next ask there gets 0x11A. An exact fit needs no new header.
    uint16_t paragraphs;
    uint16_t segment;
  } asks[] = {
      {0x18, 0x101},  // into a, though c fits closer; the rest, 0x27, stays free
      {0x20, 0x11A},  // into a's rest, leaving 6 behind
      {0x28, 0x185},  // nothing below d is big enough
      {0x20, 0x153},  // c, exactly
      {0x06, 0x13B},  // a's last rest, exactly
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE("ask " + Hex(ask.paragraphs));
    EXPECT_EQ(Hex(take(ask.paragraphs)), Hex(ask.segment));
  }
  // d ends 0x84 paragraphs into the arena with four headers counted, and the 0x28 block behind it
  // adds 0x29; the free rest is what remains.
  EXPECT_EQ(arena(), (std::vector<Mcb>{{'M', Used, 0x18},
                                       {'M', Used, 0x20},
                                       {'M', Used, 0x06},
                                       {'M', Used, 0x10},
                                       {'M', Used, 0x20},
                                       {'M', Used, 0x10},
                                       {'M', Used, 0x28},
                                       {'Z', Free, AllFree - 0x84 - 0x29}}));
}

TEST_F(DosTest, RefusedAllocateAnswersErrorEightAndTheLargestFreeBlock) {
  const struct {
    const char* name;
    std::vector<uint16_t> blocks;  // allocated in order
    std::vector<size_t> freed;     // indexes into blocks
    uint16_t ask;
    // Freeing 0x1000 below a used 0x10 leaves two areas; the end one has AllFree less 0x1001 and
    // 0x11, which is AllFree - 0x1012. When one block fills the arena exactly there is no free
    // block and the answer is 0.
    uint16_t largest;
  } cases[] = {
      {"fresh arena", {}, {}, 0xFF00, AllFree},
      {"fresh arena, one too many", {}, {}, AllFree + 1, AllFree},
      {"a hole below the end is the largest", {0x6000, 0x3000}, {0}, 0x6001, 0x6000},
      {"the end is the largest", {0x1000, 0x10}, {0}, 0xFF00, AllFree - 0x1012},
      {"nothing free", {AllFree}, {}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc.dos().reset();
    std::vector<uint16_t> segments;
    for (uint16_t n : c.blocks) segments.push_back(take(n));
    for (size_t i : c.freed) release(segments[i]);
    std::vector<Mcb> before = arena();
    Regs r = allocate(c.ask);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::InsufficientMemory);
    EXPECT_EQ(Hex(r.bx), Hex(c.largest));
    EXPECT_EQ(arena(), before);
    if (c.largest != 0) {
      EXPECT_FALSE(allocate(c.largest).carry) << "the largest block must be grantable";
    }
  }
}

TEST_F(DosTest, FreeMergesAdjacentFreeBlocksInAnyOrder) {
  // Blocks a, b, c below a block d that stays, so the merged area is bounded.
  std::array<size_t, 3> order = {0, 1, 2};
  // The order starts sorted, so next_permutation goes through all six orders before it returns
  // false.
  do {
    SCOPED_TRACE("free order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
    pc.dos().reset();
    std::array<uint16_t, 3> blocks = {take(0x100), take(0x200), take(0x300)};
    uint16_t d = take(0x10);
    for (size_t i : order) {
      EXPECT_FALSE(release(blocks[i]).carry);
      // Two free blocks side by side would mean that a release did not merge with its neighbour,
      // so the chain is checked after each of the three.
      std::vector<Mcb> now = arena();
      for (size_t k = 1; k < now.size(); ++k) EXPECT_FALSE(!now[k - 1].used && !now[k].used) << "unmerged at " << k;
    }
    // 0x100 + 0x200 + 0x300 and the two headers between them give 0x602. Used up below the last
    // block are 0x603 and 0x11, together 0x614.
    EXPECT_EQ(arena(), (std::vector<Mcb>{{'M', Free, 0x602}, {'M', Used, 0x10}, {'Z', Free, AllFree - 0x614}}));
    // d has free blocks on both sides, so this release must join three into one.
    EXPECT_FALSE(release(d).carry);
    EXPECT_EQ(arena(), (std::vector<Mcb>{{'Z', Free, AllFree}}));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(DosTest, FreeOrResizeOfASegmentThatIsNotABlockAnswersErrorNine) {
  uint16_t a = take(0x100), b = take(0x100);
  std::vector<Mcb> before = arena();
  // a - 1 and b - 1 are headers and a + 1 lies inside a block; the others were returned by no
  // allocation either. Neither call may change the chain.
  for (uint16_t segment : {uint16_t(a - 1), uint16_t(a + 1), uint16_t(b - 1), uint16_t(0x0000), uint16_t(0x0050),
                           uint16_t(0xA000), uint16_t(0xFFFF)}) {
    SCOPED_TRACE("segment " + Hex(segment));
    Regs r = release(segment);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::InvalidBlock);
    r = resize(segment, 0x10);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::InvalidBlock);
    EXPECT_EQ(arena(), before);
  }
}

TEST_F(DosTest, ResizeGrowsOrShrinksInPlaceOrAnswersTheMostPossible) {
  // a, b, c of 0x100 each and the free rest; b is freed where a case says so.
  constexpr uint16_t Rest = AllFree - 3 * 0x101;
  const struct {
    const char* name;
    bool freeB;
    bool resizeC;  // c instead of a
    // A shrink gives back what it drops less a header: 0x100 - 0x80 - 1 = 0x7F. Before a free
    // block the two join, and 0x7F + 1 + 0x100 = 0x180.
    uint16_t paragraphs;
    bool ok;
    uint16_t most;  // BX when refused
    // With b free, a can reach 0x100 + 1 + 0x100 = 0x201, since b's header becomes usable. At
    // 0x200 one paragraph is left, which holds the header of an empty block; at 0x201 that header
    // goes too; 0x202 is refused and the chain stays as it was.
    std::vector<Mcb> after;
  } cases[] = {
      {"same size",
       false,
       false,
       0x100,
       true,
       0,
       {{'M', Used, 0x100}, {'M', Used, 0x100}, {'M', Used, 0x100}, {'Z', Free, Rest}}},
      {"shrink before a used block",
       false,
       false,
       0x80,
       true,
       0,
       {{'M', Used, 0x80}, {'M', Free, 0x7F}, {'M', Used, 0x100}, {'M', Used, 0x100}, {'Z', Free, Rest}}},
      {"grow with no room",
       false,
       false,
       0x101,
       false,
       0x100,
       {{'M', Used, 0x100}, {'M', Used, 0x100}, {'M', Used, 0x100}, {'Z', Free, Rest}}},
      {"shrink before a free block",
       true,
       false,
       0x80,
       true,
       0,
       {{'M', Used, 0x80}, {'M', Free, 0x180}, {'M', Used, 0x100}, {'Z', Free, Rest}}},
      {"grow into part of the free block",
       true,
       false,
       0x180,
       true,
       0,
       {{'M', Used, 0x180}, {'M', Free, 0x80}, {'M', Used, 0x100}, {'Z', Free, Rest}}},
      {"grow leaving only a header",
       true,
       false,
       0x200,
       true,
       0,
       {{'M', Used, 0x200}, {'M', Free, 0x00}, {'M', Used, 0x100}, {'Z', Free, Rest}}},
      {"grow over all of the free block",
       true,
       false,
       0x201,
       true,
       0,
       {{'M', Used, 0x201}, {'M', Used, 0x100}, {'Z', Free, Rest}}},
      {"grow past the free block",
       true,
       false,
       0x202,
       false,
       0x201,
       {{'M', Used, 0x100}, {'M', Free, 0x100}, {'M', Used, 0x100}, {'Z', Free, Rest}}},
      {"the last block grows to the arena end",
       false,
       true,
       0x101 + Rest,
       true,
       0,
       {{'M', Used, 0x100}, {'M', Used, 0x100}, {'Z', Used, 0x101 + Rest}}},
      {"the last block grows past the arena end",
       false,
       true,
       0x102 + Rest,
       false,
       0x101 + Rest,
       {{'M', Used, 0x100}, {'M', Used, 0x100}, {'M', Used, 0x100}, {'Z', Free, Rest}}},
      {"the last block shrinks",
       false,
       true,
       0x10,
       true,
       0,
       {{'M', Used, 0x100}, {'M', Used, 0x100}, {'M', Used, 0x10}, {'Z', Free, Rest + 0xF0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc.dos().reset();
    uint16_t a = take(0x100), b = take(0x100), last = take(0x100);
    if (c.freeB) release(b);
    // c is the last used block, with the free rest behind it, so it can reach the arena's end at
    // 0x101 + Rest and then carries 'Z' itself.
    uint16_t segment = c.resizeC ? last : a;
    Regs r = resize(segment, c.paragraphs);
    EXPECT_EQ(r.carry, !c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.ax, doserr::InsufficientMemory);
      EXPECT_EQ(Hex(r.bx), Hex(c.most));
    }
    EXPECT_EQ(arena(), c.after);
  }
}

TEST_F(DosTest, DestroyedArenaAnswersErrorSeven) {
  // a, b, c and the free rest, whose header is at 0x403.
  const struct {
    const char* name;
    // Headers are at segments 0x100, 0x201, 0x302 and 0x403, so linear 0x1000, 0x2010, 0x3020 and
    // 0x4030; the kind is byte 0 and the size the word at 3. The bytes 00 F0 at 0x2013 make a size
    // of 0xF000.
    uint32_t linear;
    std::vector<uint8_t> bytes;
  } damages[] = {
      {"first signature", 0x1000, {'X'}},
      {"middle signature", 0x2010, {0x00}},
      {"last block marked as not the last", 0x4030, {'M'}},
      {"a middle size running past the arena end", 0x2013, {0x00, 0xF0}},
      {"the last size running past the arena end", 0x4033, {0xFF, 0xFF}},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    pc.dos().reset();
    take(0x100);
    take(0x100);
    uint16_t c = take(0x100);
    pc.copyIn(damage.linear, damage.bytes.data(), damage.bytes.size());
    // A braced list is evaluated left to right, so the three calls run in turn on the same damaged
    // chain, and each must notice the damage itself.
    for (Regs r : {allocate(1), release(c), resize(c, 0x10)}) {
      EXPECT_TRUE(r.carry);
      EXPECT_EQ(r.ax, doserr::ArenaDestroyed);
    }
  }
}

TEST_F(DosTest, HighPlacementPutsTheBlockOnTopOfTheLargestFreeArea) {
  for (uint16_t n : {uint16_t(1), uint16_t(0x500), uint16_t(0x2000)}) {
    SCOPED_TRACE("block of " + Hex(n));
    {
      SCOPED_TRACE("the largest free area is the last");
      pc.dos().reset();
      take(0x200);
      constexpr uint16_t L = AllFree - 0x201;
      uint16_t block = placeHigh(n);
      // Above the block lies only the empty last header.
      EXPECT_EQ(Hex(block + n + 1u), Hex(End));
      EXPECT_EQ(
          arena(),
          (std::vector<Mcb>{
              {'M', Used, 0x200}, {'M', Free, static_cast<uint16_t>(L - 2 - n)}, {'M', Used, n}, {'Z', Free, 0}}));
    }
    {
      SCOPED_TRACE("the largest free area lies below used blocks");
      pc.dos().reset();
      take(0x100);
      uint16_t hole = take(0x5000);
      uint16_t top = take(0x100);
      // This block shrinks the last free area, so that the hole of 0x5000 is the largest and the
      // probe reports it.
      take(0x4000);
      release(hole);
      uint16_t block = placeHigh(n);
      // The empty free block's header lies at block + n, and top's own header, top - 1, comes
      // right after it.
      EXPECT_EQ(Hex(block + n + 1u), Hex(top - 1u));
      EXPECT_EQ(arena(), (std::vector<Mcb>{{'M', Used, 0x100},
                                           {'M', Free, static_cast<uint16_t>(0x5000 - 2 - n)},
                                           {'M', Used, n},
                                           {'M', Free, 0},
                                           {'M', Used, 0x100},
                                           {'M', Used, 0x4000},
                                           {'Z', Free, AllFree - 0x9204}}));
    }
  }
}

// ---------------------------------------------------------------------------
// VideoBios (INT 10h)

class VideoBiosTest : public PcFixture {
 protected:
  // bx carries a page in BH and dx a row in DH and a column in DL, where a function uses them.
  Regs call(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0) {
    Regs r;
    r.setAh(function);
    r.setAl(al);
    r.bx = bx;
    r.dx = dx;
    pc.int10(r);
    return r;
  }
  // The answer has the mode in AL, the columns in AH and the page in BH.
  Regs getMode() { return call(biosfn::GetMode); }
};

TEST_F(VideoBiosTest, StartsInTextModeThreeOnPageZero) {
  Regs r = getMode();
  EXPECT_EQ(r.al(), VideoBios::TextMode);
  EXPECT_EQ(r.ah(), 80);
  EXPECT_EQ(r.bh(), 0);
  EXPECT_FALSE(pc.bios().planar());
}

TEST_F(VideoBiosTest, SetModeIsReportedByGetMode) {
  const struct {
    uint8_t al;
    uint8_t mode;
    uint8_t columns;
    // Of these modes 0x39 alone counts as planar; its 160 columns are 1280 pixels at 8 to a
    // column. 0xB9 is 0x39 with bit 7 set and is reported without it.
    bool planar;
  } cases[] = {
      {0x39, 0x39, 160, true}, {0x03, 0x03, 80, false}, {0xB9, 0x39, 160, true},  // bit 7 only keeps memory
      {0x83, 0x03, 80, false}, {0x12, 0x12, 80, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("AL " + Hex(c.al));
    call(biosfn::SetMode, c.al);
    Regs r = getMode();
    EXPECT_EQ(r.al(), c.mode);
    EXPECT_EQ(r.ah(), c.columns);
    EXPECT_EQ(r.bh(), 0);
    EXPECT_EQ(pc.bios().planar(), c.planar);
  }
}

TEST_F(VideoBiosTest, SetModeResetsTheAdapterRegistersButKeepsVideoMemory) {
  for (uint8_t mode : {VideoBios::PlanarMode, VideoBios::TextMode}) {
    SCOPED_TRACE("mode " + Hex(mode));
    adapter().fill(0x12345678);
    // Each register gets a value other than its reset value, so one that the mode set skips fails
    // a check below.
    mapMask(0x03);
    graphics(gc::SetReset, 0x0F);
    graphics(gc::EnableSetReset, 0x0F);
    graphics(gc::DataRotate, gc::FunctionXor | 3);
    graphics(gc::ReadMapSelect, 2);
    graphics(gc::Mode, 1);
    graphics(gc::BitMask, 0x0F);
    bank(0x21);
    call(biosfn::SetMode, mode);

    EXPECT_EQ(Hex(adapter().cell(0)), "12345678");
    EXPECT_EQ(Hex(adapter().cell(Adapter::PlaneBytes - 1)), "12345678");
    EXPECT_EQ(mapMaskRead(), 0x0F);
    EXPECT_EQ(pc.in8(port::Bank), 0x00);
    const struct {
      uint8_t index, value;
    } registers[] = {
        {gc::SetReset, 0x00},      {gc::EnableSetReset, 0x00}, {gc::DataRotate, 0x00},
        {gc::ReadMapSelect, 0x00}, {gc::Mode, 0x00},           {gc::BitMask, 0xFF},
    };
    for (const auto& reg : registers) EXPECT_EQ(graphicsRead(reg.index), reg.value) << "index " << int(reg.index);

    // And they act: a write replaces all four planes of bank 0.
    pc.write8(VideoSegment, 0x0010, 0xC3);
    EXPECT_EQ(Hex(adapter().cell(0x0010)), "C3C3C3C3");
    // Plane 0 of 0x12345678 is 78: memory kept its contents, and the read map and bank are back to
    // 0.
    EXPECT_EQ(pc.read8(VideoSegment, 0x0011), 0x78);
  }
}

TEST_F(VideoBiosTest, SelectPageAndCursorPositionsPerPage) {
  call(biosfn::SelectPage, 2);
  EXPECT_EQ(getMode().bh(), 2);

  const struct { uint8_t page, row, column; } cursors[] = {{0, 5, 10}, {2, 24, 79}, {7, 1, 2}};
  for (const auto& c : cursors)
    call(biosfn::SetCursor, 0, static_cast<uint16_t>(c.page << 8), static_cast<uint16_t>(c.row << 8 | c.column));
  for (const auto& c : cursors) {
    EXPECT_EQ(pc.bios().cursor(c.page), (VideoBios::Cursor{c.row, c.column})) << "page " << int(c.page);
  }
  EXPECT_EQ(pc.bios().cursor(1), (VideoBios::Cursor{0, 0}));
  EXPECT_EQ(getMode().bh(), 2) << "a cursor move changed the page";

  // A mode set goes back to page 0 with every cursor home; the planar mode has one page.
  call(biosfn::SetMode, VideoBios::PlanarMode);
  EXPECT_EQ(getMode().bh(), 0);
  EXPECT_EQ(pc.bios().cursor(2), (VideoBios::Cursor{0, 0}));
  call(biosfn::SelectPage, 1);
  EXPECT_EQ(getMode().bh(), 0);

  // Back in text mode the higher pages can be chosen again.
  call(biosfn::SetMode, VideoBios::TextMode);
  call(biosfn::SelectPage, 5);
  EXPECT_EQ(getMode().bh(), 5);
}

}  // namespace
}  // namespace sis::platform
