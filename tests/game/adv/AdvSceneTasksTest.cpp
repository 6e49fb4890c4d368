// The adventure scene leaving and coming back: screens pushed over it (chapter title, movie,
// parameter screen, route select, menu, backlog) and the script going on when they end; the
// state committed on leaving and resumed by a new scene; quick save and the choice's return point.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "game/adv/AdvBackground.h"
#include "game/adv/AdvChoice.h"
#include "game/adv/AdvClickWait.h"
#include "game/adv/AdvCommandIds.h"
#include "game/script/SaveSlots.h"
#include "tests/game/adv/AdvSceneFixture.h"

namespace kivo::game::testing {
namespace {

TEST_F(AdvSceneTest, PushedScreensCoverTheSceneAndTheScriptGoesOnAfterThem) {
    const struct {
        const char* name;
        const char* command;
        uint32_t task;
        uint32_t param;
    } cases[] = {
        {"chapter", "CMD chapter, 1", 3, 0},
        {"movie", "CMD movie, 3", 14, 0x10003},
        {"parameter screen", "CMD paramwin", 16, 0},
        {"route select", "CMD heroineselect", 18, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(UseScript(
            StoryScript(std::string("    ") + c.command + "\n    CMD savelabel, \"back\"\n")));
        ASSERT_EQ(StartScene(kStory), 0);
        ASSERT_EQ(TopId(), c.task);
        EXPECT_EQ(frame_->GetCore().tasks.back().request.param, c.param);
        EXPECT_EQ(SceneEntry().request.state, kTaskCovered);
        EXPECT_TRUE(Scene().HasFlag(advflag::kTaskChangePending));
        FinishTop(4);
        ASSERT_EQ(Step(), 0);
        ASSERT_EQ(Step(), 0);
        EXPECT_EQ(TopId(), 15u);
        EXPECT_EQ(Scene().Play().GetStateRecord().text, "back");
        if (c.task == 18) {
            EXPECT_EQ(Scene().Play().GetPlayData().header[1], 4u);  // the heroine chosen
            EXPECT_FALSE(Scene().HasFlag(advflag::kHeroineSelectOpen));
        }
        if (c.task == 3) {
            EXPECT_EQ(Scene().Play().GetPlayData().header[0], 1u);
        }
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(AdvSceneTest, ChapterAndMovieLinesInTheBacklog) {
    ASSERT_TRUE(UseScript(StoryScript("    CMD chapter, 1\n    CMD movie, 3\n    CMD movie, 4\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    for (int i = 0; i < 3; ++i) {
        FinishTop();
        ASSERT_EQ(Step(), 0);
    }
    const auto& backlog = Scene().Play().GetBacklog();
    std::string all;
    for (const auto& item : backlog) all += item.text + "|";
    EXPECT_NE(all.find("chapter one"), std::string::npos);
    EXPECT_NE(all.find("opening"), std::string::npos);
    // Movie 4 has no name: no line, but it played and was marked seen all the same.
    EXPECT_EQ(frame_->TestSystemFlag(4), 1u);
}

TEST_F(AdvSceneTest, EscapeOpensTheMenuWithTheSavePermission) {
    for (const bool saveDisabled : {false, true}) {
        SCOPED_TRACE(saveDisabled ? "save disabled" : "save allowed");
        ASSERT_TRUE(UseScript(StoryScript(saveDisabled ? "    CMD saveenable, 0\n" : "")));
        ASSERT_EQ(StartScene(kStory), 0);
        Key(VK_ESCAPE);
        EXPECT_TRUE(Scene().HasFlag(advflag::kMenuRequested));
        for (int i = 0; i < 20 && TopId() != 13; ++i) ASSERT_EQ(Step(0.1f), 0);
        ASSERT_EQ(TopId(), 13u);
        EXPECT_EQ(frame_->GetCore().tasks.back().request.param, saveDisabled ? 6u : 7u);
        EXPECT_TRUE(Scene().HasFlag(advflag::kMenuOpen));
        FinishTop();
        ASSERT_EQ(Step(), 0);
        ASSERT_EQ(Step(), 0);
        EXPECT_FALSE(Scene().HasFlag(advflag::kMenuOpen | advflag::kTaskChangePending));
        EXPECT_TRUE(Adv_ClickWait::IsWaiting());
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(AdvSceneTest, EscapeWithAutoOrSkipOnlySwitchesThemOff) {
    ASSERT_TRUE(UseScript(StoryScript("")));
    ASSERT_EQ(StartScene(kStory), 0);
    AdvScene& scene = Scene();
    Key('A');
    ASSERT_TRUE(scene.HasFlag(advflag::kAuto));
    Key(VK_ESCAPE);
    EXPECT_FALSE(scene.HasFlag(advflag::kAuto | advflag::kMenuRequested));
    // Esc while hidden shows the window again instead of asking for the menu.
    Key(VK_SPACE);
    ASSERT_TRUE(scene.HasFlag(advflag::kHidden));
    Key(VK_ESCAPE);
    EXPECT_FALSE(scene.HasFlag(advflag::kHidden | advflag::kMenuRequested));
}

TEST_F(AdvSceneTest, WheelUpOrZeroOpensTheBacklogAndDownDoesNothing) {
    const struct {
        short delta;
        bool opens;
    } cases[] = {{120, true}, {0, true}, {-120, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        ASSERT_TRUE(UseScript(StoryScript("")));
        ASSERT_EQ(StartScene(kStory), 0);
        frame_->OnMouseWheel(0, c.delta, POINT{0, 0});
        for (int i = 0; i < 20 && TopId() != 11; ++i) ASSERT_EQ(Step(0.1f), 0);
        EXPECT_EQ(TopId() == 11, c.opens);
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(AdvSceneTest, QuickSaveKeepsTheSceneAndNotWhileHidden) {
    ASSERT_TRUE(UseScript(StoryScript("    CMD savelabel, \"saved here\"\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    ASSERT_TRUE(Adv_ClickWait::IsWaiting());
    Key(VK_SPACE);
    Key(VK_F10);  // hidden: nothing
    EXPECT_FALSE(SaveSlotMap::Instance().Contains(kQuickSaveSlot) &&
                 SaveSlotMap::Instance().Get(kQuickSaveSlot).valid);
    Key(VK_SPACE);
    Key(VK_F10);
    SaveSlot& slot = SaveSlotMap::Instance().Get(kQuickSaveSlot);
    ASSERT_TRUE(slot.valid);
    const StateRecord& record = slot.image.data.record;
    EXPECT_EQ(record.text, "saved here");
    EXPECT_FALSE(record.scriptState.empty());
    EXPECT_FALSE(record.elementStates.empty());
    EXPECT_EQ(record.resumable, 0u);  // a click wait holds the script
    EXPECT_EQ(record.resumeTask, 1u);
}

TEST_F(AdvSceneTest, ACommittedSceneResumesWaitingForTheClick) {
    ASSERT_TRUE(
        UseScript(StoryScript("    CMD savelabel, \"one\"\n    CMD clickwait\n"
                              "    CMD savelabel, \"two\"\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    ASSERT_TRUE(Adv_ClickWait::IsWaiting());
    ASSERT_EQ(Scene().CommitState(), 0u);
    const std::vector<uint8_t> elements = frame_->GetCore().play.data.record.elementStates;
    ASSERT_FALSE(elements.empty());

    // A new scene resumes the committed play: the same elements, waiting for the same click.
    // Restored elements come back in the order their records make them (a click wait makes its
    // marker first), so the same records may stand in another order.
    ASSERT_EQ(EnterScene(0), 0);
    EXPECT_TRUE(Adv_ClickWait::IsWaiting());
    EXPECT_EQ(Scene().Play().GetStateRecord().text, "one");
    ASSERT_EQ(Scene().CommitState(), 0u);
    const std::vector<uint8_t> restored = frame_->GetCore().play.data.record.elementStates;
    std::vector<uint8_t> a = elements, b = restored;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    Key(VK_RETURN);
    ASSERT_EQ(Step(), 0);
    EXPECT_EQ(Scene().Play().GetStateRecord().text, "two");
}

TEST_F(AdvSceneTest, AChoiceSavesItsReturnPointAndBackspaceStays) {
    ASSERT_TRUE(UseScript(
        "script 0x100 key 0x1234 entry 1\n"
        "    CMD select, 7, 2, \"yes\", \"no\"\n"
        "    MOV $0x30000010, $0x20D5AA43\n"
        "    CMD clickwait\n    RET\n"));
    ASSERT_EQ(StartScene(kStory), 0);
    ASSERT_TRUE(Adv_Select::IsOpen());
    ASSERT_TRUE(SaveSlotMap::Instance().Get(kReturnPointSlot).valid);
    EXPECT_EQ(frame_->TestFlag(7), 1u);  // the choice's read mark
    Key(VK_BACK);  // at a choice: a refusal sound, nothing else
    EXPECT_EQ(TopId(), 15u);
    EXPECT_TRUE(Adv_Select::IsOpen());
    frame_->OnUser(0x48AB, 135, 0);  // the first answer's button
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Step(0.1f), 0);
    EXPECT_FALSE(Adv_Select::IsOpen());
    EXPECT_EQ(frame_->GetVariable(0x30000010), 1u);
}

TEST_F(AdvSceneTest, AChoiceWindowThatCannotOpenFailsTheCommand) {
    // The table has no window for three answers: the run ends instead of waiting forever.
    ASSERT_TRUE(UseScript(StoryScript("    CMD select, 7, 3, \"a\", \"b\", \"c\"\n")));
    EXPECT_EQ(static_cast<uint32_t>(StartScene(kStory)), Adv_Select::kNoWindow);
    EXPECT_FALSE(Adv_Select::IsOpen());
}

}  // namespace
}  // namespace kivo::game::testing

namespace kivo::game::testing {
namespace {

// The demo's opening scene from the title's New Game to its end: every message read, the first
// background seen, the first answer kept, and the ship's map at the end, opening on the upper
// deck (floor 151) at eight in the morning. The deck the scene panned still covers the screen,
// and the map's floor is that deck: the map captions floor 151 with background 1's place.
TEST_F(AdvSceneTest, TheDemoOpeningSceneRunsToItsEnd) {
    std::ifstream in(std::string(VR_BIN_DIR) + "/dat/zu_base.tbl", std::ios::binary);
    const std::string base((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(base.empty());
    WriteFile("base.tbl", base);
    ASSERT_EQ(Start(), 0u);
    ASSERT_EQ(EnterScene(0xA40C6DF7), 0);
    bool chose = false;
    uint32_t deck = 0;
    RECT deckRect{};
    // The way to the map ends with the music's fade-out, which the sound library times by the
    // wall clock: the bound of steps is a generous one.
    for (int i = 0; i < 20000 && StackIds() != std::vector<uint32_t>{12}; ++i) {
        if (TopId() == 3) {
            FinishTop();  // the chapter title
        } else if (Adv_Select::IsOpen()) {
            // On deck, after its pan.
            const Adv_Bg::State* bg = Adv_Bg::Current();
            ASSERT_NE(bg, nullptr);
            ASSERT_NE(bg->bg, nullptr);
            deck = bg->current;
            EXPECT_EQ(bg->pos[1], -16);
            ASSERT_TRUE(Scene().GMan().GetRect(bg->bg, &deckRect, 2));
            frame_->OnUser(0x48AB, 135, 0);
            chose = true;
        } else if (TopId() == 15) {
            Key(VK_RETURN);
        }
        ASSERT_EQ(Step(0.1f), 0) << "frame " << i;
    }
    ASSERT_EQ(StackIds(), std::vector<uint32_t>{12});
    EXPECT_TRUE(chose);
    EXPECT_EQ(frame_->GetCore().play.data.header[4], 151u);
    EXPECT_EQ(deck, 151u - 150u) << "the map's upper deck is captioned with another place";
    EXPECT_LE(deckRect.top, 0);
    EXPECT_GE(deckRect.bottom, 480) << "the panned deck leaves a strip below it";
    EXPECT_LE(deckRect.left, 0);
    EXPECT_GE(deckRect.right, 640);
    EXPECT_EQ(frame_->GetCore().play.data.stateWords[1], 8u * 60u);
    for (uint32_t message = 1; message <= 6; ++message) {
        SCOPED_TRACE(message);
        EXPECT_EQ(frame_->TestFlag(message), 1u);
    }
    EXPECT_EQ(frame_->TestFlag(0x80010003), 1u);  // the harbour
    EXPECT_EQ(frame_->GetVariable(0x30000010), 1u);
    EXPECT_EQ(frame_->GetCore().play.data.record.text, "\x8f\x98\x8f\xcd\x81\x40\x8f\x6f\x8d\x71");
}

}  // namespace
}  // namespace kivo::game::testing
