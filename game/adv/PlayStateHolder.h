// PlayStateHolder: the adventure scene's private copy of the play state, written back with
// Commit, and the script machine's provider of external variables bound to that copy, to its
// per-play flags and variables, and to the game's persistent variables and flags.
//
// Kinds of an external word (word AND 0x3F000000): 0x20000000 system variables of the copy,
// 0x21000000 per-play flags (the StateRecord's word list, kept sorted), 0x30000000 persistent
// variables, 0x31000000 persistent flags. Other words, heroine fields beyond the copy's
// heroines, and persistent words without a frame get no variable (null). Window thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "game/core/GameState.h"
#include "game/script/ScriptValue.h"

namespace kivo::game {

class GameFrame;

struct PlayStateCopy {
    GameFrame* frame = nullptr;
    PlayState state;
};

class PlayStateHolder : public VariableProvider {
  public:
    // Copies the frame's current play state.
    explicit PlayStateHolder(GameFrame* frame);
    // Copies the given state; frame may be null (no persistent variables, no Commit).
    PlayStateHolder(GameFrame* frame, const PlayState& state);
    ~PlayStateHolder() override;

    PlayData& GetPlayData() { return copy_->state.data; }
    StateRecord& GetStateRecord() { return copy_->state.data.record; }
    uint32_t* GetStateWords() { return copy_->state.data.stateWords; }  // day, minute
    std::vector<HeroineParam>& GetHeroineParams() { return copy_->state.data.heroines; }
    std::deque<BacklogItem>& GetBacklog() { return copy_->state.data.backlog; }
    uint32_t* GetTable() { return copy_->state.table; }
    // simulatorPlay, autoMode, skipMode, printScreenAllowed.
    PlayState& GetExtraWords() { return copy_->state; }

    // Adds minutes / 1440 days and sets the minute of day to the remainder (signed division).
    void SetTime(int32_t minutes, uint32_t extra);
    // Writes the copy into the frame's play state (not the thumbnail, simulatorPlay or
    // printScreenAllowed).
    void Commit();

    ScriptVariable* GetVariable(uint32_t word) override;

  private:
    ScriptVariable* SystemVariable(uint32_t word);
    std::unique_ptr<PlayStateCopy> copy_;
};

}  // namespace kivo::game
