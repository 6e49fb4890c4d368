// Sorted id tables of the game state: IdMap (32-bit id -> 32-bit value) and FlagSet (a set of
// 32-bit keys). Both keep their entries sorted by unsigned key with no duplicates; every operation
// relies on that order, so readers of stored tables sort and deduplicate what they read
// (Normalise) before the table is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kivo::game {

struct IdEntry {
    uint32_t id = 0;
    uint32_t value = 0;
};

class IdMap {
  public:
    // The entry of id and true when it was inserted with value; false when it existed already.
    // The reference stays valid until the next insertion or erase.
    std::pair<IdEntry*, bool> FindOrInsert(uint32_t id, uint32_t value);
    IdEntry* Find(uint32_t id);
    const IdEntry* Find(uint32_t id) const;
    // Moves the tail down by one entry.
    void Erase(IdEntry* entry);
    void Clear() { entries_.clear(); }

    size_t Size() const { return entries_.size(); }
    std::vector<IdEntry>& Entries() { return entries_; }
    const std::vector<IdEntry>& Entries() const { return entries_; }
    // Sorts by id and keeps the last of equal ids (a later stored value wins).
    void Normalise();

    bool operator==(const IdMap& other) const;

  private:
    std::vector<IdEntry> entries_;
};

class FlagSet {
  public:
    bool Test(uint32_t key) const;
    // True when the set changed.
    bool Insert(uint32_t key);
    bool Erase(uint32_t key);
    void Clear() { keys_.clear(); }

    size_t Size() const { return keys_.size(); }
    std::vector<uint32_t>& Keys() { return keys_; }
    const std::vector<uint32_t>& Keys() const { return keys_; }
    void Normalise();

    bool operator==(const FlagSet& other) const { return keys_ == other.keys_; }

  private:
    std::vector<uint32_t> keys_;
};

// Key ranges of the flags the core itself addresses by number.
constexpr uint32_t kSystemFlagBase = 0x80000000u, kSystemFlagCount = 128;
constexpr uint32_t kEventFlagBase = 0x80010000u, kEventFlagCount = 2048;

}  // namespace kivo::game
