// Raster paths through the entries, as a host reaches them, in pixels per second.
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

int SlotOf(std::string_view name) {
  for (const auto& e : sis::driver::EntryTable)
    if (name == e.name) return e.slot;
  return -1;
}

class Session {
 public:
  // Opens graphics but sets no clip window, scale or mode; the benchmark does that before its
  // timed loop.
  explicit Session(sis::host::EngineKind engine, uint16_t maxScale = 1) : host(engine) {
    host.driverInit();
    open(maxScale);
  }

  // Words go in push order, each cut to its low 16 bits, so -1 is sent as 0xFFFF.
  void call(int slot, std::initializer_list<long> words) {
    buffer.clear();
    for (long v : words) buffer.push_back(static_cast<uint16_t>(v));
    host.call(slot, buffer);
  }

  // The two 2-byte cells are passed as segment then offset, with maxScale between them.
  void open(uint16_t maxScale) {
    host.resetScratch();
    sis::FarPtr band = host.alloc(2), status = host.alloc(2);
    call(SlotOf("OpenGraphics"), {band.segment, band.offset, maxScale, status.segment, status.offset});
  }

  sis::host::Host host;
  // Kept between calls: clear() leaves the capacity, so the timed loop does not allocate here once
  // the buffer has grown.
  std::vector<uint16_t> buffer;
};

struct LineCase {
  const char* entry;
  int scale;
  long x1, y1, x2, y2;
  // Entered by hand and trusted by the rate: the longer side in screen pixels plus one, as in 3837
  // / 3 + 1 = 1280.
  int64_t pixels;  // pixels one call draws
};

// Lines at scale 3 cover three times the logical extent for the same pixels.
void BM_Line(benchmark::State& state, LineCase c, sis::host::EngineKind engine) {
  // Every case opens with a maximum scale of 3, even those drawn at scale 1, so both scales start
  // from the same setup.
  Session s(engine, 3);
  int set = SlotOf("SetClipWindow"), scale = SlotOf("SetScale"), slot = SlotOf(c.entry);
  // The window is in logical units and grows with the scale: at scale 3 it ends at 3837, 3069,
  // which is still pixel 1279, 1023.
  s.call(set, {0, 0, 1279L * c.scale, 1023L * c.scale});
  s.call(scale, {c.scale});
  // With XOR, a repeated line toggles its pixels, so no call finds its work already done.
  s.call(SlotOf("SetXorMode"), {});
  for (auto _ : state) s.call(slot, {c.x1, c.y1, c.x2, c.y2});
  state.SetItemsProcessed(state.iterations() * c.pixels);
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * c.pixels), benchmark::Counter::kIsRate);
}

const struct {
  const char* name;
  LineCase c;
} LineCases[] = {
    {"horizontal_span", {"Line", 1, 0, 500, 1279, 500, 1280}},
    {"horizontal_span_scale3", {"Line", 3, 0, 1500, 3837, 1500, 1280}},
    {"vertical", {"Line", 1, 600, 0, 600, 1023, 1024}},
    {"vertical_scale3", {"Line", 3, 1800, 0, 1800, 3069, 1024}},
    {"x_major", {"Line", 1, 0, 0, 1279, 700, 1280}},
    {"x_major_scale3", {"Line", 3, 0, 0, 3837, 2100, 1280}},
    {"y_major", {"Line", 1, 0, 0, 700, 1023, 1024}},
    {"y_major_scale3", {"Line", 3, 0, 0, 2100, 3069, 1024}},
    {"diagonal", {"Line", 1, 0, 0, 1023, 1023, 1024}},
    {"dashed_x_major", {"PatternLine", 1, 0, 0, 1279, 700, 1280}},
    {"dashed_y_major", {"PatternLine", 1, 0, 0, 700, 1023, 1024}},
};

using sis::bench::Engines;

// The first open of a session: placement of both blocks, the mode set and the
// clear of the whole visible frame buffer.
void BM_FirstOpenClear(benchmark::State& state, sis::host::EngineKind engine) {
  for (auto _ : state) {
    state.PauseTiming();
    // A new host for each iteration, since a second open on the same host would no longer be a
    // first one. Building it and preparing the words happen with the clock stopped.
    sis::host::Host host(engine);
    host.driverInit();
    host.resetScratch();
    sis::FarPtr band = host.alloc(2), status = host.alloc(2);
    std::vector<uint16_t> words{band.segment, band.offset, 1, status.segment, status.offset};
    state.ResumeTiming();
    host.call(SlotOf("OpenGraphics"), words);
  }
  // One open is credited with 1,310,720 pixels, the whole visible screen.
  int64_t pixels = state.iterations() * 1280LL * 1024LL;
  state.SetItemsProcessed(pixels);
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
// Every raster path on both engines, named BM_Line/<path>/<engine>.
const bool Registered = [] {
  // Runs during static initialisation, so the names are registered before main starts the library.
  for (const auto& e : Engines) {
    for (const auto& c : LineCases)
      benchmark::RegisterBenchmark((std::string("BM_Line/") + c.name + "/" + e.name).c_str(), BM_Line, c.c, e.kind);
    benchmark::RegisterBenchmark((std::string("BM_FirstOpenClear/") + e.name).c_str(), BM_FirstOpenClear, e.kind);
  }
  return true;
}();

}  // namespace
