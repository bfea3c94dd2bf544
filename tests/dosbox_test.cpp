// The third engine: every host script gives the same output, screen and band
// buffer inside DOSBox 0.74 as on the native and x86 engines, given the same
// DOS memory. All scripts go through one start of DOSBox.
#include "host/dosbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script.h"
#include "script_outcome.h"
#include "temp_folder.h"

namespace sis::test {
namespace {

namespace fs = std::filesystem;
using host::EngineKind;
using host::Host;


std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Script {
  std::string name, text;
};

std::vector<Script> Scripts() {
  std::vector<fs::path> paths;
  for (const char* dir : {"tests/scripts", "examples"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(SIS_SOURCE_DIR) / dir))
      if (e.path().extension() == ".host") paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  std::vector<Script> out;
  for (const fs::path& p : paths) {
    std::ifstream in(p);
    out.push_back(Script{p.filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  return out;
}

// This suite holds all three engines itself; it runs once, not again under
// the x86 prefix.
bool RunsOnX86Pass() {
  const char* e = std::getenv("SIS_ENGINE");
  return e != nullptr && std::string(e) == "x86";
}

// Runs every script inside one DOSBox start and on the other two engines with
// DOSBox's memory size.
TEST(Dosbox, EveryScriptGivesTheSameResultOnAllThreeEngines) {
  if (RunsOnX86Pass()) GTEST_SKIP() << "covers every engine in its own run";
  std::vector<Script> scripts = Scripts();
  ASSERT_FALSE(scripts.empty());
  std::vector<std::unique_ptr<Host>> hosts;
  std::vector<host::DosboxJob> jobs;
  for (const Script& s : scripts) {
    hosts.push_back(std::make_unique<Host>(EngineKind::Dosbox));
    jobs.push_back(host::DosboxJob{hosts.back().get(), s.text, s.name, {}});
  }
  auto start = std::chrono::steady_clock::now();
  host::PrepareOnDosbox(jobs);
  RecordProperty(
      "dosbox_run_ms",
      std::to_string(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
  for (size_t i = 0; i < scripts.size(); ++i) {
    const Script& s = scripts[i];
    SCOPED_TRACE(s.name);
    Outcome dosbox = Play(*hosts[i], s.text, s.name);
    for (EngineKind kind : {EngineKind::Native, EngineKind::X86}) {
      Host other(kind, {}, host::DosboxArenaEnd);
      Outcome o = Play(other, s.text, s.name);
      SCOPED_TRACE(other.engine().name());
      ExpectSameRun(dosbox, o);
    }
  }
}

// Where DOSBox 0.74 and the emulated PC differ (docs/emulated-pc.md), and the
// screen reads of the dosbox engine between calls and outside the planar mode.
TEST(Dosbox, TheCasesWhereDosboxAndTheEmulatedPcDiffer) {
  if (RunsOnX86Pass()) GTEST_SKIP() << "covers every engine in its own run";
  TempFolder folder;
  const std::string picture = (folder / "mid.png").string();
  const Script scripts[] = {
      // DOS memory ends at 0x9FFF in DOSBox: the blocks placed high sit one
      // paragraph lower.
      {"memory_end.host", "OpenGraphics 1\nGetBandBuffer\n"},
      // A mode set clears all of video memory in DOSBox's BIOS, as in a real
      // one; the emulated BIOS leaves it, so a SaveArea outlives a reopen.
      {"mode_set_clears.host",
       "OpenGraphics 1\nSetClipWindow 0 0 1279 1023\nSetColor 12\nFillRect 10 10 49 49\nSaveRect 10 10 49 49\n"
       "CloseGraphics\nOpenGraphics 1\nRestoreRect\nexpect count 12 0\n"},
      // Screen reads between calls, in the planar mode and after it was left.
      {"screen_reads.host",
       "OpenGraphics 1\nSetClipWindow 0 0 1279 1023\nSetColor 9\nFillRect 0 0 99 99\npixel 50 50\n"
       "expect count 9 10000\npng " +
           picture +
           "\nSetColor 4\nFillRect 100 100 199 199\nCloseGraphics\n"
           "pixel 150 150\nexpect count 13 10000\nexpect pixel 0 0 9\n"},
  };
  std::vector<std::unique_ptr<Host>> hosts;
  std::vector<host::DosboxJob> jobs;
  for (const Script& s : scripts) {
    hosts.push_back(std::make_unique<Host>(EngineKind::Dosbox));
    jobs.push_back(host::DosboxJob{hosts.back().get(), s.text, s.name, {}});
  }
  host::PrepareOnDosbox(jobs);
  Outcome memoryEnd = Play(*hosts[0], scripts[0].text, scripts[0].name);
  Outcome modeSet = Play(*hosts[1], scripts[1].text, scripts[1].name);
  std::vector<uint8_t> midPicture = ReadFile(picture);
  Outcome reads = Play(*hosts[2], scripts[2].text, scripts[2].name);

  Host native(EngineKind::Native);
  Outcome nativeEnd = Play(native, scripts[0].text, scripts[0].name);
  EXPECT_EQ(nativeEnd.out, "OpenGraphics ax=0 status=0 band=9BFF\nGetBandBuffer dxax=9BFF:0000\n");
  EXPECT_EQ(memoryEnd.out, "OpenGraphics ax=0 status=0 band=9BFE\nGetBandBuffer dxax=9BFE:0000\n");

  Host nativeModeSet(EngineKind::Native, {}, host::DosboxArenaEnd);
  Outcome kept = Play(nativeModeSet, scripts[1].text, scripts[1].name);
  EXPECT_EQ(kept.exitCode, host::ExitExpectationFailed) << "the emulated BIOS keeps the SaveArea";
  EXPECT_EQ(modeSet.exitCode, host::ExitOk) << modeSet.err;

  Host nativeReads(EngineKind::Native, {}, host::DosboxArenaEnd);
  std::vector<uint8_t> nativeMid;
  Outcome o = Play(nativeReads, scripts[2].text, scripts[2].name);
  nativeMid = ReadFile(picture);
  EXPECT_EQ(reads.exitCode, host::ExitExpectationFailed) << reads.err;
  EXPECT_EQ(reads.out, o.out);
  EXPECT_EQ(reads.err, o.err);
  EXPECT_TRUE(reads.screen == o.screen) << "the screen after the close";
  EXPECT_TRUE(midPicture == nativeMid) << "the picture written between calls";
}

// The command line: the same screen, picture and band buffer files from
// `--engine dosbox` as from the native engine.
TEST(Dosbox, TheCommandWritesTheSameFiles) {
  if (RunsOnX86Pass()) GTEST_SKIP() << "covers every engine in its own run";
  TempFolder folder;
  std::string script = std::string(SIS_SOURCE_DIR) + "/tests/scripts/screen_copy.host";
  for (const char* engine : {"native", "dosbox"}) {
    std::string prefix = (folder / engine).string();
    std::string command = std::string("'") + SIS_BINARY + "' run '" + script + "' --engine " + engine + " --raw '" +
                          prefix + ".raw' --png '" + prefix + ".png' --band '" + prefix + ".band' > '" + prefix +
                          ".out' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << engine;
  }
  for (const char* file : {".raw", ".png", ".band"}) {
    std::vector<uint8_t> a = ReadFile((folder / "native").string() + file);
    std::vector<uint8_t> b = ReadFile((folder / "dosbox").string() + file);
    EXPECT_FALSE(a.empty()) << file;
    EXPECT_TRUE(a == b) << file << " differs";
  }
}

TEST(Dosbox, ClearErrorsWhenDosboxIsMissingOrDoesNotFinish) {
  if (RunsOnX86Pass()) GTEST_SKIP() << "no engine runs here";
  TempFolder folder;
  fs::path stuck = folder / "stuck.sh";
  std::ofstream(stuck) << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(stuck, fs::perms::owner_all);
  struct Case {
    std::string dosbox, timeout, message;
  };
  const Case cases[] = {
      {(folder / "nowhere" / "dosbox").string(), "", "apt-get install dosbox"},
      {stuck.string(), "1", "DOSBox did not finish within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosbox);
    setenv("SIS_DOSBOX", c.dosbox.c_str(), 1);
    if (!c.timeout.empty()) setenv("SIS_DOSBOX_TIMEOUT", c.timeout.c_str(), 1);
    Host h(EngineKind::Dosbox);
    std::ostringstream out, err;
    try {
      host::RunScriptText(h, "OpenGraphics 1\n", "x.host", out, err);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    unsetenv("SIS_DOSBOX");
    unsetenv("SIS_DOSBOX_TIMEOUT");
  }
}

}  // namespace
}  // namespace sis::test
