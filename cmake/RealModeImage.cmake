# The driver core compiled a second time, as 16-bit x86 code for the DOS image:
# g++ -m16, freestanding, no runtime library, linked at offset 0 by our own
# linker script, then embedded into the harness as the image it loads.

set(SIS_RM_DIR ${CMAKE_BINARY_DIR}/realmode)
file(MAKE_DIRECTORY ${SIS_RM_DIR})
# The image is GCC's 16-bit code whichever compiler builds the rest (clang
# for the fuzzer, Emscripten's for the web build).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(SIS_RM_CXX ${CMAKE_CXX_COMPILER})
else()
  find_program(SIS_RM_CXX NAMES g++ REQUIRED)
endif()
find_program(SIS_LD NAMES ld REQUIRED)
find_program(SIS_OBJCOPY NAMES objcopy REQUIRED)

set(SIS_RM_FLAGS
  -m16 -march=i386 -std=c++20 -malign-data=abi -fomit-frame-pointer -mregparm=3
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-stack-protector
  -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections
  -Wall -Wextra -Werror
  -DSIS_REAL_MODE -I${PROJECT_SOURCE_DIR}/src)

# On the emulated CPU every store to memory is costly, so the figures are
# compiled for speed (inlined helpers keep their values in registers) and the
# entry adapters, which run once a call, for the least size: together they
# keep the code within its 64 KB. Bit images and bold lines, whose x86 time
# stays far below ten times native's either way, are compiled for size too,
# for room to inline the world figures' steps and walk thick world arcs in 32
# bits. Alignment padding buys the emulated CPU nothing. The world figures,
# the text and the entry adapters also keep their stack frames to the 386's
# own 4-byte alignment, which spares them their padding; elsewhere that
# changed which registers the loops keep and made vertical lines and bit
# images up to twice as slow on the x86 engine.
set(SIS_RM_SPEED_FLAGS -O2 -fno-align-functions -fno-align-jumps -fno-align-loops -fno-align-labels)
set(SIS_RM_SIZE_FLAGS -Os)
set(SIS_RM_SMALLEST_FLAGS -Oz)
set(SIS_RM_PACKED_STACK -mpreferred-stack-boundary=2)

set(SIS_RM_SOURCES ${SIS_DRIVER_SOURCES}
  ${PROJECT_SOURCE_DIR}/src/realmode/entry.cpp
  ${PROJECT_SOURCE_DIR}/src/realmode/runtime.cpp)

set(SIS_RM_OBJECTS)
foreach(src ${SIS_RM_SOURCES})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${src})
  string(REPLACE "/" "_" obj ${rel})
  set(obj ${SIS_RM_DIR}/${obj}.o)
  set(optimize ${SIS_RM_SPEED_FLAGS})
  if(rel STREQUAL "driver/text/cursor.cpp")
    # The cursor's sprite, redrawn at every move of the mouse.
  elseif(rel MATCHES "^(driver/world|driver/text|realmode)/" OR
     rel MATCHES "^driver/figures/(bit_image|bold_lines)[.]cpp$")
    set(optimize ${SIS_RM_SIZE_FLAGS})
  elseif(rel MATCHES "^driver/frame/")
    set(optimize ${SIS_RM_SMALLEST_FLAGS})
  endif()
  if(rel MATCHES "^(driver/frame|driver/world|driver/text|realmode)/" AND NOT rel MATCHES "^driver/(text/cursor|world/world_grid)[.]cpp$")
    list(APPEND optimize ${SIS_RM_PACKED_STACK})
  endif()
  add_custom_command(OUTPUT ${obj}
    COMMAND ${SIS_RM_CXX} ${SIS_RM_FLAGS} ${optimize} -MD -MF ${obj}.d -c ${src} -o ${obj}
    DEPENDS ${src}
    DEPFILE ${obj}.d
    COMMENT "real-mode ${rel}"
    VERBATIM)
  list(APPEND SIS_RM_OBJECTS ${obj})
endforeach()

set(SIS_RM_FRAME ${SIS_RM_DIR}/frame.o)
add_custom_command(OUTPUT ${SIS_RM_FRAME}
  COMMAND ${SIS_RM_CXX} -m16 -c ${PROJECT_SOURCE_DIR}/src/realmode/frame.S -o ${SIS_RM_FRAME}
  DEPENDS ${PROJECT_SOURCE_DIR}/src/realmode/frame.S
  COMMENT "real-mode frame"
  VERBATIM)

set(SIS_RM_LDS ${PROJECT_SOURCE_DIR}/src/realmode/driver16.ld)
set(SIS_RM_ELF ${SIS_RM_DIR}/driver16.elf)
set(SIS_RM_BIN ${SIS_RM_DIR}/driver16.bin)
add_custom_command(OUTPUT ${SIS_RM_BIN}
  COMMAND ${SIS_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments -T ${SIS_RM_LDS} -Map ${SIS_RM_DIR}/driver16.map
          -o ${SIS_RM_ELF} ${SIS_RM_FRAME} ${SIS_RM_OBJECTS}
  COMMAND ${SIS_OBJCOPY} -O binary ${SIS_RM_ELF} ${SIS_RM_BIN}
  DEPENDS ${SIS_RM_FRAME} ${SIS_RM_OBJECTS} ${SIS_RM_LDS}
  COMMENT "linking the real-mode driver image"
  VERBATIM)

# The offsets of the image's labelled instructions, from the link's symbols,
# for the x86 engine (see docs/realmode.md, "The video window").
find_program(SIS_NM NAMES nm REQUIRED)
set(SIS_RM_IMAGE_CPP ${SIS_RM_DIR}/realmode_image.cpp)
set(SIS_RM_SYMBOLS_CPP ${SIS_RM_DIR}/realmode_symbols.cpp)
set(SIS_RM_EMBED ${SIS_RM_IMAGE_CPP} ${SIS_RM_SYMBOLS_CPP})
add_custom_command(OUTPUT ${SIS_RM_IMAGE_CPP}
  COMMAND ${CMAKE_COMMAND} -DIN=${SIS_RM_BIN} -DOUT=${SIS_RM_IMAGE_CPP} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedBinary.cmake
  DEPENDS ${SIS_RM_BIN} ${PROJECT_SOURCE_DIR}/cmake/EmbedBinary.cmake
  COMMENT "embedding the real-mode driver image"
  VERBATIM)
add_custom_command(OUTPUT ${SIS_RM_SYMBOLS_CPP}
  COMMAND ${CMAKE_COMMAND} -DNM=${SIS_NM} -DIN=${SIS_RM_ELF} -DOUT=${SIS_RM_SYMBOLS_CPP}
          -P ${PROJECT_SOURCE_DIR}/cmake/ImageSymbols.cmake
  DEPENDS ${SIS_RM_BIN} ${PROJECT_SOURCE_DIR}/cmake/ImageSymbols.cmake
  COMMENT "listing the real-mode image's store runs"
  VERBATIM)
