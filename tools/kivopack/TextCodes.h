// Text conversion between the UTF-8 of our sources and the Japanese code page the game family
// keeps its data in (iconv).
#pragma once

#include <string>

namespace kivopack {

// Throws std::runtime_error naming `what` when the text is not valid UTF-8 or holds characters
// the code page lacks.
std::string Utf8ToCp932(const std::string& text, const std::string& what);
std::string Cp932ToUtf8(const std::string& text, const std::string& what);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace kivopack
