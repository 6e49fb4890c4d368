// Writes packed archives: NAME.pak (the 'IPF ' index, members in ascending MakeFileID order),
// the part files NAME.p00 ... holding the members' bytes, and the listing NAME.pak.lst (one line
// per member: ID in 8 hex digits, part, offset, size, Z0 or plain, name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivopack {

struct PackedMember {
    std::string name;   // in the Japanese code page, as it is hashed
    std::string bytes;  // as stored (already packed when packed)
    bool z0 = false;
};

// A new part starts when a member would carry the current part past partLimit bytes
// (0: no limit); a member is never split. Throws std::runtime_error when two names share an
// identifier, a member does not fit the 28-bit offsets, or more than 15 parts are needed.
void WriteArchive(const std::string& indexPath, std::vector<PackedMember> members,
                  uint64_t partLimit);

// The listing line of one member.
std::string ListingLine(uint32_t id, unsigned part, uint32_t offset, uint32_t size, bool z0,
                        const std::string& name);

}  // namespace kivopack
