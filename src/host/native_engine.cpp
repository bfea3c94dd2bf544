// The native engine: the driver's routines run as native functions. A far call
// to the image's DriverInit offset or to an entry's offset reaches the routine,
// which reads its arguments from the emulated stack and returns as the far
// return with its byte count would.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "driver/frame/driver_init.h"
#include "driver/frame/entries.h"
#include "driver/frame/image_layout.h"
#include "host/host.h"

namespace sis::host {

namespace {

class NativeEngine final : public Engine {
 public:
  void attach(platform::Pc& pc, uint16_t codeSegment) override {
    pc_ = &pc;
    codeSegment_ = codeSegment;
    dataSegment_ = pc.read16(codeSegment, driver::layout::DataSegmentWord);
    d_.m = Machine(pc, codeSegment_, dataSegment_);
    // The driver starts from the variables stored in its image.
    pc.copyOut(LinearAddress(dataSegment_, driver::layout::StateOffset), &d_.s, sizeof d_.s);
    for (size_t n = 0; n < offsets_.size(); ++n)
      offsets_[n] = pc.read16(codeSegment, static_cast<uint16_t>(driver::layout::EntryTable + 2 * n));
    // The slot at each offset, the lowest slot where two share one.
    slotAt_.assign(size_t{1} << 16, NoSlot);
    for (size_t n = offsets_.size(); n-- != 0;) slotAt_[offsets_[n]] = static_cast<uint8_t>(n);
  }

  uint16_t dataSegment() const override { return dataSegment_; }

  void farCall(uint16_t cs, uint16_t ip, CpuRegs& r) override {
    if (cs != codeSegment_)
      throw EngineFault("far call to " + Hex4Text(cs) + ":" + Hex4Text(ip) + " outside the driver");
    FarPtr args{static_cast<uint16_t>(r.sp + 4), r.ss};
    if (ip == driver::layout::InitJump || ip == driver::layout::DriverInitBody) {
      FarPtr request{pc_->read16(args.segment, args.offset),
                     pc_->read16(args.segment, static_cast<uint16_t>(args.offset + 2))};
      r.ax = driver::DriverInit(d_, request);
      r.sp = static_cast<uint16_t>(r.sp + 4 + 4);
      r.flags &= static_cast<uint16_t>(~CpuRegs::DirectionFlag);
      return;
    }
    if (const uint8_t n = slotAt_[ip]; n != NoSlot) {
      const driver::EntrySlot& slotInfo = driver::EntryTable[n];
      driver::EntryResult res = driver::CallEntry(d_, static_cast<uint8_t>(n), args);
      if (!res.built)
        throw EngineFault(std::string(slotInfo.name) + " at " + Hex4Text(cs) + ":" + Hex4Text(ip) + " is not built");
      switch (slotInfo.result) {
        case driver::ResultKind::Ax: r.ax = res.ax; break;
        case driver::ResultKind::Al: r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | (res.ax & 0xFF)); break;
        case driver::ResultKind::DxAx:
          r.ax = res.ax;
          r.dx = res.dx;
          break;
        case driver::ResultKind::None: break;
      }
      r.sp = static_cast<uint16_t>(r.sp + 4 + slotInfo.bytes);
      r.flags &= static_cast<uint16_t>(~CpuRegs::DirectionFlag);
      return;
    }
    throw EngineFault("no driver routine at " + Hex4Text(cs) + ":" + Hex4Text(ip));
  }

  driver::DriverState state() override { return d_.s; }
  const char* name() const override { return "native"; }

 private:
  platform::Pc* pc_ = nullptr;
  uint16_t codeSegment_ = 0;
  uint16_t dataSegment_ = 0;
  driver::Driver d_{};
  std::array<uint16_t, driver::EntryCount> offsets_{};
  static constexpr uint8_t NoSlot = 0xFF;
  std::vector<uint8_t> slotAt_ = std::vector<uint8_t>(size_t{1} << 16, NoSlot);
};

}  // namespace

std::unique_ptr<Engine> MakeNativeEngine() { return std::make_unique<NativeEngine>(); }

}  // namespace sis::host
