#include "driver/text/cursor.h"

#include "driver/data/cursor_masks.h"
#include "driver/hw/color.h"
#include "driver/hw/framebuffer.h"
#include "driver/hw/registers.h"
#include "driver/state/drawing_state.h"
#include "driver/state/lines.h"

namespace sis::driver {

namespace {

constexpr int16_t HiddenCoordinate = static_cast<int16_t>(HiddenCursorCoordinate);
// The lowest tip row that still has room for all rows above row 1023, which
// the arrow never touches.
constexpr int16_t LastFullArrowRow = ScreenMaxY - CursorRows;
// The rightmost tip column whose arrow is not cut by the screen's right edge.
constexpr int16_t LastArrowColumn = ScreenMaxX - (CursorWidth - 1);

static_assert(CursorRows * 2 <= CursorSaveBytes);
static_assert(CursorRows * 2 <= sizeof(CursorSprite::andMask));

// The arrow's rows for a tip s pixels right of a byte boundary. Unaligned rows
// take two bytes; the pixels the shift brings in on either side keep the
// screen (and mask 1, or mask 0).
void BuildShiftedMasks(CursorSprite& sprite, uint8_t shift) {
  if (shift == 0) {
    sprite.bytesPerRow = 1;
    for (uint8_t r = 0; r < sprite.rows; ++r) {
      sprite.andMask[r] = CursorAndMask[r];
      sprite.orMask[r] = CursorOrMask[r];
    }
    return;
  }
  sprite.bytesPerRow = 2;
  uint8_t back = static_cast<uint8_t>(8 - shift);
  uint8_t leftOfArrow = static_cast<uint8_t>(0xFFu << back);
  uint8_t rightOfArrow = static_cast<uint8_t>((1u << back) - 1u);
  for (uint8_t r = 0; r < sprite.rows; ++r) {
    uint8_t a = CursorAndMask[r], b = CursorOrMask[r];
    uint8_t i = static_cast<uint8_t>(2 * r);
    sprite.andMask[i] = static_cast<uint8_t>((a >> shift) | leftOfArrow);
    sprite.andMask[i + 1] = static_cast<uint8_t>((a << back) | rightOfArrow);
    sprite.orMask[i] = static_cast<uint8_t>(b >> shift);
    sprite.orMask[i + 1] = static_cast<uint8_t>(b << back);
  }
}

// Moves a screen offset on by n bytes; when it wraps past FFFF the bank
// register is stepped by step (read bank, write bank or both).
void Advance(Driver& d, FarPtr& at, uint16_t n, uint8_t step) {
  uint16_t before = at.offset;
  at.offset = static_cast<uint16_t>(at.offset + n);
  if (at.offset < before) d.m.out8(port::Bank, static_cast<uint8_t>(d.m.in8(port::Bank) + step));
}

// Visits the arrow's screen bytes row by row from its top-left byte, with the
// index of each byte in the packed masks and the save-under.
template <class Visit>
void WalkSprite(Driver& d, const CursorSprite& sprite, uint8_t step, Visit visit) {
  FarPtr at{sprite.offset, VideoSegment};
  uint8_t i = 0;
  for (uint8_t r = 0; r < sprite.rows; ++r) {
    for (uint8_t b = 0; b < sprite.bytesPerRow; ++b) {
      visit(at, i++);
      Advance(d, at, 1, step);
    }
    Advance(d, at, static_cast<uint16_t>(BytesPerRow - sprite.bytesPerRow), step);
  }
}

FarPtr SaveAreaByte(uint8_t i) { return FarPtr{static_cast<uint16_t>(CursorSaveArea + i), VideoSegment}; }

// Erases the crosshair on the screen where its coordinate changed and draws the
// new one, both by XOR. The record, not CursorX and CursorY, says what is on
// the screen: a cursor hidden for its position keeps its crosshair.
void UpdateCrosshair(Driver& d, bool show, int16_t x, int16_t y) {
  CursorState& c = d.s.cursor;
  if (d.s.CursorStyle != CrosshairStyle) {
    // Only OpenGraphics leaves a style other than 1 behind a shown crosshair,
    // and it started on a new screen.
    c.crosshairShown = 0;
    return;
  }
  bool was = c.crosshairShown != 0;
  bool vertical = was != show || (show && x != c.crosshairX);
  bool horizontal = was != show || (show && y != c.crosshairY);
  if (!vertical && !horizontal) return;

  SetXorMode(d);
  SetColor(d, CrosshairColor);
  const Rect16& w = d.s.ClipWindow;
  if (vertical) {
    if (was) CallLineRoutine(d, c.crosshairX, w.ymin, c.crosshairX, w.ymax);
    if (show) CallLineRoutine(d, x, w.ymin, x, w.ymax);
  }
  if (horizontal) {
    if (was) CallLineRoutine(d, w.xmin, c.crosshairY, w.xmax, c.crosshairY);
    if (show) CallLineRoutine(d, w.xmin, y, w.xmax, y);
  }
  SetNormalMode(d);
  c.crosshairShown = show ? 1 : 0;
  c.crosshairX = x;
  c.crosshairY = y;
}

// Draws the arrow for logical (x, y) when it fits; false when the cursor is to
// be hidden instead.
bool ShowArrow(Driver& d, int16_t x, int16_t y) {
  d.s.CursorX = x;
  d.s.CursorY = y;
  if (static_cast<int16_t>(x - d.s.ClipWindow.xmin) < 0 || static_cast<int16_t>(y - d.s.ClipWindow.ymin) < 0)
    return false;
  int16_t px = MapColumn(d, x), py = MapRow(d, y);
  // A tip mapped left of or above the screen would put the sprite, and what it
  // saves and restores, anywhere in video memory: hidden like one off the right.
  if (px < 0 || py < 0 || px > LastArrowColumn || py >= ScreenMaxY) return false;
  uint8_t rows = py <= LastFullArrowRow ? CursorRows : static_cast<uint8_t>(ScreenMaxY - py);
  DrawCursorSprite(d, rows, px, py);
  return true;
}

}  // namespace

void DrawCursorSprite(Driver& d, uint8_t rows, int16_t px, int16_t py) {
  CursorSprite& sprite = d.s.cursor.sprite;
  sprite.rows = rows > CursorRows ? CursorRows : rows;  // the masks have no more
  BuildShiftedMasks(sprite, static_cast<uint8_t>(static_cast<uint16_t>(px) & 7u));
  PixelAddress a = LocatePixel(d, px, py);
  sprite.offset = a.at.offset;
  sprite.bank = a.bank;

  // Save-under: each read loads all four planes into the latches, each write in
  // mode 1 stores them into bank 2; only the read bank follows the screen.
  SetLatchCopyMode(d);
  d.m.out8(port::Bank, static_cast<uint8_t>((sprite.bank << 4) | CursorSaveBank));
  WalkSprite(d, sprite, ReadBankStep, [&](FarPtr at, uint8_t i) {
    (void)d.m.read8(at);
    d.m.write8(SaveAreaByte(i), 0);
  });

  SetClearMode(d);
  SelectBank(d, sprite.bank);
  WalkSprite(d, sprite, BothBanksStep, [&](FarPtr at, uint8_t i) { WriteMasked(d, at, sprite.andMask[i]); });

  ResetWriteMode(d);
  SelectBank(d, sprite.bank);
  WalkSprite(d, sprite, BothBanksStep, [&](FarPtr at, uint8_t i) { WriteMasked(d, at, sprite.orMask[i]); });

  ResetBank(d);
}

void RemoveCursorSprite(Driver& d) {
  const CursorSprite& sprite = d.s.cursor.sprite;
  // Reads from the save-under in bank 2, writes of the latches to the arrow's
  // bytes; only the write bank follows the screen.
  SetLatchCopyMode(d);
  SelectBank(d, sprite.bank);
  ReadBank2KeepWriteBank(d);
  WalkSprite(d, sprite, WriteBankStep, [&](FarPtr at, uint8_t i) {
    (void)d.m.read8(SaveAreaByte(i));
    d.m.write8(at, 0);
  });
  ResetWriteMode(d);
  ResetBank(d);
}

// The arrow comes off first and goes on last, so it never saves or covers a
// crosshair pixel that is about to change.
void PlaceCursor(Driver& d, uint8_t show, int16_t x, int16_t y) {
  if (show == 0) x = y = HiddenCoordinate;
  if (d.s.CursorVisible == 1) RemoveCursorSprite(d);
  UpdateCrosshair(d, show != 0, x, y);
  if (show != 0 && ShowArrow(d, x, y)) {
    d.s.CursorVisible = 1;
    return;
  }
  d.s.CursorVisible = 0;
  d.s.CursorX = HiddenCoordinate;
  d.s.CursorY = HiddenCoordinate;
}

uint8_t SetCursorStyle(Driver& d, uint8_t style) {
  PlaceCursor(d, 0, 0, 0);
  uint8_t previous = d.s.CursorStyle;
  d.s.CursorStyle = style;
  return previous;
}

}  // namespace sis::driver
