// Thin arcs and quarter rings through the DrawArc entry, as a host reaches
// them: calls per second, and pixels or spans per second.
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
    call(SlotOf("SetXorMode"), {});
  }
};

struct ArcCase {
  long r, w;
  int64_t items;  // walk pixels (thin) or spans (ring) one call draws
};

// The lower-right quadrant around (600, 500), on the screen at every radius.
void BM_DrawArc(benchmark::State& state, ArcCase c, sis::host::EngineKind engine) {
  Session s(engine);
  int slot = SlotOf("DrawArc");
  for (auto _ : state) s.call(slot, {600, 500, 600 + c.r, 500, 600, 500 + c.r, c.r, c.w});
  state.SetItemsProcessed(state.iterations() * c.items);
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A thin walk of radius R visits 2R + 1 pixels; a ring of radius R and width
// w draws R + w / 2 + 1 spans.
const struct {
  const char* name;
  ArcCase c;
} ArcCases[] = {
    {"thin_r10", {10, 1, 21}},    {"thin_r100", {100, 1, 201}},      {"thin_r500", {500, 1, 1001}},
    {"ring_r10_w5", {10, 5, 13}}, {"ring_r100_w21", {100, 21, 111}}, {"ring_r500_w41", {500, 41, 521}},
};

using sis::bench::Engines;

// Named BM_DrawArc/<case>/<engine>.
const bool Registered = [] {
  for (const auto& e : Engines)
    for (const auto& c : ArcCases)
      benchmark::RegisterBenchmark((std::string("BM_DrawArc/") + c.name + "/" + e.name).c_str(), BM_DrawArc, c.c,
                                   e.kind);
  return true;
}();

}  // namespace
