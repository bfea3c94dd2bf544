#include "driver/figures/bit_image.h"

#include "driver/hw/framebuffer.h"
#include "driver/state/drawing_state.h"

namespace sis::driver {

namespace {

constexpr uint8_t MirrorTopToBottom = 4;  // orientation bit: mirror first, then turn by the rest
constexpr uint8_t QuarterTurnLeft = 1;
constexpr uint8_t QuarterTurnRight = 3;
constexpr uint32_t OrientLimit = 0x10000;  // (W + 8) x (H + 8) must stay below it

int16_t Add(int16_t a, int16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b)); }
int16_t Sub(int16_t a, int16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a) - static_cast<uint16_t>(b)); }
uint16_t Mul(uint16_t a, uint16_t b) { return static_cast<uint16_t>(static_cast<uint32_t>(a) * b); }

FarPtr Advance(FarPtr p, uint16_t bytes) { return FarPtr{static_cast<uint16_t>(p.offset + bytes), p.segment}; }

// Image pixels or rows that e logical units reach into, rounded up.
int16_t Cut(Driver& d, int16_t e) {
  if (e <= 0) return 0;
  uint16_t s = d.s.ScaleDivisor;
  if (s == 1) return e;
  return ScaleOffset(d, static_cast<int16_t>(static_cast<uint16_t>(e) + s - 1u));
}

// The ScaleMap lookup extended to offsets left of or above the window by symmetry.
int16_t SignedScaleOffset(Driver& d, int16_t c) {
  if (c >= 0) return ScaleOffset(d, c);
  return Sub(0, ScaleOffset(d, Sub(0, c)));
}

// The drawn part of the image, spill byte included, lies on the screen.
bool OnScreen(int16_t column, int16_t row, int16_t rows, int16_t bytes) {
  int32_t right = static_cast<int32_t>(column) + 8 * static_cast<int32_t>(bytes);
  int32_t bottom = static_cast<int32_t>(row) + rows;
  return column >= 0 && row >= 0 && right <= ScreenWidth && bottom <= ScreenRows;
}

// Source rows into BandBufferUpperHalf, the last row first.
void CopyRowsReversed(Driver& d, FarPtr from, FarPtr to, uint16_t stride, uint16_t rows) {
  for (uint16_t k = 0; k < rows; ++k) {
    FarPtr src = Advance(from, Mul(static_cast<uint16_t>(rows - 1u - k), stride));
    for (uint16_t i = 0; i < stride; ++i)
      d.m.write8(Advance(to, static_cast<uint16_t>(k * stride + i)), d.m.read8(Advance(src, i)));
  }
}

}  // namespace

bool BitImageFitsBand(const Driver& d, uint16_t widthMinus1, uint16_t heightMinus1) {
  uint32_t w = static_cast<uint32_t>(widthMinus1) + 1u + 8u, h = static_cast<uint32_t>(heightMinus1) + 1u + 8u;
  return d.s.BandBuffer.segment != 0 && w * h < OrientLimit;
}

FarPtr OrientBitImage(Driver& d, FarPtr image, uint16_t widthMinus1, uint16_t heightMinus1, uint8_t code) {
  uint16_t w = static_cast<uint16_t>(widthMinus1 + 1u), h = static_cast<uint16_t>(heightMinus1 + 1u);
  uint16_t sourceStride = static_cast<uint16_t>((widthMinus1 >> 3) + 1u);
  FarPtr source = image;
  if (code & MirrorTopToBottom) {
    CopyRowsReversed(d, image, d.s.BandBufferUpperHalf, sourceStride, h);
    source = d.s.BandBufferUpperHalf;
    code = static_cast<uint8_t>((code ^ 2u) & 3u);
    if (code == 0) return d.s.BandBufferUpperHalf;
  }

  // The clear as the system sizes it, kept within the first half: at its
  // largest the formula reaches two bytes into the mirrored copy.
  uint16_t area = Mul(static_cast<uint16_t>(w + 8u), static_cast<uint16_t>(h + 8u));
  uint16_t words = static_cast<uint16_t>((((area >> 3) + 1u) >> 1) + 1u);
  uint16_t halfWords = static_cast<uint16_t>(d.s.BandBufferUpperHalf.offset >> 1);
  if (words > halfWords) words = halfWords;
  FarPtr band = d.s.BandBuffer;
  for (uint16_t i = 0; i < words; ++i) d.m.write16(Advance(band, static_cast<uint16_t>(i * 2u)), 0);

  bool quarter = code == QuarterTurnLeft || code == QuarterTurnRight;
  uint16_t stride = quarter ? static_cast<uint16_t>((heightMinus1 >> 3) + 1u) : sourceStride;
  for (uint16_t k = 0; k < h; ++k) {
    FarPtr row = Advance(source, Mul(k, sourceStride));
    uint8_t bits = 0;
    for (uint16_t j = 0; j < w; ++j) {
      if ((j & 7u) == 0) bits = d.m.read8(Advance(row, static_cast<uint16_t>(j >> 3)));
      if ((bits & PixelBitMasks[j & 7u]) == 0) continue;
      uint16_t column, line;
      if (code == QuarterTurnLeft) {
        column = k;
        line = static_cast<uint16_t>(widthMinus1 - j);
      } else if (code == QuarterTurnRight) {
        column = static_cast<uint16_t>(heightMinus1 - k);
        line = j;
      } else {
        column = static_cast<uint16_t>(widthMinus1 - j);
        line = static_cast<uint16_t>(heightMinus1 - k);
      }
      FarPtr at = Advance(band, static_cast<uint16_t>(Mul(line, stride) + (column >> 3)));
      d.m.write8(at, static_cast<uint8_t>(d.m.read8(at) | PixelBitMasks[column & 7u]));
    }
  }
  return band;
}

void BlitBitImage(Driver& d, FarPtr image, uint16_t rows, uint16_t bytesPerRow, int16_t column, int16_t row) {
  ApplyDrawMode(d);
  FarPtr at = AddressPixel(d, column, row).at;
  uint8_t shift = static_cast<uint8_t>(column & 7);
  uint16_t rowStep = static_cast<uint16_t>(BytesPerRow - bytesPerRow);
  FarPtr src = image;
  for (uint16_t r = 0; r < rows; ++r) {
    if (shift == 0) {
      for (uint16_t i = 0; i < bytesPerRow; ++i) {
        WriteMasked(d, at, d.m.read8(src));
        ++src.offset;
        NextByte(d, at);
      }
    } else {
      // Each screen byte takes the low bits of the previous image byte and the
      // high bits of this one; the last byte's low bits spill into one more.
      uint8_t carry = 0;
      for (uint16_t i = 0; i < bytesPerRow; ++i) {
        uint8_t b = d.m.read8(src);
        WriteMasked(d, at, static_cast<uint8_t>((b >> shift) | (carry << (8 - shift))));
        carry = b;
        ++src.offset;
        NextByte(d, at);
      }
      WriteMasked(d, at, static_cast<uint8_t>(carry << (8 - shift)));
    }
    uint16_t before = at.offset;
    at.offset = static_cast<uint16_t>(at.offset + rowStep);
    if (at.offset < before) StepBanksForward(d);
  }
}

void DrawBitmapRel(Driver& d, FarPtr image, int16_t rows, int16_t bytesPerRow, int16_t dx, int16_t dy,
                   uint16_t widthMinus1, uint16_t heightMinus1, uint8_t orientation) {
  const Rect16& w = d.s.ClipWindow;
  int16_t x = Add(d.s.CurrentPosition.x, dx), y = Add(d.s.CurrentPosition.y, dy);
  d.s.CurrentPosition = Point16{x, y};
  if (x > w.xmax || y > w.ymax) return;

  uint16_t s = d.s.ScaleDivisor;
  uint16_t extent = Mul(static_cast<uint16_t>(bytesPerRow), 8);
  if (s != 1) extent = Mul(extent, s);
  int16_t xe = Add(x, static_cast<int16_t>(extent));
  if (xe < w.xmin) return;
  int16_t ye = Add(y, static_cast<int16_t>(Mul(static_cast<uint16_t>(rows), s)));
  if (ye < w.ymin) return;

  int16_t bottomCut = Cut(d, Sub(Sub(ye, 1), w.ymax));
  int16_t topCut = Cut(d, Sub(w.ymin, y));
  int16_t rightCut = Cut(d, Sub(Sub(xe, 1), w.xmax));
  int16_t leftCut = Cut(d, Sub(w.xmin, x));
  int16_t row = Add(Add(SignedScaleOffset(d, Sub(y, w.ymin)), d.s.Origin.y), topCut);
  int16_t column = Add(SignedScaleOffset(d, Sub(x, w.xmin)), d.s.Origin.x);

  // Whole image rows are dropped at the top and bottom, whole image bytes at
  // the sides; a side that needs no cut leaves one blit for the whole image.
  bool byRow = leftCut != 0 || rightCut != 0;
  int16_t bytes = bytesPerRow;
  uint16_t leftBytes = 0;
  if (byRow) {
    leftBytes = static_cast<uint16_t>(static_cast<uint16_t>(leftCut + 7) >> 3);
    uint16_t rightBytes = static_cast<uint16_t>(static_cast<uint16_t>(rightCut + 7) >> 3);
    bytes = Sub(Sub(bytesPerRow, static_cast<int16_t>(leftBytes)), static_cast<int16_t>(rightBytes));
    if (bytes <= 0) return;
    rows = Sub(rows, bottomCut);
    if (rows <= 0) return;
    rows = Sub(rows, topCut);
    if (rows <= 0) return;
    column = Add(column, static_cast<int16_t>(Mul(leftBytes, 8)));
  } else {
    rows = Sub(rows, Add(topCut, bottomCut));
    if (rows <= 0) return;
  }

  // Outside what the host promises, drawing nothing: an image that does not
  // lie wholly on the screen, or an orientation without room to build it.
  if (bytes <= 0 || !OnScreen(column, row, rows, bytes)) return;
  FarPtr from = image;
  if (orientation != 0) {
    if (!BitImageFitsBand(d, widthMinus1, heightMinus1)) return;
    from = OrientBitImage(d, image, widthMinus1, heightMinus1, orientation);
  }
  from = Advance(
      from, static_cast<uint16_t>(Mul(static_cast<uint16_t>(bytesPerRow), static_cast<uint16_t>(topCut)) + leftBytes));

  if (!byRow) {
    BlitBitImage(d, from, static_cast<uint16_t>(rows), static_cast<uint16_t>(bytes), column, row);
    return;
  }
  for (int16_t r = 0; r < rows; ++r) {
    BlitBitImage(d, from, 1, static_cast<uint16_t>(bytes), column, Add(row, r));
    from = Advance(from, static_cast<uint16_t>(bytesPerRow));
  }
}

}  // namespace sis::driver
