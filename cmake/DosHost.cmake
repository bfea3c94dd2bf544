# The DOS host that runs the driver image inside DOSBox: a .COM program built
# with the same -m16 compiler as the image, linked at 0x100 by its own linker
# script, then embedded into the harness, which writes it beside the image.

set(SIS_DH_DIR ${CMAKE_BINARY_DIR}/doshost)
file(MAKE_DIRECTORY ${SIS_DH_DIR})
set(SIS_DH_SRC ${PROJECT_SOURCE_DIR}/src/doshost)

add_custom_command(OUTPUT ${SIS_DH_DIR}/host.o
  COMMAND ${SIS_RM_CXX} ${SIS_RM_FLAGS} -MD -MF ${SIS_DH_DIR}/host.o.d -c ${SIS_DH_SRC}/host.cpp -o ${SIS_DH_DIR}/host.o
  DEPENDS ${SIS_DH_SRC}/host.cpp
  DEPFILE ${SIS_DH_DIR}/host.o.d
  COMMENT "DOS host"
  VERBATIM)
add_custom_command(OUTPUT ${SIS_DH_DIR}/start.o
  COMMAND ${SIS_RM_CXX} -m16 -c ${SIS_DH_SRC}/start.S -o ${SIS_DH_DIR}/start.o
  DEPENDS ${SIS_DH_SRC}/start.S
  COMMENT "DOS host start"
  VERBATIM)
set(SIS_DH_COM ${SIS_DH_DIR}/sishost.com)
add_custom_command(OUTPUT ${SIS_DH_COM}
  COMMAND ${SIS_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments -T ${SIS_DH_SRC}/doshost.ld
          -Map ${SIS_DH_DIR}/sishost.map -o ${SIS_DH_DIR}/sishost.elf ${SIS_DH_DIR}/start.o ${SIS_DH_DIR}/host.o
  COMMAND ${SIS_OBJCOPY} -O binary -j .text -j .rodata -j .data ${SIS_DH_DIR}/sishost.elf ${SIS_DH_COM}
  DEPENDS ${SIS_DH_DIR}/start.o ${SIS_DH_DIR}/host.o ${SIS_DH_SRC}/doshost.ld
  COMMENT "linking the DOS host"
  VERBATIM)
set(SIS_DH_EMBED ${SIS_DH_DIR}/doshost_image.cpp)
add_custom_command(OUTPUT ${SIS_DH_EMBED}
  COMMAND ${CMAKE_COMMAND} -DIN=${SIS_DH_COM} -DOUT=${SIS_DH_EMBED} -DNAME=DosHost -P ${PROJECT_SOURCE_DIR}/cmake/EmbedBinary.cmake
  DEPENDS ${SIS_DH_COM} ${PROJECT_SOURCE_DIR}/cmake/EmbedBinary.cmake
  COMMENT "embedding the DOS host"
  VERBATIM)
