#include "driver/strokes/stroke_offset.h"

namespace sis::driver {

namespace {

int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }

uint32_t Square(uint16_t v) { return static_cast<uint32_t>(v) * v; }

constexpr uint16_t MaxStrokeWidth = 0x7FFF;

}  // namespace

void StrokeOffsetWalk(WideStrokeState& w, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t W) {
  int32_t dx = static_cast<int32_t>(x2) - x1, dy = static_cast<int32_t>(y2) - y1;
  int32_t adx = Abs32(dx), ady = Abs32(dy);
  const bool xMajor = adx > ady;
  // A stroke is never wider than 32,767; the cap keeps the counters and the
  // sum of their squares from wrapping.
  if (W > MaxStrokeWidth) W = MaxStrokeWidth;
  const uint32_t limit = Square(W);
  // The walk is kept as distances from the first end: every step moves the
  // major axis by one, so neither passes W and the squares stay in 32 bits.
  uint16_t ax = 0, ay = 0, recordX = 0, recordY = 0;
  int32_t err = xMajor ? 2 * ady - adx : 2 * adx - ady;
  while (Square(ax) + Square(ay) < limit) {
    recordX = ax;
    recordY = ay;
    if (xMajor) {
      if (err >= 0) {
        ++ay;
        err -= 2 * adx;
      }
      ++ax;
      err += 2 * ady;
    } else {
      if (err >= 0) {
        ++ax;
        err -= 2 * ady;
      }
      ++ay;
      err += 2 * adx;
    }
  }
  w.ux = static_cast<int16_t>(dx < 0 ? 0u - recordX : recordX);
  w.uy = static_cast<int16_t>(dy < 0 ? 0u - recordY : recordY);
}

void FitRoundCapOffset(WideStrokeState& w, uint16_t h) {
  const uint32_t target = Square(h);
  uint32_t best = target;
  uint16_t bestI = 0, bestJ = 0;
  for (uint16_t i = 0; i < 2; ++i) {
    for (uint16_t j = 0; j < 2; ++j) {
      uint32_t s = Square(static_cast<uint16_t>(w.ox + i)) + Square(static_cast<uint16_t>(w.oy + j));
      if (s == target) {
        w.ox = static_cast<uint16_t>(w.ox + i);
        w.oy = static_cast<uint16_t>(w.oy + j);
        return;
      }
      uint32_t diff = s > target ? s - target : target - s;
      if (diff < best) {
        best = diff;
        bestI = i;
        bestJ = j;
      }
    }
  }
  w.ox = static_cast<uint16_t>(w.ox + bestI);
  w.oy = static_cast<uint16_t>(w.oy + bestJ);
}

uint16_t DiagonalOffset(uint16_t W) {
  constexpr uint32_t Cos45Numerator = 7071, Cos45Denominator = 10000;
  return static_cast<uint16_t>(static_cast<uint32_t>(W) * Cos45Numerator / Cos45Denominator);
}

}  // namespace sis::driver
