/*
 * Packs game data into compressed files and reads it back, with a four-byte magic at the front of
 * the unpacked bytes. Saving builds the whole content in a StreamWriter and hands it to
 * WriteCompressedFile, which packs it in memory before ReplaceFile is called. Loading fetches the
 * content with LoadToCMem, checks the magic and walks the fields with a StreamReader. Results are
 * zero or a code; a std::out_of_range during parsing becomes kBadData.
 */
#include "game/core/SaveFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/archive/ZContainer.h"
#include "game/core/FileWrite.h"
#include "game/core/GameStateBody.h"
#include "platform/kivo/GameNames.h"

namespace kivo::game {

uint32_t WriteCompressedFile(const char* name, const std::vector<uint8_t>& data) {
    CMem packed;
    const int r = ZCompMem2CMem(data.data(), static_cast<int>(data.size()), packed, 8);
    if (r == -3) return code::kOutOfMemory;
    if (r != 0) return code::kBadData;
    return ReplaceFile(ResolveGameName(name), packed.GetPtr(), packed.GetSize())
               ? 0
               : code::kWriteFailed;
}

uint32_t SaveSystemFile(const char* name, const PersistentState& state) {
    StreamWriter out;
    out.Write("GBS0", "GBS0" + 4);
    SerializeGameState(out, state);
    return WriteCompressedFile(name, out.Data());
}

uint32_t ReadSystemData(const void* data, size_t size, PersistentState& state) {
    const auto* p = static_cast<const uint8_t*>(data);
    StreamReader in(p, p + size);
    try {
        char magic[4];
        in.Read(magic, 4);
        // Either magic leads to the same body parser; SaveSystemFile writes only the first.
        if (std::memcmp(magic, "GBS0", 4) != 0 && std::memcmp(magic, "ZuS0", 4) != 0)
            return code::kBadData;
        DeserializeGameState(in, state);
    } catch (const std::out_of_range&) {
        return code::kBadData;  // a short file reads as no file; state is unchanged
    }
    return 0;
}

uint32_t LoadSaveFile(const char* name, PersistentState& state) {
    CMem data;
    if (const uint32_t r = LoadToCMem(name, &data)) {
        // Make the save folder (one level) so that the next save can be written.
        const std::string path = ResolveGameName(name);
        // A name without a separator has no folder to make. The result of mkdir is ignored, since
        // the folder may exist already, and the caller still gets the load's own code.
        if (std::strchr(name, '\\')) {
            const std::string folder = GameFolderOf(path);
            if (!folder.empty()) ::mkdir(folder.c_str(), 0777);
        }
        return r;
    }
    return ReadSystemData(data.GetPtr(), data.GetSize(), state);
}

uint32_t LoadSystemFile(const char* name, PersistentState& state, std::string* keptAs) {
    keptAs->clear();
    const uint32_t r = LoadSaveFile(name, state);
    if (r == 0) return 0;
    const std::string path = ResolveGameName(name);
    struct stat st{};
    // Only a regular file that is present is set aside. keptAs stays empty for a missing file and
    // also when the rename fails.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return r;
    const std::string bad = path + ".bad";
    if (std::rename(path.c_str(), bad.c_str()) == 0) *keptAs = bad;
    return r;
}

uint32_t SavePlayFile(const char* name, const SaveTime& time, const PlayBodyWriter& body) {
    StreamWriter out;
    out.Reserve(65536);
    out.Write("ZuP0", "ZuP0" + 4);
    for (uint16_t f : time.fields) out.PutU16(f);
    if (body) body(out);
    return WriteCompressedFile(name, out.Data());
}

uint32_t LoadPlayFile(const char* name, SaveTime& time, const PlayBodyReader& body) {
    CMem data;
    if (const uint32_t r = LoadToCMem(name, &data)) return r;
    const auto* p = static_cast<const uint8_t*>(data.GetPtr());
    StreamReader in(p, p + data.GetSize());
    char magic[4];
    try {
        in.Read(magic, 4);
        if (std::memcmp(magic, "ZuP0", 4) != 0) return code::kBadData;
        // The time is read into a local and copied out last, so a file cut short leaves the
        // caller's time as it was. What the body reader has already stored is not undone here.
        SaveTime read;
        for (uint16_t& f : read.fields) f = in.GetU16();
        if (body) body(in);
        time = read;
    } catch (const std::out_of_range&) {
        return code::kBadData;
    }
    return 0;
}

SaveTime SaveTimeNow(bool local) {
    // One clock reading supplies both seconds and milliseconds, so they belong to the same
    // instant.
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm parts{};
    if (local) {
        ::localtime_r(&now.tv_sec, &parts);
    } else {
        ::gmtime_r(&now.tv_sec, &parts);
    }
    SaveTime t;
    // tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 become 2024 and 1.
    t.fields[0] = static_cast<uint16_t>(parts.tm_year + 1900);
    t.fields[1] = static_cast<uint16_t>(parts.tm_mon + 1);
    t.fields[2] = static_cast<uint16_t>(parts.tm_wday);
    t.fields[3] = static_cast<uint16_t>(parts.tm_mday);
    t.fields[4] = static_cast<uint16_t>(parts.tm_hour);
    t.fields[5] = static_cast<uint16_t>(parts.tm_min);
    t.fields[6] = static_cast<uint16_t>(parts.tm_sec);
    t.fields[7] = static_cast<uint16_t>(now.tv_usec / 1000);
    return t;
}

}  // namespace kivo::game
