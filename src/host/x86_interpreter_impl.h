// The interpreter tier's instructions (x86_interpreter.h): the decoded
// record of one, the running state its handlers work on, and the handlers
// themselves. Shared by the interpreter and the image's blocks compiled
// ahead of time (x86_compiled.h), which run the same handlers inlined with
// their records known at compile time.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/x86_interpreter.h"
#include "platform/pc.h"

namespace sis::host {

namespace x86 {

// The compiled block at an offset of the image's code, or null
// (x86_compiled.h).
const CompiledBlock* CompiledAt(uint32_t ip);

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

// Guest RAM as the handlers reach it: through the members of a union of
// types of its own. A store through uint8_t (or memcpy) may alias anything,
// so the compiler would load every register of the state again after each
// store of the guest's; GCC takes an access through a union's member in the
// union's own alias set, which the state's fields are not in. Every access
// of the handlers to RAM goes through it, so their loads and stores stay
// ordered among themselves; any other code's uint8_t accesses alias all.
enum class RamByte : uint8_t {};
enum class RamWord : uint16_t {};
enum class RamDword : uint32_t {};
union [[gnu::packed]] RamCell {
  RamByte b;
  RamWord w;
  RamDword d;
};
static_assert(sizeof(RamCell) == 4 && alignof(RamCell) == 1);

inline bool EvenParity(uint32_t v) { return (__builtin_popcount(v & 0xFF) & 1) == 0; }
constexpr uint32_t Masks[5] = {0, 0xFFu, 0xFFFFu, 0, 0xFFFFFFFFu};
constexpr uint32_t Signs[5] = {0, 0x80u, 0x8000u, 0, 0x80000000u};
inline uint32_t Mask(unsigned size) { return Masks[size]; }
inline uint32_t Sign(unsigned size) { return Signs[size]; }
inline int32_t SignExtend(uint32_t v, unsigned size) {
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

  constexpr bool operator==(const Insn&) const = default;
};

}  // namespace x86

using namespace x86;

// The first operand, CF and OF of a sum d = s1 + s2 + cin (ADD, ADC) and
// of a difference d = s1 - s2 - cin (SUB, SBB, CMP), from the result and the
// second operand, all within `mask`.
namespace x86 {
struct FromResult {
  uint32_t s1;
  bool cf, of;
};
[[gnu::always_inline]] inline FromResult OfSum(uint32_t d, uint32_t s2, uint32_t cin, uint32_t mask, uint32_t sign) {
  const uint32_t s1 = (d - s2 - cin) & mask;
  return {s1, cin != 0 ? d <= s1 : d < s1, (~(s1 ^ s2) & (s1 ^ d) & sign) != 0};
}
[[gnu::always_inline]] inline FromResult OfDifference(uint32_t d, uint32_t s2, uint32_t cin, uint32_t mask,
                                                      uint32_t sign) {
  const uint32_t s1 = (d + s2 + cin) & mask;
  return {s1, cin != 0 ? s1 <= s2 : s1 < s2, ((s1 ^ s2) & (s1 ^ d) & sign) != 0};
}
}  // namespace x86

// The six flags from the lazy ones, and CF alone, inlined into the handlers
// that read them.
inline uint32_t X86State::arithmeticFlags() const {
  const uint32_t mask = Mask(ccSize), sign = Sign(ccSize);
  const uint32_t d = ccDst & mask;
  auto pzs = [&] { return (EvenParity(d) ? PF : 0) | (d == 0 ? ZF : 0) | ((d & sign) != 0 ? SF : 0); };
  switch (ccOp) {
    case Cc::Eflags: return ccSrc & ArithmeticMask;
    case Cc::Add:
    case Cc::Adc: {
      const uint32_t s2 = ccSrc & mask;
      const FromResult f = OfSum(d, s2, ccOp == Cc::Adc ? ccSrc2 & 1 : 0, mask, sign);
      return (f.cf ? CF : 0) | pzs() | ((d ^ f.s1 ^ s2) & AF) | (f.of ? OF : 0);
    }
    case Cc::Sub:
    case Cc::Sbb: {
      const uint32_t s2 = ccSrc & mask;
      const FromResult f = OfDifference(d, s2, ccOp == Cc::Sbb ? ccSrc2 & 1 : 0, mask, sign);
      return (f.cf ? CF : 0) | pzs() | ((d ^ f.s1 ^ s2) & AF) | (f.of ? OF : 0);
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

[[gnu::always_inline]] inline bool X86State::carry() const {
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

// One run of the interpreter: the state, memory and the PC's services.
struct X86Interpreter::Exec {
  // Limited: compiled code that went on into a block of its routine found
  // the limit used up before that block (it stands as the one stopped in).
  enum Result { Next = 0, Jumped, NotTaken, Returned, SsLoaded, Stored, Limited };
  // What a handler that may have stored returns when it goes on: a store
  // into code stops the block's loop.
  [[gnu::always_inline]] int stored() const { return event_ ? Stored : Next; }
  // The same for a handler that knows whether its own stores noted one:
  // every instruction starts with no store into code noted (the loop and the
  // compiled code stop at the one that notes it), so on the fast path of a
  // store the compiler needs no load of event_ after it.
  [[gnu::always_inline]] int storedIf(bool noted) const {
    assert(noted == event_);
    return noted ? Stored : Next;
  }

  Exec(X86Interpreter& interp, const X86State& s, const Control& c)
      : s_(s),
        interp_(interp),
        pc_(interp.pc_),
        ram_(interp.pc_.ram()),
        c_(c),
        spans_(interp.spans_),
        left_(c.blocksLeft) {}

  // The state itself, not a reference to it, so that the handlers reach a
  // register at a fixed offset from the Exec they are given, with no pointer
  // to load again after every store.
  X86State s_;
  X86Interpreter& interp_;
  platform::Pc& pc_;
  uint8_t* ram_;
  const Control& c_;
  const Span* spans_;
  // The running block's first IP and length, side by side so that entering
  // a block is one store; its code segment base (its bytes run from
  // blockStart() to blockEnd()); and a store into code in the instruction.
  alignas(8) uint32_t ip0_ = 0;
  uint32_t blockBytes_ = 0;
  uint32_t blockCs_ = 0;
  uint32_t blockStart() const { return blockCs_ + ip0_; }
  uint32_t blockEnd() const { return blockCs_ + ip0_ + blockBytes_; }
  void inBlock(uint32_t csBase, uint32_t linear, uint32_t bytes) {
    blockCs_ = csBase;
    ip0_ = linear - csBase;
    blockBytes_ = bytes;
  }
  bool event_ = false;
  bool storedIntoBlock_ = false;
  uint32_t storedAt_ = 0, storedBytes_ = 0;
  // The loop of compiled blocks: the blocks the call has run, and the count
  // at which a block's compiled code stops going on into the next block of
  // its routine itself (0 outside the loop: never).
  uint64_t blocks_ = 0, soonest_ = 0;
  int64_t* const left_;
  // Links the compiled code may make before the next is due a look (the
  // soonest_ count, the limit): the common link only counts this down, and
  // blocks_ and *left_ lag behind it by armed_ - quota() until sync().
  // Kept as the quota less one, so that the common link is one decrement
  // and a test of its sign.
  int64_t spare_ = -1;
  uint64_t armed_ = 0;
  uint64_t quota() const { return static_cast<uint64_t>(spare_ + 1); }
  [[gnu::always_inline]] void sync() {
    const uint64_t done = armed_ - quota();
    blocks_ += done;
    *left_ -= static_cast<int64_t>(done);
    armed_ = quota();
  }
  // Sets the quota from blocks_, soonest_ and *left_ (synced); below 2^63,
  // as the limit is. None while held.
  void arm() {
    const uint64_t due = blocks_ < soonest_ && !held_ ? soonest_ - blocks_ : 0;
    const uint64_t left = *left_ > 0 ? static_cast<uint64_t>(*left_) : 0;
    armed_ = std::min(due, left);
    spare_ = static_cast<int64_t>(armed_) - 1;
  }
  // Routines' compiled code called from compiled code, one in another.
  unsigned depth_ = 0;
  static constexpr unsigned MaxDepth = 48;

  // Compiled code entering the block at ip of the code segment whose base
  // its routine set in blockCs_ (one code segment for all its blocks).
  [[gnu::always_inline]] void enter(uint32_t ip, uint32_t bytes) {
    ip0_ = ip;
    blockBytes_ = bytes;
  }
  // Entered from another routine's code (descend has checked it): an
  // `entry` with this bit.
  static constexpr unsigned Checked = 0x80000000u;
  [[gnu::always_inline]] bool routineCurrent(uint32_t first, uint32_t count, uint32_t cs) {
    X86Interpreter& i = interp_;
    return i.routineKeys_[first] == LinkKey(i.epoch_, cs) || i.routineCurrent(first, count, cs);
  }
  // A routine's compiled code running: its blocks may be gone on into
  // directly only while they are all current (routineCurrent), at this
  // epoch (nothing in a run of compiled code changes it without stopping
  // the run) and in this code segment. Otherwise its links leave, while
  // it runs.
  class Routine {
   public:
    // From the loop of blocks, the entry block is current (the loop has
    // checked it) and runs whatever the rest.
    [[gnu::always_inline]] Routine(Exec& x, uint32_t first, uint32_t count, uint32_t cs, unsigned entry) : x_(x) {
      if ((entry & Checked) == 0 && !x.routineCurrent(first, count, cs)) [[unlikely]]
        x.hold(held_ = true);
    }
    [[gnu::always_inline]] ~Routine() {
      if (held_) [[unlikely]]
        x_.hold(false);
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;

   private:
    Exec& x_;
    bool held_ = false;
  };
  // No links while held (a routine not current runs). A held routine's
  // links all leave, so none of its calls nests another routine's code.
  bool held_ = false;
  [[gnu::noinline]] void hold(bool on) {
    sync();
    held_ = on;
    arm();
  }
  // The compiled block at `ip` of the code segment, or null: the target of
  // a call through a register or memory.
  [[gnu::always_inline]] const x86::CompiledBlock* compiledAt(uint32_t ip) {
    X86Interpreter::Callee& c = interp_.callees_[ip % interp_.callees_.size()];
    if (c.ip != ip) [[unlikely]]
      c = {ip, x86::CompiledAt(ip)};
    return c.block;
  }
  enum Link { Linked, Leave, LimitReached };
  // Whether a block of the running routine may run next without the loop of
  // blocks: no store into code (only an instruction that jumps and Stores
  // can have made one and gone on), no check due, the routine current
  // (Routine). Counts it as the loop would. The compiled code keeps the
  // quota in a local of its own, `spare`, which the compiler holds in a
  // register where spare_ would be loaded and stored again at every link
  // after a store to guest memory; spare_ gets it back before anything else
  // reads it.
  template <bool Stores>
  [[gnu::always_inline]] int link(int64_t& spare) {
    if (Stores && event_) [[unlikely]]
      return Leave;
    // More than one link left: after counting this block, the count stays
    // below soonest_ and the limit above 0.
    if (--spare >= 0) [[likely]]
      return Linked;
    spare_ = spare + 1;
    const int l = linkDue();
    spare = spare_;
    return l;
  }
  [[gnu::noinline]] int linkDue() {
    if (held_) return Leave;
    sync();
    if (blocks_ >= soonest_) return Leave;
    ++blocks_;
    if (--*left_ <= 0) return LimitReached;
    arm();
    return Linked;
  }
  // The same for the first block of a routine called: its compiled code
  // then runs as a call of the host's, while the calls nest no deeper than
  // MaxDepth (a recursion of the guest's has no end of its own).
  // The routine of compiled blocks [first, first + count), in code segment
  // cs, must be current.
  [[gnu::always_inline]] int descend(uint32_t first, uint32_t count, uint32_t cs, int64_t& spare) {
    if (depth_ >= MaxDepth || !routineCurrent(first, count, cs)) [[unlikely]]
      return Leave;
    const int l = link<true>(spare);
    depth_ += l == Linked;
    return l;
  }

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
  // The registers as bytes, for the byte and word registers.
  [[gnu::always_inline]] uint8_t* rb() { return reinterpret_cast<uint8_t*>(s_.reg); }
  [[gnu::always_inline]] const uint8_t* rb() const { return reinterpret_cast<const uint8_t*>(s_.reg); }
  template <unsigned S>
  [[gnu::always_inline]] uint32_t rd(uint8_t off) const {
    if constexpr (S == 4) {
      // A dword register's offset is its index times 4.
      return s_.reg[off >> 2];
    } else if constexpr (S == 2) {
      uint16_t v;
      std::memcpy(&v, rb() + off, 2);
      return v;
    } else {
      return rb()[off];
    }
  }
  // A word or byte register is written as its whole dword: a narrow store
  // followed by a read of the dword (the next POP reading ESP, a 32-bit
  // operation on EAX) would stall the host's store forwarding.
  template <unsigned S>
  [[gnu::always_inline]] void wr(uint8_t off, uint32_t v) {
    if constexpr (S == 4) {
      // As a dword, not bytes: a byte-wise store would keep the compiler
      // from holding anything else of the state in registers across it.
      s_.reg[off >> 2] = v;
    } else {
      constexpr uint32_t Mask = S == 2 ? 0xFFFFu : 0xFFu;
      const unsigned shift = (off & 3u) * 8;
      uint32_t& d = s_.reg[off >> 2];
      d = (d & ~(Mask << shift)) | ((v & Mask) << shift);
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
  // Every address below the window is mapped (lastMapped is at least
  // WindowBase - 4), so the common case is the same one comparison as the
  // fast path of load and store.
  static bool Unmapped(const Insn& in, uint32_t a) { return a > WindowBase - 4 && a > in.lastMapped; }

  // Memory. Every address reaching these is mapped; the window's bytes go
  // to the adapter in address order.
  uint8_t byteAt(uint32_t a) {
    if (a - WindowBase < WindowBytes) return pc_.adapter().windowRead(static_cast<uint16_t>(a - WindowBase));
    return static_cast<uint8_t>(cell(a >= Megabyte ? a - Megabyte : a)->b);
  }
  [[gnu::always_inline]] RamCell* cell(uint32_t a) const { return reinterpret_cast<RamCell*>(ram_ + a); }
  [[gnu::always_inline]] uint32_t load(uint32_t a, unsigned size) {
    if (a <= WindowBase - size) [[likely]] {
      if (size == 4) return static_cast<uint32_t>(cell(a)->d);
      if (size == 2) return static_cast<uint16_t>(cell(a)->w);
      return static_cast<uint8_t>(cell(a)->b);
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
    if (a >= static_cast<uint32_t>(interp_.codeEnd_)) [[likely]]
      return false;
    const uint32_t end = a + size;
    const Span& s = spans_[a >> PageBits];
    if (a < s.end && end > s.begin) return true;
    const Span& t = spans_[(end - 1) >> PageBits];
    return a < t.end && end > t.begin;
  }
  [[gnu::noinline, gnu::cold]] bool noteStore(uint32_t a, unsigned size) {
    if (a < blockEnd() && a + size > blockStart()) storedIntoBlock_ = true;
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
    return true;
  }
  [[gnu::always_inline]] void put(uint32_t a, unsigned size, uint32_t v) {
    if (size == 4)
      cell(a)->d = static_cast<RamDword>(v);
    else if (size == 2)
      cell(a)->w = static_cast<RamWord>(v);
    else
      cell(a)->b = static_cast<RamByte>(v);
  }
  // Whether the store landed on code (noteStore). A store into code ends
  // the block, so its path, with the call, does not join the common one
  // again: after the common store the compiler keeps what it holds of the
  // state in registers.
  [[gnu::always_inline]] bool store(uint32_t a, unsigned size, uint32_t v) {
    if (a <= WindowBase - size) [[likely]] {
      if (intoCode(a, size)) [[unlikely]] {
        noteStore(a, size);
        put(a, size, v);
        return true;
      }
      put(a, size, v);
      return false;
    }
    return storeSlow(a, size, v);
  }
  // The first access of an instruction to its memory operand, from a
  // handler that has done nothing yet: false (NotTaken), with nothing done,
  // at an address unicorn is to fault on. An address below the window takes
  // the one comparison of the fast path; only the slow path asks whether it
  // is mapped.
  [[gnu::always_inline]] bool loadFrom(const Insn& in, uint32_t a, unsigned size, uint32_t& v) {
    if (a <= WindowBase - size) [[likely]] {
      v = load(a, size);
      return true;
    }
    if (Unmapped(in, a)) return false;
    v = loadSlow(a, size);
    return true;
  }
  [[gnu::always_inline]] int storeTo(const Insn& in, uint32_t a, unsigned size, uint32_t v) {
    if (a <= WindowBase - size) [[likely]]
      return storedIf(store(a, size, v));
    if (Unmapped(in, a)) return NotTaken;
    return storedIf(storeSlow(a, size, v));
  }
  bool storeSlow(uint32_t a, unsigned size, uint32_t v) {
    bool noted = false;
    for (unsigned i = 0; i < size; ++i) {
      const uint32_t at = a + i;
      const uint8_t x = static_cast<uint8_t>(v >> (8 * i));
      if (at - WindowBase < WindowBytes) {
        pc_.adapter().windowWrite(static_cast<uint16_t>(at - WindowBase), x);
        continue;
      }
      if (intoCode(at, 1)) noted = noteStore(at, 1);
      cell(at >= Megabyte ? at - Megabyte : at)->b = static_cast<RamByte>(x);
    }
    return noted;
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
  [[gnu::always_inline]] bool push(unsigned size, uint32_t v) {
    // ESP read once: the store cannot reach the state, but the compiler
    // cannot know that of a byte store.
    const uint32_t esp = s_.reg[X86State::Esp];
    const uint16_t sp = static_cast<uint16_t>(esp - size);
    const bool noted = store(segBase(X86State::Ss) + sp, size, v);
    s_.reg[X86State::Esp] = (esp & 0xFFFF0000u) | sp;
    return noted;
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
    // Only the carry in of ADC and SBB is ever read back.
    if (op == X86State::Cc::Adc || op == X86State::Cc::Sbb) s_.ccSrc2 = src2;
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
    } else if (s_.ccOp == X86State::Cc::Sbb && kind != 5) {
      // The high half of a wide comparison: the flags SBB leaves, from its
      // operands and carry in, as arithmeticFlags forms them.
      const uint32_t mask = Mask(s_.ccSize), sign = Sign(s_.ccSize), d = s_.ccDst & mask;
      const FromResult f = OfDifference(d, s_.ccSrc & mask, s_.ccSrc2 & 1, mask, sign);
      const bool cf = f.cf, of = f.of, zf = d == 0, sf = (d & sign) != 0;
      switch (kind) {
        case 0: r = of; break;
        case 1: r = cf; break;
        case 2: r = zf; break;
        case 3: r = cf || zf; break;
        case 4: r = sf; break;
        case 6: r = sf != of; break;
        default: r = zf || sf != of; break;
      }
    } else if (s_.ccOp == X86State::Cc::Add && kind >= 1 && kind <= 4) {
      // The carry out of a sum (the low half of a wide one), ZF and SF.
      const uint32_t mask = Mask(s_.ccSize), sign = Sign(s_.ccSize), d = s_.ccDst & mask;
      const bool cf = OfSum(d, s_.ccSrc & mask, 0, mask, sign).cf, zf = d == 0;
      r = kind == 1 ? cf : kind == 2 ? zf : kind == 3 ? cf || zf : (d & sign) != 0;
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
  // Whether the run's code is at `linear`: below the window, a compare of
  // a known length the compiler writes out.
  template <size_t N>
  [[gnu::always_inline]] bool runCodeAt(uint32_t linear, const uint8_t (&code)[N]) const {
    if (linear <= WindowBase - N) [[likely]]
      return std::memcmp(ram_ + linear, code, N) == 0;
    return interp_.codeAt(linear, code, N);
  }
  // Every instruction the fast handlers leave: the rarer ones.
  [[gnu::always_inline]] int slow(const Insn& in);
};

// Inline, so that a compiled block's call of it with its record known keeps
// only that instruction's case.
[[gnu::always_inline]] inline int X86Interpreter::Exec::slow(const Insn& in) {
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

namespace x86 {

using Exec = X86Interpreter::Exec;
using Cc = X86State::Cc;

// The common instructions, each form on its own.
[[gnu::always_inline]] inline int Slow(Exec& x, const Insn& in) { return x.slow(in); }
inline int RunHook(Exec& x, const Insn& in) { return x.runHook(in); }

// The result of an ALU operation and the lazy flags it leaves.
struct AluOut {
  uint32_t r;
  Cc op;
  uint32_t src, cin;
};
template <unsigned S, Alu K>
[[gnu::always_inline]] inline AluOut AluCompute(const Exec& x, uint32_t d, uint32_t v) {
  v &= Masks[S];
  if constexpr (K == Add) {
    return {d + v, Cc::Add, v, 0};
  } else if constexpr (K == Or) {
    return {d | v, Cc::Logic, 0, 0};
  } else if constexpr (K == Adc) {
    const uint32_t cin = x.s_.carry() ? 1 : 0;
    return {d + v + cin, Cc::Adc, v, cin};
  } else if constexpr (K == Sbb) {
    const uint32_t cin = x.s_.carry() ? 1 : 0;
    return {d - v - cin, Cc::Sbb, v, cin};
  } else if constexpr (K == And) {
    return {d & v, Cc::Logic, 0, 0};
  } else if constexpr (K == Sub || K == Cmp) {
    return {d - v, Cc::Sub, v, 0};
  } else {
    return {d ^ v, Cc::Logic, 0, 0};
  }
}
template <unsigned S>
[[gnu::always_inline]] inline void AluFlags(Exec& x, const AluOut& o) {
  x.setCc(o.op, S, o.r, o.src, o.cin);
}
template <unsigned S, Alu K>
[[gnu::always_inline]] inline uint32_t AluDo(Exec& x, uint32_t d, uint32_t v) {
  const AluOut o = AluCompute<S, K>(x, d, v);
  AluFlags<S>(x, o);
  return o.r;
}

// r/m (a register) op= reg
template <unsigned S, Alu K>
[[gnu::always_inline]] inline int AluRR(Exec& x, const Insn& in) {
  const uint32_t r = AluDo<S, K>(x, x.rd<S>(in.rmOff), x.rd<S>(in.regOff));
  if constexpr (K != Cmp) x.wr<S>(in.rmOff, r);
  return Exec::Next;
}
// reg op= memory
template <unsigned S, Alu K>
[[gnu::always_inline]] inline int AluRM(Exec& x, const Insn& in) {
  uint32_t m;
  if (!x.loadFrom(in, x.linearOf(in), S, m)) [[unlikely]]
    return Exec::NotTaken;
  const uint32_t r = AluDo<S, K>(x, x.rd<S>(in.regOff), m);
  if constexpr (K != Cmp) x.wr<S>(in.regOff, r);
  return Exec::Next;
}
// memory op= reg
template <unsigned S, Alu K>
[[gnu::always_inline]] inline int AluMR(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  uint32_t m;
  if (!x.loadFrom(in, a, S, m)) [[unlikely]]
    return Exec::NotTaken;
  // The flags after the store: stored before it, the compiler would have
  // to read them back from memory for the next instruction (an ADC after an
  // ADD to memory) as the store might have changed them.
  const AluOut o = AluCompute<S, K>(x, m, x.rd<S>(in.regOff));
  bool noted = false;
  if constexpr (K != Cmp) noted = x.store(a, S, o.r);
  AluFlags<S>(x, o);
  return x.storedIf(noted);
}
// register op= imm
template <unsigned S, Alu K>
[[gnu::always_inline]] inline int AluRI(Exec& x, const Insn& in) {
  const uint32_t r = AluDo<S, K>(x, x.rd<S>(in.rmOff), in.imm);
  if constexpr (K != Cmp) x.wr<S>(in.rmOff, r);
  return Exec::Next;
}
// memory op= imm
template <unsigned S, Alu K>
[[gnu::always_inline]] inline int AluMI(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  uint32_t m;
  if (!x.loadFrom(in, a, S, m)) [[unlikely]]
    return Exec::NotTaken;
  const AluOut o = AluCompute<S, K>(x, m, in.imm);
  bool noted = false;
  if constexpr (K != Cmp) noted = x.store(a, S, o.r);
  AluFlags<S>(x, o);
  return x.storedIf(noted);
}

template <unsigned S>
[[gnu::always_inline]] inline int MovRR(Exec& x, const Insn& in) {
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
constexpr bool BaseOnly(const Insn& in) { return in.a32 != 0 && in.index == NoReg && in.base != NoReg; }

template <unsigned S, bool Base>
[[gnu::always_inline]] inline int MovRM(Exec& x, const Insn& in) {
  uint32_t m;
  if (!x.loadFrom(in, Address<Base>(x, in), S, m)) [[unlikely]]
    return Exec::NotTaken;
  x.wr<S>(in.regOff, m);
  return Exec::Next;
}
template <unsigned S, bool Base>
[[gnu::always_inline]] inline int MovMR(Exec& x, const Insn& in) {
  return x.storeTo(in, Address<Base>(x, in), S, x.rd<S>(in.regOff));
}
template <unsigned S>
[[gnu::always_inline]] inline int MovRI(Exec& x, const Insn& in) {
  x.wr<S>(in.rmOff, in.imm);
  return Exec::Next;
}
template <unsigned S>
[[gnu::always_inline]] inline int MovMI(Exec& x, const Insn& in) {
  return x.storeTo(in, x.linearOf(in), S, in.imm);
}
// MOVZX and MOVSX of a register or memory of F bytes into S.
template <unsigned S, unsigned F, bool Signed, bool Mem>
[[gnu::always_inline]] inline int MovX(Exec& x, const Insn& in) {
  uint32_t v;
  if constexpr (Mem) {
    if (!x.loadFrom(in, x.linearOf(in), F, v)) [[unlikely]]
      return Exec::NotTaken;
  } else {
    v = x.rd<F>(in.rmOff);
  }
  if constexpr (Signed) v = static_cast<uint32_t>(SignExtend(v, F));
  x.wr<S>(in.regOff, v);
  return Exec::Next;
}
template <unsigned S>
[[gnu::always_inline]] inline int Lea(Exec& x, const Insn& in) {
  x.wr<S>(in.regOff, x.offsetOf(in));
  return Exec::Next;
}
template <unsigned S>
[[gnu::always_inline]] inline int PushR(Exec& x, const Insn& in) {
  return x.storedIf(x.push(S, x.rd<S>(in.regOff)));
}
template <unsigned S>
[[gnu::always_inline]] inline int PopR(Exec& x, const Insn& in) {
  const uint32_t v = x.pop(S);
  x.wr<S>(in.regOff, v);
  return Exec::Next;
}
template <unsigned S>
[[gnu::always_inline]] inline int PushI(Exec& x, const Insn& in) {
  return x.storedIf(x.push(S, in.imm));
}
template <unsigned S, bool Inc>
[[gnu::always_inline]] inline int IncDecR(Exec& x, const Insn& in) {
  const uint32_t cf = x.s_.carry() ? 1 : 0;
  const uint32_t r = x.rd<S>(in.rmOff) + (Inc ? 1u : ~0u);
  x.wr<S>(in.rmOff, r);
  x.setCc(Inc ? Cc::Inc : Cc::Dec, S, r, cf);
  return Exec::Next;
}
template <unsigned S>
[[gnu::always_inline]] inline int TestRR(Exec& x, const Insn& in) {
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
[[gnu::always_inline]] inline int Jcc(Exec& x, const Insn& in) {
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
inline constexpr std::array<Handler, 16> JccHandlers = JccTable<S>(std::make_index_sequence<16>());

template <unsigned S, unsigned Code, bool Mem>
[[gnu::always_inline]] inline int Setcc(Exec& x, const Insn& in) {
  const uint32_t v = Condition<Code>(x) ? 1 : 0;
  if constexpr (Mem) {
    return x.storeTo(in, x.linearOf(in), 1, v);
  } else {
    x.wr<1>(in.rmOff, v);
    return Exec::Next;
  }
}
template <bool Mem, size_t... Codes>
constexpr auto SetccTable(std::index_sequence<Codes...>) {
  return std::array<Handler, 16>{Setcc<1, Codes, Mem>...};
}
inline constexpr std::array<Handler, 16> SetccReg = SetccTable<false>(std::make_index_sequence<16>());
inline constexpr std::array<Handler, 16> SetccMem = SetccTable<true>(std::make_index_sequence<16>());

// MOV to ES, DS, FS or GS (SS ends the block: the slow path).
template <bool Mem>
[[gnu::always_inline]] inline int MovSeg(Exec& x, const Insn& in) {
  uint32_t v;
  if constexpr (Mem) {
    if (!x.loadFrom(in, x.linearOf(in), 2, v)) [[unlikely]]
      return Exec::NotTaken;
  } else {
    v = x.rd<2>(in.rmOff);
  }
  x.s_.seg[in.reg] = static_cast<uint16_t>(v);
  return Exec::Next;
}
// MOV r16/r32, segment register.
template <unsigned S>
[[gnu::always_inline]] inline int MovFromSeg(Exec& x, const Insn& in) {
  x.wr<S>(in.rmOff, x.s_.seg[in.reg]);
  return Exec::Next;
}
// SHL, SHR, SAR of a register or memory by an immediate or by CL.
template <unsigned S, unsigned Kind, bool ByCl, bool Mem>
[[gnu::always_inline]] inline int Shift(Exec& x, const Insn& in) {
  uint32_t a = 0, v;
  if constexpr (Mem) {
    a = x.linearOf(in);
    if (!x.loadFrom(in, a, S, v)) [[unlikely]]
      return Exec::NotTaken;
  } else {
    v = x.rd<S>(in.rmOff);
  }
  const unsigned count = (ByCl ? x.s_.reg[X86State::Ecx] : in.imm) & 0x1F;
  if (count == 0) {
    if constexpr (Mem) return x.storedIf(x.store(a, S, v));
    return Exec::Next;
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
  bool noted = false;
  if constexpr (Mem)
    noted = x.store(a, S, r);
  else
    x.wr<S>(in.rmOff, r);
  x.setCc(Kind == 4 ? Cc::Shl : Cc::Sar, S, r, before);
  return x.storedIf(noted);
}
template <unsigned S, bool ByCl, bool Mem>
constexpr Handler ShiftHandler(unsigned kind) {
  return kind == 4 ? Shift<S, 4, ByCl, Mem> : kind == 5 ? Shift<S, 5, ByCl, Mem> : Shift<S, 7, ByCl, Mem>;
}
template <unsigned S, bool Inc>
[[gnu::always_inline]] inline int IncDecM(Exec& x, const Insn& in) {
  const uint32_t a = x.linearOf(in);
  uint32_t m;
  if (!x.loadFrom(in, a, S, m)) [[unlikely]]
    return Exec::NotTaken;
  const uint32_t cf = x.s_.carry() ? 1 : 0;
  const uint32_t r = m + (Inc ? 1u : ~0u);
  const bool noted = x.store(a, S, r);
  x.setCc(Inc ? Cc::Inc : Cc::Dec, S, r, cf);
  return x.storedIf(noted);
}
// OUT DX, AL.
[[gnu::always_inline]] inline int OutDxAl(Exec& x, const Insn&) {
  x.pc_.out8(static_cast<uint16_t>(x.s_.reg[X86State::Edx]), static_cast<uint8_t>(x.s_.reg[X86State::Eax]));
  return Exec::Next;
}
// IMUL reg, register (and an immediate when Imm).
template <unsigned S, bool Imm>
[[gnu::always_inline]] inline int ImulRR(Exec& x, const Insn& in) {
  const int64_t v = SignExtend(x.rd<S>(in.rmOff), S);
  const int64_t w = Imm ? SignExtend(in.imm, S) : SignExtend(x.rd<S>(in.regOff), S);
  const int64_t p = v * w;
  x.wr<S>(in.regOff, static_cast<uint32_t>(p));
  x.setCc(Cc::Mul, S, static_cast<uint32_t>(p), p != SignExtend(static_cast<uint32_t>(p), S));
  return Exec::Next;
}
template <unsigned S>
[[gnu::always_inline]] inline int PushM(Exec& x, const Insn& in) {
  uint32_t m;
  if (!x.loadFrom(in, x.linearOf(in), S, m)) [[unlikely]]
    return Exec::NotTaken;
  return x.storedIf(x.push(S, m));
}
template <unsigned S>
[[gnu::always_inline]] inline int TestRI(Exec& x, const Insn& in) {
  x.setCc(Cc::Logic, S, x.rd<S>(in.rmOff) & in.imm);
  return Exec::Next;
}
template <unsigned S>
[[gnu::always_inline]] inline int TestMI(Exec& x, const Insn& in) {
  uint32_t m;
  if (!x.loadFrom(in, x.linearOf(in), S, m)) [[unlikely]]
    return Exec::NotTaken;
  x.setCc(Cc::Logic, S, m & in.imm);
  return Exec::Next;
}
template <unsigned S>
[[gnu::always_inline]] inline int TestMR(Exec& x, const Insn& in) {
  uint32_t m;
  if (!x.loadFrom(in, x.linearOf(in), S, m)) [[unlikely]]
    return Exec::NotTaken;
  x.setCc(Cc::Logic, S, m & x.rd<S>(in.regOff));
  return Exec::Next;
}
// CWDE and CDQ, the 32-bit forms.
[[gnu::always_inline]] inline int Cwde(Exec& x, const Insn&) {
  x.s_.reg[X86State::Eax] = static_cast<uint32_t>(static_cast<int16_t>(x.s_.reg[X86State::Eax]));
  return Exec::Next;
}
[[gnu::always_inline]] inline int Cdq(Exec& x, const Insn&) {
  x.s_.reg[X86State::Edx] = (x.s_.reg[X86State::Eax] & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0;
  return Exec::Next;
}
[[gnu::always_inline]] inline int NopHandler(Exec&, const Insn&) { return Exec::Next; }
template <unsigned S>
[[gnu::always_inline]] inline int JmpRel(Exec& x, const Insn& in) {
  const uint32_t target = x.ip0_ + in.offset + in.len + in.imm;
  x.s_.eip = S == 2 ? target & 0xFFFF : target;
  return Exec::Jumped;
}
template <unsigned S>
[[gnu::always_inline]] inline int CallRel(Exec& x, const Insn& in) {
  const uint32_t next = x.ip0_ + in.offset + in.len;
  x.push(S, next);
  const uint32_t target = next + in.imm;
  x.s_.eip = S == 2 ? target & 0xFFFF : target;
  return Exec::Jumped;
}
template <unsigned S>
[[gnu::always_inline]] inline int Ret(Exec& x, const Insn&) {
  x.s_.eip = x.pop(S);
  return Exec::Jumped;
}
// form: 0 r/m-reg (register), 1 reg-memory, 2 memory-reg, 3 register-imm, 4 memory-imm
template <unsigned S>
inline constexpr Handler AluHandlers[5][8] = {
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

template <unsigned S>
constexpr Handler AluHandler(const Insn& in, int form) {
  return AluHandlers<S>[form][in.sub & 7];
}

template <unsigned S>
constexpr Handler FastHandler(const Insn& in) {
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
constexpr uint8_t RegisterOffset(unsigned r, unsigned size) {
  return static_cast<uint8_t>(size == 1 ? (r < 4 ? r * 4 : (r - 4) * 4 + 1) : r * 4);
}

constexpr void SelectHandler(Insn& in) {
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
[[gnu::always_inline]] inline int CompareJcc(Exec& x, const Insn& in) {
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
inline constexpr std::array<Handler, 16> CompareJccs = CompareJccTable<S, Form>(std::make_index_sequence<16>());

template <unsigned S>
constexpr Handler FusedHandler(int form, unsigned code) {
  switch (form) {
    case 0: return CompareJccs<S, 0>[code];
    case 1: return CompareJccs<S, 1>[code];
    case 2: return CompareJccs<S, 2>[code];
    case 3: return CompareJccs<S, 3>[code];
    case 4: return CompareJccs<S, 4>[code];
    default: return CompareJccs<S, 5>[code];
  }
}

constexpr void FuseWithJcc(Insn& first, const Insn& jcc) {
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

// A block's instructions once decoded: each one's handler, and a comparison
// or test before the closing conditional jump fused with it.
constexpr void PrepareBlock(Insn* insns, size_t count) {
  for (size_t i = 0; i < count; ++i) SelectHandler(insns[i]);
  if (count >= 2 && insns[count - 1].op == Op::Jcc) FuseWithJcc(insns[count - 2], insns[count - 1]);
}

}  // namespace x86

}  // namespace sis::host
