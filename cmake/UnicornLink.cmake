# How the harness links unicorn. Unicorn 2.0.1 builds and frees a small tree
# on the heap for every guest store to RAM (src/host/unicorn_store_check.cpp
# says why and what is done about it). With exactly that version's static
# library, the store path's two calls are wrapped by the linker so that the
# check runs as before without the heap work; any other version, or no static
# library, links the plain shared library.
#
# Sets SIS_UNICORN_STORE_CHECK (ON when wrapped) and defines
# sis_link_unicorn(TARGET).

find_library(SIS_UNICORN unicorn REQUIRED)
find_library(SIS_UNICORN_STATIC NAMES libunicorn.a)
find_package(Threads REQUIRED)

set(SIS_UNICORN_WRAPPED page_collection_lock_x86_64 page_collection_unlock_x86_64 tlb_set_page_with_attrs_x86_64)
set(SIS_UNICORN_STORE_CHECK OFF)
if(SIS_UNICORN_STATIC)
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
int main() {
  uc_engine* uc = nullptr;
  return uc_open(UC_ARCH_X86, UC_MODE_16, &uc) == UC_ERR_OK ? uc_close(uc) : 1;
}
]=] SIS_UNICORN_2_0_1_WRAPPABLE)
  unset(CMAKE_REQUIRED_LIBRARIES)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(SIS_UNICORN_2_0_1_WRAPPABLE)
    set(SIS_UNICORN_STORE_CHECK ON)
  endif()
endif()
message(STATUS "x86 engine: unicorn store check without heap work: ${SIS_UNICORN_STORE_CHECK}")

function(sis_link_unicorn target)
  if(SIS_UNICORN_STORE_CHECK)
    target_link_libraries(${target} PUBLIC ${SIS_UNICORN_STATIC} Threads::Threads m)
    foreach(sym ${SIS_UNICORN_WRAPPED})
      # --undefined pulls the wrappers out of the harness's archive, which the
      # linker reads before unicorn's.
      target_link_options(${target} INTERFACE "LINKER:--wrap=${sym}" "LINKER:--undefined=__wrap_${sym}")
    endforeach()
    target_compile_definitions(${target} PRIVATE SIS_UNICORN_STORE_CHECK=1)
  else()
    target_link_libraries(${target} PUBLIC ${SIS_UNICORN})
  endif()
endfunction()
