// Stores to RAM pages that have never run code, without unicorn 2.0.1's store
// check (src/host/unicorn_store_check.cpp). Built only with that version's
// static library; otherwise every member does nothing and every store takes
// unicorn's own path.
#pragma once

#include <bitset>
#include <cstdint>

#ifndef SIS_UNICORN_STORE_CHECK
#define SIS_UNICORN_STORE_CHECK 0
#endif

namespace sis::host {

// One per CPU. A page is "code" from the first time a block on it runs, for
// the CPU's life; a store to any other page skips the check, which could
// find nothing to drop there. The TLB entry of a page that becomes code is
// flushed before its first block runs, so from then on its stores are
// checked as before.
class StorePages {
 public:
  static constexpr bool Enabled = SIS_UNICORN_STORE_CHECK != 0;
  // The addresses the engine maps: 1 MB and the 64 KB that wraps past it.
  // Pages beyond are always checked.
  static constexpr uint32_t PageBits = 12;
  static constexpr uint32_t Pages = 0x110000 >> PageBits;

  // Around a run of the CPU: the TLB fills during it are this CPU's.
  void enter();
  void leave();
  // A block of code at [address, address + size) is about to run.
  void blockRuns(uint64_t address, uint32_t size) {
    if constexpr (Enabled) {
      uint64_t first = address >> PageBits, last = (address + (size != 0 ? size - 1 : 0)) >> PageBits;
      if (first >= Pages || !code_[first] || (last != first && last < Pages && !code_[last]))
        markCode(first, last);
    }
  }
  // A fresh CPU: nothing has run and nothing is in its TLB.
  void reset() {
    code_.reset();
    cpu_ = nullptr;
  }

  // Called by the TLB fill on this CPU while it runs.
  void filled(void* cpu, uint64_t address);

 private:
  void markCode(uint64_t first, uint64_t last);

  std::bitset<Pages> code_;
  void* cpu_ = nullptr;
};

#if !SIS_UNICORN_STORE_CHECK
inline void StorePages::enter() {}
inline void StorePages::leave() {}
inline void StorePages::filled(void*, uint64_t) {}
inline void StorePages::markCode(uint64_t, uint64_t) {}
#endif

}  // namespace sis::host
