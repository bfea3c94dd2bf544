// Raster paths through the entries, as a host reaches them, in pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "driver/frame/entry_table.h"
#include "host/host.h"

namespace {

int SlotOf(std::string_view name) {
  for (const auto& e : sis::driver::EntryTable)
    if (name == e.name) return e.slot;
  return -1;
}

class Session {
 public:
  explicit Session(uint16_t maxScale = 1) {
    host.driverInit();
    open(maxScale);
  }

  void call(int slot, std::initializer_list<long> words) {
    buffer.clear();
    for (long v : words) buffer.push_back(static_cast<uint16_t>(v));
    host.call(slot, buffer);
  }

  void open(uint16_t maxScale) {
    host.resetScratch();
    sis::FarPtr band = host.alloc(2), status = host.alloc(2);
    call(SlotOf("OpenGraphics"), {band.segment, band.offset, maxScale, status.segment, status.offset});
  }

  sis::host::Host host;
  std::vector<uint16_t> buffer;
};

struct LineCase {
  const char* entry;
  int scale;
  long x1, y1, x2, y2;
  int64_t pixels;  // pixels one call draws
};

// Lines at scale 3 cover three times the logical extent for the same pixels.
void BM_Line(benchmark::State& state, LineCase c) {
  Session s(3);
  int set = SlotOf("SetClipWindow"), scale = SlotOf("SetScale"), slot = SlotOf(c.entry);
  s.call(set, {0, 0, 1279L * c.scale, 1023L * c.scale});
  s.call(scale, {c.scale});
  s.call(SlotOf("SetXorMode"), {});
  for (auto _ : state) s.call(slot, {c.x1, c.y1, c.x2, c.y2});
  state.SetItemsProcessed(state.iterations() * c.pixels);
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * c.pixels), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_Line, horizontal_span, LineCase{"Line", 1, 0, 500, 1279, 500, 1280});
BENCHMARK_CAPTURE(BM_Line, horizontal_span_scale3, LineCase{"Line", 3, 0, 1500, 3837, 1500, 1280});
BENCHMARK_CAPTURE(BM_Line, vertical, LineCase{"Line", 1, 600, 0, 600, 1023, 1024});
BENCHMARK_CAPTURE(BM_Line, vertical_scale3, LineCase{"Line", 3, 1800, 0, 1800, 3069, 1024});
BENCHMARK_CAPTURE(BM_Line, x_major, LineCase{"Line", 1, 0, 0, 1279, 700, 1280});
BENCHMARK_CAPTURE(BM_Line, x_major_scale3, LineCase{"Line", 3, 0, 0, 3837, 2100, 1280});
BENCHMARK_CAPTURE(BM_Line, y_major, LineCase{"Line", 1, 0, 0, 700, 1023, 1024});
BENCHMARK_CAPTURE(BM_Line, y_major_scale3, LineCase{"Line", 3, 0, 0, 2100, 3069, 1024});
BENCHMARK_CAPTURE(BM_Line, diagonal, LineCase{"Line", 1, 0, 0, 1023, 1023, 1024});
BENCHMARK_CAPTURE(BM_Line, dashed_x_major, LineCase{"PatternLine", 1, 0, 0, 1279, 700, 1280});
BENCHMARK_CAPTURE(BM_Line, dashed_y_major, LineCase{"PatternLine", 1, 0, 0, 700, 1023, 1024});

// The first open of a session: placement of both blocks, the mode set and the
// clear of the whole visible frame buffer.
void BM_FirstOpenClear(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sis::host::Host host;
    host.driverInit();
    host.resetScratch();
    sis::FarPtr band = host.alloc(2), status = host.alloc(2);
    std::vector<uint16_t> words{band.segment, band.offset, 1, status.segment, status.offset};
    state.ResumeTiming();
    host.call(SlotOf("OpenGraphics"), words);
  }
  int64_t pixels = state.iterations() * 1280LL * 1024LL;
  state.SetItemsProcessed(pixels);
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstOpenClear);

}  // namespace
