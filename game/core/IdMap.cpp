/*
 * Looks up ids and flag keys by binary search in sorted vectors and inserts at the position found,
 * so the order holds without sorting again. Code that fills a vector directly must call Normalise
 * before the next lookup, or existing keys may be missed and inserted twice.
 */
#include "game/core/IdMap.h"

#include <algorithm>

namespace kivo::game {

namespace {
bool IdBelow(const IdEntry& e, uint32_t id) { return e.id < id; }
}  // namespace

std::pair<IdEntry*, bool> IdMap::FindOrInsert(uint32_t id, uint32_t value) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id, IdBelow);
    if (it != entries_.end() && it->id == id) return {&*it, false};
    // Inserting can move the whole vector, so the iterator is taken anew from insert.
    it = entries_.insert(it, IdEntry{id, value});
    return {&*it, true};
}

IdEntry* IdMap::Find(uint32_t id) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id, IdBelow);
    return it != entries_.end() && it->id == id ? &*it : nullptr;
}

const IdEntry* IdMap::Find(uint32_t id) const { return const_cast<IdMap*>(this)->Find(id); }

void IdMap::Erase(IdEntry* entry) {
    // Null and pointers outside the table are ignored, so the result of a failed Find can be
    // passed straight in.
    if (!entry || entry < entries_.data() || entry >= entries_.data() + entries_.size()) return;
    entries_.erase(entries_.begin() + (entry - entries_.data()));
}

void IdMap::Normalise() {
    // The sort must be stable so that equal ids stay in reading order: (5,1), (3,7), (5,2) becomes
    // (3,7), (5,1), (5,2), and the pass below leaves (3,7), (5,2).
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const IdEntry& a, const IdEntry& b) { return a.id < b.id; });
    // Of a run of equal ids keep the last one read.
    std::vector<IdEntry> out;
    out.reserve(entries_.size());
    for (const IdEntry& e : entries_) {
        if (!out.empty() && out.back().id == e.id)
            out.back() = e;
        else
            out.push_back(e);
    }
    entries_.swap(out);
}

bool IdMap::operator==(const IdMap& other) const {
    if (entries_.size() != other.entries_.size()) return false;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].id != other.entries_[i].id || entries_[i].value != other.entries_[i].value)
            return false;
    return true;
}

bool FlagSet::Test(uint32_t key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }

bool FlagSet::Insert(uint32_t key) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it != keys_.end() && *it == key) return false;
    keys_.insert(it, key);
    return true;
}

bool FlagSet::Erase(uint32_t key) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it == keys_.end() || *it != key) return false;
    keys_.erase(it);
    return true;
}

void FlagSet::Normalise() {
    std::sort(keys_.begin(), keys_.end());
    // unique drops only neighbouring duplicates, hence the sort before it.
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
}

}  // namespace kivo::game
