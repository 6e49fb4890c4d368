#include "game/adv/AdvElement.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kivo::game {
namespace {

struct RegistryEntry {
    uint32_t typeId;
    AdvElementCreator creator;
};

// Sorted by id (unsigned), ids unique. Built by static initialisers, so it is a function-local
// static to be alive whatever the order of initialisation.
std::vector<RegistryEntry>& Registry() {
    static std::vector<RegistryEntry> entries;
    return entries;
}

bool gInstantMode = false;

}  // namespace

AdvElement* AdvElementList::Append(std::unique_ptr<AdvElement> element) {
    if (!element) return nullptr;
    elements_.push_back(std::move(element));
    return elements_.back().get();
}

void AdvElementList::SaveAll(StreamWriter& w) const {
    for (const auto& element : elements_)
        if (!element->IsFinished()) element->Save(w);
}

bool RegisterAdvElement(uint32_t typeId, AdvElementCreator creator) {
    if (creator == nullptr) return false;
    auto& entries = Registry();
    const auto at = std::lower_bound(entries.begin(), entries.end(), typeId,
                                     [](const RegistryEntry& e, uint32_t id) { return e.typeId < id; });
    if (at != entries.end() && at->typeId == typeId) return false;
    entries.insert(at, RegistryEntry{typeId, creator});
    return true;
}

AdvElementCreator FindAdvElement(uint32_t typeId) {
    const auto& entries = Registry();
    const auto at = std::lower_bound(entries.begin(), entries.end(), typeId,
                                     [](const RegistryEntry& e, uint32_t id) { return e.typeId < id; });
    return at != entries.end() && at->typeId == typeId ? at->creator : nullptr;
}

bool LoadElement(AdvScene* scene, AdvElementList& list, StreamReader& r) {
    if (r.Left() < 4) return false;
    const AdvElementCreator creator = FindAdvElement(r.GetU32());
    if (creator == nullptr) return false;
    std::unique_ptr<AdvElement> element = creator(scene);
    // A creator that could not allocate skips the element; a null one never enters the list.
    if (!element) return false;
    try {
        element->Load(r);
    } catch (const std::out_of_range&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    list.Append(std::move(element));
    return true;
}

void SetInstantMode(AdvElementList& list, bool on) {
    const bool was = gInstantMode;
    gInstantMode = on;
    if (!was || on) return;
    // Sync may append elements; they are visited too because the list only grows at its end.
    for (auto it = list.Items().begin(); it != list.Items().end(); ++it) (*it)->Sync();
}

bool IsInstantMode() { return gInstantMode; }

}  // namespace kivo::game
