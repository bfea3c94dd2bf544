// Shortcuts through unicorn 2.0.1 for the x86 engine, each of which leaves
// what the guest computes exactly as it was. The build links the static
// library with the linker's `--wrap` for a few of its internal functions,
// only where they are called from another of its objects (cmake/UnicornLink.cmake
// checks the version and the symbols, and links the plain shared library
// otherwise).
//
// 1. The store check without heap work. Every guest store to RAM goes from
//    the store helper through page_collection_lock,
//    tb_invalidate_phys_page_fast and page_collection_unlock. The check itself
//    (a page table lookup and, on a page with code, a bitmap test) is cheap;
//    the "collection" around it is a tree of the pages involved, built on the
//    heap by the lock and freed by the unlock. Page locks are no-ops in
//    unicorn (one CPU, one thread), so the tree is only bookkeeping, and
//    tb_invalidate_phys_page_fast never looks inside: it hands it on to be
//    freed on the one path that ends the current block (a store into the code
//    being run). So a thread lends one collection to one store after another;
//    the invalidation runs as before, with the same arguments.
//
// 2. Stores to pages where no code has run skip the check. Unicorn 2.0.1
//    keeps no record of which pages hold code, so it marks every TLB entry of
//    RAM "not dirty", which sends every store through the helper to the
//    check. A page on which no block has run holds no translated code, so
//    there the check could drop nothing: the TLB fill (wrapped) clears that
//    mark for such pages, and stores to them take the translated code's own
//    fast path. Unicorn finds the RAM behind a page of code with
//    get_page_addr_code (wrapped) before it translates a block, for each page
//    the block lies on, and when it looks a block up to run it. The first
//    such lookup of a page flushes the page's TLB entries, so from then on
//    every store to that page is checked as before. Nothing runs between
//    that lookup and the block's first run, so no store can come between.
//
// 3. The video window without the generic dispatch. An access to the window
//    goes from the helper to memory_region_dispatch_read or _write, which
//    checks it, splits it to the region's sizes and calls our callback
//    through two more layers. The helper already splits an unaligned access
//    into bytes (writes) or aligned parts, so what reaches the dispatch is
//    aligned; for the window's region (recognised by our own callback, the
//    first time unicorn dispatches to it on a CPU) an aligned access of
//    native byte order goes straight to the adapter, its bytes in address
//    order as the callback takes them. Anything else takes the real dispatch.
//    Before that, each helper looks up which of unicorn's mapped blocks holds
//    the address (memory_mapping: a call through a pointer and a search);
//    the engine maps its blocks once a CPU, each on whole 64 KB, so the
//    answer for a 64 KB granule is kept for the CPU's life.
//
// 4. The window from the translated code's own call. A load or store that
//    misses the translated code's inline TLB check calls the helper of its
//    size (helper_ret_ldub_mmu and the rest, wrapped), which looks the page
//    up again, finds the window's MMIO entry, turns it into a section and
//    dispatches (3). An access that touches the window goes from that first
//    call to the adapter, its bytes in address order, as a PC's bus puts
//    them; bytes of it outside the window go through the byte helper. The
//    engine maps nothing but the window there, and real mode has no paging,
//    so an address there is the window's. Everything else, and every store
//    while a write hook is set, takes the helper as before. (Unicorn's own
//    path loads an unaligned access as the two aligned ones around it, which
//    reads bytes the CPU did not ask for and leaves the latches of the last.)
//
// 7. Ports without the hook list. IN and OUT go from their helpers to
//    cpu_inb, cpu_outb and the rest (wrapped), which walk the instruction
//    hooks for the one of IN or OUT and call it. The engine's hooks hand the
//    port to the PC a byte at a time in address order; for a CPU that takes
//    part the wrappers do that themselves.
//
// 8. The registers a call returns with, read from the CPU's state. Reading
//    14 registers through uc_reg_read_batch goes through a switch on mode
//    and register for each, about a tenth of a small call. unicorn 2.0.1 is
//    QEMU 5.0's CPU: the state (CPUX86State) lies 0x8750 bytes into the
//    CPUState that fills the TLB (x86_reg_read adds that to uc->cpu), with
//    the 16 registers of 8 bytes first, EIP at 0x80, the stored EFLAGS at
//    0x88, the lazy flags' operation at 0xA8, DF at 0xAC and the six
//    segments of 24 bytes, their selectors first, at 0xB8. EFLAGS is put
//    together as unicorn's own read does (cpu_compute_eflags). The engine
//    compares the first calls' reads with uc_reg_read_batch before it uses
//    them, and keeps to the batch if they ever differ.

#include "host/unicorn_shortcuts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/adapter.h"
#include "platform/pc.h"

extern "C" {

struct uc_struct;
struct page_collection;
struct CPUState;
struct MemoryRegion;

// The attributes are a 32-bit struct of bit-fields, passed as an integer;
// the result of a dispatch 0 for success.
page_collection* __real_page_collection_lock_x86_64(uc_struct* uc, uint64_t start, uint64_t end);
void __real_page_collection_unlock_x86_64(page_collection* set);
void __real_tlb_set_page_with_attrs_x86_64(CPUState* cpu, uint64_t address, uint64_t physical, uint32_t attributes,
                                           int protection, int mmuIndex, uint64_t size);
MemoryRegion* __real_memory_mapping(uc_struct* uc, uint64_t address);
uint64_t __real_get_page_addr_code_x86_64(void* env, uint64_t address);
void* __real_tb_gen_code_x86_64(void* cpu, uint64_t pc, uint64_t csBase, uint32_t flags, int cflags);
uint32_t __real_memory_region_dispatch_read_x86_64(uc_struct* uc, MemoryRegion* region, uint64_t offset,
                                                   uint64_t* value, uint32_t op, uint32_t attributes);
uint32_t __real_memory_region_dispatch_write_x86_64(uc_struct* uc, MemoryRegion* region, uint64_t offset,
                                                    uint64_t value, uint32_t op, uint32_t attributes);

page_collection* __wrap_page_collection_lock_x86_64(uc_struct* uc, uint64_t start, uint64_t end);
MemoryRegion* __wrap_memory_mapping(uc_struct* uc, uint64_t address);
uint64_t __wrap_get_page_addr_code_x86_64(void* env, uint64_t address);
void* __wrap_tb_gen_code_x86_64(void* cpu, uint64_t pc, uint64_t csBase, uint32_t flags, int cflags);
void __wrap_page_collection_unlock_x86_64(page_collection* set);
void __wrap_tlb_set_page_with_attrs_x86_64(CPUState* cpu, uint64_t address, uint64_t physical, uint32_t attributes,
                                           int protection, int mmuIndex, uint64_t size);
uint32_t __wrap_memory_region_dispatch_read_x86_64(uc_struct* uc, MemoryRegion* region, uint64_t offset,
                                                   uint64_t* value, uint32_t op, uint32_t attributes);
uint32_t __wrap_memory_region_dispatch_write_x86_64(uc_struct* uc, MemoryRegion* region, uint64_t offset,
                                                    uint64_t value, uint32_t op, uint32_t attributes);

// The helpers the translated code calls for loads and stores that miss its
// inline TLB check: the environment, the guest address, (the value,) the
// operation with its MMU index, and the return address into the code.
#define SIS_LOAD_HELPER(name)                                                     \
  uint64_t __real_##name(void* env, uint64_t address, uint32_t op, uintptr_t ra); \
  uint64_t __wrap_##name(void* env, uint64_t address, uint32_t op, uintptr_t ra);
#define SIS_STORE_HELPER(name, type)                                                      \
  void __real_##name(void* env, uint64_t address, type value, uint32_t op, uintptr_t ra); \
  void __wrap_##name(void* env, uint64_t address, type value, uint32_t op, uintptr_t ra);
SIS_LOAD_HELPER(helper_ret_ldub_mmu_x86_64)
SIS_LOAD_HELPER(helper_le_lduw_mmu_x86_64)
SIS_LOAD_HELPER(helper_le_ldul_mmu_x86_64)
SIS_LOAD_HELPER(helper_le_ldq_mmu_x86_64)
SIS_STORE_HELPER(helper_ret_stb_mmu_x86_64, uint8_t)
SIS_STORE_HELPER(helper_le_stw_mmu_x86_64, uint16_t)
SIS_STORE_HELPER(helper_le_stl_mmu_x86_64, uint32_t)
SIS_STORE_HELPER(helper_le_stq_mmu_x86_64, uint64_t)
#undef SIS_LOAD_HELPER
#undef SIS_STORE_HELPER

// The arithmetic flags of the lazy flags state, for the operation given.
uint32_t cpu_cc_compute_all_x86_64(void* env, int op);

// Clears the "not dirty" mark of the page's RAM entries; flushes the page's entries.
void tlb_set_dirty_x86_64(CPUState* cpu, uint64_t address);
void tlb_flush_page_x86_64(CPUState* cpu, uint64_t address);

}  // extern "C"

namespace {

using sis::host::UnicornShortcuts;

constexpr unsigned PageBits = UnicornShortcuts::PageBits;
// A memory operation: log2 of its size in the low bits, byte swap above.
constexpr uint32_t OpSizeMask = 0x3;
constexpr uint32_t OpByteSwap = 0x8;
constexpr uint32_t Ok = 0;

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
thread_local UnicornShortcuts* Running = nullptr;
// The region being dispatched, for the window's callbacks to recognise.
thread_local const MemoryRegion* Dispatching = nullptr;

// Whether the access can go straight to the adapter; its size if so.
unsigned DirectSize(const MemoryRegion* region, uint64_t offset, uint32_t op) {
  if (Running == nullptr || !Running->isWindow(region) || (op & OpByteSwap) != 0) return 0;
  unsigned size = 1u << (op & OpSizeMask);
  return (offset & (size - 1)) == 0 ? size : 0;
}

// Whether an access of `size` bytes at `address` touches the window.
bool TouchesWindow(uint64_t address, unsigned size) {
  return address < sis::platform::Pc::WindowBase + sis::platform::Pc::WindowBytes &&
         address + size > sis::platform::Pc::WindowBase;
}
// The window's offset of an address in it, or the window's size.
uint64_t WindowOffset(uint64_t address) {
  uint64_t offset = address - sis::platform::Pc::WindowBase;
  return offset < sis::platform::Pc::WindowBytes ? offset : sis::platform::Pc::WindowBytes;
}
// An operation's MMU index with the size of a byte (the memory operation sits
// above the index's four bits, and a byte's is 0).
uint32_t ByteOp(uint32_t op) { return op & 0xF; }

// A load that touches the window, its bytes in address order: the window's to
// the adapter, any others by the byte helper.
template <unsigned Size>
uint64_t LoadBytes(void* env, uint64_t address, uint32_t op, uintptr_t ra) {
  sis::platform::Adapter& a = Running->adapter();
  uint64_t v = 0;
  for (unsigned i = 0; i < Size; ++i) {
    uint64_t at = address + i, offset = WindowOffset(at);
    uint64_t b = offset < sis::platform::Pc::WindowBytes ? a.windowRead(static_cast<uint16_t>(offset))
                                                         : __real_helper_ret_ldub_mmu_x86_64(env, at, ByteOp(op), ra);
    v |= (b & 0xFF) << (8 * i);
  }
  return v;
}

template <unsigned Size>
void StoreBytes(void* env, uint64_t address, uint64_t value, uint32_t op, uintptr_t ra) {
  sis::platform::Adapter& a = Running->adapter();
  for (unsigned i = 0; i < Size; ++i) {
    uint64_t at = address + i, offset = WindowOffset(at);
    uint8_t b = static_cast<uint8_t>(value >> (8 * i));
    if (offset < sis::platform::Pc::WindowBytes)
      a.windowWrite(static_cast<uint16_t>(offset), b);
    else
      __real_helper_ret_stb_mmu_x86_64(env, at, b, ByteOp(op), ra);
  }
}

}  // namespace

#define SIS_LOAD_HELPER(name, size)                                                                       \
  extern "C" uint64_t __wrap_##name(void* env, uint64_t address, uint32_t op, uintptr_t ra) {             \
    if (Running != nullptr && TouchesWindow(address, size)) return LoadBytes<size>(env, address, op, ra); \
    return __real_##name(env, address, op, ra);                                                           \
  }
#define SIS_STORE_HELPER(name, type, size)                                                            \
  extern "C" void __wrap_##name(void* env, uint64_t address, type value, uint32_t op, uintptr_t ra) { \
    if (Running != nullptr && Running->storesDirect()) {                                              \
      if (TouchesWindow(address, size)) return StoreBytes<size>(env, address, value, op, ra);         \
      if (Running->storeBesideCode(address, size, value)) return;                                     \
    }                                                                                                 \
    __real_##name(env, address, value, op, ra);                                                       \
  }
SIS_LOAD_HELPER(helper_ret_ldub_mmu_x86_64, 1)
SIS_LOAD_HELPER(helper_le_lduw_mmu_x86_64, 2)
SIS_LOAD_HELPER(helper_le_ldul_mmu_x86_64, 4)
SIS_LOAD_HELPER(helper_le_ldq_mmu_x86_64, 8)
SIS_STORE_HELPER(helper_ret_stb_mmu_x86_64, uint8_t, 1)
SIS_STORE_HELPER(helper_le_stw_mmu_x86_64, uint16_t, 2)
SIS_STORE_HELPER(helper_le_stl_mmu_x86_64, uint32_t, 4)
SIS_STORE_HELPER(helper_le_stq_mmu_x86_64, uint64_t, 8)
#undef SIS_LOAD_HELPER
#undef SIS_STORE_HELPER

namespace {
// A port access of `Size` bytes as the engine's hooks make it: a byte at a
// time from the port upward.
template <unsigned Size>
uint32_t PortIn(sis::platform::Pc& pc, uint32_t port) {
  uint32_t v = 0;
  for (unsigned i = 0; i < Size; ++i) v |= static_cast<uint32_t>(pc.in8(static_cast<uint16_t>(port + i))) << (8 * i);
  return v;
}
template <unsigned Size>
void PortOut(sis::platform::Pc& pc, uint32_t port, uint32_t value) {
  for (unsigned i = 0; i < Size; ++i) pc.out8(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// The port functions of each width: the PC's ports while a CPU takes part,
// unicorn's hooks otherwise.
#define SIS_PORT_FUNCTIONS(suffix, type, size)                                                                   \
  extern "C" type __real_cpu_in##suffix##_x86_64(uc_struct* uc, uint32_t port);                                  \
  extern "C" void __real_cpu_out##suffix##_x86_64(uc_struct* uc, uint32_t port, type value);                     \
  extern "C" type __wrap_cpu_in##suffix##_x86_64(uc_struct* uc, uint32_t port) {                                 \
    if (Running == nullptr || Running->pc() == nullptr) return __real_cpu_in##suffix##_x86_64(uc, port);         \
    return static_cast<type>(PortIn<size>(*Running->pc(), port));                                                \
  }                                                                                                              \
  extern "C" void __wrap_cpu_out##suffix##_x86_64(uc_struct* uc, uint32_t port, type value) {                    \
    if (Running == nullptr || Running->pc() == nullptr) return __real_cpu_out##suffix##_x86_64(uc, port, value); \
    PortOut<size>(*Running->pc(), port, value);                                                                  \
  }
SIS_PORT_FUNCTIONS(b, uint8_t, 1)
SIS_PORT_FUNCTIONS(w, uint16_t, 2)
SIS_PORT_FUNCTIONS(l, uint32_t, 4)
#undef SIS_PORT_FUNCTIONS

namespace {}  // namespace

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

extern "C" uint64_t __wrap_get_page_addr_code_x86_64(void* env, uint64_t address) {
  // Marked first: the lookup may fill the page's entry for code fetches, and
  // a fill of a code page keeps its mark.
  if (Running != nullptr) Running->codeOnPage(address);
  return __real_get_page_addr_code_x86_64(env, address);
}

// The block's guest address and size, where unicorn 2.0.1's
// TranslationBlock keeps them (checked against the address asked for; a
// block that does not match is taken to cover its page and the next).
constexpr size_t BlockPcAt = 0, BlockSizeAt = 20;

extern "C" void* __wrap_tb_gen_code_x86_64(void* cpu, uint64_t pc, uint64_t csBase, uint32_t flags, int cflags) {
  void* tb = __real_tb_gen_code_x86_64(cpu, pc, csBase, flags, cflags);
  if (Running != nullptr) {
    uint64_t at = 0;
    uint16_t size = 0;
    if (tb != nullptr) {
      std::memcpy(&at, static_cast<const char*>(tb) + BlockPcAt, sizeof at);
      std::memcpy(&size, static_cast<const char*>(tb) + BlockSizeAt, sizeof size);
    }
    bool known = tb != nullptr && at == pc && size != 0 && size <= UnicornShortcuts::PageBytes;
    Running->translated(pc, known ? size : 2 * UnicornShortcuts::PageBytes);
  }
  return tb;
}

extern "C" MemoryRegion* __wrap_memory_mapping(uc_struct* uc, uint64_t address) {
  if (Running == nullptr) return __real_memory_mapping(uc, address);
  uint64_t granule = address >> UnicornShortcuts::GranuleBits;
  if (granule >= UnicornShortcuts::Granules) return __real_memory_mapping(uc, address);
  const void*& known = Running->mapping(granule);
  if (known == nullptr) known = __real_memory_mapping(uc, address);
  return static_cast<MemoryRegion*>(const_cast<void*>(known));
}

// unicorn's own dispatch of an access to `region`, which the window's
// callbacks see as the region being dispatched.
template <typename Real>
uint32_t Dispatch(const MemoryRegion* region, Real real) {
  const MemoryRegion* outer = Dispatching;
  Dispatching = region;
  uint32_t result = real();
  Dispatching = outer;
  return result;
}

extern "C" uint32_t __wrap_memory_region_dispatch_read_x86_64(uc_struct* uc, MemoryRegion* region, uint64_t offset,
                                                              uint64_t* value, uint32_t op, uint32_t attributes) {
  if (unsigned size = DirectSize(region, offset, op)) {
    sis::platform::Adapter& a = Running->adapter();
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i)
      v |= static_cast<uint64_t>(a.windowRead(static_cast<uint16_t>(offset + i))) << (8 * i);
    *value = v;
    return Ok;
  }
  return Dispatch(region,
                  [&] { return __real_memory_region_dispatch_read_x86_64(uc, region, offset, value, op, attributes); });
}

extern "C" uint32_t __wrap_memory_region_dispatch_write_x86_64(uc_struct* uc, MemoryRegion* region, uint64_t offset,
                                                               uint64_t value, uint32_t op, uint32_t attributes) {
  if (unsigned size = DirectSize(region, offset, op)) {
    sis::platform::Adapter& a = Running->adapter();
    for (unsigned i = 0; i < size; ++i)
      a.windowWrite(static_cast<uint16_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
    return Ok;
  }
  return Dispatch(
      region, [&] { return __real_memory_region_dispatch_write_x86_64(uc, region, offset, value, op, attributes); });
}

namespace sis::host {

void UnicornShortcuts::enter(bool skipStoreCheck) {
  skipStoreCheck_ = skipStoreCheck;
  Running = this;
}
void UnicornShortcuts::leave() { Running = nullptr; }

void UnicornShortcuts::windowDispatched() {
  if (Running != nullptr && Dispatching != nullptr) Running->window_ = Dispatching;
}

void UnicornShortcuts::filled(void* cpu, uint64_t address) {
  cpu_ = cpu;
  uint64_t page = address >> PageBits;
  // Only an entry of RAM carries the mark alone; the window's (MMIO) and
  // read-only ones are left as they are.
  if (skipStoreCheck_ && page < Pages && !code_[page]) tlb_set_dirty_x86_64(static_cast<CPUState*>(cpu), address);
}

void UnicornShortcuts::translated(uint64_t address, uint64_t size) {
  ++changes_;
  for (uint64_t at = address, end = address + size; at < end;) {
    uint64_t page = at >> PageBits;
    uint64_t pageEnd = (page + 1) << PageBits;
    uint64_t stop = end < pageEnd ? end : pageEnd;
    if (page < Pages) {
      CodeSpan& c = spans_[page];
      c.begin = std::min<uint16_t>(c.begin, static_cast<uint16_t>(at - (page << PageBits)));
      c.end = std::max<uint16_t>(c.end, static_cast<uint16_t>(stop - (page << PageBits)));
    }
    at = stop;
  }
}

// How `size` bytes at `address` meet translated code: on no page with code,
// beside it on each page with code they touch, or (possibly) on it.
UnicornShortcuts::Meets UnicornShortcuts::meets(uint64_t address, unsigned size) const {
  uint64_t first = address >> PageBits, last = (address + size - 1) >> PageBits;
  if (last >= Pages) return Meets::Code;
  Meets m = Meets::NoCodePage;
  for (uint64_t page = first; page <= last; ++page) {
    if (!code_[page]) continue;
    const CodeSpan& c = spans_[page];
    uint64_t base = page << PageBits;
    uint64_t begin = std::max(address, base) - base, end = std::min(address + size, base + PageBytes) - base;
    if (c.begin >= c.end || (begin < c.end && end > c.begin)) return Meets::Code;
    m = Meets::Beside;
  }
  return m;
}

bool UnicornShortcuts::storeBesideCode(uint64_t address, unsigned size, uint64_t value) {
  // Each page the store touches holds no code where it lands; one of them at
  // least holds code (on a page with none the helper fills its TLB entry,
  // after which its stores take the fast path).
  if (ram_ == nullptr || meets(address, size) != Meets::Beside) return false;
  // The engine maps low memory and the memory above the window by pointer,
  // and the 64 KB past 1 MB over the first 64 KB again; the caller has left
  // the window out.
  for (unsigned i = 0; i < size; ++i) {
    uint64_t at = address + i;
    ram_[at < platform::Pc::MemoryBytes ? at : at - platform::Pc::MemoryBytes] = static_cast<uint8_t>(value >> (8 * i));
  }
  return true;
}

bool UnicornShortcuts::holdsCode(uint64_t address, unsigned size) const { return meets(address, size) == Meets::Code; }

namespace {

constexpr size_t StateInCpu = 0x8750;
constexpr size_t RegisterBytes = 8, EipAt = 0x80, EflagsAt = 0x88, CcOpAt = 0xA8, DfAt = 0xAC;
constexpr size_t SegmentsAt = 0xB8, SegmentBytes = 24;
// QEMU's register and segment numbers.
enum { Eax, Ecx, Edx, Ebx, Esp, Ebp, Esi, Edi };
enum { Es, Cs, Ss, Ds };
// The stored EFLAGS keeps the arithmetic flags and DF elsewhere.
constexpr uint32_t StoredFlags = 0xFFFFF32Au, DirectionFlag = 0x400u;

uint32_t Low32(const uint8_t* state, size_t at) {
  uint32_t v;
  std::memcpy(&v, state + at, sizeof v);
  return v;
}
uint32_t Selector(const uint8_t* state, int segment) {
  return Low32(state, SegmentsAt + static_cast<size_t>(segment) * SegmentBytes) & 0xFFFFu;
}

}  // namespace

bool UnicornShortcuts::readRegisters(Registers& r) const {
  if (cpu_ == nullptr) return false;
  uint8_t* state = static_cast<uint8_t*>(cpu_) + StateInCpu;
  auto reg = [state](int n) { return Low32(state, static_cast<size_t>(n) * RegisterBytes); };
  r.eax = reg(Eax);
  r.ebx = reg(Ebx);
  r.ecx = reg(Ecx);
  r.edx = reg(Edx);
  r.esi = reg(Esi);
  r.edi = reg(Edi);
  r.ebp = reg(Ebp);
  r.esp = reg(Esp);
  r.ss = Selector(state, Ss);
  r.ds = Selector(state, Ds);
  r.es = Selector(state, Es);
  r.cs = Selector(state, Cs);
  r.eip = Low32(state, EipAt);
  r.eflags = (Low32(state, EflagsAt) & StoredFlags) |
             cpu_cc_compute_all_x86_64(state, static_cast<int>(Low32(state, CcOpAt))) |
             (Low32(state, DfAt) & DirectionFlag);
  return true;
}

bool UnicornShortcuts::readCodeAddress(uint32_t& cs, uint32_t& eip) const {
  if (cpu_ == nullptr) return false;
  const uint8_t* state = static_cast<const uint8_t*>(cpu_) + StateInCpu;
  cs = Selector(state, Cs);
  eip = Low32(state, EipAt);
  return true;
}

void UnicornShortcuts::markCode(uint64_t page) {
  code_[page] = true;
  ++changes_;
  // No fill yet on this CPU, so no entry to flush.
  if (cpu_ != nullptr) tlb_flush_page_x86_64(static_cast<CPUState*>(cpu_), page << PageBits);
}

}  // namespace sis::host
