// Rectangles, the save and restore of a rectangle and the band capture, through
// the entries as a host reaches them, in pixels per second.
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
  explicit Session(sis::host::EngineKind engine) : sis::bench::Session(engine) {}
};

void Rate(benchmark::State& state, int64_t pixelsPerCall) {
  int64_t pixels = state.iterations() * pixelsPerCall;
  state.SetItemsProcessed(pixels);
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}

struct RectCase {
  const char* name;
  long x1, y1, x2, y2;
};

// Unaligned rectangles start and end inside a byte; the full screen crosses
// both bank boundaries on every column.
const RectCase RectCases[] = {
    {"8x8_aligned", 400, 400, 407, 407},     {"8x8_unaligned", 403, 405, 410, 412},
    {"100x100_aligned", 512, 360, 611, 459}, {"100x100_unaligned", 515, 365, 614, 464},
    {"full_screen", 0, 0, 1279, 1023},
};

// XOR mode, so repeated fills keep changing the screen.
void BM_Rect(benchmark::State& state, const char* entry, RectCase c, sis::host::EngineKind engine) {
  Session s(engine);
  s.call(SlotOf("SetXorMode"), {});
  int slot = SlotOf(entry);
  for (auto _ : state) s.call(slot, {c.x1, c.y1, c.x2, c.y2});
  Rate(state, (c.x2 - c.x1 + 1) * (c.y2 - c.y1 + 1));
}

// The largest rectangle the SaveArea holds, across row 409: saved and put back.
void BM_SaveRestore(benchmark::State& state, sis::host::EngineKind engine) {
  Session s(engine);
  int save = SlotOf("SaveRect"), restore = SlotOf("RestoreRect");
  for (auto _ : state) {
    s.call(save, {0, 300, 1279, 502});
    s.call(restore, {});
  }
  Rate(state, 1280LL * 203LL);
}

// A band as large as the BandBuffer holds, and the whole screen in such bands.
void BM_CaptureBand(benchmark::State& state, long rows, sis::host::EngineKind engine) {
  Session s(engine);
  sis::FarPtr desc = s.host.alloc(6);
  int slot = SlotOf("CaptureBand");
  for (auto _ : state) {
    for (long first = 0; first < rows; first += 102) {
      long count = rows - first < 102 ? rows - first : 102;
      s.call(slot, {first, count, desc.segment, desc.offset});
    }
  }
  Rate(state, 1280LL * rows);
}

using sis::bench::Engines;

const bool Registered = [] {
  for (const auto& e : Engines) {
    for (const char* entry : {"FillRect", "ClearRect", "InvertRect"})
      for (const auto& c : RectCases)
        benchmark::RegisterBenchmark((std::string("BM_") + entry + "/" + c.name + "/" + e.name).c_str(), BM_Rect, entry,
                                     c, e.kind);
    benchmark::RegisterBenchmark((std::string("BM_SaveRestore/203_rows/") + e.name).c_str(), BM_SaveRestore, e.kind);
    benchmark::RegisterBenchmark((std::string("BM_CaptureBand/102_rows/") + e.name).c_str(), BM_CaptureBand, 102L,
                                 e.kind);
    benchmark::RegisterBenchmark((std::string("BM_CaptureBand/1024_rows/") + e.name).c_str(), BM_CaptureBand, 1024L,
                                 e.kind);
  }
  return true;
}();

}  // namespace
