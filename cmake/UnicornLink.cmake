# How the harness links unicorn. With exactly unicorn 2.0.1's static library,
# a few of its internal functions on the paths of a guest store and of an
# access to the video window are wrapped by the linker, so that those cost
# less and compute the same (src/host/unicorn_shortcuts.cpp says what and
# why); any other version, or no static library, links the plain shared
# library and every access takes unicorn's own path.
#
# Sets SIS_UNICORN_SHORTCUTS (ON when wrapped) and defines
# sis_link_unicorn(TARGET).

option(SIS_X86_SHORTCUTS "Link unicorn 2.0.1's static library with the x86 engine's shortcuts through it, when found" ON)

find_library(SIS_UNICORN unicorn REQUIRED)
find_library(SIS_UNICORN_STATIC NAMES libunicorn.a)
find_package(Threads REQUIRED)

set(SIS_UNICORN_WRAPPED page_collection_lock_x86_64 page_collection_unlock_x86_64 tlb_set_page_with_attrs_x86_64
    memory_region_dispatch_read_x86_64 memory_region_dispatch_write_x86_64 memory_mapping get_page_addr_code_x86_64
    helper_ret_ldub_mmu_x86_64 helper_le_lduw_mmu_x86_64 helper_le_ldul_mmu_x86_64 helper_le_ldq_mmu_x86_64
    helper_ret_stb_mmu_x86_64 helper_le_stw_mmu_x86_64 helper_le_stl_mmu_x86_64 helper_le_stq_mmu_x86_64
    tb_gen_code_x86_64 cpu_inb_x86_64 cpu_inw_x86_64 cpu_inl_x86_64 cpu_outb_x86_64 cpu_outw_x86_64 cpu_outl_x86_64)
set(SIS_UNICORN_SHORTCUTS OFF)
if(SIS_X86_SHORTCUTS AND SIS_UNICORN_STATIC)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LIBRARIES ${SIS_UNICORN_STATIC} Threads::Threads m)
  set(CMAKE_REQUIRED_LINK_OPTIONS)
  foreach(sym ${SIS_UNICORN_WRAPPED})
    list(APPEND CMAKE_REQUIRED_LINK_OPTIONS "LINKER:--wrap=${sym}")
  endforeach()
  check_cxx_source_compiles([=[
#include <unicorn/unicorn.h>
#include <cstdint>
#if UC_API_MAJOR != 2 || UC_API_MINOR != 0 || UC_API_PATCH != 1
#error not unicorn 2.0.1
#endif
struct uc_struct;
struct page_collection;
extern "C" page_collection* __real_page_collection_lock_x86_64(uc_struct*, uint64_t, uint64_t);
extern "C" void __real_page_collection_unlock_x86_64(page_collection*);
extern "C" page_collection* __wrap_page_collection_lock_x86_64(uc_struct* uc, uint64_t s, uint64_t e) {
  return __real_page_collection_lock_x86_64(uc, s, e);
}
extern "C" void __wrap_page_collection_unlock_x86_64(page_collection* p) { __real_page_collection_unlock_x86_64(p); }
struct CPUState;
extern "C" void __real_tlb_set_page_with_attrs_x86_64(CPUState*, uint64_t, uint64_t, uint32_t, int, int, uint64_t);
extern "C" void tlb_set_dirty_x86_64(CPUState*, uint64_t);
extern "C" void tlb_flush_page_x86_64(CPUState*, uint64_t);
extern "C" void __wrap_tlb_set_page_with_attrs_x86_64(CPUState* c, uint64_t a, uint64_t p, uint32_t t, int r, int m,
                                                      uint64_t s) {
  __real_tlb_set_page_with_attrs_x86_64(c, a, p, t, r, m, s);
  tlb_set_dirty_x86_64(c, a);
  tlb_flush_page_x86_64(c, a);
}
struct MemoryRegion;
extern "C" MemoryRegion* __real_memory_mapping(uc_struct*, uint64_t);
extern "C" MemoryRegion* __wrap_memory_mapping(uc_struct* u, uint64_t a) { return __real_memory_mapping(u, a); }
extern "C" uint32_t __real_memory_region_dispatch_read_x86_64(uc_struct*, MemoryRegion*, uint64_t, uint64_t*, uint32_t,
                                                              uint32_t);
extern "C" uint32_t __real_memory_region_dispatch_write_x86_64(uc_struct*, MemoryRegion*, uint64_t, uint64_t, uint32_t,
                                                               uint32_t);
extern "C" uint32_t __wrap_memory_region_dispatch_read_x86_64(uc_struct* u, MemoryRegion* r, uint64_t o, uint64_t* v,
                                                              uint32_t p, uint32_t a) {
  return __real_memory_region_dispatch_read_x86_64(u, r, o, v, p, a);
}
extern "C" uint32_t __wrap_memory_region_dispatch_write_x86_64(uc_struct* u, MemoryRegion* r, uint64_t o, uint64_t v,
                                                               uint32_t p, uint32_t a) {
  return __real_memory_region_dispatch_write_x86_64(u, r, o, v, p, a);
}
extern "C" uint64_t __real_get_page_addr_code_x86_64(void*, uint64_t);
extern "C" uint64_t __wrap_get_page_addr_code_x86_64(void* e, uint64_t a) { return __real_get_page_addr_code_x86_64(e, a); }
// One line each: CMake takes a backslash at a line's end as its own.
#define LOAD(n) extern "C" uint64_t __real_##n(void*, uint64_t, uint32_t, uintptr_t); extern "C" uint64_t __wrap_##n(void* e, uint64_t a, uint32_t o, uintptr_t r) { return __real_##n(e, a, o, r); }
#define STORE(n, t) extern "C" void __real_##n(void*, uint64_t, t, uint32_t, uintptr_t); extern "C" void __wrap_##n(void* e, uint64_t a, t v, uint32_t o, uintptr_t r) { __real_##n(e, a, v, o, r); }
LOAD(helper_ret_ldub_mmu_x86_64) LOAD(helper_le_lduw_mmu_x86_64) LOAD(helper_le_ldul_mmu_x86_64)
LOAD(helper_le_ldq_mmu_x86_64) STORE(helper_ret_stb_mmu_x86_64, uint8_t) STORE(helper_le_stw_mmu_x86_64, uint16_t)
STORE(helper_le_stl_mmu_x86_64, uint32_t) STORE(helper_le_stq_mmu_x86_64, uint64_t)
extern "C" void* __real_tb_gen_code_x86_64(void*, uint64_t, uint64_t, uint32_t, int);
extern "C" void* __wrap_tb_gen_code_x86_64(void* c, uint64_t p, uint64_t b, uint32_t f, int x) {
  return __real_tb_gen_code_x86_64(c, p, b, f, x);
}
#define IN(n, t) extern "C" t __real_##n(uc_struct*, uint32_t); extern "C" t __wrap_##n(uc_struct* u, uint32_t p) { return __real_##n(u, p); }
#define OUT(n, t) extern "C" void __real_##n(uc_struct*, uint32_t, t); extern "C" void __wrap_##n(uc_struct* u, uint32_t p, t v) { __real_##n(u, p, v); }
IN(cpu_inb_x86_64, uint8_t) IN(cpu_inw_x86_64, uint16_t) IN(cpu_inl_x86_64, uint32_t)
OUT(cpu_outb_x86_64, uint8_t) OUT(cpu_outw_x86_64, uint16_t) OUT(cpu_outl_x86_64, uint32_t)
extern "C" uint32_t cpu_cc_compute_all_x86_64(void*, int);
int main() {
  // The flags of the registers read from the CPU's state come from here.
  void* volatile flags = reinterpret_cast<void*>(&cpu_cc_compute_all_x86_64);
  (void)flags;
  uc_engine* uc = nullptr;
  return uc_open(UC_ARCH_X86, UC_MODE_16, &uc) == UC_ERR_OK ? uc_close(uc) : 1;
}
]=] SIS_UNICORN_2_0_1_INTERNALS)
  unset(CMAKE_REQUIRED_LIBRARIES)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(SIS_UNICORN_2_0_1_INTERNALS)
    set(SIS_UNICORN_SHORTCUTS ON)
  else()
    # With 2.0.1 itself the check must pass: a failure there is a fault of
    # the check or of the wrappers, not a reason to build the slow engine.
    check_cxx_source_compiles([=[
#include <unicorn/unicorn.h>
#if UC_API_MAJOR != 2 || UC_API_MINOR != 0 || UC_API_PATCH != 1
#error not unicorn 2.0.1
#endif
int main() { return 0; }
]=] SIS_UNICORN_IS_2_0_1)
    if(SIS_UNICORN_IS_2_0_1)
      message(FATAL_ERROR "x86 engine: unicorn 2.0.1 is here but the check of its internals failed "
                          "(CMakeFiles/CMakeError.log has why); -DSIS_X86_SHORTCUTS=OFF builds without the shortcuts")
    endif()
  endif()
endif()
message(STATUS "x86 engine: shortcuts through unicorn 2.0.1: ${SIS_UNICORN_SHORTCUTS}")

function(sis_link_unicorn target)
  if(SIS_UNICORN_SHORTCUTS)
    target_link_libraries(${target} PUBLIC ${SIS_UNICORN_STATIC} Threads::Threads m)
    foreach(sym ${SIS_UNICORN_WRAPPED})
      # --undefined pulls the wrappers out of the harness's archive, which the
      # linker reads before unicorn's.
      target_link_options(${target} INTERFACE "LINKER:--wrap=${sym}" "LINKER:--undefined=__wrap_${sym}")
    endforeach()
    # Public: the header's inline members depend on it.
    target_compile_definitions(${target} PUBLIC SIS_UNICORN_SHORTCUTS=1)
  else()
    target_link_libraries(${target} PUBLIC ${SIS_UNICORN})
  endif()
endfunction()
