# cmake -DIN=<file> -DOUT=<cpp> [-DNAME=<namespace>] -P EmbedBytes.cmake
# Writes the bytes of IN as the array Resource::<NAME>::Data (the built-in rig
# archive when NAME is not given) with its Size; a 0 byte follows the data.
if(NOT NAME)
  set(NAME RigArchive)
endif()
get_filename_component(_source "${IN}" NAME)
file(READ "${IN}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from ${_source} at build time; do not edit.\n"
"#include <cstddef>\n\n"
"namespace Resource::${NAME} {\n"
"extern const unsigned char Data[];\n"
"extern const std::size_t Size;\n"
"const unsigned char Data[] = {\n${_bytes}0x00};\n"
"const std::size_t Size = ${_size};\n"
"} // namespace Resource::${NAME}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
