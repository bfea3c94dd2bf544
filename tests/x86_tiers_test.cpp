// The x86 engine's two tiers: its interpreter must leave everything exactly
// as unicorn does. Each script runs once on unicorn alone (SIS_X86_TIER=off)
// and once with every instruction the interpreter takes run there (=all), and
// once as the engine runs by default; every call must return the same
// registers and flags and run the same blocks, and the block profiles (every
// block's start, size and runs) must be the same, so the block limit stops
// where unicorn's would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/frame/entry_table.h"
#include "host/host.h"
#include "host/unicorn_shortcuts.h"
#include "patched_image.h"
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

std::string FileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `body` on a host whose x86 engine runs in `tier`, with a block profile.
template <typename Body>
TierRun OnTier(const char* tier, const fs::path& profile, Body body, std::vector<uint8_t> image = {}) {
  setenv("SIS_X86_TIER", tier, 1);
  setenv("SIS_X86_PROFILE", profile.c_str(), 1);
  auto engine = std::make_unique<RecordingEngine>(host::MakeEngine(EngineKind::X86));
  auto calls = engine->calls;
  TierRun run;
  {
    Host h(std::move(engine), std::move(image));
    run.outcome = body(h);
  }
  unsetenv("SIS_X86_TIER");
  unsetenv("SIS_X86_PROFILE");
  run.calls = *calls;
  run.profile = FileText(profile);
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
  EXPECT_TRUE(got.profile == want.profile) << "the block profiles differ";
}

std::vector<fs::path> Scripts() {
  std::vector<fs::path> out;
  for (const char* dir : {"tests/scripts", "examples"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(SIS_SOURCE_DIR) / dir))
      if (e.path().extension() == ".host") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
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
    const std::string text = FileText(path), name = path.filename().string();
    auto play = [&](Host& h) { return Play(h, text, name); };
    const TierRun unicorn = OnTier("off", dir.path() / "off.prof", play);
    ExpectSameTiers(OnTier("all", dir.path() / "all.prof", play), unicorn);
    ExpectSameTiers(OnTier("auto", dir.path() / "auto.prof", play), unicorn);
  }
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
    ExpectSameTiers(OnTier("all", dir.path() / "all.prof", open), unicorn);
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
    ExpectSameTiers(OnTier("all", dir.path() / "all.prof", calls, image), unicorn);
  }
}

}  // namespace
}  // namespace sis::test
