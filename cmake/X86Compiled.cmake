# The image's blocks compiled ahead of time for the x86 engine's interpreter
# tier (src/host/x86_compiled.h): sis_x86_aot, built from the interpreter's
# own decoder, writes them from the linked image as C++ in parts that build
# in parallel. SIS_X86_AOT=OFF builds the engine without them. The sanitizer
# build goes without: GCC's undefined-behaviour checks cannot take a handler's
# address as a constant, and the compiled code is the interpreter's handlers,
# which that build runs and checks on their own.
if(SIS_SANITIZE)
  set(SIS_X86_AOT_DEFAULT OFF)
else()
  set(SIS_X86_AOT_DEFAULT ON)
endif()
option(SIS_X86_AOT "Compile the real-mode image's blocks ahead of time for the x86 engine" ${SIS_X86_AOT_DEFAULT})
set(SIS_X86_AOT_SOURCES)
if(NOT SIS_X86_AOT)
  set(SIS_X86_AOT_SOURCES ${PROJECT_SOURCE_DIR}/src/host/x86_compiled_none.cpp)
  return()
endif()

# The tool itself runs without compiled blocks: it links the stand-in table.
add_executable(sis_x86_aot src/apps/x86_aot.cpp src/host/x86_interpreter.cpp src/host/x86_compiled_none.cpp
                           ${SIS_RM_SYMBOLS_CPP})
target_include_directories(sis_x86_aot PRIVATE src)
target_link_libraries(sis_x86_aot PRIVATE sis_platform)

set(SIS_AOT_DIR ${CMAKE_BINARY_DIR}/x86_aot)
file(MAKE_DIRECTORY ${SIS_AOT_DIR})
set(SIS_AOT_PARTS 8)
set(SIS_AOT_SYMBOLS ${SIS_AOT_DIR}/driver16.syms)
set(SIS_X86_AOT_SOURCES ${SIS_AOT_DIR}/x86_blocks_table.cpp)
math(EXPR last "${SIS_AOT_PARTS} - 1")
foreach(part RANGE ${last})
  list(APPEND SIS_X86_AOT_SOURCES ${SIS_AOT_DIR}/x86_blocks_${part}.cpp)
endforeach()
add_custom_command(OUTPUT ${SIS_X86_AOT_SOURCES}
  COMMAND ${SIS_NM} -S --defined-only ${SIS_RM_ELF} > ${SIS_AOT_SYMBOLS}
  COMMAND sis_x86_aot ${SIS_RM_BIN} ${SIS_AOT_SYMBOLS} ${SIS_AOT_DIR} ${SIS_AOT_PARTS}
  DEPENDS sis_x86_aot ${SIS_RM_BIN}
  COMMENT "compiling the real-mode image's blocks to C++"
  VERBATIM)
# Generated code needs no debug information, and builds much faster without.
set_source_files_properties(${SIS_X86_AOT_SOURCES} PROPERTIES COMPILE_OPTIONS "-g0")
