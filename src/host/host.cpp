#include "host/host.h"

#include <chrono>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "driver/frame/entries.h"
#include "driver/frame/image_layout.h"
#include "host/image.h"

namespace sis::host {

std::unique_ptr<Engine> MakeNativeEngine();
#if SIS_X86_ENGINE
std::unique_ptr<Engine> MakeX86Engine();
std::unique_ptr<Engine> MakeDosboxEngine();
#endif

bool EngineAvailable(EngineKind kind) { return kind == EngineKind::Native || SIS_X86_ENGINE; }

std::unique_ptr<Engine> MakeEngine(EngineKind kind) {
  switch (kind) {
    case EngineKind::Native: return MakeNativeEngine();
    case EngineKind::X86:
#if SIS_X86_ENGINE
      return MakeX86Engine();
#else
      throw std::runtime_error("the x86 engine is not part of this build");
#endif
    case EngineKind::Dosbox:
#if SIS_X86_ENGINE
      return MakeDosboxEngine();
#else
      throw std::runtime_error("the dosbox engine is not part of this build");
#endif
  }
  throw std::logic_error("unknown engine");
}

std::string Hex4Text(uint16_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4))
    s[static_cast<size_t>(i)] = digits[value & 15];
  return s;
}

namespace {

// Values the host leaves in its registers across a call, to see which come back.
constexpr CpuRegs CallerSentinels() {
  CpuRegs r;
  r.ax = 0xA1A1;
  r.bx = 0xB2B2;
  r.cx = 0xC3C3;
  r.dx = 0xD4D4;
  r.si = 0x5E5E;
  r.di = 0xD1D1;
  r.bp = 0xB9B9;
  r.es = 0xE5E5;
  return r;
}

// The time inside the calls is counted in the processor's time-stamp ticks
// where it has them: a read costs about a third of the steady clock's, and
// every call reads twice. The ticks become seconds by the steady clock over
// the host's life. Elsewhere the ticks are the steady clock's nanoseconds.
uint64_t Ticks() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
#endif
}

uint16_t AllocateOrThrow(platform::Pc& pc, uint32_t bytes, const char* what) {
  auto res = pc.dos().allocate(static_cast<uint16_t>((bytes + 15) / 16));
  if (!res.ok) throw std::runtime_error(std::string("host: no memory for ") + what);
  return res.value;
}

}  // namespace

Host::Host(EngineKind kind, std::vector<uint8_t> image, uint16_t arenaEnd)
    : createdAt_(std::chrono::steady_clock::now()),
      createdTicks_(Ticks()),
      pc_(std::make_unique<platform::Pc>()),
      engine_(MakeEngine(kind)),
      image_(std::move(image)) {
  if (arenaEnd != platform::Dos::ArenaEnd) pc_->dos().reset(platform::Dos::DefaultArenaBase, arenaEnd);
  load();
}

Host::Host(std::unique_ptr<Engine> engine, std::vector<uint8_t> image)
    : createdAt_(std::chrono::steady_clock::now()),
      createdTicks_(Ticks()),
      pc_(std::make_unique<platform::Pc>()),
      engine_(std::move(engine)),
      image_(std::move(image)) {
  load();
}

Host::~Host() = default;

double Host::driverSeconds() const {
  const uint64_t ticks = Ticks() - createdTicks_;
  if (ticks == 0) return 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - createdAt_).count();
  return static_cast<double>(driverTicks_) * (seconds / static_cast<double>(ticks));
}

bool Host::built(int slot) {
  return slot >= 0 && slot < driver::EntryCount && driver::EntryBuilt(static_cast<uint8_t>(slot));
}

// As a DOS loader does for an overlay: a block for the load image and the
// memory the header asks for beyond it, the image copied in, and the load
// segment added to every relocated segment word.
void Host::load() {
  stackSegment_ = AllocateOrThrow(*pc_, StackBytes, "its stack");
  // Written once, before any call: the stub every call returns to.
  for (size_t i = 0; i < ReturnStub.size(); ++i)
    pc_->write8(stackSegment_, static_cast<uint16_t>(ReturnStubOffset + i), ReturnStub[i]);
  scratchSegment_ = AllocateOrThrow(*pc_, ScratchBytes, "its scratch memory");
  if (image_.empty()) image_ = DriverImage();
  std::string error;
  auto mz = ReadMz(image_, &error);
  if (!mz) throw std::runtime_error("driver image: " + error);
  uint32_t paragraphs = static_cast<uint32_t>((mz->load.size() + 15) / 16) + mz->minExtraParagraphs;
  if (paragraphs > 0xFFFF) throw std::runtime_error("driver image: too large");
  loadSegment_ = AllocateOrThrow(*pc_, paragraphs * 16, "the driver image");
  pc_->copyIn(LinearAddress(loadSegment_, 0), mz->load.data(), mz->load.size());
  for (const FarPtr& r : mz->relocations) {
    uint16_t seg = static_cast<uint16_t>(loadSegment_ + r.segment);
    pc_->write16(seg, r.offset, static_cast<uint16_t>(pc_->read16(seg, r.offset) + loadSegment_));
  }
  engine_->attach(*pc_, loadSegment_);
}

FarPtr Host::alloc(uint32_t bytes) {
  uint32_t aligned = (scratchUsed_ + 1u) & ~1u;
  if (aligned + bytes > ScratchBytes) throw std::length_error("host: scratch memory exhausted");
  scratchUsed_ = aligned + bytes;
  return FarPtr{static_cast<uint16_t>(aligned), scratchSegment_};
}

void Host::write(FarPtr at, std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) pc_->write8(at.segment, static_cast<uint16_t>(at.offset + i), bytes[i]);
  engine_->hostStored(at, bytes.size());
}

void Host::farCall(uint16_t cs, uint16_t ip, std::span<const uint16_t> pushed, const char* what, bool entryFrame) {
  // The caller's registers are set before the pushes and copied after them:
  // a copy right behind the narrow stores of its fields would wait for them.
  callerRegs_ = CallerSentinels();
  callerRegs_.ss = stackSegment_;
  callerRegs_.ds = scratchSegment_;
  uint16_t sp = StackBytes;
  for (uint16_t w : pushed) {
    sp = static_cast<uint16_t>(sp - 2);
    pc_->write16(stackSegment_, sp, w);
  }
  // The far call's return address: CS, then IP.
  sp = static_cast<uint16_t>(sp - 2);
  pc_->write16(stackSegment_, sp, stackSegment_);
  sp = static_cast<uint16_t>(sp - 2);
  pc_->write16(stackSegment_, sp, ReturnStubOffset);
  // The engine returns straight into regs_ (a whole copy behind its narrow
  // stores would wait for them); a call that does not return leaves regs_ as
  // the last one that did.
  const CpuRegs previous = regs_;
  regs_ = callerRegs_;
  regs_.sp = callerRegs_.sp = sp;
  CpuRegs& r = regs_;
  const uint64_t start = timeCalls_ ? Ticks() : 0;
  try {
    pc_->watch(callWatch_);
    engine_->farCall(cs, ip, r);
    pc_->watch(nullptr);
  } catch (const EngineFault& fault) {
    pc_->watch(nullptr);
    regs_ = previous;
    throw EngineFault(std::string(what) + ": " + fault.what());
  } catch (...) {
    pc_->watch(nullptr);
    regs_ = previous;
    throw;
  }
  if (timeCalls_) driverTicks_ += Ticks() - start;
  ++calls_;
  if (r.sp != StackBytes)
    throw EngineFault(std::string(what) + " returned with SP " + std::to_string(static_cast<int>(r.sp) - StackBytes) +
                      " bytes off the caller's");
  bool kept = r.bp == callerRegs_.bp && r.si == callerRegs_.si && r.ds == callerRegs_.ds && r.ss == callerRegs_.ss;
  if (entryFrame) kept = kept && r.bx == callerRegs_.bx && r.cx == callerRegs_.cx && r.di == callerRegs_.di;
  if (!kept) throw EngineFault(std::string(what) + " did not preserve the caller's registers");
  if (r.flags & CpuRegs::DirectionFlag) throw EngineFault(std::string(what) + " returned with the direction flag set");
}

void Host::watchCalls(platform::AccessWatch* watch) {
  if (watch != nullptr) engine_->reportWrites();
  callWatch_ = watch;
}

InitResult Host::driverInit(uint16_t signature, uint16_t colorCount) {
  namespace LR = driver::load_request;
  FarPtr req = alloc(LR::Bytes);
  const uint8_t zeros[LR::Bytes] = {};
  write(req, zeros);
  auto field = [&](uint16_t off) { return FarPtr{static_cast<uint16_t>(req.offset + off), req.segment}; };
  write16(field(LR::HostSignature), signature);
  write16(field(LR::ColorCount), colorCount);
  const uint16_t pushed[] = {req.segment, req.offset};
  farCall(loadSegment_, driver::layout::InitJump, pushed, "DriverInit", false);
  InitResult res;
  res.ax = regs_.ax;
  res.interfaceLevel = read16(field(LR::InterfaceLevel));
  res.entryTableAddress = FarPtr{read16(field(LR::EntryTableOffset)), read16(field(LR::EntryTableSegment))};
  res.colorCount = read16(field(LR::ColorCount));
  entryTable_ = res.entryTableAddress;
  initialized_ = true;
  return res;
}

CallResult Host::call(int slot, std::span<const uint16_t> words) {
  if (slot < 0 || slot >= driver::EntryCount) throw std::logic_error("no entry in slot " + std::to_string(slot));
  const driver::EntrySlot& slotInfo = driver::EntryTable[static_cast<size_t>(slot)];
  if (!initialized_) throw std::logic_error(std::string(slotInfo.name) + " called before DriverInit");
  if (!built(slot)) throw std::logic_error(std::string(slotInfo.name) + " is not built yet");
  if (words.size() * 2 != slotInfo.bytes)
    throw std::logic_error(std::string(slotInfo.name) + " takes " + std::to_string(slotInfo.bytes / 2) +
                           " argument words, got " + std::to_string(words.size()));
  // The host forms the far address of slot n from the code segment and word n.
  uint16_t offset = read16(FarPtr{static_cast<uint16_t>(entryTable_.offset + 2 * slot), entryTable_.segment});
  farCall(entryTable_.segment, offset, words, slotInfo.name, true);
  return CallResult{regs_.ax, regs_.dx};
}

}  // namespace sis::host
