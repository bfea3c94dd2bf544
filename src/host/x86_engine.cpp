// The x86 engine: the driver image's real 16-bit code runs on an emulated 386
// in real mode (unicorn), against the same emulated PC as the native engine.
// The PC's RAM is mapped by pointer, the adapter's window as MMIO, INT 21h and
// INT 10h go to the PC's DOS and BIOS, IN and OUT to its ports. Any other
// interrupt (a divide error, an invalid opcode) or an access to unmapped
// memory stops the run with a fault that names where it happened.
#include <unicorn/unicorn.h>

#include <cstring>
#include <string>

#include "driver/frame/image_layout.h"
#include "host/host.h"

namespace sis::host {

namespace {

constexpr uint32_t Megabyte = 0x100000;
// A call that has not returned after this long is taken to loop forever.
constexpr uint64_t DefaultCallTimeoutMicroseconds = 30'000'000;
constexpr uint32_t CarryFlag = 0x0001;
// Unicorn 2.0.1 translates code again after stores into its page (the code's
// last page is the data segment's first) and keeps the old translations'
// room until its 1 GB cache is full, so its memory grows with the number of
// calls, a few hundred bytes a call. A fresh CPU every so many calls gives it
// back; everything the driver keeps is in the PC's memory, and the registers
// are set on every call. (Flushing the cache instead touches all of it.)
constexpr uint32_t CallsPerCpu = 4096;

class X86Engine final : public Engine {
 public:
  ~X86Engine() override {
    if (uc_) uc_close(uc_);
  }

  void attach(platform::Pc& pc, uint16_t codeSegment) override {
    pc_ = &pc;
    codeSegment_ = codeSegment;
    dataSegment_ = pc.read16(codeSegment, driver::layout::DataSegmentWord);
    startCpu();
  }

  // A CPU with the PC's memory mapped into it and the hooks to its services.
  void startCpu() {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) {
      uc_ = nullptr;
      throw std::runtime_error("x86 engine: cannot start unicorn");
    }
    uint8_t* ram = pc_->ram();
    check(uc_mem_map_ptr(uc_, 0, platform::Pc::WindowBase, UC_PROT_ALL, ram), "map low memory");
    check(uc_mmio_map(uc_, platform::Pc::WindowBase, platform::Pc::WindowBytes, &X86Engine::windowRead, this,
                      &X86Engine::windowWrite, this),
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
    if (reportWrites_) addWriteHook();
  }

  uint16_t dataSegment() const override { return dataSegment_; }

  void farCall(uint16_t cs, uint16_t ip, CpuRegs& r) override {
    uint16_t retIp = pc_->read16(r.ss, r.sp);
    uint16_t retCs = pc_->read16(r.ss, static_cast<uint16_t>(r.sp + 2));
    setRegs(r, cs, ip);
    fault_.clear();
    uc_err err = uc_emu_start(uc_, LinearAddress(cs, ip), LinearAddress(retCs, retIp), timeout_, 0);
    uint16_t atCs = reg16(UC_X86_REG_CS), atIp = reg16(UC_X86_REG_IP);
    std::string where = " at " + Hex4Text(atCs) + ":" + Hex4Text(atIp);
    if (!fault_.empty()) throw EngineFault(fault_);
    if (err != UC_ERR_OK) throw EngineFault(std::string(uc_strerror(err)) + where);
    if (LinearAddress(atCs, atIp) != LinearAddress(retCs, retIp))
      throw EngineFault("did not return within " + std::to_string(timeout_ / 1000) + " ms; stopped" + where);
    // The far return popped CS:IP; unicorn stopped on reaching it.
    getRegs(r);
    if (++callsOnCpu_ == CallsPerCpu) {
      uc_close(uc_);
      uc_ = nullptr;
      callsOnCpu_ = 0;
      startCpu();
    }
  }

  driver::DriverState state() override {
    driver::DriverState s;
    pc_->copyOut(LinearAddress(dataSegment_, driver::layout::StateOffset), &s, sizeof s);
    return s;
  }

  const char* name() const override { return "x86"; }

  // RAM is mapped by pointer, so the CPU's stores bypass the PC's bus; a
  // memory hook reports them. Added once, on request, since every store then
  // pays for it.
  void reportWrites() override {
    if (reportWrites_) return;
    reportWrites_ = true;
    if (uc_) addWriteHook();
  }
  void addWriteHook() {
    check(uc_hook_add(uc_, &writeHook_, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&X86Engine::ramWrite), this, 1, 0),
          "hook memory writes");
  }
  void setCallTimeout(uint64_t microseconds) override { timeout_ = microseconds; }

 private:
  void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("x86 engine: cannot ") + what + ": " + uc_strerror(err));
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

  void setRegs(const CpuRegs& r, uint16_t cs, uint16_t ip) {
    setReg32(UC_X86_REG_EAX, r.ax);
    setReg32(UC_X86_REG_EBX, r.bx);
    setReg32(UC_X86_REG_ECX, r.cx);
    setReg32(UC_X86_REG_EDX, r.dx);
    setReg32(UC_X86_REG_ESI, r.si);
    setReg32(UC_X86_REG_EDI, r.di);
    setReg32(UC_X86_REG_EBP, r.bp);
    setReg32(UC_X86_REG_ESP, r.sp);
    setReg16(UC_X86_REG_SS, r.ss);
    setReg16(UC_X86_REG_DS, r.ds);
    setReg16(UC_X86_REG_ES, r.es);
    setReg16(UC_X86_REG_FS, 0);
    setReg16(UC_X86_REG_GS, 0);
    setReg32(UC_X86_REG_EFLAGS, r.flags);
    setReg16(UC_X86_REG_CS, cs);
    setReg16(UC_X86_REG_IP, ip);
  }

  void getRegs(CpuRegs& r) {
    r.ax = reg16(UC_X86_REG_AX);
    r.bx = reg16(UC_X86_REG_BX);
    r.cx = reg16(UC_X86_REG_CX);
    r.dx = reg16(UC_X86_REG_DX);
    r.si = reg16(UC_X86_REG_SI);
    r.di = reg16(UC_X86_REG_DI);
    r.bp = reg16(UC_X86_REG_BP);
    r.sp = reg16(UC_X86_REG_SP);
    r.ss = reg16(UC_X86_REG_SS);
    r.ds = reg16(UC_X86_REG_DS);
    r.es = reg16(UC_X86_REG_ES);
    r.flags = static_cast<uint16_t>(reg32(UC_X86_REG_EFLAGS));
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
    // Inside some hooks EIP reads as a linear address, inside others as the
    // offset within CS; a value within CS's 64 KB above its base is linear.
    uint16_t cs = e->reg16(UC_X86_REG_CS);
    uint32_t eip = e->reg32(UC_X86_REG_EIP), base = static_cast<uint32_t>(cs) << 4;
    uint16_t ip = static_cast<uint16_t>(eip >= base && eip - base <= 0xFFFF ? eip - base : eip);
    const char* what = vector == 0 ? "divide error" : vector == 6 ? "invalid opcode" : nullptr;
    e->fault_ =
        (what ? std::string(what) : "interrupt " + std::to_string(vector)) + " at " + Hex4Text(cs) + ":" + Hex4Text(ip);
    uc_emu_stop(e->uc_);
  }

  static void ramWrite(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self) {
    auto* e = static_cast<X86Engine*>(self);
    if (e->pc_->watching() == nullptr) return;
    for (int i = 0; i < size; ++i) e->pc_->noteWrite(static_cast<uint32_t>(address + static_cast<uint64_t>(i)));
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

  static uint64_t windowRead(uc_engine*, uint64_t offset, unsigned size, void* self) {
    auto& a = static_cast<X86Engine*>(self)->pc_->adapter();
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i)
      v |= static_cast<uint64_t>(a.windowRead(static_cast<uint16_t>(offset + i))) << (8 * i);
    return v;
  }

  static void windowWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
    auto& a = static_cast<X86Engine*>(self)->pc_->adapter();
    for (unsigned i = 0; i < size; ++i)
      a.windowWrite(static_cast<uint16_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
  }

  uc_engine* uc_ = nullptr;
  uc_hook intrHook_ = 0, inHook_ = 0, outHook_ = 0, writeHook_ = 0;
  platform::Pc* pc_ = nullptr;
  uint16_t codeSegment_ = 0;
  uint16_t dataSegment_ = 0;
  std::string fault_;
  uint64_t timeout_ = DefaultCallTimeoutMicroseconds;
  uint32_t callsOnCpu_ = 0;
  bool reportWrites_ = false;
};

}  // namespace

std::unique_ptr<Engine> MakeX86Engine() { return std::make_unique<X86Engine>(); }

}  // namespace sis::host
