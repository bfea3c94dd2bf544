// The machine interface of the native build: everything the driver does to the
// outside world goes through this type. It binds the driver at compile time to
// the emulated PC, so a video byte access inlines down to a few instructions.
#pragma once

#include <cstdint>

#include "platform/machine_types.h"
#include "platform/pc.h"

namespace sis {

class Machine {
 public:
  Machine() = default;
  Machine(platform::Pc& pc, uint16_t codeSegment, uint16_t dataSegment)
      : pc_(&pc), codeSegment_(codeSegment), dataSegment_(dataSegment) {}

  uint8_t in8(uint16_t port) const { return pc_->in8(port); }
  [[gnu::always_inline]] void out8(uint16_t port, uint8_t value) { pc_->out8(port, value); }

  // Segment 0xA000 is the window from end to end: its accesses go straight to
  // the adapter, the driver's most frequent path.
  uint8_t read8(FarPtr p) {
    if (p.segment == platform::Pc::WindowSegment) return pc_->adapter().windowRead(p.offset);
    return pc_->read8(p.segment, p.offset);
  }
  void write8(FarPtr p, uint8_t v) {
    if (p.segment == platform::Pc::WindowSegment) {
      pc_->adapter().windowWrite(p.offset, v);
      return;
    }
    pc_->write8(p.segment, p.offset, v);
  }
  uint16_t read16(FarPtr p) { return pc_->read16(p.segment, p.offset); }
  void write16(FarPtr p, uint16_t v) { pc_->write16(p.segment, p.offset, v); }

  // `count` byte accesses from p upward within p's segment: a latch-loading
  // read and a write of v at each address, or the writes alone. The same as
  // the single accesses in that order, done as one block.
  void readWrite8Run(FarPtr p, uint32_t count, uint8_t v) { pc_->readWrite8Run(p.segment, p.offset, count, v); }
  void write8Run(FarPtr p, uint32_t count, uint8_t v) { pc_->write8Run(p.segment, p.offset, count, v); }
  // `rows` such runs of `count` read-write pairs, the k-th from p.offset +
  // k * stride in p's segment, one after the other: the rows of a rectangle.
  void readWrite8Rows(FarPtr p, uint16_t rows, uint16_t stride, uint16_t count, uint8_t v) {
    pc_->readWrite8Rows(p.segment, p.offset, rows, stride, count, v);
  }

  void int21(Regs& r) { pc_->int21(r); }
  void int10(Regs& r) { pc_->int10(r); }

  // Where the image was loaded: the code segment and the data segment behind it.
  uint16_t codeSegment() const { return codeSegment_; }
  uint16_t dataSegment() const { return dataSegment_; }

 private:
  platform::Pc* pc_ = nullptr;
  uint16_t codeSegment_ = 0;
  uint16_t dataSegment_ = 0;
};

}  // namespace sis
