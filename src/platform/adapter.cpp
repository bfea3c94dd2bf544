#include "platform/adapter.h"

namespace sis::platform {

Adapter::Adapter() : vram_(PlaneBytes, 0) { resetRegisters(); }

void Adapter::resetRegisters() {
  seqIndex_ = 0;
  gcIndex_ = 0;
  mapMask_ = 0x0F;
  setReset_ = 0;
  setResetEnable_ = 0;
  dataRotate_ = 0;
  readMap_ = 0;
  mode_ = 0;
  bitMask_ = 0xFF;
  bank_ = 0;
  latches_ = 0;
  derive();
}

void Adapter::derive() {
  planeMaskWord_ = planeWord(mapMask_ & 0x0F);
  bitMaskWord_ = expand(bitMask_);
  setResetMask_ = planeWord(setReset_ & 0x0F);
  setResetEnableMask_ = planeWord(setResetEnable_ & 0x0F);
  // Bank numbers above 3 wrap: there are four banks of 64 KB per plane.
  readBase_ = static_cast<uint32_t>((bank_ >> 4) & 3) * BankBytes;
  writeBase_ = static_cast<uint32_t>(bank_ & 3) * BankBytes;
  readShift_ = 8u * (readMap_ & 3u);
  function_ = static_cast<uint8_t>(dataRotate_ & 0x18);
  writeMode_ = static_cast<uint8_t>(mode_ & 3);
}

uint8_t Adapter::in8(uint16_t portNumber) const {
  switch (portNumber) {
    case port::SequencerIndex: return seqIndex_;
    case port::SequencerData: return seqIndex_ == seq::MapMask ? mapMask_ : 0;
    case port::Bank: return bank_;
    case port::GraphicsIndex: return gcIndex_;
    case port::GraphicsData:
      switch (gcIndex_) {
        case gc::SetReset: return setReset_;
        case gc::EnableSetReset: return setResetEnable_;
        case gc::DataRotate: return dataRotate_;
        case gc::ReadMapSelect: return readMap_;
        case gc::Mode: return mode_;
        case gc::BitMask: return bitMask_;
        default: return 0;
      }
    default: return 0xFF;  // nothing answers on other ports
  }
}

void Adapter::out8(uint16_t portNumber, uint8_t value) {
  switch (portNumber) {
    case port::SequencerIndex: seqIndex_ = value; return;
    case port::SequencerData:
      if (seqIndex_ == seq::MapMask) mapMask_ = value & 0x0F;
      break;
    case port::Bank: bank_ = value; break;
    case port::GraphicsIndex: gcIndex_ = value; return;
    case port::GraphicsData:
      switch (gcIndex_) {
        case gc::SetReset: setReset_ = value & 0x0F; break;
        case gc::EnableSetReset: setResetEnable_ = value & 0x0F; break;
        case gc::DataRotate: dataRotate_ = value & 0x1F; break;
        case gc::ReadMapSelect: readMap_ = value & 0x03; break;
        case gc::Mode: mode_ = value & 0x7B; break;
        case gc::BitMask: bitMask_ = value; break;
        default: return;  // registers the driver never uses are not modelled
      }
      break;
    default: return;
  }
  derive();
}

uint8_t Adapter::pixel(int x, int y) const {
  if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return 0;
  uint32_t planes = vram_[static_cast<uint32_t>(y) * BytesPerRow + static_cast<uint32_t>(x) / 8];
  unsigned bit = 7u - static_cast<unsigned>(x) % 8u;
  uint8_t v = 0;
  for (unsigned k = 0; k < 4; ++k) v |= static_cast<uint8_t>(((planes >> (8 * k + bit)) & 1u) << k);
  return v;
}

void Adapter::setPixel(int x, int y, uint8_t value) {
  if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return;
  uint32_t& planes = vram_[static_cast<uint32_t>(y) * BytesPerRow + static_cast<uint32_t>(x) / 8];
  unsigned bit = 7u - static_cast<unsigned>(x) % 8u;
  for (unsigned k = 0; k < 4; ++k) {
    uint32_t m = 1u << (8 * k + bit);
    planes = (value >> k) & 1u ? (planes | m) : (planes & ~m);
  }
}

void Adapter::screen(std::vector<uint8_t>& out) const {
  out.resize(static_cast<std::size_t>(ScreenWidth) * ScreenHeight);
  std::size_t i = 0;
  for (uint32_t row = 0; row < ScreenHeight; ++row) {
    for (uint32_t b = 0; b < BytesPerRow; ++b) {
      uint32_t planes = vram_[row * BytesPerRow + b];
      for (int bit = 7; bit >= 0; --bit) {
        uint8_t v = static_cast<uint8_t>(((planes >> bit) & 1u) | ((planes >> (8 + bit - 1)) & 2u) |
                                         ((planes >> (16 + bit - 2)) & 4u) | ((planes >> (24 + bit - 3)) & 8u));
        out[i++] = v;
      }
    }
  }
}

void Adapter::fill(uint32_t planes) {
  for (auto& c : vram_) c = planes;
}

}  // namespace sis::platform
