// The machine binding's runs of window accesses, which the x86 engine does
// whole on both of its tiers (unicorn's code hooks, the interpreter): their
// code as it is assembled, and what doing one whole leaves. docs/realmode.md,
// "Runs done whole", says why each leaves nothing else to show.
#pragma once

#include <cstdint>

#include "platform/adapter.h"

namespace sis::host {

// REP STOSD with 16-bit addresses (counting in CX); the loop `MOV AL,ES:[DI];
// MOV AL,AH; STOSB; LOOP` back to its first instruction, the LOOP counting in
// ECX; and the loop of rows around that loop: `MOV ECX,EDX; MOV BX,DI`, the
// loop, then `LEA DI,[BX+SI]; DEC BP; JNZ` back to its start.
inline constexpr uint8_t StoreRunCode[] = {0x66, 0xF3, 0xAB};
inline constexpr uint8_t ReadWriteRunCode[] = {0x26, 0x8A, 0x05, 0x88, 0xE0, 0xAA, 0x67, 0xE2, 0xF7};
inline constexpr uint8_t RowsRunCode[] = {0x66, 0x89, 0xD1, 0x89, 0xFB, 0x26, 0x8A, 0x05, 0x88, 0xE0,
                                          0xAA, 0x67, 0xE2, 0xF7, 0x8D, 0x38, 0x4D, 0x75, 0xED};

// The registers the runs read and leave.
struct WindowRunRegs {
  uint32_t eax = 0, ecx = 0, edx = 0, ebp = 0, esi = 0, edi = 0;
};

// Each does its run through the adapter when the registers allow it and
// `skip(passes)` takes the blocks the passes stand for (false when they would
// reach the call's limit), and says whether it did; otherwise the CPU runs the
// instructions. The caller has checked the code and that the run goes upward
// (DF and TF clear) through the window's segment, so each offset is a window
// offset and DI's wrap at 64 KB is the window's.
namespace window_runs {

inline uint32_t WithLow16(uint32_t v, uint32_t low) { return (v & 0xFFFF0000u) | (low & 0xFFFFu); }

// REP STOSD of one byte value four times over, with no dword past the
// segment's end: the same bytes in the same order through the adapter's run,
// then CX = 0, so that the instruction the CPU goes on to run stores nothing
// and only moves past itself.
template <typename Skip>
bool Store(platform::Adapter& adapter, WindowRunRegs& r, Skip&& skip) {
  const uint16_t cx = static_cast<uint16_t>(r.ecx), di = static_cast<uint16_t>(r.edi);
  const uint32_t bytes = uint32_t{cx} * 4;
  const uint8_t value = static_cast<uint8_t>(r.eax);
  if (cx == 0 || r.eax != value * 0x01010101u || di + bytes > 0x10000 || !skip(cx)) return false;
  adapter.windowWriteRun(di, bytes, value);
  r.ecx = WithLow16(r.ecx, 0);
  r.edi = WithLow16(r.edi, di + bytes);
  return true;
}

// The read-write loop: all but its last pass through the adapter's run (a
// read, then a write of AH, at each offset; DI wraps within the window as the
// offset does), leaving ECX = 1 for the CPU to run the last pass and leave
// the loop itself. After a pass AL holds AH.
template <typename Skip>
bool ReadWrite(platform::Adapter& adapter, WindowRunRegs& r, Skip&& skip) {
  if (r.ecx < 2) return false;
  const uint32_t n = r.ecx - 1u;
  if (!skip(n)) return false;
  const uint16_t di = static_cast<uint16_t>(r.edi);
  const uint8_t ah = static_cast<uint8_t>(r.eax >> 8);
  adapter.windowReadWriteRun(di, n, ah);
  r.eax = (r.eax & 0xFFFFFF00u) | ah;
  r.ecx = 1;
  r.edi = WithLow16(r.edi, di + n);
  return true;
}

// The loop of rows: all rows but the last through the adapter's block of
// runs (each row a read, then a write of AH, at each of EDX offsets from DI,
// the next row SI further on), leaving DI at the last row and BP = 1 for the
// CPU to run that row and leave the loop. The instructions the CPU goes on
// with load ECX and BX afresh, and its last DEC sets every flag the loop
// changes (CF it leaves), so nothing else of the skipped rows shows. A row
// the CPU runs is EDX + 1 blocks: the pass from the label to the LOOP, EDX - 1
// passes, the LEA to the JNZ.
template <typename Skip>
bool Rows(platform::Adapter& adapter, WindowRunRegs& r, Skip&& skip) {
  const uint32_t count = r.edx;
  const uint16_t stride = static_cast<uint16_t>(r.esi), rows = static_cast<uint16_t>(r.ebp);
  // Two rows at least (0 is 65,536 of them), and a count the loop ends
  // within (0 would be 2^32 passes).
  if (rows < 2 || count == 0 || count > 0x10000) return false;
  const uint32_t done = rows - 1u;
  if (!skip(uint64_t{done} * (count + 1))) return false;
  const uint16_t di = static_cast<uint16_t>(r.edi);
  const uint8_t ah = static_cast<uint8_t>(r.eax >> 8);
  adapter.windowReadWriteRows(di, done, stride, count, ah);
  r.eax = (r.eax & 0xFFFFFF00u) | ah;
  r.edi = WithLow16(r.edi, di + done * stride);
  r.ebp = WithLow16(r.ebp, 1);
  return true;
}

}  // namespace window_runs
}  // namespace sis::host
