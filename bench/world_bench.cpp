// World drawing as a host reaches it: the world line's clipping and
// conversion alone and through the entry with its stroke, the world dot grid,
// and world circles and discs at divisors 1 and 10.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_session.h"
#include "driver/driver.h"
#include "driver/frame/entry_table.h"
#include "driver/world/world.h"
#include "host/host.h"

namespace {

using sis::bench::SlotOf;

class Session : public sis::bench::Session {
 public:
  explicit Session(sis::host::EngineKind engine) : sis::bench::Session(engine) {
    // XOR keeps the screen from filling up: every other call clears the last.
    call("SetXorMode", {});
  }
};

using sis::bench::Engines;

// The clipper and conversion alone on random segments, a third of them
// rejected, with coordinates large enough for products beyond 32 bits.
void BM_ClipWorldLine(benchmark::State& state) {
  sis::driver::Driver d;
  sis::driver::SetWorldWindow(d, -300000, -100000, 200000, 400000, 337);
  std::mt19937 g(3);
  std::uniform_int_distribution<int32_t> coord(-(1 << 22), 1 << 22);
  std::vector<int32_t> v(4096 * 5);
  for (int32_t& x : v) x = coord(g);
  size_t i = 0;
  sis::driver::LogicalStroke s;
  for (auto _ : state) {
    const int32_t* p = &v[i];
    benchmark::DoNotOptimize(sis::driver::ClipWorldLine(d, p[0], p[1], p[2], p[3], p[4] & 0xFFF, s));
    benchmark::DoNotOptimize(s);
    i = (i + 5) % v.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipWorldLine);

// One segment cut at two widened edges, then drawn by the stroke renderer
// that is in the tree.
void BM_WorldLine(benchmark::State& state, int32_t width, uint16_t kind, sis::host::EngineKind engine) {
  Session s(engine);
  s.world(SlotOf("SetWorldWindow"), {0, 0, 12790, 10230, 10});
  int slot = SlotOf("WorldLine");
  for (auto _ : state) s.world(slot, {-5000, 2000, 20000, 9000, width}, {kind});
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// 61 x 46 dots at a pitch of 1000/3 world units, divisor 10.
void BM_WorldDotGrid(benchmark::State& state, sis::host::EngineKind engine) {
  Session s(engine);
  s.world(SlotOf("SetWorldWindow"), {0, 0, 20000, 15000, 10});
  int slot = SlotOf("WorldLine");
  for (auto _ : state) s.world(slot, {0, 0, 0, 3, 1000}, {0xFF});
  state.SetItemsProcessed(state.iterations() * 61 * 46);
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Centred on the screen; radius 1000 at divisor 1 reaches past the window,
// and its points there are tested and dropped.
void BM_WorldCircle(benchmark::State& state, int32_t r, int32_t divisor, uint16_t fill, sis::host::EngineKind engine) {
  Session s(engine);
  s.world(SlotOf("SetWorldWindow"), {0, 0, 1279 * divisor, 1023 * divisor, divisor});
  int slot = SlotOf("WorldCircle");
  for (auto _ : state) s.world(slot, {640 * divisor, 512 * divisor, r}, {fill});
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Named BM_World.../<case>/<engine>.
const bool Registered = [] {
  for (const auto& e : Engines) {
    const std::string engine = std::string("/") + e.name;
    benchmark::RegisterBenchmark(("BM_WorldLine/thin" + engine).c_str(), BM_WorldLine, 0, 1, e.kind);
    benchmark::RegisterBenchmark(("BM_WorldLine/w200_round" + engine).c_str(), BM_WorldLine, 200, 2, e.kind);
    benchmark::RegisterBenchmark(("BM_WorldDotGrid" + engine).c_str(), BM_WorldDotGrid, e.kind);
    for (int32_t divisor : {1, 10})
      for (int32_t r : {10, 100, 1000})
        for (uint16_t fill : {0, 1}) {
          std::string name = "BM_WorldCircle/" + std::string(fill ? "disc" : "outline") + "_r" + std::to_string(r) +
                             "_d" + std::to_string(divisor) + engine;
          benchmark::RegisterBenchmark(name.c_str(), BM_WorldCircle, r, divisor, fill, e.kind);
        }
  }
  return true;
}();

}  // namespace
