// The plain RAM that writes through the bus (the PC's accessors and DOS)
// have touched since an engine last looked, by 4 KB page and, within each
// page, by 64-byte line: an engine that keeps decoded code checks it again
// only when bytes near it were written (the host's pushes share a page with
// its return stub).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace sis::platform {

struct WrittenPages {
  static constexpr uint32_t PageBits = 12;
  static constexpr uint32_t LineBits = 6;
  static constexpr uint32_t Pages = (1u << 20) >> PageBits;
  static_assert((1u << (PageBits - LineBits)) == 64, "one bit a line in a page's word");
  uint64_t bits[Pages / 64] = {};
  // Per page, one bit a line; only the words of pages in `bits` are set.
  uint64_t lines[Pages] = {};

  void note(uint32_t linear) {
    const uint32_t page = (linear >> PageBits) % Pages;
    bits[page / 64] |= uint64_t{1} << (page % 64);
    lines[page] |= uint64_t{1} << ((linear >> LineBits) % 64);
  }
  void note(uint32_t linear, size_t bytes) {
    if (bytes == 0) return;
    const uint32_t last = static_cast<uint32_t>((linear + bytes - 1) >> LineBits);
    for (uint32_t line = linear >> LineBits; line <= last; ++line) note(line << LineBits);
  }
  bool any() const {
    for (uint64_t w : bits)
      if (w != 0) return true;
    return false;
  }
  // Calls f(page, lines) for each page written, in order, with the mask of
  // its lines written, until f returns true; whether one did.
  template <typename F>
  bool anyOf(F f) const {
    for (uint32_t i = 0; i < Pages / 64; ++i)
      for (uint64_t w = bits[i]; w != 0; w &= w - 1) {
        const uint32_t page = i * 64 + static_cast<uint32_t>(std::countr_zero(w));
        if (f(page, lines[page])) return true;
      }
    return false;
  }
  void clear() {
    anyOf([&](uint32_t page, uint64_t) {
      lines[page] = 0;
      return false;
    });
    for (uint64_t& w : bits) w = 0;
  }
};

}  // namespace sis::platform
