// The game's own files: the compressed file writer, the system data file ("GBS0" + game-state
// body; "ZuS0" is read as well) and the play-file container ("ZuP0" + save time + play body).
// File names are game names ('\' separators, any letter case). Writers write a temporary file
// beside the target and rename it over the target, so a failed write keeps the old file.
//
// Codes: 0 success; 0x31FFFFFE compression out of memory; 0xF1FF0000 compression failed or wrong
// magic; 0x41FFFFFD the file cannot be created or written; LoadToCMem's codes for reads; 0xF1FF0000
// also for a body shorter than its fields (the state is then unchanged).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/core/GameState.h"
#include "game/core/Stream.h"

namespace kivo::game {

namespace code {
constexpr uint32_t kOutOfMemory = 0x31FFFFFE;
constexpr uint32_t kBadData = 0xF1FF0000;
constexpr uint32_t kWriteFailed = 0x41FFFFFD;
constexpr uint32_t kBadArgument = 0xF1FFFFFF;
}  // namespace code

// The local time of a save, as eight u16 (year, month, day of week, day, hour, minute, second,
// milliseconds).
struct SaveTime {
    uint16_t fields[8] = {};
};

// The clock now, as a save time: local time, or UTC (the system time) when local is false.
SaveTime SaveTimeNow(bool local);

uint32_t WriteCompressedFile(const char* name, const std::vector<uint8_t>& data);

uint32_t SaveSystemFile(const char* name, const PersistentState& state);
// On a load failure creates the folder of name (one level) so that the next save can be written.
uint32_t LoadSaveFile(const char* name, PersistentState& state);
// LoadSaveFile for the system data: a file that is there but cannot be read is renamed to its
// name + ".bad" (replacing an older one), so that the defaults written later do not destroy it;
// keptAs then holds the new path. A missing file leaves keptAs empty.
uint32_t LoadSystemFile(const char* name, PersistentState& state, std::string* keptAs);
// The unpacked content of a system data file: magic and body.
uint32_t ReadSystemData(const void* data, size_t size, PersistentState& state);

// The play body's reader and writer belong to the save code; the container passes its stream.
using PlayBodyWriter = std::function<void(StreamWriter&)>;
using PlayBodyReader = std::function<void(StreamReader&)>;
uint32_t SavePlayFile(const char* name, const SaveTime& time, const PlayBodyWriter& body);
uint32_t LoadPlayFile(const char* name, SaveTime& time, const PlayBodyReader& body);

}  // namespace kivo::game
