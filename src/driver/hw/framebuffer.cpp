/*
 * Programs the bank, sequencer and graphics controller registers; callers pick a preset before
 * touching video memory, and registers a preset does not name keep their earlier values.
 */
#include "driver/hw/framebuffer.h"

namespace sis::driver {

void ResetBank(Driver& d) { d.m.out8(port::Bank, 0); }

PixelAddress LocatePixel(Driver& d, int16_t x, int16_t y) { return AddressAndSelect(d, x, y); }

PixelAddress AddressPixel(Driver& d, int16_t x, int16_t y) { return AddressAndSelect(d, x, y); }

// Index to the index port, then the value to the data port beside it.
void WriteSequencer(Driver& d, uint8_t index, uint8_t value) {
  d.m.out8(port::SequencerIndex, index);
  d.m.out8(port::SequencerIndex + 1, value);
}

void WriteGraphics(Driver& d, uint8_t index, uint8_t value) {
  d.m.out8(port::GraphicsIndex, index);
  d.m.out8(port::GraphicsIndex + 1, value);
}

// Leaves the write mode alone, so write mode 0 must already be in force for the function to apply.
void ApplyDrawMode(Driver& d) {
  WriteSequencer(d, reg::MapMask, d.s.PlaneMask);
  WriteGraphics(d, reg::FunctionSelect, d.s.DrawFunction);
}

void SelectXorFunction(Driver& d) { WriteGraphics(d, reg::FunctionSelect, FunctionXor); }

// The map mask stays as the last drawing set it.
void ResetWriteMode(Driver& d) {
  WriteGraphics(d, reg::FunctionSelect, FunctionOr);
  WriteGraphics(d, reg::Mode, WriteMode0);
}

// In write mode 1 a write stores the latches and ignores the CPU's byte, so each write needs a
// read of the source first.
void SetLatchCopyMode(Driver& d) {
  WriteSequencer(d, reg::MapMask, AllPlanes);
  WriteGraphics(d, reg::Mode, WriteMode1);
}

void EnableAllPlanes(Driver& d) { WriteSequencer(d, reg::MapMask, AllPlanes); }

void SetClearMode(Driver& d) {
  WriteSequencer(d, reg::MapMask, AllPlanes);
  WriteGraphics(d, reg::FunctionSelect, FunctionAnd);
  WriteGraphics(d, reg::Mode, WriteMode0);
}

bool SetVideoMode39(Driver& d) {
  Regs r;
  r.ax = bios::DriverMode;  // AH = 00h set mode, AL = 0x39
  d.m.int10(r);
  Regs q;
  q.setAh(bios::GetMode);
  d.m.int10(q);
  // On a mismatch the bank register is left untouched.
  if (q.al() != bios::DriverMode) return false;
  ResetBank(d);
  return true;
}

}  // namespace sis::driver
