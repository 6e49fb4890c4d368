// The game-state body of the system data file: tag "GSDA", settings tag "GSCB", then the settings,
// the variables, the flags and the heroine records, all little-endian.
//
// DeserializeGameState reads into a fresh state and replaces `state` only when the whole body was
// read; a short body throws std::out_of_range("too many read") and leaves `state` as it was.
// Stored counts are checked against the bytes left before anything is sized by them, and the
// maps and the flag set read are sorted and deduplicated.
#pragma once

#include "game/core/GameState.h"
#include "game/core/Stream.h"

namespace kivo::game {

void SerializeGameState(StreamWriter& out, const PersistentState& state);
void DeserializeGameState(StreamReader& in, PersistentState& state);

}  // namespace kivo::game
