// The battle demo's table reader on arbitrary tables: the input is the face set table, a NUL
// byte, then the demo table (either in text or compiled form).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/base/memory/CMem.h"
#include "engine/base/table/IdxRead.h"
#include "game/battle/hud/DemoTables.h"

namespace {

CMem Block(const uint8_t* data, std::size_t size) {
    CMem m;
    if (size != 0) std::memcpy(m.Alloc(static_cast<unsigned>(size)), data, size);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const std::size_t facesSize = split != nullptr ? static_cast<std::size_t>(split - data) : size;
    const std::size_t demoStart = split != nullptr ? facesSize + 1 : size;
    CIdxRead faces, demo;
    if (kivo::game::OpenDemoTable(&faces, Block(data, facesSize)) <= 0) return 0;
    if (kivo::game::OpenDemoTable(&demo, Block(data + demoStart, size - demoStart)) <= 0) return 0;
    kivo::game::DemoTables tables;
    std::string missing;
    if (kivo::game::ReadDemoTables(faces, demo, {"/r/", "m/", "s/"}, &tables, &missing)) {
        // A table read completely keeps every line within its limit.
        for (const auto& event : tables.events) {
            for (const auto& record : event.records) {
                for (const auto& line : record.lines) {
                    if (line.size() > kivo::game::kDemoLineChars) __builtin_trap();
                }
            }
        }
    } else if (missing.empty()) {
        __builtin_trap();  // a failure always names what was missing
    }
    return 0;
}
