// The emulated PC: 1 MB of real-mode memory with the adapter's window at
// physical 0xA0000, the I/O ports, DOS and the video BIOS.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/adapter.h"
#include "platform/dos.h"
#include "platform/machine_types.h"
#include "platform/video_bios.h"
#include "platform/written_pages.h"

namespace sis::platform {

// What the CPU does to the bus while a watch is set: a count of every memory
// and port access, and the RAM bytes outside the window it writes. Off by
// default (one test of a null pointer an access); checks of a call's bounds
// set one, clear it between calls and read it afterwards.
struct AccessWatch {
  uint64_t accesses = 0;
  std::vector<uint32_t> ramWrites;  // linear addresses, in the order written

  void clear() {
    accesses = 0;
    ramWrites.clear();
  }
};

class Pc {
 public:
  static constexpr uint32_t MemoryBytes = 1u << 20;
  static constexpr uint32_t WindowBase = 0xA0000;
  static constexpr uint32_t WindowBytes = 0x10000;
  static constexpr uint16_t WindowSegment = WindowBase >> 4;

  Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  uint8_t read8(uint32_t linear) {
    linear &= MemoryBytes - 1;
    if (watch_ != nullptr) [[unlikely]]
      ++watch_->accesses;
    if (linear - WindowBase < WindowBytes) return adapter_.windowRead(static_cast<uint16_t>(linear - WindowBase));
    return ram_[linear];
  }
  void write8(uint32_t linear, uint8_t value) {
    linear &= MemoryBytes - 1;
    if (watch_ != nullptr) [[unlikely]]
      noteWrite(linear);
    if (linear - WindowBase < WindowBytes) {
      adapter_.windowWrite(static_cast<uint16_t>(linear - WindowBase), value);
      return;
    }
    written_.note(linear);
    ram_[linear] = value;
  }
  uint8_t read8(uint16_t segment, uint16_t offset) { return read8(LinearAddress(segment, offset)); }
  void write8(uint16_t segment, uint16_t offset, uint8_t value) { write8(LinearAddress(segment, offset), value); }
  // A word access at offset 0xFFFF takes its high byte from offset 0 of the same
  // segment, as a real-mode word access with segment wrap-around does.
  uint16_t read16(uint16_t segment, uint16_t offset) {
    uint32_t linear = LinearAddress(segment, offset);
    if (offset != 0xFFFF && PlainWord(linear)) return static_cast<uint16_t>(ram_[linear] | (ram_[linear + 1] << 8));
    return static_cast<uint16_t>(read8(segment, offset) | (read8(segment, static_cast<uint16_t>(offset + 1)) << 8));
  }
  void write16(uint16_t segment, uint16_t offset, uint16_t value) {
    uint32_t linear = LinearAddress(segment, offset);
    if (offset != 0xFFFF && PlainWord(linear)) {
      written_.note(linear, 2);
      ram_[linear] = static_cast<uint8_t>(value);
      ram_[linear + 1] = static_cast<uint8_t>(value >> 8);
      return;
    }
    write8(segment, offset, static_cast<uint8_t>(value));
    write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }

  // Runs of byte accesses from segment:offset upward, the offset wrapping
  // within the segment: `count` reads each followed by a write of `value` at
  // the same address, or `count` writes alone. Segment 0xA000 is the window
  // from end to end and goes to the adapter's runs; other memory byte by byte.
  void readWrite8Run(uint16_t segment, uint16_t offset, uint32_t count, uint8_t value) {
    if (segment == WindowSegment) {
      if (watch_ != nullptr) [[unlikely]]
        watch_->accesses += 2 * uint64_t{count};
      adapter_.windowReadWriteRun(offset, count, value);
      return;
    }
    for (; count != 0; --count, ++offset) {
      (void)read8(segment, offset);
      write8(segment, offset, value);
    }
  }
  void write8Run(uint16_t segment, uint16_t offset, uint32_t count, uint8_t value) {
    if (segment == WindowSegment) {
      if (watch_ != nullptr) [[unlikely]]
        watch_->accesses += count;
      adapter_.windowWriteRun(offset, count, value);
      return;
    }
    for (; count != 0; --count, ++offset) write8(segment, offset, value);
  }

  // `rows` read-write runs of `count` bytes, the k-th from offset + k * stride
  // in the same segment, one after the other.
  void readWrite8Rows(uint16_t segment, uint16_t offset, uint16_t rows, uint16_t stride, uint16_t count,
                      uint8_t value) {
    if (segment == WindowSegment) {
      if (watch_ != nullptr) [[unlikely]]
        watch_->accesses += 2 * uint64_t{rows} * count;
      adapter_.windowReadWriteRows(offset, rows, stride, count, value);
      return;
    }
    for (; rows != 0; --rows, offset = static_cast<uint16_t>(offset + stride))
      readWrite8Run(segment, offset, count, value);
  }

  uint8_t in8(uint16_t portNumber) const {
    if (watch_ != nullptr) [[unlikely]]
      ++watch_->accesses;
    return adapter_.in8(portNumber);
  }
  [[gnu::always_inline]] void out8(uint16_t portNumber, uint8_t value) {
    if (watch_ != nullptr) [[unlikely]]
      ++watch_->accesses;
    adapter_.out8(portNumber, value);
  }

  // Sets the watch (nullptr: none). Engines whose CPU writes RAM without
  // going through write8 report those writes with noteWrite.
  void watch(AccessWatch* w) { watch_ = w; }
  AccessWatch* watching() const { return watch_; }
  void noteWrite(uint32_t linear) {
    ++watch_->accesses;
    linear &= MemoryBytes - 1;
    if (linear - WindowBase >= WindowBytes) watch_->ramWrites.push_back(linear);
  }

  void int21(Regs& r) { dos_.call(r); }
  void int10(Regs& r) { bios_.call(r); }

  // Plain RAM outside the window, for loaders and for the real-mode engine.
  uint8_t* ram() { return ram_.get(); }
  const uint8_t* ram() const { return ram_.get(); }
  void copyIn(uint32_t linear, const void* data, size_t size);
  void copyOut(uint32_t linear, void* data, size_t size) const;

  // The plain RAM written through the bus and DOS since the last clear
  // (writes by a CPU through ram() are not among it).
  const WrittenPages& written() const { return written_; }
  void clearWritten() { written_.clear(); }

  Adapter& adapter() { return adapter_; }
  const Adapter& adapter() const { return adapter_; }
  Dos& dos() { return dos_; }
  const Dos& dos() const { return dos_; }
  VideoBios& bios() { return bios_; }
  const VideoBios& bios() const { return bios_; }

 private:
  // Both bytes of a word at linear and linear + 1 are plain memory: neither in
  // the window nor past the 1 MB wrap (the caller has excluded offset 0xFFFF).
  static bool PlainWord(uint32_t linear) {
    return linear + 1 < MemoryBytes && linear - WindowBase >= WindowBytes && linear + 1 - WindowBase >= WindowBytes;
  }

  std::unique_ptr<uint8_t[]> ram_;
  AccessWatch* watch_ = nullptr;
  WrittenPages written_;
  Adapter adapter_;
  Dos dos_;
  VideoBios bios_;
};

}  // namespace sis::platform
