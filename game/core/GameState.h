// The in-memory records of the game state: the persistent part that the system data file keeps
// (settings, variables, flags, heroine records) and the play image that save slots keep.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/base/memory/CMem.h"
#include "game/core/IdMap.h"

namespace kivo::game {

// One simulator result of a heroine: 16 bytes on disk.
struct RecordEntry {
    uint64_t time = 0;  // FILETIME, 100 ns since 1601
    int16_t first = 0;
    int16_t second = 0;
    int32_t score = 0;

    bool operator==(const RecordEntry&) const = default;
};

// The lists' order: greater score first, then greater first, smaller second, earlier time.
bool RecordBefore(const RecordEntry& a, const RecordEntry& b);
// Inserts e after every entry that does not come after it.
void InsertOrdered(std::vector<RecordEntry>& list, const RecordEntry& e);

struct HeroineRecord {
    std::vector<RecordEntry> first;
    std::vector<RecordEntry> second;

    bool operator==(const HeroineRecord&) const = default;
};

struct PersistentState {
    IdMap settings;
    IdMap variables;
    FlagSet flags;
    std::vector<HeroineRecord> heroineRecords;
};

struct StateRecord {
    StateRecord() { Reset(); }
    // Frees the lists, keeps the text; resumeTask 1 (the task to resume after a reset).
    void Reset();

    std::vector<uint32_t> words;
    std::map<uint32_t, uint32_t> pairs;
    std::string text;
    std::vector<uint8_t> elementStates;
    std::vector<uint8_t> scriptState;
    uint32_t resumeTask = 1;
    uint32_t resumable = 0;
    uint32_t third = 0;
};

struct HeroineParam {
    uint32_t words[12] = {};
};

struct BacklogItem {
    std::string text;
    std::string voice;
    uint32_t word = 0;
};

constexpr size_t kHeaderWords = 6, kStateParamWords = 23, kStateTableWords = 49;

struct PlayData {
    uint32_t header[kHeaderWords] = {1, 0, 0, 0, 0, 0};  // word 0 is 1 in a valid record
    StateRecord record;
    uint32_t stateWords[2] = {};
    uint32_t stateParams[kStateParamWords] = {};
    std::vector<HeroineParam> heroines;
    std::deque<BacklogItem> backlog;
    CMem thumbnail;
};

// A play image (the data and the table, as each save slot holds one) and the four words of the
// current play that are not saved.
struct PlayState {
    PlayData data;
    uint32_t table[kStateTableWords] = {};
    uint32_t simulatorPlay = 0;
    uint32_t autoMode = 0;
    uint32_t skipMode = 0;
    uint32_t printScreenAllowed = 0;
};

}  // namespace kivo::game
