// Addressing of the banked planar frame buffer and the write-mode presets.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "driver/hw/registers.h"

namespace sis::driver {

struct PixelAddress {
  FarPtr at;       // segment 0xA000 and the offset within the bank
  uint16_t byteX;  // x div 8
  uint8_t bank;    // 0 to 2 for on-screen pixels
};

// Offset of the row's first byte within its bank. Rows outside the screen are
// outside the host's contract; they get the same rule the table is built by,
// so the lookup never leaves the table.
inline uint16_t RowOffset(int16_t y) {
  uint16_t row = static_cast<uint16_t>(y);
  return row < RowTable.size() ? RowTable[row] : static_cast<uint16_t>(row * BytesPerRow);
}

inline uint8_t RowBank(int16_t y) {
  uint8_t bank = 0;
  if (y >= FirstRowOfBank1) bank = 1;
  if (y >= FirstRowOfBank2) bank = 2;
  return bank;
}

// Both banks, the read bank in the high nibble.
inline void SelectBank(Driver& d, uint8_t bank) { d.m.out8(port::Bank, static_cast<uint8_t>(bank * 16 + bank)); }
void ResetBank(Driver& d);

// Both the address computation and the write to the bank register.
// Inline for the one-pixel writer, which runs it for every pixel of an
// outline; the callers of AddressPixel and LocatePixel share one copy.
SIS_IMAGE_INLINE PixelAddress AddressAndSelect(Driver& d, int16_t x, int16_t y) {
  uint8_t bank = RowBank(y);
  uint16_t byteX = static_cast<uint16_t>(static_cast<uint16_t>(x) >> 3);
  uint16_t row = RowOffset(y);
  uint16_t offset = static_cast<uint16_t>(row + byteX);
  if (offset < row) ++bank;  // the row crosses into the next bank
  SelectBank(d, bank);
  return PixelAddress{FarPtr{offset, VideoSegment}, byteX, bank};
}
PixelAddress AddressPixel(Driver& d, int16_t x, int16_t y);
PixelAddress LocatePixel(Driver& d, int16_t x, int16_t y);

// Bank register read-modify-write steps of the walkers.
inline void StepBanksForward(Driver& d) {
  d.m.out8(port::Bank, static_cast<uint8_t>(d.m.in8(port::Bank) + BothBanksStep));
}
inline void StepBanksBack(Driver& d) {
  d.m.out8(port::Bank, static_cast<uint8_t>(d.m.in8(port::Bank) - BothBanksStep));
}
inline void StepReadBankForward(Driver& d) {
  d.m.out8(port::Bank, static_cast<uint8_t>(d.m.in8(port::Bank) + ReadBankStep));
}
inline void StepWriteBankForward(Driver& d) {
  d.m.out8(port::Bank, static_cast<uint8_t>(d.m.in8(port::Bank) + WriteBankStep));
}
inline void KeepReadBankWriteBank2(Driver& d) {
  d.m.out8(port::Bank, static_cast<uint8_t>((d.m.in8(port::Bank) & 0xF0) | 0x02));
}
inline void ReadBank2KeepWriteBank(Driver& d) {
  d.m.out8(port::Bank, static_cast<uint8_t>((d.m.in8(port::Bank) & 0x0F) | 0x20));
}

// Moves a walker one byte right or left, or one row down or up, stepping the
// banks when the 16-bit offset wraps.
inline void NextByte(Driver& d, FarPtr& at) {
  if (++at.offset == 0) StepBanksForward(d);
}
inline void PreviousByte(Driver& d, FarPtr& at) {
  if (at.offset-- == 0) StepBanksBack(d);
}
inline void NextRow(Driver& d, FarPtr& at) {
  uint16_t before = at.offset;
  at.offset = static_cast<uint16_t>(at.offset + BytesPerRow);
  if (at.offset < before) StepBanksForward(d);
}
inline void PreviousRow(Driver& d, FarPtr& at) {
  uint16_t before = at.offset;
  at.offset = static_cast<uint16_t>(at.offset - BytesPerRow);
  if (at.offset > before) StepBanksBack(d);
}

// A latch-loading read followed by the mask write: the graphics controller
// combines the mask with the latches by the selected function.
inline void WriteMasked(Driver& d, FarPtr at, uint8_t mask) {
  (void)d.m.read8(at);
  d.m.write8(at, mask);
}

// A row's run of whole bytes: each byte's latch-loading read and mask write,
// moving right with NextByte's bank step when the offset wraps. True when the
// banks stepped.
inline bool WriteMaskedRun(Driver& d, FarPtr& at, uint16_t count, uint8_t mask) {
  bool stepped = false;
  while (count != 0) {
    uint32_t room = WindowBytes - at.offset;
    uint16_t n = count < room ? count : static_cast<uint16_t>(room);
    d.m.readWrite8Run(at, n, mask);
    at.offset = static_cast<uint16_t>(at.offset + n);
    count = static_cast<uint16_t>(count - n);
    if (at.offset == 0) {
      StepBanksForward(d);
      stepped = true;
    }
  }
  return stepped;
}

void WriteSequencer(Driver& d, uint8_t index, uint8_t value);
void WriteGraphics(Driver& d, uint8_t index, uint8_t value);

// Write-mode presets; each programs only the registers it names.
void ApplyDrawMode(Driver& d);
void SelectXorFunction(Driver& d);
void ResetWriteMode(Driver& d);
void SetLatchCopyMode(Driver& d);
void EnableAllPlanes(Driver& d);
void SetClearMode(Driver& d);

// Sets BIOS mode 0x39 and checks it took; true on success.
bool SetVideoMode39(Driver& d);

}  // namespace sis::driver
