// Test archives written from memory: an 'IPF ' index sorted by MakeFileID and its part files,
// in a fresh temporary folder that is removed with the fixture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/archive/FileNameHash.h"
#include "engine/base/archive/ZContainer.h"

namespace fundara_test {

// A block's bytes as text.
inline std::string FromMem(const CMem& m) {
    // The length is passed along with the pointer, so zero bytes inside the block survive the
    // copy.
    return std::string(static_cast<const char*>(m.GetPtr()), m.GetSize());
}

// plain as a "Z0" container at the strongest level.
inline std::string Packed(const std::string& plain) {
    CMem out;
    ZCompMem2CMem(reinterpret_cast<const unsigned char*>(plain.data()),
                  static_cast<int>(plain.size()), out, 9);
    return FromMem(out);
}

inline std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Owns its folder: the destructor deletes path with all it holds, so archives and files written
// here can be used only while the object lives.
struct TempFolder {
    TempFolder() {
        // Two random numbers in the name keep test processes that run side by side from landing in
        // one folder.
        std::random_device rd;
        path = std::filesystem::temp_directory_path() /
               ("fundara-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // With an error_code remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
    void Write(const std::string& name, const std::string& bytes) const {
        // Creating the parent first lets name contain subfolders.
        std::filesystem::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    std::filesystem::path path;
};

// A file to be packed. part picks the part file and must stay within 0 to 15, because the index
// has four bits for it.
struct Member {
    std::string name;
    std::string bytes;
    unsigned part = 0;
};

// Appends v lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
inline void PutLE32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Writes <stem>.ipf (or the given extension) and <stem>.pNN; returns the index path.
inline std::string WriteArchive(const TempFolder& folder, const std::string& indexName,
                                std::vector<Member> members) {
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return MakeFileID(a.name.c_str()) < MakeFileID(b.name.c_str());
    });
    std::map<unsigned, std::string> parts;
    std::string index = "IPF ";
    PutLE32(index, static_cast<uint32_t>(members.size()));
    for (const Member& m : members) {
        std::string& part = parts[m.part];
        PutLE32(index, MakeFileID(m.name.c_str()));
        // The part number goes in the top four bits and the offset in the lower 28. The offset is
        // the part's length so far, so this must run before the bytes are appended: a member that
        // follows 5 bytes in part 1 gets 0x10000005.
        PutLE32(index, (m.part << 28) | static_cast<uint32_t>(part.size()));
        PutLE32(index, static_cast<uint32_t>(m.bytes.size()));
        part += m.bytes;
    }
    folder.Write(indexName, index);
    // "Sys.IPF" gives the stem "Sys", and its part 0 is written as "Sys.p00".
    const std::string stem = indexName.substr(0, indexName.find_last_of('.'));
    for (const auto& [k, bytes] : parts) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".p%02u", k);
        folder.Write(stem + suffix, bytes);
    }
    return folder.File(indexName);
}

}  // namespace fundara_test
