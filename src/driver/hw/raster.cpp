/*
 * Draws pixels, solid lines and dashed lines into the planar frame buffer. The line entries apply
 * the draw mode first, then pick a span, Bresenham or diagonal helper by slope. A helper addresses
 * its first pixel and walks on from there, stepping the bank register whenever the offset wraps,
 * so pointer and bank must move together. A line writes each pixel once, since under XOR a second
 * write would undo the first.
 */
#include "driver/hw/raster.h"

#include "driver/hw/framebuffer.h"

namespace sis::driver {

namespace {

// The difference of two 16-bit coordinates can reach 65535, hence the 32-bit type.
int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }

void Swap(int16_t& a, int16_t& b) {
  int16_t t = a;
  a = b;
  b = t;
}

// The dashed variant masks each pixel with the dash pattern; the stepping
// always uses the plain pixel mask.
template <bool Dashed>
inline void WritePixelMask(Driver& d, FarPtr at, uint8_t mask) {
  if constexpr (Dashed) {
    // A skipped pixel is still written, with mask 0, which OR and XOR leave unchanged.
    WriteMasked(d, at, static_cast<uint8_t>(mask & DashPattern[d.s.DashPhase & 3u]));
    d.s.DashPhase = static_cast<uint16_t>((d.s.DashPhase + 1u) & 3u);
  } else {
    WriteMasked(d, at, mask);
  }
}

// The address inlined: the world figures draw a span a row.
void HorizontalSpan(Driver& d, int16_t x1, int16_t y, int16_t x2) {
  FarPtr at = AddressAndSelect(d, x1, y).at;
  uint16_t s = static_cast<uint16_t>(x1) & 7u;
  uint16_t n = static_cast<uint16_t>(x2 - x1);
  if (s != 0) {
    if (s + n <= 7u) {
      WriteMasked(d, at, static_cast<uint8_t>(LeftEdgeMasks[s] & RightEdgeMasks[s + n]));
      return;
    }
    WriteMasked(d, at, LeftEdgeMasks[s]);
    NextByte(d, at);
    // From here n counts from the next byte's first pixel to x2. For x1 = 5 and x2 = 20 it is 20 -
    // 8 = 12: one whole byte covers 8 to 15, and the right edge, n & 7 = 4, covers 16 to 20.
    n = static_cast<uint16_t>(x2 - (x1 - static_cast<int16_t>(s) + 8));
  }
  WriteMaskedRun(d, at, static_cast<uint16_t>(n >> 3), 0xFF);
  WriteMasked(d, at, RightEdgeMasks[n & 7u]);
}

void VerticalSpan(Driver& d, int16_t x, int16_t y1, int16_t y2) {
  FarPtr at = AddressPixel(d, x, y1).at;
  uint8_t mask = PixelBitMasks[static_cast<uint16_t>(x) & 7u];
  // Held in 32 bits so that adding 1 to a difference of 65535 does not wrap to 0.
  uint32_t count = static_cast<uint32_t>(static_cast<uint16_t>(y2 - y1)) + 1u;
  for (; count != 0; --count) {
    WriteMasked(d, at, mask);
    NextRow(d, at);
  }
}

// Bresenham with x as the major axis, drawn left to right; the minor
// coordinate steps only when the decision value is above 0.
template <bool Dashed>
void XMajorLine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  int32_t ax = Abs32(static_cast<int32_t>(x2) - x1);
  int32_t ay = Abs32(static_cast<int32_t>(y2) - y1);
  int32_t incrementA = 2 * ay;
  // From (0,0) to (5,2) this starts at -1 with steps of 4 and -6, running -1, 3, -3, 1, -5, so the
  // rows are 0, 0, 1, 1, 2, 2.
  int32_t decision = 2 * ay - ax;
  int32_t incrementB = 2 * ay - 2 * ax;
  if (x1 > x2) {
    Swap(x1, x2);
    Swap(y1, y2);
  }
  bool down = y1 <= y2;
  FarPtr at = AddressPixel(d, x1, y1).at;
  uint8_t mask = PixelBitMasks[static_cast<uint16_t>(x1) & 7u];
  for (int16_t x = x1;; ++x) {
    WritePixelMask<Dashed>(d, at, mask);
    // Leaving before the increment keeps x from overflowing when x2 is 32767.
    if (x == x2) break;
    mask = static_cast<uint8_t>((mask >> 1) | (mask << 7));
    if (mask == 0x80) NextByte(d, at);
    if (decision <= 0) {
      decision += incrementA;
    } else {
      decision += incrementB;
      if (down)
        NextRow(d, at);
      else
        PreviousRow(d, at);
    }
  }
}

// Bresenham with y as the major axis, drawn top to bottom.
template <bool Dashed>
void YMajorLine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  int32_t ax = Abs32(static_cast<int32_t>(x2) - x1);
  int32_t ay = Abs32(static_cast<int32_t>(y2) - y1);
  int32_t incrementA = 2 * ax;
  int32_t decision = 2 * ax - ay;
  int32_t incrementB = 2 * ax - 2 * ay;
  if (y1 > y2) {
    Swap(x1, x2);
    Swap(y1, y2);
  }
  bool right = x1 <= x2;
  FarPtr at = AddressPixel(d, x1, y1).at;
  uint8_t mask = PixelBitMasks[static_cast<uint16_t>(x1) & 7u];
  for (int16_t y = y1;; ++y) {
    WritePixelMask<Dashed>(d, at, mask);
    if (y == y2) break;
    NextRow(d, at);
    if (decision <= 0) {
      decision += incrementA;
    } else {
      decision += incrementB;
      if (right) {
        mask = static_cast<uint8_t>((mask >> 1) | (mask << 7));
        if (mask == 0x80) NextByte(d, at);
      } else {
        // The swap orders only y, so x may run left: 0x80 rotates round to 0x01, the last pixel of
        // the byte before.
        mask = static_cast<uint8_t>((mask << 1) | (mask >> 7));
        if (mask == 0x01) PreviousByte(d, at);
      }
    }
  }
}

void DiagonalLine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  // Exchanging the ends negates both differences, so the answer still holds after the swap.
  bool right = (static_cast<int32_t>(x2) - x1) == (static_cast<int32_t>(y2) - y1);
  if (y2 < y1) {
    Swap(x1, x2);
    Swap(y1, y2);
  }
  FarPtr at = AddressPixel(d, x1, y1).at;
  uint16_t bit = static_cast<uint16_t>(x1) & 7u;
  uint32_t count = static_cast<uint32_t>(static_cast<uint16_t>(y2 - y1)) + 1u;
  for (; count != 0; --count) {
    WriteMasked(d, at, PixelBitMasks[bit]);
    NextRow(d, at);
    if (right) {
      bit = (bit + 1u) & 7u;
      if (bit == 0) NextByte(d, at);
    } else {
      bit = (bit + 7u) & 7u;
      if (bit == 7) PreviousByte(d, at);
    }
  }
}

}  // namespace

void PlotPixel(Driver& d, int16_t x, int16_t y) {
  ApplyDrawMode(d);
  PutPixel(d, x, y);
}

// PutPixel sets no draw mode, so a caller plotting many pixels runs this once beforehand.
void PreparePixelWrites(Driver& d) { ApplyDrawMode(d); }

void RasterLine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  ApplyDrawMode(d);
  if (y1 == y2) {
    HorizontalSpan(d, x1, y1, x2);
    return;
  }
  if (x1 == x2) {
    VerticalSpan(d, x1, y1, y2);
    return;
  }
  int32_t ax = Abs32(static_cast<int32_t>(x2) - x1);
  int32_t ay = Abs32(static_cast<int32_t>(y2) - y1);
  if (ax > ay)
    XMajorLine<false>(d, x1, y1, x2, y2);
  else if (ax < ay)
    YMajorLine<false>(d, x1, y1, x2, y2);
  else
    DiagonalLine(d, x1, y1, x2, y2);
}

void RasterDashedLine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  ApplyDrawMode(d);
  d.s.DashPhase = 0;
  int32_t ax = Abs32(static_cast<int32_t>(x2) - x1);
  int32_t ay = Abs32(static_cast<int32_t>(y2) - y1);
  // Equal extents can go to the x-major walk: decision starts at ax and incrementB is 0, so both
  // coordinates step after each pixel.
  if (ax >= ay)
    XMajorLine<true>(d, x1, y1, x2, y2);
  else
    YMajorLine<true>(d, x1, y1, x2, y2);
}

}  // namespace sis::driver
