/*
 * Keeps one vector of tag and creator pairs in tag order, which registration maintains by
 * inserting at the searched position and lookup relies on.
 */
#include "engine/graphics2d/object/GObjKindRegistry.h"

#include <algorithm>
#include <vector>

namespace {

using Entry = std::pair<uint32_t, GObjCreator>;

// Built on first use, so static registrations in other source files can run before this file's own
// statics exist.
std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;  // sorted by tag, compared unsigned
    return entries;
}

}  // namespace

// The position is only valid until a smaller tag is inserted.
std::pair<size_t, bool> GObjKindRegistry::Register(uint32_t tag, GObjCreator creator) {
    auto& entries = Entries();
    auto it = std::lower_bound(entries.begin(), entries.end(), tag,
                               [](const Entry& e, uint32_t t) { return e.first < t; });
    const auto position = static_cast<size_t>(it - entries.begin());
    if (it != entries.end() && it->first == tag) return {position, false};
    entries.insert(it, {tag, creator});
    return {position, true};
}

GObjCreator GObjKindRegistry::Find(uint32_t tag) {
    const auto& entries = Entries();
    auto it = std::lower_bound(entries.begin(), entries.end(), tag,
                               [](const Entry& e, uint32_t t) { return e.first < t; });
    // An unknown tag gives null.
    return it != entries.end() && it->first == tag ? it->second : nullptr;
}
