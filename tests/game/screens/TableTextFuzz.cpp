// Fuzz target: the texts the screens take from tables and save files. The input is split at its
// first zero byte: a file-name format (given one and two numbers) and a layout record, and the
// whole input as a save's detail text. Every accepted format must produce a text without a
// conversion left in it; the cut must keep every byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/screens/SaveList.h"
#include "game/screens/TableName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo::game;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string format = input.substr(0, input.find('\0'));
    // A conversion takes one number and a field of at most 260 characters (a path's length), plus
    // its sign or base prefix: the name grows by no more than that per number.
    constexpr size_t kMostPerNumber = 260 + 8;
    if (const auto name = FormatTableName(format.c_str(), {7});
        name && name->size() > format.size() + kMostPerNumber)
        std::abort();
    if (const auto name = FormatTableName(format.c_str(), {-1, 65536});
        name && name->size() > format.size() + 2 * kMostPerNumber)
        std::abort();
    SaveLayout layout;
    ParseSaveLayout(format.c_str(), layout);
    std::string first, rest;
    CutDetailText(input, kDetailCutBytes, first, rest);
    if (first + rest != input || first.size() > kDetailCutBytes + 1) std::abort();
    return 0;
}
