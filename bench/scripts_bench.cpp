// Whole host scripts, as `sis20x run` plays them, on both engines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script.h"

namespace {

namespace fs = std::filesystem;

void BM_Script(benchmark::State& state, std::string text, sis::host::EngineKind engine) {
  for (auto _ : state) {
    state.PauseTiming();
    sis::host::Host host(engine);
    std::ostringstream out, err;
    state.ResumeTiming();
    sis::host::RunScriptText(host, text, "bench.host", out, err);
  }
}

const bool Registered = [] {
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
