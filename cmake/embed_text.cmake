# Turns one text file into a C++ source holding it as a zero-terminated char array.
# A byte array (not a string literal) keeps every compiler happy whatever the size:
# MSVC caps single string literals near 16 KB, and our shader library is larger.
# Called at build time: cmake -DIN=<file> -DOUT=<cpp> -DNAME=<identifier> -P embed_text.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; edit the source file, not this one.\n"
"#include \"embedded/${NAME}.h\"\n"
"namespace qor::embedded {\n"
"extern const char ${NAME}[] = {\n${bytes}0x00};\n"
"}\n")
file(WRITE "${OUT}.h.tmp"
"// Generated from ${IN}.\n#pragma once\nnamespace qor::embedded {\nextern const char ${NAME}[];\n}\n")
# Only touch the outputs when they change, so dependants do not rebuild needlessly.
foreach(pair "${OUT}.tmp;${OUT}" "${OUT}.h.tmp;${HDR}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${from}" "${to}")
  file(REMOVE "${from}")
endforeach()
