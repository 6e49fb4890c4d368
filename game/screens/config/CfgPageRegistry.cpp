/*
 * Keeps page creators in one process-wide vector sorted by the hash of the page name, so
 * registering and looking up share the same binary search.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/base/archive/FileNameHash.h"
#include "game/screens/config/CfgPage.h"

namespace kivo::game::zu_config {

namespace {

using Registry = std::vector<std::pair<uint32_t, CfgPageCreator>>;  // ascending by id

// Made on first use: pages register from static initialisers in any order of translation units.
Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

Registry::iterator LowerBound(Registry& r, uint32_t id) {
    return std::lower_bound(r.begin(), r.end(), id,
                            [](const Registry::value_type& e, uint32_t key) { return e.first < key; });
}

}  // namespace

bool RegisterCfgPage(const char* name, CfgPageCreator creator) {
    if (!name || !creator) return false;
    Registry& r = GetRegistry();
    const uint32_t id = MakeStrID(name);
    const auto it = LowerBound(r, id);
    // Two names with the same hash also count as duplicates here; the later one is refused.
    if (it != r.end() && it->first == id) return false;
    r.insert(it, {id, creator});
    return true;
}

CfgPageCreator FindCfgPageCreator(uint32_t pageId) {
    Registry& r = GetRegistry();
    const auto it = LowerBound(r, pageId);
    // The search gives the first id not below pageId, so with ids 10 and 30 a lookup of 20 lands
    // on 30 and must answer null.
    return it != r.end() && it->first == pageId ? it->second : nullptr;
}

}  // namespace kivo::game::zu_config
