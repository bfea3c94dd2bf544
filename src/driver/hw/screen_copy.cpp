#include "driver/hw/screen_copy.h"

#include "driver/hw/framebuffer.h"

namespace sis::driver {

namespace {

inline int16_t Clamp(int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Copies the saved geometry's rows between the screen and the SaveArea in
// write mode 1: a read loads the four latches, any write stores them. The
// screen side walks rows of the saved width, 160 bytes apart, stepping its
// bank by screenStep whenever its offset wraps; the SaveArea side runs on
// continuously and never reaches the bank's end.
void CopyRows(Driver& d, bool toSaveArea, uint8_t screenStep) {
  const SavedRectGeometry& g = d.s.screen.SavedRect;
  FarPtr screen{g.screenOffset, VideoSegment};
  FarPtr area{SaveAreaOffset, VideoSegment};
  uint16_t rowGap = static_cast<uint16_t>(BytesPerRow - g.width);
  auto stepScreen = [&] { d.m.out8(port::Bank, static_cast<uint8_t>(d.m.in8(port::Bank) + screenStep)); };
  for (uint16_t row = 0; row < g.rows; ++row) {
    if (row != 0) {
      uint16_t before = screen.offset;
      screen.offset = static_cast<uint16_t>(screen.offset + rowGap);
      if (screen.offset < before) stepScreen();
    }
    for (uint16_t n = g.width; n != 0; --n) {
      if (toSaveArea) {
        (void)d.m.read8(screen);
        d.m.write8(area, 0);
      } else {
        (void)d.m.read8(area);
        d.m.write8(screen, 0);
      }
      ++area.offset;
      if (++screen.offset == 0) stepScreen();
    }
  }
}

// One screen row into the next 160 bytes of the band: a byte is the OR of the
// four planes' bytes, plane 3 first. The row is read once per plane, from the
// same start and bank, so the read map is selected four times a row rather
// than four times a byte; the walk leaves the offset and the bank at the next
// row, since rows follow one another in video memory. The OR is gathered four
// bytes to a word, first byte lowest, which keeps the stores few.
void CaptureRow(Driver& d, FarPtr& at, FarPtr& out) {
  constexpr uint16_t Words = BytesPerRow / 4;
  std::array<uint32_t, Words> any;
  const uint8_t rowBank = d.m.in8(port::Bank);
  const FarPtr rowStart = at;
  for (uint8_t plane = 4; plane != 0;) {
    --plane;
    d.m.out8(port::Bank, rowBank);
    at = rowStart;
    WriteGraphics(d, reg::ReadMapSelect, plane);
    for (uint16_t i = 0; i < Words; ++i) {
      uint32_t v = 0;
      for (uint8_t k = 0; k < 32; k = static_cast<uint8_t>(k + 8)) {
        v |= static_cast<uint32_t>(d.m.read8(at)) << k;
        NextByte(d, at);
      }
      any[i] = plane == 3 ? v : any[i] | v;
    }
  }
  for (uint16_t i = 0; i < Words; ++i) {
    d.m.write16(out, static_cast<uint16_t>(any[i]));
    out.offset = static_cast<uint16_t>(out.offset + 2);
    d.m.write16(out, static_cast<uint16_t>(any[i] >> 16));
    out.offset = static_cast<uint16_t>(out.offset + 2);
  }
}

void ClearRow(Driver& d, FarPtr& out) {
  for (uint16_t i = 0; i < BytesPerRow; i = static_cast<uint16_t>(i + 2)) {
    d.m.write16(out, 0);
    out.offset = static_cast<uint16_t>(out.offset + 2);
  }
}

}  // namespace

// A rectangle beyond the screen is cut to it, and one of more bytes than the
// SaveArea holds keeps only the rows that fit, so the copy never leaves the
// SaveArea. Corners out of order, or a rectangle wholly off the screen, save
// nothing and drop what was saved before.
void SaveRect(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  ScreenState& s = d.s.screen;
  if (x1 > x2 || y1 > y2 || x1 > ScreenMaxX || x2 < 0 || y1 > ScreenMaxY || y2 < 0) {
    s.SaveRectValid = 0;
    return;
  }
  x1 = Clamp(x1, 0, ScreenMaxX);
  x2 = Clamp(x2, 0, ScreenMaxX);
  y1 = Clamp(y1, 0, ScreenMaxY);
  y2 = Clamp(y2, 0, ScreenMaxY);

  s.SaveRectValid = SaveRectHeld;
  SetLatchCopyMode(d);
  x1 = static_cast<int16_t>(x1 & ~7);
  PixelAddress first = LocatePixel(d, x1, y1);
  SavedRectGeometry& g = s.SavedRect;
  g.screenOffset = first.at.offset;
  g.bank = first.bank;
  g.width = static_cast<uint16_t>(static_cast<uint16_t>(x2 - x1) / 8u + 1u);
  g.rows = static_cast<uint16_t>(y2 - y1 + 1);
  uint16_t fit = static_cast<uint16_t>(SaveAreaBytes / g.width);
  if (g.rows > fit) g.rows = fit;

  KeepReadBankWriteBank2(d);
  CopyRows(d, true, ReadBankStep);
  ResetWriteMode(d);
  ResetBank(d);
}

void RestoreRect(Driver& d) {
  ScreenState& s = d.s.screen;
  if (s.SaveRectValid == 0) return;
  s.SaveRectValid = 0;
  SetLatchCopyMode(d);
  SelectBank(d, static_cast<uint8_t>(s.SavedRect.bank));
  ReadBank2KeepWriteBank(d);
  CopyRows(d, false, WriteBankStep);
  ResetWriteMode(d);
  ResetBank(d);
}

// Without a BandBuffer the descriptor names segment 0 and nothing is written.
// A count above the buffer's 102 rows is cut to them, so the clear and the
// capture stay inside the block. Rows outside 0 to 1023 are left at 0.
void CaptureBand(Driver& d, int16_t first, uint16_t count, FarPtr descriptor) {
  ResetWriteMode(d);
  EnableAllPlanes(d);
  FarPtr buffer = d.s.BandBuffer;
  d.m.write16(FarPtr{static_cast<uint16_t>(descriptor.offset + BandDescriptorOffsetWord), descriptor.segment},
              buffer.offset);
  d.m.write16(FarPtr{static_cast<uint16_t>(descriptor.offset + BandDescriptorSegmentWord), descriptor.segment},
              buffer.segment);
  d.m.write16(FarPtr{static_cast<uint16_t>(descriptor.offset + BandDescriptorRowBytesWord), descriptor.segment},
              BytesPerRow);
  if (buffer.segment == 0) return;

  uint16_t rows = count;
  if (rows > BandBufferRows) rows = BandBufferRows;
  FarPtr out = buffer;
  FarPtr at{0, VideoSegment};
  bool addressed = false;
  for (uint16_t i = 0; i < rows; ++i) {
    int32_t y = static_cast<int32_t>(first) + i;
    if (y < 0 || y > ScreenMaxY) {
      ClearRow(d, out);
      continue;
    }
    // Rows on the screen are consecutive in video memory: one address, then
    // the walk runs straight on.
    if (!addressed) {
      at = AddressPixel(d, 0, static_cast<int16_t>(y)).at;
      addressed = true;
    }
    CaptureRow(d, at, out);
  }
}

}  // namespace sis::driver
