// Figures far larger than the screen, at growing sizes: the cost of each call
// should follow what the window shows, not the size of the figure. World dot
// grids at pitches down to 1/100,000 of a pixel and over windows of up to
// 2^31 rows, world circles and quarter arcs with radii up to 2 * 10^9, and
// the logical dot grid over the whole 16-bit plane and over a window at
// scale 1 that maps 32,768 units a side into video memory, on both engines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_session.h"
#include "host/host.h"

namespace {

using sis::bench::Engines;
using sis::bench::SlotOf;

class Session : public sis::bench::Session {
 public:
  explicit Session(sis::host::EngineKind engine, uint16_t maxScale = 1) : sis::bench::Session(engine, maxScale) {
    // XOR keeps the screen from filling up: every other call clears the last.
    call("SetXorMode", {});
  }
};

// The whole screen at a pitch of 1/n world units (divisor 1): n^2 dots on
// every pixel, 1.3 * 10^6 * n^2 in all; n odd, so under XOR every call
// writes every pixel.
void BM_WorldDotGridFinePitch(benchmark::State& state, int32_t n, sis::host::EngineKind engine) {
  Session s(engine);
  s.world(SlotOf("SetWorldWindow"), {0, 0, 1279, 1023, 1});
  int slot = SlotOf("WorldLine");
  for (auto _ : state) s.world(slot, {0, 0, 0, n, 1}, {0xFF});
  state.counters["dots"] = 1310720.0 * n * n;
}

// A window 2^k world units a side at divisor 2^(k - 10), a grid of step 1:
// 2^k rows and columns, 1024 of each on the screen.
void BM_WorldDotGridTallWindow(benchmark::State& state, int k, sis::host::EngineKind engine) {
  Session s(engine);
  int32_t half = static_cast<int32_t>((int64_t{1} << k) / 2);
  s.world(SlotOf("SetWorldWindow"), {-half, -half, half - 1, half - 1, 1 << (k - 10)});
  int slot = SlotOf("WorldLine");
  for (auto _ : state) s.world(slot, {0, 0, 0, 1, 1}, {0xFF});
  state.counters["rows"] = static_cast<double>(int64_t{1} << k);
}

// Centred on the screen (divisor 1): the outline's points all lie beyond the
// window past r = 820, the disc covers it.
void BM_WorldCircleHuge(benchmark::State& state, int32_t r, uint16_t fill, sis::host::EngineKind engine) {
  Session s(engine);
  s.world(SlotOf("SetWorldWindow"), {0, 0, 1279, 1023, 1});
  int slot = SlotOf("WorldCircle");
  for (auto _ : state) s.world(slot, {640, 512, r}, {fill});
}

// The top of the circle through the middle of the screen: the arc that shows
// flattens as r grows, and the walk there stays on one row for ~sqrt(r) columns.
void BM_WorldCircleThroughTheWindow(benchmark::State& state, int32_t r, uint16_t fill, sis::host::EngineKind engine) {
  Session s(engine);
  s.world(SlotOf("SetWorldWindow"), {-640, -512, 639, 511, 1});
  int slot = SlotOf("WorldCircle");
  for (auto _ : state) s.world(slot, {0, r, r}, {fill});
}

// A quarter arc whose horizontal-axis end lies at the middle of the screen,
// thin (w 0) or a band of 9 (w 9), lower-right quadrant.
void BM_WorldQuarterArcHuge(benchmark::State& state, int32_t r, int32_t w, sis::host::EngineKind engine) {
  Session s(engine);
  s.world(SlotOf("SetWorldWindow"), {-640, -512, 639, 511, 1});
  int slot = SlotOf("WorldQuarterArc");
  const int32_t cx = -r;
  for (auto _ : state) s.world(slot, {cx, 0, cx, r, 0, 0, r, w}, {1});
}

// The logical grid over the whole positive 16-bit plane at scale 32: pitch 1
// puts 32768^2 dots on one pixel, pitch 32 one on every pixel of the screen.
void BM_DotGridWholePlane(benchmark::State& state, int pitch, sis::host::EngineKind engine) {
  Session s(engine, 32);
  s.call("SetScale", {32});
  s.call("SetClipWindow", {0, 0, 32767, 32767});
  int slot = SlotOf("DrawDotGrid");
  for (auto _ : state) s.call(slot, {pitch});
}

// The logical grid over a clip window of 32,768 units a side at scale 1, from
// the origin: all but the screen's corner of its dots land in video memory off
// the screen, pitch 1 a billion of them. Each row of the screen and each row
// start off it, and each byte of a row, is written once.
void BM_DotGridOffTheScreen(benchmark::State& state, int pitch, sis::host::EngineKind engine) {
  Session s(engine);
  s.call("SetClipWindow", {0, 0, 32767, 32767});
  s.call("SetOrigin", {0, 0});
  int slot = SlotOf("DrawDotGrid");
  for (auto _ : state) s.call(slot, {pitch});
  int64_t perAxis = 32767 / pitch + 1;
  state.counters["dots"] = static_cast<double>(perAxis * perAxis);
}

const bool Registered = [] {
  for (const auto& e : Engines) {
    std::string tail = std::string("/") + e.name;
    for (int32_t n : {1, 9, 501, 100001})
      benchmark::RegisterBenchmark(("BM_WorldDotGridFinePitch/1_over_" + std::to_string(n) + tail).c_str(),
                                   BM_WorldDotGridFinePitch, n, e.kind);
    for (int k : {12, 20, 26, 31})
      benchmark::RegisterBenchmark(("BM_WorldDotGridTallWindow/2^" + std::to_string(k) + tail).c_str(),
                                   BM_WorldDotGridTallWindow, k, e.kind);
    for (int32_t r : {1000, 1000000, 100000000, 2000000000})
      for (uint16_t fill : {0, 1}) {
        std::string form = fill ? "disc_r" : "outline_r";
        benchmark::RegisterBenchmark(("BM_WorldCircleHuge/" + form + std::to_string(r) + tail).c_str(),
                                     BM_WorldCircleHuge, r, fill, e.kind);
        // The centre r below the window's middle must stay within 32 bits.
        int32_t through = r > 1000000000 ? 1000000000 : r;
        benchmark::RegisterBenchmark(
            ("BM_WorldCircleThroughTheWindow/" + form + std::to_string(through) + tail).c_str(),
            BM_WorldCircleThroughTheWindow, through, fill, e.kind);
      }
    for (int32_t r : {1000, 131072, 10000000, 2000000000})
      for (int32_t w : {0, 9})
        benchmark::RegisterBenchmark(
            ("BM_WorldQuarterArcHuge/w" + std::to_string(w) + "_r" + std::to_string(r) + tail).c_str(),
            BM_WorldQuarterArcHuge, r, w, e.kind);
    for (int pitch : {1, 32, 100})
      benchmark::RegisterBenchmark(("BM_DotGridWholePlane/pitch" + std::to_string(pitch) + tail).c_str(),
                                   BM_DotGridWholePlane, pitch, e.kind);
    for (int pitch : {1, 3, 8, 25})
      benchmark::RegisterBenchmark(("BM_DotGridOffTheScreen/pitch" + std::to_string(pitch) + tail).c_str(),
                                   BM_DotGridOffTheScreen, pitch, e.kind);
  }
  return true;
}();

}  // namespace
