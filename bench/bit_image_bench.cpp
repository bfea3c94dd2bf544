// Bit images of 64 x 64 pixels through DrawBitmapRel, as a host reaches them:
// aligned and unaligned blits, and the orientations that build a copy in the
// BandBuffer, in image pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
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

constexpr long Side = 64;  // pixels; 8 bytes a row

struct ImageCase {
  long column;
  long orientation;
};

void BM_BitImage(benchmark::State& state, ImageCase c, sis::host::EngineKind engine) {
  sis::host::Host host(engine);
  host.driverInit();
  host.resetScratch();
  sis::FarPtr band = host.alloc(2), status = host.alloc(2);
  std::vector<uint16_t> words{band.segment, band.offset, 1, status.segment, status.offset};
  host.call(SlotOf("OpenGraphics"), words);
  words = {0, 0, 1279, 1023};
  host.call(SlotOf("SetClipWindow"), words);
  words = {0, 0};
  host.call(SlotOf("SetOrigin"), words);
  host.call(SlotOf("SetXorMode"), {});
  words = {static_cast<uint16_t>(c.column), 200};
  host.call(SlotOf("MoveTo"), words);

  // Half the bits set, so the orientation walk sets as many as it skips.
  std::mt19937 rng(1);
  std::vector<uint8_t> image(Side / 8 * Side);
  for (auto& b : image) b = static_cast<uint8_t>(rng());
  sis::FarPtr at = host.alloc(static_cast<uint32_t>(image.size()));
  host.write(at, image);

  int slot = SlotOf("DrawBitmapRel");
  words = {at.segment, at.offset, Side, Side / 8, 0, 0, Side - 1, Side - 1, static_cast<uint16_t>(c.orientation)};
  for (auto _ : state) host.call(slot, words);
  int64_t pixels = state.iterations() * Side * Side;
  state.SetItemsProcessed(pixels);
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}

const struct {
  const char* name;
  ImageCase c;
} ImageCases[] = {
    {"aligned", {320, 0}},      {"unaligned", {323, 0}},
    {"orientation1", {320, 1}}, {"orientation1_unaligned", {323, 1}},
    {"orientation6", {320, 6}},
};

using sis::bench::Engines;

// Named BM_BitImage/<case>/<engine>.
const bool Registered = [] {
  for (const auto& e : Engines)
    for (const auto& c : ImageCases)
      benchmark::RegisterBenchmark((std::string("BM_BitImage/") + c.name + "/" + e.name).c_str(), BM_BitImage, c.c,
                                   e.kind);
  return true;
}();

}  // namespace
