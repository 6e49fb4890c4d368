// The simulator screen and its panels on the real 2D library with the demo data set: modes that
// are unlocked, the mode select and its cancel, the battle a run starts with, the ranking of a
// finished run, the way back to the gallery and the resume offer of a suspended run.
#include <filesystem>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/SimRanking.h"
#include "game/screens/SimScreen.h"
#include "tests/game/screens/ScreenFixture.h"
#include "tests/game/screens/ScreenPicture.h"

namespace kivo::game::testing {
namespace {

// The unlock flag of mode 0; the flags of modes 1 to 5 follow it directly, so mode m is at kRoute0
// + m.
constexpr uint32_t kRoute0 = 0x31FFFF02;

// Drives the simulator through the frame as a player would: Open puts it on the task stack, Press
// and Key give input, and the Step helpers let frames pass until the screen has reacted. Input is
// given once a button set is waiting, hence the UntilIdle calls before a press.
class SimScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The table is read, extended and set again, so the makers already in it stay; this is
        // done before Start runs the frame.
        TaskTable table = GetTaskTable();
        table.makers[SimulatorScreen::kTaskId] = MakeSimulatorTask;
        SetTaskTable(table);
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
        // The tests write sim.dat directly to this directory, and opening a file there would fail
        // without it.
        std::filesystem::create_directories(dir_ / "save");
    }

    // Gives null while another task, such as a dialog or a battle, is on top. Callers that
    // dereference it must know that the simulator is the top task.
    SimulatorScreen* Sim() {
        auto* task = TopAs<SimulatorTask>();
        return task ? task->Screen() : nullptr;
    }
    // Replaces the stack with the simulator, as the gallery and the result screen do.
    void Open(uint32_t param) {
        // The request is only carried out by the next step, so Step(0) comes before the checks. As
        // used in these tests, param 0 opens the launcher with a possible resume offer, 1 the
        // launcher without one, and 2 the ranking of a finished run.
        frame_->RequestTask(TaskRequest{SimulatorScreen::kTaskId, kReplaceStack, kTaskInit, param});
        Step(0);
        ASSERT_NE(Sim(), nullptr);
        ASSERT_EQ(Top().request.state, kTaskRunning);
    }
    // Null while no panel is open; UntilIdle turns such a null into false, so a test fails there
    // and does not crash.
    IRat* PanelSet() { return Sim()->OpenPanel() ? Sim()->OpenPanel()->ButtonSet() : nullptr; }
    void* LauncherPicture() { return PanelSet() ? PanelSet()->GetHandle() : nullptr; }
    bool UntilIdle(IRat* rat) { return rat && UntilWaiting(rat); }
    // The press is posted as a message and is handled in a later step, so tests step before they
    // look at its result.
    void Press(long id) { Post(kButtonPressed, static_cast<WPARAM>(id), 0); }
    void Key(int vk) { frame_->OnKeyDown(vk, 0); }
    // The condition is tested before each step and once more after the last, so a condition that
    // already holds costs no frame, and one reached in the final step still counts.
    template <class Pred>
    bool StepUntil(Pred done, int limit = 120) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Step();
        }
        return done();
    }
    // Presses button on the dialog on top once it waits, then steps until done() holds.
    template <class Pred>
    bool Answer(long button, Pred done) {
        auto* dialog = TopAs<DialogTask>();
        if (!dialog) return false;
        IRat* rat = dialog->Screen().Manager()->GetRatInterface(dialog->Screen().Picture());
        if (!rat) return false;
        // The result is kept and not returned at once, because the interface fetched above has to
        // be released on this path too.
        const bool waited = UntilWaiting(rat);
        PressButton(button, dialog->Screen().Picture());
        rat->Release();
        return waited && StepUntil(done);
    }
    static bool ButtonLocked(void* set, long id) {
        // The handle arrives as a void pointer, so it is cast to CGTexObj first and only then down
        // to CRat; a direct cast to CRat would skip any address adjustment between the two types.
        auto* rat = static_cast<CRat*>(static_cast<CGTexObj*>(set));
        CGButtonList* list = rat->ListWithId(id);
        // An id without a list or an entry gives false, so false means either unlocked or not
        // present.
        const CGButtonList::Entry* e = list ? list->Find(static_cast<int32_t>(id)) : nullptr;
        return e && (e->second->Flags() & button::kLocked);
    }
    std::string SimDataPath() const { return (dir_ / "save" / "sim.dat").string(); }
    // Bit m stands for mode m. All six flags are written, cleared ones included, so a pass of a
    // loop does not inherit modes from the pass before.
    void UnlockModes(uint32_t bits) {
        for (uint32_t m = 0; m < 6; ++m) frame_->SetFlag(kRoute0 + m, (bits >> m) & 1);
    }
};

TEST_F(SimScreenTest, OnlyUnlockedModesHaveTheirButtons) {
    for (uint32_t bits : {0x03u, 0x3Fu, 0x20u, 0u}) {
        SCOPED_TRACE(bits);
        UnlockModes(bits);
        Open(1);
        ASSERT_TRUE(UntilIdle(PanelSet()));
        EXPECT_TRUE(Sim()->Flags() & SimulatorScreen::kLauncherOpen);
        // Each mode owns two neighbouring ids, so (id - 400) / 2 is its bit. With 0x20 only mode 5
        // is unlocked, and only 410 and 411 are enabled.
        for (long id = 400; id <= 411; ++id)
            EXPECT_EQ(ButtonEnabled(LauncherPicture(), id), ((bits >> ((id - 400) / 2)) & 1) != 0)
                << id;
        // The back button does not depend on the flags: it is enabled even with no mode unlocked.
        EXPECT_TRUE(ButtonEnabled(LauncherPicture(), 412));
    }
}

// The demo simulator's launcher with every mode unlocked, read back from the OpenGL device; kept
// as kivo-simulator.png.
TEST_F(SimScreenTest, PictureShowsTheLauncherWithItsModes) {
    UnlockModes(0x3F);
    Open(1);
    ASSERT_TRUE(UntilIdle(PanelSet()));
    Steps(10);
    ScreenPicture picture;
    ASSERT_NO_FATAL_FAILURE(ReadScreen(*frame_, picture));
    KeepPicture(picture, "kivo-simulator.png");
    ASSERT_EQ(picture.width, 640);
    // The launcher's panel, its twelve mode buttons (blue, enabled) and the back button, each
    // seen just inside its left edge.
    EXPECT_LT(Red(picture.At(60, 400)) + Green(picture.At(60, 400)), Blue(picture.At(60, 400)) + 40);
    EXPECT_GT(Blue(picture.At(60, 400)), 30) << "panel";
    for (int m = 0; m < 6; ++m)
        for (int kind = 0; kind < 2; ++kind) {
            // Buttons stand 220 pixels apart across and 50 down; the second button of mode 5 is
            // sampled at 346, 316.
            const uint32_t c = picture.At(126 + kind * 220, 66 + m * 50);
            SCOPED_TRACE(400 + 2 * m + kind);
            EXPECT_GT(Blue(c), 150);
            EXPECT_LT(Red(c), 100);
        }
    EXPECT_GT(Blue(picture.At(486, 406)), 150) << "back";
}

TEST_F(SimScreenTest, EscapeCancelsTheModeSelectAndUnlocksTheLauncher) {
    UnlockModes(0x3F);
    Open(1);
    ASSERT_TRUE(UntilIdle(PanelSet()));
    // 404 is the first button of mode 2, as 400 + 2 * 2, which is why the route below is 2.
    Press(404);
    Step();
    ASSERT_NE(Sim()->ModeSelect(), nullptr);
    EXPECT_EQ(Sim()->Route(), 2u);
    EXPECT_EQ(Sim()->Choice(), 0u);
    EXPECT_TRUE(Sim()->Flags() & SimulatorScreen::kModeSelectUp);
    // Escape is sent only after the mode select has come to rest and waits for input.
    ASSERT_TRUE(UntilIdle(Sim()->ModeSelect()));
    Key(VK_ESCAPE);
    Step();
    EXPECT_EQ(Sim()->Choice(), SimulatorScreen::kCancelled);
    // The choice is set in the step after the key, but the flag may take further frames to go, so
    // this waits for it.
    ASSERT_TRUE(StepUntil([&] { return !(Sim()->Flags() & SimulatorScreen::kModeSelectUp); }));
    // Cancelling hides the mode select and keeps the object, so the pointer is still valid and the
    // same set can be shown again.
    EXPECT_FALSE(Sim()->ModeSelect()->IsShow());
    EXPECT_FALSE(Sim()->Flags() & SimulatorScreen::kBusy);
    // Escape ended only the mode select; the simulator itself is still the one task on the stack.
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{SimulatorScreen::kTaskId}));
    // The launcher takes buttons again: the mode select comes back.
    Press(400);
    Step();
    EXPECT_TRUE(Sim()->ModeSelect()->IsShow());
    EXPECT_EQ(Sim()->Route(), 0u);
}

// Follows a run of two stages from the mode select to its end, once as simulator and once as
// mission. The order matters: each StartNextStage call moves the run on, and the last ones depend
// on the run being over.
TEST_F(SimScreenTest, ARunStartsItsFirstBattleWithTheStageAndHeroineNumbers) {
    const struct {
        long kind;
        uint32_t param;
        uint32_t simulator;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {SimulatorScreen::kSimulator, 0x80011234u, 1, {2, 0, 1}},
        {SimulatorScreen::kMission, 0x0101u, 0, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        UnlockModes(0x3F);
        Open(1);
        ASSERT_TRUE(UntilIdle(PanelSet()));
        Press(400);
        Step();
        ASSERT_TRUE(UntilIdle(Sim()->ModeSelect()));
        // The kind doubles as the id of the button that is pressed in the mode select.
        Press(c.kind);
        ASSERT_TRUE(
            StepUntil([&] { return Top().request.taskId == SimulatorScreen::kBattleTask; }));
        EXPECT_EQ(Top().request.param, c.param);
        EXPECT_EQ(frame_->GetSimulatorPlay(), 1u);
        uint32_t header[kHeaderWords];
        ASSERT_EQ(frame_->GetStateHeader(header), 0u);
        EXPECT_EQ(header[0], 0u);
        EXPECT_EQ(header[1], 0u);
        const auto& vars = frame_->GetCore().play.data.record.pairs;
        EXPECT_EQ(vars.at(simvar::kRunInProgress), 1u);
        EXPECT_EQ(vars.at(simvar::kSimulatorRun), c.simulator);
        // The stage's numbers are handed out in order, one to word 7 of each heroine: 2, 0, 1 for
        // the simulator stage.
        for (uint32_t i = 0; i < c.numbers.size(); ++i) {
            HeroineParam p;
            ASSERT_EQ(frame_->GetHeroineParam(i, &p), 0u);
            EXPECT_EQ(p.words[7], c.numbers[i]) << i;
        }
        // The result screen asks for the next stage, then for the one after the last.
        int32_t current = 0, next = 0;
        ASSERT_EQ(SimulatorScreen::GetStageCodes(&current, &next, *frame_), 0u);
        // The stage code is the low half of the battle parameter: 0x80011234 gives 0x1234 as the
        // current stage and 0x1235 as the next.
        EXPECT_EQ(current, static_cast<int32_t>(c.param & 0xFFFF));
        EXPECT_EQ(next, static_cast<int32_t>((c.param & 0xFFFF) + 1));
        EXPECT_EQ(SimulatorScreen::StartNextStage(*frame_, true), 0u);
        Step(0);
        // Only the code part grows by one, so 0x80011234 becomes 0x80011235 with the simulator bit
        // and the number unchanged.
        EXPECT_EQ(Top().request.param, c.param + 1);
        ASSERT_EQ(SimulatorScreen::GetStageCodes(&current, &next, *frame_), 0u);
        // On the last stage there is no next one, which is reported as -1 while the call itself
        // still succeeds.
        EXPECT_EQ(next, -1);
        // Returning 1 means that no stage was left. This call also ends simulator play, so the
        // same call and GetStageCodes are refused from here on.
        EXPECT_EQ(SimulatorScreen::StartNextStage(*frame_, true), 1u);
        EXPECT_EQ(frame_->GetSimulatorPlay(), 0u);
        EXPECT_EQ(SimulatorScreen::StartNextStage(*frame_, true), simcode::kNotSimulatorPlay);
        EXPECT_EQ(SimulatorScreen::GetStageCodes(&current, &next, *frame_),
                  simcode::kNotSimulatorPlay);
    }
}

// Builds the state that a finished run leaves behind, opens the screen with param 2 and checks
// both the stored list and the board. The cases cover an empty list, a place behind three better
// results, and a full list that the run does not enter.
TEST_F(SimScreenTest, AFinishedRunIsRankedAndShownOnItsTab) {
    const struct {
        const char* what;
        uint32_t simulator;
        int prefilled;  // better results already kept
        bool highlighted;
    } cases[] = {
        {"simulator run", 1, 0, true},
        {"mission run", 0, 3, true},
        {"eleventh best", 1, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeroineRecord records;
        for (int i = 0; i < c.prefilled; ++i) {
            RecordEntry e;
            // From 100000 points up, the kept results beat the run, which reaches 2100 at most.
            // Their times are tiny, so they are older than the run's own result.
            e.score = 100000 + i;
            e.time = 1000 + static_cast<uint64_t>(i);
            (c.simulator ? records.second : records.first).push_back(e);
        }
        ASSERT_EQ(frame_->SetHeroineRecord(1, records), 0u);
        const uint32_t header[kHeaderWords] = {1, 1, 0, 0, 0, 0};
        frame_->SetStateHeader(header);
        StateRecord record;
        record.pairs[simvar::kSimulatorRun] = c.simulator;
        // The marker of the run ends up in the second field of its entry and brings the fourth
        // picture of its row.
        record.pairs[simvar::kRunMarker] = 1;
        frame_->SetStateRecord(record);
        for (uint32_t i = 0; i < 6; ++i) {
            HeroineParam p;
            p.words[10] = 100 * (i + 1);  // points
            p.words[11] = i + 1;          // score
            ASSERT_EQ(frame_->SetHeroineParam(i, p), 0u);
        }
        Open(2);
        EXPECT_TRUE(Sim()->Flags() & SimulatorScreen::kRankingOpen);
        auto* board = dynamic_cast<RankingPanel*>(Sim()->OpenPanel());
        ASSERT_NE(board, nullptr);
        // The records are read again because opening the ranking has entered the run; the local
        // copy still holds the older list.
        ASSERT_TRUE(frame_->GetHeroineRecord(1, &records) == 0);
        const auto& list = c.simulator ? records.second : records.first;
        ASSERT_EQ(list.size(), std::min(c.prefilled + 1, 10));
        // A simulator run scores its route's heroine; a mission run all of them.
        const RecordEntry& entered = list[std::min(c.prefilled, 9)];
        if (c.highlighted) {
            // On route 1 the simulator run takes the second heroine alone, 200 points and score 2.
            // The mission run adds all six: 100 + 200 + ... + 600 = 2100 and 1 + ... + 6 = 21.
            EXPECT_EQ(entered.score, c.simulator ? 200 : 2100);
            EXPECT_EQ(entered.first, c.simulator ? 2 : 21);
            EXPECT_EQ(entered.second, 1);
        }
        EXPECT_EQ(board->Highlight() != nullptr, c.highlighted);
        ASSERT_EQ(board->Rows().size(), 10u);
        // All ten rows exist even for a shorter list, so the size is tested before the entry is
        // read.
        for (size_t r = 0; r < 10; ++r)
            EXPECT_EQ(board->Rows()[r][3] != nullptr, r < list.size() && list[r].second) << r;
        if (c.highlighted) {
            // On the row of the newest entry, which is the one just entered.
            RECT at{};
            ASSERT_TRUE(Sim()->Manager()->GetRect(board->Highlight(), &at, 2));
            EXPECT_EQ(at.left, 57);
            // Rows are 32 pixels apart from 95 on; behind three better results the highlight is at
            // 95 + 96 = 191.
            EXPECT_EQ(at.top, 95 + 32 * c.prefilled);
            EXPECT_TRUE(Sim()->Manager()->IsShow(board->Highlight()));
        }
        // The tab of the run's kind is the one shown.
        const int shownTab = c.simulator ? 421 : 420;
        for (const auto& [key, tab] : board->Tabs())
            EXPECT_EQ(tab->IsShow() != 0, key == shownTab) << key;
        // The other tab: no highlight there, and back again it keeps its place.
        Press(c.simulator ? 420 : 421);
        Step();
        // A result that was not kept has no highlight object, so there is nothing to look at in
        // that case.
        if (board->Highlight()) {
            EXPECT_FALSE(Sim()->Manager()->IsShow(board->Highlight()));
        }
        Press(shownTab);
        Step();
        if (c.highlighted) {
            RECT at{};
            Sim()->Manager()->GetRect(board->Highlight(), &at, 2);
            EXPECT_EQ(at.top, 95 + 32 * c.prefilled);
        }
    }
}

// Builds boards directly from made-up records, without a finished run. The simulator is opened
// only to supply the screen and the manager that a board needs.
TEST_F(SimScreenTest, TheBoardListsTenRowsAndHighlightsTheNewestOfItsTab) {
    Open(1);
    HeroineRecord records;
    for (uint64_t time : {5u, 9u, 9u}) {  // equal times: the later row is the newer
        RecordEntry e;
        e.time = time;
        e.second = time == 5 ? 1 : 0;
        records.first.push_back(e);
    }
    records.second = {records.first[1]};
    // Bit 0 of the flags asks for the highlight and bit 2 chooses the simulator tab, so 0x05 does
    // both. A newest row of -1 means that no highlight is expected.
    const struct {
        uint32_t flags;
        int tab;
        size_t rows;
        int newestRow;
    } cases[] = {{0x01, 420, 3, 2}, {0x05, 421, 1, 0}, {0x00, 420, 3, -1}, {0x04, 421, 1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // The board is local to the pass, so its destructor runs before the next board is opened
        // on the same manager.
        RankingPanel board(Sim(), Sim()->Manager(), 3, &records, c.flags);
        ASSERT_EQ(board.Open(), 0u);
        for (const auto& [key, tab] : board.Tabs()) EXPECT_EQ(tab->IsShow() != 0, key == c.tab);
        ASSERT_EQ(board.Rows().size(), 10u);
        for (size_t r = 0; r < 10; ++r) {
            const RankingPanel::Row& row = board.Rows()[r];
            // The first three cells of a row are there even when the list has no entry for it;
            // only the marker cell depends on the result.
            EXPECT_TRUE(row[0] && row[1] && row[2]) << r;
            EXPECT_EQ(row[3] != nullptr, c.tab == 420 && r == 0) << r;  // the marked result
        }
        EXPECT_EQ(board.Highlight() != nullptr, c.newestRow >= 0);
        if (c.newestRow >= 0) {
            RECT at{};
            ASSERT_TRUE(Sim()->Manager()->GetRect(board.Highlight(), &at, 2));
            // On the mission tab the times are 5, 9, 9; the later 9 wins, so the highlight is on
            // row 2 at 95 + 64 = 159.
            EXPECT_EQ(at.top, 95 + 32 * c.newestRow);
        }
        // The active tab's button stays pressed on the board.
        ASSERT_FALSE(board.Sets().empty());
        void* base = board.Sets()[0]->GetHandle();
        EXPECT_TRUE(ButtonLocked(base, c.tab));
        EXPECT_FALSE(ButtonLocked(base, c.tab == 420 ? 421 : 420));
    }
}

TEST_F(SimScreenTest, BackButtonsLeadFromTheRankingToTheLauncherToTheGallery) {
    UnlockModes(0x3F);
    Open(1);
    ASSERT_TRUE(UntilIdle(PanelSet()));
    Press(403);  // the ranking of mode 1
    ASSERT_TRUE(StepUntil([&] { return Sim()->Flags() & SimulatorScreen::kRankingOpen; }));
    EXPECT_EQ(Sim()->Route(), 1u);
    auto* board = dynamic_cast<RankingPanel*>(Sim()->OpenPanel());
    ASSERT_NE(board, nullptr);
    // Opened from the launcher, the board belongs to no finished run and so highlights nothing.
    EXPECT_EQ(board->Highlight(), nullptr);
    ASSERT_FALSE(board->Sets().empty());
    ASSERT_TRUE(UntilIdle(board->Sets()[0]));
    Press(422);
    ASSERT_TRUE(StepUntil([&] { return (Sim()->Flags() & SimulatorScreen::kLauncherOpen) != 0; }));
    // A launcher after a ranking view makes no resume offer.
    EXPECT_TRUE(Sim()->OpenPanel()->Flags() & Panel::kNoResume);
    ASSERT_TRUE(UntilIdle(PanelSet()));
    // On the launcher Escape leaves the simulator, unlike in the mode select, where it only closes
    // that selection.
    Key(VK_ESCAPE);
    ASSERT_TRUE(StepUntil([&] { return Top().request.taskId == SimulatorScreen::kGalleryTask; }));
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{SimulatorScreen::kGalleryTask}));
}

// A resume takes two answers, the offer and a confirmation, and a no to either must leave the
// launcher usable and the file in place. Only two times yes starts the battle, restores the saved
// state and deletes the file.
TEST_F(SimScreenTest, ASuspendedRunIsOfferedAndResumedWithItsNextStage) {
    PlayState saved;
    saved.data.header[0] = 0;
    saved.data.header[1] = 0;
    saved.data.record.pairs[simvar::kRunInProgress] = 1;
    saved.data.record.pairs[simvar::kSimulatorRun] = 1;
    saved.data.heroines.resize(6);
    // This 77 and the 55 below are marks at otherwise unused places; finding them in the frame
    // later proves that the saved state was really loaded.
    saved.data.heroines[4].words[3] = 77;
    saved.data.stateParams[5] = 55;
    const struct {
        long answerResume, answerConfirm;
        bool resumed;
    } cases[] = {{111, 0, false}, {110, 111, false}, {110, 110, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.answerResume << "/" << c.answerConfirm);
        // Written anew for each case, so that every pass starts from the same file whatever the
        // one before did with it.
        ASSERT_EQ(WriteSuspendedRun(SimDataPath(), saved), 0u);
        Open(0);
        ASSERT_TRUE(
            StepUntil([&] { return Top().request.taskId == SimulatorScreen::kDialogTask; }));
        EXPECT_EQ(Top().request.param, LauncherPanel::kResumeMessage);
        if (c.answerConfirm) {
            // A yes brings the confirmation at once, in the frame the question goes.
            ASSERT_TRUE(Answer(c.answerResume, [&] { return Top().request.param == 41u; }));
            EXPECT_EQ(Top().request.taskId, SimulatorScreen::kDialogTask);  // mode 0, simulator
            ASSERT_TRUE(AnswerDialog(c.answerConfirm));
        } else {
            ASSERT_TRUE(AnswerDialog(c.answerResume));
        }
        Steps(2);
        if (c.resumed) {
            ASSERT_EQ(Top().request.taskId, SimulatorScreen::kBattleTask);
            // The saved run stood at stage 0, and resuming goes on with the one after it: code
            // 0x1235 in place of 0x1234.
            EXPECT_EQ(Top().request.param, 0x80011235u);  // stage 1 of route 0
            EXPECT_FALSE(std::filesystem::exists(SimDataPath()));
            EXPECT_EQ(frame_->GetSimulatorPlay(), 1u);
            HeroineParam p;
            ASSERT_EQ(frame_->GetHeroineParam(4, &p), 0u);
            EXPECT_EQ(p.words[3], 77u);
            uint32_t params[kStateParamWords];
            frame_->GetStateParams(params);
            EXPECT_EQ(params[5], 55u);
        } else {
            // The launcher takes input again and the file stays.
            ASSERT_EQ(Top().request.taskId, SimulatorScreen::kTaskId);
            ASSERT_NE(PanelSet(), nullptr);
            EXPECT_TRUE(std::filesystem::exists(SimDataPath()));
            // A press that opens the mode select proves that the launcher was unlocked again after
            // the dialog.
            Press(400);
            Step();
            EXPECT_TRUE(Sim()->Flags() & SimulatorScreen::kModeSelectUp);
        }
    }
}

// Three reasons for no offer: a file whose run is not in progress, a file that cannot be read, and
// a param of 1 in spite of a good file. The first case relies on the file written here, so it has
// to come before the others overwrite it.
TEST_F(SimScreenTest, NoOfferForAFinishedOrDamagedRunOrAfterSuspending) {
    PlayState finished;
    ASSERT_EQ(WriteSuspendedRun(SimDataPath(), finished), 0u);
    std::string damaged = "ZuP0";
    damaged.append(7, '\x01');
    const struct {
        const char* what;
        uint32_t param;
        bool write;
        std::string bytes;
    } cases[] = {{"finished", 0, false, {}},
                 {"damaged", 0, true, damaged},
                 {"after suspending", 1, false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.write) WriteFile("save/sim.dat", c.bytes);
        if (c.param == 1) {
            // This file would be offered with param 0, so the missing dialog is due to the
            // parameter alone.
            PlayState running;
            running.data.record.pairs[simvar::kRunInProgress] = 1;
            ASSERT_EQ(WriteSuspendedRun(SimDataPath(), running), 0u);
        }
        Open(c.param);
        ASSERT_TRUE(UntilIdle(PanelSet()));
        // A few more frames pass so that an offer made late would still be seen on the stack.
        Steps(3);
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{SimulatorScreen::kTaskId}));
    }
}

TEST_F(SimScreenTest, SuspendingWritesThePlayStateForTheLauncher) {
    const uint32_t header[kHeaderWords] = {0, 3, 0, 0, 0, 0};
    frame_->SetStateHeader(header);
    StateRecord record;
    record.pairs[simvar::kRunInProgress] = 1;
    frame_->SetStateRecord(record);
    ASSERT_EQ(SimulatorScreen::SaveSuspendedRun(*frame_), 0u);
    PlayState back;
    // A return of 0 means that a run can be resumed, and back is then filled from the file; the 3
    // in the header shows that it is the state just saved.
    EXPECT_EQ(SimulatorScreen::HasSuspendedRun(&back, *frame_), 0u);
    EXPECT_EQ(back.data.header[1], 3u);
    SimulatorScreen::DeleteSuspendedRun(*frame_);
    EXPECT_FALSE(std::filesystem::exists(SimDataPath()));
    // With the file deleted the same query gives a code other than 0, so no offer could follow.
    EXPECT_NE(SimulatorScreen::HasSuspendedRun(&back, *frame_), 0u);
}

}  // namespace
}  // namespace kivo::game::testing
