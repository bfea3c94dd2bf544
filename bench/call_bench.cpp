// The fixed cost of one far call into the driver: entries that do almost
// nothing, so what is measured is the engine's way in and out.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_session.h"

namespace {

using sis::bench::SlotOf;

void BM_Call(benchmark::State& state, const char* entry, sis::host::EngineKind engine) {
  sis::bench::Session s(engine);
  int slot = SlotOf(entry);
  bool takesColor = std::string(entry) == "SetColor";
  long color = 0;
  for (auto _ : state) {
    if (takesColor)
      s.call(slot, {color = (color + 1) & 15});
    else
      s.call(slot, {});
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const bool Registered = [] {
  for (const auto& e : sis::bench::Engines)
    for (const char* entry : {"SetColor", "GetColor"})
      benchmark::RegisterBenchmark(("BM_Call/" + std::string(entry) + "/" + e.name).c_str(), BM_Call, entry, e.kind);
  return true;
}();

}  // namespace
