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

// `count` bytes from `at` in each of `rows` rows, each byte a latch-loading
// read and the mask write. Out of line, so the real-mode image keeps one copy
// of its loop.
[[gnu::noinline]] void WriteMaskedRows(Driver& d, FarPtr at, uint16_t rows, uint16_t count, uint8_t mask) {
  d.m.readWrite8Rows(at, rows, BytesPerRow, count, mask);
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
  // A row is three pieces of bytes, each a mask: the left edge, the whole
  // bytes and the right edge; a right edge that covers its byte joins the run.
  uint16_t lastCount = oneByte ? 0 : 1;
  if (oneByte) wholeBytes = 0;
  if (lastMask == whole) {
    wholeBytes = static_cast<uint16_t>(wholeBytes + lastCount);
    lastCount = 0;
  }
  const uint16_t counts[3] = {static_cast<uint16_t>(s != 0 ? 1 : 0), wholeBytes, lastCount};
  const uint8_t masks[3] = {firstMask, whole, lastMask};
  // The byte a row ends on, counted from its first.
  const uint16_t lastByte = static_cast<uint16_t>(counts[0] + counts[1] + counts[2] - 1);
  RectangleState& r = d.s.rectangles;
  for (uint16_t rowsLeft = static_cast<uint16_t>(y2 - y1);;) {
    r.RowBankStepped = 0;
    FarPtr at = rowStart;
    uint16_t rows = 1;
    uint16_t room = static_cast<uint16_t>(0xFFFFu - rowStart.offset);
    if (lastByte <= room) {
      // The rows from here that end inside the bank go as one block, piece
      // by piece: no bank steps in it, and every byte is read and written
      // once as row by row, the last row's last byte last.
      rows = static_cast<uint16_t>((room - lastByte) / BytesPerRow + 1u);
      if (rows > rowsLeft) rows = static_cast<uint16_t>(rowsLeft + 1u);
      for (int k = 0; k < 3; ++k) {
        WriteMaskedRows(d, at, rows, counts[k], masks[k]);
        at.offset = static_cast<uint16_t>(at.offset + counts[k]);
      }
    } else {
      // The row that crosses into the next bank steps it where the offset
      // wraps; its last byte lies past the wrap, so nothing steps after it.
      for (int k = 0; k < 3; ++k)
        if (WriteMaskedRun(d, at, counts[k], masks[k])) r.RowBankStepped = 1;
    }
    if (rows > rowsLeft) break;
    rowsLeft = static_cast<uint16_t>(rowsLeft - rows);
    // A row span is at most 160 bytes, so a row that stepped the bank has its
    // successor's start in the new bank already.
    uint32_t next = rowStart.offset + static_cast<uint32_t>(rows) * BytesPerRow;
    rowStart.offset = static_cast<uint16_t>(next);
    if (next > 0xFFFFu && r.RowBankStepped == 0) StepBanksForward(d);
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
