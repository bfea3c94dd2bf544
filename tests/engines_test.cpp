// The two engines: the native build's routines and the real-mode image on the
// emulated 386 must give the same screens, band buffers and output for every
// host script, and the x86 engine must keep the far-call convention at the
// machine level and stop cleanly on a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/frame/entry_table.h"
#include "driver/frame/image_layout.h"
#include "driver_fixture.h"
#include "host/host.h"
#include "host/image.h"
#include "host/script.h"
#include "host/state_json.h"
#include "host/unicorn_shortcuts.h"
#include "patched_image.h"
#include "script_outcome.h"
#include "temp_folder.h"

namespace sis::test {
namespace {

namespace fs = std::filesystem;
using host::EngineKind;
using host::Host;

Outcome RunOn(EngineKind engine, const std::string& text, const std::string& name) {
  Host h(engine);
  return Play(h, text, name);
}

// OpenGraphics' words, with host words for the band segment and the status.
std::vector<uint16_t> OpenWords(Host& h, uint16_t maxScale = 1) {
  FarPtr band = h.alloc(2), status = h.alloc(2);
  return {band.segment, band.offset, maxScale, status.segment, status.offset};
}

TEST(Engines, EveryScriptGivesTheSameResultOnBoth) {
  auto scripts = Scripts();
  ASSERT_FALSE(scripts.empty());
  for (const auto& path : scripts) {
    SCOPED_TRACE(path.string());
    std::string text = ScriptText(path);
    Outcome native = RunOn(EngineKind::Native, text, path.filename().string());
    Outcome x86 = RunOn(EngineKind::X86, text, path.filename().string());
    EXPECT_EQ(native.exitCode, 0) << native.err;
    ExpectSameRun(x86, native);
  }
}

// The exit registers read from the CPU's state (SIS_X86_REGS=checked holds
// each read to unicorn's own and faults on a difference): every script, a
// call stopped by the block limit, and calls across fresh CPUs.
TEST(Engines, TheRegistersReadFromTheCpuStateAreUnicornsOwn) {
  if (!host::UnicornShortcuts::Enabled) GTEST_SKIP() << "built without the shortcuts";
  setenv("SIS_X86_REGS", "checked", 1);
  for (const auto& path : Scripts()) {
    SCOPED_TRACE(path.string());
    std::string text = ScriptText(path);
    ExpectSameRun(RunOn(EngineKind::X86, text, path.filename().string()),
                  RunOn(EngineKind::Native, text, path.filename().string()));
  }
  Host h(EngineKind::X86);
  unsetenv("SIS_X86_REGS");
  h.engine().setCallsPerCpu(3);
  h.driverInit();
  const std::vector<uint16_t> open = OpenWords(h);
  h.engine().setBlockLimit(1000);
  try {
    h.call(driver::slot::OpenGraphics, open);
    ADD_FAILURE() << "the block limit did not stop the call";
  } catch (const host::EngineFault& f) {
    EXPECT_NE(std::string(f.what()).find("blocks of code"), std::string::npos) << f.what();
  }
  h.engine().setBlockLimit(host::DefaultBlockLimit);
  for (uint16_t c = 0; c < 10; ++c) {
    const uint16_t color[] = {c};
    h.call(driver::slot::SetColor, color);
    EXPECT_EQ(h.call(driver::slot::GetColor, {}).ax & 0xFF, c);
  }
}

TEST(Engines, BothStartFromTheStateStoredInTheImage) {
  Host native(EngineKind::Native), x86(EngineKind::X86);
  driver::DriverState a = native.state(), b = x86.state();
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  driver::DriverState fresh{};
  fresh.CurrentLineRoutine.segment = native.loadSegment();  // relocated
  EXPECT_EQ(std::memcmp(&a, &fresh, sizeof a), 0);
}

// Harmless arguments for every built slot, after an open: far pointers go to
// scratch words, everything else is small.
std::vector<uint16_t> HarmlessWords(Host& h, const driver::EntrySlot& e) {
  std::vector<uint16_t> w;
  for (int i = 0; i < e.argCount; ++i) {
    switch (e.args[static_cast<size_t>(i)].kind) {
      case driver::ArgKind::Far: {
        FarPtr p = h.alloc(64);
        w.push_back(p.segment);
        w.push_back(p.offset);
        break;
      }
      case driver::ArgKind::Dword:
        w.push_back(0);
        w.push_back(5);
        break;
      default: w.push_back(static_cast<uint16_t>(e.slot == driver::slot::SetScale ? 1 : 5));
    }
  }
  return w;
}

TEST(Engines, EverySlotKeepsTheConventionAtTheMachineLevel) {
  Host h(EngineKind::X86);
  h.driverInit();
  for (const auto& e : driver::EntryTable) {
    if (!Host::built(e.slot) || e.slot == driver::slot::CloseGraphics) continue;
    SCOPED_TRACE(e.name);
    h.resetScratch();
    std::vector<uint16_t> words = HarmlessWords(h, e);
    h.call(e.slot, words);
    const host::CpuRegs &before = h.callerRegs(), &after = h.lastRegs();
    EXPECT_EQ(after.sp, before.sp + 4 + e.bytes);
    EXPECT_EQ(after.ss, before.ss);
    EXPECT_EQ(after.bx, before.bx);
    EXPECT_EQ(after.cx, before.cx);
    EXPECT_EQ(after.si, before.si);
    EXPECT_EQ(after.di, before.di);
    EXPECT_EQ(after.bp, before.bp);
    EXPECT_EQ(after.ds, before.ds);
    EXPECT_EQ(after.flags & host::CpuRegs::DirectionFlag, 0);
  }
}

TEST(Engines, HandshakeOnTheX86Engine) {
  struct Case {
    uint16_t signature;
    uint16_t colorCount;
    bool resizedAndPrinted;
  };
  for (Case c : {Case{0xA55A, 16, false}, Case{0xA55B, 16, true}, Case{0x0000, 0xEEEE, true}}) {
    SCOPED_TRACE(c.signature);
    Host h(EngineKind::X86);
    uint16_t before = 0;
    for (const auto& b : h.pc().dos().blocks())
      if (b.segment == h.loadSegment()) before = b.paragraphs;
    auto r = h.driverInit(c.signature);
    uint16_t resident = static_cast<uint16_t>(h.dataSegment() - h.loadSegment() + 0x2920 / 16 + 2);
    EXPECT_EQ(r.ax, resident);
    EXPECT_EQ(r.interfaceLevel, 13);
    EXPECT_EQ(r.entryTableAddress, (FarPtr{driver::layout::EntryTable, h.loadSegment()}));
    EXPECT_EQ(r.colorCount, c.colorCount);
    std::string console = h.takeConsole();
    EXPECT_EQ(!console.empty(), c.resizedAndPrinted);
    uint16_t after = 0;
    for (const auto& b : h.pc().dos().blocks())
      if (b.segment == h.loadSegment()) after = b.paragraphs;
    EXPECT_EQ(after, c.resizedAndPrinted ? resident : before);
  }
}

TEST(Engines, AFaultInsideTheDriverStopsTheRunWithWhereItHappened) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint64_t blockLimit;
    uint64_t timeoutMicroseconds;
    const char* message;
  };
  const std::vector<uint8_t> endlessLoop = {0xEB, 0xFE};
  const Case cases[] = {
      {"invalid opcode", {0x0F, 0x0B}, host::DefaultBlockLimit, 0, "GetColor: Invalid instruction"},
      {"divide error", {0x31, 0xC0, 0xF6, 0xF0}, host::DefaultBlockLimit, 0, "GetColor: divide error at "},
      {"endless loop, block limit", endlessLoop, 1'000'000, 0,
       "GetColor: did not return within 1000000 blocks of code; stopped at "},
      {"endless loop, time limit", endlessLoop, host::DefaultBlockLimit, 200'000,
       "GetColor: did not return within 200 ms; stopped at "},
      {"endless loop, the time limit first", endlessLoop, 1'000'000'000'000, 200'000,
       "GetColor: did not return within 200 ms; stopped at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host h(EngineKind::X86, PatchedImage(driver::slot::GetColor, c.code));
    h.engine().setBlockLimit(c.blockLimit);
    h.engine().setCallTimeout(c.timeoutMicroseconds);
    h.driverInit();
    try {
      h.call(driver::slot::GetColor, {});
      ADD_FAILURE() << "no fault";
    } catch (const host::EngineFault& f) {
      std::string m = f.what();
      EXPECT_TRUE(m.starts_with(c.message)) << m;
      std::string at = host::Hex4Text(h.loadSegment()) + ":";
      EXPECT_NE(m.find(" at " + at), std::string::npos) << "names CS:IP: " << m;
    }
  }
}

// Code that rewrites itself runs as rewritten on the x86 engine, whether the
// store hits the block being run, a block run earlier in the same call, or one
// that runs next only in the next call. Each program sits on GetColor's stub
// (and the stubs after it), counts its calls in an immediate and returns it.
TEST(Engines, CodeThatPatchesItselfRunsAsPatched) {
  const uint16_t s = driver::EntryStubOffset(driver::slot::GetColor);
  const auto lo = [](int a) { return static_cast<uint8_t>(a); };
  const auto hi = [](int a) { return static_cast<uint8_t>(a >> 8); };
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    int firstResult;  // of the first call; each call returns one more
  };
  const Case cases[] = {
      // inc word cs:[s+6]; mov ax, imm; retf
      {"the block being run", {0x2E, 0xFF, 0x06, lo(s + 6), hi(s + 6), 0xB8, 0, 0, 0xCB}, 1},
      // inc word cs:[s+8]; jmp s+7; s+7: mov ax, imm; retf
      {"a block run in earlier calls", {0x2E, 0xFF, 0x06, lo(s + 8), hi(s + 8), 0xEB, 0x00, 0xB8, 0, 0, 0xCB}, 1},
      // mov ax, imm; jmp s+5; s+5: inc word cs:[s+1]; retf
      {"a block run next in the next call", {0xB8, 0, 0, 0xEB, 0x00, 0x2E, 0xFF, 0x06, lo(s + 1), hi(s + 1), 0xCB}, 0},
  };
  // On unicorn alone, and in the interpreter, which keeps its own blocks.
  for (const char* tier : {"off", "all"}) {
    SCOPED_TRACE(tier);
    setenv("SIS_X86_TIER", tier, 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Host h(EngineKind::X86, PatchedImage(driver::slot::GetColor, c.code));
      h.driverInit();
      // Past ten stores to a page with code, unicorn looks up a bitmap of the
      // page's code before it drops anything: both ways are run.
      for (int i = 0; i < 24; ++i) ASSERT_EQ(h.call(driver::slot::GetColor, {}).ax, c.firstResult + i) << "call " << i;
    }
  }
  unsetenv("SIS_X86_TIER");
}

// A page that took stores before any code ran on it, then runs code, then is
// patched: on the x86 engine, stores to pages without code skip unicorn's
// check until code first runs there, and stores beside code on a page with
// code skip it too. Each call writes a routine of its own, "mov ax, imm;
// retf", into fresh pages of host memory (or the host wrote it once), counts
// up a byte of the immediate and far-calls it. Across a page's end the
// counted byte is the first of a page on which no block starts; written once,
// the only store into the routine's block is past its first byte.
TEST(Engines, CodeWrittenAsDataAndPatchedLaterRunsAsPatched) {
  struct Case {
    const char* what;
    uint16_t at;      // the routine's offset from a page's start
    uint8_t counted;  // the immediate's byte that counts, 0 or 1
    bool rewrites;    // each call writes the routine's opcodes again
  };
  const Case cases[] = {{"at a page's start", 0x000, 0, true},
                        {"across a page's end", 0xFFE, 1, true},
                        {"written once, patched inside its block", 0x000, 0, false}};
  for (const char* tier : {"off", "all"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tier) + ": " + c.what);
      setenv("SIS_X86_TIER", tier, 1);
      Host h(EngineKind::X86);
      unsetenv("SIS_X86_TIER");
      FarPtr block = h.alloc(0x3000);
      uint32_t page = (LinearAddress(block.segment, block.offset) + 0xFFF) & ~0xFFFu;
      const uint8_t lo = static_cast<uint8_t>(page >> 4), hi = static_cast<uint8_t>(page >> 12);
      const auto b = [&](int k, int shift = 0) { return static_cast<uint8_t>((c.at + k) >> shift); };
      // clang-format off
      std::vector<uint8_t> code = {0x06,                                       // push es
                                   0x68, lo,   hi,                             // push the routine's segment
                                   0x07,                                       // pop es
                                   0x26, 0xC6, 0x06, b(0), b(0, 8), 0xB8,      // mov byte es:[at], B8 (mov ax, imm)
                                   0x26, 0xFE, 0x06, b(1 + c.counted), b(1 + c.counted, 8),  // inc byte es:[at+1+counted]
                                   0x26, 0xC6, 0x06, b(3), b(3, 8), 0xCB,      // mov byte es:[at+3], CB (retf)
                                   0x9A, b(0), b(0, 8), lo,  hi,               // call the routine
                                   0x07,                                       // pop es
                                   0xCB};                                      // retf
      // clang-format on
      if (!c.rewrites) {
        // The two opcode stores become NOPs; the host writes the routine.
        std::fill(code.begin() + 5, code.begin() + 11, uint8_t{0x90});
        std::fill(code.begin() + 16, code.begin() + 22, uint8_t{0x90});
        const uint8_t routine[] = {0xB8, 0x00, 0x00, 0xCB};
        h.write(FarPtr{c.at, static_cast<uint16_t>(page >> 4)}, routine);
      }
      // Written before anything has run, so nothing of it is translated yet.
      h.write(FarPtr{driver::EntryStubOffset(driver::slot::GetColor), h.loadSegment()}, code);
      h.driverInit();
      for (int i = 1; i <= 24; ++i)
        ASSERT_EQ(h.call(driver::slot::GetColor, {}).ax, i << (8 * c.counted)) << "call " << i;
    }
}

// Window accesses of every size reach the adapter on the x86 engine as their
// bytes in address order: aligned ones straight from the translated code,
// others (unaligned, across the window's end into RAM, every store under a
// write hook) through unicorn's own path. A latch-copying write after each
// wide read shows which byte the read loaded last.
TEST(Engines, WindowAccessesReachTheAdapterAsTheirBytesInAddressOrder) {
  const std::vector<uint8_t> code = {
      0x66, 0x53, 0x66, 0x51, 0x66, 0x52,         // push ebx; push ecx; push edx
      0x06, 0x68, 0x00, 0xA0, 0x07,               // push es; push A000; pop es
      0xBA, 0xCE, 0x03,                           // mov dx, 3CE
      0x26, 0x66, 0x8B, 0x0E, 0x00, 0x01,         // mov ecx, es:[0100]
      0xB8, 0x05, 0x01, 0xEF,                     // write mode 1 (latches)
      0x26, 0x88, 0x26, 0x00, 0x07,               // mov es:[0700], ah
      0x26, 0x66, 0x8B, 0x1E, 0x01, 0x02,         // mov ebx, es:[0201]
      0x26, 0x88, 0x26, 0x01, 0x07,               // mov es:[0701], ah
      0xB8, 0x05, 0x00, 0xEF,                     // write mode 0
      0x26, 0x66, 0x89, 0x0E, 0x00, 0x03,         // mov es:[0300], ecx
      0x26, 0x66, 0x89, 0x1E, 0x01, 0x04,         // mov es:[0401], ebx
      0x26, 0xC7, 0x06, 0x00, 0x05, 0x34, 0x12,   // mov word es:[0500], 1234
      0x68, 0xFF, 0xAF, 0x07,                     // push AFFF; pop es
      0x26, 0xC7, 0x06, 0x0F, 0x00, 0xEF, 0xBE,   // mov word es:[000F], BEEF (AFFFF and B0000)
      0x26, 0xA1, 0x0F, 0x00,                     // mov ax, es:[000F]
      0x07,                                       // pop es
      0x66, 0x5A, 0x66, 0x59, 0x66, 0x5B, 0xCB};  // pop edx; pop ecx; pop ebx; retf
  const auto cellAt = [](uint32_t a) { return (a * 0x9E3779B1u) ^ (a << 7); };
  const auto all = [](uint8_t b) { return b * 0x01010101u; };
  for (bool writeHook : {false, true}) {
    SCOPED_TRACE(writeHook ? "with a write hook" : "plain");
    Host h(EngineKind::X86, PatchedImage(driver::slot::GetColor, code));
    if (writeHook) h.engine().reportWrites();
    h.driverInit();
    platform::Pc& pc = h.pc();
    platform::Adapter& a = pc.adapter();
    for (uint32_t i = 0; i < platform::Pc::WindowBytes; ++i) a.setCell(i, cellAt(i));
    const std::pair<uint8_t, uint8_t> sequencer[] = {{platform::seq::MapMask, 0x0F}};
    const std::pair<uint8_t, uint8_t> graphics[] = {{platform::gc::SetReset, 0},   {platform::gc::EnableSetReset, 0},
                                                    {platform::gc::DataRotate, 0}, {platform::gc::ReadMapSelect, 0},
                                                    {platform::gc::Mode, 0},       {platform::gc::BitMask, 0xFF}};
    for (auto [index, value] : sequencer)
      pc.out8(platform::port::SequencerIndex, index), pc.out8(platform::port::SequencerData, value);
    for (auto [index, value] : graphics)
      pc.out8(platform::port::GraphicsIndex, index), pc.out8(platform::port::GraphicsData, value);
    pc.out8(platform::port::Bank, 0);

    EXPECT_EQ(h.call(driver::slot::GetColor, {}).ax, 0xBEEF);
    std::vector<uint32_t> expected(platform::Pc::WindowBytes);
    for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = cellAt(i);
    expected[0x700] = cellAt(0x103);
    expected[0x701] = cellAt(0x204);
    // Without the shortcuts, unicorn's own path loads the two aligned dwords
    // around an unaligned one, and the latches hold the last byte of those.
    if (!host::UnicornShortcuts::Enabled) expected[0x701] = a.cell(0x701);
    for (uint32_t i = 0; i < 4; ++i) {
      expected[0x300 + i] = all(static_cast<uint8_t>(cellAt(0x100 + i)));
      expected[0x401 + i] = all(static_cast<uint8_t>(cellAt(0x201 + i)));
    }
    expected[0x500] = all(0x34);
    expected[0x501] = all(0x12);
    expected[0xFFFF] = all(0xEF);
    for (uint32_t i = 0; i < expected.size(); ++i) ASSERT_EQ(a.cell(i), expected[i]) << "cell " << i;
    EXPECT_EQ(a.latches(), all(0xEF));
    EXPECT_EQ(pc.read8(platform::Pc::WindowBase + platform::Pc::WindowBytes), 0xBE);
  }
}

// SIS_X86_PROFILE: the blocks listed, and those the runs done whole stand
// for, add up to what the calls ran; the rectangle's rows are such runs.
TEST(Engines, TheBlockProfileAddsUpToTheBlocksTheCallsRan) {
  TempFolder folder;
  const std::string file = (folder / "blocks.txt").string();
  setenv("SIS_X86_PROFILE", file.c_str(), 1);
  uint64_t ran = 0;
  {
    Host h(EngineKind::X86);
    unsetenv("SIS_X86_PROFILE");
    h.driverInit();
    ran += h.engine().blocksRun();
    const std::vector<uint16_t> open = OpenWords(h);
    h.call(driver::slot::OpenGraphics, open);
    ran += h.engine().blocksRun();
    const uint16_t rect[] = {10, 10, 300, 200}, line[] = {0, 0, 1279, 1023};
    h.call(driver::slot::FillRect, rect);
    ran += h.engine().blocksRun();
    h.call(driver::slot::Line, line);
    ran += h.engine().blocksRun();
  }
  std::ifstream in(file);
  ASSERT_TRUE(in) << "no profile at " << file;
  uint64_t listed = 0, whole = 0;
  int blocks = 0, outside = 0;
  for (std::string row; std::getline(in, row);) {
    if (row.empty() || row[0] == '#') continue;
    std::istringstream fields(row);
    std::string where;
    uint64_t runs = 0;
    uint32_t bytes = 0;
    fields >> where >> runs;
    if (where == "whole-runs") {
      whole = runs;
      continue;
    }
    fields >> bytes;
    ASSERT_TRUE(fields) << row;
    EXPECT_GT(runs, 0u) << row;
    EXPECT_GT(bytes, 0u) << row;
    ++blocks;
    if (where[0] == 'L') ++outside;
    listed += runs;
  }
  EXPECT_GT(whole, 0u);
  EXPECT_EQ(listed + whole, ran);
  EXPECT_GT(blocks, 50);
  EXPECT_EQ(outside, 1) << "the host's return stub is the one block outside the image";
}

// A limit stops only the call that outran it: the next call runs as usual.
TEST(Engines, TheNextCallAfterAStoppedOneRunsNormally) {
  Host h(EngineKind::X86);
  h.driverInit();
  const std::vector<uint16_t> open = OpenWords(h);
  h.engine().setBlockLimit(1000);
  EXPECT_THROW(h.call(driver::slot::OpenGraphics, open), host::EngineFault);
  h.engine().setBlockLimit(host::DefaultBlockLimit);
  const uint16_t color[] = {9};
  h.call(driver::slot::SetColor, color);
  EXPECT_EQ(h.call(driver::slot::GetColor, {}).ax & 0xFF, 9);
  EXPECT_LT(h.engine().blocksRun(), 1000u);
}

// Legal calls that make millions of accesses (a world dot grid over the
// whole screen, a disc walked far beyond it) are not taken for endless ones
// and come out alike. The test compares both engines itself, so its x86
// pass skips it.
TEST(Engines, LongCallsGiveTheSameResultOnBoth) {
  if (TestEngine() == EngineKind::X86) GTEST_SKIP() << "compares both engines itself";
  const char* scripts[] = {
      "OpenGraphics 1\nSetWorldWindow 0 0 12800 10240 10\nWorldLine 0 0 0 1 4 0xFF\nexpect count 15 1310720\n",
      "OpenGraphics 1\nSetClipWindow -29729 -25955 3554 1023\nDrawCircle 0 0 32767 32767 1\n",
  };
  for (const char* text : scripts) {
    SCOPED_TRACE(text);
    Outcome native = RunOn(EngineKind::Native, text, "long.host");
    Outcome x86 = RunOn(EngineKind::X86, text, "long.host");
    EXPECT_EQ(native.exitCode, 0) << native.err;
    EXPECT_EQ(x86.exitCode, native.exitCode) << x86.err;
    EXPECT_EQ(x86.out, native.out);
    EXPECT_EQ(x86.err, native.err);
    EXPECT_TRUE(x86.screen == native.screen) << "the screens differ";
  }
}

}  // namespace
}  // namespace sis::test

namespace sis::test {
namespace {

// The real-mode driver runs on a stack of its own just above its data. Every
// script must leave its lowest part untouched, or deeper calls could run into
// the data below it.
TEST(Engines, TheDriverStackKeepsItsHeadroomOnEveryScript) {
  constexpr uint32_t StackBytes = 0x800, Headroom = 0x200;
  for (const auto& path : Scripts()) {
    SCOPED_TRACE(path.string());
    std::string text = ScriptText(path);
    Host h(EngineKind::X86);
    std::ostringstream out, err;
    host::RunScriptText(h, text, path.filename().string(), out, err);
    std::string error;
    auto mz = host::ReadMz(host::DriverImage(), &error);
    ASSERT_TRUE(mz) << error;
    uint32_t stackBottom = static_cast<uint32_t>(mz->load.size()) - (h.dataSegment() - h.loadSegment()) * 16u;
    uint32_t deepest = StackBytes;
    for (uint32_t i = 0; i < StackBytes; ++i)
      if (h.read8(FarPtr{static_cast<uint16_t>(stackBottom + i), h.dataSegment()}) != 0) {
        deepest = StackBytes - i;
        break;
      }
    EXPECT_LE(deepest, StackBytes - Headroom) << "deepest stack use " << deepest << " bytes";
    RecordProperty("stack_bytes_" + path.stem().string(), std::to_string(deepest));
  }
}

// The x86 engine starts a fresh CPU every so many calls to keep its memory
// flat (4,096 without the shortcuts through unicorn; set lower here); the
// calls after that go on from the same driver state and screen.
TEST(Engines, CallsGoOnAlikeAcrossTheX86EnginesFreshCpu) {
  const char* engine = std::getenv("SIS_ENGINE");
  if (engine != nullptr && std::string_view(engine) == "x86") GTEST_SKIP() << "runs both engines itself";
  constexpr uint32_t CallsPerCpu = 1000;
  constexpr int Calls = 4 * CallsPerCpu + 100;
  const std::string prologue = "OpenGraphics 1\nSetClipWindow 0 0 1279 1023\nSetOrigin 0 0\nMoveTo 0 10\n";
  std::vector<std::vector<uint8_t>> screens;
  std::vector<std::string> states;
  for (EngineKind kind : {EngineKind::Native, EngineKind::X86}) {
    Host h(kind);
    h.engine().setCallsPerCpu(CallsPerCpu);
    std::ostringstream out, err;
    ASSERT_EQ(host::RunScriptText(h, prologue, "prologue", out, err).exitCode, 0) << err.str();
    const uint16_t step[] = {1, 0};
    for (int i = 0; i < Calls; ++i) h.call(driver::slot::MoveRel, step);
    ASSERT_EQ(host::RunScriptText(h, "LineRel 0 500\nSetColor 3\nLine 0 0 1279 1023\n", "after", out, err).exitCode, 0);
    screens.emplace_back();
    h.pc().adapter().screen(screens.back());
    states.push_back(host::StateJson(h.state()));
  }
  EXPECT_EQ(states[0], states[1]);
  EXPECT_TRUE(screens[0] == screens[1]) << "the screens differ";
}

// Of the host's stack the x86 engine's frame writes exactly the 12 bytes below
// the far return address (its three dwords: the return offset with FS, ECX,
// DS with ES), also for calls that go through DOS and the BIOS; the native
// engine writes none.
TEST(Engines, TheFrameTouchesOnlyTwelveBytesOfTheHostStack) {
  for (EngineKind kind : {EngineKind::Native, EngineKind::X86}) {
    Host h(kind);
    platform::AccessWatch watch;
    h.watchCalls(&watch);
    h.driverInit();
    const auto slotOf = [](std::string_view name) {
      for (const auto& e : driver::EntryTable)
        if (name == e.name) return static_cast<int>(e.slot);
      return -1;
    };
    const std::vector<uint16_t> open = OpenWords(h, 4);
    const std::vector<uint16_t> line = {0, 0, 1279, 1023};
    for (auto [name, words] : {std::pair{"OpenGraphics", open}, std::pair{"Line", line}}) {
      SCOPED_TRACE(std::string(h.engine().name()) + " " + name);
      watch.clear();
      h.call(slotOf(name), words);
      uint32_t top = LinearAddress(h.stackSegment(), h.callerRegs().sp), lowest = top, highest = 0, count = 0;
      for (uint32_t a : watch.ramWrites) {
        if (a < LinearAddress(h.stackSegment(), 0) || a >= LinearAddress(h.stackSegment(), Host::StackBytes)) continue;
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
        ++count;
      }
      if (kind == EngineKind::Native) {
        EXPECT_EQ(count, 0u);
      } else {
        EXPECT_EQ(lowest, top - 12);
        EXPECT_EQ(highest, top - 1);
      }
    }
  }
}

}  // namespace
}  // namespace sis::test
