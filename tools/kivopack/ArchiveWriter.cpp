/*
 * Lays out a packed archive in memory and then writes its files. WriteArchive sorts the members by
 * identifier, refuses duplicates, then appends each member to the current part while adding its
 * index entry and ListingLine text from the same values. Every check runs before the first write,
 * so refused members leave no files behind.
 */
#include "tools/kivopack/ArchiveWriter.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "engine/base/archive/FileNameHash.h"
#include "tools/kivopack/LittleEndian.h"
#include "tools/kivopack/TextCodes.h"

namespace kivopack {
namespace {

constexpr uint64_t kMaxOffset = 0x0FFFFFFF;
// Part numbers run from 0 to 14 and share a word with the 28-bit offset, in its top four bits.
constexpr unsigned kMaxParts = 15;

}  // namespace

std::string ListingLine(uint32_t id, unsigned part, uint32_t offset, uint32_t size, bool z0,
                        const std::string& name) {
    char line[96];
    std::snprintf(line, sizeof line, "%08X %u %u %u %s ", id, part, offset, size,
                  z0 ? "Z0" : "plain");
    // The name is added outside the fixed buffer, so its length has no bound here.
    return line + name + "\n";
}

void WriteArchive(const std::string& indexPath, std::vector<PackedMember> members,
                  uint64_t partLimit) {
    std::stable_sort(members.begin(), members.end(),
                     [](const PackedMember& a, const PackedMember& b) {
                         return MakeFileID(a.name.c_str()) < MakeFileID(b.name.c_str());
                     });
    // After the sort equal identifiers are neighbours, so comparing adjacent pairs finds them all.
    for (std::size_t i = 1; i < members.size(); ++i) {
        if (MakeFileID(members[i - 1].name.c_str()) == MakeFileID(members[i].name.c_str()))
            throw std::runtime_error("members '" + members[i - 1].name + "' and '" +
                                     members[i].name + "' have the same identifier");
    }
    std::vector<std::string> parts(1);
    std::string index = "IPF ";
    Word(index, static_cast<uint32_t>(members.size()));
    std::string listing;
    for (const PackedMember& m : members) {
        // With a limit of 1000, a 500-byte member after 600 bytes opens a new part. A member above
        // the limit still goes whole into an empty part.
        if (partLimit && !parts.back().empty() && parts.back().size() + m.bytes.size() > partLimit)
            parts.emplace_back();
        if (parts.size() > kMaxParts) throw std::runtime_error("an archive holds at most 15 parts");
        std::string& part = parts.back();
        if (part.size() > kMaxOffset)
            throw std::runtime_error("member '" + m.name + "' lies beyond 256 MB in its part");
        const auto part_number = static_cast<uint32_t>(parts.size() - 1);
        const auto offset = static_cast<uint32_t>(part.size());
        const uint32_t id = MakeFileID(m.name.c_str());
        Word(index, id);
        // Part 2 at offset 0x100 gives 0x20000100.
        Word(index, (part_number << 28) | offset);
        Word(index, static_cast<uint32_t>(m.bytes.size()));
        listing += ListingLine(id, part_number, offset, static_cast<uint32_t>(m.bytes.size()), m.z0,
                               m.name);
        part += m.bytes;
    }
    WriteWholeFile(indexPath, index);
    // A dot before the last slash belongs to a folder name, so "out.d/data" stays uncut.
    const std::size_t dot = indexPath.find_last_of('.');
    const std::size_t slash = indexPath.find_last_of('/');
    const std::string stem =
        (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            ? indexPath
            : indexPath.substr(0, dot);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".p%02u", static_cast<unsigned>(k));
        WriteWholeFile(stem + suffix, parts[k]);
    }
    WriteWholeFile(indexPath + ".lst", listing);
}

}  // namespace kivopack
