// Bitmap text through CountedTextAt, as a host draws it, in characters per
// second: cells on a byte boundary (one byte a row) and off it (two).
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

// Linear search by exact name; an unknown name gives -1, which the callers pass on to the host
// unchecked, so the entry names must match the table.
int SlotOf(std::string_view name) {
  for (const auto& e : sis::driver::EntryTable)
    if (name == e.name) return e.slot;
  return -1;
}

// Must fit the count byte in front of the text. At 8 pixels a cell, a line from x 19 ends at 19 +
// 150 * 8 - 1 = 1218, short of column 1279.
constexpr int Characters = 150;  // one line of cells from x 16 or 19, all inside the screen

void BM_BitmapText(benchmark::State& state, long x, bool overlined, sis::host::EngineKind engine) {
  sis::host::Host host(engine);
  host.driverInit();
  host.resetScratch();
  sis::FarPtr band = host.alloc(2), status = host.alloc(2);
  std::vector<uint16_t> words{band.segment, band.offset, 1, status.segment, status.offset};
  host.call(SlotOf("OpenGraphics"), words);
  words = {0, 0, 1279, 1023};
  host.call(SlotOf("SetClipWindow"), words);
  // Under XOR each repeated call flips the same pixels again instead of redrawing ones already
  // set.
  host.call(SlotOf("SetXorMode"), {});

  std::vector<uint8_t> text{static_cast<uint8_t>(Characters)};
  // Codes cycle through 94 values: 0x21 to 0x7E plain, 0xA1 to 0xFE overlined. At i = 94 the cycle
  // starts over at 0x21.
  for (int i = 0; i < Characters; ++i) text.push_back(static_cast<uint8_t>((overlined ? 0xA1 : 0x21) + i % 94));
  sis::FarPtr s = host.alloc(static_cast<uint32_t>(text.size()));
  host.write(s, text);
  int slot = SlotOf("CountedTextAt");
  words = {s.segment, s.offset, static_cast<uint16_t>(x), 500};
  for (auto _ : state) host.call(slot, words);
  int64_t n = state.iterations() * Characters;
  state.SetItemsProcessed(n);
  state.counters["chars/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

const struct {
  const char* name;
  // 16 is a multiple of 8; 19 leaves 3, so each cell row spills 3 pixels into the next byte.
  long x;
  bool overlined;
} Cases[] = {
    {"aligned", 16, false},
    {"unaligned", 19, false},
    {"aligned_overlined", 16, true},
    {"unaligned_overlined", 19, true},
};

using sis::bench::Engines;

// Named BM_BitmapText/<case>/<engine>.
const bool Registered = [] {
  for (const auto& e : Engines)
    for (const auto& c : Cases)
      benchmark::RegisterBenchmark((std::string("BM_BitmapText/") + c.name + "/" + e.name).c_str(), BM_BitmapText, c.x,
                                   c.overlined, e.kind);
  return true;
}();

}  // namespace
