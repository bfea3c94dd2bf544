// sis_x86_aot: writes the real-mode image's blocks as C++ (host/x86_compiled.h).
//
//   sis_x86_aot IMAGE.bin SYMBOLS OUTDIR PARTS
//
// IMAGE.bin is the image's code segment from offset 0, SYMBOLS the output of
// `nm -S --defined-only` on its ELF. Blocks start at every routine and label of
// the code and at every place a block found so far jumps, calls or falls
// through to; each is decoded by the interpreter itself, on the same PC the
// engine runs, with the engine's runs done whole at their labels. The blocks
// go to OUTDIR/x86_blocks_K.cpp for K below PARTS, in runs of consecutive
// offsets, each file with the table of its own blocks.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/frame/image_layout.h"
#include "host/x86_compiled.h"
#include "host/x86_interpreter.h"
#include "host/x86_interpreter_impl.h"
#include "platform/pc.h"

namespace {

using sis::host::X86Interpreter;
using sis::host::x86::Insn;
using sis::host::x86::Op;

// Where the tool places the code segment; the records do not depend on it.
constexpr uint32_t CodeBase = 0x10000;
// The entry frame's place at the start of the code (src/realmode/driver16.ld).
constexpr uint32_t FrameBytes = 0x400;

struct Found {
  uint32_t ip;
  std::vector<Insn> insns;
  std::vector<uint8_t> code;  // the block's bytes, and the 16 after an untaken tail
  uint32_t bytes;
  bool untakenTail;
};

// The symbols of the code, from `nm -S --defined-only`: every routine and
// label, and apart the routines (symbols with a size; the labels of inline
// code have none).
struct Symbols {
  std::vector<uint32_t> starts, routines;
};
Symbols ReadSymbols(const std::string& file, size_t codeBytes) {
  Symbols out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 3) continue;
    const bool sized = f.size() >= 4;
    const std::string& type = sized ? f[2] : f[1];
    if (type != "t" && type != "T" && type != "W" && type != "w") continue;
    const unsigned long v = std::strtoul(f[0].c_str(), nullptr, 16);
    if (v >= codeBytes) continue;
    out.starts.push_back(static_cast<uint32_t>(v));
    if (sized) out.routines.push_back(static_cast<uint32_t>(v));
  }
  return out;
}

// The offsets a block may go on at: jump and call targets, the instruction
// after a call or a conditional jump, the next after a block cut short.
void Successors(uint32_t ip, const std::vector<Insn>& insns, std::vector<uint32_t>& out) {
  const Insn& last = insns.back();
  const uint32_t next = (ip + last.offset + last.len) & 0xFFFF;
  const uint32_t target = (next + last.imm) & 0xFFFF;
  switch (last.op) {
    case Op::JmpRel: out.push_back(target); break;
    case Op::Jcc:
    case Op::Loop:
    case Op::Jcxz:
    case Op::CallRel:
      out.push_back(target);
      out.push_back(next);
      break;
    case Op::Ret:
    case Op::Retf:
    case Op::JmpRm:
    case Op::JmpFar: break;
    case Op::Stos:
    case Op::Movs:
      out.push_back((ip + last.offset) & 0xFFFF);
      out.push_back(next);
      break;
    default: out.push_back(next); break;
  }
}

void WriteInsn(std::FILE* f, const Insn& in) {
  std::fprintf(f,
               "Raw(%u, %u, %u, %u, %u, %u, %u, %u, %u, %u, %u, %u, %u, %u, %u, %u, 0x%" PRIX32 "u, 0x%" PRIX32
               "u, %" PRId32 ", 0x%" PRIX32 "u, %u)",
               static_cast<unsigned>(in.op), in.len, in.size, in.a32, in.seg, in.isReg, in.reg, in.rm, in.base,
               in.index, in.scale, in.sub, in.rep, static_cast<unsigned>(in.run), in.endsBlock, in.offset,
               in.offsetMask, in.lastMapped, in.disp, in.imm, in.imm2);
}

// Where a block that ends in a near jump may go on: the targets and the
// fall-through a handler leaves in EIP (the block's own start for a pass of
// a REP instruction).
std::vector<uint32_t> Links(const Found& b) {
  const Insn& last = b.insns.back();
  const uint32_t next = (b.ip + last.offset + last.len) & 0xFFFF;
  const uint32_t target = (next + last.imm) & 0xFFFF;
  switch (last.op) {
    case Op::JmpRel:
    case Op::CallRel: return {target};
    case Op::Jcc:
    case Op::Loop:
    case Op::Jcxz: return {target, next};
    case Op::Stos:
    case Op::Movs: return last.rep != 0 ? std::vector<uint32_t>{b.ip, next} : std::vector<uint32_t>{};
    default: return {};
  }
}

// The routines: for each block, the first block of its routine, and the
// routines' bounds in the list of blocks.
struct Routines {
  std::vector<size_t> bounds;   // routine r is blocks [bounds[r], bounds[r + 1])
  std::vector<size_t> firstOf;  // per block
};

// The blocks of the routine whose first block is `first`.
size_t RoutineBlocks(const Routines& routines, size_t first) {
  const auto at = std::upper_bound(routines.bounds.begin(), routines.bounds.end(), first);
  return *at - first;
}

// The block at ip, or none.
size_t BlockAt(const std::vector<Found>& blocks, uint32_t ip) {
  auto at = std::lower_bound(blocks.begin(), blocks.end(), ip, [](const Found& b, uint32_t v) { return b.ip < v; });
  return at != blocks.end() && at->ip == ip ? static_cast<size_t>(at - blocks.begin()) : blocks.size();
}

// A near call whose callee starts another routine, with the block after the
// call in the caller's: the callee's compiled code is called as the host's
// own call, and its return goes on into that block.
struct Call {
  size_t callee, back;
};
bool CallOf(const std::vector<Found>& blocks, const Routines& routines, size_t i, Call& c) {
  const Found& b = blocks[i];
  const Insn& last = b.insns.back();
  if (last.op != Op::CallRel || b.untakenTail) return false;
  const uint32_t next = (b.ip + last.offset + last.len) & 0xFFFF;
  c.callee = BlockAt(blocks, (next + last.imm) & 0xFFFF);
  c.back = BlockAt(blocks, next);
  return c.callee < blocks.size() && c.back < blocks.size() && routines.firstOf[c.callee] != routines.firstOf[i] &&
         routines.firstOf[c.back] == routines.firstOf[i];
}

// A near jump to a block of another routine (a call in the tail): that
// routine's compiled code is called, and what it returns returned.
bool TailOf(const std::vector<Found>& blocks, const Routines& routines, size_t i, size_t& callee) {
  const Found& b = blocks[i];
  const Insn& last = b.insns.back();
  if (last.op != Op::JmpRel || b.untakenTail) return false;
  callee = BlockAt(blocks, (b.ip + last.offset + last.len + last.imm) & 0xFFFF);
  return callee < blocks.size() && routines.firstOf[callee] != routines.firstOf[i];
}

// A near call through a register or memory, with the block after it in the
// caller's routine: the callee's compiled code, looked up by its offset.
bool IndirectOf(const std::vector<Found>& blocks, const Routines& routines, size_t i, size_t& back) {
  const Found& b = blocks[i];
  const Insn& last = b.insns.back();
  if (last.op != Op::CallRm || b.untakenTail) return false;
  back = BlockAt(blocks, (b.ip + last.offset + last.len) & 0xFFFF);
  return back < blocks.size() && routines.firstOf[back] == routines.firstOf[i];
}

// A load of SS that the next instruction follows alone: a move into a
// register (no store, nothing that stops it), the block that starts there
// and the block after the move, in the caller's routine or not.
struct Lone {
  size_t block;  // the block that starts with the move
  uint32_t after;
};
bool LoneOf(const std::vector<Found>& blocks, size_t i, Lone& l) {
  const Found& b = blocks[i];
  const Insn& last = b.insns.back();
  if (last.endsBlock != 2 || b.untakenTail) return false;
  l.block = BlockAt(blocks, (b.ip + last.offset + last.len) & 0xFFFF);
  if (l.block == blocks.size()) return false;
  const Insn& in = blocks[l.block].insns[0];
  const bool move = (in.op == Op::MovRRm && in.a32 == 0) || ((in.op == Op::MovRmI || in.op == Op::MovRmR) && in.isReg);
  if (!move || in.endsBlock != 0 || in.run != X86Interpreter::RunKind::None) return false;
  l.after = (blocks[l.block].ip + in.len) & 0xFFFF;
  return true;
}

// One instruction of a block. A run done whole reads the link quota
// (Exec::sync), which the routine keeps in its local `spare` meanwhile.
void WriteStep(std::FILE* f, const Found& b, size_t k) {
  if (b.insns[k].run == X86Interpreter::RunKind::None) {
    std::fprintf(f, "  if (!Step<K%04X, %zu>(x, at, r)) goto Stop%04X;\n", b.ip, k, b.ip);
    return;
  }
  std::fprintf(
      f,
      "  x.spare_ = spare;\n  if (!Step<K%04X, %zu>(x, at, r)) {\n    spare = x.spare_;\n    goto Stop%04X;\n  }\n"
      "  spare = x.spare_;\n",
      b.ip, k, b.ip);
}

// The blocks the code written so far goes on into directly (each link, and
// each routine called): the table marks them, and a routine counts as
// current when those of its blocks are (X86Interpreter::routineCurrent).
std::set<uint32_t> Targets;

// `eip`, when given, is stored only where the link is not made: the block
// linked to computes from its own IP, and only the loop of blocks reads EIP.
void WriteLink(std::FILE* f, const Found& t, bool stores, const char* indent, const char* eip = nullptr) {
  Targets.insert(t.ip);
  std::fprintf(f,
               "%sconst int l = x.link<%s>(spare);\n"
               "%sif (l == Exec::Linked) goto L%04X;\n",
               indent, stores ? "true" : "false", indent, t.ip);
  if (eip != nullptr) std::fprintf(f, "%sx.s_.eip = %s;\n", indent, eip);
  std::fprintf(f,
               "%sif (l == Exec::LimitReached) {\n"
               "%s  x.enter(0x%04X, %u);\n"
               "%s  return Exec::Limited;\n"
               "%s}\n",
               indent, indent, t.ip, t.bytes, indent, indent);
}

template <typename... A>
std::string Text(const char* format, A... a) {
  char text[64];
  std::snprintf(text, sizeof text, format, a...);
  return text;
}

// The call of a routine's compiled code (`call`, the routine's "first
// block, blocks" as `routine`, the block called's "ip, bytes" as `where`)
// as the host's own call, then, when
// it returns at `back` (the block after a call in the caller's routine),
// on there; with no `back` (a jump into the routine) its result returned.
void WriteCall(std::FILE* f, const std::string& routine, const std::string& call, const std::string& where,
               const Found* back, const std::string& indent) {
  const char* in = indent.c_str();
  // The callee's stop goes through a local of its own, so that `at` keeps
  // its address to itself (see WriteRoutine).
  std::fprintf(
      f,
      "%sconst int d = x.descend(%s, cs, spare);\n%sif (d == Exec::Linked) {\n%s  {\n%s    unsigned inner = at;\n"
      "%s    x.spare_ = spare;\n%s    r = %s;\n%s    spare = x.spare_;\n%s    at = inner;\n%s  }\n"
      "%s  --x.depth_;\n",
      in, routine.c_str(), in, in, in, in, in, call.c_str(), in, in, in, in);
  if (back != nullptr) {
    std::fprintf(f, "%s  if (r != Exec::Jumped || x.s_.eip != 0x%04X) return r;\n%s  {\n", in, back->ip, in);
    WriteLink(f, *back, true, (indent + "    ").c_str());
    std::fprintf(f, "%s  }\n", in);
  }
  std::fprintf(
      f, "%s  return r;\n%s}\n%sif (d == Exec::LimitReached) {\n%s  x.enter(%s);\n%s  return Exec::Limited;\n%s}\n", in,
      in, in, in, where.c_str(), in, in);
}

// A block that ends in a conditional jump, written as a branch of the host's
// own: the condition from the lazy flags (after the comparison fused with
// the jump, run alone), then EIP as the jump's handler leaves it and, for a
// target in the routine, on there. False for any other block.
bool WriteBranch(std::FILE* f, const std::vector<Found>& blocks, size_t first, size_t end, size_t i) {
  const Found& b = blocks[i];
  const size_t n = b.insns.size();
  const Insn& j = b.insns.back();
  if (j.op != Op::Jcc || j.run != X86Interpreter::RunKind::None || b.untakenTail) return false;
  // The comparison the jump is fused with runs on its own handler here.
  const bool fused = n >= 2 && b.insns[n - 2].fn != b.insns[n - 2].plain;
  const size_t steps = fused ? n - 2 : n - 1;
  for (size_t k = 0; k < steps; ++k) WriteStep(f, b, k);
  // A block of the jump alone runs none of its records here.
  if (steps == 0 && !fused) std::fprintf(f, "  static_cast<void>(K%04X);\n", b.ip);
  if (fused)
    std::fprintf(f,
                 "  {\n    constexpr Handler h = K%04X[%zu].plain;\n    r = h(x, K%04X[%zu]);\n"
                 "    if (r != Exec::Next) {\n      at = %zu;\n      goto Stop%04X;\n    }\n  }\n",
                 b.ip, n - 2, b.ip, n - 2, n - 2, b.ip);
  // Where the handler stopped: the fused one at the comparison.
  std::fprintf(f, "  at = %zu;\n  r = Exec::Jumped;\n", fused ? n - 2 : n - 1);
  const uint32_t mask = j.size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
  const uint32_t next = b.ip + j.offset + j.len;
  const uint32_t way[2] = {(next + j.imm) & mask, next & mask};
  for (int w = 0; w < 2; ++w) {
    const char* in = w == 0 ? "    " : "  ";
    if (w == 0) std::fprintf(f, "  if (Condition<%u>(x)) {\n", j.sub & 15u);
    const std::string eip = Text("0x%X", way[w]);
    size_t k = first;
    while (k < end && blocks[k].ip != way[w]) ++k;
    if (k < end) {
      std::fprintf(f, "%s{\n", in);
      WriteLink(f, blocks[k], false, (std::string(in) + "  ").c_str(), eip.c_str());
      std::fprintf(f, "%s}\n", in);
    } else {
      std::fprintf(f, "%sx.s_.eip = %s;\n", in, eip.c_str());
    }
    std::fprintf(f, "%sreturn r;\n", in);
    if (w == 0) std::fprintf(f, "  }\n");
  }
  if (steps > 0 || fused) std::fprintf(f, "Stop%04X:\n  return r;\n", b.ip);
  return true;
}

// The generated names are a letter and the block's offset in hex (K, C and R
// its records and bytes, L a block's label, G a routine), which no header's
// macro matches; a block's stop and its function of the table take a word
// instead, as errno's E and termios' B and four hex digits can (EBADF, B9600).

// One routine's blocks [first, end) as one function with a label for each:
// a block that jumps to another of them goes on there itself while
// Exec::link lets it, instead of going back to the loop of blocks.
void WriteRoutine(std::FILE* f, const std::vector<Found>& blocks, const Routines& routines, size_t first, size_t end) {
  // `at` is a local copied out on return: a store through the reference
  // itself could be to the state, and would make the compiler load EIP
  // again at every block's end.
  std::fprintf(f, "int G%04X(Exec& x, unsigned& atOut, unsigned entry) {\n", blocks[first].ip);
  std::fprintf(f,
               "  unsigned at = atOut;\n"
               "  struct Out {\n    unsigned& to;\n    const unsigned& from;\n    ~Out() { to = from; }\n"
               "  } out{atOut, at};\n");
  std::fprintf(f, "  int r = 0;\n  const uint32_t cs = x.segBase(X86State::Cs);\n  x.blockCs_ = cs;\n");
  // Calls enter at the routine's first block.
  std::fprintf(f, "  const Exec::Routine routine(x, %zu, %zu, cs, entry);\n", first, end - first);
  // The link quota in a local (Exec::link), back in the Exec however the
  // routine returns, before the guard's own look at it.
  std::fprintf(f,
               "  int64_t spare = x.spare_;\n"
               "  struct Spare {\n    Exec& x;\n    const int64_t& from;\n    ~Spare() { x.spare_ = from; }\n"
               "  } spareOut{x, spare};\n");
  std::fprintf(f, "  switch (entry & ~Exec::Checked) {\n");
  for (size_t i = first; i < end; ++i) std::fprintf(f, "    case %zu: goto L%04X;\n", i - first, blocks[i].ip);
  std::fprintf(f, "  }\n");
  for (size_t i = first; i < end; ++i) {
    const Found& b = blocks[i];
    const size_t n = b.insns.size();
    const Op last = b.insns.back().op;
    const bool stores = last == Op::CallRel || last == Op::Stos || last == Op::Movs;
    std::vector<size_t> to;
    for (uint32_t t : Links(b))
      for (size_t k = first; k < end; ++k)
        if (blocks[k].ip == t && std::find(to.begin(), to.end(), k) == to.end()) to.push_back(k);
    Call call{};
    const bool calls = to.empty() && CallOf(blocks, routines, i, call);
    size_t tailCallee = 0, back = 0;
    const bool tail = to.empty() && !calls && TailOf(blocks, routines, i, tailCallee);
    const bool indirect = to.empty() && !calls && IndirectOf(blocks, routines, i, back);
    Lone lone{};
    const bool alone =
        to.empty() && !calls && LoneOf(blocks, i, lone) && routines.firstOf[lone.block] == routines.firstOf[i];
    std::fprintf(f, "L%04X:\n  x.enter(0x%04X, %u);\n", b.ip, b.ip, b.bytes);
    if (WriteBranch(f, blocks, first, end, i)) continue;
    for (size_t k = 0; k < n; ++k) WriteStep(f, b, k);
    std::fprintf(f, "  at = %zu;\n  return Exec::Next;\nStop%04X:\n", n, b.ip);
    if (!to.empty()) {
      std::fprintf(f, "  if (r == Exec::Jumped) {\n");
      for (size_t k : to) {
        std::fprintf(f, "    if (x.s_.eip == 0x%04X) {\n", blocks[k].ip);
        WriteLink(f, blocks[k], stores, "      ");
        std::fprintf(f, "    }\n");
      }
      std::fprintf(f, "  }\n");
    } else if (calls) {
      const Found& callee = blocks[call.callee];
      const size_t calleeFirst = routines.firstOf[call.callee];
      Targets.insert(callee.ip);
      std::fprintf(f, "  if (r == Exec::Jumped && x.s_.eip == 0x%04X) {\n", callee.ip);
      WriteCall(f, Text("%zu, %zu", calleeFirst, RoutineBlocks(routines, calleeFirst)),
                Text("G%04X(x, inner, %zu | Exec::Checked)", blocks[calleeFirst].ip, call.callee - calleeFirst),
                Text("0x%04X, %u", callee.ip, callee.bytes), &blocks[call.back], "    ");
      std::fprintf(f, "  }\n");
    }
    if (tail) {
      const Found& callee = blocks[tailCallee];
      const size_t calleeFirst = routines.firstOf[tailCallee];
      Targets.insert(callee.ip);
      std::fprintf(f, "  if (r == Exec::Jumped && x.s_.eip == 0x%04X) {\n", callee.ip);
      WriteCall(f, Text("%zu, %zu", calleeFirst, RoutineBlocks(routines, calleeFirst)),
                Text("G%04X(x, inner, %zu | Exec::Checked)", blocks[calleeFirst].ip, tailCallee - calleeFirst),
                Text("0x%04X, %u", callee.ip, callee.bytes), nullptr, "    ");
      std::fprintf(f, "  }\n");
    }
    if (indirect) {
      std::fprintf(f,
                   "  if (r == Exec::Jumped) {\n"
                   "    if (const CompiledBlock* t = x.compiledAt(x.s_.eip); t != nullptr && t->linked) {\n");
      WriteCall(f, "t->index - t->entry, t->blocksInRoutine", "t->routine(x, inner, t->entry | Exec::Checked)",
                "t->ip, t->bytes", &blocks[back], "      ");
      std::fprintf(f, "    }\n  }\n");
    }
    if (alone) {
      // The move runs as a block of its own, as after any load of SS; then
      // the block after it, here or through the loop of blocks.
      const Found& m = blocks[lone.block];
      Targets.insert(m.ip);
      std::fprintf(f,
                   "  if (r == Exec::SsLoaded && x.s_.eip == 0x%04X) {\n"
                   "    const int l = x.link<false>(spare);\n"
                   "    if (l == Exec::Linked) {\n"
                   "      x.enter(0x%04X, %u);\n"
                   "      {\n"
                   "        constexpr Handler h = K%04X[0].plain;\n"
                   "        r = h(x, K%04X[0]);\n"
                   "      }\n"
                   "      x.s_.eip = 0x%04X;\n",
                   m.ip, m.ip, m.insns[0].len, m.ip, m.ip, lone.after);
      const size_t after = BlockAt(blocks, lone.after);
      if (after >= first && after < end) WriteLink(f, blocks[after], false, "      ");
      std::fprintf(f,
                   "      return Exec::Jumped;\n"
                   "    }\n"
                   "    if (l == Exec::LimitReached) {\n"
                   "      x.enter(0x%04X, %u);\n"
                   "      return Exec::Limited;\n"
                   "    }\n"
                   "  }\n",
                   m.ip, m.insns[0].len);
    }
    std::fprintf(f, "  return r;\n");
  }
  std::fprintf(f, "}\n\n");
}

bool WritePart(const std::string& path, const std::vector<Found>& blocks, const Routines& routines, size_t first,
               size_t end, unsigned part) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f,
               "// Generated by sis_x86_aot from the real-mode image; do not edit.\n"
               "#include \"host/x86_compiled.h\"\n\n"
               "namespace sis::host::x86 {\n\nusing Exec = X86Interpreter::Exec;\n\nnamespace {\n\n");
  for (size_t i = first; i < end; ++i) {
    const Found& b = blocks[i];
    // R: the records as decoded, for the table; K: with their handlers,
    // for the compiler alone.
    std::fprintf(f, "constexpr Insn R%04X[] = {\n", b.ip);
    for (const Insn& in : b.insns) {
      std::fprintf(f, "    ");
      WriteInsn(f, in);
      std::fprintf(f, ",\n");
    }
    std::fprintf(f, "};\nconstexpr auto K%04X = Prepared(R%04X);\nconstexpr uint8_t C%04X[] = {", b.ip, b.ip, b.ip);
    for (size_t k = 0; k < b.code.size(); ++k) std::fprintf(f, "%s0x%02X", k == 0 ? "" : ", ", b.code[k]);
    std::fprintf(f, "};\n");
  }
  // The routines, this part's and those its calls go to.
  std::set<size_t> declared;
  for (size_t i = first; i < end; ++i) {
    declared.insert(routines.firstOf[i]);
    Call c{};
    if (CallOf(blocks, routines, i, c)) declared.insert(routines.firstOf[c.callee]);
    size_t callee = 0;
    if (TailOf(blocks, routines, i, callee)) declared.insert(routines.firstOf[callee]);
  }
  std::fprintf(f, "\n}  // namespace\n\nnamespace routine {\n");
  for (size_t r : declared) std::fprintf(f, "int G%04X(Exec& x, unsigned& at, unsigned entry);\n", blocks[r].ip);
  std::fprintf(f, "\n");
  for (size_t r = 0; r + 1 < routines.bounds.size(); ++r)
    if (routines.bounds[r] >= first && routines.bounds[r] < end)
      WriteRoutine(f, blocks, routines, routines.bounds[r], routines.bounds[r + 1]);
  std::fprintf(f, "}  // namespace routine\n\nnamespace {\n\n");
  for (size_t i = first; i < end; ++i) {
    const size_t r = routines.firstOf[i];
    std::fprintf(f, "int Run%04X(Exec& x, unsigned& at) { return routine::G%04X(x, at, %zu); }\n", blocks[i].ip,
                 blocks[r].ip, i - r);
  }
  std::fprintf(f, "\n}  // namespace\n\nextern const CompiledBlock CompiledBlocks%u[];\n", part);
  std::fprintf(f, "const CompiledBlock CompiledBlocks%u[] = {\n", part);
  for (size_t i = first; i < end; ++i)
    // A routine's first block is marked too: calls through a register or
    // memory go there.
    std::fprintf(f, "    {0x%04X, %zu, %zu, Run%04X, R%04X, C%04X, %u, %zu, %s, routine::G%04X, %zu, %zu, %s},\n",
                 blocks[i].ip, i, blocks[i].insns.size(), blocks[i].ip, blocks[i].ip, blocks[i].ip, blocks[i].bytes,
                 blocks[i].code.size(), blocks[i].untakenTail ? "true" : "false", blocks[routines.firstOf[i]].ip,
                 i - routines.firstOf[i], RoutineBlocks(routines, routines.firstOf[i]),
                 Targets.count(blocks[i].ip) != 0 || routines.firstOf[i] == i ? "true" : "false");
  if (first == end) std::fprintf(f, "    {0, 0, 0, nullptr, nullptr, nullptr, 0, 0, false, nullptr, 0, 0, false},\n");
  std::fprintf(f, "};\n\n}  // namespace sis::host::x86\n");
  return std::fclose(f) == 0;
}

bool WriteTable(const std::string& path, const std::vector<Found>& blocks, const std::vector<size_t>& bounds) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const unsigned parts = static_cast<unsigned>(bounds.size() - 1);
  std::fprintf(f,
               "// Generated by sis_x86_aot from the real-mode image; do not edit.\n"
               "#include \"host/x86_compiled.h\"\n\nnamespace sis::host::x86 {\n\n");
  for (unsigned p = 0; p < parts; ++p) std::fprintf(f, "extern const CompiledBlock CompiledBlocks%u[];\n", p);
  std::fprintf(f, "\nconst CompiledPart CompiledParts[] = {\n");
  for (unsigned p = 0; p < parts; ++p) std::fprintf(f, "    {CompiledBlocks%u, %zu},\n", p, bounds[p + 1] - bounds[p]);
  std::fprintf(f, "};\nconst size_t CompiledPartCount = %u;\n\n}  // namespace sis::host::x86\n", parts);
  (void)blocks;
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: sis_x86_aot IMAGE.bin SYMBOLS OUTDIR PARTS\n");
    return 2;
  }
  std::ifstream bin(argv[1], std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
  const unsigned parts = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
  if (image.empty() || parts == 0) {
    std::fprintf(stderr, "sis_x86_aot: no image in %s, or no parts\n", argv[1]);
    return 1;
  }
  const size_t codeBytes = image.size() < 0x10000 ? image.size() : 0x10000;

  sis::platform::Pc pc;
  pc.copyIn(CodeBase, image.data(), codeBytes);
  X86Interpreter interp(pc);
  interp.addImageRuns(CodeBase);

  const Symbols symbols = ReadSymbols(argv[2], codeBytes);
  std::vector<uint32_t> work = symbols.starts;
  // DriverInit and the entry stubs behind it, where the host calls.
  work.push_back(sis::driver::layout::DriverInitBody);
  for (int slot = 0; slot < 52; ++slot) work.push_back(sis::driver::EntryStubOffset(slot));
  std::set<uint32_t> seen;
  std::vector<Found> blocks;
  while (!work.empty()) {
    const uint32_t ip = work.back();
    work.pop_back();
    if (ip >= codeBytes || !seen.insert(ip).second) continue;
    bool untakenTail = false;
    const std::vector<Insn>& insns = interp.decodedBlock(CodeBase + ip, CodeBase, untakenTail);
    if (insns.empty()) continue;
    const uint32_t bytes = insns.back().offset + insns.back().len;
    const uint32_t checked = bytes + (untakenTail ? 16 : 0);
    std::vector<uint8_t> code(checked, 0);
    for (uint32_t i = 0; i < checked && ip + i < image.size(); ++i) code[i] = image[ip + i];
    blocks.push_back(Found{ip, insns, code, bytes, untakenTail});
    const Insn last = insns.back();
    const uint32_t next = (ip + last.offset + last.len) & 0xFFFF;
    if (!untakenTail) Successors(ip, insns, work);
    // After a load of SS the next instruction runs alone: the block after it.
    if (!untakenTail && last.endsBlock == 2) {
      bool tail = false;
      const std::vector<Insn>& alone = interp.decodedBlock(CodeBase + next, CodeBase, tail);
      if (!alone.empty()) work.push_back((next + alone[0].len) & 0xFFFF);
    }
    // The entry frame is reached through the entry table and computed
    // returns: all of its code, in order.
    if (ip < FrameBytes) work.push_back(next);
  }
  std::sort(blocks.begin(), blocks.end(), [](const Found& a, const Found& b) { return a.ip < b.ip; });

  // Routines: the blocks from one routine's symbol to the next, at most
  // MaxRoutine blocks in one function (each block a label, each function a
  // switch). A routine cut in two jumps between its parts through the loop
  // of blocks, and its return then goes there too instead of to the caller's
  // compiled code: the bound lies well above the image's largest routine
  // (141 blocks), and only keeps the compiler's work bounded.
  constexpr size_t MaxRoutine = 512;
  const std::set<uint32_t> routineStarts(symbols.routines.begin(), symbols.routines.end());
  Routines routines;
  routines.bounds.push_back(0);
  for (size_t i = 1; i < blocks.size(); ++i) {
    const auto s = routineStarts.upper_bound(blocks[routines.bounds.back()].ip);
    if ((s != routineStarts.end() && blocks[i].ip >= *s) || i - routines.bounds.back() >= MaxRoutine)
      routines.bounds.push_back(i);
  }
  routines.bounds.push_back(blocks.size());
  for (size_t r = 0; r + 1 < routines.bounds.size(); ++r)
    for (size_t i = routines.bounds[r]; i < routines.bounds[r + 1]; ++i) routines.firstOf.push_back(routines.bounds[r]);

  // Parts of about equal numbers of instructions, of whole routines.
  size_t total = 0;
  for (const Found& b : blocks) total += b.insns.size();
  std::vector<size_t> bounds{0};
  size_t sum = 0;
  for (size_t r = 0; r + 1 < routines.bounds.size(); ++r) {
    for (size_t i = routines.bounds[r]; i < routines.bounds[r + 1]; ++i) sum += blocks[i].insns.size();
    if (bounds.size() < parts && sum * parts >= total * bounds.size()) bounds.push_back(routines.bounds[r + 1]);
  }
  while (bounds.size() <= parts) bounds.push_back(blocks.size());
  const std::string dir = argv[3];
  for (unsigned p = 0; p < parts; ++p)
    if (!WritePart(dir + "/x86_blocks_" + std::to_string(p) + ".cpp", blocks, routines, bounds[p], bounds[p + 1], p)) {
      std::fprintf(stderr, "sis_x86_aot: cannot write part %u in %s\n", p, dir.c_str());
      return 1;
    }
  if (!WriteTable(dir + "/x86_blocks_table.cpp", blocks, bounds)) {
    std::fprintf(stderr, "sis_x86_aot: cannot write the table in %s\n", dir.c_str());
    return 1;
  }
  std::printf("sis_x86_aot: %zu blocks, %zu instructions, %zu routines, in %u parts\n", blocks.size(), total,
              routines.bounds.size() - 1, parts);
  return 0;
}
