#include "driver/figures/rectangles.h"

#include "driver/hw/framebuffer.h"
#include "driver/hw/raster.h"
#include "driver/state/drawing_state.h"

namespace sis::driver {

namespace {

// One axis clipped in logical units. The clamped ends are compared before the
// offsets are formed, so a coordinate far below the window's minimum cannot
// wrap into a positive offset; inside the host's limits this is the same as
// taking the offset and replacing a negative one by 0.
bool ClipAxis(int16_t a, int16_t b, int16_t min, int16_t max, uint16_t& from, uint16_t& to) {
  if (a > b || a > max || b < min) return false;
  int16_t lo = a < min ? min : a;
  int16_t hi = b > max ? max : b;
  if (lo > hi) return false;  // only a window whose minimum exceeds its maximum gets here
  from = static_cast<uint16_t>(lo - min);
  to = static_cast<uint16_t>(hi - min);
  return true;
}

// M(offset) plus the origin, in 32 bits and then cut to [0, max]: inside the
// host's limits nothing is cut; outside them only the part on the screen is
// drawn. False when nothing of the axis is left on the screen.
bool MapAxis(Driver& d, uint16_t from, uint16_t to, int16_t origin, int16_t max, int16_t& lo, int16_t& hi) {
  int32_t a = static_cast<int32_t>(origin) + static_cast<uint16_t>(ScaleOffset(d, static_cast<int16_t>(from)));
  int32_t b = static_cast<int32_t>(origin) + static_cast<uint16_t>(ScaleOffset(d, static_cast<int16_t>(to)));
  if (a > b || a > max || b < 0) return false;
  lo = static_cast<int16_t>(a < 0 ? 0 : a);
  hi = static_cast<int16_t>(b > max ? max : b);
  return true;
}

// Moves the row walk one byte right; on the wrap to 0 the bank steps in place
// and the row remembers it, so the row start does not step it a second time.
inline void NextRowByte(Driver& d, FarPtr& at) {
  if (++at.offset == 0) {
    StepBanksForward(d);
    d.s.rectangles.RowBankStepped = 1;
  }
}

// The row walk of the three rasters (x1 < x2). Each covered byte is written as
// its coverage mask XOR flip after the latch-loading read; the registers are
// the caller's.
void WalkRows(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t flip) {
  FarPtr rowStart = AddressPixel(d, x1, y1).at;
  uint16_t s = static_cast<uint16_t>(x1) & 7u;
  uint16_t span = static_cast<uint16_t>(x2 - x1);
  bool oneByte = s != 0 && s + span <= 7u;
  uint8_t firstMask = oneByte ? static_cast<uint8_t>(LeftEdgeMasks[s] & RightEdgeMasks[s + span]) : LeftEdgeMasks[s];
  // From the first whole byte boundary when the row starts inside a byte.
  uint16_t remaining = s != 0 ? static_cast<uint16_t>(x2 - ((x1 & ~7) + 8)) : span;
  uint16_t wholeBytes = remaining >> 3;
  uint8_t lastMask = static_cast<uint8_t>(RightEdgeMasks[remaining & 7u] ^ flip);
  uint8_t whole = static_cast<uint8_t>(0xFF ^ flip);
  firstMask = static_cast<uint8_t>(firstMask ^ flip);
  RectangleState& r = d.s.rectangles;
  for (uint16_t rowsLeft = static_cast<uint16_t>(y2 - y1);; --rowsLeft) {
    r.RowBankStepped = 0;
    FarPtr at = rowStart;
    if (s != 0) WriteMasked(d, at, firstMask);
    if (!oneByte) {
      if (s != 0) NextRowByte(d, at);
      if (WriteMaskedRun(d, at, wholeBytes, whole)) r.RowBankStepped = 1;
      WriteMasked(d, at, lastMask);
    }
    if (rowsLeft == 0) break;
    // A row span is at most 160 bytes, so a row that stepped the bank has its
    // successor's start in the new bank already.
    uint16_t before = rowStart.offset;
    rowStart.offset = static_cast<uint16_t>(rowStart.offset + BytesPerRow);
    if (rowStart.offset < before && r.RowBankStepped == 0) StepBanksForward(d);
    r.RowBankStepped = 0;
  }
}

// A one-pixel column, pixel by pixel down from (x, y1).
void WalkColumn(Driver& d, int16_t x, int16_t y1, int16_t y2, uint8_t flip) {
  FarPtr at = AddressPixel(d, x, y1).at;
  uint8_t mask = static_cast<uint8_t>(PixelBitMasks[static_cast<uint16_t>(x) & 7u] ^ flip);
  for (uint16_t rowsLeft = static_cast<uint16_t>(y2 - y1);; --rowsLeft) {
    WriteMasked(d, at, mask);
    if (rowsLeft == 0) break;
    NextRow(d, at);
  }
}

void WalkRectangle(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t flip) {
  if (x1 == x2)
    WalkColumn(d, x1, y1, y2, flip);
  else
    WalkRows(d, x1, y1, x2, y2, flip);
}

void SetRectOp(Driver& d, uint16_t op) { d.s.rectangles.RectOpSelector = op; }

}  // namespace

void ClearRect(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  SetRectOp(d, rect_op::Clear);
  RectDispatch(d, x1, y1, x2, y2);
}

void FillRect(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  SetRectOp(d, rect_op::Fill);
  RectDispatch(d, x1, y1, x2, y2);
}

void InvertRect(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  SetRectOp(d, rect_op::Invert);
  RectDispatch(d, x1, y1, x2, y2);
}

void RectDispatch(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  const Rect16& w = d.s.ClipWindow;
  uint16_t left, top, right, bottom;
  if (!ClipAxis(x1, x2, w.xmin, w.xmax, left, right)) return;
  if (!ClipAxis(y1, y2, w.ymin, w.ymax, top, bottom)) return;
  int16_t c1, r1, c2, r2;
  if (!MapAxis(d, left, right, d.s.Origin.x, ScreenMaxX, c1, c2)) return;
  if (!MapAxis(d, top, bottom, d.s.Origin.y, ScreenMaxY, r1, r2)) return;
  switch (d.s.rectangles.RectOpSelector) {
    case rect_op::Clear: ClearRectRaster(d, c1, r1, c2, r2); break;
    case rect_op::Invert: InvertRectRaster(d, c1, r1, c2, r2); break;
    default: FillRectRaster(d, c1, r1, c2, r2); break;
  }
}

// AND with the complement of the coverage: covered bits become 0 in every
// plane, the rest of an edge byte keeps its latched value.
void ClearRectRaster(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  SetClearMode(d);
  WalkRectangle(d, x1, y1, x2, y2, 0xFF);
  ResetWriteMode(d);
}

// Write mode 0 is the resting state every routine leaves, so only the function
// and the planes are set.
void InvertRectRaster(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  SelectXorFunction(d);
  EnableAllPlanes(d);
  WalkRectangle(d, x1, y1, x2, y2, 0);
  ResetWriteMode(d);
}

// A single column is a vertical line in the current colour and function.
void FillRectRaster(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (x1 == x2) {
    RasterLine(d, x1, y1, x2, y2);
    return;
  }
  ApplyDrawMode(d);
  WalkRows(d, x1, y1, x2, y2, 0);
}

}  // namespace sis::driver
