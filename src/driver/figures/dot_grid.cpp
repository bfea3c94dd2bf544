#include "driver/figures/dot_grid.h"

#include "driver/hw/framebuffer.h"
#include "driver/hw/raster.h"

namespace sis::driver {

namespace {

// Dots along one axis: the extent of the window beyond the offset divided by
// the pitch, plus the dot at the offset; 0 when the offset lies beyond the window.
uint16_t DotCount(int16_t extent, int16_t pitch) {
  if (extent < 0) return 0;
  return static_cast<uint16_t>(static_cast<uint16_t>(extent) / static_cast<uint16_t>(pitch) + 1u);
}

// A pitch below the ScaleDivisor truncates the pixel step to 0, and all the
// dots of that axis fall on one pixel. Under OR one plot gives the same screen
// as any number, under XOR only the parity counts: one or two plots keep the
// pixels while sparing a walk of tens of thousands of writes to one byte.
uint16_t PlotsOnOnePixel(uint16_t count) { return (count & 1u) != 0 ? 1u : 2u; }

// A negative offset is brought into the first pitch of the window, so the grid
// keeps the dots of its lattice that lie inside the window and none outside.
int16_t OffsetWithinPitch(int16_t offset, int16_t pitch) {
  if (offset >= 0) return offset;
  int16_t r = static_cast<int16_t>(offset % pitch);
  return r == 0 ? int16_t{0} : static_cast<int16_t>(r + pitch);
}

// One row of dots, as PutPixel would write them one by one: the row is
// addressed once and the walker carried from dot to dot (stepping the banks
// where its offset wraps, as the address of each dot would), and dots that
// share a byte go out in one write: their bits ORed, or under XOR toggled,
// so that two dots on one pixel (a step of 0) cancel as two writes would.
// Where the 16-bit column wraps, the next dot is addressed afresh.
void PlotGridRow(Driver& d, int16_t x, int16_t y, int16_t step, uint16_t columns) {
  uint16_t column = static_cast<uint16_t>(x);
  FarPtr at = AddressPixel(d, x, y).at;
  uint16_t byte = static_cast<uint16_t>(column >> 3);
  uint8_t mask = 0;
  bool toggles = d.s.DrawFunction == FunctionXor;
  for (uint16_t n = 0; n < columns; ++n) {
    uint16_t nextByte = static_cast<uint16_t>(column >> 3);
    if (nextByte != byte) {
      WriteMasked(d, at, mask);
      mask = 0;
      if (nextByte > byte) {
        uint16_t before = at.offset;
        at.offset = static_cast<uint16_t>(at.offset + (nextByte - byte));
        if (at.offset < before) StepBanksForward(d);
      } else {
        at = AddressPixel(d, static_cast<int16_t>(column), y).at;
      }
      byte = nextByte;
    }
    uint8_t bit = PixelBitMasks[column & 7u];
    mask = static_cast<uint8_t>(toggles ? mask ^ bit : mask | bit);
    column = static_cast<uint16_t>(column + static_cast<uint16_t>(step));
  }
  WriteMasked(d, at, mask);
}

}  // namespace

void DrawDotGrid(Driver& d, int16_t pitch) { DrawDotGridOffset(d, pitch, 0, 0); }

// A pitch of 0 or below draws nothing: there is no step to divide the window by.
void DrawDotGridOffset(Driver& d, int16_t pitch, int16_t xOffset, int16_t yOffset) {
  if (pitch <= 0) return;
  xOffset = OffsetWithinPitch(xOffset, pitch);
  yOffset = OffsetWithinPitch(yOffset, pitch);
  const Rect16& w = d.s.ClipWindow;
  uint16_t columns = DotCount(static_cast<int16_t>(w.xmax - w.xmin - xOffset), pitch);
  if (columns == 0) return;
  uint16_t rows = DotCount(static_cast<int16_t>(w.ymax - w.ymin - yOffset), pitch);
  if (rows == 0) return;

  uint16_t scale = d.s.ScaleDivisor;
  // Truncated once, not accumulated: at coarse scales the grid covers less than the window.
  int16_t step = static_cast<int16_t>(static_cast<uint16_t>(pitch) / scale);
  int16_t firstX = static_cast<int16_t>(static_cast<uint16_t>(xOffset) / scale + static_cast<uint16_t>(d.s.Origin.x));
  int16_t firstY = static_cast<int16_t>(static_cast<uint16_t>(yOffset) / scale + static_cast<uint16_t>(d.s.Origin.y));
  if (step == 0) {
    columns = PlotsOnOnePixel(columns);
    rows = PlotsOnOnePixel(rows);
  }

  PreparePixelWrites(d);
  int16_t y = firstY;
  for (uint16_t row = 0; row < rows; ++row) {
    PlotGridRow(d, firstX, y, step, columns);
    y = static_cast<int16_t>(y + step);
  }
}

}  // namespace sis::driver
