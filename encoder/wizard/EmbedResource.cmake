# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DSYMBOL=Name -P EmbedResource.cmake
# Writes a source that holds the bytes of INPUT as `const unsigned char Name[]` and its size.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.part
"// Generated from ${INPUT}.\n#include <cstddef>\n\nextern const unsigned char ${SYMBOL}[];\nextern const size_t ${SYMBOL}Size;\n"
"const unsigned char ${SYMBOL}[] = {\n    ${bytes}\n};\nconst size_t ${SYMBOL}Size = ${size};\n")
file(RENAME ${OUTPUT}.part ${OUTPUT})
