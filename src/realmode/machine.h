// The machine interface of the real-mode build: the driver runs as 16-bit x86
// code under DOS, so ports are IN and OUT, far memory goes through FS, and DOS
// and the video BIOS are software interrupts.
//
// The compiler assumes DS = ES = SS (the driver's data segment) and a clear
// direction flag; every sequence here that loads another segment register
// restores it before it ends.
#pragma once

#include <cstdint>

#include "platform/machine_types.h"

namespace sis {

class Machine {
  static constexpr uint32_t SegmentBytes = 0x10000;

 public:
  uint8_t in8(uint16_t port) const {
    uint8_t v;
    asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
    return v;
  }
  void out8(uint16_t port, uint8_t value) {
    // The jump gives the adapter the short delay it wants between an index
    // write and the data write that follows.
    asm volatile("outb %b0, %w1\n\tjmp 1f\n1:" : : "a"(value), "Nd"(port));
  }

  uint8_t read8(FarPtr p) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %b0"
                 : "=q"(v)
                 : "r"(p.segment), "r"(static_cast<uint32_t>(p.offset))
                 : "memory");
    return v;
  }
  void write8(FarPtr p, uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%1)"
                 :
                 : "r"(p.segment), "r"(static_cast<uint32_t>(p.offset)), "q"(v)
                 : "memory");
  }
  // Two byte accesses: a word at offset 0xFFFF wraps within its segment, which
  // a single word access would fault on.
  uint16_t read16(FarPtr p) {
    uint8_t lo = read8(p);
    uint8_t hi = read8(FarPtr{static_cast<uint16_t>(p.offset + 1), p.segment});
    return static_cast<uint16_t>(lo | (hi << 8));
  }
  void write16(FarPtr p, uint16_t v) {
    write8(p, static_cast<uint8_t>(v));
    write8(FarPtr{static_cast<uint16_t>(p.offset + 1), p.segment}, static_cast<uint8_t>(v >> 8));
  }

  // `count` byte accesses from p upward within p's segment: a latch-loading
  // read and a write of v at each address, or the writes alone. Each read
  // loads the latches for the write after it, so readWrite8Run goes byte by
  // byte. The writes alone go out four bytes at a time (REP STOSD): the
  // adapter takes a wider access as its bytes in address order, the same
  // writes with the same latches, in a quarter of the accesses.
  void readWrite8Run(FarPtr p, uint32_t count, uint8_t v) {
    if (count == 0) return;
    // LOOP counts in ECX (its address-size prefix); the accesses stay within
    // the segment. The read goes to AL, which is then set from AH again, so
    // the loop leaves no register that depends on what was read, and no flag
    // changed: the x86 engine can run it whole and give the same state.
    uint32_t di = p.offset, ax = v * 0x0101u;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "WindowReadWriteRun%=:\n\t"
        "movb %%es:(%%di), %%al\n\t"
        "movb %%ah, %%al\n\t"
        "stosb\n\t"
        "addr32 loop WindowReadWriteRun%=\n\t"
        "popw %%es"
        : "+D"(di), "+c"(count), "+a"(ax)
        : "r"(p.segment)
        : "memory");
  }
  void write8Run(FarPtr p, uint32_t count, uint8_t v) {
    while (count != 0) {
      // Up to the segment's end, then on from its start.
      uint32_t room = SegmentBytes - p.offset;
      uint32_t n = count < room ? count : room;
      uint32_t di = p.offset, dwords = n >> 2;
      asm volatile(
          "pushw %%es\n\t"
          "movw %w3, %%es\n\t"
          // The label names this store for the x86 engine, which finds it in
          // the link's symbols and may do the whole run at once.
          "WindowStoreRun%=:\n\t"
          "rep stosl\n\t"
          "movl %4, %%ecx\n\t"
          "rep stosb\n\t"
          "popw %%es"
          : "+D"(di), "+c"(dwords)
          : "a"(v * 0x01010101u), "r"(p.segment), "r"(n & 3u)
          : "memory");
      count -= n;
      p.offset = static_cast<uint16_t>(p.offset + n);
    }
  }

  // `rows` read-write runs of `count` bytes, the k-th from p.offset + k *
  // stride, one after the other: a loop of rows around readWrite8Run's loop,
  // with the same single accesses. The row loop counts in BP and changes no
  // flag but with its last DEC; the x86 engine finds it by its label and may
  // do all rows but the last at once.
  void readWrite8Rows(FarPtr p, uint16_t rows, uint16_t stride, uint16_t count, uint8_t v) {
    if (rows == 0 || count == 0) return;
    uint32_t di = p.offset, ax = v * 0x0101u, n = count, s = stride;
    uint16_t r = rows, segment = p.segment;
    // The memory operands are read before anything is pushed.
    asm volatile(
        "movw %[rows], %%bx\n\t"
        "movw %[segment], %%cx\n\t"
        "pushl %%ebp\n\t"
        "pushw %%es\n\t"
        "movw %%cx, %%es\n\t"
        "movw %%bx, %%bp\n\t"
        "WindowRowsRun%=:\n\t"
        "movl %%edx, %%ecx\n\t"
        "movw %%di, %%bx\n\t"
        "WindowReadWriteRun%=:\n\t"
        "movb %%es:(%%di), %%al\n\t"
        "movb %%ah, %%al\n\t"
        "stosb\n\t"
        "addr32 loop WindowReadWriteRun%=\n\t"
        "leaw (%%bx,%%si), %%di\n\t"
        "decw %%bp\n\t"
        "jnz WindowRowsRun%=\n\t"
        "popw %%es\n\t"
        "popl %%ebp"
        : "+D"(di), "+a"(ax)
        : "d"(n), "S"(s), [rows] "m"(r), [segment] "m"(segment)
        : "ebx", "ecx", "memory", "cc");
  }

  void int21(Regs& r) { Interrupt<0x21>(r); }
  void int10(Regs& r) { Interrupt<0x10>(r); }

  uint16_t codeSegment() const {
    uint16_t s;
    asm("movw %%cs, %w0" : "=r"(s));
    return s;
  }
  uint16_t dataSegment() const {
    uint16_t s;
    asm("movw %%ds, %w0" : "=r"(s));
    return s;
  }

 private:
  // AX, BX, CX, DX, DS and ES in; AX, BX, CX, DX and the carry flag out. DS is
  // loaded last and restored first, since nothing in between touches memory.
  template <int Vector>
  static void Interrupt(Regs& r) {
    uint32_t ax = r.ax, bx = r.bx, cx = r.cx, dx = r.dx;
    uint32_t ds = r.ds, es = r.es;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushl %%ebp\n\t"
        "movw %w5, %%es\n\t"
        "movw %w4, %%ds\n\t"
        "int %6\n\t"
        "sbbl %4, %4\n\t"
        "popl %%ebp\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(ds), "+D"(es)
        : "i"(Vector)
        : "memory", "cc");
    r.ax = static_cast<uint16_t>(ax);
    r.bx = static_cast<uint16_t>(bx);
    r.cx = static_cast<uint16_t>(cx);
    r.dx = static_cast<uint16_t>(dx);
    r.carry = ds != 0;
  }
};

}  // namespace sis
