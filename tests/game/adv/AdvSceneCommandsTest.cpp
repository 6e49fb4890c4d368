// Scene commands through assembled scripts: every command id has a handler, the commands that
// leave the scene for good (map, ending, eyecatch, battle), the battle skipped by the
// configuration, effects that hold the script for their time, and commands that fail the run.
#include <gtest/gtest.h>

#include "game/adv/AdvCommandIds.h"
#include "game/adv/AdvCommands.h"
#include "game/adv/AdvEffect.h"
#include "tests/game/adv/AdvSceneFixture.h"

namespace kivo::game::testing {
namespace {

// Checks the command table directly, then runs single commands in assembled scripts on a real
// frame. Most scripts put a savelabel after the command under test, so the label in the play
// record tells whether the script got past it: at once, after a delay, or not at all. Commands
// that fail are seen instead through the frame's own result. Cases that loop build a new frame per
// row and release it at the end.
TEST(AdvCommandTableTest, EveryCommandIdHasAHandlerAndOthersNone) {
    for (const auto& c : advcmd::kCommands) {
        SCOPED_TRACE(c.name ? c.name : "by id");
        EXPECT_NE(FindAdvCommandHandler(c.id), nullptr);
    }
    EXPECT_EQ(FindAdvCommandHandler(0x12345678), nullptr);
}

TEST_F(AdvSceneTest, CommandsThatLeaveForGoodFadeOutThenReplaceTheStack) {
    const struct {
        const char* name;
        std::string body;
        uint32_t task;
        uint32_t param;
        std::vector<uint32_t> flags;  // ending flags set (they persist: the cases build up)
    } cases[] = {
        {"map", "    CMD map\n", 12, 0, {}},
        {"eyecatch", "    CMD eyecatch\n", 7, 0, {}},
        {"battle", "    CMD slg, 1\n", 21, 1, {}},
        {"ending, route 0", "    CMD ending\n", 22, 0, {}},
        {"ending, route 7", "    SET $0x20FFFF49, 7\n    CMD ending\n", 22, 0, {}},
        {"ending, route 3", "    SET $0x20FFFF49, 3\n    CMD ending\n", 22, 0, {0x31FFFF01, 0x31FFFF04}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The label after the command is a tripwire: if the script ran on past a leaving command,
        // the record would hold this text.
        ASSERT_TRUE(UseScript(StoryScript(c.body + "    CMD savelabel, \"not reached\"\n")));
        ASSERT_EQ(StartScene(kStory), 0);
        EXPECT_TRUE(Scene().HasFlag(advflag::kLeaving));
        // The scene stays on the stack while it fades, so the loop steps until the target task
        // stands alone, for at most 100 steps of 0.1 s, or 10 s.
        for (int i = 0; i < 100 && StackIds() != std::vector<uint32_t>{c.task}; ++i)
            ASSERT_EQ(Step(0.1f), 0);
        ASSERT_EQ(StackIds(), std::vector<uint32_t>{c.task});
        EXPECT_EQ(frame_->GetCore().tasks.back().request.param, c.param);
        EXPECT_NE(frame_->GetCore().play.data.record.text, "not reached");
        // Route 3 sets two of these flags, and they outlive the frame, so that row stands last: a
        // row placed after it would also have to list both. The third flag is expected to stay
        // clear in each case.
        for (const uint32_t flag : {0x31FFFF01u, 0x31FFFF04u, 0x31FFFF08u}) {
            const bool expected = std::find(c.flags.begin(), c.flags.end(), flag) != c.flags.end();
            EXPECT_EQ(frame_->TestFlag(flag) != 0, expected) << std::hex << flag;
        }
        // Each row needs a fresh frame with its own stack and play state; the fixture's pointer is
        // cleared with it so that it doesn't dangle.
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(AdvSceneTest, ABattleSkippedByTheConfigurationGoesOn) {
    // Written before StartScene, which starts the frame, so that the setting is there when the
    // frame comes up.
    WriteFile("config.ini", "[CONFIG]\nSOUND_RATE = 22050\nSKIP_SLG = 1\n");
    ASSERT_TRUE(UseScript(StoryScript("    CMD slg, 1\n    CMD savelabel, \"after\"\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    EXPECT_EQ(TopId(), 15u);
    EXPECT_EQ(Scene().Play().GetStateRecord().text, "after");
    // Skipping the battle still leaves its mark on the state table: words 1 to 8 become 1. The
    // loop covers the whole table, so a write outside that range fails too.
    const uint32_t* table = Scene().Play().GetTable();
    for (size_t i = 0; i < kStateTableWords; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i], i >= 1 && i <= 8 ? 1u : 0u);
    }
}

TEST_F(AdvSceneTest, EffectsHoldTheScriptForTheirTime) {
    const struct {
        const char* name;
        const char* command;
    } cases[] = {
        {"fade out", "CMD fadeout, 0xFF000000, 0.3"},
        {"fade out in ms", "CMD fadeout_ms, 0xFF000000, 300"},
        {"flash", "CMD 0x7566B6B9, 0xFFFFFFFF, 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(UseScript(
            StoryScript(std::string("    ") + c.command + "\n    CMD savelabel, \"after\"\n")));
        ASSERT_EQ(StartScene(kStory), 0);
        // 16 ms is far shorter than the 300 ms fades, so a label already set here would mean that
        // the effect did not hold the script.
        ASSERT_EQ(Step(0.016f), 0);
        EXPECT_NE(Scene().Play().GetStateRecord().text, "after");
        // Up to 40 steps of 0.05 s allow 2 s; a fade of 0.3 s needs only a few of them, and the
        // loop ends as soon as the label appears.
        for (int i = 0; i < 40 && Scene().Play().GetStateRecord().text != "after"; ++i)
            ASSERT_EQ(Step(0.05f), 0);
        EXPECT_EQ(Scene().Play().GetStateRecord().text, "after");
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(AdvSceneTest, FailingCommandsEndTheRun) {
    const struct {
        const char* name;
        const char* command;
    } cases[] = {
        {"digit style 2", "CMD 0x47B98EA3, 2"},
        {"animation without a picture", "CMD ratshow, 1, 0, 99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(UseScript(StoryScript(std::string("    ") + c.command + "\n")));
        // The command runs in the scene's first update, so its error comes back through the frame
        // as StartScene's result; the cast lets the signed result compare with the unsigned code.
        EXPECT_EQ(static_cast<uint32_t>(StartScene(kStory)), advcmd::kUnknown);
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(AdvSceneTest, TextWithWindowMode9ChangesNothing) {
    ASSERT_TRUE(UseScript(
        StoryScript("    CMD text, 5, 9, 1, \"never shown\"\n    CMD savelabel, \"after\"\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    // The label is set within StartScene's single update, so this text neither waits for a click
    // nor yields.
    EXPECT_EQ(Scene().Play().GetStateRecord().text, "after");
    EXPECT_EQ(frame_->TestFlag(5), 0u);  // not even read
}

}  // namespace
}  // namespace kivo::game::testing
