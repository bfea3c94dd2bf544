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
// the same arguments, on every store. Only for unicorn 2.0.1, whose
// internals this relies on; CMakeLists.txt checks the version and the
// symbols and links the plain shared library otherwise.
#include <cstdint>

extern "C" {

struct uc_struct;
struct page_collection;

page_collection* __real_page_collection_lock_x86_64(uc_struct* uc, uint64_t start, uint64_t end);
void __real_page_collection_unlock_x86_64(page_collection* set);
page_collection* __wrap_page_collection_lock_x86_64(uc_struct* uc, uint64_t start, uint64_t end);
void __wrap_page_collection_unlock_x86_64(page_collection* set);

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
