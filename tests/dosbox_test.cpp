// The third engine: every host script gives the same output, screen and band
// buffer inside DOSBox 0.74 as on the native and x86 engines, given the same
// DOS memory. All scripts go through one start of DOSBox.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/dosbox.h"
#include "host/host.h"
#include "host/script.h"

namespace sis::test {
namespace {

namespace fs = std::filesystem;
using host::EngineKind;
using host::Host;

struct Outcome {
  std::string out, err;
  int exitCode = 0;
  std::vector<uint8_t> screen, band;
};

Outcome Play(Host& h, const std::string& text, const std::string& name) {
  std::ostringstream out, err;
  Outcome r;
  r.exitCode = host::RunScriptText(h, text, name, out, err).exitCode;
  r.out = out.str();
  r.err = err.str();
  h.pc().adapter().screen(r.screen);
  uint16_t band = h.state().BandBuffer.segment;
  if (band != 0)
    for (uint16_t i = 0; i < 16384; ++i) r.band.push_back(h.read8(FarPtr{i, band}));
  return r;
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

// Runs every script inside one DOSBox start and on the other two engines with
// DOSBox's memory size.
TEST(Dosbox, EveryScriptGivesTheSameResultOnAllThreeEngines) {
  std::vector<Script> scripts = Scripts();
  ASSERT_FALSE(scripts.empty());
  std::vector<std::unique_ptr<Host>> hosts;
  std::vector<host::DosboxJob> jobs;
  for (const Script& s : scripts) {
    hosts.push_back(std::make_unique<Host>(EngineKind::Dosbox));
    jobs.push_back(host::DosboxJob{hosts.back().get(), s.text, s.name, {}});
  }
  host::PrepareOnDosbox(jobs);
  for (size_t i = 0; i < scripts.size(); ++i) {
    const Script& s = scripts[i];
    SCOPED_TRACE(s.name);
    Outcome dosbox = Play(*hosts[i], s.text, s.name);
    for (EngineKind kind : {EngineKind::Native, EngineKind::X86}) {
      Host other(kind, {}, host::DosboxArenaEnd);
      Outcome o = Play(other, s.text, s.name);
      SCOPED_TRACE(other.engine().name());
      EXPECT_EQ(dosbox.exitCode, o.exitCode) << dosbox.err;
      EXPECT_EQ(dosbox.out, o.out);
      EXPECT_EQ(dosbox.err, o.err);
      EXPECT_TRUE(dosbox.screen == o.screen) << "the screens differ";
      EXPECT_TRUE(dosbox.band == o.band) << "the band buffers differ";
    }
  }
}

}  // namespace
}  // namespace sis::test
