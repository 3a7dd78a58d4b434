# cmake -DIN=<file> -DOUT=<cpp> -P EmbedBytes.cmake
# Writes the bytes of IN as the built-in rig archive array.
file(READ "${IN}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from RigDefinitions.zip at build time; do not edit.\n"
"#include <cstddef>\n\n"
"namespace Resource::RigArchive {\n"
"extern const unsigned char Data[];\n"
"extern const std::size_t Size;\n"
"const unsigned char Data[] = {\n${_bytes}0x00};\n"
"const std::size_t Size = ${_size};\n"
"} // namespace Resource::RigArchive\n")
file(RENAME "${OUT}.tmp" "${OUT}")
