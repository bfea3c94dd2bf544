// Whole host scripts, as `sis20x run` plays them, on both engines; and the
// cost a line of a long script file through the very path `sis20x run FILE
// --quiet` takes, reading the file included.
//
//   build/bench/sis_bench --benchmark_filter=RunFile
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/host.h"
#include "host/script.h"

namespace {

namespace fs = std::filesystem;

// The script's run alone: making the PC and its engine, and taking them
// down (unicorn's teardown is a good part of a millisecond), stay outside
// the timing, as they stay outside the driver time `--time` prints.
void BM_Script(benchmark::State& state, std::string text, sis::host::EngineKind engine) {
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<sis::host::Host>(engine);
    std::ostringstream out, err;
    state.ResumeTiming();
    sis::host::RunScriptText(*host, text, "bench.host", out, err);
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
}

// Output that goes nowhere, as `--quiet` leaves standard output.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A million plain-call lines, written once to a folder of the benchmark's own.
class ScriptFiles {
 public:
  ScriptFiles() {
    std::string pattern = (fs::temp_directory_path() / "sis_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~ScriptFiles() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  // The file of `lines` lines of the kind asked for, written on first use.
  std::string path(const std::string& kind, int lines) {
    fs::path p = folder_ / (kind + ".host");
    if (fs::exists(p)) return p.string();
    uint64_t seed = 0x5EED;
    auto next = [&](int below) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<int>((seed >> 33) % static_cast<uint64_t>(below));
    };
    std::ofstream out(p, std::ios::binary);
    out << "OpenGraphics 1\nSetClipWindow 0 0 1279 1023\n";
    for (int i = 0; i < lines; ++i) {
      int x = next(1270), y = next(1014);
      if (kind == "moveto") {
        out << "MoveTo " << x << " " << y << "\n";
        continue;
      }
      switch (i % 4) {
        case 0: out << "SetColor " << next(16) << "\n"; break;
        case 1: out << "MoveTo " << x << " " << y << "\n"; break;
        case 2: out << "Line " << x << " " << y << " " << x + next(8) << " " << y + next(8) << "\n"; break;
        default: out << "FillRect " << x << " " << y << " " << x + next(4) << " " << y + next(4) << "\n"; break;
      }
    }
    return p.string();
  }

 private:
  fs::path folder_;
};

constexpr int FileLines = 1000000;

// What `sis20x run FILE --quiet` does, timed from the opening of the file to
// the end of the run: a fresh host, the handshake, every line.
void BM_RunFile(benchmark::State& state, std::string kind) {
  static ScriptFiles files;
  const std::string path = files.path(kind, FileLines);
  NullBuffer nowhere;
  std::ostream out(&nowhere), err(&nowhere);
  sis::host::ScriptOptions options;
  options.quiet = true;
  double driver = 0, total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    sis::host::LineFile file(path, false, kind + ".host");
    sis::host::Host host(sis::host::EngineKind::Native);
    sis::host::ScriptOutcome o = sis::host::RunScriptFile(host, file, kind + ".host", out, err, options);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    driver += host.driverSeconds();
    if (o.exitCode != sis::host::ExitOk) state.SkipWithError("the script did not run");
  }
  const double lines = static_cast<double>(FileLines + 2) * static_cast<double>(state.iterations());
  state.counters["ns_a_line"] = total / lines * 1e9;
  state.counters["driver_ns_a_line"] = driver / lines * 1e9;
  state.counters["beyond_ns_a_line"] = (total - driver) / lines * 1e9;
}

const bool Registered = [] {
  for (const char* kind : {"moveto", "mixed"})
    benchmark::RegisterBenchmark((std::string("BM_RunFile/") + kind).c_str(), BM_RunFile, std::string(kind))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

  std::vector<fs::path> scripts;
  for (const char* dir : {"tests/scripts", "examples"}) {
    fs::path root = fs::path(SIS_SOURCE_DIR) / dir;
    if (!fs::exists(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.path().extension() == ".host") scripts.push_back(e.path());
  }
  std::sort(scripts.begin(), scripts.end());
  for (const auto& path : scripts) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto [name, kind] : {std::pair{"native", sis::host::EngineKind::Native}, {"x86", sis::host::EngineKind::X86}})
      benchmark::RegisterBenchmark(("BM_Script/" + path.stem().string() + "/" + name).c_str(), BM_Script, text, kind)
          ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
