// Text index tables from outside: a table either fails with the parser's error or opens, and then
// its compiled form answers every enumeration and lookup exactly as the text form does.
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "engine/base/table/IndexAnalyzer.h"
#include "tests/engine/base/FuzzSupport.h"

namespace {

// Writes what the reader enumerates and looks up into one string, so that two readers can be
// compared with a single string comparison. OpenSection has to come before the inner loops, which
// read the section it opened; a null from an Enum call ends its loop.
std::string Dump(const CIdxRead& r) {
    std::string out;
    for (unsigned s = 0;; ++s) {
        const char* section = r.EnumSections(s);
        if (!section) break;
        out += std::string("[") + section + "]";
        r.OpenSection(section);
        int n;
        const char* name;
        for (unsigned i = 0;; ++i) {
            const char* value = r.EnumIndexes(i, n);
            if (!value) break;
            out += std::to_string(n) + "=" + value + "," + std::to_string(r.GetIntFromIdx(n)) + ";";
        }
        for (unsigned i = 0;; ++i) {
            const char* value = r.EnumKeys(i, name);
            if (!value) break;
            // The lookup by name is dumped beside the enumerated value, so a difference in either
            // shows up.
            const char* looked = r.GetStrFromKey(name);
            out += std::string(name) + "=" + value + "," + (looked ? looked : "(none)") + ";";
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4 && (std::memcmp(data, "IDX", 3) == 0 || std::memcmp(data, "IIDX", 4) == 0))
        return 0;
    if (size > 0 && data[0] == 'Z') return 0;
    CMem compiled;
    try {
        FundaraImpl::CompileIndexTable(reinterpret_cast<const char*>(data),
                                       static_cast<unsigned>(size), compiled);
    } catch (const std::runtime_error& e) {
        // 28 is the length of the prefix. An exception of another type is not caught here and ends
        // the run too.
        if (std::strncmp(e.what(), "FundaraImpl::IndexAnalyzer::", 28) != 0) __builtin_trap();
        CIdxRead r;
        // Bytes that the compiler refuses must also open with 0 sections as text.
        if (size && r.Open(fundara_fuzz::Block(data, size)) != 0) __builtin_trap();
        return 0;
    }
    CIdxRead text, binary;
    // Empty input is not opened as text and counts as 0 sections, which the compiled table must
    // match.
    const int sections = size ? text.Open(fundara_fuzz::Block(data, size)) : 0;
    const int compiledSections = binary.Open(compiled);
    if (sections != compiledSections) __builtin_trap();
    if (Dump(text) != Dump(binary)) __builtin_trap();
    return 0;
}
