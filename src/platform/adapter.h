// The SiS 20X adapter in its planar modes: four planes of 256 KB behind a 64 KB
// window, latches, the sequencer map mask, the graphics controller's function
// select, read map select and mode register, and the bank register at 0x3CD.
//
// Video memory is kept as one 32-bit word per byte address, byte k of the word
// holding plane k, so a latch load is one load and a masked write one
// read-modify-write. Every window access masks its final address into video
// memory, whatever the registers hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace sis::platform {

namespace port {
inline constexpr uint16_t SequencerIndex = 0x3C4;
inline constexpr uint16_t SequencerData = 0x3C5;
inline constexpr uint16_t Bank = 0x3CD;
inline constexpr uint16_t GraphicsIndex = 0x3CE;
inline constexpr uint16_t GraphicsData = 0x3CF;
}  // namespace port

namespace seq {
inline constexpr uint8_t MapMask = 2;
}

namespace gc {
inline constexpr uint8_t SetReset = 0;
inline constexpr uint8_t EnableSetReset = 1;
inline constexpr uint8_t DataRotate = 3;  // bits 4-3 function, bits 2-0 rotate count
inline constexpr uint8_t ReadMapSelect = 4;
inline constexpr uint8_t Mode = 5;
inline constexpr uint8_t BitMask = 8;
inline constexpr uint8_t FunctionReplace = 0x00;
inline constexpr uint8_t FunctionAnd = 0x08;
inline constexpr uint8_t FunctionOr = 0x10;
inline constexpr uint8_t FunctionXor = 0x18;
}  // namespace gc

// Video memory's cells start on a cache line, so that no vector of the block
// loops straddles two lines more often than it must.
template <typename T>
struct CellAllocator {
  using value_type = T;
  static constexpr std::align_val_t Alignment{64};
  CellAllocator() = default;
  template <typename U>
  CellAllocator(const CellAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), Alignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, Alignment); }
  friend bool operator==(const CellAllocator&, const CellAllocator&) { return true; }
};

class Adapter {
 public:
  static constexpr uint32_t PlaneBytes = 256 * 1024;
  static constexpr uint32_t BankBytes = 64 * 1024;
  static constexpr int ScreenWidth = 1280;
  static constexpr int ScreenHeight = 1024;
  static constexpr int BytesPerRow = ScreenWidth / 8;

  Adapter();

  // The register state a mode set leaves behind.
  void resetRegisters();

  uint8_t in8(uint16_t portNumber) const;
  // Always inline, since the driver writes an index and a data port for
  // every figure: with the port a constant, only its own case is left.
  [[gnu::always_inline]] void out8(uint16_t portNumber, uint8_t value) {
    switch (portNumber) {
      case port::SequencerIndex: seqIndex_ = value; return;
      case port::SequencerData:
        if (seqIndex_ == seq::MapMask) {
          mapMask_ = value & 0x0F;
          planeMaskWord_ = planeWord(mapMask_);
        }
        return;
      case port::Bank:
        // The walkers step the bank often; only the bases depend on it.
        bank_ = value;
        banksApart_ |= static_cast<uint8_t>(((value >> 4) ^ value) & 0x0F);
        deriveBanks();
        return;
      case port::GraphicsIndex: gcIndex_ = value; return;
      case port::GraphicsData:
        // Each register refreshes only what is derived from it: the drawing
        // routines write the map mask and function before every figure.
        switch (gcIndex_) {
          case gc::SetReset:
            setReset_ = value & 0x0F;
            setResetMask_ = planeWord(setReset_);
            return;
          case gc::EnableSetReset:
            setResetEnable_ = value & 0x0F;
            setResetEnableMask_ = planeWord(setResetEnable_);
            return;
          case gc::DataRotate:
            dataRotate_ = value & 0x1F;
            function_ = static_cast<uint8_t>(dataRotate_ & 0x18);
            deriveCombine();
            return;
          case gc::ReadMapSelect:
            readMap_ = value & 0x03;
            readShift_ = 8u * readMap_;
            return;
          case gc::Mode:
            mode_ = value & 0x7B;
            writeMode_ = static_cast<uint8_t>(mode_ & 3);
            deriveCombine();
            return;
          case gc::BitMask:
            bitMask_ = value;
            bitMaskWord_ = expand(bitMask_);
            return;
          default: return;  // registers the driver never uses are not modelled
        }
      default: return;
    }
  }

  // A CPU read through the 0xA000 window: loads all four latches from the read
  // bank and answers the plane the read map select names.
  uint8_t windowRead(uint16_t offset) {
    const uint32_t at = readBase_ + offset;
    latches_ = vram_[at];
    // Figures walk rows up and down (a disc's two halves, an outline's
    // steps), and a row's cells are 640 bytes on: without a hint the next
    // row's first read waits on memory.
    __builtin_prefetch(&vram_[(at + BytesPerRow) % PlaneBytes]);
    __builtin_prefetch(&vram_[(at - BytesPerRow) % PlaneBytes]);
    return static_cast<uint8_t>(latches_ >> readShift_);
  }

  // A CPU write through the window in the current write mode.
  void windowWrite(uint16_t offset, uint8_t data) {
    uint32_t& cell = vram_[writeBase_ + offset];
    uint32_t result = combine(dataWord(data), latches_);
    cell = (cell & ~planeMaskWord_) | (result & planeMaskWord_);
  }

  // Runs of window accesses at offsets upward from `offset`, wrapping within
  // the window as single accesses do; each leaves video memory, the latches and
  // the registers exactly as the accesses one by one would.
  //   windowReadWriteRun: `count` times a latch-loading read, then a write of
  //     `data` at the same offset (a row of whole bytes drawn by a driver);
  //   windowWriteRun: `count` writes of `data` with no reads (a block store).
  void windowReadWriteRun(uint16_t offset, uint32_t count, uint8_t data) {
    // Most runs are a part of one row and stay inside the bank.
    if (count != 0 && count <= BankBytes - offset) {
      readWriteChunk(readBase_ + offset, writeBase_ + offset, count, dataWord(data));
      return;
    }
    readWriteRunWrapping(offset, count, data);
  }
  void windowWriteRun(uint16_t offset, uint32_t count, uint8_t data);
  // `rows` read-write runs of `count` bytes, the k-th from offset + k * stride
  // (wrapping within the window), one after the other: the rows of a
  // rectangle, or one of its edge columns.
  void windowReadWriteRows(uint16_t offset, uint32_t rows, uint16_t stride, uint32_t count, uint8_t data);

  // Direct views for pictures and tests; no latch or register effect.
  uint8_t pixel(int x, int y) const;  // 0 when (x, y) is off the screen
  void setPixel(int x, int y, uint8_t value);
  void screen(std::vector<uint8_t>& out) const;  // 1280 x 1024 pixel values, row 0 first
  uint32_t cell(uint32_t address) const { return vram_[address % PlaneBytes]; }
  void setCell(uint32_t address, uint32_t planes) { vram_[address % PlaneBytes] = planes; }
  uint8_t planeByte(int plane, uint32_t address) const {
    return static_cast<uint8_t>(cell(address) >> (8 * (plane & 3)));
  }
  void fill(uint32_t planes);

  uint32_t latches() const { return latches_; }
  uint8_t mapMask() const { return mapMask_; }
  uint8_t dataRotate() const { return dataRotate_; }
  uint8_t readMapSelect() const { return readMap_; }
  uint8_t mode() const { return mode_; }
  uint8_t bankRegister() const { return bank_; }
  // Whether the bank register was written with the read and the write bank
  // apart since forgetBanksApart(): the latches of a pixel then come from
  // another bank than its write (the checks of XOR drawing ask).
  bool banksWereApart() const { return banksApart_ != 0; }
  void forgetBanksApart() { banksApart_ = 0; }
  uint8_t readBank() const { return static_cast<uint8_t>((bank_ >> 4) & 3); }
  uint8_t writeBank() const { return static_cast<uint8_t>(bank_ & 3); }

 private:
  static constexpr uint32_t expand(uint8_t byte) { return byte * 0x01010101u; }
  static constexpr uint32_t planeWord(uint8_t planes) {
    return ((planes & 1) ? 0x000000FFu : 0) | ((planes & 2) ? 0x0000FF00u : 0) | ((planes & 4) ? 0x00FF0000u : 0) |
           ((planes & 8) ? 0xFF000000u : 0);
  }
  void derive();
  void deriveBanks() {
    // Bank numbers above 3 wrap: there are four banks of 64 KB per plane.
    readBase_ = static_cast<uint32_t>((bank_ >> 4) & 3) * BankBytes;
    writeBase_ = static_cast<uint32_t>(bank_ & 3) * BankBytes;
  }
  // The data byte as write mode 0 feeds it to the function: rotated, then
  // set/reset applied (the masks are 0 when it is off), one byte per plane.
  uint32_t dataWord(uint8_t data) const {
    unsigned n = dataRotate_ & 7u;
    uint32_t d = expand(static_cast<uint8_t>((data >> n) | (data << (8u - n))));
    return (d & ~setResetEnableMask_) | (setResetMask_ & setResetEnableMask_);
  }
  // What a write stores given the latches, before the map mask. The write
  // mode and function are three masks, all ones or zero, so the per-byte path
  // has no branch: d (replace), d ^ l (XOR), d & l (AND), d ^ l ^ (d & l) (OR),
  // and l alone in write mode 1, where the bit mask has nothing to keep.
  uint32_t combine(uint32_t d, uint32_t latches) const {
    uint32_t result = (d & useData_) ^ (latches & useLatches_) ^ (d & latches & useBoth_);
    return (result & bitMaskWord_) | (latches & ~bitMaskWord_);
  }
  void deriveCombine() {
    const bool copy = writeMode_ == 1;
    const bool replace = function_ == gc::FunctionReplace, andF = function_ == gc::FunctionAnd,
               orF = function_ == gc::FunctionOr, xorF = function_ == gc::FunctionXor;
    useData_ = !copy && (replace || orF || xorF) ? 0xFFFFFFFFu : 0;
    useLatches_ = copy || orF || xorF ? 0xFFFFFFFFu : 0;
    useBoth_ = !copy && (andF || orF) ? 0xFFFFFFFFu : 0;
  }
  // `rows` runs of `count` cells `stride` apart, none of them past its bank.
  void readWriteRows(uint32_t readAt, uint32_t writeAt, uint32_t rows, uint32_t stride, uint32_t count, uint32_t d);
  void readWriteChunk(uint32_t readAt, uint32_t writeAt, uint32_t count, uint32_t d) {
    readWriteRows(readAt, writeAt, 1, 0, count, d);
  }
  void readWriteRunWrapping(uint16_t offset, uint32_t count, uint8_t data);

  std::vector<uint32_t, CellAllocator<uint32_t>> vram_;
  uint32_t latches_ = 0;

  uint8_t seqIndex_ = 0;
  uint8_t gcIndex_ = 0;
  uint8_t mapMask_ = 0x0F;
  uint8_t setReset_ = 0;
  uint8_t setResetEnable_ = 0;
  uint8_t dataRotate_ = 0;
  uint8_t readMap_ = 0;
  uint8_t mode_ = 0;
  uint8_t bitMask_ = 0xFF;
  uint8_t bank_ = 0;
  uint8_t banksApart_ = 0;

  // Derived once when a register is written, so the per-byte path stays short.
  uint32_t planeMaskWord_ = 0xFFFFFFFFu;
  uint32_t bitMaskWord_ = 0xFFFFFFFFu;
  uint32_t setResetMask_ = 0;
  uint32_t setResetEnableMask_ = 0;
  uint32_t readBase_ = 0;
  uint32_t writeBase_ = 0;
  unsigned readShift_ = 0;
  uint8_t function_ = gc::FunctionReplace;
  uint8_t writeMode_ = 0;
  uint32_t useData_ = 0xFFFFFFFFu;
  uint32_t useLatches_ = 0;
  uint32_t useBoth_ = 0;
};

}  // namespace sis::platform
