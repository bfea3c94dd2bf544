// The store check of unicorn 2.0.1 without its heap work.
//
// In that version every guest store to RAM goes from the store helper through
// page_collection_lock, tb_invalidate_phys_page_fast and
// page_collection_unlock, whether or not the page holds translated code. The
// check itself (a page table lookup and, on a page with code, a bitmap test)
// is cheap; the "collection" around it is not: a tree of the pages involved,
// built on the heap by the lock and freed by the unlock. Page locks are no-ops
// in unicorn (one CPU, one thread), so the tree is only bookkeeping, and
// tb_invalidate_phys_page_fast reads nothing of it: it hands it on to be freed
// on the one path that ends the current block (a store into the code being
// run), and never looks inside.
//
// The build links the static library with `--wrap` for the store path's two
// calls (the store helper's own calls only; unicorn's other users of the
// collection keep the real functions), so a thread lends the same collection
// to one store after another. The invalidation runs exactly as before, with
// the same arguments, on every store that reaches it.
//
// Most stores need not reach it at all. Unicorn 2.0.1 keeps no record of
// which pages hold code, so it marks every TLB entry of RAM "not dirty",
// which sends every store through the helper to the check. A page on which
// no block has run holds no translated code, so there the check can drop
// nothing: the TLB fill (wrapped too) clears that mark for such pages, and
// stores to them take the translated code's own fast path. The engine's
// block hook, which sees every block before it runs, flushes a page's TLB
// entry the first time code runs on it (StorePages), so from then on every
// store to that page is checked as before. Translating a block runs no guest
// code, so no store comes between a block's translation and its hook.
//
// Only for unicorn 2.0.1, whose internals this relies on; cmake/UnicornLink.cmake
// checks the version and the symbols and links the plain shared library
// otherwise.
#include "host/unicorn_store_check.h"

#include <cstdint>

extern "C" {

struct uc_struct;
struct page_collection;
struct CPUState;

page_collection* __real_page_collection_lock_x86_64(uc_struct* uc, uint64_t start, uint64_t end);
void __real_page_collection_unlock_x86_64(page_collection* set);
page_collection* __wrap_page_collection_lock_x86_64(uc_struct* uc, uint64_t start, uint64_t end);
void __wrap_page_collection_unlock_x86_64(page_collection* set);

// The attributes are a 32-bit struct of bit-fields, passed as an integer.
void __real_tlb_set_page_with_attrs_x86_64(CPUState* cpu, uint64_t address, uint64_t physical, uint32_t attributes,
                                           int protection, int mmuIndex, uint64_t size);
void __wrap_tlb_set_page_with_attrs_x86_64(CPUState* cpu, uint64_t address, uint64_t physical, uint32_t attributes,
                                           int protection, int mmuIndex, uint64_t size);
// Clears the "not dirty" mark of the page's RAM entries; flushes the page's entries.
void tlb_set_dirty_x86_64(CPUState* cpu, uint64_t address);
void tlb_flush_page_x86_64(CPUState* cpu, uint64_t address);

}  // extern "C"

namespace {

constexpr unsigned PageBits = 12;

// The collection a thread lends out; `lent` while a store holds it.
struct SpareCollection {
  page_collection* set = nullptr;
  bool lent = false;
  ~SpareCollection() {
    if (set != nullptr && !lent) __real_page_collection_unlock_x86_64(set);
  }
};

thread_local SpareCollection Spare;

// The CPU running on this thread, if it takes part.
thread_local sis::host::StorePages* Running = nullptr;

}  // namespace

extern "C" page_collection* __wrap_page_collection_lock_x86_64(uc_struct* uc, uint64_t start, uint64_t end) {
  // A range that ends before it starts: the real lock reports it as before.
  if ((start >> PageBits) > (end >> PageBits)) return __real_page_collection_lock_x86_64(uc, start, end);
  // Still lent: the store that had it never came back to the unlock. A store
  // into the block being run frees the collection itself before it leaves
  // the block; so it is gone, never to be touched again, and a new one is
  // made.
  if (Spare.set == nullptr || Spare.lent) Spare.set = __real_page_collection_lock_x86_64(uc, start, end);
  Spare.lent = true;
  return Spare.set;
}

extern "C" void __wrap_page_collection_unlock_x86_64(page_collection* set) {
  if (set == Spare.set && Spare.lent) {
    Spare.lent = false;
    return;
  }
  __real_page_collection_unlock_x86_64(set);
}

extern "C" void __wrap_tlb_set_page_with_attrs_x86_64(CPUState* cpu, uint64_t address, uint64_t physical,
                                                      uint32_t attributes, int protection, int mmuIndex,
                                                      uint64_t size) {
  __real_tlb_set_page_with_attrs_x86_64(cpu, address, physical, attributes, protection, mmuIndex, size);
  if (Running != nullptr) Running->filled(cpu, address);
}

namespace sis::host {

void StorePages::enter() { Running = this; }
void StorePages::leave() { Running = nullptr; }

void StorePages::filled(void* cpu, uint64_t address) {
  cpu_ = cpu;
  uint64_t page = address >> PageBits;
  // Only an entry of RAM carries the mark alone; the window's (MMIO) and
  // read-only ones are left as they are.
  if (page < Pages && !code_[page]) tlb_set_dirty_x86_64(static_cast<CPUState*>(cpu), address);
}

void StorePages::markCode(uint64_t first, uint64_t last) {
  for (uint64_t page = first; page <= last && page < Pages; ++page) {
    if (code_[page]) continue;
    code_[page] = true;
    // No fill yet on this CPU, so no entry to flush.
    if (cpu_ != nullptr) tlb_flush_page_x86_64(static_cast<CPUState*>(cpu_), page << PageBits);
  }
}

}  // namespace sis::host
