# Writes the bytes of IN as a C++ array definition NAMEBytes, NAMESize to OUT
# (NAME defaults to RealModeImage).
if(NOT NAME)
  set(NAME RealModeImage)
endif()
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "// Generated from a linked real-mode program; do not edit.\n#include <cstddef>\n#include <cstdint>\n\nnamespace sis::host {\nextern const uint8_t ${NAME}Bytes[];\nextern const size_t ${NAME}Size;\nconst uint8_t ${NAME}Bytes[] = {\n${bytes}\n};\nconst size_t ${NAME}Size = ${size};\n}  // namespace sis::host\n")
