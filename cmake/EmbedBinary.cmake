# Writes the bytes of IN as a C++ array definition to OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "// Generated from the linked real-mode driver; do not edit.\n#include <cstddef>\n#include <cstdint>\n\nnamespace sis::host {\nextern const uint8_t RealModeImageBytes[];\nextern const size_t RealModeImageSize;\nconst uint8_t RealModeImageBytes[] = {\n${bytes}\n};\nconst size_t RealModeImageSize = ${size};\n}  // namespace sis::host\n")
