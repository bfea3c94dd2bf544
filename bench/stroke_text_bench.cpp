// Stroke text through the entries, as a host reaches it, in characters per
// second: sizes 1 (at scale 2, where it is stroked), 4 and 16, upright and
// stacked, and the hand-off to bitmap text at size 1 and scale 1.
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
  Session(sis::host::EngineKind engine, uint16_t scale) : host(engine) {
    host.driverInit();
    host.resetScratch();
    sis::FarPtr band = host.alloc(2), status = host.alloc(2);
    call(SlotOf("OpenGraphics"), {band.segment, band.offset, scale, status.segment, status.offset});
    call(SlotOf("SetClipWindow"), {0, 0, 1279L * scale, 1023L * scale});
    call(SlotOf("SetOrigin"), {0, 0});
    call(SlotOf("SetScale"), {scale});
    // XOR keeps the screen from filling up over the iterations.
    call(SlotOf("SetXorMode"), {});
  }

  void call(int slot, std::initializer_list<long> words) {
    buffer.clear();
    for (long v : words) buffer.push_back(static_cast<uint16_t>(v));
    host.call(slot, buffer);
  }

  sis::host::Host host;
  std::vector<uint16_t> buffer;
};

struct TextCase {
  const char* name;
  int size, scale;
  long x, y;  // logical start
};

const TextCase Cases[] = {
    {"size1_scale2", 1, 2, 40, 1000},
    {"size4", 4, 1, 20, 500},
    {"size16", 16, 1, 20, 600},
    {"size16_stacked", -16, 1, 600, 60},
    {"size1_bitmap_hand_off", 1, 1, 20, 300},
};

// A mix of capitals, lower case, digits and line drawing, as many as fit across
// the screen at size 4.
const std::string Text = "Stroke 0123 gyp\xC9\xCD\xBB text";

void BM_StrokeText(benchmark::State& state, TextCase c, sis::host::EngineKind engine) {
  Session s(engine, static_cast<uint16_t>(c.scale));
  std::vector<uint8_t> counted{static_cast<uint8_t>(Text.size())};
  counted.insert(counted.end(), Text.begin(), Text.end());
  sis::FarPtr text = s.host.alloc(static_cast<uint32_t>(counted.size()));
  s.host.write(text, counted);
  // Only as many characters as fit, at sizes where the string would run off.
  int fit = c.size == 16 ? 9 : c.size == -16 ? 6 : static_cast<int>(Text.size());
  s.host.write(text, std::vector<uint8_t>{static_cast<uint8_t>(fit)});
  int slot = SlotOf("CountedStrokeTextAt");
  for (auto _ : state) s.call(slot, {text.segment, text.offset, c.x, c.y, c.size});
  state.SetItemsProcessed(state.iterations() * fit);
  state.counters["chars/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * fit), benchmark::Counter::kIsRate);
}

using sis::bench::Engines;

const bool Registered = [] {
  for (const auto& e : Engines)
    for (const auto& c : Cases)
      benchmark::RegisterBenchmark((std::string("BM_StrokeText/") + c.name + "/" + e.name).c_str(), BM_StrokeText, c,
                                   e.kind);
  return true;
}();

}  // namespace
