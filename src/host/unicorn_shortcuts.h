// Two shortcuts through unicorn 2.0.1 for the x86 engine
// (src/host/unicorn_shortcuts.cpp): stores to RAM pages that have never run
// code skip the store check, and accesses to the video window go from the
// store or load helper to the adapter without unicorn's generic dispatch.
// Built only with that version's static library; otherwise every member does
// nothing and every access takes unicorn's own path.
#pragma once

#include <bitset>
#include <cstdint>

#ifndef SIS_UNICORN_SHORTCUTS
#define SIS_UNICORN_SHORTCUTS 0
#endif

namespace sis::platform {
class Adapter;
class Pc;
}  // namespace sis::platform

namespace sis::host {

// One per CPU. A page is "code" from the first time unicorn looks it up to
// translate or find a block on it, for the CPU's life; a store to any other
// page skips the check, which could find nothing to drop there. The TLB
// entries of a page that becomes code are flushed then, before any block on
// it runs, so from then on its stores are checked as before.
class UnicornShortcuts {
 public:
  static constexpr bool Enabled = SIS_UNICORN_SHORTCUTS != 0;
  // The addresses the engine maps: 1 MB and the 64 KB that wraps past it.
  // Pages beyond are always checked.
  static constexpr uint32_t PageBits = 12;
  static constexpr uint32_t Pages = 0x110000 >> PageBits;
  static constexpr uint32_t GranuleBits = 16;
  static constexpr uint32_t Granules = 0x110000 >> GranuleBits;

  static constexpr uint32_t PageBytes = uint32_t{1} << PageBits;

  // `ram`: the PC's memory below 1 MB, which the engine maps by pointer (and
  // again past 1 MB for the wrap-around); `pc` takes IN and OUT.
  explicit UnicornShortcuts(platform::Adapter* adapter = nullptr, uint8_t* ram = nullptr, platform::Pc* pc = nullptr)
      : adapter_(adapter), ram_(ram), pc_(pc) {}

  // Around a run of the CPU: what unicorn does during it is this CPU's.
  // `skipStoreCheck` off keeps every store on unicorn's path (a write hook
  // sees only those).
  void enter(bool skipStoreCheck);
  void leave();
  // Unicorn looks up the page at `address` for code: before it translates
  // a block on it (each page of the block), and when it looks for one.
  void codeOnPage(uint64_t address) {
    if constexpr (Enabled) {
      uint64_t page = address >> PageBits;
      if (page < Pages && !code_[page]) markCode(page);
    }
  }
  // A fresh CPU: nothing has run, nothing is in its TLB, its window is a
  // region not yet seen.
  void reset() {
    code_.reset();
    for (CodeSpan& c : spans_) c = CodeSpan{};
    cpu_ = nullptr;
    window_ = nullptr;
    for (const void*& m : mappings_) m = nullptr;
  }
  // Called by the window's callbacks, which unicorn reaches only through its
  // dispatch of the window's region: from now on that region goes straight
  // to the adapter.
  static void windowDispatched();

  // Called from within unicorn while this CPU runs.
  void filled(void* cpu, uint64_t address);
  bool isWindow(const void* region) const { return region == window_ && window_ != nullptr; }
  // Whether stores may skip unicorn's path (no write hook to see them).
  bool storesDirect() const { return skipStoreCheck_; }
  platform::Adapter& adapter() const { return *adapter_; }
  platform::Pc* pc() const { return pc_; }
  // A block of code was translated from [address, address + size).
  void translated(uint64_t address, uint64_t size);
  // A store of `size` bytes to RAM that the translated code sent to the
  // helper: done here, into the PC's memory, when its page holds code but
  // none where it lands (so unicorn's check would drop nothing); false to
  // leave it to the helper.
  bool storeBesideCode(uint64_t address, unsigned size, uint64_t value);
  // Whether translated code may have come from [address, address + size):
  // a page it touches holds code, within that page's span (or no span is
  // known). The engine's interpreter, which stores past unicorn, drops
  // those blocks.
  bool holdsCode(uint64_t address, unsigned size) const;
  // The span of a page that translated code may have come from, as
  // offsets from its start: false for a page without code; all of it while
  // no span is known. `changes` counts the record's changes.
  bool codeSpan(uint64_t page, uint32_t& begin, uint32_t& end) const {
    if (page >= Pages || !code_[page]) return false;
    const CodeSpan& c = spans_[page];
    begin = c.begin < c.end ? c.begin : 0;
    end = c.begin < c.end ? c.end : PageBytes;
    return true;
  }
  uint64_t changes() const { return changes_; }
  // unicorn's block that holds a 64 KB granule, once known.
  const void*& mapping(uint64_t granule) { return mappings_[granule]; }

  // The registers a call returns with, read from the CPU's state as
  // unicorn's own read computes them (EFLAGS from its lazy flags), without
  // its register switch. False when no CPU has run yet; the engine holds
  // the result to uc_reg_read's before it trusts it.
  struct Registers {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp, ss, ds, es, eflags, cs, eip;
  };
  bool readRegisters(Registers& r) const;
  // CS and EIP alone, the same way.
  bool readCodeAddress(uint32_t& cs, uint32_t& eip) const;

 private:
  void markCode(uint64_t page);
  enum class Meets { NoCodePage, Beside, Code };
  Meets meets(uint64_t address, unsigned size) const;

  // The bytes of a page that translated code has come from, as one span
  // (offsets from the page's start; empty while begin >= end).
  struct CodeSpan {
    uint16_t begin = PageBytes;
    uint16_t end = 0;
  };

  platform::Adapter* adapter_;
  [[maybe_unused]] uint8_t* ram_;  // used by the shortcuts alone
  platform::Pc* pc_;
  std::bitset<Pages> code_;
  CodeSpan spans_[Pages];
  void* cpu_ = nullptr;
  const void* window_ = nullptr;
  const void* mappings_[Granules] = {};
  bool skipStoreCheck_ = false;
  uint64_t changes_ = 0;
};

#if !SIS_UNICORN_SHORTCUTS
inline void UnicornShortcuts::enter(bool) {}
inline void UnicornShortcuts::leave() {}
inline void UnicornShortcuts::windowDispatched() {}
inline void UnicornShortcuts::filled(void*, uint64_t) {}
inline void UnicornShortcuts::markCode(uint64_t) {}
inline void UnicornShortcuts::translated(uint64_t, uint64_t) {}
inline bool UnicornShortcuts::storeBesideCode(uint64_t, unsigned, uint64_t) { return false; }
inline bool UnicornShortcuts::holdsCode(uint64_t, unsigned) const { return true; }
inline bool UnicornShortcuts::readRegisters(Registers&) const { return false; }
inline bool UnicornShortcuts::readCodeAddress(uint32_t&, uint32_t&) const { return false; }
#endif

}  // namespace sis::host
