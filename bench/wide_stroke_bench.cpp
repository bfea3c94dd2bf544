// Wide strokes of widths 1, 11 and 101, horizontal and oblique, in every end
// style, solid and dashed, in strokes and pixels per second. The renderer has
// no entry of its own, so it runs natively on a driver bound to the PC.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/hw/registers.h"
#include "driver/strokes/wide_stroke.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// One benchmark case: the two end points, the width, and a kind whose low part is the end style, 0
// to 3, with the dashed flag added for broken strokes.
struct StrokeCase {
  int16_t x1, y1, x2, y2, width;
  uint16_t kind;
};

void BM_DrawWideStroke(benchmark::State& state, StrokeCase c) {
  sis::platform::Pc pc;
  sis::Regs r;
  // The driver object is used directly, without the OpenGraphics entry, so the video mode, the
  // machine binding, the clip window and the origin are all set by hand before the first stroke.
  r.ax = sis::driver::bios::DriverMode;
  pc.int10(r);
  sis::driver::Driver d;
  d.m = sis::Machine(pc, 0x1000, 0x1100);
  d.s.ClipWindow = {0, 0, 1279, 1023};
  d.s.Origin = sis::driver::Point16{0, 0};

  // One stroke drawn ahead of the timed loop, so that the nonzero bytes on the screen are the
  // pixels of a single stroke. The count stays outside the timing and scales the pixel rate below.
  sis::driver::DrawWideStroke(d, c.x1, c.y1, c.x2, c.y2, c.width, c.kind);
  std::vector<uint8_t> screen;
  pc.adapter().screen(screen);
  int64_t pixels = 0;
  for (uint8_t v : screen) pixels += v != 0;

  for (auto _ : state) sis::driver::DrawWideStroke(d, c.x1, c.y1, c.x2, c.y2, c.width, c.kind);
  state.SetItemsProcessed(state.iterations());
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pixels), benchmark::Counter::kIsRate);
}

// Indexed by the style number that goes into the kind, so the order here must follow that
// numbering.
const char* const StyleNames[] = {"outline_square", "filled_square", "filled_round", "outline_round"};

// Runs while the program's statics are initialized, which registers the cases before the
// benchmarks start: 2 directions x 3 widths x 4 styles x 2 dash settings, 48 in all.
const bool Registered = [] {
  struct Direction {
    const char* name;
    int16_t x1, y1, x2, y2;
  };
  const Direction directions[] = {{"horizontal", 140, 512, 1140, 512}, {"oblique", 140, 212, 1140, 812}};
  for (const Direction& dir : directions)
    for (int16_t width : {int16_t{1}, int16_t{11}, int16_t{101}})
      for (uint16_t style = 0; style < 4; ++style)
        for (bool dashed : {false, true}) {
          std::string name = std::string("BM_DrawWideStroke/") + dir.name + "/width" + std::to_string(width) + "/" +
                             StyleNames[style] + (dashed ? "/dashed" : "/solid") + "/native";
          uint16_t kind = static_cast<uint16_t>(style | (dashed ? sis::driver::stroke_kind::Dashed : 0u));
          benchmark::RegisterBenchmark(name.c_str(), BM_DrawWideStroke,
                                       StrokeCase{dir.x1, dir.y1, dir.x2, dir.y2, width, kind});
        }
  return true;
}();

}  // namespace
