#include "platform/adapter.h"

#include <algorithm>
#include <cstring>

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
  deriveBanks();
  readShift_ = 8u * (readMap_ & 3u);
  function_ = static_cast<uint8_t>(dataRotate_ & 0x18);
  writeMode_ = static_cast<uint8_t>(mode_ & 3);
  deriveCombine();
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

namespace {

// The read-modify-write of a run, one loop per function so that each is a
// straight load, two logic operations and a store the compiler can widen.
// With read and write bank the same, each cell is combined in place; the
// separate loop keeps the compiler from doubting that the ranges are apart.
template <typename Combine>
void RunCells(uint32_t* vram, uint32_t readAt, uint32_t writeAt, uint32_t count, uint32_t planeMask, Combine f) {
  uint32_t* to = vram + writeAt;
  if (readAt == writeAt) {
    for (uint32_t i = 0; i < count; ++i) to[i] = (to[i] & ~planeMask) | (f(to[i]) & planeMask);
    return;
  }
  const uint32_t* __restrict from = vram + readAt;
  for (uint32_t i = 0; i < count; ++i) to[i] = (to[i] & ~planeMask) | (f(from[i]) & planeMask);
}

// A plain store of one value; the common case of the same byte in every plane
// is a memset, the fastest store the library has.
void FillCells(uint32_t* to, uint32_t count, uint32_t value) {
  if (value == (value & 0xFFu) * 0x01010101u)
    std::memset(to, static_cast<int>(value & 0xFFu), count * sizeof(uint32_t));
  else
    std::fill(to, to + count, value);
}

}  // namespace

// The read and write cells differ only in their bank, so the two ranges are
// the same cells or do not overlap at all: either way cell i is read before
// it is written and every other cell is untouched by that write, which is what
// makes the accesses independent of their order.
void Adapter::readWriteChunk(uint32_t readAt, uint32_t writeAt, uint32_t count, uint32_t d) {
  const uint32_t lastLatches = vram_[readAt + count - 1];
  const uint32_t pm = planeMaskWord_;
  uint32_t* v = vram_.data();
  const uint32_t bm = bitMaskWord_, keep = ~bitMaskWord_;
  if (writeMode_ == 1) {
    RunCells(v, readAt, writeAt, count, pm, [](uint32_t l) { return l; });
  } else if (bm == 0xFFFFFFFFu && (function_ == gc::FunctionReplace || (function_ == gc::FunctionAnd && d == 0) ||
                                   (function_ == gc::FunctionOr && d == 0xFFFFFFFFu))) {
    // The latches drop out: every cell gets the data's planes.
    if (pm == 0xFFFFFFFFu)
      FillCells(v + writeAt, count, d);
    else
      RunCells(v, readAt, writeAt, count, pm, [d](uint32_t) { return d; });
  } else {
    switch (function_) {
      case gc::FunctionAnd:
        RunCells(v, readAt, writeAt, count, pm, [d, bm, keep](uint32_t l) { return ((d & l) & bm) | (l & keep); });
        break;
      case gc::FunctionOr:
        RunCells(v, readAt, writeAt, count, pm, [d, bm, keep](uint32_t l) { return ((d | l) & bm) | (l & keep); });
        break;
      case gc::FunctionXor:
        RunCells(v, readAt, writeAt, count, pm, [d, bm, keep](uint32_t l) { return ((d ^ l) & bm) | (l & keep); });
        break;
      default: RunCells(v, readAt, writeAt, count, pm, [d, bm, keep](uint32_t l) { return (d & bm) | (l & keep); });
    }
  }
  latches_ = lastLatches;
}

void Adapter::readWriteRunWrapping(uint16_t offset, uint32_t count, uint8_t data) {
  const uint32_t d = dataWord(data);
  while (count != 0) {
    uint32_t n = std::min<uint32_t>(count, BankBytes - offset);
    readWriteChunk(readBase_ + offset, writeBase_ + offset, n, d);
    offset = static_cast<uint16_t>(offset + n);
    count -= n;
  }
}

// With no reads the latches stay as they are, so every write stores the same.
void Adapter::windowWriteRun(uint16_t offset, uint32_t count, uint8_t data) {
  if (count == 0) return;
  const uint32_t value = combine(dataWord(data), latches_) & planeMaskWord_;
  const uint32_t keep = ~planeMaskWord_;
  uint32_t* v = vram_.data();
  while (count != 0) {
    uint32_t n = std::min<uint32_t>(count, BankBytes - offset);
    uint32_t* to = v + writeBase_ + offset;
    if (keep == 0)
      FillCells(to, n, value);
    else
      for (uint32_t i = 0; i < n; ++i) to[i] = (to[i] & keep) | value;
    offset = static_cast<uint16_t>(offset + n);
    count -= n;
  }
}

void Adapter::fill(uint32_t planes) {
  for (auto& c : vram_) c = planes;
}

}  // namespace sis::platform
