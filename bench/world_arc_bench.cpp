// World quarter arcs as a host reaches them: thin and thick arcs, an outline
// with round ends, at a few radii, at divisor 10, on both engines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "bench_session.h"
#include "driver/frame/entry_table.h"
#include "host/host.h"

namespace {

using sis::bench::SlotOf;

class Session : public sis::bench::Session {
 public:
  explicit Session(sis::host::EngineKind engine) : sis::bench::Session(engine) {
    // XOR keeps the screen from filling up: every other call clears the last.
    call("SetXorMode", {});
    world(SlotOf("SetWorldWindow"), {0, 0, 12790, 10230, 10});
  }
};

using sis::bench::Engines;

// The upper-right quadrant about the screen's centre; r in world units.
void BM_WorldQuarterArc(benchmark::State& state, int32_t r, int32_t w, uint16_t kind, sis::host::EngineKind engine) {
  Session s(engine);
  int slot = SlotOf("WorldQuarterArc");
  const int32_t cx = 6400, cy = 5120;
  for (auto _ : state) s.world(slot, {cx, cy, cx, cy - r, cx + r, cy, r, w}, {kind});
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Named BM_WorldQuarterArc/<form>_r<radius>/<engine>.
const bool Registered = [] {
  const struct {
    const char* form;
    int32_t w;
    uint16_t kind;
  } forms[] = {{"thin", 0, 1}, {"thick_w200", 200, 1}, {"outline_round_w200", 200, 3}};
  for (const auto& e : Engines)
    for (const auto& f : forms)
      for (int32_t r : {300, 1500, 4500}) {
        std::string name = std::string("BM_WorldQuarterArc/") + f.form + "_r" + std::to_string(r) + "/" + e.name;
        benchmark::RegisterBenchmark(name.c_str(), BM_WorldQuarterArc, r, f.w, f.kind, e.kind);
      }
  return true;
}();

}  // namespace
