// Compiled index tables from outside: every lookup and enumeration stays inside the data.
#include <string>

#include "engine/base/table/IdxRead.h"
#include "tests/engine/base/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The tag goes in front of the input so that the bytes are taken as a compiled table and not
    // as text.
    std::string bytes = "IDXC";
    bytes.append(reinterpret_cast<const char*>(data), size);
    CIdxRead r;
    if (r.Open(fundara_fuzz::Block(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) <=
        0)
        return 0;
    // The limits of 64 bound the work for one input, and the numbers and names enumerated are fed
    // back into the lookups.
    for (unsigned s = 0; s < 64; ++s) {
        const char* section = r.EnumSections(s);
        if (!section) break;
        r.OpenSection(section);
        int n;
        const char* name;
        for (unsigned i = 0; i < 64 && r.EnumIndexes(i, n); ++i) r.GetIntFromIdx(n);
        for (unsigned i = 0; i < 64 && r.EnumKeys(i, name); ++i) r.GetStrFromKey(name);
        // These fixed lookups also try entries the section may not have.
        r.GetStrFromIdx(0);
        r.GetStrFromKey("Key");
    }
    return 0;
}
