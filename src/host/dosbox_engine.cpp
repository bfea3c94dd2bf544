/*
 * Plays host scripts inside DOSBox in two passes over the same script runner. PrepareOnDosbox
 * first runs each job on a temporary host whose Recorder wraps the native engine and notes far
 * calls and looks at the state or screen as Events. WriteSession turns these into one call list,
 * RunDosbox plays it in a child process, and ReadSession walks the result file in step with the
 * same Events. Each PlayedSession then goes to its job's DosboxEngine, which answers the second
 * pass from it. Results are matched by position alone, so both passes must make the same calls in
 * the same order.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver/frame/entry_table.h"
#include "driver/frame/image_layout.h"
#include "host/call_list.h"
#include "host/dosbox.h"
#include "host/host.h"

namespace sis::host {

// The DOS host's program image, which RunDosbox writes into the run folder as SISHOST.COM.
extern const uint8_t DosHostBytes[];
extern const size_t DosHostSize;

namespace {

namespace fs = std::filesystem;
namespace C = sis::calls;

// Covers one whole start of DOSBox, however many jobs it plays.
constexpr int DefaultTimeoutSeconds = 300;
constexpr uint16_t ResultBytesAt = 6;  // a result field's reach: the band descriptor's three words

// ---------------------------------------------------------------------------
// What the first pass records.

struct Range {
  // Relative to the scratch block, whose segment is the caller's ds at the call.
  uint16_t offset = 0;
  std::vector<uint8_t> bytes;
};

struct RecordedCall {
  uint8_t target = 0;
  // In push order: words[0] was pushed first and so lies deepest on the stack.
  std::vector<uint16_t> words;
  // Bit i marks word i as the scratch segment; the pointer's offset is then word i + 1, since a
  // far pointer is pushed segment first.
  uint32_t mask = 0;
  std::vector<Range> writes;
  std::vector<std::pair<uint16_t, uint16_t>> reads;  // offset, bytes
};

struct RecordedSnapshot {
  uint8_t parts = 0;
  std::vector<std::pair<uint16_t, uint16_t>> pixels;
};

// Either a call or a snapshot, told apart by isCall; the other member keeps its defaults and is
// not read.
struct Event {
  bool isCall = false;
  RecordedCall call;
  RecordedSnapshot snapshot;
};

// The native engine underneath, and a record of every far call it is given:
// its words, what the harness stored into its scratch block for it, the
// result fields to bring back, and every point at which the script looks at
// the state or the screen.
class Recorder final : public Engine {
 public:
  Recorder() : native_(MakeEngine(EngineKind::Native)) {}

  void attach(platform::Pc& pc, uint16_t codeSegment) override {
    native_->attach(pc, codeSegment);
    pc_ = &pc;
    codeSegment_ = codeSegment;
    // The offsets come from the loaded image in entry table order, so the position of a match in
    // offsets_ is also the index into driver::EntryTable.
    for (size_t n = 0; n < offsets_.size(); ++n)
      offsets_[n] = pc.read16(codeSegment, static_cast<uint16_t>(driver::layout::EntryTable + 2 * n));
  }
  uint16_t dataSegment() const override { return native_->dataSegment(); }

  void farCall(uint16_t cs, uint16_t ip, CpuRegs& r) override {
    // The call is described and its stores are copied before the native engine runs it, because
    // the driver may change the stack and the scratch block.
    std::optional<RecordedCall> call = describe(cs, ip, r);
    if (call) {
      takeStores(r.ds, call->writes);
      events_.push_back(Event{true, std::move(*call), {}});
    }
    native_->farCall(cs, ip, r);
  }
  // Only the place and length are kept here; takeStores reads the bytes themselves at the next
  // recorded call.
  void hostStored(FarPtr at, size_t bytes) override { stores_.emplace_back(at, bytes); }

  // The script gets the native engine's answer in this pass; the note makes DOSBox take a snapshot
  // at the same point.
  driver::DriverState state() override {
    note(C::SnapState);
    return native_->state();
  }
  const char* name() const override { return "dosbox"; }
  void readsPixel(int x, int y) override {
    note(C::SnapPixels).pixels.emplace_back(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  }
  void readsScreen() override { note(C::SnapScreen); }
  // The last look asks for state, screen and band together, so the second pass ends with the PC
  // holding what DOSBox held after the last call.
  void finishScript() override { note(C::SnapState | C::SnapScreen | C::SnapBand); }

  const std::vector<Event>& events() const { return events_; }

 private:
  // Works out which entry is called and reads its argument words from the stack. Gives nothing
  // when cs:ip is neither the init jump nor an offset in the entry table of the driver's code
  // segment.
  std::optional<RecordedCall> describe(uint16_t cs, uint16_t ip, const CpuRegs& r) {
    if (cs != codeSegment_) return std::nullopt;
    RecordedCall c;
    const driver::EntrySlot* slot = nullptr;
    if (ip == driver::layout::InitJump) {
      c.target = C::SlotDriverInit;
      // Init takes a single far pointer, to the load request, hence two words.
      c.words.resize(2);
    } else {
      auto it = std::find(offsets_.begin(), offsets_.end(), ip);
      if (it == offsets_.end()) return std::nullopt;
      slot = &driver::EntryTable[static_cast<size_t>(it - offsets_.begin())];
      c.target = slot->slot;
      c.words.resize(slot->bytes / 2u);
    }
    size_t n = c.words.size();
    // On entry sp points at the 4-byte far return address, and the last word pushed lies just
    // above it. With n = 3, words[0] is read at sp + 8, words[1] at sp + 6 and words[2] at sp + 4.
    for (size_t i = 0; i < n; ++i) c.words[i] = pc_->read16(r.ss, static_cast<uint16_t>(r.sp + 4 + 2 * (n - 1 - i)));
    auto farAt = [&](size_t word, bool resultField) {
      // A pointer into another segment is no scratch pointer: its words go into the list as plain
      // numbers and nothing is read back through it.
      if (c.words[word] != r.ds) return;
      c.mask |= 1u << word;
      uint16_t offset = c.words[word + 1];
      uint16_t reach = slot == nullptr ? driver::load_request::Bytes : ResultBytesAt;
      // The read is cut at the end of the 64 KB block: a 6-byte field at offset 0xFFFE is recorded
      // as 2 bytes. ReadSession later takes the length from here, so it must be the one written to
      // the list.
      if (resultField) c.reads.emplace_back(offset, std::min<uint32_t>(reach, C::ScratchBytes - offset));
    };
    if (slot == nullptr) {
      farAt(0, true);
      return c;
    }
    size_t word = 0;
    // The word index runs apart from the argument index, because far pointers and dwords take two
    // words and other kinds one.
    for (int i = 0; i < slot->argCount; ++i) {
      switch (slot->args[static_cast<size_t>(i)].kind) {
        case driver::ArgKind::Far:
          farAt(word, HarnessSuppliesArg(*slot, i));
          word += 2;
          break;
        case driver::ArgKind::Dword: word += 2; break;
        default: word += 1; break;
      }
    }
    return c;
  }

  // What the harness stored into its scratch block since the last call, as
  // it holds it now.
  void takeStores(uint16_t segment, std::vector<Range>& writes) {
    // Two stores to one place both carry the newest bytes, since the memory is read now and not
    // when each store was made. Stores into other segments are dropped when the list is cleared.
    for (auto [at, bytes] : stores_) {
      if (at.segment != segment) continue;
      Range range{at.offset, std::vector<uint8_t>(std::min<size_t>(bytes, C::ScratchBytes - at.offset))};
      pc_->copyOut(LinearAddress(segment, at.offset), range.bytes.data(), range.bytes.size());
      writes.push_back(std::move(range));
    }
    stores_.clear();
  }

  RecordedSnapshot& note(uint8_t parts) {
    // Looks with no call between them share one event: a state look followed by two pixel reads
    // gives one snapshot with parts 1 | 8 = 9 and two pixels. There is thus at most one snapshot
    // between two calls, which PlayedSession::snapshots depends on.
    if (events_.empty() || events_.back().isCall) events_.push_back(Event{});
    events_.back().snapshot.parts |= parts;
    return events_.back().snapshot;
  }

  std::unique_ptr<Engine> native_;
  platform::Pc* pc_ = nullptr;
  uint16_t codeSegment_ = 0;
  std::array<uint16_t, driver::EntryCount> offsets_{};
  std::vector<std::pair<FarPtr, size_t>> stores_;
  std::vector<Event> events_;
};

// ---------------------------------------------------------------------------
// What DOSBox gives back.

struct PlayedCall {
  uint16_t ax = 0, dx = 0, flags = 0;
  std::array<uint16_t, 8> changes{};  // sp, bx, cx, si, di, bp, ds, ss
  std::vector<Range> reads;
  std::string printed;
};

struct PlayedSnapshot {
  uint8_t parts = 0;
  std::vector<uint8_t> state;
  std::vector<uint8_t> planes;                       // plane 0 to 3, ScreenPlaneBytes each
  std::vector<std::pair<uint32_t, uint32_t>> cells;  // address, the four plane bytes
  uint16_t band = 0;
  std::vector<uint8_t> bandBytes;
  // Set by the first apply, so that a repeated look does not put the same bytes back over anything
  // stored since.
  bool applied = false;
};

struct PlayedSession {
  uint16_t loadSegment = 0;
  std::vector<PlayedCall> calls;
  // Entry 0 is the snapshot before the first call and entry n the one after n calls, so there is
  // one entry more than there are calls; an entry is empty where the script did not look.
  std::vector<std::optional<PlayedSnapshot>> snapshots;  // by the number of calls before
};

// The second pass: every far call takes the next result DOSBox gave, and the
// snapshots taken after it fill the PC's data segment and video memory.
class DosboxEngine final : public Engine {
 public:
  void attach(platform::Pc& pc, uint16_t codeSegment) override {
    pc_ = &pc;
    dataSegment_ = pc.read16(codeSegment, driver::layout::DataSegmentWord);
  }
  uint16_t dataSegment() const override { return dataSegment_; }

  // The target address is ignored: the next result in order is taken, whichever entry is called.
  void farCall(uint16_t, uint16_t, CpuRegs& r) override {
    if (!played_) throw EngineFault("the dosbox engine plays whole scripts only");
    if (next_ >= played_->calls.size()) throw EngineFault("DOSBox gave no result for this call");
    const PlayedCall& c = played_->calls[next_];
    // Kept before ds is adjusted below, so the result bytes land in the block the caller passed
    // even if the driver came back with another ds.
    uint16_t scratch = r.ds;
    r.ax = c.ax;
    r.dx = c.dx;
    r.flags = c.flags;
    // The change in sp is counted around the whole call, while r.sp still points at the return
    // address, so its 4 bytes are added too. If the driver removes two argument words, the change
    // is 4 and sp rises by 8.
    r.sp = static_cast<uint16_t>(r.sp + 4 + c.changes[0]);
    uint16_t* kept[] = {&r.bx, &r.cx, &r.si, &r.di, &r.bp, &r.ds, &r.ss};
    // The changes are 16-bit differences and the sum wraps: a register that fell by 2 arrives as
    // 0xFFFE and comes out 2 lower.
    for (size_t i = 0; i < std::size(kept); ++i) *kept[i] = static_cast<uint16_t>(*kept[i] + c.changes[i + 1]);
    for (const Range& read : c.reads)
      for (size_t i = 0; i < read.bytes.size(); ++i)
        pc_->write8(scratch, static_cast<uint16_t>(read.offset + i), read.bytes[i]);
    pc_->dos().appendConsole(c.printed);
    // Must precede apply, which uses next_ as the number of calls made and so picks the snapshot
    // taken after this call.
    ++next_;
    apply();
  }

  driver::DriverState state() override {
    // Needed for a look before the first call, when no farCall has yet brought in snapshot 0.
    apply();
    driver::DriverState s;
    pc_->copyOut(LinearAddress(dataSegment_, driver::layout::StateOffset), &s, sizeof s);
    return s;
  }
  const char* name() const override { return "dosbox"; }
  bool playsWholeScript() const override { return true; }

  void prepareScript(Host& host, std::string_view text, const std::string& fileName,
                     const ScriptOptions& options) override {
    // Once a call has been answered the results are partly used up, so another script on this host
    // is refused.
    if (played_ && next_ > 0) throw std::logic_error("dosbox engine: a host plays one script");
    // A host prepared as part of a larger batch already has its results, and DOSBox is not started
    // again.
    if (played_) return;
    DosboxJob job{&host, text, fileName, options};
    // The job names this engine's own host, so PrepareOnDosbox hands the results back through give
    // before it returns.
    PrepareOnDosbox(std::span<DosboxJob>(&job, 1));
  }
  void finishScript() override { apply(); }
  void readsPixel(int, int) override { apply(); }
  void readsScreen() override { apply(); }

  void give(PlayedSession session) {
    played_ = std::move(session);
    next_ = 0;
  }

 private:
  void apply() {
    // Does nothing without results, past the last snapshot, or where the script did not look after
    // this number of calls.
    if (!played_ || next_ >= played_->snapshots.size() || !played_->snapshots[next_]) return;
    PlayedSnapshot& s = *played_->snapshots[next_];
    if (s.applied) return;
    s.applied = true;
    if (!s.state.empty())
      pc_->copyIn(LinearAddress(dataSegment_, driver::layout::StateOffset), s.state.data(), s.state.size());
    if (!s.planes.empty()) {
      platform::Adapter& a = pc_->adapter();
      // The result file holds whole planes one after another, while the adapter takes the four
      // plane bytes of one address as a cell, plane 0 lowest. Bytes 0x12, 0x34, 0, 0 from planes 0
      // to 3 make the cell 0x3412.
      for (uint32_t i = 0; i < C::ScreenPlaneBytes; ++i) {
        uint32_t cell = 0;
        for (uint32_t p = 0; p < 4; ++p)
          cell |= static_cast<uint32_t>(s.planes[p * C::ScreenPlaneBytes + i]) << (8 * p);
        a.setCell(i, cell);
      }
    }
    for (auto [address, cell] : s.cells) pc_->adapter().setCell(address, cell);
    if (s.band != 0 && !s.bandBytes.empty())
      pc_->copyIn(LinearAddress(s.band, 0), s.bandBytes.data(), s.bandBytes.size());
  }

  platform::Pc* pc_ = nullptr;
  uint16_t dataSegment_ = 0;
  std::optional<PlayedSession> played_;
  size_t next_ = 0;
};

// ---------------------------------------------------------------------------
// The call list and the result file.

class Writer {
 public:
  void u8(uint8_t v) { bytes.push_back(v); }
  // Written byte by byte, low byte first, so the list does not depend on the byte order of the
  // machine.
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
  std::vector<uint8_t> bytes;
};

class Reader {
 public:
  // Keeps a reference, not a copy: the vector must outlive the reader.
  explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}
  uint8_t u8() {
    need(1);
    return b_[at_++];
  }
  uint16_t u16() {
    // The low byte is read in a statement of its own, because the operands of | may be evaluated
    // in either order.
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  std::vector<uint8_t> raw(size_t n) {
    need(n);
    std::vector<uint8_t> out(b_.begin() + static_cast<ptrdiff_t>(at_), b_.begin() + static_cast<ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }

 private:
  void need(size_t n) {
    if (at_ + n > b_.size()) throw std::runtime_error("dosbox engine: the DOS host's result file ends early");
  }
  const std::vector<uint8_t>& b_;
  size_t at_ = 0;
};

// Where the segment word of BandBuffer lies in the driver's data segment; the DOS host gets it in
// the list header to find the band for SnapBand.
constexpr uint16_t BandFieldOffset =
    driver::layout::StateOffset + offsetof(driver::DriverState, BandBuffer) + offsetof(FarPtr, segment);

// Writes one session in the order call_list.h lays down. The fields carry no names, so order and
// widths must match what the DOS host reads.
void WriteSession(Writer& w, uint16_t loadSegment, const std::vector<Event>& events) {
  w.u8(C::TagBegin);
  w.u16(loadSegment);
  for (const Event& e : events) {
    if (!e.isCall) {
      w.u8(C::TagSnapshot);
      w.u8(e.snapshot.parts);
      if (e.snapshot.parts & C::SnapPixels) {
        w.u16(static_cast<uint16_t>(e.snapshot.pixels.size()));
        for (auto [x, y] : e.snapshot.pixels) {
          w.u16(x);
          w.u16(y);
        }
      }
      continue;
    }
    const RecordedCall& c = e.call;
    w.u8(C::TagCall);
    w.u8(c.target);
    w.u8(static_cast<uint8_t>(c.words.size()));
    w.u32(c.mask);
    for (uint16_t word : c.words) w.u16(word);
    w.u16(static_cast<uint16_t>(c.writes.size()));
    for (const Range& r : c.writes) {
      w.u16(r.offset);
      w.u16(static_cast<uint16_t>(r.bytes.size()));
      w.raw(r.bytes.data(), r.bytes.size());
    }
    w.u16(static_cast<uint16_t>(c.reads.size()));
    for (auto [offset, bytes] : c.reads) {
      w.u16(offset);
      w.u16(bytes);
    }
  }
}

// Takes over after a TagStopped byte has been read: the reason follows as a length and its text,
// and becomes the exception's message.
[[noreturn]] void Stopped(Reader& r) {
  std::vector<uint8_t> why = r.raw(r.u16());
  throw std::runtime_error("dosbox engine: the DOS host stopped: " + std::string(why.begin(), why.end()));
}

// Reads the records of one session in step with the events that made them.
PlayedSession ReadSession(Reader& r, const std::vector<Event>& events) {
  PlayedSession s;
  uint8_t tag = r.u8();
  if (tag == C::TagStopped) Stopped(r);
  if (tag != C::TagBegin) throw std::runtime_error("dosbox engine: the result file has no session start");
  s.loadSegment = r.u16();
  r.u16();  // data segment
  r.u16();  // scratch segment
  r.u16();  // scratch paragraphs
  // What a screen read shows outside the planar mode: the planes as the
  // driver left them, or nothing before the first open.
  std::vector<uint8_t> left(4 * C::ScreenPlaneBytes, 0);
  std::string printed;
  // Begins with the slot for a look before any call. Each call read below adds a fresh one, so
  // back() is the slot for the calls read so far.
  s.snapshots.resize(1);
  for (const Event& e : events) {
    // Text and left-mode records have no event of their own, and any number of them may stand
    // before the record this event expects.
    while (true) {
      tag = r.u8();
      if (tag == C::TagPrinted) {
        // Printed text belongs to the call under way.
        std::vector<uint8_t> text = r.raw(r.u16());
        printed.append(text.begin(), text.end());
        continue;
      }
      if (tag == C::TagLeftPlanar) {
        // Stays in force until the next such record, so each later snapshot outside the planar
        // mode shows these planes.
        left = r.raw(4 * C::ScreenPlaneBytes);
        continue;
      }
      break;
    }
    if (tag == C::TagStopped) Stopped(r);
    if (e.isCall) {
      if (tag != C::TagReturned) throw std::runtime_error("dosbox engine: a call has no result");
      PlayedCall c;
      c.ax = r.u16();
      c.dx = r.u16();
      c.flags = r.u16();
      for (uint16_t& change : c.changes) change = r.u16();
      // The returned bytes come without lengths; the recorded reads supply them, in the same
      // order.
      for (auto [offset, bytes] : e.call.reads) c.reads.push_back(Range{offset, r.raw(bytes)});
      // The swap also leaves the buffer empty, so the next call starts without this one's text.
      c.printed.swap(printed);
      s.calls.push_back(std::move(c));
      s.snapshots.emplace_back();
      continue;
    }
    // The parts byte is echoed by the host and must equal the recorded one, since it decides which
    // fields follow.
    if (tag != C::TagSnapshot || r.u8() != e.snapshot.parts)
      throw std::runtime_error("dosbox engine: a snapshot has no result");
    PlayedSnapshot p;
    p.parts = e.snapshot.parts;
    if (p.parts & C::SnapState) p.state = r.raw(sizeof(driver::DriverState));
    if (p.parts & C::SnapScreen) p.planes = r.u8() ? r.raw(4 * C::ScreenPlaneBytes) : left;
    if (p.parts & C::SnapPixels) {
      for (auto [x, y] : e.snapshot.pixels) {
        // Eight pixels share a byte: x = 19, y = 2 gives 2 * 160 + 19 / 8 = 322.
        uint32_t address = uint32_t{y} * C::BytesPerRow + x / 8u;
        bool shown = r.u8() != 0;
        // The four bytes are in the file even when shown is 0, so they are read in both cases to
        // keep the reader in step.
        std::vector<uint8_t> bytes = r.raw(4);
        uint32_t cell = 0;
        for (uint32_t k = 0; k < 4; ++k)
          cell |= static_cast<uint32_t>(shown ? bytes[k] : left[k * C::ScreenPlaneBytes + address]) << (8 * k);
        p.cells.emplace_back(address, cell);
      }
    }
    if (p.parts & C::SnapBand) {
      p.band = r.u16();
      // A zero segment means there is no band, and no bytes follow it.
      if (p.band != 0) p.bandBytes = r.raw(C::BandBytes);
    }
    s.snapshots.back() = std::move(p);
  }
  return s;
}

// ---------------------------------------------------------------------------
// Running DOSBox.

std::string FindDosbox() {
  // Taken as given, without a look at the file; if it cannot be run, the child ends with 127 and
  // RunDosbox reports it.
  if (const char* own = std::getenv("SIS_DOSBOX")) return own;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With <= an empty entry at the end of PATH is still tried, and it stands for the current
  // folder. After the last entry start becomes size + 1, which ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / "dosbox";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  throw std::runtime_error("the dosbox engine needs DOSBox 0.74, which is not installed: apt-get install dosbox");
}

int TimeoutSeconds() {
  const char* t = std::getenv("SIS_DOSBOX_TIMEOUT");
  // atoi gives 0 for text that is no number, so such a value, like zero or a negative one, falls
  // back to the default.
  int v = t ? std::atoi(t) : 0;
  return v > 0 ? v : DefaultTimeoutSeconds;
}

// A folder of its own for one DOSBox run, removed afterwards.
class RunFolder {
 public:
  RunFolder() {
    std::string pattern = (fs::temp_directory_path() / "sis20x-dosbox-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("dosbox engine: cannot make a temporary folder");
    path_ = pattern;
  }
  // SIS_DOSBOX_KEEP keeps the folder (call list, result, configuration) to
  // look at or to run again by hand.
  ~RunFolder() {
    if (std::getenv("SIS_DOSBOX_KEEP")) {
      std::cerr << "dosbox engine: the run is kept in " << path_.string() << "\n";
      return;
    }
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteBytes(const fs::path& path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!f) throw std::runtime_error("dosbox engine: cannot write " + path.string());
}

// A file that cannot be opened reads as empty; RunDosbox relies on this to notice a missing
// result.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> RunDosbox(const std::vector<uint8_t>& image, const std::vector<uint8_t>& callList) {
  std::string program = FindDosbox();
  // Lives until the result has been read, and its destructor also clears up when one of the throws
  // below leaves the function.
  RunFolder folder;
  const fs::path& dir = folder.path();
  WriteBytes(dir / "SIS20X.EXE", image.data(), image.size());
  WriteBytes(dir / "SISHOST.COM", DosHostBytes, DosHostSize);
  WriteBytes(dir / "CALLS.BIN", callList.data(), callList.size());
  std::string config = DosboxConfig();
  WriteBytes(dir / "dosbox.conf", reinterpret_cast<const uint8_t*>(config.data()), config.size());

  std::vector<std::string> args = {program,
                                   "-conf",
                                   (dir / "dosbox.conf").string(),
                                   "-c",
                                   "mount c \"" + dir.string() + "\"",
                                   "-c",
                                   "c:",
                                   "-c",
                                   "SISHOST SIS20X.EXE CALLS.BIN RESULT.BIN > HOST.TXT",
                                   "-c",
                                   "exit",
                                   "-exit"};
  std::string log = (dir / "dosbox.log").string();
  std::string home = dir.string();
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("dosbox engine: cannot start DOSBox");
  if (child == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    // Headless, silent, and with its own home so it writes no configuration
    // of the user's.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("HOME", home.c_str(), 1);
    // execv wants a null-terminated array of writable strings; the pointers lead into args, which
    // must stay unchanged until then.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, and 127 is the status the parent checks for.
    _exit(127);
  }
  int status = 0;
  const auto limit = std::chrono::seconds(TimeoutSeconds());
  while (true) {
    // WNOHANG returns at once while DOSBox still runs, which leaves room to check the time limit
    // between polls.
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() - start > limit) {
      kill(child, SIGKILL);
      // The killed child is waited for, so that it leaves no zombie and is gone before its folder
      // is removed.
      waitpid(child, &status, 0);
      throw std::runtime_error("dosbox engine: DOSBox did not finish within " + std::to_string(limit.count()) +
                               " s (SIS_DOSBOX_TIMEOUT sets the limit)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    throw std::runtime_error("dosbox engine: cannot run " + program + ": apt-get install dosbox");
  std::vector<uint8_t> result = ReadBytes(dir / "RESULT.BIN");
  // Other exit statuses are not looked at: the result file decides, and when it is empty whatever
  // the host printed to HOST.TXT goes into the message.
  if (result.empty()) {
    std::vector<uint8_t> said = ReadBytes(dir / "HOST.TXT");
    throw std::runtime_error("dosbox engine: the DOS host left no result" +
                             (said.empty() ? std::string() : ": " + std::string(said.begin(), said.end())));
  }
  return result;
}

}  // namespace

std::vector<uint8_t> DosHostProgram() { return std::vector<uint8_t>(DosHostBytes, DosHostBytes + DosHostSize); }

std::string DosboxConfig() {
  // The svga_et4000 machine provides the Tseng BIOS whose number for the planar mode is TsengMode
  // in call_list.h.
  return "# sis20x: DOSBox 0.74 for the driver image, headless and quick\n"
         "[sdl]\noutput=surface\n"
         "[dosbox]\nmachine=svga_et4000\nmemsize=16\n"
         "[render]\nframeskip=10\n"
         "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed 3000000\n"
         "[mixer]\nnosound=true\n"
         "[midi]\nmpu401=none\nmididevice=none\n"
         "[sblaster]\nsbtype=none\n"
         "[gus]\ngus=false\n"
         "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
         "[joystick]\njoysticktype=none\n"
         "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
         "[dos]\nxms=false\nems=false\numb=false\nkeyboardlayout=none\n";
}

// Records all jobs into one list before DOSBox starts, so a job that cannot be recorded stops the
// batch before any engine has results.
void PrepareOnDosbox(std::span<DosboxJob> jobs) {
  if (jobs.empty()) return;
  std::vector<DosboxEngine*> engines;
  struct Recorded {
    uint16_t loadSegment;
    std::vector<Event> events;
  };
  std::vector<Recorded> recorded;
  Writer w;
  for (char c : C::ListMagic) w.u8(static_cast<uint8_t>(c));
  w.u16(C::Version);
  w.u16(driver::layout::StateOffset);
  w.u16(sizeof(driver::DriverState));
  w.u16(BandFieldOffset);
  const std::vector<uint8_t>& image = jobs[0].host->image();
  for (DosboxJob& job : jobs) {
    auto* engine = dynamic_cast<DosboxEngine*>(&job.host->engine());
    if (!engine) throw std::logic_error("dosbox engine: the host does not run on the dosbox engine");
    // The image is written to the run folder once and loaded afresh for each session, so all jobs
    // must share it.
    if (job.host->image() != image) throw std::logic_error("dosbox engine: one DOSBox run plays one driver image");
    engines.push_back(engine);
    auto recorder = std::make_unique<Recorder>();
    // The host takes ownership of the recorder, so this reference is good only while first lives;
    // the events are copied out before the loop turn ends.
    Recorder& r = *recorder;
    Host first(std::move(recorder), image);
    std::ostringstream ignored;
    // Only the recorded events matter here; the text that the script prints comes from the second
    // pass.
    RunScriptText(first, job.text, job.fileName, ignored, ignored, job.options);
    WriteSession(w, first.loadSegment(), r.events());
    recorded.push_back(Recorded{first.loadSegment(), r.events()});
  }
  w.u8(C::TagEnd);

  std::vector<uint8_t> result = RunDosbox(image, w.bytes);
  Reader r(result);
  std::vector<uint8_t> magic = r.raw(4);
  if (!std::equal(magic.begin(), magic.end(), std::begin(C::ResultMagic)) || r.u16() != C::Version)
    throw std::runtime_error("dosbox engine: the result file is not the DOS host's");
  for (size_t i = 0; i < jobs.size(); ++i) {
    PlayedSession played = ReadSession(r, recorded[i].events);
    // The recorded words can hold segment values from the first pass, and snapshots are copied
    // back to fixed addresses, so both passes need the driver at the same segment.
    if (played.loadSegment != recorded[i].loadSegment)
      throw std::runtime_error("dosbox engine: DOSBox loaded the driver at another segment");
    engines[i]->give(std::move(played));
  }
  // The end record shows that the host played the whole list; a stop after the last session is
  // reported with its reason.
  uint8_t end = r.u8();
  if (end == C::TagStopped) Stopped(r);
  if (end != C::TagEnd) throw std::runtime_error("dosbox engine: the result file has no end");
}

std::unique_ptr<Engine> MakeDosboxEngine() { return std::make_unique<DosboxEngine>(); }

}  // namespace sis::host
