// The 4 KB pages of plain RAM that writes through the bus (the PC's accessors
// and DOS) have touched since an engine last looked: an engine that keeps
// decoded code checks it again only when its pages were written.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace sis::platform {

struct WrittenPages {
  static constexpr uint32_t PageBits = 12;
  static constexpr uint32_t Pages = (1u << 20) >> PageBits;
  uint64_t bits[Pages / 64] = {};

  void note(uint32_t linear) {
    const uint32_t page = (linear >> PageBits) % Pages;
    bits[page / 64] |= uint64_t{1} << (page % 64);
  }
  void note(uint32_t linear, size_t bytes) {
    if (bytes == 0) return;
    for (uint32_t page = linear >> PageBits, last = static_cast<uint32_t>((linear + bytes - 1) >> PageBits);
         page <= last; ++page)
      note(page << PageBits);
  }
  bool any() const {
    for (uint64_t w : bits)
      if (w != 0) return true;
    return false;
  }
  // Calls f(page) for each page written, in order, until f returns true;
  // whether one did.
  template <typename F>
  bool anyOf(F f) const {
    for (uint32_t i = 0; i < Pages / 64; ++i)
      for (uint64_t w = bits[i]; w != 0; w &= w - 1)
        if (f(i * 64 + static_cast<uint32_t>(std::countr_zero(w)))) return true;
    return false;
  }
  void clear() {
    for (uint64_t& w : bits) w = 0;
  }
};

}  // namespace sis::platform
