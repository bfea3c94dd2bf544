// The image's blocks compiled ahead of time. At build time, sis_x86_aot
// decodes every block reachable from the image's routines with the
// interpreter's own decoder and writes each as a C++ function that runs the
// block's handlers in turn, its instruction records constants. The compiler
// then inlines the handlers with their operands known: no dispatch, no
// loads of the records. A block the interpreter decodes at run time uses
// that code only when its records are equal to the compiled ones, so the
// compiled code does exactly what the handlers would (a patched image, or
// code written at run time, just runs on the interpreter).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/x86_interpreter_impl.h"

namespace sis::host::x86 {

// Runs the block from its first instruction. `at` is the index of the
// instruction that stopped it (its handler's result returned), or the
// count when it ran to the end (Next returned).
using CompiledRun = int (*)(X86Interpreter::Exec& x, unsigned& at);
// The compiled code of the block's routine, entered at its block `entry`.
using RoutineRun = int (*)(X86Interpreter::Exec& x, unsigned& at, unsigned entry);

struct CompiledBlock {
  uint32_t ip;     // the block's first offset in the image's code
  uint32_t index;  // its place among all the compiled blocks, by ip
  uint32_t count;
  CompiledRun run;
  // The records as decoded, before their handlers are picked: the tables
  // hold no function's address, so the program loads with no relocation of
  // them (the compiled code has the handlers inlined).
  const Insn* insns;
  const uint8_t* code;  // the block's bytes, and the 16 after a tail the tier leaves to unicorn
  uint32_t bytes;
  uint32_t checked;  // the bytes of `code`: what the decode looked at
  bool untakenTail;  // the block stops before an instruction the tier leaves to unicorn
  RoutineRun routine;
  uint32_t entry;  // its place in the routine, whose first block is index - entry
  uint32_t blocksInRoutine;
  // Compiled code goes on into it directly (the routine's are only checked
  // against memory for these).
  bool linked;
};

// The generated parts, each sorted by ip.
struct CompiledPart {
  const CompiledBlock* blocks;
  size_t count;
};
extern const CompiledPart CompiledParts[];
extern const size_t CompiledPartCount;

// The compiled block at `ip`, or null.
const CompiledBlock* CompiledAt(uint32_t ip);
// The compiled block at `ip` with these instructions, or null.
const CompiledBlock* FindCompiled(uint32_t ip, const Insn* insns, size_t count);
// How many compiled blocks there are.
size_t CompiledCount();

// What the generated code is written with.
constexpr Insn Raw(unsigned op, unsigned len, unsigned size, unsigned a32, unsigned seg, unsigned isReg, unsigned reg,
                   unsigned rm, unsigned base, unsigned index, unsigned scale, unsigned sub, unsigned rep, unsigned run,
                   unsigned endsBlock, unsigned offset, uint32_t offsetMask, uint32_t lastMapped, int32_t disp,
                   uint32_t imm, unsigned imm2) {
  Insn in;
  in.op = static_cast<Op>(op);
  in.len = static_cast<uint8_t>(len);
  in.size = static_cast<uint8_t>(size);
  in.a32 = static_cast<uint8_t>(a32);
  in.seg = static_cast<uint8_t>(seg);
  in.isReg = static_cast<uint8_t>(isReg);
  in.reg = static_cast<uint8_t>(reg);
  in.rm = static_cast<uint8_t>(rm);
  in.base = static_cast<uint8_t>(base);
  in.index = static_cast<uint8_t>(index);
  in.scale = static_cast<uint8_t>(scale);
  in.sub = static_cast<uint8_t>(sub);
  in.rep = static_cast<uint8_t>(rep);
  in.run = static_cast<X86Interpreter::RunKind>(run);
  in.endsBlock = static_cast<uint8_t>(endsBlock);
  in.offset = static_cast<uint16_t>(offset);
  in.offsetMask = offsetMask;
  in.lastMapped = lastMapped;
  in.disp = disp;
  in.imm = imm;
  in.imm2 = static_cast<uint16_t>(imm2);
  return in;
}

// The records with their handlers, as the interpreter's decode leaves them.
template <size_t N>
constexpr std::array<Insn, N> Prepared(const Insn (&raw)[N]) {
  std::array<Insn, N> insns;
  for (size_t i = 0; i < N; ++i) insns[i] = raw[i];
  PrepareBlock(insns.data(), N);
  return insns;
}

// One instruction of a compiled block: its handler called directly.
template <const auto& K, unsigned I>
[[gnu::always_inline]] inline bool Step(X86Interpreter::Exec& x, unsigned& at, int& r) {
  constexpr Handler h = K[I].fn;
  r = h(x, K[I]);
  if (r != X86Interpreter::Exec::Next) [[unlikely]] {
    at = I;
    return false;
  }
  return true;
}

}  // namespace sis::host::x86
