// Circle outlines and discs through the entries, as a host reaches them, in
// pixels per second.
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
    // XOR, so that every call writes the same pixels again.
    call(SlotOf("SetXorMode"), {});
  }
};

// Pixels one figure writes: counted once on the screen it leaves under OR.
int64_t PixelsOf(sis::host::EngineKind engine, long radius, long fill) {
  Session s(engine);
  s.call(SlotOf("SetNormalMode"), {});
  s.call(SlotOf("DrawCircle"), {640, 512, radius, radius, fill});
  std::vector<uint8_t> screen;
  s.host.pc().adapter().screen(screen);
  int64_t n = 0;
  for (uint8_t v : screen) n += v != 0;
  return n;
}

void BM_Circle(benchmark::State& state, long radius, long fill, sis::host::EngineKind engine) {
  int64_t pixels = PixelsOf(engine, radius, fill);
  Session s(engine);
  int slot = SlotOf("DrawCircle");
  for (auto _ : state) s.call(slot, {640, 512, radius, radius, fill});
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pixels), benchmark::Counter::kIsRate);
}

using sis::bench::Engines;

// BM_CircleOutline/<radius>/<engine> and BM_Disc/<radius>/<engine>.
const bool Registered = [] {
  for (const auto& e : Engines)
    for (long r : {2L, 20L, 200L}) {
      benchmark::RegisterBenchmark((std::string("BM_CircleOutline/") + std::to_string(r) + "/" + e.name).c_str(),
                                   BM_Circle, r, 0L, e.kind);
      benchmark::RegisterBenchmark((std::string("BM_Disc/") + std::to_string(r) + "/" + e.name).c_str(), BM_Circle, r,
                                   1L, e.kind);
    }
  return true;
}();

}  // namespace
