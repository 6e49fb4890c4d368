// Identifiers of texts and file names: the keys under which archives and index tables find
// members, sections and keys without storing names. Reproduced bit for bit by every writer.
#pragma once

#include <cstdint>

#include "engine/base/FundaraApi.h"

extern "C" {
// Low 24 bits: the running remainder ((h << 8) + c) mod 0xFFF9D7 over the bytes taken as signed;
// high 8 bits: the low byte of their sum. 0 for null or empty text.
FUNDARA_API uint32_t MakeStrID(const char* text);
// MakeStrID of the path's file-name part, lower-cased. The scan steps over double-byte
// characters of the Japanese code page (lead bytes 0x81-0x9F, 0xE0-0xFC), so their second bytes
// are never separators and never lower-cased; only single-byte A-Z are lowered.
FUNDARA_API uint32_t MakeFileID(const char* path);
}

namespace FundaraImpl {
// The file-name part as MakeFileID finds it: behind the last '\\', '/' or ':' that is followed by
// something other than a separator or the end; a path ending in a separator keeps it.
const char* FindFileNamePart(const char* path);
inline bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
}  // namespace FundaraImpl
