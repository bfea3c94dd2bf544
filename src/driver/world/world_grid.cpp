// The world dot grid. Its dots are the crossings of a row walk and a column
// walk, and each walk can visit one pixel many times (a pitch finer than a
// logical unit) or visit thousands of values off the screen. Each walk is
// taken in runs: the visits that land on one pixel, or on no pixel, are
// counted at once from the walk's integers. A dot is then written by the
// rule every write obeys: under OR once if any visit of its row and of its
// column reaches it, under XOR once if both counts are odd. The work follows
// the pixels, not the dots.
#include "driver/hw/framebuffer.h"
#include "driver/hw/raster.h"
#include "driver/hw/registers.h"
#include "driver/world/wide_math.h"
#include "driver/world/world.h"

namespace sis::driver {

namespace {

// trunc(trunc(v / step) * step / denominator). The product never exceeds v in
// magnitude, so it is exact in 32 bits: v less its remainder.
int32_t GridValue(int32_t v, int32_t step, int32_t denominator) { return (v - v % step) / denominator; }

// One axis: the scaled walk from start by step while it stays within 32 bits
// and its grid value within max; values from min on are converted.
struct GridAxis {
  int32_t start, step, denominator, min, max;
  int16_t origin, screenMax;
};

// How many walk values from v on have a grid value of at most last: at least
// one, since v's has. The grid value rises with v, so the count is found by
// doubling and halving.
uint32_t RunLength(const GridAxis& a, int32_t v, int32_t last) {
  uint32_t most = static_cast<uint32_t>(INT32_MAX - static_cast<int64_t>(v)) / static_cast<uint32_t>(a.step);
  auto within = [&](uint32_t m) {
    int32_t at = static_cast<int32_t>(v + static_cast<int64_t>(m) * a.step);
    return GridValue(at, a.step, a.denominator) <= last;
  };
  uint32_t lo = 0, hi = most, reach = 1;
  while (lo < hi) {
    uint32_t probe = hi - lo < reach ? hi : lo + reach;
    if (!within(probe)) {
      hi = probe - 1;
      break;
    }
    lo = probe;
    reach *= 2;
  }
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo + 1) / 2;
    if (within(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo + 1;
}

// The logical value of world value v, before its low 16 bits are taken, as
// WorldToLogical forms it: the difference wraps to 32 bits, then the
// rounding term is added and the sum divided.
int64_t LogicalQuotient(const WorldWindowState& w, int32_t v, int32_t m) {
  int64_t n = static_cast<int64_t>(Sub32(v, m)) + static_cast<uint32_t>(w.half);
  return DivideS64ByS32(n, w.divisor);
}

// The largest world value from v on (v >= m) whose logical quotient is at
// most q, within max and within the stretch where the 32-bit difference from
// m keeps its sign, so that the quotient only rises.
int32_t LastValueUpTo(const WorldWindowState& w, int32_t v, int32_t m, int32_t max, int64_t q) {
  int64_t n = q >= 0 ? (q + 1) * w.divisor - 1 : q * w.divisor;
  int64_t d = n - static_cast<uint32_t>(w.half);  // the largest signed difference
  uint32_t from = static_cast<uint32_t>(v) - static_cast<uint32_t>(m);
  int64_t stretchEnd = static_cast<int64_t>(m) + INT32_MAX;
  if (from > static_cast<uint32_t>(INT32_MAX)) {
    d += int64_t{1} << 32;  // past the turn the difference reads 2^32 less
    stretchEnd = max;
  }
  int64_t last = static_cast<int64_t>(m) + d;
  if (last > stretchEnd) last = stretchEnd;
  if (last > max) last = max;
  return static_cast<int32_t>(last);
}

// The walk of one axis, taken a run at a time: the visits that land on one
// pixel of the screen, or on none.
struct AxisWalk {
  int32_t v;
  bool done;
};

// The next run on the screen: its pixel and how many visits land there.
// False when the walk has ended.
bool NextRun(const Driver& d, const GridAxis& a, AxisWalk& walk, int16_t& pixel, uint32_t& count) {
  const WorldWindowState& w = d.s.WorldWindow;
  while (!walk.done) {
    int32_t v = walk.v;
    int32_t value = GridValue(v, a.step, a.denominator);
    if (value > a.max) break;
    int32_t last;
    bool shown = false;
    if (value < a.min) {
      last = a.min - 1;
    } else {
      int64_t q = LogicalQuotient(w, value, a.min);
      pixel = static_cast<int16_t>(static_cast<uint16_t>(q) + static_cast<uint16_t>(a.origin));
      uint16_t p = static_cast<uint16_t>(pixel);
      shown = p <= static_cast<uint16_t>(a.screenMax);
      // Off the screen, every quotient up to where the pixel comes round to 0.
      last = LastValueUpTo(w, value, a.min, a.max, shown ? q : q + (0xFFFF - p));
    }
    count = RunLength(a, v, last);
    int64_t next = v + static_cast<int64_t>(count) * a.step;
    walk.done = next > INT32_MAX;
    walk.v = static_cast<int32_t>(next);
    if (shown) return true;
  }
  walk.done = true;
  return false;
}

inline constexpr int16_t ColumnBytes = ScreenWidth / 8;

}  // namespace

void WorldDotGrid(Driver& d, int32_t step, int32_t denominator) {
  if (!WorldWindowUsable(d) || step < 1 || denominator < 1) return;
  const WorldWindowState& w = d.s.WorldWindow;
  GridAxis columnsAxis{Mul32(w.xmin, denominator), step, denominator, w.xmin, w.xmax, d.s.Origin.x, ScreenMaxX};
  GridAxis rowsAxis{Mul32(w.ymin, denominator), step, denominator, w.ymin, w.ymax, d.s.Origin.y, ScreenMaxY};
  // Under XOR a pixel written twice is as if not written; under OR, as once.
  bool byParity = d.s.DrawFunction == FunctionXor;
  auto writes = [&](uint32_t count) { return byParity ? (count & 1u) != 0 : true; };

  // The row's pattern as the mask bytes PutPixel would write, one a byte of
  // the row: the dots of one byte go out in one write, which under either
  // function is the same as writing them one by one.
  uint8_t columns[ColumnBytes] = {};
  int16_t first = ColumnBytes, last = -1;
  int16_t x, y;
  uint32_t count;
  for (AxisWalk walk{columnsAxis.start, false}; NextRun(d, columnsAxis, walk, x, count);) {
    if (!writes(count)) continue;
    int16_t byte = static_cast<int16_t>(x >> 3);
    if (byParity)
      columns[byte] ^= PixelBitMasks[x & 7];
    else
      columns[byte] |= PixelBitMasks[x & 7];
    if (byte < first) first = byte;
    if (byte > last) last = byte;
  }
  PreparePixelWrites(d);
  if (last < 0) return;
  for (AxisWalk walk{rowsAxis.start, false}; NextRun(d, rowsAxis, walk, y, count);) {
    if (!writes(count)) continue;
    FarPtr at = AddressPixel(d, static_cast<int16_t>(first * 8), y).at;
    for (int16_t byte = first;; ++byte) {
      if (columns[byte] != 0) WriteMasked(d, at, columns[byte]);
      if (byte == last) break;
      NextByte(d, at);
    }
  }
}

}  // namespace sis::driver
