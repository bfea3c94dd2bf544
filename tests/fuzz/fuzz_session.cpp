#include "fuzz_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "driver/frame/entry_table.h"
#include "driver/frame/lifecycle.h"
#include "driver/hw/screen_copy.h"
#include "host/host.h"
#include "host/script.h"
#include "host/state_json.h"
#include "platform/adapter.h"

namespace sis::fuzz {
namespace {

using host::EngineKind;
using host::Host;
using platform::Adapter;

// The entry frame of the real-mode image saves the slot number and 28 bytes
// of registers on the host's stack; nothing else of the host's stack is its.
constexpr uint16_t FrameBytesOnHostStack = 12;
constexpr uint8_t FunctionXor = 0x18;
// A native call slower than this is not repeated on the x86 engine, where it
// would take minutes; the comparison ends before it.
constexpr auto SlowNativeCall = std::chrono::milliseconds(100);

// Figures whose work still grows with their size rather than with what is
// visible. A call of theirs over the work bound is counted, not failed.
// - A filled circle of radius 32,767 in a clip window that maps far past the
//   screen writes every span of it into video memory off the screen
//   (tests/fuzz/corpus/filled_circle_off_screen.host): its rows share a few
//   thousand row starts 32 bytes apart and each span is up to 8 KB long, so
//   bounding it means merging up to 65,536 intervals per byte of video memory,
//   which needs the spans sorted or a buffer the driver's 2 KB stack does not
//   hold. DrawCircleRel is the same walk, and a DrawArc whose width is tens
//   of thousands of units fills its ring the same way
//   (thick_arc_off_screen.host).
// - A thick WorldQuarterArc whose inner radius comes out as 1 is a fan of
//   lines from the centre, one to each row of the outer edge: with the centre
//   near the window every one of the up to 2^31 lines crosses it, and under
//   XOR each pixel is decided by how many of them the clipper and the raster
//   put on it.
constexpr std::string_view PendingBoundedWork[] = {"WorldQuarterArc", "DrawCircle", "DrawCircleRel", "DrawArc"};

// Entries that draw only through the DrawFunction: under XOR a second
// identical call puts every video byte back.
constexpr std::string_view XorReversible[] = {"Line",
                                              "PatternLine",
                                              "BoldLine",
                                              "DrawCircle",
                                              "DrawArc",
                                              "DrawDotGrid",
                                              "DrawDotGridOffset",
                                              "StrokeTextAt",
                                              "CountedStrokeTextAt",
                                              "WorldLine",
                                              "WorldCircle",
                                              "WorldQuarterArc",
                                              "InvertRect",
                                              "FillRect",
                                              "TextAt",
                                              "CountedTextAt"};

bool Listed(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

const driver::EntrySlot* FindEntry(std::string_view name) {
  for (const driver::EntrySlot& e : driver::EntryTable)
    if (name == e.name) return &e;
  return nullptr;
}

bool IsDirective(std::string_view name) {
  return name == "state" || name == "pixel" || name == "expect" || name == "png";
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

struct Line {
  int number = 0;
  std::string text;
  std::vector<host::Token> tokens;
  bool lexes = true;
  // The entry the runner calls: each line runs as a script of its own, whose
  // runner takes a byte order mark off its start as off a file's.
  std::string name() const {
    if (tokens.empty()) return std::string();
    std::string_view n = tokens[0].text;
    if (n.starts_with(ByteOrderMark)) n.remove_prefix(ByteOrderMark.size());
    return std::string(n);
  }
  bool calls() const {
    return lexes && !tokens.empty() && tokens[0].kind == host::TokenKind::Word && !IsDirective(name());
  }
};

// The lines to run, with `png` lines left out (they write files) and nothing
// after the first line that does not lex, where a run stops.
struct Plan {
  std::vector<Line> lines;
  bool handshake = true;
};

Plan MakePlan(std::string_view text) {
  Plan plan;
  size_t start = 0;
  int number = 0;
  while (start <= text.size() && number < MaxLines) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Line line;
    line.number = ++number;
    line.text = std::string(text.substr(start, end - start));
    start = end + 1;
    try {
      line.tokens = host::LexLine(line.text);
    } catch (const host::ScriptError&) {
      line.lexes = false;
    }
    if (line.lexes && !line.tokens.empty() && line.tokens[0].kind == host::TokenKind::Word &&
        line.tokens[0].text == "png")
      continue;
    if (line.lexes && line.tokens.empty()) continue;
    plan.lines.push_back(std::move(line));
    if (!plan.lines.back().lexes) break;
    if (end == text.size()) break;
  }
  // As the runner does: no handshake of its own when the first call is
  // DriverInit. Directives before it would make the line-by-line runner shake
  // hands itself, so they are left out.
  for (size_t i = 0; i < plan.lines.size(); ++i) {
    if (!plan.lines[i].calls()) continue;
    if (plan.lines[i].name() == "DriverInit") {
      plan.handshake = false;
      plan.lines.erase(plan.lines.begin(), plan.lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
    break;
  }
  return plan;
}

std::string Where(const Line& line) {
  return "line " + std::to_string(line.number) + " (" + line.text.substr(0, 200) + ")";
}

struct Range {
  uint32_t begin, end;
  bool holds(uint32_t a) const { return a >= begin && a < end; }
};

// The driver's own memory: its image block with the data segment and stack,
// and the ScaleMap and BandBuffer blocks as DOS has them.
void AddDriverBlocks(Host& h, std::vector<Range>& out) {
  driver::DriverState s = h.state();
  for (const platform::Dos::Block& b : h.pc().dos().blocks()) {
    if (b.free()) continue;
    bool mine = b.segment == h.loadSegment() || (s.ScaleMapSegment != 0 && b.segment == s.ScaleMapSegment) ||
                (s.BandBuffer.segment != 0 && b.segment == s.BandBuffer.segment);
    if (mine) out.push_back({LinearAddress(b.segment, 0), LinearAddress(b.segment, 0) + b.paragraphs * 16u});
  }
}

// The result words the harness handed over (the StatusByte, the band word,
// GetMaxXY's words, the BandDescriptor, the LoadRequest of DriverInit): all the
// scratch memory the line took, for the entries that are given such words.
bool TakesResultWords(std::string_view name) {
  if (name == "DriverInit") return true;
  const driver::EntrySlot* e = FindEntry(name);
  if (e == nullptr) return false;
  for (int i = 0; i < e->argCount; ++i)
    if (host::HarnessSuppliesArg(*e, i)) return true;
  return false;
}

class Checked {
 public:
  explicit Checked(EngineKind kind) : host_(kind) { host_.watchCalls(&watch_); }

  Host& host() { return host_; }
  platform::AccessWatch& watch() { return watch_; }

  void begin(const Plan& plan) {
    if (!plan.handshake) return;
    host_.driverInit();
    host_.takeConsole();
  }

  struct LineResult {
    std::string out, err;
    bool error = false;
    uint64_t accesses = 0;
    std::chrono::steady_clock::duration took{};
  };

  // Runs one line with the write check.
  LineResult run(const Line& line) {
    std::vector<Range> allowed;
    if (line.calls()) AddDriverBlocks(host_, allowed);
    watch_.clear();
    std::ostringstream out, err;
    auto start = std::chrono::steady_clock::now();
    host::ScriptOutcome o = host::RunScriptText(host_, line.text, "fuzz", out, err);
    LineResult r{out.str(), err.str(), o.scriptError, watch_.accesses, std::chrono::steady_clock::now() - start};
    ++lines_;
    if (line.calls()) {
      ++calls_;
      checkWrites(line, allowed);
    }
    return r;
  }

  // Runs a line for a check's own sake: its output is not compared.
  void runQuietly(const Line& line) {
    std::ostringstream out, err;
    host::RunScriptText(host_, line.text, "fuzz", out, err);
    ++calls_;
  }

  uint64_t lines() const { return lines_; }
  uint64_t calls() const { return calls_; }

 private:
  void checkWrites(const Line& line, std::vector<Range>& allowed) {
    if (watch_.ramWrites.empty()) return;
    AddDriverBlocks(host_, allowed);
    if (TakesResultWords(line.name())) {
      uint32_t scratch = LinearAddress(host_.scratchSegment(), 0);
      allowed.push_back({scratch, scratch + host_.scratchUsed()});
    }
    uint16_t sp = host_.callerRegs().sp;
    uint32_t stackTop = LinearAddress(host_.stackSegment(), sp);
    allowed.push_back({stackTop - FrameBytesOnHostStack, stackTop});
    for (uint32_t a : watch_.ramWrites) {
      bool ok = std::any_of(allowed.begin(), allowed.end(), [a](const Range& r) { return r.holds(a); });
      if (!ok) {
        std::ostringstream m;
        m << Where(line) << " on " << host_.engine().name() << ": the driver wrote linear 0x" << std::hex << a
          << ", outside video memory, its own blocks and the words it was given";
        throw Finding(m.str());
      }
    }
  }

  Host host_;
  platform::AccessWatch watch_;
  uint64_t lines_ = 0;
  uint64_t calls_ = 0;
};

std::vector<uint32_t> VideoMemory(const Adapter& a) {
  std::vector<uint32_t> cells(Adapter::PlaneBytes);
  for (uint32_t i = 0; i < Adapter::PlaneBytes; ++i) cells[i] = a.cell(i);
  return cells;
}

constexpr uint32_t ScreenCells = Adapter::ScreenHeight * Adapter::BytesPerRow;

std::vector<uint32_t> ScreenCellsOf(const Adapter& a) {
  std::vector<uint32_t> cells(ScreenCells);
  for (uint32_t i = 0; i < ScreenCells; ++i) cells[i] = a.cell(i);
  return cells;
}

// The state as a script sees it, without the CurrentPosition, which an
// absolute call sets whatever it was.
std::string StateWithoutPosition(Host& h) {
  std::string json = host::StateJson(h.state());
  size_t end = json.find("],");
  return end == std::string::npos ? json : json.substr(end + 2);
}

std::optional<int64_t> Argument(const Line& line, size_t index) {
  if (line.tokens.size() <= index || line.tokens[index].kind != host::TokenKind::Word) return std::nullopt;
  try {
    return host::ParseInteger(line.tokens[index].text, host::WordMin, host::WordMax);
  } catch (const host::ScriptError&) {
    return std::nullopt;
  }
}

int16_t Signed(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

void CheckWork(const Line& line, const Checked::LineResult& r, RunStats& stats) {
  stats.maxAccesses = std::max(stats.maxAccesses, r.accesses);
  if (r.accesses <= WorkBound) return;
  if (WorkBoundPending(line.name())) {
    ++stats.pendingOverBound;
    return;
  }
  throw Finding(Where(line) + ": " + std::to_string(r.accesses) + " memory and port accesses, more than the bound of " +
                std::to_string(WorkBound));
}

// The cells SaveRect(x1, y1, x2, y2) keeps: cut to the screen, widened to
// whole bytes, as many rows as the SaveArea holds.
std::vector<bool> SavedCells(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  std::vector<bool> saved(ScreenCells, false);
  constexpr int16_t MaxX = Adapter::ScreenWidth - 1, MaxY = Adapter::ScreenHeight - 1;
  if (x1 > x2 || y1 > y2 || x1 > MaxX || x2 < 0 || y1 > MaxY || y2 < 0) return saved;
  auto clamp = [](int16_t v, int16_t hi) { return static_cast<int16_t>(std::clamp<int16_t>(v, 0, hi)); };
  x1 = clamp(x1, MaxX), x2 = clamp(x2, MaxX), y1 = clamp(y1, MaxY), y2 = clamp(y2, MaxY);
  uint32_t firstByte = static_cast<uint32_t>(x1) / 8, width = static_cast<uint32_t>(x2) / 8 - firstByte + 1;
  uint32_t rows = std::min<uint32_t>(static_cast<uint32_t>(y2 - y1 + 1), driver::SaveAreaBytes / width);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t b = 0; b < width; ++b)
      saved[(static_cast<uint32_t>(y1) + r) * Adapter::BytesPerRow + firstByte + b] = true;
  return saved;
}

}  // namespace

bool WorkBoundPending(std::string_view entry) { return Listed(PendingBoundedWork, entry); }

RunStats CheckScript(std::string_view text) {
  Plan plan = MakePlan(text);
  Checked c(EngineKind::Native);
  Host& h = c.host();
  Adapter& a = h.pc().adapter();
  RunStats stats;
  c.begin(plan);
  std::optional<std::vector<uint32_t>> cursorBase;  // the screen before the arrow was shown
  const Line* savedBy = nullptr;                    // the SaveRect line just run
  for (const Line& line : plan.lines) {
    if (!line.lexes) break;
    const std::string name = line.name();
    bool calls = line.calls();

    std::optional<std::vector<uint32_t>> beforeXor;
    std::string stateBefore;
    uint8_t bankBefore = 0;
    if (calls && Listed(XorReversible, name) && h.state().DrawFunction == FunctionXor) {
      beforeXor = VideoMemory(a);
      stateBefore = StateWithoutPosition(h);
      bankBefore = a.bankRegister();
      a.forgetBanksApart();
    }
    if (calls && name == "PlaceCursor") {
      driver::DriverState s = h.state();
      auto show = Argument(line, 1);
      if (!cursorBase && show && (*show & 0xFF) != 0 && s.CursorVisible == 0 && s.CursorStyle == 0)
        cursorBase = ScreenCellsOf(a);
    } else if (calls) {
      cursorBase.reset();
    }
    std::optional<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> restoreCheck;
    if (calls && name == "RestoreRect" && savedBy != nullptr) {
      // Scribble over the whole screen from outside, so the restore has to
      // bring every saved byte back.
      std::vector<uint32_t> saved = ScreenCellsOf(a);
      for (uint32_t i = 0; i < ScreenCells; ++i) a.setCell(i, ~saved[i] ^ (i * 0x9E3779B9u));
      restoreCheck.emplace(std::move(saved), ScreenCellsOf(a));
    }

    Checked::LineResult r = c.run(line);
    CheckWork(line, r, stats);
    if (r.error) break;

    // Rows outside the row table are addressed in whatever bank is selected,
    // and the walk can leave the read and the write bank apart there (the
    // bank register then holds two different nibbles), at its end or only
    // for a while, as a walker stepping back over a bank's start from bank
    // 0 does (0xEF). A pixel whose latches come from another bank than its
    // write is no toggle, so XOR twice restores memory only where both banks
    // agree throughout.
    const auto banksAgree = [](uint8_t bank) { return (bank >> 4) == (bank & 0x0F); };
    if (beforeXor && StateWithoutPosition(h) == stateBefore && banksAgree(bankBefore) && !a.banksWereApart()) {
      // The second call starts in the bank the first one started in.
      a.out8(platform::port::Bank, bankBefore);
      c.runQuietly(line);
      ++stats.propertyChecks;
      if (VideoMemory(a) != *beforeXor)
        throw Finding(Where(line) + ": under XOR, twice the call does not restore video memory");
    }
    if (cursorBase && name == "PlaceCursor") {
      auto show = Argument(line, 1);
      if (h.state().CursorStyle != 0) {
        cursorBase.reset();
      } else if (show && (*show & 0xFF) == 0) {
        ++stats.propertyChecks;
        if (ScreenCellsOf(a) != *cursorBase)
          throw Finding(Where(line) + ": hiding the cursor does not restore the screen");
        cursorBase.reset();
      }
    }
    if (restoreCheck) {
      auto x1 = Argument(*savedBy, 1), y1 = Argument(*savedBy, 2), x2 = Argument(*savedBy, 3),
           y2 = Argument(*savedBy, 4);
      if (x1 && y1 && x2 && y2) {
        std::vector<bool> kept = SavedCells(Signed(*x1), Signed(*y1), Signed(*x2), Signed(*y2));
        std::vector<uint32_t> now = ScreenCellsOf(a);
        ++stats.propertyChecks;
        for (uint32_t i = 0; i < ScreenCells; ++i) {
          uint32_t want = kept[i] ? restoreCheck->first[i] : restoreCheck->second[i];
          if (now[i] != want)
            throw Finding(Where(line) + ": RestoreRect after " + savedBy->text + " gives screen byte " +
                          std::to_string(i) +
                          (kept[i] ? " a value other than the one saved" : " a change outside the saved rectangle"));
        }
      }
    }
    if (calls) savedBy = name == "SaveRect" ? &line : nullptr;
  }
  stats.lines = c.lines();
  stats.calls = c.calls();
  return stats;
}

RunStats CompareEngines(std::string_view text) {
  Plan plan = MakePlan(text);
  Checked native(EngineKind::Native), x86(EngineKind::X86);
  RunStats stats;
  native.begin(plan);
  x86.begin(plan);
  auto compare = [&](const Line& line, const Checked::LineResult& n, const Checked::LineResult& x) {
    if (n.out != x.out) throw Finding(Where(line) + ": output differs\nnative: " + n.out + "x86:    " + x.out);
    if (n.err != x.err) throw Finding(Where(line) + ": message differs\nnative: " + n.err + "x86:    " + x.err);
    std::string sn = host::StateJson(native.host().state()), sx = host::StateJson(x86.host().state());
    if (sn != sx) throw Finding(Where(line) + ": state differs\nnative: " + sn + "\nx86:    " + sx);
  };
  const Line* last = nullptr;
  for (const Line& line : plan.lines) {
    if (!line.lexes) break;
    Checked::LineResult n = native.run(line);
    CheckWork(line, n, stats);
    if (n.accesses > WorkBound || n.took > SlowNativeCall) {
      // The native engine is a line ahead now: what was compared up to here stands.
      last = nullptr;
      break;
    }
    Checked::LineResult x = x86.run(line);
    compare(line, n, x);
    last = &line;
    if (n.error) break;
  }
  if (last != nullptr && VideoMemory(native.host().pc().adapter()) != VideoMemory(x86.host().pc().adapter()))
    throw Finding("video memory differs after " + Where(*last));
  uint16_t bandN = native.host().state().BandBuffer.segment, bandX = x86.host().state().BandBuffer.segment;
  for (uint32_t i = 0; bandN != 0 && bandN == bandX && i < driver::BandBufferBytes; ++i) {
    FarPtr p{static_cast<uint16_t>(i), bandN};
    if (native.host().read8(p) != x86.host().read8(p))
      throw Finding("the band buffers differ at byte " + std::to_string(i));
  }
  stats.lines = native.lines();
  stats.calls = native.calls() + x86.calls();
  return stats;
}

}  // namespace sis::fuzz
