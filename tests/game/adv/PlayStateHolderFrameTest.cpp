// The play-state holder on a running game frame: the persistent variables and flags it binds,
// and Commit writing the copy back.
#include <memory>

#include "game/adv/PlayStateHolder.h"
#include "tests/game/core/GameFrameFixture.h"

namespace kivo::game::testing {
namespace {

// Runs the holder against a started game frame and checks which writes reach the frame at once and
// which wait. Persistent words go straight through to the frame, while everything edited through
// the holder's getters stays in its own copy until Commit. The second test fills the frame's play
// state, builds the holder from it, edits the copy and then compares the frame before and after
// Commit.
class PlayStateHolderFrameTest : public GameFrameTest {};

TEST_F(PlayStateHolderFrameTest, PersistentVariablesAndFlagsGoToTheFrame) {
    ASSERT_EQ(Start(), 0u);
    PlayStateHolder holder(frame_);
    std::unique_ptr<ScriptVariable> var(holder.GetVariable(0x30000007));
    var->Set(12);
    EXPECT_EQ(frame_->GetVariable(0x30000007), 12u);
    std::unique_ptr<ScriptVariable> copy(var->Clone());
    EXPECT_EQ(copy->Get(), 12u);
    std::unique_ptr<ScriptVariable> flag(holder.GetVariable(0x31000007));
    // Flags keep only set or not set: 4 is written, 1 is read back from both sides.
    flag->Set(4);
    EXPECT_EQ(frame_->TestFlag(0x31000007), 1u);
    EXPECT_EQ(flag->Get(), 1u);
    flag->Set(0);
    EXPECT_EQ(frame_->TestFlag(0x31000007), 0u);
}

TEST_F(PlayStateHolderFrameTest, CommitWritesTheCopyBack) {
    ASSERT_EQ(Start(), 0u);
    PlayState& play = frame_->GetCore().play;
    // These must be set before the holder exists, because its constructor copies the state and
    // takes word 9 off word 1 in the copy: 10 - 3 = 7.
    play.table[1] = 10;
    play.table[9] = 3;
    play.simulatorPlay = 1;
    play.printScreenAllowed = 1;
    play.data.header[0] = 2;
    PlayStateHolder holder(frame_);
    holder.GetPlayData().header[0] = 5;
    holder.GetStateRecord().text = "scene";
    holder.GetStateWords()[1] = 600;
    holder.GetHeroineParams().resize(2);
    holder.GetHeroineParams()[1].words[0] = 9;
    holder.GetBacklog().push_back({"line", "", 0});
    holder.GetExtraWords().autoMode = 1;
    holder.GetExtraWords().skipMode = 1;
    // The frame holds 1 for both of these. Commit takes autoMode and skipMode from the copy but
    // leaves these two as the frame has them.
    holder.GetExtraWords().simulatorPlay = 0;
    holder.GetExtraWords().printScreenAllowed = 0;
    // Gives the copy a thumbnail to show that Commit does not carry it over: the frame's size
    // stays 0.
    holder.GetPlayData().thumbnail.Alloc(8);
    EXPECT_EQ(play.data.header[0], 2u);  // nothing changes before Commit
    holder.Commit();
    EXPECT_EQ(play.data.header[0], 5u);
    EXPECT_EQ(play.data.record.text, "scene");
    EXPECT_EQ(play.data.stateWords[1], 600u);
    ASSERT_EQ(frame_->GetHeroineCount(), 2u);
    EXPECT_EQ(play.data.heroines[1].words[0], 9u);
    ASSERT_EQ(play.data.backlog.size(), 1u);
    EXPECT_EQ(play.table[1], 7u);  // the copy's reduced table
    EXPECT_EQ(play.autoMode, 1u);
    EXPECT_EQ(play.skipMode, 1u);
    EXPECT_EQ(play.simulatorPlay, 1u);
    EXPECT_EQ(play.printScreenAllowed, 1u);
    EXPECT_EQ(play.data.thumbnail.GetSize(), 0u);
}

}  // namespace
}  // namespace kivo::game::testing
