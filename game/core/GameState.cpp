/*
 * Orders heroine records by score with three tie-breakers, inserts new ones into lists that must
 * already be in that order, and resets a play record.
 */
#include "game/core/GameState.h"

#include <algorithm>

namespace kivo::game {

bool RecordBefore(const RecordEntry& a, const RecordEntry& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.first != b.first) return a.first > b.first;
    if (a.second != b.second) return a.second < b.second;
    return a.time < b.time;
}

void InsertOrdered(std::vector<RecordEntry>& list, const RecordEntry& e) {
    list.insert(std::upper_bound(list.begin(), list.end(), e, RecordBefore), e);
}

void StateRecord::Reset() {
    // Swapping with an empty vector also gives back the capacity, which clear() would keep.
    std::vector<uint32_t>().swap(words);
    pairs.clear();
    std::vector<uint8_t>().swap(elementStates);
    std::vector<uint8_t>().swap(scriptState);
    resumeTask = 1;
    resumable = 0;
    third = 0;
}

}  // namespace kivo::game
