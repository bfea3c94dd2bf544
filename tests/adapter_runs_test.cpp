// The adapter's runs and the driver's row runs against the plain accesses one
// byte at a time: seeded random registers, video memory, offsets near the
// window's end, counts and data, with video memory, latches and registers
// compared whole afterwards. A failure prints the state that produced it.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "bare_driver.h"
#include "driver/hw/framebuffer.h"
#include "platform/adapter.h"
#include "platform/pc.h"

namespace sis::test {
namespace {

using platform::Adapter;
namespace port = platform::port;
namespace gc = platform::gc;

// splitmix64, so that a seed names the same case everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  uint8_t byte() { return static_cast<uint8_t>(next()); }
  bool chance(uint32_t percent) { return below(100) < percent; }

 private:
  uint64_t state_;
};

// The register values of one case, as written and as printed on a failure.
struct Registers {
  uint8_t mapMask, setReset, enableSetReset, dataRotate, readMap, mode, bitMask, bank;

  // Mostly the states the driver uses (rotate 0, set/reset off, full bit
  // mask), with every other value mixed in.
  static Registers Random(Random& r) {
    static constexpr uint8_t Functions[] = {gc::FunctionReplace, gc::FunctionAnd, gc::FunctionOr, gc::FunctionXor};
    Registers g{};
    g.mapMask = r.chance(50) ? 0x0F : static_cast<uint8_t>(r.below(16));
    g.setReset = static_cast<uint8_t>(r.below(16));
    g.enableSetReset = r.chance(80) ? 0 : static_cast<uint8_t>(r.below(16));
    g.dataRotate = static_cast<uint8_t>(Functions[r.below(4)] | (r.chance(80) ? 0 : r.below(8)));
    g.readMap = static_cast<uint8_t>(r.below(4));
    g.mode = r.chance(75) ? 0 : 1;
    g.bitMask = r.chance(60) ? 0xFF : r.byte();
    g.bank = r.chance(50) ? static_cast<uint8_t>(r.below(4) * 0x11) : r.byte();
    return g;
  }

  void apply(Adapter& a) const {
    a.out8(port::SequencerIndex, platform::seq::MapMask);
    a.out8(port::SequencerData, mapMask);
    const uint8_t gcValues[][2] = {{gc::SetReset, setReset},
                                   {gc::EnableSetReset, enableSetReset},
                                   {gc::DataRotate, dataRotate},
                                   {gc::ReadMapSelect, readMap},
                                   {gc::Mode, mode},
                                   {gc::BitMask, bitMask}};
    for (const auto& [index, value] : gcValues) {
      a.out8(port::GraphicsIndex, index);
      a.out8(port::GraphicsData, value);
    }
    a.out8(port::Bank, bank);
  }

  std::string text() const {
    std::ostringstream o;
    o << std::hex << "map mask 0x" << +mapMask << ", set/reset 0x" << +setReset << " enabled 0x" << +enableSetReset
      << ", rotate/function 0x" << +dataRotate << ", read map " << +readMap << ", mode 0x" << +mode << ", bit mask 0x"
      << +bitMask << ", bank 0x" << +bank;
    return o.str();
  }
};

// Random video memory in every bank, and latches loaded from a random cell.
void Scramble(Adapter& a, Random& r) {
  for (uint32_t i = 0; i < Adapter::PlaneBytes; i += 2) {
    uint64_t v = r.next();
    a.setCell(i, static_cast<uint32_t>(v));
    a.setCell(i + 1, static_cast<uint32_t>(v >> 32));
  }
  (void)a.windowRead(static_cast<uint16_t>(r.next()));
}

// An adapter in a random register state, kept in `g` for the message, over
// random video memory.
Adapter RandomAdapter(Random& r, Registers& g) {
  Adapter a;
  g = Registers::Random(r);
  g.apply(a);
  Scramble(a, r);
  return a;
}

// Offsets and counts that cross the window's end often.
uint16_t RandomOffset(Random& r) {
  return r.chance(40) ? static_cast<uint16_t>(0x10000 - 1 - r.below(200)) : static_cast<uint16_t>(r.next());
}
uint32_t RandomCount(Random& r) {
  if (r.chance(5)) return 0x10000 + r.below(300);
  if (r.chance(10)) return r.below(0x10000);
  return r.below(400);
}

// Empty when both adapters agree, else the first cells that differ.
std::string Difference(const Adapter& got, const Adapter& want) {
  std::ostringstream o;
  if (got.latches() != want.latches())
    o << std::hex << "latches 0x" << got.latches() << ", byte by byte 0x" << want.latches() << "\n";
  if (got.bankRegister() != want.bankRegister())
    o << std::hex << "bank 0x" << +got.bankRegister() << ", byte by byte 0x" << +want.bankRegister() << "\n";
  int shown = 0;
  for (uint32_t i = 0; i < Adapter::PlaneBytes && shown < 8; ++i) {
    if (got.cell(i) == want.cell(i)) continue;
    o << std::hex << "cell 0x" << i << ": 0x" << got.cell(i) << ", byte by byte 0x" << want.cell(i) << "\n";
    ++shown;
  }
  return o.str();
}

TEST(AdapterRunTest, RunsLeaveMemoryLatchesAndRegistersAsSingleAccessesDo) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    Random r(seed);
    Registers g;
    Adapter plain = RandomAdapter(r, g);
    Adapter run = plain;
    const bool withReads = r.chance(70);
    const uint16_t offset = RandomOffset(r);
    const uint32_t count = RandomCount(r);
    const uint8_t data = r.chance(50) ? (r.chance(50) ? 0x00 : 0xFF) : r.byte();

    uint16_t at = offset;
    for (uint32_t i = 0; i < count; ++i, ++at) {
      if (withReads) (void)plain.windowRead(at);
      plain.windowWrite(at, data);
    }
    if (withReads)
      run.windowReadWriteRun(offset, count, data);
    else
      run.windowWriteRun(offset, count, data);

    std::string diff = Difference(run, plain);
    ASSERT_TRUE(diff.empty()) << "seed " << seed << ": " << (withReads ? "read-write" : "write") << " run at 0x"
                              << std::hex << offset << std::dec << ", " << count << " bytes of 0x" << std::hex << +data
                              << "\n"
                              << g.text() << "\n"
                              << diff;
  }
}

// Blocks of rows: the stride of a screen row mostly, with strides below the
// count (rows that overlap) and 0 mixed in, and blocks that run past the
// window's end.
TEST(AdapterRunTest, RowBlocksLeaveMemoryLatchesAndRegistersAsSingleAccessesDo) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    Random r(seed);
    Registers g;
    Adapter plain = RandomAdapter(r, g);
    Adapter run = plain;
    const uint32_t rows = r.chance(10) ? r.below(3) : 1 + r.below(r.chance(20) ? 1100 : 300);
    const uint16_t stride = r.chance(5)    ? 0
                            : r.chance(70) ? static_cast<uint16_t>(Adapter::BytesPerRow)
                            : r.chance(50) ? static_cast<uint16_t>(r.below(200))
                                           : static_cast<uint16_t>(r.next());
    const uint32_t count = r.chance(30) ? 1 : r.chance(20) ? stride : r.below(r.chance(5) ? 0x11000 : 170);
    // Most blocks inside the bank, where the rows go as one block.
    const uint64_t span = rows == 0 ? 0 : uint64_t{rows - 1} * stride + count;
    const uint16_t offset =
        r.chance(30) || span > 0xFFFF ? RandomOffset(r) : static_cast<uint16_t>(r.below(0x10000 - span + 1));
    const uint8_t data = r.chance(50) ? (r.chance(50) ? 0x00 : 0xFF) : r.byte();

    uint16_t rowAt = offset;
    for (uint32_t k = 0; k < rows; ++k, rowAt = static_cast<uint16_t>(rowAt + stride)) {
      uint16_t at = rowAt;
      for (uint32_t i = 0; i < count; ++i, ++at) {
        (void)plain.windowRead(at);
        plain.windowWrite(at, data);
      }
    }
    run.windowReadWriteRows(offset, rows, stride, count, data);

    std::string diff = Difference(run, plain);
    ASSERT_TRUE(diff.empty()) << "seed " << seed << ": " << rows << " rows " << stride << " apart of " << count
                              << " bytes of 0x" << std::hex << +data << " from 0x" << offset << "\n"
                              << g.text() << "\n"
                              << diff;
  }
}

// Outside the window a run is the plain byte loop, wrapping in its segment.
TEST(AdapterRunTest, RunsOutsideTheWindowStoreBytesAndWrapInTheirSegment) {
  platform::Pc pc;
  pc.write8Run(0x2000, 0xFFFE, 4, 0x5A);
  pc.readWrite8Run(0x3000, 0x0010, 3, 0xA5);
  pc.readWrite8Rows(0x4000, 0xFFFF, 2, 3, 2, 0xC3);
  EXPECT_EQ(pc.read8(0x2000, 0xFFFE), 0x5A);
  EXPECT_EQ(pc.read8(0x2000, 0xFFFF), 0x5A);
  EXPECT_EQ(pc.read8(0x2000, 0x0000), 0x5A);
  EXPECT_EQ(pc.read8(0x2000, 0x0001), 0x5A);
  EXPECT_EQ(pc.read8(0x2000, 0x0002), 0x00);
  EXPECT_EQ(pc.read8(0x3000, 0x0012), 0xA5);
  EXPECT_EQ(pc.read8(0x3000, 0x0013), 0x00);
  // Rows at 0xFFFF and 0x0002, two bytes each.
  const uint16_t rowBytes[] = {0xFFFF, 0x0000, 0x0002, 0x0003};
  for (uint16_t at : rowBytes) EXPECT_EQ(pc.read8(0x4000, at), 0xC3) << at;
  EXPECT_EQ(pc.read8(0x4000, 0x0001), 0x00);
  EXPECT_EQ(pc.read8(0x4000, 0x0004), 0x00);
}

class RowRunTest : public BareDriverTest {};

// WriteMaskedRun against WriteMasked and NextByte byte by byte, from offsets
// near a bank's end and with every bank register, so the bank steps are
// checked along with the bytes.
TEST_F(RowRunTest, RowRunMatchesTheByteWalkIncludingItsBankSteps) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    Random r(seed);
    platform::Pc plainPc;
    driver::Driver plain;
    plain.m = Machine(plainPc, 0x1000, 0x1100);
    Registers g = Registers::Random(r);
    g.apply(plainPc.adapter());
    Scramble(plainPc.adapter(), r);
    pc.adapter() = plainPc.adapter();

    const FarPtr start{RandomOffset(r), driver::VideoSegment};
    const uint16_t count = static_cast<uint16_t>(r.below(r.chance(10) ? 0x10000 : 400));
    const uint8_t mask = r.chance(50) ? 0xFF : r.byte();

    FarPtr at = start;
    bool steppedByte = false;
    for (uint16_t n = count; n != 0; --n) {
      driver::WriteMasked(plain, at, mask);
      steppedByte = steppedByte || at.offset == 0xFFFF;
      driver::NextByte(plain, at);
    }
    FarPtr runAt = start;
    bool steppedRun = driver::WriteMaskedRun(d, runAt, count, mask);

    std::string diff = Difference(pc.adapter(), plainPc.adapter());
    ASSERT_TRUE(diff.empty() && runAt == at && steppedRun == steppedByte)
        << "seed " << seed << ": " << count << " bytes of 0x" << std::hex << +mask << " from 0x" << start.offset
        << ", ended at 0x" << runAt.offset << " (byte by byte 0x" << at.offset << "), stepped " << steppedRun
        << " (byte by byte " << steppedByte << ")\n"
        << g.text() << "\n"
        << diff;
  }
}

}  // namespace
}  // namespace sis::test
