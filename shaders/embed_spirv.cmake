# Writes a SPIR-V binary as a C++ array of 32-bit words.
#   cmake -DINPUT=<file.spv> -DOUTPUT=<file.cpp> -DNAME=<function> -P embed_spirv.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR remainder "${hex_length} % 8")
if(hex_length EQUAL 0 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "${INPUT} is not a whole number of 32-bit words")
endif()
# The module is little-endian on disk; each word is written as a number.
string(REGEX MATCHALL "........" bytes4 "${hex}")
set(words "")
set(column 0)
foreach(b IN LISTS bytes4)
  string(SUBSTRING "${b}" 0 2 b0)
  string(SUBSTRING "${b}" 2 2 b1)
  string(SUBSTRING "${b}" 4 2 b2)
  string(SUBSTRING "${b}" 6 2 b3)
  string(APPEND words "0x${b3}${b2}${b1}${b0}u,")
  math(EXPR column "${column} + 1")
  if(column EQUAL 8)
    string(APPEND words "\n    ")
    set(column 0)
  else()
    string(APPEND words " ")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n"
"#include \"shaders/${NAME}.h\"\n\n"
"namespace hv::shaders {\nnamespace {\n\n"
"constexpr uint32_t kWords[] = {\n    ${words}\n};\n\n"
"}  // namespace\n\n"
"std::span<const uint32_t> ${NAME}() { return kWords; }\n\n"
"}  // namespace hv::shaders\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
