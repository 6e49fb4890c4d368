/*
 * Turns texts and file names into 32-bit identifiers: MakeFileID isolates the file name, lowers it
 * and hands it to MakeStrID.
 */
#include "engine/base/archive/FileNameHash.h"

#include <string>

namespace FundaraImpl {

const char* FindFileNamePart(const char* path) {
    const char* result = path;
    for (const char* p = path; *p;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c == '\\' || c == '/' || c == ':') && p[1] && p[1] != '\\' && p[1] != '/') {
            result = p + 1;
        }
        p += (IsLeadByte(c) && p[1]) ? 2 : 1;
    }
    return result;
}

}  // namespace FundaraImpl

extern "C" uint32_t MakeStrID(const char* text) {
    if (!text || !*text) return 0;
    uint32_t h = 0, sum = 0;
    for (const char* p = text; *p; ++p) {
        // Sign-extended, so byte 0x81 counts as -127 (0xFFFFFF81) and the additions wrap at 32
        // bits.
        const uint32_t c =
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        sum += c;
        h = ((h << 8) + c) % 0xFFF9D7u;
    }
    // h stays below 2^24, so the two parts do not overlap: "ab" gives sum 0xC3 and h 0x6162,
    // together 0xC3006162.
    return (sum << 24) | h;
}

extern "C" uint32_t MakeFileID(const char* path) {
    if (!path || !*path) return 0;
    std::string name(FundaraImpl::FindFileNamePart(path));
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (FundaraImpl::IsLeadByte(c) && i + 1 < name.size()) {
            i += 2;
            continue;
        }
        if (c >= 'A' && c <= 'Z') name[i] = static_cast<char>(c + ('a' - 'A'));
        ++i;
    }
    return MakeStrID(name.c_str());
}
