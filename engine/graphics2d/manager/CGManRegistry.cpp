/*
 * Gives each registered manager a stamp from one process-wide rising counter and lists the
 * managers by newest stamp. Entries stay sorted by address, so that lookup, insertion and removal
 * share one binary search. Adding or renewing a manager takes the next counter value, and the
 * input order is sorted from a copy.
 */
#include "engine/graphics2d/manager/CGManRegistry.h"

#include <algorithm>

namespace {

struct Registry {
    std::vector<std::pair<const CGMan*, uint32_t>> entries;  // by manager address
    uint32_t counter = 0;

    auto Locate(const CGMan* m) {
        return std::lower_bound(entries.begin(), entries.end(), m,
                                [](const auto& e, const CGMan* k) { return e.first < k; });
    }
    // The pointer goes stale once an entry is inserted or erased.
    std::pair<const CGMan*, uint32_t>* Entry(const CGMan* m) {
        auto it = Locate(m);
        return it != entries.end() && it->first == m ? &*it : nullptr;
    }
};

Registry& Get() {
    static Registry registry;
    return registry;
}

}  // namespace

void CGManRegistry::Add(const CGMan* manager) {
    Registry& r = Get();
    // The counter is raised before use, so the first stamp is 1 and 0 can mean unregistered.
    r.entries.insert(r.Locate(manager), {manager, ++r.counter});
}

void CGManRegistry::Remove(const CGMan* manager) {
    Registry& r = Get();
    auto it = r.Locate(manager);
    if (it != r.entries.end() && it->first == manager) r.entries.erase(it);
}

void CGManRegistry::Renew(const CGMan* manager) {
    Registry& r = Get();
    if (auto* e = r.Entry(manager)) e->second = ++r.counter;
}

uint32_t CGManRegistry::Stamp(const CGMan* manager) {
    auto* e = Get().Entry(manager);
    return e ? e->second : 0;
}

std::vector<const CGMan*> CGManRegistry::InputOrder() {
    // Sorting the registry itself would break the address order that Locate relies on.
    auto entries = Get().entries;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // With A stamped 1 and B 2, renewing A makes it 3, and the order becomes A, B.
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    });
    std::vector<const CGMan*> out;
    for (const auto& e : entries) out.push_back(e.first);
    return out;
}
