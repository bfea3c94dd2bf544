// The x86 engine does the image's window runs (REP STOSD of a run of writes,
// the loop of a run of reads and writes, the loop of rows of those) through
// the adapter's runs at once.
// Each run instruction is called here on its own, from random registers,
// flags, adapter registers, latches and video memory, on two engines: one
// that does the runs whole and one that runs every instruction
// (SIS_X86_RUNS=off). Every register, flag, latch and cell must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "driver/frame/entry_table.h"
#include "driver/frame/image_layout.h"
#include "host/host.h"
#include "host/realmode_symbols.h"
#include "platform/adapter.h"

namespace sis::test {
namespace {

using host::EngineKind;
using host::Host;

constexpr uint16_t WindowSegment = 0xA000;
constexpr uint16_t FlagsMask = 0x0CD5;  // OF, DF, SF, ZF, AF, PF, CF

// The registers a run starts from, where the caller below takes them.
struct RunIn {
  uint32_t eax, ecx, edi, edx, esi, ebp;
  uint16_t es, flags;
};

// A host whose GetColor far-calls a caller in its own memory: it loads EAX,
// ECX, EDI, EDX, ESI, EBP, ES and the flags from its block, far-calls the run
// (followed by a RETF put into the image over the code after it) and stores
// EAX, ECX, EDI, the flags, ES, EBX, EDX, ESI and EBP back.
struct RunHost {
  std::unique_ptr<Host> host;
  uint16_t block = 0;

  RunHost(bool wholeRuns, uint32_t runOffset, size_t runBytes) {
    if (wholeRuns)
      unsetenv("SIS_X86_RUNS");
    else
      setenv("SIS_X86_RUNS", "off", 1);
    host = std::make_unique<Host>(EngineKind::X86);
    unsetenv("SIS_X86_RUNS");
    Host& h = *host;
    FarPtr b = h.alloc(0x100);
    block = static_cast<uint16_t>(b.segment + (b.offset + 15) / 16);
    const uint16_t cs = h.loadSegment();
    const auto lo = [](uint32_t v) { return static_cast<uint8_t>(v); };
    const auto hi = [](uint32_t v) { return static_cast<uint8_t>(v >> 8); };
    // clang-format off
    const std::vector<uint8_t> caller = {
        0x66, 0x53, 0x66, 0x51, 0x66, 0x52,                   // push ebx; push ecx; push edx
        0x66, 0x56, 0x66, 0x57, 0x66, 0x55,                   // push esi; push edi; push ebp
        0x1E, 0x06, 0x0E, 0x1F,                               // push ds; push es; push cs; pop ds
        0x66, 0xA1, 0x00, 0x00,                               // mov eax, [0]
        0x66, 0x8B, 0x0E, 0x04, 0x00,                         // mov ecx, [4]
        0x66, 0x8B, 0x3E, 0x08, 0x00,                         // mov edi, [8]
        0x66, 0x8B, 0x16, 0x20, 0x00,                         // mov edx, [32]
        0x66, 0x8B, 0x36, 0x24, 0x00,                         // mov esi, [36]
        0x66, 0x8B, 0x2E, 0x28, 0x00,                         // mov ebp, [40]
        0x8E, 0x06, 0x0C, 0x00,                               // mov es, [12]
        0xFF, 0x36, 0x0E, 0x00, 0x9D,                         // push word [14]; popf
        0x9A, lo(runOffset), hi(runOffset), lo(cs), hi(cs),   // call the run
        0x66, 0xA3, 0x10, 0x00,                               // mov [16], eax
        0x66, 0x89, 0x0E, 0x14, 0x00,                         // mov [20], ecx
        0x66, 0x89, 0x3E, 0x18, 0x00,                         // mov [24], edi
        0x9C, 0x8F, 0x06, 0x1C, 0x00,                         // pushf; pop word [28]
        0x8C, 0x06, 0x1E, 0x00,                               // mov [30], es
        0x66, 0x89, 0x1E, 0x2C, 0x00,                         // mov [44], ebx
        0x66, 0x89, 0x16, 0x30, 0x00,                         // mov [48], edx
        0x66, 0x89, 0x36, 0x34, 0x00,                         // mov [52], esi
        0x66, 0x89, 0x2E, 0x38, 0x00,                         // mov [56], ebp
        0xFC, 0x07, 0x1F,                                     // cld; pop es; pop ds
        0x66, 0x5D, 0x66, 0x5F, 0x66, 0x5E,                   // pop ebp; pop edi; pop esi
        0x66, 0x5A, 0x66, 0x59, 0x66, 0x5B, 0xCB};            // pop edx; pop ecx; pop ebx; retf
    // clang-format on
    h.write(FarPtr{0x40, block}, caller);
    const uint8_t toCaller[] = {0x9A, 0x40, 0x00, lo(block), hi(block), 0xCB};  // call far block:40; retf
    h.write(FarPtr{driver::EntryStubOffset(driver::slot::GetColor), cs}, toCaller);
    const uint8_t retf[] = {0xCB};
    h.write(FarPtr{static_cast<uint16_t>(runOffset + runBytes), cs}, retf);
    h.driverInit();
  }

  void run(const RunIn& in) {
    Host& h = *host;
    auto put32 = [&](uint16_t at, uint32_t v) {
      h.write16(FarPtr{at, block}, static_cast<uint16_t>(v));
      h.write16(FarPtr{static_cast<uint16_t>(at + 2), block}, static_cast<uint16_t>(v >> 16));
    };
    put32(0, in.eax);
    put32(4, in.ecx);
    put32(8, in.edi);
    put32(32, in.edx);
    put32(36, in.esi);
    put32(40, in.ebp);
    h.write16(FarPtr{12, block}, in.es);
    h.write16(FarPtr{14, block}, in.flags);
    h.call(driver::slot::GetColor, {});
  }

  std::vector<uint8_t> results() {
    std::vector<uint8_t> r;
    for (uint16_t i = 16; i < 32; ++i) r.push_back(host->read8(FarPtr{i, block}));
    for (uint16_t i = 44; i < 60; ++i) r.push_back(host->read8(FarPtr{i, block}));
    return r;
  }
};

enum class Run { Store, ReadWrite, Rows };

void Compare(uint32_t runOffset, size_t runBytes, Run kind) {
  const bool storeRun = kind == Run::Store;
  RunHost whole(true, runOffset, runBytes), stepped(false, runOffset, runBytes);
  std::mt19937 rng(2024 + static_cast<int>(kind));
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  // The same random video memory on both.
  for (uint32_t c = 0; c < platform::Adapter::PlaneBytes; ++c) {
    uint32_t v = rng();
    whole.host->pc().adapter().setCell(c, v);
    stepped.host->pc().adapter().setCell(c, v);
  }
  for (int n = 0; n < 120; ++n) {
    SCOPED_TRACE("case " + std::to_string(n));
    RunIn in{};
    uint8_t byte = static_cast<uint8_t>(rng());
    in.eax = pick(2) ? byte * 0x01010101u : static_cast<uint32_t>(rng());
    uint32_t count = pick(4) == 0 ? pick(4) : pick(4) == 0 ? 0xFFF0u + pick(16) : pick(storeRun ? 0x4400 : 0x3000);
    // REP STOSD counts in CX, the loop in ECX.
    if (storeRun)
      in.ecx = (pick(2) ? static_cast<uint32_t>(rng()) & 0xFFFF0000u : 0) | count;
    else
      in.ecx = pick(16) == 0 ? 0x10000u + pick(64) : count + (count == 0);  // 0 would be 2^32 passes
    uint32_t di = pick(4) == 0 ? 0x10000u - pick(64) : pick(0x10000);
    in.edi = (pick(2) ? static_cast<uint32_t>(rng()) & 0xFFFF0000u : 0) | di;
    in.edx = static_cast<uint32_t>(rng());
    in.esi = static_cast<uint32_t>(rng());
    in.ebp = static_cast<uint32_t>(rng());
    if (kind == Run::Rows) {
      // Rows in BP (1 to 300; the high half is kept), EDX bytes a row, SI
      // apart: a screen row's 160 most often, any stride, one below the
      // count, or 0.
      uint32_t rows = pick(8) == 0 ? 1 + pick(300) : 1 + pick(24);
      in.ebp = (in.ebp & 0xFFFF0000u) | rows;
      in.edx = pick(8) == 0 ? 1 + pick(0x400) : 1 + pick(48);
      uint32_t stride = pick(4) == 0 ? static_cast<uint32_t>(rng()) : pick(4) == 0 ? in.edx - pick(2) : 160;
      in.esi = (in.esi & 0xFFFF0000u) | (stride & 0xFFFFu);
    }
    in.es = pick(8) == 0 ? static_cast<uint16_t>(WindowSegment + 1) : WindowSegment;
    in.flags = static_cast<uint16_t>(0x0002 | (rng() & FlagsMask & (pick(8) == 0 ? 0xFFFF : ~0x0400u)));
    // The same adapter registers and latches on both.
    std::vector<std::pair<uint16_t, uint8_t>> ports = {{platform::port::SequencerIndex, platform::seq::MapMask},
                                                       {platform::port::SequencerData, static_cast<uint8_t>(rng())},
                                                       {platform::port::Bank, static_cast<uint8_t>(rng())}};
    for (uint8_t index : {platform::gc::SetReset, platform::gc::EnableSetReset, platform::gc::DataRotate,
                          platform::gc::ReadMapSelect, platform::gc::Mode, platform::gc::BitMask}) {
      ports.push_back({platform::port::GraphicsIndex, index});
      ports.push_back({platform::port::GraphicsData, static_cast<uint8_t>(rng())});
    }
    uint16_t latchAt = static_cast<uint16_t>(rng());
    for (RunHost* r : {&whole, &stepped}) {
      for (auto [port, value] : ports) r->host->pc().out8(port, value);
      (void)r->host->pc().adapter().windowRead(latchAt);
      r->run(in);
    }
    platform::Adapter& a = whole.host->pc().adapter();
    platform::Adapter& b = stepped.host->pc().adapter();
    EXPECT_EQ(whole.results(), stepped.results()) << "EAX, ECX, EDI, flags or ES";
    const host::CpuRegs& x = whole.host->lastRegs();
    const host::CpuRegs& y = stepped.host->lastRegs();
    EXPECT_TRUE(x.ax == y.ax && x.bx == y.bx && x.cx == y.cx && x.dx == y.dx && x.si == y.si && x.di == y.di &&
                x.bp == y.bp && x.sp == y.sp && x.ds == y.ds && x.es == y.es && x.ss == y.ss && x.flags == y.flags);
    EXPECT_EQ(a.latches(), b.latches());
    // A run done whole counts the blocks its passes would have run.
    EXPECT_EQ(whole.host->engine().blocksRun(), stepped.host->engine().blocksRun());
    uint32_t differing = 0;
    for (uint32_t c = 0; c < platform::Adapter::PlaneBytes; ++c) differing += a.cell(c) != b.cell(c);
    ASSERT_EQ(differing, 0u) << "cells of video memory differ";
  }
}

bool Skip() {
  // Both engines are made here; the x86 copy of the suite would repeat it.
  const char* engine = std::getenv("SIS_ENGINE");
  return !host::EngineAvailable(EngineKind::X86) || (engine != nullptr && std::string(engine) == "x86");
}

TEST(WindowRuns, TheStoreRunDoneWholeLeavesWhatItsInstructionsDo) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine; runs it itself";
  ASSERT_GT(host::RealModeWindowStoreRunCount, 0u);
  Compare(host::RealModeWindowStoreRuns[0], 3, Run::Store);
}

TEST(WindowRuns, TheReadWriteRunDoneWholeLeavesWhatItsInstructionsDo) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine; runs it itself";
  ASSERT_GT(host::RealModeWindowReadWriteRunCount, 0u);
  Compare(host::RealModeWindowReadWriteRuns[0], 9, Run::ReadWrite);
}

TEST(WindowRuns, TheRowsRunDoneWholeLeavesWhatItsInstructionsDo) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine; runs it itself";
  ASSERT_GT(host::RealModeWindowRowsRunCount, 0u);
  Compare(host::RealModeWindowRowsRuns[0], 19, Run::Rows);
}

}  // namespace
}  // namespace sis::test
