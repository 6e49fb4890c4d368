// The simulator's bookkeeping without a window: the stages of a run as the score-attack table
// lists them, the battle parameter a stage starts with, the ranking lists of ten and the
// suspended-run file.
//
// Score-attack table: section MISSION (mission runs) or SIMULATOR (simulator runs) names, under
// index entry r, the section that lists the stages of route r; that section's index entry s is
// stage s: the stage code (C integer syntax) followed by one number per heroine, each after one
// separator character, e.g. "0x1234,2,0,1".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "game/core/GameState.h"
#include "game/core/SaveFiles.h"

namespace kivo::game {

// Variables of the play state's record during a simulator run.
namespace simvar {
constexpr uint32_t kRunInProgress = 0x7C9A7291;  // 1 while a run is being played
constexpr uint32_t kSimulatorRun = 0x3BA68A6F;   // 1 simulator run, 0 mission run
constexpr uint32_t kRunMarker = 0x7E62B658;      // shown as "R" in the ranking
}  // namespace simvar

// Codes of the simulator.
namespace simcode {
constexpr uint32_t kNotSimulatorPlay = 0xF1FFFFFB;
constexpr uint32_t kNoRunInProgress = 0xF1FFFFFF;
}  // namespace simcode

struct StageEntry {
    uint32_t code = 0;
    std::vector<int32_t> heroines;  // heroine i's number (HeroineParam i, word 7)
};

// Parses a stage text. False (and out cleared) when the text holds no number after the code.
bool ParseStageText(const char* text, StageEntry* out);
// Stage `stage` of route `route`, simulator (kind 1) or mission (kind 0). False when a section or
// entry is missing or the text is not a stage; out is then cleared (code 0, no heroines).
bool ReadStageEntry(const CIdxRead& table, uint32_t route, uint32_t stage, uint32_t kind,
                    StageEntry* out);
// The battle screen's parameter: the stage code in the low 16 bits; for a simulator run bit 31
// and the stage's last heroine number (12 bits) from bit 16.
uint32_t BattleParam(const StageEntry& stage, uint32_t kind);

constexpr size_t kRankingSize = 10;
// Enters e into a ranking list in order (an entry equal in all fields is not entered twice) and
// drops every entry after the tenth. Returns e's position; kRankingSize or more when it is not
// among the ten kept.
size_t EnterRanking(std::vector<RecordEntry>& list, const RecordEntry& e);

// A FILETIME (100 ns since 1601, no time zone) as year, month, day, hour, minute, second.
struct DateFields {
    int year, month, day, hour, minute, second;
};
DateFields FileTimeFields(uint64_t fileTime);
// The local time now as a FILETIME.
uint64_t LocalFileTimeNow();
// The system time (UTC) now as save-time fields.
SaveTime SystemSaveTimeNow();

// Reads a suspended-run file into image: the reader's code when it fails, 0 when the file holds
// a run in progress, else simcode::kNoRunInProgress. image changes only when the file was read.
uint32_t ReadSuspendedRun(const std::string& path, PlayState& image);
// Writes image with the current system time; the writer's code.
uint32_t WriteSuspendedRun(const std::string& path, const PlayState& image);

}  // namespace kivo::game
