// The x86 engine's interpreter tier (x86_interpreter.h). Every instruction it
// takes follows QEMU 5.0's translation of it, as unicorn 2.0.1 runs it:
// the same results, the same flags (where the 386 leaves a flag undefined,
// the value QEMU gives it), the same accesses in the same order, and the same
// block boundaries. Anything else it leaves to unicorn, before the
// instruction has done anything.
#include "host/x86_interpreter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/pc.h"

namespace sis::host {

namespace {

constexpr uint32_t CF = 0x001, PF = 0x004, AF = 0x010, ZF = 0x040, SF = 0x080, OF = 0x800;
constexpr uint32_t ArithmeticMask = CF | PF | AF | ZF | SF | OF;
constexpr uint32_t DirectionBit = 0x400;
// What unicorn's read keeps of the stored EFLAGS: all but the lazy ones.
constexpr uint32_t StoredFlags = ~(ArithmeticMask | DirectionBit);
constexpr uint32_t WindowBase = platform::Pc::WindowBase, WindowBytes = platform::Pc::WindowBytes;
constexpr uint32_t Megabyte = platform::Pc::MemoryBytes;
// The engine maps 1 MB and the 64 KB past it; beyond, an access faults.
constexpr uint32_t MappedEnd = Megabyte + 0x10000;
// QEMU ends a block before it reaches this many bytes, or instructions.
constexpr uint32_t MaxBlockBytes = 4096 - 32;
constexpr unsigned MaxBlockInsns = 512;
constexpr uint8_t NoReg = 8;

bool EvenParity(uint32_t v) { return (__builtin_popcount(v & 0xFF) & 1) == 0; }
constexpr uint32_t Masks[5] = {0, 0xFFu, 0xFFFFu, 0, 0xFFFFFFFFu};
constexpr uint32_t Signs[5] = {0, 0x80u, 0x8000u, 0, 0x80000000u};
inline uint32_t Mask(unsigned size) { return Masks[size]; }
inline uint32_t Sign(unsigned size) { return Signs[size]; }
int32_t SignExtend(uint32_t v, unsigned size) {
  return size == 1 ? static_cast<int8_t>(v) : size == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
}

enum class Op : uint8_t {
  Nop,
  AluRmR,  // op r/m, reg
  AluRRm,  // op reg, r/m
  AluRmI,  // op r/m, imm
  TestRmR,
  TestRmI,
  MovRmR,
  MovRRm,
  MovRmI,
  MovRmSeg,
  MovSegRm,
  Lea,
  Movzx,  // sub: source size
  Movsx,
  Xchg,
  Inc,
  Dec,
  Not,
  Neg,
  Mul,
  Imul1,
  Div,
  Idiv,
  Imul,   // reg = r/m * (imm, or reg when sub is 0)
  Shift,  // sub: 4 shl, 5 shr, 7 sar; count: imm, or CL when rep is 1
  Shld,   // count: imm, or CL when rep is 1
  Shrd,
  PushR,
  PopR,
  PushI,
  PushRm,
  PushSeg,
  PopSeg,
  CallRel,
  CallRm,
  CallFar,
  Ret,
  Retf,
  JmpRel,
  JmpRm,
  JmpFar,
  Jcc,
  Loop,
  Jcxz,
  Setcc,
  Cbw,
  Cwd,
  Cld,
  Std,
  Clc,
  Stc,
  Cmc,
  Stos,
  Movs,
  Lods,
  In,  // port in DX, or imm when sub is 1
  Out,
  Int,
};

enum Alu : uint8_t { Add, Or, Adc, Sbb, And, Sub, Xor, Cmp };

struct Insn;
using Handler = int (*)(X86Interpreter::Exec&, const Insn&);

struct Insn {
  Op op = Op::Nop;
  uint8_t len = 0;
  uint8_t size = 2;  // operand bytes
  uint8_t a32 = 0;   // 32-bit addressing
  uint8_t seg = X86State::Ds;
  uint8_t isReg = 1;  // r/m is a register
  uint8_t reg = 0;    // ModRM reg, or the opcode's register
  uint8_t rm = 0;
  uint8_t base = NoReg, index = NoReg, scale = 0;
  uint8_t sub = 0;
  uint8_t rep = 0;
  X86Interpreter::RunKind run = X86Interpreter::RunKind::None;
  uint8_t endsBlock = 0;          // 2: a load of SS, after which the next block is one instruction
  uint16_t offset = 0;            // from the block's start
  uint8_t regOff = 0, rmOff = 0;  // byte offsets of the registers in X86State::reg
  uint32_t offsetMask = 0xFFFF;   // of the address: 16 or 32 bits
  uint32_t lastMapped = ~0u;      // the highest linear address taken for an access of up to 4 bytes
  int32_t disp = 0;
  uint32_t imm = 0;
  uint16_t imm2 = 0;
  Handler fn = nullptr;
  Handler plain = nullptr;  // the instruction alone, where fn runs the next one too
  Handler own = nullptr;    // the instruction's own handler, under a run done whole
};

// Picks the instruction's handler (below).
void SelectHandler(Insn& in);
// A comparison or test followed by a conditional jump runs as one.
void FuseWithJcc(Insn& first, const Insn& jcc);

}  // namespace

uint32_t X86State::arithmeticFlags() const {
  const uint32_t mask = Mask(ccSize), sign = Sign(ccSize);
  const uint32_t d = ccDst & mask;
  auto pzs = [&] { return (EvenParity(d) ? PF : 0) | (d == 0 ? ZF : 0) | ((d & sign) != 0 ? SF : 0); };
  switch (ccOp) {
    case Cc::Eflags: return ccSrc & ArithmeticMask;
    case Cc::Add:
    case Cc::Adc: {
      const uint32_t s2 = ccSrc & mask, cin = ccOp == Cc::Adc ? ccSrc2 & 1 : 0;
      const uint32_t s1 = (d - s2 - cin) & mask;
      const bool cf = cin != 0 ? d <= s1 : d < s1;
      return (cf ? CF : 0) | pzs() | ((d ^ s1 ^ s2) & AF) | ((~(s1 ^ s2) & (s1 ^ d) & sign) != 0 ? OF : 0);
    }
    case Cc::Sub:
    case Cc::Sbb: {
      const uint32_t s2 = ccSrc & mask, cin = ccOp == Cc::Sbb ? ccSrc2 & 1 : 0;
      const uint32_t s1 = (d + s2 + cin) & mask;
      const bool cf = cin != 0 ? s1 <= s2 : s1 < s2;
      return (cf ? CF : 0) | pzs() | ((d ^ s1 ^ s2) & AF) | (((s1 ^ s2) & (s1 ^ d) & sign) != 0 ? OF : 0);
    }
    case Cc::Logic: return pzs();
    case Cc::Inc: {
      const uint32_t s1 = (d - 1) & mask;
      return (ccSrc & CF) | pzs() | ((d ^ s1 ^ 1) & AF) | (d == sign ? OF : 0);
    }
    case Cc::Dec: {
      const uint32_t s1 = (d + 1) & mask;
      return (ccSrc & CF) | pzs() | ((d ^ s1 ^ 1) & AF) | (d == sign - 1 ? OF : 0);
    }
    case Cc::Shl: {
      const uint32_t s = ccSrc & mask;
      return ((s & sign) != 0 ? CF : 0) | pzs() | (((s ^ d) & sign) != 0 ? OF : 0);
    }
    case Cc::Sar: {
      const uint32_t s = ccSrc & mask;
      return (s & 1) | pzs() | (((s ^ d) & sign) != 0 ? OF : 0);
    }
    case Cc::Mul: return (ccSrc != 0 ? CF | OF : 0) | pzs();
  }
  return 0;
}

bool X86State::carry() const {
  const uint32_t mask = Mask(ccSize);
  switch (ccOp) {
    case Cc::Eflags:
    case Cc::Inc:
    case Cc::Dec: return (ccSrc & CF) != 0;
    case Cc::Add: return (ccDst & mask) < (ccSrc & mask);
    case Cc::Sub: return ((ccDst + ccSrc) & mask) < (ccSrc & mask);
    case Cc::Logic: return false;
    case Cc::Adc: {
      const uint32_t d = ccDst & mask, s2 = ccSrc & mask, cin = ccSrc2 & 1, s1 = (d - s2 - cin) & mask;
      return cin != 0 ? d <= s1 : d < s1;
    }
    case Cc::Sbb: {
      const uint32_t d = ccDst & mask, s2 = ccSrc & mask, cin = ccSrc2 & 1, s1 = (d + s2 + cin) & mask;
      return cin != 0 ? s1 <= s2 : s1 < s2;
    }
    case Cc::Shl: return (ccSrc & Sign(ccSize)) != 0;
    case Cc::Sar: return (ccSrc & 1) != 0;
    case Cc::Mul: return ccSrc != 0;
  }
  return false;
}

uint32_t X86State::eflags() const { return (otherFlags & StoredFlags) | arithmeticFlags() | (df ? DirectionBit : 0); }

void X86State::setEflags(uint32_t value) {
  ccOp = Cc::Eflags;
  ccSrc = value & ArithmeticMask;
  df = (value & DirectionBit) != 0;
  otherFlags = value | 2;
}

struct X86Interpreter::Block {
  uint32_t linear = 0, csBase = 0, bytes = 0;
  uint64_t epoch = 0;
  uint32_t runs = 0;
  std::vector<Insn> insns;
  std::vector<uint8_t> code;
  // Unicorn's block goes on past the last instruction with one this tier
  // leaves to it.
  bool untakenTail = false;
  // The last two successors, to skip the lookup when one repeats.
  Block* next[2] = {};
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

X86Interpreter::X86Interpreter(platform::Pc& pc) : pc_(pc), impl_(std::make_unique<Impl>()) {}
X86Interpreter::~X86Interpreter() = default;

void X86Interpreter::addRun(uint32_t linear, RunKind kind) {
  impl_->runs[linear] = kind;
  impl_->firstRun = std::min(impl_->firstRun, linear);
  impl_->lastRun = std::max(impl_->lastRun, linear);
  ++epoch_;
  for (auto& [at, b] : impl_->blocks) b->epoch = 0;
}

void X86Interpreter::addCodeSpan(uint32_t begin, uint32_t end) {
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
    SelectHandler(in);
    const bool ends = EndsBlock(in);
    in.endsBlock = ends ? (in.op == Op::MovSegRm || in.op == Op::PopSeg ? 2 : 1) : 0;
    b.insns.push_back(in);
    b.code.insert(b.code.end(), bytes, bytes + in.len);
    at += in.len;
    if (ends || at - linear >= MaxBlockBytes) break;
  }
  if (b.insns.size() >= 2 && b.insns.back().op == Op::Jcc) FuseWithJcc(b.insns[b.insns.size() - 2], b.insns.back());
  b.bytes = at - linear;
  for (uint32_t a = linear; a < at; ++a) impl_->decoded[a >> 6] |= uint64_t{1} << (a & 63);
  addCodeSpan(linear, at);
  b.epoch = epoch_;
  b.runs = 0;
  return &b;
}

X86Interpreter::Block* X86Interpreter::block(const X86State& s, uint32_t linear) {
  const uint32_t csBase = uint32_t{s.seg[X86State::Cs]} << 4;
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
    b->epoch = epoch_;
  }
  return b;
}

bool X86Interpreter::codeAt(uint32_t linear, const uint8_t* code, unsigned bytes) const {
  uint8_t now[32];
  return FetchCode(pc_.ram(), linear, now, bytes) == bytes && std::memcmp(now, code, bytes) == 0;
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

// One run of the interpreter: the state, memory and the PC's services.
struct X86Interpreter::Exec {
  enum Result { Next = 0, Jumped, NotTaken, Returned, SsLoaded, Stored };
  // What a handler that may have stored returns when it goes on: a store
  // into code stops the block's loop.
  [[gnu::always_inline]] int stored() const { return event_ ? Stored : Next; }

  Exec(X86Interpreter& interp, X86State& s, const Control& c)
      : interp_(interp),
        s_(s),
        pc_(interp.pc_),
        ram_(interp.pc_.ram()),
        c_(c),
        spans_(interp.spans_),
        rb_(reinterpret_cast<uint8_t*>(s.reg)) {}

  X86Interpreter& interp_;
  X86State& s_;
  platform::Pc& pc_;
  uint8_t* ram_;
  const Control& c_;
  const Span* spans_;
  uint8_t* rb_;       // the registers as bytes, for the byte and word registers
  uint32_t ip0_ = 0;  // the running block's first IP
  // The running block's bytes, and a store into code in the instruction.
  uint32_t blockStart_ = 0, blockEnd_ = 0;
  bool event_ = false;
  bool storedIntoBlock_ = false;
  uint32_t storedAt_ = 0, storedBytes_ = 0;

  // Registers.
  [[gnu::always_inline]] uint32_t reg(unsigned r, unsigned size) const {
    if (size == 4) return s_.reg[r];
    if (size == 2) return s_.reg[r] & 0xFFFF;
    return r < 4 ? s_.reg[r] & 0xFF : (s_.reg[r - 4] >> 8) & 0xFF;
  }
  [[gnu::always_inline]] void setReg(unsigned r, unsigned size, uint32_t v) {
    if (size == 4)
      s_.reg[r] = v;
    else if (size == 2)
      s_.reg[r] = (s_.reg[r] & 0xFFFF0000u) | (v & 0xFFFF);
    else if (r < 4)
      s_.reg[r] = (s_.reg[r] & ~0xFFu) | (v & 0xFF);
    else
      s_.reg[r - 4] = (s_.reg[r - 4] & ~0xFF00u) | ((v & 0xFF) << 8);
  }
  template <unsigned S>
  [[gnu::always_inline]] uint32_t rd(uint8_t off) const {
    if constexpr (S == 4) {
      uint32_t v;
      std::memcpy(&v, rb_ + off, 4);
      return v;
    } else if constexpr (S == 2) {
      uint16_t v;
      std::memcpy(&v, rb_ + off, 2);
      return v;
    } else {
      return rb_[off];
    }
  }
  template <unsigned S>
  [[gnu::always_inline]] void wr(uint8_t off, uint32_t v) {
    if constexpr (S == 4) {
      std::memcpy(rb_ + off, &v, 4);
    } else if constexpr (S == 2) {
      const uint16_t w = static_cast<uint16_t>(v);
      std::memcpy(rb_ + off, &w, 2);
    } else {
      rb_[off] = static_cast<uint8_t>(v);
    }
  }
  [[gnu::always_inline]] uint32_t segBase(unsigned seg) const { return uint32_t{s_.seg[seg]} << 4; }

  // The memory operand's offset and linear address, as QEMU forms them (a
  // missing base or index is the zero register).
  [[gnu::always_inline]] uint32_t offsetOf(const Insn& in) const {
    return (static_cast<uint32_t>(in.disp) + s_.reg[in.base] + (s_.reg[in.index] << in.scale)) & in.offsetMask;
  }
  [[gnu::always_inline]] uint32_t linearOf(const Insn& in) const { return segBase(in.seg) + offsetOf(in); }
  // A 32-bit address the engine has not mapped, for an access of up to 4
  // bytes: unicorn's to fault on.
  static bool Unmapped(const Insn& in, uint32_t a) { return a > in.lastMapped; }

  // Memory. Every address reaching these is mapped; the window's bytes go
  // to the adapter in address order.
  uint8_t byteAt(uint32_t a) {
    if (a - WindowBase < WindowBytes) return pc_.adapter().windowRead(static_cast<uint16_t>(a - WindowBase));
    return ram_[a >= Megabyte ? a - Megabyte : a];
  }
  [[gnu::always_inline]] uint32_t load(uint32_t a, unsigned size) {
    if (a + size <= WindowBase) [[likely]] {
      if (size == 4) {
        uint32_t v;
        std::memcpy(&v, ram_ + a, 4);
        return v;
      }
      if (size == 2) {
        uint16_t v;
        std::memcpy(&v, ram_ + a, 2);
        return v;
      }
      return ram_[a];
    }
    return loadSlow(a, size);
  }
  uint32_t loadSlow(uint32_t a, unsigned size) {
    uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i) v |= uint32_t{byteAt(a + i)} << (8 * i);
    return v;
  }
  // Whether a store may land on code: within the span of a page it touches.
  [[gnu::always_inline]] bool intoCode(uint32_t a, unsigned size) const {
    const uint32_t end = a + size;
    const Span& s = spans_[a >> PageBits];
    if (a < s.end && end > s.begin) return true;
    const Span& t = spans_[(end - 1) >> PageBits];
    return a < t.end && end > t.begin;
  }
  void noteStore(uint32_t a, unsigned size) {
    if (a < blockEnd_ && a + size > blockStart_) storedIntoBlock_ = true;
    if (!event_) {
      event_ = true;
      storedAt_ = a;
      storedBytes_ = size;
    } else {
      // More than one store into code in one instruction: report them all.
      const uint32_t end = std::max(storedAt_ + storedBytes_, a + size);
      storedAt_ = std::min(storedAt_, a);
      storedBytes_ = end - storedAt_;
    }
  }
  [[gnu::always_inline]] void store(uint32_t a, unsigned size, uint32_t v) {
    if (a + size <= WindowBase) [[likely]] {
      if (intoCode(a, size)) [[unlikely]]
        noteStore(a, size);
      if (size == 4)
        std::memcpy(ram_ + a, &v, 4);
      else if (size == 2) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(ram_ + a, &w, 2);
      } else
        ram_[a] = static_cast<uint8_t>(v);
      return;
    }
    storeSlow(a, size, v);
  }
  void storeSlow(uint32_t a, unsigned size, uint32_t v) {
    for (unsigned i = 0; i < size; ++i) {
      const uint32_t at = a + i;
      const uint8_t x = static_cast<uint8_t>(v >> (8 * i));
      if (at - WindowBase < WindowBytes) {
        pc_.adapter().windowWrite(static_cast<uint16_t>(at - WindowBase), x);
        continue;
      }
      if (intoCode(at, 1)) noteStore(at, 1);
      ram_[at >= Megabyte ? at - Megabyte : at] = x;
    }
  }

  [[gnu::always_inline]] uint32_t readRm(const Insn& in, uint32_t a, unsigned size) {
    return in.isReg ? reg(in.rm, size) : load(a, size);
  }
  [[gnu::always_inline]] void writeRm(const Insn& in, uint32_t a, unsigned size, uint32_t v) {
    if (in.isReg)
      setReg(in.rm, size, v);
    else
      store(a, size, v);
  }

  // The stack: SP, 16 bits, in real mode.
  [[gnu::always_inline]] void push(unsigned size, uint32_t v) {
    const uint16_t sp = static_cast<uint16_t>(s_.reg[X86State::Esp] - size);
    store(segBase(X86State::Ss) + sp, size, v);
    wr<2>(X86State::Esp * 4, sp);
  }
  [[gnu::always_inline]] uint32_t pop(unsigned size) {
    const uint16_t sp = static_cast<uint16_t>(s_.reg[X86State::Esp]);
    const uint32_t v = load(segBase(X86State::Ss) + sp, size);
    wr<2>(X86State::Esp * 4, static_cast<uint16_t>(sp + size));
    return v;
  }

  [[gnu::always_inline]] void setCc(X86State::Cc op, unsigned size, uint32_t dst, uint32_t src = 0, uint32_t src2 = 0) {
    s_.ccOp = op;
    s_.ccSize = static_cast<uint8_t>(size);
    s_.ccDst = dst;
    s_.ccSrc = src;
    s_.ccSrc2 = src2;
  }

  [[gnu::always_inline]] bool condition(unsigned code) const {
    bool r;
    const unsigned kind = code >> 1;
    if (s_.ccOp == X86State::Cc::Sub && kind != 0 && kind != 5) {
      // The comparisons straight from the operands.
      const unsigned size = s_.ccSize;
      const uint32_t mask = Mask(size);
      const uint32_t d = s_.ccDst & mask, s2 = s_.ccSrc & mask, s1 = (d + s2) & mask;
      switch (kind) {
        case 1: r = s1 < s2; break;
        case 2: r = d == 0; break;
        case 3: r = s1 <= s2; break;
        case 4: r = (d & Sign(size)) != 0; break;
        case 6: r = SignExtend(s1, size) < SignExtend(s2, size); break;
        default: r = SignExtend(s1, size) <= SignExtend(s2, size); break;
      }
    } else if (s_.ccOp == X86State::Cc::Logic && kind != 5) {
      // CF and OF clear.
      const uint32_t d = s_.ccDst & Mask(s_.ccSize);
      const bool zf = d == 0, sf = (d & Sign(s_.ccSize)) != 0;
      switch (kind) {
        case 0:
        case 1: r = false; break;
        case 2:
        case 3: r = zf; break;
        case 4:
        case 6: r = sf; break;
        default: r = zf || sf; break;
      }
    } else if ((s_.ccOp == X86State::Cc::Inc || s_.ccOp == X86State::Cc::Dec) && (kind == 2 || kind == 4)) {
      const uint32_t d = s_.ccDst & Mask(s_.ccSize);
      r = kind == 2 ? d == 0 : (d & Sign(s_.ccSize)) != 0;
    } else {
      const uint32_t f = s_.arithmeticFlags();
      const bool sf = (f & SF) != 0, of = (f & OF) != 0, zf = (f & ZF) != 0;
      switch (kind) {
        case 0: r = of; break;
        case 1: r = (f & CF) != 0; break;
        case 2: r = zf; break;
        case 3: r = (f & CF) != 0 || zf; break;
        case 4: r = sf; break;
        case 5: r = (f & PF) != 0; break;
        case 6: r = sf != of; break;
        default: r = zf || sf != of; break;
      }
    }
    return (code & 1) != 0 ? !r : r;
  }

  // The engine's runs done whole, each where its code still stands, then
  // the instruction itself.
  int runHook(const Insn& in);
  // Every instruction the fast handlers leave: the rarer ones.
  int slow(const Insn& in);
};

int X86Interpreter::Exec::runHook(const Insn& in) {
  X86State& s = s_;
  if (!s.df && s.seg[X86State::Es] == platform::Pc::WindowSegment) {
    const uint32_t at = segBase(X86State::Cs) + ip0_ + in.offset;
    auto skip = [&](uint64_t passes) {
      if (static_cast<int64_t>(passes) >= *c_.blocksLeft) return false;
      *c_.blocksLeft -= static_cast<int64_t>(passes);
      *c_.wholeRunBlocks += passes;
      return true;
    };
    WindowRunRegs r{s.reg[X86State::Eax], s.reg[X86State::Ecx], s.reg[X86State::Edx],
                    s.reg[X86State::Ebp], s.reg[X86State::Esi], s.reg[X86State::Edi]};
    platform::Adapter& adapter = pc_.adapter();
    bool done = false;
    if (in.run == RunKind::Store)
      done = interp_.codeAt(at, StoreRunCode, sizeof StoreRunCode) && window_runs::Store(adapter, r, skip);
    else if (in.run == RunKind::ReadWrite)
      done = interp_.codeAt(at, ReadWriteRunCode, sizeof ReadWriteRunCode) && window_runs::ReadWrite(adapter, r, skip);
    else if (in.run == RunKind::Rows)
      done = interp_.codeAt(at, RowsRunCode, sizeof RowsRunCode) && window_runs::Rows(adapter, r, skip);
    if (done) {
      s.reg[X86State::Eax] = r.eax;
      s.reg[X86State::Ecx] = r.ecx;
      s.reg[X86State::Ebp] = r.ebp;
      s.reg[X86State::Edi] = r.edi;
    }
  }
  return in.own(*this, in);
}

int X86Interpreter::Exec::slow(const Insn& in) {
  X86State& s = s_;
  Exec& x = *this;
  uint32_t a = 0;
  if (!in.isReg && in.op != Op::Lea) {
    a = linearOf(in);
    if (Unmapped(in, a)) return NotTaken;
  }
  const unsigned size = in.size;
  const uint32_t ip = ip0_ + in.offset, next = ip + in.len;
  bool jumped = false;
  auto jumpTo = [&](uint32_t target) {
    s.eip = in.size == 2 ? target & 0xFFFF : target;
    jumped = true;
  };
  switch (in.op) {
    case Op::MovRmSeg: x.writeRm(in, a, size, s.seg[in.reg]); break;
    case Op::MovSegRm: s.seg[in.reg] = static_cast<uint16_t>(x.readRm(in, a, 2)); break;
    case Op::Xchg: {
      const uint32_t m = x.readRm(in, a, size), r = x.reg(in.reg, size);
      x.writeRm(in, a, size, r);
      x.setReg(in.reg, size, m);
      break;
    }
    case Op::Not: x.writeRm(in, a, size, ~x.readRm(in, a, size)); break;
    case Op::Neg: {
      const uint32_t v = x.readRm(in, a, size), r = 0u - v;
      x.writeRm(in, a, size, r);
      x.setCc(X86State::Cc::Sub, size, r, v);
      break;
    }
    case Op::Mul: {
      const uint64_t v = x.readRm(in, a, size);
      if (size == 1) {
        const uint32_t p = static_cast<uint32_t>(v * x.reg(X86State::Eax, 1));
        x.setReg(X86State::Eax, 2, p);
        x.setCc(X86State::Cc::Mul, 1, p, p & 0xFF00);
      } else if (size == 2) {
        const uint32_t p = static_cast<uint32_t>(v * x.reg(X86State::Eax, 2));
        x.setReg(X86State::Eax, 2, p);
        x.setReg(X86State::Edx, 2, p >> 16);
        x.setCc(X86State::Cc::Mul, 2, p, p >> 16);
      } else {
        const uint64_t p = v * s.reg[X86State::Eax];
        s.reg[X86State::Eax] = static_cast<uint32_t>(p);
        s.reg[X86State::Edx] = static_cast<uint32_t>(p >> 32);
        x.setCc(X86State::Cc::Mul, 4, static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32));
      }
      break;
    }
    case Op::Imul1: {
      const int64_t v = SignExtend(x.readRm(in, a, size), size);
      const int64_t p = v * SignExtend(x.reg(X86State::Eax, size), size);
      if (size == 1) {
        x.setReg(X86State::Eax, 2, static_cast<uint32_t>(p));
      } else if (size == 2) {
        x.setReg(X86State::Eax, 2, static_cast<uint32_t>(p));
        x.setReg(X86State::Edx, 2, static_cast<uint32_t>(p >> 16));
      } else {
        s.reg[X86State::Eax] = static_cast<uint32_t>(p);
        s.reg[X86State::Edx] = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
      }
      x.setCc(X86State::Cc::Mul, size, static_cast<uint32_t>(p), p != SignExtend(static_cast<uint32_t>(p), size));
      break;
    }
    case Op::Imul: {
      const int64_t v = SignExtend(x.readRm(in, a, size), size);
      const int64_t w = in.sub != 0 ? SignExtend(in.imm, size) : SignExtend(x.reg(in.reg, size), size);
      const int64_t p = v * w;
      x.setReg(in.reg, size, static_cast<uint32_t>(p));
      x.setCc(X86State::Cc::Mul, size, static_cast<uint32_t>(p), p != SignExtend(static_cast<uint32_t>(p), size));
      break;
    }
    case Op::Div:
    case Op::Idiv: {
      // A quotient that does not fit, or a zero divisor: unicorn's divide
      // error, so the instruction is left to it.
      const uint32_t v = x.readRm(in, a, size);
      if (v == 0) return NotTaken;
      if (in.op == Op::Div) {
        if (size == 1) {
          const uint32_t n = x.reg(X86State::Eax, 2), q = n / v;
          if (q > 0xFF) return NotTaken;
          x.setReg(X86State::Eax, 2, ((n % v) << 8) | q);
        } else if (size == 2) {
          const uint32_t n = (x.reg(X86State::Edx, 2) << 16) | x.reg(X86State::Eax, 2), q = n / v;
          if (q > 0xFFFF) return NotTaken;
          x.setReg(X86State::Eax, 2, q);
          x.setReg(X86State::Edx, 2, n % v);
        } else {
          const uint64_t n = (uint64_t{s.reg[X86State::Edx]} << 32) | s.reg[X86State::Eax], q = n / v;
          if (q > 0xFFFFFFFFu) return NotTaken;
          s.reg[X86State::Eax] = static_cast<uint32_t>(q);
          s.reg[X86State::Edx] = static_cast<uint32_t>(n % v);
        }
      } else {
        const int64_t d = SignExtend(v, size);
        int64_t n;
        if (size == 1)
          n = static_cast<int16_t>(x.reg(X86State::Eax, 2));
        else if (size == 2)
          n = static_cast<int32_t>((x.reg(X86State::Edx, 2) << 16) | x.reg(X86State::Eax, 2));
        else
          n = static_cast<int64_t>((uint64_t{s.reg[X86State::Edx]} << 32) | s.reg[X86State::Eax]);
        if (n == INT64_MIN && d == -1) return NotTaken;
        const int64_t q = n / d, r = n % d;
        if (q != SignExtend(static_cast<uint32_t>(q), size)) return NotTaken;
        if (size == 1) {
          x.setReg(X86State::Eax, 2, ((static_cast<uint32_t>(r) & 0xFF) << 8) | (static_cast<uint32_t>(q) & 0xFF));
        } else {
          x.setReg(X86State::Eax, size, static_cast<uint32_t>(q));
          x.setReg(X86State::Edx, size, static_cast<uint32_t>(r));
        }
      }
      break;
    }
    case Op::Shld:
    case Op::Shrd: {
      const unsigned count = (in.rep != 0 ? s.reg[X86State::Ecx] : in.imm) & 0x1F;
      const uint32_t d = x.readRm(in, a, 4), src = s.reg[in.reg];
      uint32_t r = d;
      uint32_t before = 0;
      if (count != 0) {
        if (in.op == Op::Shrd) {
          const uint64_t w = (uint64_t{src} << 32) | d;
          before = static_cast<uint32_t>(w >> (count - 1));
          r = static_cast<uint32_t>(w >> count);
        } else {
          const uint64_t w = (uint64_t{d} << 32) | src;
          before = static_cast<uint32_t>((w << (count - 1)) >> 32);
          r = static_cast<uint32_t>((w << count) >> 32);
        }
      }
      x.writeRm(in, a, 4, r);
      if (count != 0) x.setCc(in.op == Op::Shld ? X86State::Cc::Shl : X86State::Cc::Sar, 4, r, before);
      break;
    }
    case Op::PushRm: x.push(size, x.load(a, size)); break;
    case Op::PushSeg: x.push(size, s.seg[in.reg]); break;
    case Op::PopSeg: s.seg[in.reg] = static_cast<uint16_t>(x.pop(size)); break;
    case Op::CallRm: {
      const uint32_t target = x.readRm(in, a, size);
      x.push(size, next);
      jumpTo(target);
      break;
    }
    case Op::CallFar:
      x.push(2, s.seg[X86State::Cs]);
      x.push(2, next);
      s.seg[X86State::Cs] = in.imm2;
      jumpTo(in.imm);
      break;
    case Op::Ret: {
      const uint32_t target = x.pop(size);
      x.setReg(X86State::Esp, 2, static_cast<uint16_t>(s.reg[X86State::Esp] + in.imm));
      s.eip = target;
      jumped = true;
      break;
    }
    case Op::Retf: {
      const uint32_t target = x.pop(size);
      const uint16_t cs = static_cast<uint16_t>(x.pop(size));
      x.setReg(X86State::Esp, 2, static_cast<uint16_t>(s.reg[X86State::Esp] + in.imm));
      s.seg[X86State::Cs] = cs;
      s.eip = target;
      jumped = true;
      break;
    }
    case Op::JmpRm:
      s.eip = x.readRm(in, a, size);
      jumped = true;
      break;
    case Op::JmpFar:
      s.seg[X86State::Cs] = in.imm2;
      s.eip = in.imm;
      jumped = true;
      break;
    case Op::Loop: {
      bool again;
      if (in.a32)
        again = --s.reg[X86State::Ecx] != 0;
      else {
        const uint16_t cx = static_cast<uint16_t>(s.reg[X86State::Ecx] - 1);
        x.setReg(X86State::Ecx, 2, cx);
        again = cx != 0;
      }
      jumpTo(again ? next + in.imm : next);
      break;
    }
    case Op::Jcxz:
      jumpTo((in.a32 ? s.reg[X86State::Ecx] : s.reg[X86State::Ecx] & 0xFFFF) == 0 ? next + in.imm : next);
      break;
    case Op::Cbw:
      if (size == 2)
        x.setReg(X86State::Eax, 2, static_cast<uint32_t>(static_cast<int8_t>(s.reg[X86State::Eax])));
      else
        s.reg[X86State::Eax] = static_cast<uint32_t>(static_cast<int16_t>(s.reg[X86State::Eax]));
      break;
    case Op::Cwd:
      if (size == 2)
        x.setReg(X86State::Edx, 2, (s.reg[X86State::Eax] & 0x8000) != 0 ? 0xFFFF : 0);
      else
        s.reg[X86State::Edx] = (s.reg[X86State::Eax] & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0;
      break;
    case Op::Cld: s.df = false; break;
    case Op::Std: s.df = true; break;
    case Op::Clc:
    case Op::Stc:
    case Op::Cmc: {
      uint32_t f = s.arithmeticFlags();
      f = in.op == Op::Clc ? f & ~CF : in.op == Op::Stc ? f | CF : f ^ CF;
      x.setCc(X86State::Cc::Eflags, 4, 0, f);
      break;
    }
    case Op::Stos:
    case Op::Movs:
    case Op::Lods: {
      // With REP, one pass a block: the instruction jumps back to itself
      // until CX is 0, as QEMU translates it.
      uint32_t& ecx = s.reg[X86State::Ecx];
      if (in.rep != 0 && (ecx & 0xFFFF) == 0) {
        s.eip = next;
        jumped = true;
        break;
      }
      const uint32_t step = s.df ? 0u - size : size;
      uint32_t& edi = s.reg[X86State::Edi];
      uint32_t& esi = s.reg[X86State::Esi];
      if (in.op == Op::Stos) {
        x.store(x.segBase(X86State::Es) + (edi & 0xFFFF), size, x.reg(X86State::Eax, size));
        x.setReg(X86State::Edi, 2, edi + step);
      } else if (in.op == Op::Movs) {
        const uint32_t v = x.load(x.segBase(in.seg) + (esi & 0xFFFF), size);
        x.store(x.segBase(X86State::Es) + (edi & 0xFFFF), size, v);
        x.setReg(X86State::Esi, 2, esi + step);
        x.setReg(X86State::Edi, 2, edi + step);
      } else {
        x.setReg(X86State::Eax, size, x.load(x.segBase(in.seg) + (esi & 0xFFFF), size));
        x.setReg(X86State::Esi, 2, esi + step);
      }
      if (in.rep != 0) {
        x.setReg(X86State::Ecx, 2, (ecx & 0xFFFF) - 1);
        s.eip = ip;
        jumped = true;
      }
      break;
    }
    case Op::In: {
      const uint16_t port = static_cast<uint16_t>(in.sub != 0 ? in.imm : s.reg[X86State::Edx]);
      uint32_t v = 0;
      for (unsigned i = 0; i < size; ++i) v |= uint32_t{pc_.in8(static_cast<uint16_t>(port + i))} << (8 * i);
      x.setReg(X86State::Eax, size, v);
      break;
    }
    case Op::Out: {
      const uint16_t port = static_cast<uint16_t>(in.sub != 0 ? in.imm : s.reg[X86State::Edx]);
      const uint32_t v = x.reg(X86State::Eax, size);
      for (unsigned i = 0; i < size; ++i) pc_.out8(static_cast<uint16_t>(port + i), static_cast<uint8_t>(v >> (8 * i)));
      break;
    }
    case Op::Int: {
      const unsigned vector = in.imm & 0xFF;
      if (vector == 0xFF && segBase(X86State::Cs) + next == c_.returnAddress + 2) {
        s.eip = next;
        return Returned;
      }
      if (vector != 0x21 && vector != 0x10) return NotTaken;
      Regs r;
      r.ax = static_cast<uint16_t>(s.reg[X86State::Eax]);
      r.bx = static_cast<uint16_t>(s.reg[X86State::Ebx]);
      r.cx = static_cast<uint16_t>(s.reg[X86State::Ecx]);
      r.dx = static_cast<uint16_t>(s.reg[X86State::Edx]);
      r.si = static_cast<uint16_t>(s.reg[X86State::Esi]);
      r.di = static_cast<uint16_t>(s.reg[X86State::Edi]);
      r.bp = static_cast<uint16_t>(s.reg[X86State::Ebp]);
      r.ds = s.seg[X86State::Ds];
      r.es = s.seg[X86State::Es];
      if (vector == 0x21)
        pc_.int21(r);
      else
        pc_.int10(r);
      x.setReg(X86State::Eax, 2, r.ax);
      x.setReg(X86State::Ebx, 2, r.bx);
      x.setReg(X86State::Ecx, 2, r.cx);
      x.setReg(X86State::Edx, 2, r.dx);
      if (vector == 0x21) {
        const uint32_t f = s.eflags();
        s.setEflags(r.carry ? f | CF : f & ~CF);
      }
      // DOS may have written anywhere.
      ++interp_.epoch_;
      s.eip = next;
      jumped = true;
      break;
    }
    // The forms the fast handlers take never come here; anything else is
    // unicorn's.
    default: return NotTaken;
  }
  if (in.endsBlock == 2) {
    s.eip = next;
    return SsLoaded;
  }
  return jumped ? Jumped : stored();
}

namespace {

using Exec = X86Interpreter::Exec;
using Cc = X86State::Cc;

// The common instructions, each form on its own.
int Slow(Exec& x, const Insn& in) { return x.slow(in); }
int RunHook(Exec& x, const Insn& in) { return x.runHook(in); }

template <unsigned S, Alu K>
[[gnu::always_inline]] inline uint32_t AluDo(Exec& x, uint32_t d, uint32_t v) {
  v &= Masks[S];
  if constexpr (K == Add) {
    const uint32_t r = d + v;
    x.setCc(Cc::Add, S, r, v);
    return r;
  } else if constexpr (K == Or) {
    const uint32_t r = d | v;
    x.setCc(Cc::Logic, S, r);
    return r;
  } else if constexpr (K == Adc) {
    const uint32_t cin = x.s_.carry() ? 1 : 0;
    const uint32_t r = d + v + cin;
    x.setCc(Cc::Adc, S, r, v, cin);
    return r;
  } else if constexpr (K == Sbb) {
    const uint32_t cin = x.s_.carry() ? 1 : 0;
    const uint32_t r = d - v - cin;
    x.setCc(Cc::Sbb, S, r, v, cin);
    return r;
  } else if constexpr (K == And) {
    const uint32_t r = d & v;
    x.setCc(Cc::Logic, S, r);
    return r;
  } else if constexpr (K == Sub || K == Cmp) {
    const uint32_t r = d - v;
    x.setCc(Cc::Sub, S, r, v);
    return r;
  } else {
    const uint32_t r = d ^ v;
    x.setCc(Cc::Logic, S, r);
    return r;
  }
}

// r/m (a register) op= reg
template <unsigned S, Alu K>
int AluRR(Exec& x, const Insn& in) {
  const uint32_t r = AluDo<S, K>(x, x.rd<S>(in.rmOff), x.rd<S>(in.regOff));
  if constexpr (K != Cmp) x.wr<S>(in.rmOff, r);
  return Exec::Next;
}
// reg op= memory
template <unsigned S, Alu K>
int AluRM(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  if (Exec::Unmapped(in, a)) [[unlikely]]
    return Exec::NotTaken;
  const uint32_t r = AluDo<S, K>(x, x.rd<S>(in.regOff), x.load(a, S));
  if constexpr (K != Cmp) x.wr<S>(in.regOff, r);
  return Exec::Next;
}
// memory op= reg
template <unsigned S, Alu K>
int AluMR(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  if (Exec::Unmapped(in, a)) [[unlikely]]
    return Exec::NotTaken;
  const uint32_t r = AluDo<S, K>(x, x.load(a, S), x.rd<S>(in.regOff));
  if constexpr (K != Cmp) x.store(a, S, r);
  return x.stored();
}
// register op= imm
template <unsigned S, Alu K>
int AluRI(Exec& x, const Insn& in) {
  const uint32_t r = AluDo<S, K>(x, x.rd<S>(in.rmOff), in.imm);
  if constexpr (K != Cmp) x.wr<S>(in.rmOff, r);
  return Exec::Next;
}
// memory op= imm
template <unsigned S, Alu K>
int AluMI(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  if (Exec::Unmapped(in, a)) [[unlikely]]
    return Exec::NotTaken;
  const uint32_t r = AluDo<S, K>(x, x.load(a, S), in.imm);
  if constexpr (K != Cmp) x.store(a, S, r);
  return x.stored();
}

template <unsigned S>
int MovRR(Exec& x, const Insn& in) {
  x.wr<S>(in.rmOff, x.rd<S>(in.regOff));
  return Exec::Next;
}
// The operand's linear address; Base: a 32-bit address of a base and a
// displacement alone, the commonest form of the loads and stores ([ESP+d]
// and the like).
template <bool Base>
[[gnu::always_inline]] inline uint32_t Address(const Exec& x, const Insn& in) {
  if constexpr (Base)
    return x.segBase(in.seg) + static_cast<uint32_t>(in.disp) + x.s_.reg[in.base];
  else
    return x.linearOf(in);
}
bool BaseOnly(const Insn& in) { return in.a32 != 0 && in.index == NoReg && in.base != NoReg; }

template <unsigned S, bool Base>
int MovRM(Exec& x, const Insn& in) {
  const uint32_t a = Address<Base>(x, in);
  if (Exec::Unmapped(in, a)) [[unlikely]]
    return Exec::NotTaken;
  x.wr<S>(in.regOff, x.load(a, S));
  return Exec::Next;
}
template <unsigned S, bool Base>
int MovMR(Exec& x, const Insn& in) {
  const uint32_t a = Address<Base>(x, in);
  if (Exec::Unmapped(in, a)) [[unlikely]]
    return Exec::NotTaken;
  x.store(a, S, x.rd<S>(in.regOff));
  return x.stored();
}
template <unsigned S>
int MovRI(Exec& x, const Insn& in) {
  x.wr<S>(in.rmOff, in.imm);
  return Exec::Next;
}
template <unsigned S>
int MovMI(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  if (Exec::Unmapped(in, a)) [[unlikely]]
    return Exec::NotTaken;
  x.store(a, S, in.imm);
  return x.stored();
}
// MOVZX and MOVSX of a register or memory of F bytes into S.
template <unsigned S, unsigned F, bool Signed, bool Mem>
int MovX(Exec& x, const Insn& in) {
  uint32_t v;
  if constexpr (Mem) {
    const uint32_t a = x.linearOf(in);
    if (Exec::Unmapped(in, a)) [[unlikely]]
      return Exec::NotTaken;
    v = x.load(a, F);
  } else {
    v = x.rd<F>(in.rmOff);
  }
  if constexpr (Signed) v = static_cast<uint32_t>(SignExtend(v, F));
  x.wr<S>(in.regOff, v);
  return Exec::Next;
}
template <unsigned S>
int Lea(Exec& x, const Insn& in) {
  x.wr<S>(in.regOff, x.offsetOf(in));
  return Exec::Next;
}
template <unsigned S>
int PushR(Exec& x, const Insn& in) {
  x.push(S, x.rd<S>(in.regOff));
  return x.stored();
}
template <unsigned S>
int PopR(Exec& x, const Insn& in) {
  const uint32_t v = x.pop(S);
  x.wr<S>(in.regOff, v);
  return Exec::Next;
}
template <unsigned S>
int PushI(Exec& x, const Insn& in) {
  x.push(S, in.imm);
  return x.stored();
}
template <unsigned S, bool Inc>
int IncDecR(Exec& x, const Insn& in) {
  const uint32_t cf = x.s_.carry() ? 1 : 0;
  const uint32_t r = x.rd<S>(in.rmOff) + (Inc ? 1u : ~0u);
  x.wr<S>(in.rmOff, r);
  x.setCc(Inc ? Cc::Inc : Cc::Dec, S, r, cf);
  return Exec::Next;
}
template <unsigned S>
int TestRR(Exec& x, const Insn& in) {
  x.setCc(Cc::Logic, S, x.rd<S>(in.rmOff) & x.rd<S>(in.regOff));
  return Exec::Next;
}
// A condition, with the common cases straight from the lazy flags: ZF and
// SF are the result's after every operation but a load of EFLAGS, and a
// comparison or a logical operation gives the others directly.
template <unsigned Code>
[[gnu::always_inline]] inline bool Condition(const Exec& x) {
  constexpr unsigned Kind = Code >> 1;
  const X86State& s = x.s_;
  bool r;
  if constexpr (Kind == 2 || Kind == 4) {
    if (s.ccOp != Cc::Eflags) [[likely]] {
      const uint32_t d = s.ccDst & Masks[s.ccSize];
      r = Kind == 2 ? d == 0 : (d & Signs[s.ccSize]) != 0;
    } else {
      r = (s.ccSrc & (Kind == 2 ? ZF : SF)) != 0;
    }
  } else {
    r = x.condition(Code & ~1u);
  }
  return (Code & 1) != 0 ? !r : r;
}
template <unsigned S, unsigned Code>
int Jcc(Exec& x, const Insn& in) {
  const uint32_t next = x.ip0_ + in.offset + in.len;
  const uint32_t target = Condition<Code>(x) ? next + in.imm : next;
  x.s_.eip = S == 2 ? target & 0xFFFF : target;
  return Exec::Jumped;
}
template <unsigned S, size_t... Codes>
constexpr auto JccTable(std::index_sequence<Codes...>) {
  return std::array<Handler, 16>{Jcc<S, Codes>...};
}
template <unsigned S>
constexpr std::array<Handler, 16> JccHandlers = JccTable<S>(std::make_index_sequence<16>());

template <unsigned S, unsigned Code, bool Mem>
int Setcc(Exec& x, const Insn& in) {
  const uint32_t v = Condition<Code>(x) ? 1 : 0;
  if constexpr (Mem) {
    const uint32_t a = x.linearOf(in);
    if (Exec::Unmapped(in, a)) [[unlikely]]
      return Exec::NotTaken;
    x.store(a, 1, v);
  } else {
    x.wr<1>(in.rmOff, v);
  }
  return x.stored();
}
template <bool Mem, size_t... Codes>
constexpr auto SetccTable(std::index_sequence<Codes...>) {
  return std::array<Handler, 16>{Setcc<1, Codes, Mem>...};
}
constexpr std::array<Handler, 16> SetccReg = SetccTable<false>(std::make_index_sequence<16>());
constexpr std::array<Handler, 16> SetccMem = SetccTable<true>(std::make_index_sequence<16>());

// MOV to ES, DS, FS or GS (SS ends the block: the slow path).
template <bool Mem>
int MovSeg(Exec& x, const Insn& in) {
  uint32_t v;
  if constexpr (Mem) {
    const uint32_t a = x.linearOf(in);
    if (Exec::Unmapped(in, a)) [[unlikely]]
      return Exec::NotTaken;
    v = x.load(a, 2);
  } else {
    v = x.rd<2>(in.rmOff);
  }
  x.s_.seg[in.reg] = static_cast<uint16_t>(v);
  return Exec::Next;
}
// MOV r16/r32, segment register.
template <unsigned S>
int MovFromSeg(Exec& x, const Insn& in) {
  x.wr<S>(in.rmOff, x.s_.seg[in.reg]);
  return Exec::Next;
}
// SHL, SHR, SAR of a register or memory by an immediate or by CL.
template <unsigned S, unsigned Kind, bool ByCl, bool Mem>
int Shift(Exec& x, const Insn& in) {
  uint32_t a = 0;
  if constexpr (Mem) {
    a = x.linearOf(in);
    if (Exec::Unmapped(in, a)) [[unlikely]]
      return Exec::NotTaken;
  }
  const unsigned count = (ByCl ? x.s_.reg[X86State::Ecx] : in.imm) & 0x1F;
  const uint32_t v = Mem ? x.load(a, S) : x.rd<S>(in.rmOff);
  if (count == 0) {
    if constexpr (Mem) x.store(a, S, v);
    return x.stored();
  }
  uint32_t before, r;
  if constexpr (Kind == 4) {
    before = v << (count - 1);
    r = before << 1;
  } else if constexpr (Kind == 5) {
    before = v >> (count - 1);
    r = before >> 1;
  } else {
    before = static_cast<uint32_t>(SignExtend(v, S) >> (count - 1));
    r = static_cast<uint32_t>(static_cast<int32_t>(before) >> 1);
  }
  if constexpr (Mem)
    x.store(a, S, r);
  else
    x.wr<S>(in.rmOff, r);
  x.setCc(Kind == 4 ? Cc::Shl : Cc::Sar, S, r, before);
  return x.stored();
}
template <unsigned S, bool ByCl, bool Mem>
Handler ShiftHandler(unsigned kind) {
  return kind == 4 ? Shift<S, 4, ByCl, Mem> : kind == 5 ? Shift<S, 5, ByCl, Mem> : Shift<S, 7, ByCl, Mem>;
}
template <unsigned S, bool Inc>
int IncDecM(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  if (Exec::Unmapped(in, a)) [[unlikely]]
    return Exec::NotTaken;
  const uint32_t cf = x.s_.carry() ? 1 : 0;
  const uint32_t r = x.load(a, S) + (Inc ? 1u : ~0u);
  x.store(a, S, r);
  x.setCc(Inc ? Cc::Inc : Cc::Dec, S, r, cf);
  return x.stored();
}
// OUT DX, AL.
int OutDxAl(Exec& x, const Insn&) {
  x.pc_.out8(static_cast<uint16_t>(x.s_.reg[X86State::Edx]), static_cast<uint8_t>(x.s_.reg[X86State::Eax]));
  return Exec::Next;
}
// IMUL reg, register (and an immediate when Imm).
template <unsigned S, bool Imm>
int ImulRR(Exec& x, const Insn& in) {
  const int64_t v = SignExtend(x.rd<S>(in.rmOff), S);
  const int64_t w = Imm ? SignExtend(in.imm, S) : SignExtend(x.rd<S>(in.regOff), S);
  const int64_t p = v * w;
  x.wr<S>(in.regOff, static_cast<uint32_t>(p));
  x.setCc(Cc::Mul, S, static_cast<uint32_t>(p), p != SignExtend(static_cast<uint32_t>(p), S));
  return Exec::Next;
}
template <unsigned S>
int PushM(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  if (Exec::Unmapped(in, a)) [[unlikely]]
    return Exec::NotTaken;
  x.push(S, x.load(a, S));
  return x.stored();
}
template <unsigned S>
int TestRI(Exec& x, const Insn& in) {
  x.setCc(Cc::Logic, S, x.rd<S>(in.rmOff) & in.imm);
  return Exec::Next;
}
template <unsigned S>
int TestMI(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  if (Exec::Unmapped(in, a)) [[unlikely]]
    return Exec::NotTaken;
  x.setCc(Cc::Logic, S, x.load(a, S) & in.imm);
  return Exec::Next;
}
template <unsigned S>
int TestMR(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  if (Exec::Unmapped(in, a)) [[unlikely]]
    return Exec::NotTaken;
  x.setCc(Cc::Logic, S, x.load(a, S) & x.rd<S>(in.regOff));
  return Exec::Next;
}
// CWDE and CDQ, the 32-bit forms.
int Cwde(Exec& x, const Insn&) {
  x.s_.reg[X86State::Eax] = static_cast<uint32_t>(static_cast<int16_t>(x.s_.reg[X86State::Eax]));
  return Exec::Next;
}
int Cdq(Exec& x, const Insn&) {
  x.s_.reg[X86State::Edx] = (x.s_.reg[X86State::Eax] & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0;
  return Exec::Next;
}
int NopHandler(Exec&, const Insn&) { return Exec::Next; }
template <unsigned S>
int JmpRel(Exec& x, const Insn& in) {
  const uint32_t target = x.ip0_ + in.offset + in.len + in.imm;
  x.s_.eip = S == 2 ? target & 0xFFFF : target;
  return Exec::Jumped;
}
template <unsigned S>
int CallRel(Exec& x, const Insn& in) {
  const uint32_t next = x.ip0_ + in.offset + in.len;
  x.push(S, next);
  const uint32_t target = next + in.imm;
  x.s_.eip = S == 2 ? target & 0xFFFF : target;
  return Exec::Jumped;
}
template <unsigned S>
int Ret(Exec& x, const Insn&) {
  x.s_.eip = x.pop(S);
  return Exec::Jumped;
}
template <unsigned S>
Handler AluHandler(const Insn& in, int form) {
  // form: 0 r/m-reg (register), 1 reg-memory, 2 memory-reg, 3 register-imm, 4 memory-imm
  static constexpr Handler Table[5][8] = {
      {AluRR<S, Add>, AluRR<S, Or>, AluRR<S, Adc>, AluRR<S, Sbb>, AluRR<S, And>, AluRR<S, Sub>, AluRR<S, Xor>,
       AluRR<S, Cmp>},
      {AluRM<S, Add>, AluRM<S, Or>, AluRM<S, Adc>, AluRM<S, Sbb>, AluRM<S, And>, AluRM<S, Sub>, AluRM<S, Xor>,
       AluRM<S, Cmp>},
      {AluMR<S, Add>, AluMR<S, Or>, AluMR<S, Adc>, AluMR<S, Sbb>, AluMR<S, And>, AluMR<S, Sub>, AluMR<S, Xor>,
       AluMR<S, Cmp>},
      {AluRI<S, Add>, AluRI<S, Or>, AluRI<S, Adc>, AluRI<S, Sbb>, AluRI<S, And>, AluRI<S, Sub>, AluRI<S, Xor>,
       AluRI<S, Cmp>},
      {AluMI<S, Add>, AluMI<S, Or>, AluMI<S, Adc>, AluMI<S, Sbb>, AluMI<S, And>, AluMI<S, Sub>, AluMI<S, Xor>,
       AluMI<S, Cmp>},
  };
  return Table[form][in.sub & 7];
}

template <unsigned S>
Handler FastHandler(const Insn& in) {
  const bool r = in.isReg != 0;
  switch (in.op) {
    case Op::AluRmR: return AluHandler<S>(in, r ? 0 : 2);
    case Op::AluRRm: return AluHandler<S>(in, r ? 0 : 1);  // a register r/m: offsets swapped
    case Op::AluRmI: return AluHandler<S>(in, r ? 3 : 4);
    case Op::MovRmR: return r ? MovRR<S> : BaseOnly(in) ? MovMR<S, true> : MovMR<S, false>;
    case Op::MovRRm:  // a register r/m: offsets swapped
      return r ? MovRR<S> : BaseOnly(in) ? MovRM<S, true> : MovRM<S, false>;
    case Op::MovRmI: return r ? MovRI<S> : MovMI<S>;
    case Op::TestRmR: return r ? TestRR<S> : TestMR<S>;
    case Op::Lea: return S == 1 ? nullptr : Lea<S>;
    case Op::PushR: return S == 1 ? nullptr : PushR<S>;
    case Op::PopR: return S == 1 ? nullptr : PopR<S>;
    case Op::PushI: return S == 1 ? nullptr : PushI<S>;
    case Op::Inc: return r ? IncDecR<S, true> : IncDecM<S, true>;
    case Op::Dec: return r ? IncDecR<S, false> : IncDecM<S, false>;
    case Op::Jcc:
      if constexpr (S == 1)
        return nullptr;
      else
        return JccHandlers<S>[in.sub & 15];
    case Op::Setcc: return r ? SetccReg[in.sub & 15] : SetccMem[in.sub & 15];
    case Op::MovSegRm:
      if (in.reg == X86State::Ss) return nullptr;
      return r ? MovSeg<false> : MovSeg<true>;
    case Op::MovRmSeg:
      if constexpr (S == 1)
        return nullptr;
      else
        return r ? MovFromSeg<S> : nullptr;
    case Op::Out: return S == 1 && in.sub == 0 ? OutDxAl : nullptr;
    case Op::Imul:
      if constexpr (S == 1)
        return nullptr;
      else
        return r ? (in.sub != 0 ? ImulRR<S, true> : ImulRR<S, false>) : nullptr;
    case Op::PushRm: return S == 1 || r ? nullptr : PushM<S>;
    case Op::TestRmI: return r ? TestRI<S> : TestMI<S>;
    case Op::Cbw: return S == 4 ? Cwde : nullptr;
    case Op::Cwd: return S == 4 ? Cdq : nullptr;
    case Op::Nop: return NopHandler;
    case Op::JmpRel: return S == 1 ? nullptr : JmpRel<S>;
    case Op::CallRel: return S == 1 ? nullptr : CallRel<S>;
    case Op::Ret: return S == 1 || in.imm != 0 ? nullptr : Ret<S>;
    case Op::Shift:
      if (in.rep != 0) return r ? ShiftHandler<S, true, false>(in.sub) : ShiftHandler<S, true, true>(in.sub);
      return r ? ShiftHandler<S, false, false>(in.sub) : ShiftHandler<S, false, true>(in.sub);
    case Op::Movzx:
    case Op::Movsx: {
      if constexpr (S == 1) {
        return nullptr;
      } else {
        const bool sx = in.op == Op::Movsx;
        if (in.sub == 1)
          return sx ? (r ? MovX<S, 1, true, false> : MovX<S, 1, true, true>)
                    : (r ? MovX<S, 1, false, false> : MovX<S, 1, false, true>);
        return sx ? (r ? MovX<S, 2, true, false> : MovX<S, 2, true, true>)
                  : (r ? MovX<S, 2, false, false> : MovX<S, 2, false, true>);
      }
    }
    default: return nullptr;
  }
}

// The byte offset of a register within X86State::reg, for its size.
uint8_t RegisterOffset(unsigned r, unsigned size) {
  return static_cast<uint8_t>(size == 1 ? (r < 4 ? r * 4 : (r - 4) * 4 + 1) : r * 4);
}

void SelectHandler(Insn& in) {
  in.regOff = RegisterOffset(in.reg, in.size);
  in.rmOff = RegisterOffset(in.rm, in.op == Op::Movzx || in.op == Op::Movsx ? in.sub : in.size);
  // reg op= r/m register runs as r/m op= reg with the two swapped.
  if ((in.op == Op::AluRRm || in.op == Op::MovRRm) && in.isReg) std::swap(in.regOff, in.rmOff);
  Handler h = nullptr;
  if (in.size == 1)
    h = FastHandler<1>(in);
  else if (in.size == 2)
    h = FastHandler<2>(in);
  else
    h = FastHandler<4>(in);
  in.own = h != nullptr ? h : Slow;
  in.fn = in.plain = in.run != X86Interpreter::RunKind::None ? RunHook : in.own;
}

// The condition after a comparison (SUB's flags) or a logical operation, of
// size S, straight from the operands.
template <unsigned S, unsigned Code, bool Logic>
[[gnu::always_inline]] inline bool KnownCondition(const X86State& s) {
  constexpr unsigned Kind = Code >> 1;
  constexpr uint32_t M = Masks[S], N = Signs[S];
  const uint32_t d = s.ccDst & M;
  bool r;
  if constexpr (Logic) {
    if constexpr (Kind <= 1)
      r = false;
    else if constexpr (Kind <= 3)
      r = d == 0;
    else if constexpr (Kind == 4 || Kind == 6)
      r = (d & N) != 0;
    else if constexpr (Kind == 5)
      r = EvenParity(d);
    else
      r = d == 0 || (d & N) != 0;
  } else {
    const uint32_t s2 = s.ccSrc & M, s1 = (d + s2) & M;
    if constexpr (Kind == 0)
      r = ((s1 ^ s2) & (s1 ^ d) & N) != 0;
    else if constexpr (Kind == 1)
      r = s1 < s2;
    else if constexpr (Kind == 2)
      r = d == 0;
    else if constexpr (Kind == 3)
      r = s1 <= s2;
    else if constexpr (Kind == 4)
      r = (d & N) != 0;
    else if constexpr (Kind == 5)
      r = EvenParity(d);
    else if constexpr (Kind == 6)
      r = SignExtend(s1, S) < SignExtend(s2, S);
    else
      r = SignExtend(s1, S) <= SignExtend(s2, S);
  }
  return (Code & 1) != 0 ? !r : r;
}

// form: 0 CMP register, register; 1 CMP register, memory; 2 CMP memory,
// register; 3 CMP register, imm; 4 CMP memory, imm; 5 TEST register, register.
template <unsigned S, int Form, unsigned Code>
int CompareJcc(Exec& x, const Insn& in) {
  int r;
  if constexpr (Form == 0)
    r = AluRR<S, Cmp>(x, in);
  else if constexpr (Form == 1)
    r = AluRM<S, Cmp>(x, in);
  else if constexpr (Form == 2)
    r = AluMR<S, Cmp>(x, in);
  else if constexpr (Form == 3)
    r = AluRI<S, Cmp>(x, in);
  else if constexpr (Form == 4)
    r = AluMI<S, Cmp>(x, in);
  else
    r = TestRR<S>(x, in);
  if (r != Exec::Next) [[unlikely]]
    return r;
  const Insn& j = (&in)[1];
  const uint32_t next = x.ip0_ + j.offset + j.len;
  x.s_.eip = (KnownCondition<S, Code, Form == 5>(x.s_) ? next + j.imm : next) & 0xFFFF;
  return Exec::Jumped;
}
template <unsigned S, int Form, size_t... Codes>
constexpr auto CompareJccTable(std::index_sequence<Codes...>) {
  return std::array<Handler, 16>{CompareJcc<S, Form, Codes>...};
}
template <unsigned S, int Form>
constexpr std::array<Handler, 16> CompareJccs = CompareJccTable<S, Form>(std::make_index_sequence<16>());

template <unsigned S>
Handler FusedHandler(int form, unsigned code) {
  switch (form) {
    case 0: return CompareJccs<S, 0>[code];
    case 1: return CompareJccs<S, 1>[code];
    case 2: return CompareJccs<S, 2>[code];
    case 3: return CompareJccs<S, 3>[code];
    case 4: return CompareJccs<S, 4>[code];
    default: return CompareJccs<S, 5>[code];
  }
}

void FuseWithJcc(Insn& first, const Insn& jcc) {
  // Only a jump with 16-bit operands (the image's), after an instruction
  // that runs on a fast handler of its own.
  if (jcc.size != 2 || first.fn == Slow || first.run != X86Interpreter::RunKind::None) return;
  const bool r = first.isReg != 0;
  int form = -1;
  if (first.sub == Cmp && first.op == Op::AluRmR)
    form = r ? 0 : 2;
  else if (first.sub == Cmp && first.op == Op::AluRRm)
    form = r ? 0 : 1;
  else if (first.sub == Cmp && first.op == Op::AluRmI)
    form = r ? 3 : 4;
  else if (first.op == Op::TestRmR && r)
    form = 5;
  if (form < 0) return;
  const unsigned code = jcc.sub & 15;
  first.fn = first.size == 1   ? FusedHandler<1>(form, code)
             : first.size == 2 ? FusedHandler<2>(form, code)
                               : FusedHandler<4>(form, code);
}

}  // namespace

X86Interpreter::Stop X86Interpreter::run(X86State& s, const Control& c) {
  Exec x(*this, s, c);
  s.reg[NoReg] = 0;
  bool oneInsn = false;
  Block* last = nullptr;
  blocksRun_ = 0;
  const uint64_t handOverAt = c.handOverAfter != 0 ? c.handOverAfter : ~uint64_t{0};
  for (;;) {
    if ((blocksRun_ & 255) == 0 && c.stop != nullptr && c.stop->load(std::memory_order_relaxed)) [[unlikely]]
      return Stop::Watchdog;
    const uint32_t csBase = uint32_t{s.seg[X86State::Cs]} << 4;
    const uint32_t linear = csBase + s.eip;
    auto fits = [&](const Block* n) {
      return n != nullptr && n->linear == linear && n->epoch == epoch_ && n->csBase == csBase;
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
    if (b->insns.empty()) [[unlikely]]
      return Stop::HandOver;
    if (b->runs >= c.hotRuns && blocksRun_ >= handOverAt && !oneInsn) [[unlikely]]
      return Stop::HandOver;
    const size_t count = oneInsn ? 1 : b->insns.size();
    const uint32_t bytes = oneInsn ? b->insns[0].len : b->bytes;
    // One instruction alone (after a load of SS) is not a fused pair.
    bool single = oneInsn && b->insns.size() > 1;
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
    if (--*c.blocksLeft <= 0) return Stop::BlockLimit;
    x.blockStart_ = linear;
    x.blockEnd_ = linear + bytes;
    x.ip0_ = s.eip;
    const Insn* in = b->insns.data();
    const Insn* const end = in + count;
    int r = Exec::Next;
    bool blockDone = false;
    while (!blockDone) {
      r = Exec::Next;
      if (single) [[unlikely]] {
        single = false;
        r = in->plain(x, *in);
        if (r == Exec::Next) ++in;
      } else {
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
            BlockRuns& p = (*c.profile)[linear + in->offset];
            ++p.runs;
            p.bytes = in->len;
          }
          ++blocksRun_;
          // (That block using up the limit would stop before the store; a
          // block limit that falls exactly there is the one place where the
          // two tiers part.)
          const bool stop = --*c.blocksLeft <= 0;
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
    if (r == Exec::SsLoaded) oneInsn = true;
  }
}

}  // namespace sis::host
