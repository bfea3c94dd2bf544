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

// One block of rows for the cell loops, with what the registers make of the
// data taken once.
struct RowJob {
  uint32_t readAt, writeAt, rows, stride, count;
  uint32_t planeMask, d, bitMask;
  uint8_t function;
  bool copy;  // write mode 1
};

#define SIS_CELL_LOOP [[gnu::always_inline]] inline

// The cells of the rows, each given its new value by cell(w, l) from what it
// holds (w) and the latch loaded from the read bank (l). One loop per register
// state, so each is a straight load, a few logic operations and a store the
// compiler can widen. With read and write bank the same the cell is combined
// in place; the separate loop keeps the compiler from doubting that the ranges
// are apart. The job's numbers are copied first: the cells are 32-bit words
// too, and the compiler would otherwise reload them after every store.
template <typename Cell>
SIS_CELL_LOOP void RowCells(uint32_t* vram, const RowJob& j, Cell cell) {
  const uint32_t rows = j.rows, stride = j.stride, count = j.count;
  uint32_t* to = vram + j.writeAt;
  if (j.readAt == j.writeAt) {
    if (count == 1) {
      // An edge column: one cell a row, no loop to set up.
      for (uint32_t r = 0; r < rows; ++r, to += stride) *to = cell(*to, *to);
      return;
    }
    for (uint32_t r = 0; r < rows; ++r, to += stride)
      for (uint32_t i = 0; i < count; ++i) to[i] = cell(to[i], to[i]);
    return;
  }
  const uint32_t* from = vram + j.readAt;
  for (uint32_t r = 0; r < rows; ++r, to += stride, from += stride) {
    uint32_t* __restrict out = to;
    const uint32_t* __restrict in = from;
    for (uint32_t i = 0; i < count; ++i) out[i] = cell(out[i], in[i]);
  }
}

// A plain store of one value; the common case of the same byte in every plane
// is a memset, the fastest store the library has.
void FillCells(uint32_t* to, uint32_t count, uint32_t value) {
  if (value == (value & 0xFFu) * 0x01010101u)
    std::memset(to, static_cast<int>(value & 0xFFu), count * sizeof(uint32_t));
  else
    std::fill(to, to + count, value);
}

SIS_CELL_LOOP void RunRowsBody(uint32_t* v, const RowJob& j) {
  const uint32_t pm = j.planeMask, other = ~pm;
  if (j.copy) {
    RowCells(v, j, [pm, other](uint32_t w, uint32_t l) { return (w & other) | (l & pm); });
    return;
  }
  const uint32_t d = j.d, bm = j.bitMask, keep = ~bm;
  if (bm == 0xFFFFFFFFu) {
    // The latches drop out when every cell gets the data's planes.
    const uint32_t dp = d & pm;
    if (j.function == gc::FunctionReplace || (j.function == gc::FunctionAnd && d == 0) ||
        (j.function == gc::FunctionOr && d == 0xFFFFFFFFu)) {
      if (pm == 0xFFFFFFFFu) {
        uint32_t* to = v + j.writeAt;
        const uint32_t rows = j.rows, stride = j.stride, count = j.count;
        for (uint32_t r = 0; r < rows; ++r, to += stride) FillCells(to, count, d);
      } else {
        RowCells(v, j, [other, dp](uint32_t w, uint32_t) { return (w & other) | dp; });
      }
      return;
    }
    switch (j.function) {
      case gc::FunctionAnd:
        RowCells(v, j, [other, dp](uint32_t w, uint32_t l) { return (w & other) | (l & dp); });
        return;
      case gc::FunctionOr:
        RowCells(v, j, [other, pm, dp](uint32_t w, uint32_t l) { return (w & other) | (l & pm) | dp; });
        return;
      default:  // XOR
        RowCells(v, j, [other, pm, dp](uint32_t w, uint32_t l) { return (w & other) | ((l & pm) ^ dp); });
        return;
    }
  }
  switch (j.function) {
    case gc::FunctionAnd:
      RowCells(v, j, [=](uint32_t w, uint32_t l) { return (w & other) | ((((d & l) & bm) | (l & keep)) & pm); });
      break;
    case gc::FunctionOr:
      RowCells(v, j, [=](uint32_t w, uint32_t l) { return (w & other) | ((((d | l) & bm) | (l & keep)) & pm); });
      break;
    case gc::FunctionXor:
      RowCells(v, j, [=](uint32_t w, uint32_t l) { return (w & other) | ((((d ^ l) & bm) | (l & keep)) & pm); });
      break;
    default: RowCells(v, j, [=](uint32_t w, uint32_t l) { return (w & other) | (((d & bm) | (l & keep)) & pm); });
  }
}

// The same loops in 256-bit vectors where the processor has them: the large
// fills are bound by how many cells a store covers. Short rows stay with the
// 128-bit loops, whose set-up and tails are shorter.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("avx2")]] void RunRowsWide(uint32_t* v, const RowJob& j) { RunRowsBody(v, j); }

bool ProcessorHasWideLoops() {
  __builtin_cpu_init();  // this may run before the library's own initialisation
  return __builtin_cpu_supports("avx2");
}
const bool HasWideLoops = ProcessorHasWideLoops();
constexpr uint32_t WideRowCells = 32;

inline bool RunRowsWideIfLong(uint32_t* v, const RowJob& j) {
  if (!HasWideLoops || j.count < WideRowCells) return false;
  RunRowsWide(v, j);
  return true;
}
#else
inline bool RunRowsWideIfLong(uint32_t*, const RowJob&) { return false; }
#endif

}  // namespace

// The read and write cells differ only in their bank, so a row's read and
// write ranges are the same cells or do not overlap at all: either way cell i
// is read before it is written and every other cell is untouched by that
// write, which is what makes a row's accesses independent of their order.
// The rows do not overlap, so the last read is of a cell no write before it
// touched.
void Adapter::readWriteRows(uint32_t readAt, uint32_t writeAt, uint32_t rows, uint32_t stride, uint32_t count,
                            uint32_t d) {
  const uint32_t lastLatches = vram_[readAt + (rows - 1) * stride + count - 1];
  const RowJob j{readAt, writeAt, rows, stride, count, planeMaskWord_, d, bitMaskWord_, function_, writeMode_ == 1};
  uint32_t* v = vram_.data();
  if (!RunRowsWideIfLong(v, j)) RunRowsBody(v, j);
  latches_ = lastLatches;
}

void Adapter::windowReadWriteRows(uint16_t offset, uint32_t rows, uint16_t stride, uint32_t count, uint8_t data) {
  if (rows == 0 || count == 0) return;
  const uint64_t end = offset + uint64_t{rows - 1} * stride + count;
  if (end > BankBytes || (rows > 1 && stride < count)) {
    // Rows past the window's end wrap as the single accesses do; rows that
    // overlap go one after the other.
    for (; rows != 0; --rows, offset = static_cast<uint16_t>(offset + stride)) windowReadWriteRun(offset, count, data);
    return;
  }
  if (stride == count) {
    // Rows that touch end to end are one run.
    count *= rows;
    rows = 1;
  }
  readWriteRows(readBase_ + offset, writeBase_ + offset, rows, stride, count, dataWord(data));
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
