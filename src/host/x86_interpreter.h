// The x86 engine's first tier: an interpreter of the real-mode 386 code the
// image holds, for code that has run only a few times. Unicorn translates
// each block it meets at 10 to 20 us, which a one-off script never earns
// back; this runs the same block in well under a microsecond. It keeps
// unicorn's semantics to the bit (flags as QEMU 5.0 computes them, its block
// boundaries, so that a block count stops where unicorn's would) and hands
// the rest of a call to unicorn at a block start once the call has run long
// on hot blocks, or at once before an instruction it does not take (that
// instruction not begun), so unicorn is always there for the rest.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/window_runs.h"
#include "platform/written_pages.h"

namespace sis::platform {
class Pc;
}

namespace sis::host {

namespace x86 {
struct Insn;
struct CompiledBlock;
}  // namespace x86

// Blocks run from one start address, and their size (the profile).
struct BlockRuns {
  uint64_t runs = 0;
  uint32_t bytes = 0;
};

// The architectural state in real mode, in the encoding's register order.
struct X86State {
  enum { Eax, Ecx, Edx, Ebx, Esp, Ebp, Esi, Edi };
  enum { Es, Cs, Ss, Ds, Fs, Gs };
  uint32_t reg[9] = {};  // and a zero, for an address without base or index
  uint16_t seg[6] = {};
  uint32_t eip = 0;

  // EFLAGS as unicorn reads it, and as it writes it.
  uint32_t eflags() const;
  void setEflags(uint32_t value);

  // The flags, lazily: the last operation that set them, as QEMU keeps them.
  enum class Cc : uint8_t { Eflags, Add, Adc, Sub, Sbb, Logic, Inc, Dec, Shl, Sar, Mul };
  Cc ccOp = Cc::Eflags;
  uint8_t ccSize = 4;
  uint32_t ccDst = 0, ccSrc = 0, ccSrc2 = 0;
  bool df = false;
  uint32_t otherFlags = 2;  // every EFLAGS bit but the six arithmetic ones and DF
  uint32_t arithmeticFlags() const;
  bool carry() const;
};

class X86Interpreter {
 public:
  enum class Stop {
    Returned,    // the return stub's INT: the call is over
    BlockLimit,  // at the start of the block that used up the limit, which has not run
    Watchdog,    // stopped on request, at a block start
    HandOver,    // at a block start, not yet counted, for unicorn to go on
    NotTaken,    // at an instruction this tier does not run, its block counted
  };
  // The kinds of run the engine does whole (see the engine).
  enum class RunKind : uint8_t { None, Store, ReadWrite, Rows };

  struct Control {
    int64_t* blocksLeft = nullptr;       // the call's block budget, shared with unicorn's hook
    uint64_t* wholeRunBlocks = nullptr;  // blocks the runs done whole stood for
    uint32_t returnAddress = 0;          // linear address of the return stub
    // Hand over at a block start once this many blocks of the call have run
    // here and the block has run `hotRuns` times (0: never).
    uint64_t handOverAfter = 0;
    uint32_t hotRuns = 0;
    // The same for a block with compiled code (0: as any other).
    uint64_t compiledHandOverAfter = 0;
    const std::atomic<bool>* stop = nullptr;
    std::unordered_map<uint32_t, BlockRuns>* profile = nullptr;
    // Called for a store into a span of code (addCodeSpan): unicorn's
    // blocks from those bytes may be stale.
    void (*codeStored)(void* self, uint32_t linear, unsigned bytes) = nullptr;
    void* self = nullptr;
  };

  explicit X86Interpreter(platform::Pc& pc);
  ~X86Interpreter();
  X86Interpreter(const X86Interpreter&) = delete;
  X86Interpreter& operator=(const X86Interpreter&) = delete;

  // An instruction at `linear` with these bytes gets the engine's run.
  void addRun(uint32_t linear, RunKind kind);
  // The image's labelled runs (host/realmode_symbols.h), its code at `codeBase`.
  void addImageRuns(uint32_t codeBase);
  // Unicorn has translated code from [begin, end): stores there are
  // reported through Control::codeStored.
  void addCodeSpan(uint32_t begin, uint32_t end);
  // Memory may have changed behind the interpreter's back (the host, DOS,
  // unicorn): check each block against memory before it next runs.
  void memoryChanged() { ++epoch_; }
  // The host and DOS wrote these lines through the bus: blocks are checked
  // against memory again only when one of them holds decoded bytes.
  void hostWrote(const platform::WrittenPages& pages);
  // Whether blocks that match one of the image's blocks compiled ahead of
  // time (x86_compiled.h) run that code (on by default): the same handlers
  // as the interpreter's, inlined.
  void useCompiled(bool on);
  // Whether there is compiled code to use.
  bool hasCompiled() const;

  // For the ahead-of-time compiler: the instructions of the block run() would
  // decode at `linear` with code segment base `csBase`, and whether the
  // block stops before an instruction this tier leaves to unicorn.
  const std::vector<x86::Insn>& decodedBlock(uint32_t linear, uint32_t csBase, bool& untakenTail);

  // Runs from state.cs:eip; the state is where it stopped.
  Stop run(X86State& state, const Control& control);
  // Blocks run by the last run (counted ones, runs done whole aside), and the
  // linear address of the last one it started.
  uint64_t blocksRun() const { return blocksRun_; }
  uint32_t lastBlock() const { return lastBlock_; }

  // The running state of one run, for the instructions' handlers.
  struct Exec;

  static constexpr uint32_t PageBits = 12;
  static constexpr uint32_t Pages = 0x110000 >> PageBits;
  // The linear addresses of a page that code may have come from.
  struct Span {
    uint32_t begin = ~0u, end = 0;
  };

 private:
  struct Block;
  struct Impl;
  Block* block(const X86State& s, uint32_t linear);
  Block* blockAt(uint32_t linear, uint32_t csBase);
  Block* decode(uint32_t linear, uint32_t csBase);
  void decoded(Block& b);
  Block* chain(Exec& x, Block* b, uint64_t checkAt, uint64_t handOverAt, int& r, unsigned& at);
  static constexpr int ChainedToLimit = -1;
  // The block's bytes are still in memory (then it is current again).
  bool unchanged(Block& b);
  bool fromCompiled(Block& b, const x86::CompiledBlock& k);
  void forget(uint32_t linear, unsigned bytes);
  bool codeAt(uint32_t linear, const uint8_t* code, unsigned bytes) const;

  platform::Pc& pc_;
  std::unique_ptr<Impl> impl_;
  uint64_t epoch_ = 1;
  // What compiled code compares a compiled block's key with: the epoch and
  // the code segment's base (below 2^20).
  static uint64_t LinkKey(uint64_t epoch, uint32_t csBase) { return epoch << 20 | csBase; }
  bool useCompiled_ = true;
  // Per routine (by its first compiled block), the LinkKey at which every
  // block of it was in memory as compiled: its compiled code goes on into
  // its own blocks directly only then (a run of compiled code keeps the
  // epoch and the code segment); and the LinkKey at which one was not.
  std::vector<uint64_t> routineKeys_, routineFailed_;
  // The compiled blocks by index.
  std::vector<const x86::CompiledBlock*> compiledByIndex_;
  // Whether the routine of compiled blocks [first, first + count) is in
  // memory as compiled, in code segment csBase at this epoch.
  bool routineCurrent(uint32_t first, uint32_t count, uint32_t csBase);
  // Whether the loop of blocks would run the compiled block k at linear.
  bool compiledFits(uint32_t linear, const x86::CompiledBlock& k) const;
  // Bytes of code: a store there is one into code.
  void noteCode(uint32_t linear, uint32_t bytes);
  // The compiled blocks calls through a register or memory went to last.
  struct Callee {
    uint32_t ip = ~0u;
    const x86::CompiledBlock* block = nullptr;
  };
  std::array<Callee, 64> callees_{};
  // The block is current: its bytes are in memory as decoded.
  void current(Block& b);
  uint64_t blocksRun_ = 0;
  uint32_t lastBlock_ = 0;
  // Each page's span of code, the interpreter's and unicorn's: stores
  // outside it need no check. One more page for a store past the last.
  Span spans_[Pages + 1];
  // The end of the highest span: the driver's data and stack lie above all
  // its code, so most stores need only this one comparison. Of a type of
  // its own, so that the compiled code's stores to the guest's registers
  // (uint32_t) do not make the compiler load it again.
  enum class Bound : uint32_t {};
  Bound codeEnd_{};
};

}  // namespace sis::host
