// The x86 engine: the driver image's real 16-bit code runs on an emulated 386
// in real mode (unicorn), against the same emulated PC as the native engine.
// The PC's RAM is mapped by pointer, the adapter's window as MMIO, INT 21h and
// INT 10h go to the PC's DOS and BIOS, IN and OUT to its ports. Any other
// interrupt (a divide error, an invalid opcode) or an access to unmapped
// memory stops the run with a fault that names where it happened.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "driver/frame/image_layout.h"
#include "host/host.h"
#include "host/realmode_symbols.h"
#include "host/unicorn_shortcuts.h"
#include "host/x86_interpreter.h"

namespace sis::host {

namespace {

constexpr uint32_t Megabyte = 0x100000;
constexpr uint32_t CarryFlag = 0x0001;
constexpr uint32_t TrapFlag = 0x0100;
constexpr uint32_t DirectionFlag = 0x0400;
constexpr uint16_t WindowSegment = platform::Pc::WindowBase >> 4;
constexpr uint32_t SegmentBytes = 0x10000;
// The registers the runs done whole use (host/window_runs.h), read at once,
// and the first six written back.
constexpr int RunRegIds[] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBP,
                             UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_ES,  UC_X86_REG_EFLAGS};
constexpr int RunRegCount = static_cast<int>(std::size(RunRegIds));
constexpr uint64_t MaxBlockLimit = uint64_t{1} << 62;
// How often the wall-clock watchdog looks at the call in progress.
constexpr auto WatchdogPeriod = std::chrono::milliseconds(10);
// Without the shortcuts through unicorn 2.0.1, its memory grows with the
// number of calls, a few hundred bytes a call: it translates code again after
// stores into its page (the code's last page is the data segment's first) and
// keeps the old translations' room until its 1 GB cache is full. A fresh CPU
// every so many calls gives it back; everything the driver keeps is in the
// PC's memory, and the registers are set on every call. (Flushing the cache
// instead touches all of it.) With the shortcuts it stays flat over millions
// of calls, and a fresh CPU, which translates everything again, is kept only
// as a bound.
constexpr uint32_t CallsPerCpu = UnicornShortcuts::Enabled ? uint32_t{1} << 20 : 4096;

// The registers a call starts from, in the order they are written at once.
constexpr int EntryRegIds[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,    UC_X86_REG_ESI,
                               UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_SS,     UC_X86_REG_DS,
                               UC_X86_REG_ES,  UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_EFLAGS, UC_X86_REG_CS};
constexpr int EntryRegCount = static_cast<int>(std::size(EntryRegIds));
// The registers a call returns with, and where it stopped.
constexpr int ExitRegIds[] = {UC_X86_REG_EAX, UC_X86_REG_EBX,    UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                              UC_X86_REG_EDI, UC_X86_REG_EBP,    UC_X86_REG_ESP, UC_X86_REG_SS,  UC_X86_REG_DS,
                              UC_X86_REG_ES,  UC_X86_REG_EFLAGS, UC_X86_REG_CS,  UC_X86_REG_EIP};
constexpr int ExitRegCount = static_cast<int>(std::size(ExitRegIds));
// The tier policy. Unicorn's translated code runs a hot loop in about a
// third of the interpreter's host instructions, but translating a block costs
// as much as interpreting it a hundred or more times, and most blocks of a
// script never run that often. So a call hands over to unicorn at a block
// that has run this many times, once the call has run this many blocks (a
// short call stays whole in the interpreter, which also starts faster); an
// entry whose last call handed over starts on unicorn, until one of its calls
// runs fewer blocks than that. Chosen on the examples' host instructions
// (callgrind) from a range of both.
constexpr uint64_t HandOverAfter = 256;
constexpr uint32_t HotRuns = 16384;
// Calls of one entry after which they all start on unicorn: its translated
// code runs a short call in about half the interpreter's time, and
// translating the few dozen blocks of one costs about as much as this many
// calls in the interpreter.
constexpr uint32_t HotEntryCalls = 512;
// With the image's blocks compiled ahead of time (x86_compiled.h) the
// interpreter starts a call faster than unicorn and runs its code faster:
// its routines run 1.1 to 2.7 times faster than unicorn's translation of
// the same loops (the world circles and dot grids that ran there after 2^18
// blocks of a call), and faster still where they read or write the window
// or the ports, which cost unicorn a callback each. So no entry starts on
// unicorn for being called often or for its last call going there, and no
// compiled block is handed to unicorn within a call; only an entry's trial
// (below) can send its calls there.
constexpr uint64_t CompiledHandOverAfter = ~uint64_t{0};
// Which of the two runs an entry's code faster depends on the code, not on
// how often it runs, so with compiled code an entry's calls are timed: once
// those run whole in the interpreter have run this many blocks (25 to 50
// ms, far more than starting unicorn and translating an entry costs, which
// can be a third of a script's x86 time, and more than any one entry of the
// examples and test scripts runs), or a quarter of that in this many calls
// (a loop of calls, likely to go on), a few of its calls go to unicorn
// (the first two, which translate most, not counted), and the faster of the
// two by time a block runs its calls from then on. Either gives the same
// results and the same blocks, so the choice is free to follow the clock.
constexpr uint64_t TrialAfter = uint64_t{1} << 19;
constexpr uint32_t TrialAfterCalls = 128;
constexpr uint8_t TrialCalls = 4;
constexpr uint8_t TrialCallsCounted = 2;
// Unicorn is taken when its time a block is at most this share of the
// interpreter's: clearly faster, as two calls timed on a busy machine can
// make either seem 1.2 times faster than it is, and a wrong choice costs
// the compiled code's lead on every call after.
constexpr double UnicornIfBelow = 0.7;

uint64_t Ticks() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// Stops a call that runs longer than a wall-clock limit. One thread for the
// engine's life, started with the first limit set, so a call costs two
// uncontended locks and no thread of its own.
class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // The CPU to stop; it changes when the engine starts a fresh one.
  void setCpu(uc_engine* uc) {
    std::lock_guard lock(mutex_);
    uc_ = uc;
  }

  void setLimit(std::chrono::microseconds limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
    if (limit_.count() > 0 && !thread_.joinable()) thread_ = std::thread([this] { watch(); });
  }
  bool enabled() const { return limit_.count() > 0; }
  // Set with the stop, for the interpreter to see at its next block.
  const std::atomic<bool>* stopFlag() const { return &stop_; }
  std::chrono::microseconds limit() const { return limit_; }

  void arm() {
    if (!enabled()) return;
    std::lock_guard lock(mutex_);
    running_ = true;
    fired_ = false;
    stop_.store(false, std::memory_order_relaxed);
    start_ = std::chrono::steady_clock::now();
  }
  // Whether the limit stopped the call.
  bool disarm() {
    if (!enabled()) return false;
    std::lock_guard lock(mutex_);
    running_ = false;
    return fired_;
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      wake_.wait_for(lock, WatchdogPeriod);
      // The stop is asked for under the lock, so it can only reach the call
      // it was meant for: the caller disarms under the same lock.
      if (running_ && std::chrono::steady_clock::now() - start_ >= limit_) {
        fired_ = true;
        running_ = false;
        stop_.store(true, std::memory_order_relaxed);
        if (uc_ != nullptr) uc_emu_stop(uc_);
      }
    }
  }

  uc_engine* uc_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::chrono::microseconds limit_{0};
  std::chrono::steady_clock::time_point start_;
  bool running_ = false, fired_ = false, quit_ = false;
  std::atomic<bool> stop_{false};
};

// A hook that stops the run leaves EIP as the linear address of the
// instruction; elsewhere it is the offset within CS. A value within CS's 64 KB
// above its base is taken as linear.
uint16_t OffsetInCs(uint16_t cs, uint32_t eip) {
  uint32_t base = static_cast<uint32_t>(cs) << 4;
  return static_cast<uint16_t>(eip >= base && eip - base <= 0xFFFF ? eip - base : eip);
}

class X86Engine final : public Engine {
 public:
  // SIS_X86_RUNS=off makes the CPU run every instruction of the window runs
  // (the tests compare the two).
  X86Engine() : watchdog_(std::make_unique<Watchdog>()) {
    const char* runs = std::getenv("SIS_X86_RUNS");
    wholeRuns_ = runs == nullptr || std::strcmp(runs, "off") != 0;
    if (const char* file = std::getenv("SIS_X86_PROFILE"); file != nullptr && *file != '\0') profileFile_ = file;
    const char* regs = std::getenv("SIS_X86_REGS");
    checkEveryRead_ = regs != nullptr && std::strcmp(regs, "checked") == 0;
    // SIS_X86_TIER=off runs every instruction on unicorn, =all every one the
    // interpreter takes on it (the tests compare the three). The interpreter
    // keeps to unicorn's translated code through the shortcuts' record of it.
    const char* tier = std::getenv("SIS_X86_TIER");
    tier_ = !UnicornShortcuts::Enabled || (tier != nullptr && std::strcmp(tier, "off") == 0) ? Tier::Off
            : tier != nullptr && std::strcmp(tier, "all") == 0                               ? Tier::All
                                                                                             : Tier::Auto;
    // SIS_X86_COMPILED=off runs the interpreter without the image's blocks
    // compiled ahead of time (the tests compare the two).
    const char* compiled = std::getenv("SIS_X86_COMPILED");
    useCompiled_ = compiled == nullptr || std::strcmp(compiled, "off") != 0;
  }
  ~X86Engine() override {
    writeProfile();
    watchdog_.reset();
    if (uc_) uc_close(uc_);
  }

  void attach(platform::Pc& pc, uint16_t codeSegment) override {
    pc_ = &pc;
    codeSegment_ = codeSegment;
    dataSegment_ = pc.read16(codeSegment, driver::layout::DataSegmentWord);
    shortcuts_ = UnicornShortcuts(&pc.adapter(), pc.ram(), &pc);
    interpreter_ = std::make_unique<X86Interpreter>(pc);
    interpreter_->useCompiled(useCompiled_);
    compiledCode_ = interpreter_->hasCompiled();
    if (wholeRuns_) interpreter_->addImageRuns(static_cast<uint32_t>(LinearAddress(codeSegment_, 0)));
    // The CPU starts with the first call that needs it: with compiled blocks
    // many scripts never do, and starting unicorn (its translator's buffers,
    // its memory map) costs more than a short script's calls.
  }

  // A CPU with the PC's memory mapped into it and the hooks to its services.
  void startCpu() {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) {
      uc_ = nullptr;
      throw std::runtime_error("x86 engine: cannot start unicorn");
    }
    platform::Pc& pc = *pc_;
    uint8_t* ram = pc.ram();
    check(uc_mem_map_ptr(uc_, 0, platform::Pc::WindowBase, UC_PROT_ALL, ram), "map low memory");
    platform::Adapter* adapter = &pc.adapter();
    check(uc_mmio_map(uc_, platform::Pc::WindowBase, platform::Pc::WindowBytes, &X86Engine::windowRead, adapter,
                      &X86Engine::windowWrite, adapter),
          "map the video window");
    uint32_t high = platform::Pc::WindowBase + platform::Pc::WindowBytes;
    check(uc_mem_map_ptr(uc_, high, Megabyte - high, UC_PROT_ALL, ram + high), "map high memory");
    // Addresses past 1 MB wrap to its start, as on a PC with the A20 line off.
    check(uc_mem_map_ptr(uc_, Megabyte, 0x10000, UC_PROT_ALL, ram), "map the wrap-around");
    check(uc_hook_add(uc_, &intrHook_, UC_HOOK_INTR, reinterpret_cast<void*>(&X86Engine::interrupt), this, 1, 0),
          "hook interrupts");
    check(uc_hook_add(uc_, &inHook_, UC_HOOK_INSN, reinterpret_cast<void*>(&X86Engine::portIn), this, 1, 0,
                      UC_X86_INS_IN),
          "hook IN");
    check(uc_hook_add(uc_, &outHook_, UC_HOOK_INSN, reinterpret_cast<void*>(&X86Engine::portOut), this, 1, 0,
                      UC_X86_INS_OUT),
          "hook OUT");
    // The call ends on the host's return stub (its INT is taken below), not on
    // an end address given to uc_emu_start: unicorn drops the code at that
    // address after every run and translates it again on the next, which
    // costs more than a short call. With end addresses on and none set, no
    // address ends a run.
    check(uc_ctl_exits_enable(uc_), "turn off end addresses");
    // The profile has a callback of its own, so the count costs nothing more
    // without it.
    void* blockCallback = profileFile_.empty() ? reinterpret_cast<void*>(&X86Engine::countBlock)
                                               : reinterpret_cast<void*>(&X86Engine::profileBlock);
    check(uc_hook_add(uc_, &blockHook_, UC_HOOK_BLOCK, blockCallback, this, 1, 0), "hook blocks");
    if (reportWrites_) addWriteHook();
    // A write hook must see every store to the window, so with it the runs
    // go an instruction at a time.
    if (wholeRuns_ && !reportWrites_) {
      hookRuns(RealModeWindowStoreRuns, RealModeWindowStoreRunCount, StoreRunCode, sizeof StoreRunCode,
               reinterpret_cast<void*>(&X86Engine::storeRun));
      hookRuns(RealModeWindowReadWriteRuns, RealModeWindowReadWriteRunCount, ReadWriteRunCode, sizeof ReadWriteRunCode,
               reinterpret_cast<void*>(&X86Engine::readWriteRun));
      hookRuns(RealModeWindowRowsRuns, RealModeWindowRowsRunCount, RowsRunCode, sizeof RowsRunCode,
               reinterpret_cast<void*>(&X86Engine::rowsRun));
    }
    shortcuts_.reset();
    watchdog_->setCpu(uc_);
  }

  void ensureCpu() {
    if (uc_ == nullptr) startCpu();
  }

  // A fresh CPU for the next call that needs one.
  void restartCpu() {
    heldValid_ = false;
    unicornChanges_ = ~uint64_t{0};
    watchdog_->setCpu(nullptr);
    if (uc_ != nullptr) uc_close(uc_);
    uc_ = nullptr;
    callsOnCpu_ = 0;
  }

  uint16_t dataSegment() const override { return dataSegment_; }

  void farCall(uint16_t cs, uint16_t ip, CpuRegs& r) override {
    uint16_t retIp = pc_->read16(r.ss, r.sp);
    uint16_t retCs = pc_->read16(r.ss, static_cast<uint16_t>(r.sp + 2));
    returnAddress_ = LinearAddress(retCs, retIp);
    if (pc_->read8(returnAddress_) != ReturnStub[0] || pc_->read8(returnAddress_ + 1) != ReturnStub[1])
      throw EngineFault("far call to " + Hex4Text(cs) + ":" + Hex4Text(ip) + " returns to " + Hex4Text(retCs) + ":" +
                        Hex4Text(retIp) + ", which holds no return stub");
    fault_.clear();
    returned_ = false;
    // The host writes memory between calls: code it wrote is stale on
    // either tier.
    if (const platform::WrittenPages& written = pc_->written(); written.any()) {
      interpreter_->hostWrote(written);
      if (uc_ != nullptr) dropWrittenCode(written);
      pc_->clearWritten();
    }
    blocksLeft_ = static_cast<int64_t>(blockLimit_);
    watchdog_->arm();
    uint64_t start = LinearAddress(cs, ip);
    const uint32_t entry = start;
    bool interpreted = false;
    EntryChoice* choice = compiledCode_ && tier_ == Tier::Auto ? choiceOf(entry) : nullptr;
    const bool timed = choice != nullptr && choice->timed();
    const uint64_t began = timed ? Ticks() : 0;
    if (tier_ != Tier::Off && !reportWrites_ && (r.flags & TrapFlag) == 0 &&
        (tier_ == Tier::All || (!hotEntry(entry) && (unicornEntries_.empty() || !unicornEntries_.contains(entry)) &&
                                (choice == nullptr || choice->interprets())))) {
      X86State st = entryState(r, cs, ip);
      switch (interpret(st)) {
        case X86Interpreter::Stop::Returned:
          watchdog_->disarm();
          if (timed && interpreter_->blocksRun() >= HandOverAfter)
            // By the call's blocks, runs done whole included, as unicorn's
            // are counted: a figure of long runs would otherwise seem to
            // cost the interpreter more a block than it does.
            choice->interpreted(blocksRun(), Ticks() - began);
          stateRegs(st, r);
          // (Empty with compiled code: no hash of the entry for nothing.)
          if (!unicornEntries_.empty()) unicornEntries_.erase(entry);
          heldValid_ = false;
          if (++callsOnCpu_ >= callsPerCpu_) restartCpu();
          return;
        case X86Interpreter::Stop::BlockLimit:
        case X86Interpreter::Stop::Watchdog: {
          const bool timedOut = watchdog_->disarm();
          stateRegs(st, r);
          heldValid_ = false;
          if (timedOut)
            throw EngineFault("did not return within " + std::to_string(watchdog_->limit().count() / 1000) +
                              " ms; stopped" + where());
          throw EngineFault("did not return within " + std::to_string(blockLimit_) + " blocks of code; stopped" +
                            where());
        }
        case X86Interpreter::Stop::NotTaken:
          // Unicorn counts the block it starts in the middle of again, in
          // the limit and in the profile.
          ++blocksLeft_;
          resumedInBlock_ = true;
          [[fallthrough]];
        case X86Interpreter::Stop::HandOver:

          // With compiled code the next call starts in the interpreter
          // again: most of an entry's calls are shorter than this one.
          if (!compiledCode_ && interpreter_->blocksRun() >= HandOverAfter) unicornEntries_.insert(entry);
          ensureCpu();
          setAllRegs(st);
          start = (uint64_t{st.seg[X86State::Cs]} << 4) + st.eip;
          interpreted = true;
          break;
      }
    }
    if (!interpreted) {
      ensureCpu();
      setRegs(r, cs);
    }
    // A write hook sees only the stores that go through unicorn's helper.
    shortcuts_.enter(!reportWrites_);
    // No timeout here: unicorn would start and join a thread for every call.
    uc_err err = uc_emu_start(uc_, start, 0, 0, 0);
    shortcuts_.leave();
    if (resumedInBlock_) {
      // In the profile, the block the interpreter began is unicorn's block
      // from there: its runs as the interpreter counted them, its bytes up to
      // where unicorn's block from the hand-over ends.
      resumedInBlock_ = false;
      if (auto at = profile_.find(static_cast<uint32_t>(start)); at != profile_.end()) {
        const uint32_t began = interpreter_->lastBlock();
        const uint32_t bytes = static_cast<uint32_t>(start) - began + at->second.bytes;
        if (--at->second.runs == 0) profile_.erase(at);
        profile_[began].bytes = bytes;
      }
    }
    afterUnicorn();
    if (!interpreted && blockLimit_ - static_cast<uint64_t>(std::max<int64_t>(blocksLeft_, 0)) < HandOverAfter)
      unicornEntries_.erase(entry);
    bool timedOut = watchdog_->disarm();
    getRegs(r);
    if (!fault_.empty()) throw EngineFault(fault_);
    if (err != UC_ERR_OK) throw EngineFault(std::string(uc_strerror(err)) + where());
    // The far return popped CS:IP and the stub there stopped the run.
    if (returned_) {
      if (timed && !interpreted) choice->onUnicorn(blocksRun(), Ticks() - began);
      if (++callsOnCpu_ >= callsPerCpu_)
        restartCpu();
      else
        holdExitRegs(exitRegs_);
      return;
    }
    if (timedOut)
      throw EngineFault("did not return within " + std::to_string(watchdog_->limit().count() / 1000) + " ms; stopped" +
                        where());
    if (blocksLeft_ <= 0)
      throw EngineFault("did not return within " + std::to_string(blockLimit_) + " blocks of code; stopped" + where());
    throw EngineFault("stopped" + where() + " before returning");
  }

  driver::DriverState state() override {
    driver::DriverState s;
    pc_->copyOut(LinearAddress(dataSegment_, driver::layout::StateOffset), &s, sizeof s);
    return s;
  }

  const char* name() const override { return "x86"; }
  void setCallTimeout(uint64_t microseconds) override { watchdog_->setLimit(std::chrono::microseconds(microseconds)); }
  void setCallsPerCpu(uint32_t calls) override { callsPerCpu_ = std::max<uint32_t>(calls, 1); }
  void setBlockLimit(uint64_t blocks) override { blockLimit_ = std::min<uint64_t>(blocks, MaxBlockLimit); }
  uint64_t blocksRun() const override { return blockLimit_ - static_cast<uint64_t>(std::max<int64_t>(blocksLeft_, 0)); }

  // RAM is mapped by pointer, so the CPU's stores bypass the PC's bus; a
  // memory hook reports them. Added once, on request, since every store then
  // pays for it; on a fresh CPU, whose TLB sends every store to the hook.
  void reportWrites() override {
    if (reportWrites_) return;
    reportWrites_ = true;
    if (uc_) restartCpu();
  }

 private:
  void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("x86 engine: cannot ") + what + ": " + uc_strerror(err));
  }

  std::string where() const { return " at " + Hex4Text(stopCs_) + ":" + Hex4Text(stopIp_); }

  // With compiled code, the tier an entry's calls run on, by their time.
  struct EntryChoice {
    enum State : uint8_t { Learning, Trial, OnUnicorn, Stays };
    State state = Learning;
    uint8_t trialLeft = 0;
    uint32_t calls = 0;  // run whole in the interpreter, of HandOverAfter blocks or more
    // Calls run whole: [0] in the interpreter, [1] on unicorn.
    uint64_t blocks[2] = {}, ticks[2] = {};
    bool interprets() const { return state == Learning || state == Stays; }
    bool timed() const { return state == Learning || state == Trial; }
    void interpreted(uint64_t n, uint64_t t) {
      if (state != Learning) return;
      blocks[0] += n;
      ticks[0] += t;
      ++calls;
      if (blocks[0] >= TrialAfter || (calls >= TrialAfterCalls && blocks[0] >= TrialAfter / 4)) {
        state = Trial;
        trialLeft = TrialCalls;
      }
    }
    void onUnicorn(uint64_t n, uint64_t t) {
      if (state != Trial) return;
      if (trialLeft <= TrialCallsCounted) {
        blocks[1] += n;
        ticks[1] += t;
      }
      if (--trialLeft > 0) return;
      const double unicorn = static_cast<double>(ticks[1]) / static_cast<double>(std::max<uint64_t>(blocks[1], 1));
      const double interpreter = static_cast<double>(ticks[0]) / static_cast<double>(blocks[0]);
      state = blocks[1] > 0 && unicorn < UnicornIfBelow * interpreter ? OnUnicorn : Stays;
    }
  };

  EntryChoice* choiceOf(uint32_t entry) {
    // Calls of one entry often come in a row.
    if (entry != lastEntry_ || lastChoice_ == nullptr) {
      lastChoice_ = &choices_[entry];
      lastEntry_ = entry;
    }
    return lastChoice_;
  }

  // Whether the entry's calls have become many enough to start on unicorn.
  bool hotEntry(uint32_t entry) {
    if (compiledCode_) return false;
    uint32_t& calls = entryCalls_[entry];
    if (calls >= HotEntryCalls) return true;
    ++calls;
    return false;
  }

  X86State entryState(const CpuRegs& r, uint16_t cs, uint16_t ip) const {
    X86State s;
    s.reg[X86State::Eax] = r.ax;
    s.reg[X86State::Ecx] = r.cx;
    s.reg[X86State::Edx] = r.dx;
    s.reg[X86State::Ebx] = r.bx;
    s.reg[X86State::Esp] = r.sp;
    s.reg[X86State::Ebp] = r.bp;
    s.reg[X86State::Esi] = r.si;
    s.reg[X86State::Edi] = r.di;
    s.seg[X86State::Es] = r.es;
    s.seg[X86State::Cs] = cs;
    s.seg[X86State::Ss] = r.ss;
    s.seg[X86State::Ds] = r.ds;
    s.seg[X86State::Fs] = s.seg[X86State::Gs] = 0;
    s.eip = ip;
    s.setEflags(r.flags);
    return s;
  }

  X86Interpreter::Stop interpret(X86State& st) {
    X86Interpreter::Control c;
    c.blocksLeft = &blocksLeft_;
    c.wholeRunBlocks = &wholeRunBlocks_;
    c.returnAddress = returnAddress_;
    c.handOverAfter = tier_ == Tier::All ? 0 : HandOverAfter;
    c.hotRuns = HotRuns;
    c.compiledHandOverAfter = tier_ == Tier::All || !compiledCode_ ? 0 : CompiledHandOverAfter;
    c.stop = watchdog_->enabled() ? watchdog_->stopFlag() : nullptr;
    c.profile = profileFile_.empty() ? nullptr : &profile_;
    c.codeStored = &X86Engine::interpreterStored;
    c.self = this;
    return interpreter_->run(st, c);
  }

  // Unicorn's blocks from pages the host wrote (the first 64 KB also past
  // the 1 MB wrap).
  void dropWrittenCode(const platform::WrittenPages& written) {
    constexpr uint32_t PageBytes = 1u << platform::WrittenPages::PageBits;
    written.anyOf([&](uint32_t page, uint64_t) {
      const uint32_t at = page * PageBytes;
      for (const uint32_t a : {at, at + Megabyte})
        if ((a < Megabyte || at < 0x10000) && shortcuts_.holdsCode(a, PageBytes))
          uc_ctl_remove_cache(uc_, a, uint64_t{a} + PageBytes);
      return false;
    });
  }

  // The interpreter stored into a page with code: unicorn's blocks from
  // those bytes are stale.
  static void interpreterStored(void* self, uint32_t linear, unsigned bytes) {
    auto* e = static_cast<X86Engine*>(self);
    if (e->uc_ != nullptr && e->shortcuts_.holdsCode(linear, bytes))
      uc_ctl_remove_cache(e->uc_, linear, uint64_t{linear} + bytes);
  }

  // After unicorn has run: the interpreter checks its blocks again (unicorn
  // may have stored into them), and learns where unicorn has code.
  void afterUnicorn() {
    if (tier_ == Tier::Off) return;
    interpreter_->memoryChanged();
    if (shortcuts_.changes() == unicornChanges_) return;
    unicornChanges_ = shortcuts_.changes();
    uint32_t begin = 0, end = 0;
    for (uint32_t p = 0; p < UnicornShortcuts::Pages; ++p)
      if (shortcuts_.codeSpan(p, begin, end))
        interpreter_->addCodeSpan((p << UnicornShortcuts::PageBits) + begin, (p << UnicornShortcuts::PageBits) + end);
  }

  // The interpreter's state into the CPU, for unicorn to go on from it.
  void setAllRegs(const X86State& st) {
    const uint32_t v[EntryRegCount] = {st.reg[X86State::Eax], st.reg[X86State::Ebx], st.reg[X86State::Ecx],
                                       st.reg[X86State::Edx], st.reg[X86State::Esi], st.reg[X86State::Edi],
                                       st.reg[X86State::Ebp], st.reg[X86State::Esp], st.seg[X86State::Ss],
                                       st.seg[X86State::Ds],  st.seg[X86State::Es],  st.seg[X86State::Fs],
                                       st.seg[X86State::Gs],  st.eflags(),           st.seg[X86State::Cs]};
    void* p[EntryRegCount];
    for (int i = 0; i < EntryRegCount; ++i) p[i] = const_cast<uint32_t*>(&v[i]);
    heldValid_ = false;
    uc_reg_write_batch(uc_, const_cast<int*>(EntryRegIds), p, EntryRegCount);
  }

  // The interpreter's state as a call's exit registers.
  void stateRegs(const X86State& st, CpuRegs& r) {
    const uint32_t v[ExitRegCount] = {st.reg[X86State::Eax], st.reg[X86State::Ebx],
                                      st.reg[X86State::Ecx], st.reg[X86State::Edx],
                                      st.reg[X86State::Esi], st.reg[X86State::Edi],
                                      st.reg[X86State::Ebp], st.reg[X86State::Esp],
                                      st.seg[X86State::Ss],  st.seg[X86State::Ds],
                                      st.seg[X86State::Es],  st.eflags(),
                                      st.seg[X86State::Cs],  st.eip};
    useExitRegs(v, r);
  }

  uint16_t reg16(int id) {
    uint16_t v = 0;
    uc_reg_read(uc_, id, &v);
    return v;
  }
  void setReg16(int id, uint16_t v) { uc_reg_write(uc_, id, &v); }
  uint32_t reg32(int id) {
    uint32_t v = 0;
    uc_reg_read(uc_, id, &v);
    return v;
  }
  void setReg32(int id, uint32_t v) { uc_reg_write(uc_, id, &v); }

  // One call into unicorn for those that differ from what the CPU holds (as
  // the last call left them; all of them on a fresh CPU or after a fault).
  // uc_emu_start sets IP from CS and the linear start address.
  void setRegs(const CpuRegs& r, uint16_t cs) {
    const uint32_t v[EntryRegCount] = {r.ax, r.bx, r.cx, r.dx, r.si, r.di,    r.bp, r.sp,
                                       r.ss, r.ds, r.es, 0,    0,    r.flags, cs};
    int ids[EntryRegCount];
    void* p[EntryRegCount];
    int n = 0;
    for (int i = 0; i < EntryRegCount; ++i) {
      if (heldValid_ && held_[i] == v[i]) continue;
      ids[n] = EntryRegIds[i];
      p[n++] = const_cast<uint32_t*>(&v[i]);
    }
    heldValid_ = false;
    uc_reg_write_batch(uc_, ids, p, n);
  }

  // After a call that returned, what the CPU holds of the entry registers:
  // those read back, and FS and GS, which are not, as never held.
  void holdExitRegs(const uint32_t (&v)[ExitRegCount]) {
    for (int i = 0; i <= 10; ++i) held_[i] = v[i];  // EAX to ES, in the same order
    held_[11] = held_[12] = ~0u;                    // FS, GS: no 16-bit value matches
    held_[13] = v[11];                              // EFLAGS
    held_[14] = v[12];                              // CS
    heldValid_ = true;
  }

  void readExitRegs(uint32_t (&v)[ExitRegCount]) {
    void* p[ExitRegCount];
    for (int i = 0; i < ExitRegCount; ++i) p[i] = &v[i];
    uc_reg_read_batch(uc_, const_cast<int*>(ExitRegIds), p, ExitRegCount);
  }

  // The exit registers from the CPU's state (shortcut 8), once the first
  // calls' reads have matched unicorn's own; false to read them through
  // unicorn. SIS_X86_REGS=checked compares every read and faults on a
  // difference (the tests use it).
  bool readExitRegsDirect(uint32_t (&v)[ExitRegCount]) {
    if (!UnicornShortcuts::Enabled || directRegs_ == DirectRegs::Off) return false;
    UnicornShortcuts::Registers d;
    if (!shortcuts_.readRegisters(d)) {
      if (checkEveryRead_) throw EngineFault("x86 engine: no CPU state to read the registers from");
      return false;
    }
    const uint32_t direct[ExitRegCount] = {d.eax, d.ebx, d.ecx, d.edx, d.esi,    d.edi, d.ebp,
                                           d.esp, d.ss,  d.ds,  d.es,  d.eflags, d.cs,  d.eip};
    if (directRegs_ == DirectRegs::Checking || checkEveryRead_) {
      readExitRegs(v);
      if (!std::equal(std::begin(v), std::end(v), std::begin(direct))) {
        if (checkEveryRead_)
          throw EngineFault("x86 engine: the registers read from the CPU's state differ from unicorn's");
        directRegs_ = DirectRegs::Off;
        return true;
      }
      if (++directRegsMatched_ >= DirectRegChecks) directRegs_ = DirectRegs::On;
      return true;
    }
    std::copy(std::begin(direct), std::end(direct), std::begin(v));
    return true;
  }

  void getRegs(CpuRegs& r) {
    uint32_t v[ExitRegCount] = {};
    if (!readExitRegsDirect(v)) readExitRegs(v);
    useExitRegs(v, r);
  }

  void useExitRegs(const uint32_t (&v)[ExitRegCount], CpuRegs& r) {
    auto w = [&](int i) { return static_cast<uint16_t>(v[i]); };
    r.ax = w(0);
    r.bx = w(1);
    r.cx = w(2);
    r.dx = w(3);
    r.si = w(4);
    r.di = w(5);
    r.bp = w(6);
    r.sp = w(7);
    r.ss = w(8);
    r.ds = w(9);
    r.es = w(10);
    r.flags = w(11);
    stopCs_ = w(12);
    stopIp_ = OffsetInCs(stopCs_, v[13]);
    std::copy(std::begin(v), std::end(v), exitRegs_);
  }

  Regs serviceRegs() {
    Regs s;
    s.ax = reg16(UC_X86_REG_AX);
    s.bx = reg16(UC_X86_REG_BX);
    s.cx = reg16(UC_X86_REG_CX);
    s.dx = reg16(UC_X86_REG_DX);
    s.si = reg16(UC_X86_REG_SI);
    s.di = reg16(UC_X86_REG_DI);
    s.bp = reg16(UC_X86_REG_BP);
    s.ds = reg16(UC_X86_REG_DS);
    s.es = reg16(UC_X86_REG_ES);
    return s;
  }

  void returnService(const Regs& s, bool setsCarry) {
    setReg16(UC_X86_REG_AX, s.ax);
    setReg16(UC_X86_REG_BX, s.bx);
    setReg16(UC_X86_REG_CX, s.cx);
    setReg16(UC_X86_REG_DX, s.dx);
    if (setsCarry) {
      uint32_t flags = reg32(UC_X86_REG_EFLAGS);
      setReg32(UC_X86_REG_EFLAGS, s.carry ? (flags | CarryFlag) : (flags & ~CarryFlag));
    }
  }

  static void interrupt(uc_engine*, uint32_t vector, void* self) {
    auto* e = static_cast<X86Engine*>(self);
    if (vector == 0x21) {
      Regs s = e->serviceRegs();
      e->pc_->int21(s);
      e->returnService(s, true);
      return;
    }
    if (vector == 0x10) {
      Regs s = e->serviceRegs();
      e->pc_->int10(s);
      e->returnService(s, false);
      return;
    }
    uint32_t cs32 = 0, eip = 0;
    // Every call ends here, on the return stub's INT: read from the CPU's
    // state once shortcut 8 has proved itself (checked against unicorn's
    // read under SIS_X86_REGS=checked; a callback must not throw).
    const bool direct =
        (e->directRegs_ == DirectRegs::On || e->checkEveryRead_) && e->shortcuts_.readCodeAddress(cs32, eip);
    if (!direct || e->checkEveryRead_) {
      const uint32_t ownCs = e->reg16(UC_X86_REG_CS), ownEip = e->reg32(UC_X86_REG_EIP);
      if (direct && (ownCs != cs32 || ownEip != eip)) {
        e->fault_ = "x86 engine: CS:IP read from the CPU's state differs from unicorn's";
        uc_emu_stop(e->uc_);
        return;
      }
      cs32 = ownCs;
      eip = ownEip;
    }
    uint16_t cs = static_cast<uint16_t>(cs32);
    uint16_t ip = OffsetInCs(cs, eip);
    if (vector == ReturnVector && LinearAddress(cs, ip) == e->returnAddress_ + ReturnStub.size()) {
      e->returned_ = true;
      uc_emu_stop(e->uc_);
      return;
    }
    const char* what = vector == 0 ? "divide error" : vector == 6 ? "invalid opcode" : nullptr;
    e->fault_ =
        (what ? std::string(what) : "interrupt " + std::to_string(vector)) + " at " + Hex4Text(cs) + ":" + Hex4Text(ip);
    uc_emu_stop(e->uc_);
  }

  static uint32_t portIn(uc_engine*, uint32_t port, int size, void* self) {
    auto* e = static_cast<X86Engine*>(self);
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<uint32_t>(e->pc_->in8(static_cast<uint16_t>(port + i))) << (8 * i);
    return v;
  }

  static void portOut(uc_engine*, uint32_t port, int size, uint32_t value, void* self) {
    auto* e = static_cast<X86Engine*>(self);
    for (int i = 0; i < size; ++i)
      e->pc_->out8(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
  }

  // The window's accesses: a byte goes straight to the adapter, a wider
  // access (the driver's runs of writes) is its bytes in address order, as
  // the adapter sees them on a PC. With the shortcuts through unicorn, most
  // accesses reach the adapter without coming here; the first one of a CPU
  // shows them the window's region.
  static uint64_t windowRead(uc_engine*, uint64_t offset, unsigned size, void* adapter) {
    UnicornShortcuts::windowDispatched();
    auto& a = *static_cast<platform::Adapter*>(adapter);
    if (size == 1) return a.windowRead(static_cast<uint16_t>(offset));
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i)
      v |= static_cast<uint64_t>(a.windowRead(static_cast<uint16_t>(offset + i))) << (8 * i);
    return v;
  }

  static void windowWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* adapter) {
    UnicornShortcuts::windowDispatched();
    auto& a = *static_cast<platform::Adapter*>(adapter);
    if (size == 1) {
      a.windowWrite(static_cast<uint16_t>(offset), static_cast<uint8_t>(value));
      return;
    }
    for (unsigned i = 0; i < size; ++i)
      a.windowWrite(static_cast<uint16_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
  }

  bool codeAt(uint32_t address, const uint8_t* code, size_t bytes) const {
    // Conventional memory, where DOS loads the image, is plain RAM.
    if (address + bytes <= platform::Pc::WindowBase) return std::memcmp(pc_->ram() + address, code, bytes) == 0;
    for (size_t i = 0; i < bytes; ++i)
      if (pc_->read8(address + static_cast<uint32_t>(i)) != code[i]) return false;
    return true;
  }

  // A code hook on each of the image's runs that holds the expected code
  // (another image, or none, leaves the CPU to run everything).
  void hookRuns(const uint32_t* offsets, size_t count, const uint8_t* code, size_t bytes, void* callback) {
    uint32_t base = LinearAddress(codeSegment_, 0);
    for (size_t i = 0; i < count; ++i) {
      uint32_t at = base + offsets[i];
      if (!codeAt(at, code, bytes)) continue;
      uc_hook h = 0;
      check(uc_hook_add(uc_, &h, UC_HOOK_CODE, callback, this, at, at), "hook a window run");
    }
  }

  // Each pass of a run is a block of code of its own when the CPU runs it, so
  // a run done whole counts its passes against the call's block limit. One
  // that would reach the limit is left to the CPU, which stops where it would
  // have with no hook.
  bool skipBlocks(uint64_t passes) {
    if (static_cast<int64_t>(passes) >= blocksLeft_) return false;
    blocksLeft_ -= passes;
    wholeRunBlocks_ += passes;
    return true;
  }

  // The runs done whole (host/window_runs.h), from unicorn's registers: only
  // upward, through the window's segment, and not stepped (a trap after every
  // pass).
  template <typename Run>
  void doRun(uint64_t address, const uint8_t* code, size_t bytes, Run run) {
    if (!codeAt(static_cast<uint32_t>(address), code, bytes)) return;
    uint32_t v[RunRegCount];
    void* p[RunRegCount];
    for (int i = 0; i < RunRegCount; ++i) p[i] = &v[i];
    uc_reg_read_batch(uc_, const_cast<int*>(RunRegIds), p, RunRegCount);
    if ((v[7] & (DirectionFlag | TrapFlag)) != 0 || static_cast<uint16_t>(v[6]) != WindowSegment) return;
    WindowRunRegs r{v[0], v[1], v[2], v[3], v[4], v[5]};
    if (!run(pc_->adapter(), r, [this](uint64_t passes) { return skipBlocks(passes); })) return;
    v[0] = r.eax;
    v[1] = r.ecx;
    v[3] = r.ebp;
    v[5] = r.edi;
    uc_reg_write_batch(uc_, const_cast<int*>(RunRegIds), p, 6);
  }
  static void storeRun(uc_engine*, uint64_t address, uint32_t, void* self) {
    static_cast<X86Engine*>(self)->doRun(address, StoreRunCode, sizeof StoreRunCode,
                                         [](auto& a, auto& r, auto skip) { return window_runs::Store(a, r, skip); });
  }
  static void readWriteRun(uc_engine*, uint64_t address, uint32_t, void* self) {
    static_cast<X86Engine*>(self)->doRun(
        address, ReadWriteRunCode, sizeof ReadWriteRunCode,
        [](auto& a, auto& r, auto skip) { return window_runs::ReadWrite(a, r, skip); });
  }
  static void rowsRun(uc_engine*, uint64_t address, uint32_t, void* self) {
    static_cast<X86Engine*>(self)->doRun(address, RowsRunCode, sizeof RowsRunCode,
                                         [](auto& a, auto& r, auto skip) { return window_runs::Rows(a, r, skip); });
  }

  void addWriteHook() {
    check(uc_hook_add(uc_, &writeHook_, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&X86Engine::ramWrite), this, 1, 0),
          "hook memory writes");
  }

  static void ramWrite(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self) {
    auto* e = static_cast<X86Engine*>(self);
    if (e->pc_->watching() == nullptr) return;
    for (int i = 0; i < size; ++i) e->pc_->noteWrite(static_cast<uint32_t>(address + static_cast<uint64_t>(i)));
  }

  static void countBlock(uc_engine* uc, uint64_t, uint32_t, void* self) {
    auto* e = static_cast<X86Engine*>(self);
    if (--e->blocksLeft_ <= 0) uc_emu_stop(uc);
  }

  // SIS_X86_PROFILE=FILE: every block the CPU runs, by its start address,
  // written when the engine goes (tools/x86-profile.sh names the routines).
  static void profileBlock(uc_engine* uc, uint64_t address, uint32_t bytes, void* self) {
    auto* e = static_cast<X86Engine*>(self);
    BlockRuns& b = e->profile_[static_cast<uint32_t>(address)];
    ++b.runs;
    b.bytes = bytes;
    countBlock(uc, address, bytes, self);
  }
  void writeProfile() const {
    if (profileFile_.empty()) return;
    std::FILE* f = std::fopen(profileFile_.c_str(), "w");
    if (f == nullptr) return;
    std::vector<std::pair<uint32_t, BlockRuns>> blocks(profile_.begin(), profile_.end());
    std::sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const uint32_t base = LinearAddress(codeSegment_, 0);
    std::fprintf(f, "# sis20x x86 block profile: code segment %04X\n", codeSegment_);
    std::fprintf(f, "# where runs bytes (where: offset in the code segment, or L and a linear address)\n");
    for (const auto& [at, b] : blocks) {
      if (at >= base && at - base < SegmentBytes)
        std::fprintf(f, "%04X %" PRIu64 " %u\n", at - base, b.runs, b.bytes);
      else
        std::fprintf(f, "L%05X %" PRIu64 " %u\n", at, b.runs, b.bytes);
    }
    // Runs done whole count the blocks the CPU would have run; they have no
    // block of their own.
    std::fprintf(f, "whole-runs %" PRIu64 "\n", wholeRunBlocks_);
    std::fclose(f);
  }

  uc_engine* uc_ = nullptr;
  std::unique_ptr<Watchdog> watchdog_;
  uc_hook intrHook_ = 0, inHook_ = 0, outHook_ = 0, blockHook_ = 0, writeHook_ = 0;
  uint32_t returnAddress_ = 0;
  platform::Pc* pc_ = nullptr;
  uint16_t codeSegment_ = 0;
  uint16_t dataSegment_ = 0;
  std::string fault_;
  uint64_t blockLimit_ = DefaultBlockLimit;
  int64_t blocksLeft_ = 0;
  uint16_t stopCs_ = 0, stopIp_ = 0;
  bool returned_ = false;
  uint32_t callsOnCpu_ = 0;
  // The entry registers as the CPU holds them, in EntryRegIds' order, when
  // heldValid_; and the exit registers of the last call.
  uint32_t held_[EntryRegCount] = {};
  bool heldValid_ = false;
  uint32_t exitRegs_[ExitRegCount] = {};
  uint32_t callsPerCpu_ = CallsPerCpu;
  bool reportWrites_ = false;
  bool wholeRuns_ = true;
  UnicornShortcuts shortcuts_;
  std::string profileFile_;
  // Shortcut 8: checked on the first calls, then on or off for good.
  enum class DirectRegs { Checking, On, Off };
  static constexpr uint32_t DirectRegChecks = 16;
  DirectRegs directRegs_ = DirectRegs::Checking;
  uint32_t directRegsMatched_ = 0;
  bool checkEveryRead_ = false;
  std::unordered_map<uint32_t, BlockRuns> profile_;
  uint64_t wholeRunBlocks_ = 0;
  enum class Tier { Off, Auto, All };
  Tier tier_ = Tier::Auto;
  bool useCompiled_ = true;
  bool compiledCode_ = false;
  std::unique_ptr<X86Interpreter> interpreter_;
  // Entries (linear addresses) whose calls start on unicorn, and the calls of
  // each entry so far.
  std::unordered_set<uint32_t> unicornEntries_;
  std::unordered_map<uint32_t, EntryChoice> choices_;  // nodes stay put: lastChoice_ points into it
  uint32_t lastEntry_ = 0;
  EntryChoice* lastChoice_ = nullptr;
  std::unordered_map<uint32_t, uint32_t> entryCalls_;
  bool resumedInBlock_ = false;
  uint64_t unicornChanges_ = ~uint64_t{0};
};

}  // namespace

std::unique_ptr<Engine> MakeX86Engine() { return std::make_unique<X86Engine>(); }

}  // namespace sis::host
