// The host harness: plays the host application. It boots the emulated PC, gives
// the host its own DOS blocks (a stack and scratch memory for the LoadRequest,
// strings, images and result words), loads the driver image at a load segment
// as the host does, performs the DriverInit handshake and calls entries by slot
// with the far-call convention over an emulated stack.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "driver/frame/entry_table.h"
#include "platform/machine_types.h"
#include "platform/pc.h"

namespace sis::host {

enum class EngineKind { Native, X86, Dosbox };

class Host;
struct ScriptOptions;

// The CPU registers a far call starts from and returns with.
struct CpuRegs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0, sp = 0;
  uint16_t ds = 0, es = 0, ss = 0;
  uint16_t flags = 0x0002;
  static constexpr uint16_t DirectionFlag = 0x0400;
};

// A failure inside the driver (a fault, a call that never returns, a broken
// convention). The message names the entry and where it happened.
class EngineFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every far call returns to a stub at the bottom of the host's stack block,
// far below anything the stack reaches: INT ReturnVector, which the x86
// engine takes as the end of the call.
inline constexpr uint8_t ReturnVector = 0xFF;
inline constexpr uint16_t ReturnStubOffset = 0;
inline constexpr uint8_t IntOpcode = 0xCD;
inline constexpr std::array<uint8_t, 2> ReturnStub = {IntOpcode, ReturnVector};

// The block limit every engine starts with: about 18 times the longest legal
// call known (a filled disc of radius 32767 through a clip window reaching far
// off the screen, 232 million blocks), reached by a tight endless loop in
// about 15 s.
inline constexpr uint64_t DefaultBlockLimit = uint64_t{1} << 32;

// Runs far calls into the loaded image.
class Engine {
 public:
  virtual ~Engine() = default;
  // Called once the image is in memory and relocated at its load segment.
  virtual void attach(platform::Pc& pc, uint16_t codeSegment) = 0;
  // The driver's data segment, as its relocated segment constant names it.
  virtual uint16_t dataSegment() const = 0;
  // Far call to cs:ip with the return address already on the stack at ss:sp.
  // On return sp has been raised past the return address and the arguments.
  virtual void farCall(uint16_t cs, uint16_t ip, CpuRegs& regs) = 0;
  // The driver's variables as they are now.
  virtual driver::DriverState state() = 0;
  virtual const char* name() const = 0;
  // How long one call may run before it counts as never returning (0: no
  // limit); engines that cannot loop forever ignore it.
  virtual void setCallTimeout(uint64_t microseconds) { (void)microseconds; }

  // An engine that runs a whole script elsewhere (dosbox) sees the script
  // before its first line and is told when it has ended, and is told before
  // the script looks at the screen between calls: one pixel, or all of it.
  virtual void prepareScript(Host& host, std::string_view text, const std::string& fileName,
                             const ScriptOptions& options) {
    (void)host, (void)text, (void)fileName, (void)options;
  }
  virtual void finishScript() {}
  // Whether the engine needs the whole script before its first line.
  virtual bool playsWholeScript() const { return false; }
  virtual void readsPixel(int x, int y) { (void)x, (void)y; }
  virtual void readsScreen() {}
  // The host stored bytes into its own memory (arguments, result fields).
  virtual void hostStored(FarPtr at, size_t bytes) { (void)at, (void)bytes; }
  // How many blocks of code (straight runs of instructions up to a jump) one
  // call may run before it counts as never returning.
  virtual void setBlockLimit(uint64_t blocks) { (void)blocks; }
  // How many calls an engine that emulates a CPU runs on one before it starts
  // a fresh one.
  virtual void setCallsPerCpu(uint32_t calls) { (void)calls; }
  // Blocks of code the last call ran.
  virtual uint64_t blocksRun() const { return 0; }
  // From now on, report the CPU's writes to RAM to the PC's access watch
  // whenever one is set. Engines whose every write goes through the PC's bus
  // report them anyway.
  virtual void reportWrites() {}
};

// Throws std::runtime_error for an engine this build leaves out (the web build
// has no x86 engine).
std::unique_ptr<Engine> MakeEngine(EngineKind kind);
bool EngineAvailable(EngineKind kind);

// A 16-bit value as four upper-case hexadecimal digits, as addresses are shown.
std::string Hex4Text(uint16_t value);

struct InitResult {
  uint16_t ax = 0;
  uint16_t interfaceLevel = 0;
  FarPtr entryTableAddress;
  uint16_t colorCount = 0;
};

struct CallResult {
  uint16_t ax = 0;
  uint16_t dx = 0;
};

class Host {
 public:
  static constexpr uint16_t DefaultSignature = 0xA55A;
  static constexpr uint16_t UnsetColorCount = 0xEEEE;
  static constexpr uint16_t StackBytes = 0x1000;
  static constexpr uint32_t ScratchBytes = 0x10000;

  // Boots the PC, gives the host its blocks and loads the given image (the
  // build's own image when empty). DOS's memory ends at arenaEnd.
  explicit Host(EngineKind kind = EngineKind::Native, std::vector<uint8_t> image = {},
                uint16_t arenaEnd = platform::Dos::ArenaEnd);
  Host(std::unique_ptr<Engine> engine, std::vector<uint8_t> image);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  platform::Pc& pc() { return *pc_; }
  Engine& engine() { return *engine_; }
  uint16_t loadSegment() const { return loadSegment_; }
  uint16_t dataSegment() const { return engine_->dataSegment(); }
  uint16_t stackSegment() const { return stackSegment_; }
  const std::vector<uint8_t>& image() const { return image_; }

  // The load handshake: builds a LoadRequest with the signature and the colour
  // count word, far-calls offset 0 of the image and reads the block back.
  InitResult driverInit(uint16_t signature = DefaultSignature, uint16_t colorCount = UnsetColorCount);
  bool initialized() const { return initialized_; }

  // Calls slot n with its argument words in push order (first argument first;
  // a dword high word first, a far pointer segment first), as the host pushes
  // them. Throws std::logic_error before the handshake, for a slot whose entry
  // is not built yet, or when the word count does not match the slot.
  CallResult call(int slot, std::span<const uint16_t> words);
  static bool built(int slot);

  // Host memory: scratch space for strings, images and result words, taken in
  // order and given back all at once.
  FarPtr alloc(uint32_t bytes);
  void resetScratch() { scratchUsed_ = 0; }
  // Where the scratch memory lies and how much of it the current line took.
  uint16_t scratchSegment() const { return scratchSegment_; }
  uint32_t scratchUsed() const { return scratchUsed_; }
  void write(FarPtr at, std::span<const uint8_t> bytes);
  uint8_t read8(FarPtr at) { return pc_->read8(at.segment, at.offset); }
  uint16_t read16(FarPtr at) { return pc_->read16(at.segment, at.offset); }
  void write16(FarPtr at, uint16_t v) {
    pc_->write16(at.segment, at.offset, v);
    engine_->hostStored(at, 2);
  }

  // Text the driver printed through DOS function 09h since the last take.
  std::string takeConsole() { return pc_->dos().takeConsole(); }

  driver::DriverState state() { return engine_->state(); }

  // Registers as the last call returned them, for convention checks.
  const CpuRegs& lastRegs() const { return regs_; }
  const CpuRegs& callerRegs() const { return callerRegs_; }

  // Sets an access watch that is active only while the driver runs (each far
  // call), so the harness's own stores of arguments and strings stay out of
  // it; nullptr removes it. The caller clears it between calls.
  void watchCalls(platform::AccessWatch* watch);

  uint64_t callCount() const { return calls_; }
  // The time spent inside the calls so far, while they were timed (from the
  // start, unless timeCalls(false) turned it off: two clock reads a call).
  double driverSeconds() const;
  void timeCalls(bool on) { timeCalls_ = on; }

 private:
  void load();
  void farCall(uint16_t cs, uint16_t ip, std::span<const uint16_t> pushed, const char* what, bool entryFrame);

  std::chrono::steady_clock::time_point createdAt_;
  uint64_t createdTicks_ = 0;
  std::unique_ptr<platform::Pc> pc_;
  std::unique_ptr<Engine> engine_;
  std::vector<uint8_t> image_;
  uint16_t stackSegment_ = 0;
  uint16_t scratchSegment_ = 0;
  uint32_t scratchUsed_ = 0;
  uint16_t loadSegment_ = 0;
  FarPtr entryTable_;
  bool initialized_ = false;
  CpuRegs regs_;
  CpuRegs callerRegs_;
  uint64_t calls_ = 0;
  uint64_t driverTicks_ = 0;
  bool timeCalls_ = true;
  platform::AccessWatch* callWatch_ = nullptr;
};

}  // namespace sis::host
