/*
 * Turns a script number into a window of offsets inside a loaded script file. GetScript asks the
 * index for a file name, takes that file from the files_ cache or loads and checks it, then reads
 * the script's base-36 position from a second section. Open has to succeed first, since it sets
 * the folder that file names are joined to. The pointers handed out lead into cached bytes, so
 * they must not be kept past another Open, which empties the cache.
 */
#include "game/script/ScriptLoader.h"

#include <cstring>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/archive/FileNameHash.h"

namespace kivo::game {

namespace {

uint32_t WordAt(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Checks the file's shape and sets its table; false for a file the machine must not run.
bool CheckFile(LoadedScriptFile& file) {
    const auto* p = static_cast<const uint8_t*>(file.data.GetPtr());
    const size_t size = file.data.GetSize();
    if (!p || size < 4 || size % 4 != 0) return false;
    const uint32_t n = WordAt(p + size - 4);
    if (n > (size - 4) / 4) return false;
    // A 24-byte file with n = 2 has its table at 24 - 4 - 8 = 12, so its offsets may be 0, 4 or 8.
    const size_t tableStart = size - 4 - 4 * size_t(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t offset = WordAt(p + tableStart + 4 * size_t(k));
        if (offset % 4 != 0 || offset >= tableStart) return false;
    }
    file.table = reinterpret_cast<const uint32_t*>(p + tableStart);
    file.count = n;
    return true;
}

}  // namespace

bool ParseBase36(const char* text, uint32_t& out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'z')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'Z')
            digit = *p - 'A' + 10;
        else
            return false;
        v = v * 36 + uint64_t(digit);
        // Testing after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit sum cannot wrap on long text.
        if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

bool ScriptLoader::Open(const std::string& folder, const std::string& tableName) {
    files_.clear();
    folder_ = folder;
    const char last = folder_.empty() ? 0 : folder_.back();
    if (last != '\\' && last != '/' && last != '+') folder_ += '\\';
    return CIdxRead::Open((folder_ + tableName).c_str()) != 0;
}

bool ScriptLoader::GetScript(uint32_t scriptNumber, ScriptLocation& out) {
    const int key = static_cast<int>(scriptNumber);
    if (!OpenSection("FILE")) return false;
    const char* name = GetStrFromIdx(key);
    if (!name) return false;
    const std::string fileName(name);
    LoadedScriptFile& file = files_[MakeFileID(fileName.c_str())];
    if (!file.table) {
        CMem data;
        if (LoadToCMem((folder_ + fileName).c_str(), &data) != 0) return false;
        // Stored before the check, because CheckFile points table into the bytes that file.data
        // holds.
        file.data = data;
        if (!CheckFile(file)) {
            file = LoadedScriptFile{};
            return false;
        }
    }
    if (!OpenSection("OFFSET")) return false;
    uint32_t k = 0;
    if (!ParseBase36(GetStrFromIdx(key), k) || k > file.count) return false;
    const auto* base = static_cast<const uint8_t*>(file.data.GetPtr());
    // The prologue's two words stand before the first instruction.
    if (k < file.count && file.table[k] < 8) return false;
    out.codeBase = base;
    out.fileSize = reinterpret_cast<const uint8_t*>(file.table) - base;
    // With 10 offsets and k = 7 the window holds 3; k equal to the count gives an empty window.
    out.table = file.table + k;
    out.count = file.count - k;
    return true;
}

}  // namespace kivo::game
