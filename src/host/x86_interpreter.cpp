// The x86 engine's interpreter tier (x86_interpreter.h). Every instruction it
// takes follows QEMU 5.0's translation of it, as unicorn 2.0.1 runs it:
// the same results, the same flags (where the 386 leaves a flag undefined,
// the value QEMU gives it), the same accesses in the same order, and the same
// block boundaries. Anything else it leaves to unicorn, before the
// instruction has done anything.
#include "host/x86_interpreter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/realmode_symbols.h"
#include "host/x86_compiled.h"
#include "host/x86_interpreter_impl.h"
#include "platform/pc.h"

namespace sis::host {

uint32_t X86State::eflags() const { return (otherFlags & StoredFlags) | arithmeticFlags() | (df ? DirectionBit : 0); }

void X86State::setEflags(uint32_t value) {
  ccOp = Cc::Eflags;
  ccSrc = value & ArithmeticMask;
  df = (value & DirectionBit) != 0;
  otherFlags = value | 2;
}

struct X86Interpreter::Block {
  // What the loop of blocks reads, in one cache line.
  uint32_t linear = 0, csBase = 0, bytes = 0;
  uint32_t runs = 0;
  uint64_t epoch = 0;
  // The last two successors, to skip the lookup when one repeats.
  Block* next[2] = {};
  // The block's code compiled ahead of time, when the image has it.
  CompiledRun compiled = nullptr;
  void useCompiled(const CompiledBlock* k) { compiled = k != nullptr ? k->run : nullptr; }
  std::vector<Insn> insns;
  std::vector<uint8_t> code;
  // Unicorn's block goes on past the last instruction with one this tier
  // leaves to it.
  bool untakenTail = false;
};

struct X86Interpreter::Impl {
  std::unordered_map<uint32_t, std::unique_ptr<Block>> blocks;
  static constexpr uint32_t FastSlots = 4096;
  Block* fast[FastSlots] = {};
  std::unordered_map<uint32_t, RunKind> runs;
  uint32_t firstRun = ~0u, lastRun = 0;
  // One bit per byte some block was decoded from.
  std::vector<uint64_t> decoded = std::vector<uint64_t>(MappedEnd / 64, 0);
};

X86Interpreter::X86Interpreter(platform::Pc& pc)
    : pc_(pc),
      impl_(std::make_unique<Impl>()),
      routineKeys_(CompiledCount(), ~uint64_t{0}),
      routineFailed_(CompiledCount(), ~uint64_t{0}) {
  for (size_t p = 0; p < CompiledPartCount; ++p)
    for (size_t i = 0; i < CompiledParts[p].count; ++i) compiledByIndex_.push_back(&CompiledParts[p].blocks[i]);
}
X86Interpreter::~X86Interpreter() = default;

void X86Interpreter::addRun(uint32_t linear, RunKind kind) {
  impl_->runs[linear] = kind;
  impl_->firstRun = std::min(impl_->firstRun, linear);
  impl_->lastRun = std::max(impl_->lastRun, linear);
  ++epoch_;
  for (auto& [at, b] : impl_->blocks) b->epoch = 0;
}

void X86Interpreter::addImageRuns(uint32_t codeBase) {
  for (size_t i = 0; i < RealModeWindowStoreRunCount; ++i)
    addRun(codeBase + RealModeWindowStoreRuns[i], RunKind::Store);
  for (size_t i = 0; i < RealModeWindowReadWriteRunCount; ++i)
    addRun(codeBase + RealModeWindowReadWriteRuns[i], RunKind::ReadWrite);
  for (size_t i = 0; i < RealModeWindowRowsRunCount; ++i) addRun(codeBase + RealModeWindowRowsRuns[i], RunKind::Rows);
}

void X86Interpreter::addCodeSpan(uint32_t begin, uint32_t end) {
  if (begin < end) codeEnd_ = Bound{std::max(static_cast<uint32_t>(codeEnd_), std::min(end, Pages << PageBits))};
  for (uint32_t page = begin >> PageBits; begin < end && page < Pages; ++page) {
    const uint32_t pageEnd = (page + 1) << PageBits;
    Span& s = spans_[page];
    s.begin = std::min(s.begin, begin);
    s.end = std::max(s.end, std::min(end, pageEnd));
    begin = pageEnd;
  }
}

namespace {

// The bytes of code from a linear address, as unicorn fetches them: RAM only
// (it cannot run from the window), the 64 KB past 1 MB wrapping to its start.
unsigned FetchCode(const uint8_t* ram, uint32_t linear, uint8_t* out, unsigned want) {
  if (linear + want <= WindowBase) {
    std::memcpy(out, ram + linear, want);
    return want;
  }
  unsigned n = 0;
  for (; n < want; ++n) {
    uint32_t at = linear + n;
    if (at >= MappedEnd || (at >= WindowBase && at < WindowBase + WindowBytes)) break;
    out[n] = ram[at >= Megabyte ? at - Megabyte : at];
  }
  return n;
}

// One instruction from `p` (up to `avail` bytes); false for one the
// interpreter leaves to unicorn.
bool DecodeOne(const uint8_t* p, unsigned avail, Insn& in) {
  unsigned pos = 0;
  bool o32 = false, a32 = false;
  int segOverride = -1;
  uint8_t rep = 0;
  auto byte = [&](unsigned at, uint8_t& v) {
    if (at >= avail) return false;
    v = p[at];
    return true;
  };
  uint8_t b = 0;
  for (;;) {
    if (!byte(pos, b) || pos > 14) return false;
    if (b == 0x66)
      o32 = true;
    else if (b == 0x67)
      a32 = true;
    else if (b == 0x26)
      segOverride = X86State::Es;
    else if (b == 0x2E)
      segOverride = X86State::Cs;
    else if (b == 0x36)
      segOverride = X86State::Ss;
    else if (b == 0x3E)
      segOverride = X86State::Ds;
    else if (b == 0x64)
      segOverride = X86State::Fs;
    else if (b == 0x65)
      segOverride = X86State::Gs;
    else if (b == 0xF3)
      rep = 1;
    else if (b == 0xF2)
      rep = 2;
    else if (b == 0xF0)
      return false;
    else
      break;
    ++pos;
  }
  ++pos;
  const uint8_t osize = o32 ? 4 : 2;
  in.a32 = a32;
  if (a32) {
    in.offsetMask = ~0u;
    in.lastMapped = MappedEnd - 4;
  }
  in.size = osize;
  in.seg = static_cast<uint8_t>(segOverride >= 0 ? segOverride : X86State::Ds);

  auto imm = [&](unsigned bytes, uint32_t& v) {
    v = 0;
    for (unsigned k = 0; k < bytes; ++k) {
      uint8_t x;
      if (!byte(pos++, x)) return false;
      v |= static_cast<uint32_t>(x) << (8 * k);
    }
    return true;
  };
  auto immS = [&](unsigned bytes, uint32_t& v) {
    if (!imm(bytes, v)) return false;
    v = static_cast<uint32_t>(SignExtend(v, bytes));
    return true;
  };
  // ptr16:16, the offset first.
  auto farPointer = [&] {
    uint32_t segment;
    if (!imm(2, in.imm) || !imm(2, segment)) return false;
    in.imm2 = static_cast<uint16_t>(segment);
    return true;
  };
  auto modrm = [&]() {
    uint8_t m;
    if (!byte(pos++, m)) return false;
    const unsigned mod = m >> 6, reg = (m >> 3) & 7, rm = m & 7;
    in.reg = static_cast<uint8_t>(reg);
    if (mod == 3) {
      in.isReg = 1;
      in.rm = static_cast<uint8_t>(rm);
      return true;
    }
    in.isReg = 0;
    bool stackDefault = false;
    uint32_t d = 0;
    if (!a32) {
      static constexpr uint8_t Bases[8] = {X86State::Ebx, X86State::Ebx, X86State::Ebp, X86State::Ebp,
                                           NoReg,         NoReg,         X86State::Ebp, X86State::Ebx};
      static constexpr uint8_t Indexes[8] = {X86State::Esi, X86State::Edi, X86State::Esi, X86State::Edi,
                                             X86State::Esi, X86State::Edi, NoReg,         NoReg};
      in.base = Bases[rm];
      in.index = Indexes[rm];
      if (mod == 0 && rm == 6) {
        in.base = NoReg;
        if (!imm(2, d)) return false;
      } else if (mod == 1) {
        if (!immS(1, d)) return false;
      } else if (mod == 2) {
        if (!imm(2, d)) return false;
      }
      stackDefault = in.base == X86State::Ebp;
    } else {
      unsigned base = rm;
      in.index = NoReg;
      if (rm == 4) {
        uint8_t sib;
        if (!byte(pos++, sib)) return false;
        in.scale = static_cast<uint8_t>(sib >> 6);
        const unsigned index = (sib >> 3) & 7;
        in.index = index == 4 ? NoReg : static_cast<uint8_t>(index);
        base = sib & 7;
        if (base == 5 && mod == 0) {
          base = NoReg;
          if (!imm(4, d)) return false;
        }
      } else if (rm == 5 && mod == 0) {
        base = NoReg;
        if (!imm(4, d)) return false;
      }
      if (mod == 1) {
        if (!immS(1, d)) return false;
      } else if (mod == 2) {
        if (!imm(4, d)) return false;
      }
      in.base = static_cast<uint8_t>(base);
      stackDefault = base == X86State::Esp || base == X86State::Ebp;
    }
    in.disp = static_cast<int32_t>(d);
    if (segOverride < 0 && stackDefault) in.seg = X86State::Ss;
    return true;
  };
  auto rmOp = [&](Op op, uint8_t size) {
    in.op = op;
    in.size = size;
    return modrm();
  };

  bool ok = true;
  if (b < 0x40 && (b & 7) < 6) {
    // The eight ALU operations: r/m,reg; reg,r/m; AL/AX,imm.
    in.sub = b >> 3;
    const uint8_t size = (b & 1) ? osize : 1;
    switch (b & 7) {
      case 0:
      case 1: ok = rmOp(Op::AluRmR, size); break;
      case 2:
      case 3: ok = rmOp(Op::AluRRm, size); break;
      default:
        in.op = Op::AluRmI;
        in.size = size;
        in.isReg = 1;
        in.rm = X86State::Eax;
        ok = imm(size, in.imm);
    }
  } else if (b >= 0x40 && b <= 0x4F) {
    in.op = b < 0x48 ? Op::Inc : Op::Dec;
    in.isReg = 1;
    in.rm = b & 7;
  } else if (b >= 0x50 && b <= 0x57) {
    in.op = Op::PushR;
    in.reg = b & 7;
  } else if (b >= 0x58 && b <= 0x5F) {
    in.op = Op::PopR;
    in.reg = b & 7;
  } else if (b >= 0x70 && b <= 0x7F) {
    in.op = Op::Jcc;
    in.sub = b & 15;
    ok = immS(1, in.imm);
  } else if (b >= 0x91 && b <= 0x97) {
    in.op = Op::Xchg;
    in.isReg = 1;
    in.rm = b & 7;
    in.reg = X86State::Eax;
  } else if (b >= 0xB0 && b <= 0xBF) {
    in.op = Op::MovRmI;
    in.isReg = 1;
    in.size = b < 0xB8 ? 1 : osize;
    in.rm = b & 7;
    ok = imm(in.size, in.imm);
  } else {
    switch (b) {
      case 0x06:
        in.op = Op::PushSeg;
        in.reg = X86State::Es;
        break;
      case 0x07:
        in.op = Op::PopSeg;
        in.reg = X86State::Es;
        break;
      case 0x0E:
        in.op = Op::PushSeg;
        in.reg = X86State::Cs;
        break;
      case 0x16:
        in.op = Op::PushSeg;
        in.reg = X86State::Ss;
        break;
      case 0x17:
        in.op = Op::PopSeg;
        in.reg = X86State::Ss;
        break;
      case 0x1E:
        in.op = Op::PushSeg;
        in.reg = X86State::Ds;
        break;
      case 0x1F:
        in.op = Op::PopSeg;
        in.reg = X86State::Ds;
        break;
      case 0x68:
        in.op = Op::PushI;
        ok = imm(osize, in.imm);
        break;
      case 0x6A:
        in.op = Op::PushI;
        ok = immS(1, in.imm);
        break;
      case 0x69:
        ok = rmOp(Op::Imul, osize) && imm(osize, in.imm);
        in.sub = 1;
        break;
      case 0x6B:
        ok = rmOp(Op::Imul, osize) && immS(1, in.imm);
        in.sub = 1;
        break;
      case 0x80:
      case 0x81:
      case 0x83:
        ok = rmOp(Op::AluRmI, b == 0x80 ? 1 : osize);
        in.sub = in.reg;
        ok = ok && (b == 0x81 ? imm(osize, in.imm) : immS(1, in.imm));
        if (b == 0x80) in.imm &= 0xFF;
        break;
      case 0x84:
      case 0x85: ok = rmOp(Op::TestRmR, b == 0x84 ? 1 : osize); break;
      case 0x86:
      case 0x87: ok = rmOp(Op::Xchg, b == 0x86 ? 1 : osize) && in.isReg; break;
      case 0x88:
      case 0x89: ok = rmOp(Op::MovRmR, b == 0x88 ? 1 : osize); break;
      case 0x8A:
      case 0x8B: ok = rmOp(Op::MovRRm, b == 0x8A ? 1 : osize); break;
      case 0x8C:
        ok = rmOp(Op::MovRmSeg, osize) && in.reg < 6;
        if (!in.isReg) in.size = 2;
        break;
      case 0x8D: ok = rmOp(Op::Lea, osize) && !in.isReg; break;
      case 0x8E: ok = rmOp(Op::MovSegRm, 2) && in.reg < 6 && in.reg != X86State::Cs; break;
      case 0x8F:
        ok = rmOp(Op::PopR, osize) && in.isReg && in.reg == 0;
        in.reg = in.rm;
        break;
      case 0x90:
        in.op = Op::Nop;
        ok = rep == 0;
        break;  // F3 90 is PAUSE
      case 0x98: in.op = Op::Cbw; break;
      case 0x99: in.op = Op::Cwd; break;
      case 0x9A:
        in.op = Op::CallFar;
        ok = !o32 && farPointer();
        break;
      case 0xA4:
        in.op = Op::Movs;
        in.size = 1;
        ok = !a32 && rep != 2;
        break;
      case 0xA5:
        in.op = Op::Movs;
        ok = !a32 && rep != 2;
        break;
      case 0xA8:
        in.op = Op::TestRmI;
        in.size = 1;
        in.isReg = 1;
        in.rm = 0;
        ok = imm(1, in.imm);
        break;
      case 0xA9:
        in.op = Op::TestRmI;
        in.isReg = 1;
        in.rm = 0;
        ok = imm(osize, in.imm);
        break;
      case 0xAA:
        in.op = Op::Stos;
        in.size = 1;
        ok = !a32 && rep != 2;
        break;
      case 0xAB:
        in.op = Op::Stos;
        ok = !a32 && rep != 2;
        break;
      case 0xAC:
        in.op = Op::Lods;
        in.size = 1;
        ok = !a32 && rep == 0;
        break;
      case 0xAD:
        in.op = Op::Lods;
        ok = !a32 && rep == 0;
        break;
      case 0xC0:
      case 0xC1:
      case 0xD0:
      case 0xD1:
      case 0xD2:
      case 0xD3: {
        const bool bytes = (b & 1) == 0;
        ok = rmOp(Op::Shift, bytes ? 1 : osize);
        in.sub = in.reg;
        ok = ok && (in.sub == 4 || in.sub == 5 || in.sub == 6 || in.sub == 7);
        if (in.sub == 6) in.sub = 4;  // SAL is SHL
        if (b <= 0xC1)
          ok = ok && imm(1, in.imm);
        else if (b <= 0xD1)
          in.imm = 1;
        else
          in.rep = 1;  // by CL
        in.imm &= 0xFF;
        return ok && (in.len = static_cast<uint8_t>(pos), true);
      }
      case 0xC2:
        in.op = Op::Ret;
        ok = imm(2, in.imm);
        break;
      case 0xC3: in.op = Op::Ret; break;
      case 0xC6:
      case 0xC7:
        ok = rmOp(Op::MovRmI, b == 0xC6 ? 1 : osize) && in.reg == 0;
        ok = ok && imm(in.size, in.imm);
        break;
      case 0xCA:
        in.op = Op::Retf;
        ok = imm(2, in.imm);
        break;
      case 0xCB: in.op = Op::Retf; break;
      case 0xCD:
        in.op = Op::Int;
        ok = imm(1, in.imm);
        break;
      case 0xE2:
        in.op = Op::Loop;
        ok = immS(1, in.imm);
        break;
      case 0xE3:
        in.op = Op::Jcxz;
        ok = immS(1, in.imm);
        break;
      case 0xE4:
      case 0xE5:
      case 0xE6:
      case 0xE7:
        // IN and OUT with the port in the instruction.
        in.op = b < 0xE6 ? Op::In : Op::Out;
        in.size = (b & 1) != 0 ? osize : 1;
        in.sub = 1;
        ok = imm(1, in.imm);
        break;
      case 0xE8:
        in.op = Op::CallRel;
        ok = immS(osize, in.imm);
        break;
      case 0xE9:
        in.op = Op::JmpRel;
        ok = immS(osize, in.imm);
        break;
      case 0xEA:
        in.op = Op::JmpFar;
        ok = !o32 && farPointer();
        break;
      case 0xEB:
        in.op = Op::JmpRel;
        ok = immS(1, in.imm);
        break;
      case 0xEC:
      case 0xED:
      case 0xEE:
      case 0xEF:
        // IN and OUT with the port in DX.
        in.op = b < 0xEE ? Op::In : Op::Out;
        in.size = (b & 1) != 0 ? osize : 1;
        break;
      case 0xF5: in.op = Op::Cmc; break;
      case 0xF8: in.op = Op::Clc; break;
      case 0xF9: in.op = Op::Stc; break;
      case 0xFC: in.op = Op::Cld; break;
      case 0xFD: in.op = Op::Std; break;
      case 0xF6:
      case 0xF7: {
        const uint8_t size = b == 0xF6 ? 1 : osize;
        ok = rmOp(Op::TestRmI, size);
        if (!ok) break;
        switch (in.reg) {
          case 0: ok = imm(size, in.imm); break;
          case 2: in.op = Op::Not; break;
          case 3: in.op = Op::Neg; break;
          case 4: in.op = Op::Mul; break;
          case 5: in.op = Op::Imul1; break;
          case 6: in.op = Op::Div; break;
          case 7: in.op = Op::Idiv; break;
          default: ok = false;
        }
        break;
      }
      case 0xFE:
        ok = rmOp(Op::Inc, 1) && in.reg <= 1;
        if (in.reg == 1) in.op = Op::Dec;
        break;
      case 0xFF:
        ok = rmOp(Op::Inc, osize);
        if (!ok) break;
        switch (in.reg) {
          case 0: break;
          case 1: in.op = Op::Dec; break;
          case 2: in.op = Op::CallRm; break;
          case 4: in.op = Op::JmpRm; break;
          case 6: in.op = Op::PushRm; break;
          default: ok = false;
        }
        break;
      case 0x0F: {
        uint8_t b2;
        if (!byte(pos++, b2)) return false;
        if (b2 >= 0x80 && b2 <= 0x8F) {
          in.op = Op::Jcc;
          in.sub = b2 & 15;
          ok = immS(osize, in.imm);
        } else if (b2 >= 0x90 && b2 <= 0x9F) {
          ok = rmOp(Op::Setcc, 1);
          in.sub = b2 & 15;
        } else {
          switch (b2) {
            case 0xA0:
              in.op = Op::PushSeg;
              in.reg = X86State::Fs;
              break;
            case 0xA1:
              in.op = Op::PopSeg;
              in.reg = X86State::Fs;
              break;
            case 0xA8:
              in.op = Op::PushSeg;
              in.reg = X86State::Gs;
              break;
            case 0xA9:
              in.op = Op::PopSeg;
              in.reg = X86State::Gs;
              break;
            case 0xA4:
            case 0xAC: ok = osize == 4 && rmOp(b2 == 0xA4 ? Op::Shld : Op::Shrd, 4) && imm(1, in.imm); break;
            case 0xA5:
            case 0xAD:
              ok = osize == 4 && rmOp(b2 == 0xA5 ? Op::Shld : Op::Shrd, 4);
              in.rep = 1;
              return ok && (in.len = static_cast<uint8_t>(pos), true);
            case 0xAF: ok = rmOp(Op::Imul, osize); break;
            case 0xB6:
            case 0xB7:
              ok = rmOp(Op::Movzx, osize);
              in.sub = b2 == 0xB6 ? 1 : 2;
              break;
            case 0xBE:
            case 0xBF:
              ok = rmOp(Op::Movsx, osize);
              in.sub = b2 == 0xBE ? 1 : 2;
              break;
            default: ok = false;
          }
        }
        break;
      }
      default: ok = false;
    }
  }
  if (!ok) return false;
  // The prefix of repetition stays only on the string instructions.
  if (in.op != Op::Stos && in.op != Op::Movs)
    in.rep = 0;
  else
    in.rep = rep;
  in.len = static_cast<uint8_t>(pos);
  return true;
}

bool EndsBlock(const Insn& in) {
  switch (in.op) {
    case Op::CallRel:
    case Op::CallRm:
    case Op::CallFar:
    case Op::Ret:
    case Op::Retf:
    case Op::JmpRel:
    case Op::JmpRm:
    case Op::JmpFar:
    case Op::Jcc:
    case Op::Loop:
    case Op::Jcxz:
    case Op::Int: return true;
    case Op::Stos:
    case Op::Movs: return in.rep != 0;
    case Op::MovSegRm:
    case Op::PopSeg: return in.reg == X86State::Ss;
    default: return false;
  }
}

}  // namespace

X86Interpreter::Block* X86Interpreter::decode(uint32_t linear, uint32_t csBase) {
  auto& slot = impl_->blocks[linear];
  if (!slot) slot = std::make_unique<Block>();
  Block& b = *slot;
  b.linear = linear;
  b.csBase = csBase;
  b.insns.clear();
  b.code.clear();
  b.insns.reserve(12);
  b.code.reserve(48);
  b.untakenTail = false;
  b.next[0] = b.next[1] = nullptr;
  const uint8_t* ram = pc_.ram();
  uint32_t at = linear;
  // Offsets within CS: a block that would run past 64 KB of it stops there.
  const uint32_t ipStart = linear - csBase;
  if (const CompiledBlock* k = useCompiled_ ? CompiledAt(ipStart) : nullptr; k != nullptr && fromCompiled(b, *k))
    return &b;
  while (b.insns.size() < MaxBlockInsns) {
    uint8_t bytes[16];
    unsigned avail = FetchCode(ram, at, bytes, 16);
    uint32_t ip = at - linear + ipStart;
    if (ip + avail > 0x10000) avail = ip < 0x10000 ? 0x10000 - ip : 0;
    Insn in;
    if (!DecodeOne(bytes, avail, in)) {
      b.untakenTail = true;
      break;
    }
    in.offset = static_cast<uint16_t>(at - linear);
    if (!impl_->runs.empty() && at >= impl_->firstRun && at <= impl_->lastRun)
      if (auto r = impl_->runs.find(at); r != impl_->runs.end()) in.run = r->second;
    const bool ends = EndsBlock(in);
    in.endsBlock = ends ? (in.op == Op::MovSegRm || in.op == Op::PopSeg ? 2 : 1) : 0;
    b.insns.push_back(in);
    b.code.insert(b.code.end(), bytes, bytes + in.len);
    at += in.len;
    if (ends || at - linear >= MaxBlockBytes) break;
  }
  PrepareBlock(b.insns.data(), b.insns.size());
  b.useCompiled(useCompiled_ ? FindCompiled(ipStart, b.insns.data(), b.insns.size()) : nullptr);
  b.bytes = at - linear;
  decoded(b);
  return &b;
}

void X86Interpreter::noteCode(uint32_t linear, uint32_t bytes) {
  for (uint32_t a = linear; a < linear + bytes; ++a) impl_->decoded[a >> 6] |= uint64_t{1} << (a & 63);
  addCodeSpan(linear, linear + bytes);
}

void X86Interpreter::decoded(Block& b) {
  noteCode(b.linear, b.bytes);
  current(b);
  b.runs = 0;
}

void X86Interpreter::current(Block& b) { b.epoch = epoch_; }

bool X86Interpreter::routineCurrent(uint32_t first, uint32_t count, uint32_t csBase) {
  const uint64_t key = LinkKey(epoch_, csBase);
  if (!useCompiled_ || first + count > compiledByIndex_.size() || routineFailed_[first] == key) return false;
  for (uint32_t i = first; i < first + count; ++i) {
    // What the loop of blocks would run there is this compiled block
    // (fromCompiled), whatever block of the interpreter's it holds now.
    const CompiledBlock& k = *compiledByIndex_[i];
    if (k.linked && !compiledFits(csBase + k.ip, k)) {
      routineFailed_[first] = key;
      return false;
    }
  }
  // Its code is code: a store into it ends the epoch, as for any block
  // decoded.
  for (uint32_t i = first; i < first + count; ++i) {
    const CompiledBlock& k = *compiledByIndex_[i];
    if (k.linked) noteCode(csBase + k.ip, k.bytes);
  }
  routineKeys_[first] = key;
  return true;
}

// The compiled block's records in place of a decode, when the decode would
// give them: the same bytes, far enough from the window for every fetch to
// see RAM, and the same runs done whole at the same instructions.
bool X86Interpreter::compiledFits(uint32_t linear, const CompiledBlock& k) const {
  if (linear + k.bytes + 16 > WindowBase || std::memcmp(pc_.ram() + linear, k.code, k.checked) != 0) return false;
  if (!impl_->runs.empty() && linear <= impl_->lastRun && linear + k.bytes > impl_->firstRun)
    for (uint32_t i = 0; i < k.count; ++i) {
      const auto r = impl_->runs.find(linear + k.insns[i].offset);
      if ((r == impl_->runs.end() ? RunKind::None : r->second) != k.insns[i].run) return false;
    }
  return true;
}

bool X86Interpreter::fromCompiled(Block& b, const CompiledBlock& k) {
  if (!compiledFits(b.linear, k)) return false;
  b.insns.assign(k.insns, k.insns + k.count);
  PrepareBlock(b.insns.data(), b.insns.size());
  b.code.assign(k.code, k.code + k.bytes);
  b.untakenTail = k.untakenTail;
  b.useCompiled(&k);
  b.bytes = k.bytes;
  decoded(b);
  return true;
}

X86Interpreter::Block* X86Interpreter::block(const X86State& s, uint32_t linear) {
  return blockAt(linear, uint32_t{s.seg[X86State::Cs]} << 4);
}

X86Interpreter::Block* X86Interpreter::blockAt(uint32_t linear, uint32_t csBase) {
  Block*& fast = impl_->fast[linear & (Impl::FastSlots - 1)];
  Block* b = fast;
  if (b == nullptr || b->linear != linear) {
    auto it = impl_->blocks.find(linear);
    b = it == impl_->blocks.end() ? decode(linear, csBase) : it->second.get();
    fast = b;
  }
  if (b->epoch != epoch_ || b->csBase != csBase) {
    uint8_t now[MaxBlockBytes + 16];
    const unsigned n = FetchCode(pc_.ram(), linear, now, static_cast<unsigned>(b->code.size()));
    if (b->csBase != csBase || n != b->code.size() || std::memcmp(now, b->code.data(), n) != 0) {
      const uint32_t runs = b->runs;
      decode(linear, csBase);
      b->runs = runs;
    }
    current(*b);
  }
  return b;
}

const CompiledBlock* x86::CompiledAt(uint32_t ip) {
  for (size_t p = 0; p < CompiledPartCount; ++p) {
    const CompiledPart& part = CompiledParts[p];
    if (part.count == 0 || ip < part.blocks[0].ip || ip > part.blocks[part.count - 1].ip) continue;
    const CompiledBlock* end = part.blocks + part.count;
    const CompiledBlock* b =
        std::lower_bound(part.blocks, end, ip, [](const CompiledBlock& c, uint32_t at) { return c.ip < at; });
    return b != end && b->ip == ip ? b : nullptr;
  }
  return nullptr;
}

const CompiledBlock* x86::FindCompiled(uint32_t ip, const Insn* insns, size_t count) {
  const CompiledBlock* b = CompiledAt(ip);
  if (b == nullptr || b->count != count) return nullptr;
  std::vector<Insn> prepared(b->insns, b->insns + count);
  PrepareBlock(prepared.data(), count);
  return std::equal(insns, insns + count, prepared.begin()) ? b : nullptr;
}

size_t x86::CompiledCount() {
  size_t n = 0;
  for (size_t p = 0; p < CompiledPartCount; ++p) n += CompiledParts[p].count;
  return n;
}

bool X86Interpreter::hasCompiled() const {
  if (!useCompiled_) return false;
  for (size_t p = 0; p < CompiledPartCount; ++p)
    if (CompiledParts[p].count != 0) return true;
  return false;
}

void X86Interpreter::useCompiled(bool on) {
  useCompiled_ = on;
  // Compiled code goes on into no block current before.
  ++epoch_;
  for (auto& [at, b] : impl_->blocks)
    b->useCompiled(on ? FindCompiled(b->linear - b->csBase, b->insns.data(), b->insns.size()) : nullptr);
}

const std::vector<Insn>& X86Interpreter::decodedBlock(uint32_t linear, uint32_t csBase, bool& untakenTail) {
  const Block* b = decode(linear, csBase);
  untakenTail = b->untakenTail;
  return b->insns;
}

bool X86Interpreter::unchanged(Block& b) {
  const size_t n = b.code.size();
  if (b.linear + n > WindowBase || std::memcmp(pc_.ram() + b.linear, b.code.data(), n) != 0) return false;
  current(b);
  return true;
}

bool X86Interpreter::codeAt(uint32_t linear, const uint8_t* code, unsigned bytes) const {
  uint8_t now[32];
  return FetchCode(pc_.ram(), linear, now, bytes) == bytes && std::memcmp(now, code, bytes) == 0;
}

void X86Interpreter::hostWrote(const platform::WrittenPages& pages) {
  static_assert(platform::WrittenPages::PageBits == PageBits && platform::WrittenPages::LineBits == 6);
  // A line written holds decoded bytes: one word of the decoded bitmap.
  auto code = [&](uint32_t page, uint64_t lines) {
    for (; lines != 0; lines &= lines - 1) {
      const uint32_t word = page * 64 + static_cast<uint32_t>(std::countr_zero(lines));
      if (word < impl_->decoded.size() && impl_->decoded[word] != 0) return true;
    }
    return false;
  };
  // The first 64 KB is also code past the 1 MB wrap.
  if (pages.anyOf([&](uint32_t page, uint64_t lines) {
        return code(page, lines) || code(page + platform::WrittenPages::Pages, lines);
      }))
    ++epoch_;
}

void X86Interpreter::forget(uint32_t linear, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) {
    const uint32_t a = linear + i;
    if (a < MappedEnd && (impl_->decoded[a >> 6] >> (a & 63) & 1) != 0) {
      ++epoch_;
      return;
    }
  }
}

int X86Interpreter::Exec::runHook(const Insn& in) {
  X86State& s = s_;
  if (!s.df && s.seg[X86State::Es] == platform::Pc::WindowSegment) {
    const uint32_t at = segBase(X86State::Cs) + ip0_ + in.offset;
    // The budget as the loop of blocks would have left it, and the links
    // compiled code has left after the run's passes.
    sync();
    auto skip = [&](uint64_t passes) {
      if (static_cast<int64_t>(passes) >= *c_.blocksLeft) return false;
      *c_.blocksLeft -= static_cast<int64_t>(passes);
      *c_.wholeRunBlocks += passes;
      arm();
      return true;
    };
    WindowRunRegs r{s.reg[X86State::Eax], s.reg[X86State::Ecx], s.reg[X86State::Edx],
                    s.reg[X86State::Ebp], s.reg[X86State::Esi], s.reg[X86State::Edi]};
    platform::Adapter& adapter = pc_.adapter();
    bool done = false;
    if (in.run == RunKind::Store)
      done = runCodeAt(at, StoreRunCode) && window_runs::Store(adapter, r, skip);
    else if (in.run == RunKind::ReadWrite)
      done = runCodeAt(at, ReadWriteRunCode) && window_runs::ReadWrite(adapter, r, skip);
    else if (in.run == RunKind::Rows)
      done = runCodeAt(at, RowsRunCode) && window_runs::Rows(adapter, r, skip);
    if (done) {
      s.reg[X86State::Eax] = r.eax;
      s.reg[X86State::Ecx] = r.ecx;
      s.reg[X86State::Ebp] = r.ebp;
      s.reg[X86State::Edi] = r.edi;
    }
  }
  return in.own(*this, in);
}

// Runs the compiled block b, then each successor in turn while it is
// linked, current and compiled, the block before it ended in a plain jump,
// and no check is due; the compiled code of a routine goes on into its own
// blocks itself (Exec::link). Returns the last block run (or the first of
// its routine's run: its links stand for all), with its handler's result in
// r (ChainedToLimit: the limit stopped it before it ran) and in `at` the
// index where it stopped. Apart from run's loop, so that the few values it
// keeps stay in registers.
X86Interpreter::Block* X86Interpreter::chain(Exec& x, Block* b, uint64_t checkAt, uint64_t handOverAt, int& r,
                                             unsigned& at) {
  const uint32_t hot = x.c_.hotRuns != 0 ? x.c_.hotRuns : ~0u;
  X86State& s = x.s_;
  int64_t* const left = x.left_;
  x.blocks_ = blocksRun_;
  // Before this many blocks no check of the watchdog and no hand-over is due.
  const uint64_t soonest = std::min(checkAt, handOverAt);
  x.soonest_ = soonest;
  for (;;) {
    ++b->runs;
    ++x.blocks_;
    if (--*left <= 0) [[unlikely]] {
      r = ChainedToLimit;
      x.inBlock(b->csBase, b->linear, b->bytes);
      break;
    }
    at = 0;
    x.arm();
    r = b->compiled(x, at);
    x.sync();
    if (r != Exec::Jumped || x.event_) [[unlikely]] {
      // The block compiled code stopped in, one of its routine's, found
      // as the loop would find it (current, checked or decoded again).
      if (x.blockStart() != b->linear) b = blockAt(x.blockStart(), b->csBase);
      if (r == Exec::Limited) r = ChainedToLimit;
      break;
    }
    const uint32_t csBase = uint32_t{s.seg[X86State::Cs]} << 4;
    const uint32_t next = csBase + s.eip;
    auto fits = [&](Block* n) {
      return n != nullptr && n->linear == next && n->csBase == csBase && (n->epoch == epoch_ || unchanged(*n));
    };
    Block* n = b->next[0];
    if (!fits(n)) [[unlikely]] {
      n = b->next[1];
      if (!fits(n)) {
        // A return to one of many callers: the block cache, as run() would
        // look, without leaving the chain.
        n = impl_->fast[next & (Impl::FastSlots - 1)];
        if (!fits(n)) break;
        b->next[1] = b->next[0];
        b->next[0] = n;
      }
    }
    // A block hot enough for the hand-over goes by run's checks.
    if (n->compiled == nullptr) [[unlikely]]
      break;
    if (x.blocks_ >= soonest && (x.blocks_ >= checkAt || n->runs >= hot)) [[unlikely]]
      break;
    b = n;
  }
  x.soonest_ = 0;
  blocksRun_ = x.blocks_;
  lastBlock_ = x.blockStart();
  return b;
}

X86Interpreter::Stop X86Interpreter::run(X86State& state, const Control& c) {
  Exec x(*this, state, c);
  // The state goes back to the caller however the run ends.
  struct Back {
    X86State& to;
    const X86State& from;
    ~Back() { to = from; }
  } back{state, x.s_};
  X86State& s = x.s_;
  s.reg[NoReg] = 0;
  bool oneInsn = false;
  Block* last = nullptr;
  blocksRun_ = 0;
  const uint64_t handOverAt = c.handOverAfter != 0 ? c.handOverAfter : ~uint64_t{0};
  int64_t* const blocksLeft = c.blocksLeft;
  const uint32_t hot = c.hotRuns != 0 ? c.hotRuns : ~0u;
  const uint64_t compiledHandOverAt = c.compiledHandOverAfter != 0 ? c.compiledHandOverAfter : handOverAt;
  // Blocks before the next that needs more than the common case: a look at
  // the watchdog (every 256), the hand-over, the profile, a lone instruction.
  // With no watchdog and no profile, none before a lone instruction: the
  // call's first block goes to compiled code at once.
  uint64_t checkAt = c.profile == nullptr && c.stop == nullptr ? ~uint64_t{0} : 0;
  for (;;) {
    const uint32_t csBase = uint32_t{s.seg[X86State::Cs]} << 4;
    const uint32_t linear = csBase + s.eip;
    // A successor checked against memory in place, without the lookup.
    auto fits = [&](Block* n) {
      return n != nullptr && n->linear == linear && n->csBase == csBase && (n->epoch == epoch_ || unchanged(*n));
    };
    Block* b;
    if (last != nullptr && fits(last->next[0])) {
      b = last->next[0];
    } else if (last != nullptr && fits(last->next[1])) {
      b = last->next[1];
    } else {
      b = block(s, linear);
      if (last != nullptr) {
        last->next[1] = last->next[0];
        last->next[0] = b;
      }
    }
    last = b;
    int r;
    const Insn* in;
    if (b->compiled != nullptr && blocksRun_ < checkAt && (b->runs < hot || blocksRun_ < compiledHandOverAt))
        [[likely]] {
      // The common case: compiled blocks, one after another.
      unsigned at = 0;
      b = chain(x, b, checkAt, compiledHandOverAt, r, at);
      last = b;
      if (r == ChainedToLimit) [[unlikely]]
        return Stop::BlockLimit;
      if (r == Exec::Jumped && !x.event_) [[likely]]
        continue;
      in = b->insns.data() + at;
    } else {
      if ((blocksRun_ & 255) == 0 && c.stop != nullptr && c.stop->load(std::memory_order_relaxed)) [[unlikely]]
        return Stop::Watchdog;
      if (b->insns.empty()) [[unlikely]]
        return Stop::HandOver;
      // Not at the return stub: its runs count every call's return, and
      // unicorn would start only to run the stub's INT.
      if (b->runs >= hot && blocksRun_ >= (b->compiled != nullptr ? compiledHandOverAt : handOverAt) && !oneInsn &&
          b->linear != c.returnAddress) [[unlikely]]
        return Stop::HandOver;
      checkAt = c.profile != nullptr ? 0 : c.stop != nullptr ? (blocksRun_ | 255) + 1 : ~uint64_t{0};
      in = nullptr;
      r = Exec::Next;
    }
    const size_t count = oneInsn ? 1 : b->insns.size();
    const Insn* const end = b->insns.data() + count;
    // One instruction alone (after a load of SS) is not a fused pair.
    bool single = false;
    bool ran = in != nullptr;  // the compiled code has run the block's first part
    if (!ran) {
      const uint32_t bytes = oneInsn ? b->insns[0].len : b->bytes;
      single = oneInsn && b->insns.size() > 1;
      oneInsn = false;
      ++b->runs;
      ++blocksRun_;
      lastBlock_ = linear;
      if (c.profile != nullptr) {
        BlockRuns& p = (*c.profile)[linear];
        ++p.runs;
        p.bytes = bytes;
      }
      // Unicorn stops at the start of the block that uses up the limit.
      if (--*blocksLeft <= 0) return Stop::BlockLimit;
      x.inBlock(csBase, linear, bytes);
      in = b->insns.data();
    }
    bool blockDone = false;
    while (!blockDone) {
      if (ran) {
        ran = false;
      } else if (single) [[unlikely]] {
        single = false;
        r = in->plain(x, *in);
        if (r == Exec::Next) ++in;
      } else if (b->compiled != nullptr && in == b->insns.data() && count == b->insns.size()) {
        unsigned at = 0;
        r = b->compiled(x, at);
        in += at;
      } else {
        r = Exec::Next;
        for (; in != end; ++in)
          if ((r = in->fn(x, *in)) != Exec::Next) [[unlikely]]
            break;
      }
      // The common end: a jump, with no store into code.
      if (r == Exec::Jumped && !x.event_) [[likely]]
        break;
      if (in == end) {
        // Ran to the block's end without a jump.
        s.eip = x.ip0_ + end[-1].offset + end[-1].len;
        if (count == b->insns.size() && b->untakenTail) return Stop::NotTaken;
        break;
      }
      if (r == Exec::NotTaken) {
        s.eip = x.ip0_ + in->offset;
        x.event_ = x.storedIntoBlock_ = false;
        return Stop::NotTaken;
      }
      if (r == Exec::Returned) return Stop::Returned;
      if (r == Exec::Stored) r = Exec::Next;
      blockDone = true;
      if (x.event_) {
        x.event_ = false;
        forget(x.storedAt_, x.storedBytes_);
        if (c.codeStored != nullptr) c.codeStored(c.self, x.storedAt_, x.storedBytes_);
        if (x.storedIntoBlock_) {
          // A store into the block being run: QEMU runs the storing
          // instruction again as a block of its own and goes on from the
          // next with a fresh block.
          x.storedIntoBlock_ = false;
          ++epoch_;
          if (c.profile != nullptr) {
            BlockRuns& p = (*c.profile)[b->linear + in->offset];
            ++p.runs;
            p.bytes = in->len;
          }
          ++blocksRun_;
          // (That block using up the limit would stop before the store; a
          // block limit that falls exactly there is the one place where the
          // two tiers part.)
          const bool stop = --*blocksLeft <= 0;
          if (r == Exec::Next) s.eip = x.ip0_ + in->offset + in->len;
          last = nullptr;
          if (stop) return Stop::BlockLimit;
        } else if (r == Exec::Next) {
          // Go on with the block's next instruction.
          ++in;
          blockDone = false;
        }
      }
    }
    if (r == Exec::SsLoaded) {
      oneInsn = true;
      checkAt = 0;
    }
  }
}

}  // namespace sis::host
