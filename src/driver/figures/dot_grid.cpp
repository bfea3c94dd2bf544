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
SIS_IMAGE_HEAD void PlotGridRow(Driver& d, int16_t x, int16_t y, int16_t step, uint16_t columns) {
  uint16_t column = static_cast<uint16_t>(x);
  FarPtr at = AddressPixel(d, x, y).at;
  if (step == 1 && columns != 0 && static_cast<uint32_t>(column) + columns <= 0x10000u) {
    // A dot on every pixel of the run, none twice: each byte's bits are
    // its share of the run, the same writes byte after byte.
    const uint16_t last = static_cast<uint16_t>(column + columns - 1u);
    uint8_t mask = LeftEdgeMasks[column & 7u];
    for (uint16_t n = static_cast<uint16_t>((last >> 3) - (column >> 3)); n != 0; --n) {
      WriteMasked(d, at, mask);
      mask = 0xFF;
      if (++at.offset == 0) StepBanksForward(d);
    }
    WriteMasked(d, at, static_cast<uint8_t>(mask & RightEdgeMasks[last & 7u]));
    return;
  }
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

// A grid with more dots than the screen has pixels maps far past the screen:
// its rows land, by the addressing every row outside the screen gets, on the
// same few thousand row starts, 32 bytes apart in video memory, and its
// columns on the same 8,192 bytes. Every dot is a write of one bit that OR
// or XOR combines whatever the order, so each byte of video memory is written
// once with the bits of all its dots, or under XOR of those hit an odd number
// of times. The last row goes out as the plain grid writes it, so the bank
// register and the latches are left as it leaves them.
inline constexpr uint32_t ScreenPixels = static_cast<uint32_t>(ScreenWidth) * ScreenRows;
inline constexpr uint16_t RowStartUnit = 32;  // every row start is a multiple of it
inline constexpr uint16_t RowStartsPerBank = WindowBytes / RowStartUnit;
inline constexpr uint16_t RowStarts = 3 * RowStartsPerBank;  // banks 0 to 2
inline constexpr uint16_t RowUnits = 256;                    // of a row's 8,192 bytes

// A row's start in video memory, in RowStartUnit, as LocatePixel forms it.
uint16_t RowStart(int16_t y) {
  return static_cast<uint16_t>(RowBank(y) * RowStartsPerBank + RowOffset(y) / RowStartUnit);
}

SIS_IMAGE_HEAD [[gnu::noinline]] void PlotGridByBytes(Driver& d, int16_t firstX, int16_t firstY, int16_t step,
                                                      uint16_t columns, uint16_t rows) {
  bool toggles = d.s.DrawFunction == FunctionXor;
  // Which row starts the rows before the last one write to, once or, under
  // XOR, an odd number of times.
  uint16_t starts[RowStarts / 16] = {};
  uint16_t y = static_cast<uint16_t>(firstY);
  for (uint16_t row = 1; row < rows; ++row) {
    uint16_t at = RowStart(static_cast<int16_t>(y));
    uint16_t bit = static_cast<uint16_t>(1u << (at & 15u));
    starts[at >> 4] = static_cast<uint16_t>(toggles ? starts[at >> 4] ^ bit : starts[at >> 4] | bit);
    y = static_cast<uint16_t>(y + static_cast<uint16_t>(step));
  }
  // A byte of video memory is a row start plus a column byte, so bytes of one
  // residue modulo the unit take the column bytes of that residue only.
  for (uint16_t residue = 0; residue < RowStartUnit; ++residue) {
    uint8_t columnBytes[RowUnits] = {};
    uint16_t first = RowUnits, final = 0;
    uint16_t x = static_cast<uint16_t>(firstX);
    for (uint16_t n = 0; n < columns; ++n) {
      if (((x >> 3) & (RowStartUnit - 1u)) == residue) {
        uint16_t u = static_cast<uint16_t>(x >> 8);
        if (u < first) first = u;
        if (u > final) final = u;
        uint8_t& b = columnBytes[u];
        uint8_t bit = PixelBitMasks[x & 7u];
        b = static_cast<uint8_t>(toggles ? b ^ bit : b | bit);
      }
      x = static_cast<uint16_t>(x + static_cast<uint16_t>(step));
    }
    uint8_t bank = 0xFF;
    for (uint16_t unit = first; first <= final && unit < RowStarts + final; ++unit) {
      uint8_t mask = 0;
      uint16_t u = unit < RowStarts + first ? first : static_cast<uint16_t>(unit - RowStarts + 1u);
      uint16_t last = unit < final ? unit : final;
      for (; u <= last; ++u) {
        uint16_t at = static_cast<uint16_t>(unit - u);
        if (columnBytes[u] != 0 && (starts[at >> 4] & (1u << (at & 15u))) != 0)
          mask = static_cast<uint8_t>(toggles ? mask ^ columnBytes[u] : mask | columnBytes[u]);
      }
      if (mask == 0) continue;
      uint8_t unitBank = static_cast<uint8_t>(unit / RowStartsPerBank);
      if (unitBank != bank) SelectBank(d, bank = unitBank);
      WriteMasked(d, FarPtr{static_cast<uint16_t>(unit * RowStartUnit + residue), VideoSegment}, mask);
    }
  }
  PlotGridRow(d, firstX, static_cast<int16_t>(y), step, columns);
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
  if (static_cast<uint32_t>(columns) * rows > ScreenPixels) {
    PlotGridByBytes(d, firstX, firstY, step, columns, rows);
    return;
  }
  int16_t y = firstY;
  for (uint16_t row = 0; row < rows; ++row) {
    PlotGridRow(d, firstX, y, step, columns);
    y = static_cast<int16_t>(y + step);
  }
}

}  // namespace sis::driver
