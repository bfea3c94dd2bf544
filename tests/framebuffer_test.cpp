// Addressing of the banked frame buffer, the bank register steps of the
// walkers and the write-mode presets.
#include "driver/hw/framebuffer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "driver/driver.h"
#include "driver/hw/registers.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using driver::Driver;
using driver::FirstRowOfBank1;
using driver::FirstRowOfBank2;
using driver::PixelAddress;
using driver::RowTable;
using driver::port::Bank;

// A PC in mode 0x39 with a driver bound to it and nothing else.
class FrameBufferTest : public ::testing::Test {
 protected:
  // The mode is set through the BIOS before the driver is bound, and no driver start-up routine
  // runs. The tests therefore see default driver state unless they fill in d.s themselves.
  FrameBufferTest() {
    Regs r;
    r.ax = driver::bios::DriverMode;
    pc.int10(r);
    d.m = Machine(pc, 0x1000, 0x1100);
  }

  // Reads the adapter directly instead of asking the driver. The high nibble is the read bank and
  // the low nibble the write bank, so 0x12 reads from bank 1 and writes to bank 2.
  uint8_t bankRegister() const { return pc.adapter().bankRegister(); }

  // Declared before d, so it is constructed first and outlives the driver whose machine is bound
  // to it.
  platform::Pc pc;
  Driver d;
};

// A bank can end in the middle of a row. Row 409 starts at 409 * 160 = 65440, so x = 767 adds 95
// and lands on 0xFFFF, while x = 768 adds 96 and lands on offset 0 of bank 1. Row 819 is split the
// same way between x = 255 and x = 256.
TEST_F(FrameBufferTest, PixelsAtTheBankBoundariesAndScreenCorners) {
  struct Case {
    int16_t x, y;
    uint8_t bank;
    uint16_t offset;
  };
  const Case cases[] = {
      {0, 0, 0, 0x0000},      {767, 409, 0, 0xFFFF},  {768, 409, 1, 0x0000}, {0, 410, 1, 64},
      {255, 819, 1, 0xFFFF},  {256, 819, 2, 0x0000},  {0, 820, 2, 128},      {1279, 1023, 2, 0x7FFF},
      {1279, 408, 0, 0xFF9F}, {1279, 409, 1, 0x003F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel (" << c.x << ", " << c.y << ")");
    // 0x37 differs from the expected 0x00, 0x11 and 0x22, so the register check passes only if the
    // call itself programs the bank.
    d.m.out8(Bank, 0x37);
    PixelAddress a = driver::AddressPixel(d, c.x, c.y);
    EXPECT_EQ(a.bank, c.bank);
    EXPECT_EQ(a.at.offset, c.offset);
    EXPECT_EQ(a.at.segment, driver::VideoSegment);
    EXPECT_EQ(a.byteX, c.x / 8);
    // Multiplying by 0x11 copies the bank number into both nibbles: bank 2 gives 0x22.
    EXPECT_EQ(bankRegister(), c.bank * 0x11);

    // Spoiled again, otherwise LocatePixel could pass on the value AddressPixel left behind.
    d.m.out8(Bank, 0x37);
    PixelAddress l = driver::LocatePixel(d, c.x, c.y);
    EXPECT_EQ(l.bank, c.bank);
    EXPECT_EQ(l.at.offset, c.offset);
    EXPECT_EQ(bankRegister(), c.bank * 0x11);
  }
}

// Every byte of the screen: bank and offset name the linear plane offset
// y * 160 + x div 8, and the register selects that bank for reading and writing.
TEST_F(FrameBufferTest, EveryScreenByteAddressesItsLinearOffset) {
  for (int16_t y = 0; y < driver::ScreenRows; ++y) {
    // Eight pixels share a byte, so a step of 8 visits each byte of the row once.
    for (int16_t x = 0; x < driver::ScreenWidth; x = static_cast<int16_t>(x + 8)) {
      PixelAddress a = driver::AddressPixel(d, x, y);
      uint32_t linear = a.bank * 0x10000u + a.at.offset;
      if (linear != static_cast<uint32_t>(y) * 160u + static_cast<uint32_t>(x) / 8u ||
          bankRegister() != a.bank * 0x11) {
        // FAIL leaves the test at the first mismatch, so an addressing error gives one message
        // instead of one for each byte of the screen. The int casts keep the 8-bit values from
        // being streamed as characters.
        FAIL() << "pixel (" << x << ", " << y << "): bank " << int(a.bank) << " offset " << a.at.offset
               << " register 0x" << std::hex << int(bankRegister());
      }
    }
  }
}

// The driver's address and the adapter's own view of the pixel agree: a bit
// written through the window at the driver's address shows at (x, y).
TEST_F(FrameBufferTest, WriteThroughTheAddressLightsThePixel) {
  // Both sides of each bank boundary, the last pixel of the screen, and x = 3 for a bit inside a
  // byte rather than at its edge.
  const int16_t points[][2] = {{767, 409}, {768, 409}, {255, 819}, {256, 819}, {1279, 1023}, {3, 0}};
  for (const auto& p : points) {
    pc.adapter().fill(0);
    PixelAddress a = driver::AddressPixel(d, p[0], p[1]);
    // The low three bits of x pick the mask within the byte: 767 gives index 7 and 768 gives index
    // 0.
    driver::WriteMasked(d, a.at, driver::PixelBitMasks[static_cast<uint16_t>(p[0]) & 7u]);
    EXPECT_EQ(pc.adapter().pixel(p[0], p[1]), 15) << "pixel (" << p[0] << ", " << p[1] << ")";
    // Flipping the lowest bit of x stays within the same byte, 767 to 766 for example, so this
    // catches a write that ignores the mask.
    EXPECT_EQ(pc.adapter().pixel(p[0] ^ 1, p[1]), 0) << "neighbour of (" << p[0] << ", " << p[1] << ")";
  }
}

TEST(RowTableTest, HoldsEachRowStartWithinItsBank) {
  // Entries are y * 160 cut to 16 bits: row 410 gives 65600 - 65536 = 64.
  const std::pair<int, uint16_t> cases[] = {{0, 0},    {1, 160},     {408, 65280}, {409, 65440},
                                            {410, 64}, {819, 65504}, {820, 128},   {1023, 32608}};
  for (auto [y, offset] : cases) EXPECT_EQ(RowTable[static_cast<size_t>(y)], offset) << "row " << y;
  EXPECT_EQ(RowTable.size(), 1024u);
}

TEST(RowTableTest, RowBankChangesWhereTheRowStartWraps) {
  // Rows 409 and 819 count as the bank they start in, although their right-hand parts lie in the
  // next one. The negative rows demand a signed comparison: taken as unsigned, -1 would be 65535
  // and fall in bank 2.
  const std::pair<int16_t, uint8_t> cases[] = {{0, 0},   {409, 0},  {410, 1}, {819, 1},
                                               {820, 2}, {1023, 2}, {-1, 0},  {-32768, 0}};
  for (auto [y, bank] : cases) EXPECT_EQ(driver::RowBank(y), bank) << "row " << y;
  EXPECT_EQ(FirstRowOfBank1, 410);
  EXPECT_EQ(FirstRowOfBank2, 820);
}

// Rows outside the screen get the rule the table is built by instead of a
// read past its end.
TEST(RowTableTest, RowsOffTheScreenFollowTheTableRule) {
  // The product wraps modulo 65536: row 2000 gives 320000 - 4 * 65536 = 57856, and row -1 gives
  // -160, which is 65376.
  const std::pair<int16_t, uint16_t> cases[] = {{1023, 32608},  {1024, 32768}, {2000, 57856},
                                                {32767, 65376}, {-1, 65376},   {-32768, 0}};
  for (auto [y, offset] : cases) EXPECT_EQ(driver::RowOffset(y), offset) << "row " << y;
}

TEST_F(FrameBufferTest, SelectBankAndResetBank) {
  for (uint8_t b = 0; b < 3; ++b) {
    driver::SelectBank(d, b);
    EXPECT_EQ(bankRegister(), b * 0x11);
  }
  // Bank 2 is still selected from the loop, so reading 0 here shows a real change.
  driver::ResetBank(d);
  EXPECT_EQ(bankRegister(), 0);
}

// The walkers keep a 16-bit offset and step the bank register only where the
// offset wraps.
TEST_F(FrameBufferTest, WalkerStepsChangeTheBankOnlyWhenTheOffsetWraps) {
  enum Step { Right, Left, Down, Up };
  struct Case {
    Step step;
    uint16_t offset;
    uint8_t bank;
    uint16_t offsetAfter;
    uint8_t bankAfter;
  };
  // Wrapping forward adds 0x11 to the register and wrapping back subtracts it, moving both nibbles
  // together. Down from 65440 makes 65600, which wraps to 64 and enters the next bank; Up from 64
  // borrows and returns to 65440.
  const Case cases[] = {
      {Right, 0x1234, 0x00, 0x1235, 0x00}, {Right, 0xFFFF, 0x00, 0x0000, 0x11},
      {Right, 0xFFFF, 0x11, 0x0000, 0x22}, {Left, 0x1234, 0x11, 0x1233, 0x11},
      {Left, 0x0000, 0x11, 0xFFFF, 0x00},  {Left, 0x0000, 0x22, 0xFFFF, 0x11},
      {Down, 65280, 0x00, 65440, 0x00},    {Down, 65440, 0x00, 64, 0x11},
      {Down, 65504, 0x11, 128, 0x22},      {Up, 160, 0x11, 0, 0x11},
      {Up, 64, 0x11, 65440, 0x00},         {Up, 128, 0x22, 65504, 0x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " from offset " << c.offset << " bank " << int(c.bank));
    // The walkers take no bank argument, so the starting bank has to be in the register before the
    // step.
    d.m.out8(Bank, c.bank);
    FarPtr at{c.offset, driver::VideoSegment};
    switch (c.step) {
      case Right: driver::NextByte(d, at); break;
      case Left: driver::PreviousByte(d, at); break;
      case Down: driver::NextRow(d, at); break;
      case Up: driver::PreviousRow(d, at); break;
    }
    EXPECT_EQ(at.offset, c.offsetAfter);
    EXPECT_EQ(bankRegister(), c.bankAfter);
  }
}

TEST_F(FrameBufferTest, BankRegisterReadModifyWriteSteps) {
  struct Case {
    void (*step)(Driver&);
    const char* name;
    uint8_t before, after;
  };
  // Most start values have unequal nibbles, which shows which half a step touches: a read step
  // turns 0x12 into 0x22 and leaves the write bank at 2.
  const Case cases[] = {
      {driver::StepBanksForward, "both forward", 0x11, 0x22},
      {driver::StepBanksBack, "both back", 0x22, 0x11},
      {driver::StepReadBankForward, "read forward", 0x12, 0x22},
      {driver::StepWriteBankForward, "write forward", 0x21, 0x22},
      {driver::KeepReadBankWriteBank2, "keep read, write 2", 0x10, 0x12},
      {driver::KeepReadBankWriteBank2, "keep read, write 2", 0x01, 0x02},
      {driver::ReadBank2KeepWriteBank, "read 2, keep write", 0x01, 0x21},
      {driver::ReadBank2KeepWriteBank, "read 2, keep write", 0x10, 0x20},
  };
  for (const Case& c : cases) {
    d.m.out8(Bank, c.before);
    c.step(d);
    EXPECT_EQ(bankRegister(), c.after) << c.name << " from 0x" << std::hex << int(c.before);
  }
}

// Each preset programs only the registers it names; the others keep the
// sentinel values written before.
TEST_F(FrameBufferTest, PresetsProgramOnlyTheirRegisters) {
  // -1 lies outside the range of a register byte, which is why the expected values are int.
  constexpr int Keep = -1;
  // Each sentinel differs from every value the table expects to be programmed into its register,
  // so an untouched register cannot be mistaken for a written one.
  constexpr uint8_t MapSentinel = 0x05, FunctionSentinel = 0x03, ModeSentinel = 0x40, ReadMapSentinel = 2;
  struct Case {
    void (*preset)(Driver&);
    const char* name;
    int mapMask, function, mode;
  };
  // 0x0A differs from the all-planes value 0x0F, so the ApplyDrawMode case shows that the mask
  // comes from the driver state.
  d.s.PlaneMask = 0x0A;
  d.s.DrawFunction = driver::FunctionXor;
  const Case cases[] = {
      {driver::ApplyDrawMode, "ApplyDrawMode", 0x0A, 0x18, Keep},
      {driver::SelectXorFunction, "SelectXorFunction", Keep, 0x18, Keep},
      {driver::ResetWriteMode, "ResetWriteMode", Keep, 0x10, 0x00},
      {driver::SetLatchCopyMode, "SetLatchCopyMode", 0x0F, Keep, 0x01},
      {driver::EnableAllPlanes, "EnableAllPlanes", 0x0F, Keep, Keep},
      {driver::SetClearMode, "SetClearMode", 0x0F, 0x08, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that nothing from the previous preset carries over.
    driver::WriteSequencer(d, driver::reg::MapMask, MapSentinel);
    driver::WriteGraphics(d, driver::reg::FunctionSelect, FunctionSentinel);
    driver::WriteGraphics(d, driver::reg::Mode, ModeSentinel);
    driver::WriteGraphics(d, driver::reg::ReadMapSelect, ReadMapSentinel);
    c.preset(d);
    const auto& a = pc.adapter();
    EXPECT_EQ(a.mapMask(), c.mapMask == Keep ? MapSentinel : c.mapMask);
    EXPECT_EQ(a.dataRotate(), c.function == Keep ? FunctionSentinel : c.function);
    EXPECT_EQ(a.mode(), c.mode == Keep ? ModeSentinel : c.mode);
    // No preset in the table may change the read map, so there is no column for it.
    EXPECT_EQ(a.readMapSelect(), ReadMapSentinel);
  }
}

TEST_F(FrameBufferTest, SetVideoMode39ReadsTheModeBackAndResetsTheBank) {
  Regs text;
  // The fixture already starts in the driver's mode. Going to text mode 3 first makes the mode
  // check below depend on SetVideoMode39.
  text.ax = 0x0003;
  pc.int10(text);
  // Set after the text mode call, so the bank is known to be nonzero when the driver sets its
  // mode.
  d.m.out8(Bank, 0x22);
  EXPECT_TRUE(driver::SetVideoMode39(d));
  EXPECT_EQ(pc.bios().mode(), driver::bios::DriverMode);
  EXPECT_EQ(bankRegister(), 0);
}

}  // namespace
}  // namespace sis::test
