#include "driver/frame/lifecycle.h"

#include "driver/hw/color.h"
#include "driver/hw/framebuffer.h"
#include "driver/hw/registers.h"

namespace sis::driver {

namespace {

constexpr uint16_t PlacementProbe = 0xFF00;  // more than DOS can ever grant below 640 KB
constexpr uint32_t FullSegmentWords = 0x8000;
constexpr uint8_t GraphicsEntered = 0xFF;

bool DosAllocate(Driver& d, uint16_t paragraphs, uint16_t* segment, uint16_t* error, uint16_t* largest) {
  Regs r;
  r.setAh(dos::Allocate);
  r.bx = paragraphs;
  d.m.int21(r);
  if (r.carry) {
    *error = r.ax;
    if (largest) *largest = r.bx;
    return false;
  }
  *segment = r.ax;
  return true;
}

void DosFree(Driver& d, uint16_t segment) {
  Regs r;
  r.setAh(dos::Free);
  r.es = segment;
  d.m.int21(r);
}

void FreeBandBuffer(Driver& d) {
  if (d.s.BandBuffer.segment == 0) return;
  DosFree(d, d.s.BandBuffer.segment);
  d.s.BandBuffer.segment = 0;
  d.s.BandBufferUpperHalf.segment = 0;
}

bool AllocateBandBuffer(Driver& d, FarPtr bandSegment, FarPtr status) {
  if (d.s.BandBuffer.segment == 0) {
    uint16_t segment = 0, error = 0;
    if (!PlaceBlockHigh(d, BandBufferParagraphs, &segment, &error)) {
      d.m.write8(status, static_cast<uint8_t>(error));
      return false;
    }
    d.s.BandBuffer = FarPtr{0, segment};
    d.s.BandBufferUpperHalf = FarPtr{BandBufferUpperHalfOffset, segment};
  }
  d.m.write16(bandSegment, d.s.BandBuffer.segment);
  d.m.write8(status, 0);
  return true;
}

void StoreZeroWords(Driver& d, uint8_t bankRegister, uint32_t words) {
  d.m.out8(port::Bank, bankRegister);
  // The words' bytes in address order, low byte first, as one block.
  d.m.write8Run(FarPtr{0, VideoSegment}, words * 2u, 0);
}

void EnterGraphicsMode(Driver& d, FarPtr bandSegment, FarPtr status) {
  Regs q;
  q.setAh(bios::GetMode);
  d.m.int10(q);
  d.s.SavedVideoMode = q.al();
  d.s.SavedVideoPage = q.bh();
  // A mode that does not read back as 0x39 has no status code; the open goes on
  // as after a success.
  (void)SetVideoMode39(d);
  if (!AllocateBandBuffer(d, bandSegment, status)) return;
  // Write mode 0 with AND and data 0 clears every enabled plane whatever the
  // latches hold. The visible screen is 2.5 banks; bank 2 goes first, and its
  // off-screen half, which holds saved screen areas, is left alone.
  SetClearMode(d);
  StoreZeroWords(d, 0x02, FullSegmentWords / 2);
  StoreZeroWords(d, 0x01, FullSegmentWords);
  StoreZeroWords(d, 0x00, FullSegmentWords);
  ResetWriteMode(d);
  d.m.write8(status, 0);
}

void RestoreVideoMode(Driver& d) {
  Regs mode;
  mode.setAh(bios::SetMode);
  mode.setAl(d.s.SavedVideoMode);
  d.m.int10(mode);
  Regs page;
  page.setAh(bios::SelectPage);
  page.setAl(d.s.SavedVideoPage);
  d.m.int10(page);
  Regs cursor;
  cursor.setAh(bios::SetCursor);
  cursor.setBh(d.s.SavedVideoPage);
  cursor.dx = 0;
  d.m.int10(cursor);
}

}  // namespace

uint16_t ScaleMapParagraphsFor(uint16_t maxScale) {
  uint32_t product = static_cast<uint32_t>(maxScale) * static_cast<uint32_t>(ScreenWidth);
  if (product >= 1 && product <= 0xFFFF) return static_cast<uint16_t>(product / 8 + 1);
  return static_cast<uint16_t>(FullSegmentWords * 2 / 16 + 1);
}

// A refused request for more than exists tells the size L of the largest free
// block; a spacer of L - 2 - n paragraphs then takes its lower part, so the
// wanted block lands on top and the free memory below stays in one piece.
bool PlaceBlockHigh(Driver& d, uint16_t paragraphs, uint16_t* segment, uint16_t* error) {
  uint16_t probe = 0, largest = 0;
  if (DosAllocate(d, PlacementProbe, &probe, error, &largest)) {
    // DOS granted the probe: there is no size to place against, so give it
    // back and take the block wherever DOS puts it.
    DosFree(d, probe);
    return DosAllocate(d, paragraphs, segment, error, nullptr);
  }
  uint16_t spacer = 0;
  uint16_t spacerSize = static_cast<uint16_t>(largest - 2u - paragraphs);
  if (!DosAllocate(d, spacerSize, &spacer, error, nullptr)) return false;
  bool placed = DosAllocate(d, paragraphs, segment, error, nullptr);
  // The spacer goes back either way, so a failed placement loses no memory.
  DosFree(d, spacer);
  return placed;
}

uint16_t AllocateResources(Driver& d, FarPtr bandSegment, uint16_t maxScale, FarPtr status) {
  if (d.s.ScaleMapSegment == 0) {
    d.s.ScaleMapSegment = 0;
    d.s.ScaleMapParagraphs = 0;
    d.s.ScaleMapBuiltFor = NoScaleMap;
    if (maxScale != 1) {
      uint16_t n = ScaleMapParagraphsFor(maxScale);
      uint16_t segment = 0, error = 0;
      if (!PlaceBlockHigh(d, n, &segment, &error)) {
        d.m.write8(status, ScaleMapFailedStatus);
        return 0;
      }
      d.s.ScaleMapSegment = segment;
      d.s.ScaleMapParagraphs = n;
      // The identity mapping, as far as offsets within the block's segment reach.
      uint32_t words = static_cast<uint32_t>(n) * 8u;
      if (words > FullSegmentWords) words = FullSegmentWords;
      for (uint32_t i = 0; i < words; ++i)
        d.m.write16(FarPtr{static_cast<uint16_t>(i * 2u), segment}, static_cast<uint16_t>(i));
    }
  }
  AllocateBandBuffer(d, bandSegment, status);
  SetNormalMode(d);
  return 0;
}

uint16_t OpenGraphics(Driver& d, FarPtr bandSegment, uint16_t maxScale, FarPtr status) {
  AllocateResources(d, bandSegment, maxScale, status);
  if (d.s.GraphicsModeEntered == GraphicsEntered) {
    d.m.write8(status, 0);
  } else {
    d.s.GraphicsModeEntered = GraphicsEntered;
    EnterGraphicsMode(d, bandSegment, status);
  }
  d.s.StateStackDepth = 0;
  d.s.CursorVisible = 0;
  d.s.CursorStyle = 0;
  d.s.Color = 15;
  d.s.ScaleMapBuiltFor = NoScaleMap;
  d.s.BadColorFlag = 0;
  d.s.AlternateSymbolFlag = 0;
  d.s.ScaleDivisor = 1;
  SetNormalMode(d);
  return 0;
}

void CloseGraphics(Driver& d) {
  if (d.s.GraphicsModeEntered != 0) {
    d.s.GraphicsModeEntered = 0;
    RestoreVideoMode(d);
    FreeBandBuffer(d);
  }
  ReleaseResources(d);
}

// With the block gone there is no map to divide by: the scale goes back to 1,
// as SetScale leaves it while no block exists, so drawing never looks offsets
// up in memory that is no longer the driver's.
void ReleaseResources(Driver& d) {
  if (d.s.ScaleMapSegment != 0) {
    DosFree(d, d.s.ScaleMapSegment);
    d.s.ScaleMapSegment = 0;
    d.s.ScaleMapParagraphs = 0;
  }
  d.s.ScaleMapBuiltFor = NoScaleMap;
  d.s.ScaleDivisor = 1;
  FreeBandBuffer(d);
}

FarPtr GetBandBuffer(Driver& d) { return d.s.BandBuffer; }

}  // namespace sis::driver
