// Fuzz target: the ini value writer's text editing. Input: section, key and value separated by
// zero bytes, then the file's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/core/IniValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string parts[3];
    size_t at = 0;
    for (std::string& part : parts) {
        while (at < size && data[at] != 0) part.push_back(static_cast<char>(data[at++]));
        if (at++ >= size) return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + at, size - at);
    const auto out = kivo::game::ReplaceIniValue(text, parts[0], parts[1], parts[2]);
    // Only the value changes: the text before the section header is kept as it was.
    if (out) {
        const size_t header = text.find("[" + parts[0] + "]");
        if (header == std::string::npos || out->compare(0, header, text, 0, header) != 0)
            std::abort();
    }
    return 0;
}
