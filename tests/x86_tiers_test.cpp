// The x86 engine's two tiers: its interpreter must leave everything exactly
// as unicorn does. Each script runs once on unicorn alone (SIS_X86_TIER=off)
// and once with every instruction the interpreter takes run there (=all),
// once more so without the image's compiled blocks (SIS_X86_COMPILED=off)
// and once without a profile (the compiled blocks' own loop, which a profile
// turns off), and once as the engine runs by default; every call must
// return the same registers and flags and run the same blocks, and the
// block profiles (every block's start, size and runs) must be the same, so
// the block limit stops where unicorn's would.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/frame/entry_table.h"
#include "host/host.h"
#include "host/image.h"
#include "host/unicorn_shortcuts.h"
#include "host/x86_compiled.h"
#include "host/x86_interpreter.h"
#include "patched_image.h"
#include "platform/pc.h"
#include "script_outcome.h"
#include "temp_folder.h"

namespace sis::test {
namespace {

namespace fs = std::filesystem;
using host::EngineKind;
using host::Host;

// Forwards to the x86 engine and keeps what each call returned.
class RecordingEngine final : public host::Engine {
 public:
  explicit RecordingEngine(std::unique_ptr<host::Engine> inner) : inner_(std::move(inner)) {}

  struct Call {
    uint16_t cs, ip;
    host::CpuRegs regs;
    uint64_t blocks;
    std::string fault;
  };
  std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();

  void attach(platform::Pc& pc, uint16_t codeSegment) override { inner_->attach(pc, codeSegment); }
  uint16_t dataSegment() const override { return inner_->dataSegment(); }
  void farCall(uint16_t cs, uint16_t ip, host::CpuRegs& regs) override {
    Call c{cs, ip, {}, 0, {}};
    try {
      inner_->farCall(cs, ip, regs);
    } catch (const host::EngineFault& f) {
      c.fault = f.what();
      c.regs = regs;
      c.blocks = inner_->blocksRun();
      calls->push_back(c);
      throw;
    }
    c.regs = regs;
    c.blocks = inner_->blocksRun();
    calls->push_back(c);
  }
  driver::DriverState state() override { return inner_->state(); }
  const char* name() const override { return inner_->name(); }
  void setCallTimeout(uint64_t us) override { inner_->setCallTimeout(us); }
  void setBlockLimit(uint64_t blocks) override { inner_->setBlockLimit(blocks); }
  void setCallsPerCpu(uint32_t calls) override { inner_->setCallsPerCpu(calls); }
  uint64_t blocksRun() const override { return inner_->blocksRun(); }
  void reportWrites() override { inner_->reportWrites(); }

 private:
  std::unique_ptr<host::Engine> inner_;
};

struct TierRun {
  Outcome outcome;
  std::vector<RecordingEngine::Call> calls;
  std::string profile;
};

// Runs `body` on a host whose x86 engine runs in `tier`, with a block profile
// unless `profile` is empty, and the compiled blocks unless `compiled` is false.
template <typename Body>
TierRun OnTier(const char* tier, const fs::path& profile, Body body, std::vector<uint8_t> image = {},
               bool compiled = true) {
  setenv("SIS_X86_TIER", tier, 1);
  if (!profile.empty()) setenv("SIS_X86_PROFILE", profile.c_str(), 1);
  if (!compiled) setenv("SIS_X86_COMPILED", "off", 1);
  auto engine = std::make_unique<RecordingEngine>(host::MakeEngine(EngineKind::X86));
  auto calls = engine->calls;
  TierRun run;
  {
    Host h(std::move(engine), std::move(image));
    run.outcome = body(h);
  }
  unsetenv("SIS_X86_TIER");
  unsetenv("SIS_X86_PROFILE");
  unsetenv("SIS_X86_COMPILED");
  run.calls = *calls;
  if (!profile.empty()) run.profile = ScriptText(profile);
  return run;
}

std::string WithoutWhere(const std::string& fault) {
  const size_t at = fault.find("blocks of code; stopped at ");
  return at == std::string::npos ? fault : fault.substr(0, at);
}

std::string Regs(const host::CpuRegs& r) {
  std::ostringstream o;
  o << std::hex << "ax=" << r.ax << " bx=" << r.bx << " cx=" << r.cx << " dx=" << r.dx << " si=" << r.si
    << " di=" << r.di << " bp=" << r.bp << " sp=" << r.sp << " ds=" << r.ds << " es=" << r.es << " ss=" << r.ss;
  return o.str();
}

void ExpectSameTiers(const TierRun& got, const TierRun& want) {
  ExpectSameRun(got.outcome, want.outcome);
  ASSERT_EQ(got.calls.size(), want.calls.size());
  for (size_t i = 0; i < got.calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    const auto &g = got.calls[i], &w = want.calls[i];
    const host::CpuRegs &a = g.regs, &b = w.regs;
    EXPECT_EQ(g.cs, w.cs);
    EXPECT_EQ(g.ip, w.ip);
    // Stopped by the block limit, the registers say where; unicorn, coming
    // into a block through a chained jump, sometimes names the one before.
    EXPECT_EQ(WithoutWhere(g.fault), WithoutWhere(w.fault));
    EXPECT_EQ(g.blocks, w.blocks);
    EXPECT_TRUE(a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.si == b.si && a.di == b.di &&
                a.bp == b.bp && a.sp == b.sp && a.ds == b.ds && a.es == b.es && a.ss == b.ss)
        << "the registers differ: " << Regs(a) << " against " << Regs(b);
    EXPECT_EQ(a.flags, b.flags) << "the flags differ";
  }
  if (!got.profile.empty() && !want.profile.empty()) {
    EXPECT_TRUE(got.profile == want.profile) << "the block profiles differ";
  }
}

// The interpreter's runs against unicorn's: with the compiled blocks and
// without, with a profile and without.
template <typename Body>
void ExpectInterpreterAsUnicorn(const TierRun& unicorn, const fs::path& dir, Body body,
                                const std::vector<uint8_t>& image = {}) {
  {
    SCOPED_TRACE("compiled blocks");
    ExpectSameTiers(OnTier("all", dir / "all.prof", body, image), unicorn);
  }
  {
    SCOPED_TRACE("compiled blocks, no profile");
    ExpectSameTiers(OnTier("all", "", body, image), unicorn);
  }
  {
    SCOPED_TRACE("no compiled blocks");
    ExpectSameTiers(OnTier("all", dir / "interp.prof", body, image, false), unicorn);
  }
}

// The handshake and an open with a largest scale of 1.
void OpenAtScale1(Host& h) {
  h.driverInit();
  FarPtr band = h.alloc(2), status = h.alloc(2);
  const std::vector<uint16_t> open = {band.segment, band.offset, 1, status.segment, status.offset};
  h.call(driver::slot::OpenGraphics, open);
}

bool Skip() {
  // The tiers need the shortcuts' record of unicorn's code; the x86 copy of
  // the suite would only repeat this.
  const char* engine = std::getenv("SIS_ENGINE");
  return !host::EngineAvailable(EngineKind::X86) || !host::UnicornShortcuts::Enabled ||
         (engine != nullptr && std::string(engine) == "x86");
}

TEST(X86Tiers, EveryScriptRunsTheSameOnBothTiers) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine with the shortcuts; runs it itself";
  TempFolder dir;
  for (const auto& path : Scripts()) {
    SCOPED_TRACE(path.string());
    const std::string text = ScriptText(path), name = path.filename().string();
    auto play = [&](Host& h) { return Play(h, text, name); };
    const TierRun unicorn = OnTier("off", dir.path() / "off.prof", play);
    ExpectInterpreterAsUnicorn(unicorn, dir.path(), play);
    ExpectSameTiers(OnTier("auto", dir.path() / "auto.prof", play), unicorn);
    // Without compiled blocks, hot blocks go to unicorn in the middle of a call.
    SCOPED_TRACE("auto, no compiled blocks");
    ExpectSameTiers(OnTier("auto", dir.path() / "auto-interp.prof", play, {}, false), unicorn);
  }
}

// An entry called often enough is tried on unicorn for a few calls and may
// stay there: the calls before, during and after run as on unicorn alone.
// Circles of two radii, so that the calls after the trial differ from it.
TEST(X86Tiers, AnEntryTriedOnUnicornRunsAsOnUnicornAlone) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine with the shortcuts; runs it itself";
  TempFolder dir;
  std::string text = "OpenGraphics 1\nSetClipWindow 0 0 1279 1023\nSetOrigin 0 0\n";
  // Some 70,000 blocks a disc: the trial comes after about 15.
  for (int i = 0; i < 40; ++i)
    text += "SetColor " + std::to_string(i % 16) + "\nDrawCircle 640 512 " + std::to_string(i % 2 == 0 ? 500 : 300) +
            " 400 1\n";
  text += "expect pixel 640 512 7\n";
  auto play = [&](Host& h) { return Play(h, text, "repeated.host"); };
  const TierRun unicorn = OnTier("off", "", play);
  ExpectSameTiers(OnTier("auto", "", play), unicorn);
}

// A call stopped by the block limit stops at the same block on both tiers,
// with the same registers, whatever block the limit falls on.
TEST(X86Tiers, TheBlockLimitStopsAtTheSameBlockOnBothTiers) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine with the shortcuts; runs it itself";
  TempFolder dir;
  for (uint64_t limit : {1, 2, 3, 17, 100, 1000, 4096, 4097, 10000, 12345}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    auto open = [&](Host& h) {
      h.driverInit();
      FarPtr band = h.alloc(2), status = h.alloc(2);
      const std::vector<uint16_t> words = {band.segment, band.offset, 1, status.segment, status.offset};
      h.engine().setBlockLimit(limit);
      Outcome o;
      try {
        h.call(driver::slot::OpenGraphics, words);
        o.out = "returned";
      } catch (const host::EngineFault& f) {
        o.out = WithoutWhere(f.what());
      }
      h.engine().setBlockLimit(host::DefaultBlockLimit);
      // The next calls start from what the stopped one left.
      const uint16_t color[] = {3};
      h.call(driver::slot::SetColor, color);
      o.exitCode = h.call(driver::slot::GetColor, {}).ax;
      return o;
    };
    const TierRun unicorn = OnTier("off", dir.path() / "off.prof", open);
    ExpectInterpreterAsUnicorn(unicorn, dir.path(), open);
  }
}

// A call under a block limit: "returned" or the engine's fault, then the
// limit as before and GetColor's answer.
Outcome LimitedCall(Host& h, uint64_t limit, int slot, const std::vector<uint16_t>& words) {
  h.engine().setBlockLimit(limit);
  Outcome o;
  try {
    h.call(slot, words);
    o.out = "returned";
  } catch (const host::EngineFault& f) {
    o.out = f.what();
  }
  h.engine().setBlockLimit(host::DefaultBlockLimit);
  o.exitCode = h.call(driver::slot::GetColor, {}).ax;
  return o;
}

// The compiled code of a routine goes on into its own blocks and calls the
// routines it calls itself (near calls, calls through a register, jumps
// into another routine), counting each block as the loop of blocks does: a
// limit on any block of a call stops it where the interpreter's own
// handlers stop. A world quarter arc (calls, returns, loops) and a small
// filled rectangle (runs done whole in the window, a jump into another
// routine).
TEST(X86Tiers, TheBlockLimitStopsWhereCompiledCodeGoesOnItself) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine with the shortcuts; runs it itself";
  struct Case {
    const char* what;
    int slot;
    std::vector<uint16_t> words;  // dwords high word first
  };
  const Case cases[] = {
      {"a world quarter arc",
       driver::slot::WorldQuarterArc,
       {0, 6400, 0, 5120, 0, 6400, 0, 4820, 0, 6700, 0, 5120, 0, 300, 0, 200, 1}},
      {"a filled rectangle", driver::slot::FillRect, {515, 365, 614, 384}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = [&](uint64_t limit) {
      return [&c, limit](Host& h) {
        OpenAtScale1(h);
        const uint16_t window[] = {0, 0, 0, 0, 0, 12790, 0, 10230, 0, 10};
        h.call(driver::slot::SetWorldWindow, window);
        return LimitedCall(h, limit, c.slot, c.words);
      };
    };
    // The call's own blocks: every limit below falls inside it.
    const TierRun whole = OnTier("all", "", run(host::DefaultBlockLimit), {}, false);
    ASSERT_EQ(whole.outcome.out, "returned");
    ASSERT_GE(whole.calls.size(), 2u);
    const uint64_t blocks = whole.calls[whole.calls.size() - 2].blocks;
    ASSERT_GT(blocks, 20u);
    std::vector<uint64_t> limits;
    for (uint64_t limit = 1; limit <= std::min<uint64_t>(blocks, 160); ++limit) limits.push_back(limit);
    for (uint64_t limit = 161; limit < blocks; limit += 29) limits.push_back(limit);
    for (uint64_t limit : limits) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      const TierRun handlers = OnTier("all", "", run(limit), {}, false);
      EXPECT_NE(handlers.outcome.out, "returned");
      ExpectSameTiers(OnTier("all", "", run(limit)), handlers);
      if (HasFailure()) return;
    }
  }
}

// The runs done whole inside compiled code take their passes from the same
// budget as the blocks: the opening's clear of the screen is most of its
// blocks, and each of the limits just below its whole count stops where the
// handlers alone stop.
TEST(X86Tiers, TheBlockLimitCountsRunsDoneWholeInCompiledCode) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine with the shortcuts; runs it itself";
  auto run = [](uint64_t limit) {
    return [limit](Host& h) {
      h.driverInit();
      FarPtr band = h.alloc(2), status = h.alloc(2);
      return LimitedCall(h, limit, driver::slot::OpenGraphics,
                         {band.segment, band.offset, 1, status.segment, status.offset});
    };
  };
  // The fewest blocks the opening returns in, runs done whole included.
  uint64_t low = 1, high = uint64_t{1} << 20;
  ASSERT_EQ(OnTier("all", "", run(high), {}, false).outcome.out, "returned");
  while (low < high) {
    const uint64_t mid = (low + high) / 2;
    if (OnTier("all", "", run(mid), {}, false).outcome.out == "returned")
      high = mid;
    else
      low = mid + 1;
  }
  ASSERT_GT(high, 40000u) << "the clear is no longer runs done whole";
  for (uint64_t limit = high - 120; limit <= high; ++limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    ExpectSameTiers(OnTier("all", "", run(limit)), OnTier("all", "", run(limit), {}, false));
    if (HasFailure()) return;
  }
}

// Instructions the interpreter leaves to unicorn, in the middle of a block:
// unicorn goes on from there, the block counted once and the profile the
// same; a fault there is unicorn's, with its message.
TEST(X86Tiers, WhatTheInterpreterLeavesUnicornRunsFromThere) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine with the shortcuts; runs it itself";
  struct Case {
    const char* what;
    std::vector<uint8_t> code;  // GetColor's stub, called 3 times
  };
  const Case cases[] = {
      // mov ax, 1; rol ax, 1; rol ax, 1; retf
      {"a rotate", {0xB8, 0x01, 0x00, 0xD1, 0xC0, 0xD1, 0xC0, 0xCB}},
      // mov ax, 7; stc; pushf; pop ax; retf
      {"PUSHF", {0xB8, 0x07, 0x00, 0xF9, 0x9C, 0x58, 0xCB}},
      // mov ax, 5; xor cx, cx; div cx
      {"a divide error", {0xB8, 0x05, 0x00, 0x31, 0xC9, 0xF7, 0xF1, 0xCB}},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto calls = [&](Host& h) {
      h.driverInit();
      Outcome o;
      for (int i = 0; i < 3; ++i) {
        try {
          o.out += std::to_string(h.call(driver::slot::GetColor, {}).ax) + " ";
        } catch (const host::EngineFault& f) {
          o.out += std::string(f.what()) + " ";
        }
      }
      return o;
    };
    const std::vector<uint8_t> image = PatchedImage(driver::slot::GetColor, c.code);
    const TierRun unicorn = OnTier("off", dir.path() / "off.prof", calls, image);
    ExpectInterpreterAsUnicorn(unicorn, dir.path(), calls, image);
  }
}

// Every block compiled ahead of time is the one the interpreter's decoder
// gives at its offset in the image as the engine loads it, so each attaches
// to its code; a build without them has none.
TEST(X86Tiers, EveryCompiledBlockIsTheOneTheDecoderGives) {
  size_t compiled = 0;
  for (size_t p = 0; p < host::x86::CompiledPartCount; ++p) compiled += host::x86::CompiledParts[p].count;
  if (compiled == 0) GTEST_SKIP() << "built without the compiled blocks (SIS_X86_AOT=OFF)";
  std::string error;
  const auto mz = host::ReadMz(host::DriverImage(), &error);
  ASSERT_TRUE(mz) << error;
  // At segment 0x1000, as a DOS might load it (its relocations add 0x1000).
  constexpr uint16_t Segment = 0x1000;
  std::vector<uint8_t> load = mz->load;
  for (const FarPtr& r : mz->relocations) {
    const uint32_t at = uint32_t{r.segment} * 16 + r.offset;
    const uint16_t word = static_cast<uint16_t>((load[at] | load[at + 1] << 8) + Segment);
    load[at] = static_cast<uint8_t>(word);
    load[at + 1] = static_cast<uint8_t>(word >> 8);
  }
  platform::Pc pc;
  const uint32_t base = uint32_t{Segment} * 16;
  pc.copyIn(base, load.data(), load.size());
  host::X86Interpreter interp(pc);
  interp.useCompiled(false);
  interp.addImageRuns(base);
  size_t attached = 0;
  std::vector<uint32_t> relocatedBlocks;
  for (size_t p = 0; p < host::x86::CompiledPartCount; ++p) {
    const host::x86::CompiledPart& part = host::x86::CompiledParts[p];
    for (size_t k = 0; k < part.count; ++k) {
      const host::x86::CompiledBlock& b = part.blocks[k];
      bool tail = false;
      const auto& insns = interp.decodedBlock(base + b.ip, base, tail);
      if (host::x86::FindCompiled(b.ip, insns.data(), insns.size()) == &b && tail == b.untakenTail) {
        ++attached;
        continue;
      }
      // A block over a relocated word differs from the image's bytes: its
      // own or those its decode looked at after it (`checked`), as before an
      // instruction left to unicorn, which the relocated word can change.
      const bool relocated = std::any_of(mz->relocations.begin(), mz->relocations.end(), [&](const FarPtr& r) {
        const uint32_t at = uint32_t{r.segment} * 16 + r.offset;
        return at + 2 > b.ip && at < b.ip + b.checked;
      });
      EXPECT_TRUE(relocated) << "the compiled block at " << b.ip << " is not the decoder's";
      relocatedBlocks.push_back(b.ip);
    }
  }
  EXPECT_LE(relocatedBlocks.size(), 4u);
  EXPECT_EQ(attached + relocatedBlocks.size(), compiled);
  EXPECT_GT(compiled, 2000u);
}

// Stores into a block the image has compiled ahead of time, and that block
// run next: the stored code runs, on every tier. The patched GetColor flips
// the slot GetScale's stub dispatches between GetScale's and GetColor's, then
// jumps into that stub, so its calls return the colour and the scale in turn;
// from the second call on, the stub is the block after GetColor's, checked
// against memory where it is linked.
TEST(X86Tiers, CodeStoredIntoACompiledBlockRunsAsStored) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine with the shortcuts; runs it itself";
  const uint16_t stub = driver::EntryStubOffset(driver::slot::GetScale);
  const uint16_t slotImmediate = static_cast<uint16_t>(stub + 1);
  const uint16_t jump = static_cast<uint16_t>(stub - (driver::EntryStubOffset(driver::slot::GetColor) + 9));
  // xor byte cs:[slotImmediate], GetScale ^ GetColor; jmp GetScale's stub
  const std::vector<uint8_t> code = {0x2E,
                                     0x80,
                                     0x36,
                                     static_cast<uint8_t>(slotImmediate),
                                     static_cast<uint8_t>(slotImmediate >> 8),
                                     static_cast<uint8_t>(driver::slot::GetScale ^ driver::slot::GetColor),
                                     0xE9,
                                     static_cast<uint8_t>(jump),
                                     static_cast<uint8_t>(jump >> 8)};
  auto calls = [&](Host& h) {
    OpenAtScale1(h);
    Outcome o;
    o.out = std::to_string(h.call(driver::slot::GetScale, {}).ax) + " ";
    for (int i = 0; i < 5; ++i) o.out += std::to_string(h.call(driver::slot::GetColor, {}).ax & 0xFF) + " ";
    return o;
  };
  TempFolder dir;
  const std::vector<uint8_t> image = PatchedImage(driver::slot::GetColor, code);
  const TierRun unicorn = OnTier("off", dir.path() / "off.prof", calls, image);
  EXPECT_EQ(unicorn.outcome.out, "1 15 1 15 1 15 ");
  ExpectInterpreterAsUnicorn(unicorn, dir.path(), calls, image);
}

// The host writes code between calls through the bus: the next call runs
// what it wrote, on every tier. GetScale's stub is made to dispatch to
// GetColor and back.
TEST(X86Tiers, CodeTheHostWritesBetweenCallsRunsAsWritten) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine with the shortcuts; runs it itself";
  const uint16_t slotImmediate = static_cast<uint16_t>(driver::EntryStubOffset(driver::slot::GetScale) + 1);
  auto calls = [&](Host& h) {
    OpenAtScale1(h);
    Outcome o;
    for (uint8_t slot : {driver::slot::GetScale, driver::slot::GetColor, driver::slot::GetScale}) {
      h.pc().write8(h.loadSegment(), slotImmediate, slot);
      for (int i = 0; i < 3; ++i) o.out += std::to_string(h.call(driver::slot::GetScale, {}).ax & 0xFF) + " ";
    }
    return o;
  };
  for (const char* tier : {"off", "auto", "all"}) {
    SCOPED_TRACE(tier);
    EXPECT_EQ(OnTier(tier, "", calls).outcome.out, "1 1 1 15 15 15 1 1 1 ");
  }
  EXPECT_EQ(OnTier("all", "", calls, {}, false).outcome.out, "1 1 1 15 15 15 1 1 1 ");
}

// The host writes into a block that a routine's compiled code goes on into
// directly, after that code has run: the routine is checked against memory
// again, and the block runs as written on every tier. GetColor's answer is
// made to read the byte after the colour (the plane mask).
TEST(X86Tiers, CodeTheHostWritesInsideACompiledRoutineRunsAsWritten) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine with the shortcuts; runs it itself";
  // mov al, [eax+1Ah]; ret: GetColor's answer when no colour was refused.
  const std::array<uint8_t, 6> answer = {0x67, 0x8A, 0x40, 0x1A, 0x66, 0xC3};
  auto calls = [&](Host& h) {
    OpenAtScale1(h);
    uint32_t at = 0;
    for (uint32_t i = 0; at == 0 && i + answer.size() <= 0x10000; ++i) {
      bool same = true;
      for (size_t k = 0; k < answer.size() && same; ++k)
        same = h.pc().read8(h.loadSegment(), static_cast<uint16_t>(i + k)) == answer[k];
      if (same) at = i;
    }
    Outcome o;
    if (at == 0) {
      o.out = "no GetColor answer in the image";
      return o;
    }
    const uint16_t seven[] = {7};
    h.call(driver::slot::SetColor, seven);
    for (int i = 0; i < 3; ++i) o.out += std::to_string(h.call(driver::slot::GetColor, {}).ax & 0xFF) + " ";
    h.pc().write8(h.loadSegment(), static_cast<uint16_t>(at + 3), 0x1B);
    for (int i = 0; i < 3; ++i) o.out += std::to_string(h.call(driver::slot::GetColor, {}).ax & 0xFF) + " ";
    return o;
  };
  const std::string unicorn = OnTier("off", "", calls).outcome.out;
  ASSERT_EQ(unicorn.substr(0, 6), "7 7 7 ");
  ASSERT_NE(unicorn.substr(6), "7 7 7 ");
  for (const char* tier : {"auto", "all"}) {
    SCOPED_TRACE(tier);
    EXPECT_EQ(OnTier(tier, "", calls).outcome.out, unicorn);
  }
  EXPECT_EQ(OnTier("all", "", calls, {}, false).outcome.out, unicorn);
}

// One instruction at a time, from random registers and flags: every form
// the interpreter takes (each ALU operation, shift, multiply and divide,
// conversion, condition and compare-and-jump of every size) must leave the
// registers, the flags and memory as unicorn does. The program loads seven
// registers from memory, sets the flags with an ADD of a random dword, runs
// the instruction and stores the seven registers back.
TEST(X86Tiers, EachInstructionFormLeavesWhatUnicornLeaves) {
  if (Skip()) GTEST_SKIP() << "needs the x86 engine with the shortcuts; runs it itself";
  std::vector<std::vector<uint8_t>> forms;
  for (uint8_t op = 0; op < 8; ++op) {
    const uint8_t base = static_cast<uint8_t>(op * 8);
    forms.push_back({base, 0xD8});                                                             // op al, bl
    forms.push_back({static_cast<uint8_t>(base + 1), 0xD8});                                   // op ax, bx
    forms.push_back({0x66, static_cast<uint8_t>(base + 1), 0xD8});                             // op eax, ebx
    forms.push_back({static_cast<uint8_t>(base + 3), 0x00});                                   // op ax, [bx+si]
    forms.push_back({static_cast<uint8_t>(base + 1), 0x00});                                   // op [bx+si], ax
    forms.push_back({0x66, static_cast<uint8_t>(base + 1), 0x00});                             // op [bx+si], eax
    forms.push_back({static_cast<uint8_t>(base + 4), 0x9C});                                   // op al, imm8
    forms.push_back({0x80, static_cast<uint8_t>(0xC3 + base), 0x7F});                          // op bl, imm8
    forms.push_back({0x83, static_cast<uint8_t>(0xC3 + base), 0x80});                          // op bx, simm8
    forms.push_back({0x66, 0x81, static_cast<uint8_t>(0xC3 + base), 0x01, 0x00, 0x00, 0x80});  // op ebx, imm32
    forms.push_back({0x80, static_cast<uint8_t>(0x00 + base), 0x05});                          // op byte [bx+si], imm8
  }
  for (uint8_t kind : {4, 5, 7}) {
    const uint8_t r = static_cast<uint8_t>(0xC3 + kind * 8);
    for (const std::vector<uint8_t>& f : std::vector<std::vector<uint8_t>>{{0xD0, r},
                                                                           {0xC0, r, 3},
                                                                           {0xD2, r},
                                                                           {0xD1, r},
                                                                           {0xC1, r, 15},
                                                                           {0xD3, r},
                                                                           {0x66, 0xD1, r},
                                                                           {0x66, 0xC1, r, 31},
                                                                           {0x66, 0xD3, r},
                                                                           {0xD3, static_cast<uint8_t>(r - 0xC3)}})
      forms.push_back(f);
  }
  for (uint8_t sub = 2; sub < 8; ++sub) {  // NOT, NEG, MUL, IMUL, DIV, IDIV of BL, BX, EBX
    const uint8_t r = static_cast<uint8_t>(0xC3 + sub * 8);
    forms.push_back({0xF6, r});
    forms.push_back({0xF7, r});
    forms.push_back({0x66, 0xF7, r});
  }
  const std::vector<std::vector<uint8_t>> more = {
      {0x40},
      {0x4B},
      {0x66, 0x40},
      {0xFE, 0xC3},
      {0xFE, 0xCB},
      {0xFF, 0x00},
      {0x66, 0xFF, 0x08},  // INC, DEC
      {0x0F, 0xAF, 0xC3},
      {0x66, 0x0F, 0xAF, 0xC3},
      {0x6B, 0xC3, 0x85},
      {0x69, 0xC3, 0x34, 0x12},  // IMUL
      {0x66, 0x6B, 0xC3, 0x7F},
      {0x0F, 0xAF, 0x00},
      {0x66, 0x0F, 0xA4, 0xD8, 5},
      {0x66, 0x0F, 0xA5, 0xD8},
      {0x66, 0x0F, 0xAC, 0xD8, 31},  // SHLD, SHRD
      {0x66, 0x0F, 0xAD, 0xD8},
      {0x0F, 0xB6, 0xC3},
      {0x66, 0x0F, 0xB6, 0xC7},
      {0x66, 0x0F, 0xB7, 0xC3},
      {0x0F, 0xBE, 0xC3},  // MOVZX, MOVSX
      {0x66, 0x0F, 0xBF, 0xC3},
      {0x66, 0x0F, 0xBE, 0x00},
      {0x87, 0xD8},
      {0x86, 0xD8},
      {0x93},
      {0x66, 0x87, 0xD8},  // XCHG
      {0x8D, 0x40, 0x05},
      {0x67, 0x66, 0x8D, 0x04, 0x5B},
      {0x66, 0x8D, 0x00},  // LEA
      {0x98},
      {0x99},
      {0x66, 0x98},
      {0x66, 0x99},
      {0xF8},
      {0xF9},
      {0xF5},  // CBW ... CMC
      {0x84, 0xD8},
      {0x85, 0xD8},
      {0x66, 0x85, 0xD8},
      {0xA8, 0x81},
      {0xA9, 0x00, 0x80},  // TEST
      {0xF6, 0xC3, 0x11},
      {0x66, 0xF7, 0xC3, 0x00, 0x00, 0x00, 0x80},
      {0x85, 0x00},
      {0x88, 0x00},
      {0x66, 0x89, 0x00},
      {0x8A, 0x00},
      {0xC6, 0x00, 0x5A},
      {0x66, 0xC7, 0x00, 1, 2, 3, 4},  // MOV
  };
  forms.insert(forms.end(), more.begin(), more.end());
  // The carry each kind of operation leaves, taken by ADC, SBB and INC.
  for (const std::vector<uint8_t>& first : std::vector<std::vector<uint8_t>>{{0x11, 0xD8},
                                                                             {0x66, 0x19, 0xD8},
                                                                             {0xD1, 0xE3},
                                                                             {0xC1, 0xFB, 3},
                                                                             {0xD1, 0xEB},
                                                                             {0xF7, 0xE3},
                                                                             {0x66, 0x0F, 0xAF, 0xC3},
                                                                             {0xF7, 0xDB},
                                                                             {0x21, 0xD8},
                                                                             {0x43},
                                                                             {0x4B},
                                                                             {0xF9}})
    for (const std::vector<uint8_t>& then :
         std::vector<std::vector<uint8_t>>{{0x11, 0xC8}, {0x66, 0x19, 0xC8}, {0x41, 0x11, 0xC8}}) {
      std::vector<uint8_t> f = first;
      f.insert(f.end(), then.begin(), then.end());
      forms.push_back(f);
    }
  for (uint8_t code = 0; code < 16; ++code) {
    forms.push_back({0x0F, static_cast<uint8_t>(0x90 + code), 0xC0});              // SETcc al
    forms.push_back({static_cast<uint8_t>(0x70 + code), 0x01, 0x40});              // Jcc over INC AX
    forms.push_back({0x39, 0xD8, static_cast<uint8_t>(0x70 + code), 0x01, 0x40});  // CMP, Jcc
    forms.push_back({0x66, 0x39, 0xD8, static_cast<uint8_t>(0x70 + code), 0x01, 0x40});
    forms.push_back({0x38, 0xD8, static_cast<uint8_t>(0x70 + code), 0x01, 0x40});
    forms.push_back({0x3D, 0x00, 0x80, static_cast<uint8_t>(0x70 + code), 0x01, 0x40});
    forms.push_back({0x85, 0xC0, static_cast<uint8_t>(0x70 + code), 0x01, 0x40});  // TEST, Jcc
    forms.push_back({0x3B, 0x00, static_cast<uint8_t>(0x70 + code), 0x01, 0x40});  // CMP ax, [bx+si]
  }

  TempFolder dir;
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  auto random = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<uint32_t>(seed >> 16);
  };
  for (const std::vector<uint8_t>& form : forms) {
    std::ostringstream name;
    for (uint8_t b : form) name << std::hex << static_cast<int>(b) << ' ';
    SCOPED_TRACE(name.str());
    // 8 dwords in (EAX, ECX, EDX, EBX, ESP's place unused, EBP, ESI, EDI),
    // one for the flags, then the 8 dwords out.
    std::vector<std::array<uint32_t, 9>> inputs(16);
    for (auto& in : inputs)
      for (uint32_t& v : in) v = random() ^ (random() << 16);
    // Small counts and divisors now and then, and BX + SI within the block.
    for (size_t k = 0; k < inputs.size(); k += 3) inputs[k][1] &= 0x1F, inputs[k][3] &= 0xFF;
    auto program = [](uint16_t at) {
      std::vector<uint8_t> code = {0x53, 0x51, 0x56, 0x57, 0x55};  // push bx, cx, si, di, bp: the caller's
      const uint8_t regs[] = {0, 1, 2, 3, 5, 6, 7};
      for (uint8_t r : regs) {  // mov r32, [at + 4r]
        const uint16_t a = static_cast<uint16_t>(at + 4 * r);
        code.insert(code.end(), {0x66, 0x8B, static_cast<uint8_t>(0x06 | (r << 3)), static_cast<uint8_t>(a),
                                 static_cast<uint8_t>(a >> 8)});
      }
      const uint16_t flags = static_cast<uint16_t>(at + 32);
      code.insert(code.end(), {0x66, 0x03, 0x06, static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8)});
      return code;
    };
    // The scratch segment is DS at a call; the host's own words lie below.
    constexpr uint16_t At = 0x8000;
    auto play = [&](Host& h) {
      h.driverInit();
      Outcome o;
      const uint16_t ds = h.scratchSegment();
      for (const auto& in : inputs) {
        for (size_t k = 0; k < in.size(); ++k) {
          uint32_t v = in[k];
          // BX and SI address memory above the words.
          if (k == 3 || k == 6) v = (v & 0xFFFF0000u) | ((v & 0x3FFF) + 0x9000);
          const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
          h.write(FarPtr{static_cast<uint16_t>(At + 4 * k), ds}, bytes);
        }
        try {
          h.call(driver::slot::GetColor, {});
          o.out += "returned ";
        } catch (const host::EngineFault& f) {
          o.out += std::string(f.what()) + "\n";
        }
        // The registers stored, and a sum of the whole segment.
        uint64_t sum = 0;
        for (uint32_t i = 0; i < 0x10000; ++i) sum = sum * 31 + h.read8(FarPtr{static_cast<uint16_t>(i), ds});
        o.out += std::to_string(sum) + " ";
      }
      return o;
    };
    std::vector<uint8_t> code = program(At);
    code.insert(code.end(), form.begin(), form.end());
    const uint8_t regs[] = {0, 1, 2, 3, 5, 6, 7};
    for (uint8_t r : regs) {  // mov [At + 36 + 4r], r32
      const uint16_t a = static_cast<uint16_t>(At + 36 + 4 * r);
      code.insert(code.end(), {0x66, 0x89, static_cast<uint8_t>(0x06 | (r << 3)), static_cast<uint8_t>(a),
                               static_cast<uint8_t>(a >> 8)});
    }
    code.insert(code.end(), {0x5D, 0x5F, 0x5E, 0x59, 0x5B, 0xCB});  // pop bp, di, si, cx, bx; retf
    const std::vector<uint8_t> image = PatchedImage(driver::slot::GetColor, code);
    const TierRun unicorn = OnTier("off", dir.path() / "off.prof", play, image);
    ExpectSameTiers(OnTier("all", dir.path() / "all.prof", play, image), unicorn);
  }
}

}  // namespace
}  // namespace sis::test
