// Cursor moves through PlaceCursor, as a host tracking the mouse makes them,
// in moves per second: the arrow alone (style 0) and with the crosshair (style 1).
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

class CursorSession : public sis::bench::Session {
 public:
  explicit CursorSession(sis::host::EngineKind engine) : sis::bench::Session(engine) {}
};

// Each move removes the arrow, redraws what changed and draws the arrow again.
// The path steps both coordinates at unaligned columns and crosses the bank
// boundaries, as a diagonal mouse drag does.
void BM_CursorMove(benchmark::State& state, uint8_t style, sis::host::EngineKind engine) {
  CursorSession s(engine);
  int place = SlotOf("PlaceCursor");
  s.call(SlotOf("SetCursorStyle"), {style});
  long x = 0, y = 0;
  for (auto _ : state) {
    x = x >= 1270 ? 0 : x + 3;
    y = y >= 1000 ? 0 : y + 2;
    s.call(place, {1, x, y});
  }
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

using sis::bench::Engines;

// BM_CursorMove/<style>/<engine>.
const bool Registered = [] {
  for (const auto& e : Engines) {
    benchmark::RegisterBenchmark((std::string("BM_CursorMove/arrow/") + e.name).c_str(), BM_CursorMove, uint8_t{0},
                                 e.kind);
    benchmark::RegisterBenchmark((std::string("BM_CursorMove/crosshair/") + e.name).c_str(), BM_CursorMove, uint8_t{1},
                                 e.kind);
  }
  return true;
}();

}  // namespace
