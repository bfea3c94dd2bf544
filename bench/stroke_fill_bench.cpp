// The stroke quadrilateral fill on the body of an oblique stroke from (100, 100)
// to (1100, 700), thin, medium and wide, in pixels and spans per second. The
// fill has no entry of its own, so it runs natively on a driver bound to the PC.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/hw/registers.h"
#include "driver/strokes/stroke_fill.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using sis::driver::Point16;

struct QuadCase {
  int16_t ox, oy;  // the stroke's half-width offset, as the renderer finds it for the width
};

Point16 At(int x, int y) { return Point16{static_cast<int16_t>(x), static_cast<int16_t>(y)}; }

void BM_FillStrokeQuad(benchmark::State& state, QuadCase c) {
  sis::platform::Pc pc;
  sis::Regs r;
  r.ax = sis::driver::bios::DriverMode;
  pc.int10(r);
  sis::driver::Driver d;
  d.m = sis::Machine(pc, 0x1000, 0x1100);
  d.s.ClipWindow = {0, 0, 1279, 1023};
  d.s.Origin = Point16{0, 0};

  // y grows with x along the segment, so the offset is (-ox, oy): corner 1 is
  // P + m, corner 2 Q + m, corner 3 P - m, corner 4 Q - m.
  const int px = 1100, py = 700, qx = 100, qy = 100;
  const Point16 c1 = At(px - c.ox, py + c.oy), c2 = At(qx - c.ox, qy + c.oy), c3 = At(px + c.ox, py - c.oy),
                c4 = At(qx + c.ox, qy - c.oy);

  sis::driver::FillStrokeQuad(d, c1, c2, c3, c4);
  std::vector<uint8_t> screen;
  pc.adapter().screen(screen);
  int64_t pixels = 0;
  for (uint8_t v : screen) pixels += v != 0;
  const int64_t spans = c1.y - c4.y + 1;

  for (auto _ : state) sis::driver::FillStrokeQuad(d, c1, c2, c3, c4);
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pixels), benchmark::Counter::kIsRate);
  state.counters["spans/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * spans), benchmark::Counter::kIsRate);
}

const struct {
  const char* name;
  QuadCase c;
} QuadCases[] = {
    {"thin_width3", {0, 1}},
    {"medium_width21", {5, 9}},
    {"wide_width201", {51, 86}},
};

const bool Registered = [] {
  for (const auto& c : QuadCases)
    benchmark::RegisterBenchmark((std::string("BM_FillStrokeQuad/") + c.name + "/native").c_str(), BM_FillStrokeQuad,
                                 c.c);
  return true;
}();

}  // namespace
