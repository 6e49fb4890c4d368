// The play-data body: a play image (PlayData and the 49-word table) as the save slots, the quick
// save and the save files keep it. Strings are a u32 length and their code page 932 bytes.
//
// ReadPlayData reads into a fresh image and replaces `state`'s image only when the body was read;
// a body short of its fields throws std::out_of_range("too many read") and leaves `state` as it
// was. Stored counts are checked against the bytes left before anything is sized by them. A body
// that ends before the table reads the table as 49 zero words. The four words after the table
// are neither written nor read.
#pragma once

#include "game/core/GameState.h"
#include "game/core/Stream.h"

namespace kivo::game {

StreamWriter& WritePlayData(StreamWriter& out, const PlayState& state);
void ReadPlayData(StreamReader& in, PlayState& state);

}  // namespace kivo::game
