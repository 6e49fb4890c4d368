// The battle screens on the game frame under Xvfb with the demo data: the battle task on the real
// 3D engine around a recording world, the result screen and the game over.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/core/GameState.h"
#include "game/core/Settings.h"
#include "game/script/SaveSlots.h"
#include "game/kivo/EngineCoreHooks.h"
#include "game/screens/AdmSLGResult.h"
#include "game/screens/GameOverTask.h"
#include "game/screens/SimRanking.h"
#include "game/screens/SlgTask.h"
#include "game/screens/SlgTasks.h"
#include "tests/game/screens/ScreenFixture.h"
#include "tests/game/screens/ScreenPicture.h"
#include "tests/game/screens/battle/RecordingWorld.h"

namespace kivo::game::testing {
namespace {

class BattleScreensTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        Recording().Reset();
        RegisterEngineCoreHooks();
        RegisterBattleTasks();
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
        Step(0);
    }
    // Steps until the bottom task of the stack is id (a screen may push its own over it), at
    // most n frames.
    bool UntilTop(uint32_t id, int n = 120) {
        for (int i = 0; i < n; ++i) {
            if (Entry(0).request.taskId == id && Entry(0).task) return true;
            Step();
        }
        return Entry(0).request.taskId == id;
    }
    // Runs the loading screen of the battle on top to its end: the player confirms with input.
    void LoadAndStart(SlgTask* slg, bool useKey) {
        for (int i = 0; i < 80 && !(slg->Loading().Timer() < 0); ++i) Step();
        ASSERT_LT(slg->Loading().Timer(), 0.0f);
        if (useKey)
            frame_->OnKeyDown(VK_SPACE, 0);
        else
            frame_->OnLButtonUp(0, POINT{0, 0});
        for (int i = 0; i < 80 && !slg->Running(); ++i) Step();
        ASSERT_TRUE(slg->Running());
    }
    uint32_t ColorDepth() { return frame_->GetCore().GetSetting(setting::kColorDepth); }
};

// One test for the battle task's paths: each frame makes its own 3D core, whose shader set-up
// dominates the run time, and the core outlives the battle tasks of one frame.
TEST_F(BattleScreensTest, BattleTaskLoadsRunsAndHandsOverTheOutcome) {
    const struct {
        uint32_t param;
        const char* table;
        bool compass;
    } cases[] = {{0x1234, "mp12_3_4.tbl", false}, {0x80070102, "mp01_0_2.tbl", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        Recording().Reset();
        Push(21, c.param, kReplaceStack);
        auto* slg = TopAs<SlgTask>();
        ASSERT_NE(slg, nullptr);
        EXPECT_TRUE(slg->Loading().Loading());
        const std::string folder =
            ColorDepth() == 32 ? "dat\\slg\\stage32\\" : "dat\\slg\\stage16\\";
        EXPECT_EQ(std::string(slg->World().HostRecord().stagePath),
                  frame_->GetDataFolder() + folder + c.table);
        auto* core = static_cast<Farhollow::Core*>(frame_->GetCore().core3d);
        ASSERT_NE(core, nullptr);
        EXPECT_EQ(core->GetCamera("Compass") != nullptr, c.compass);
        EXPECT_NE(core->GetCamera("Object"), nullptr);
        EXPECT_EQ(slg->Stage().simulatorNumber, c.compass ? 7 : -1);
        // No stage table: the cursor block keeps its defaults; no SLG_SV: tuning stays off.
        EXPECT_FLOAT_EQ(slg->Cursor().colour[0], 0.56f);
        EXPECT_EQ(slg->World().IsTuningEnabled(), 0u);
        EXPECT_FLOAT_EQ(slg->World().endCheckInterval, 5.0f);  // ENDCHKIV 0
    }

    {
        SCOPED_TRACE("won without the result screen");
        Recording().Reset();
        WorldAnswers& a = Recording().answers;
        a.loadCodes = {0, 0, kStageAlreadyLoaded};
        a.loadPhases = {1, 4, kProgressLoaded};
        a.playerPoints = 77;
        Push(21, 0x1234, kReplaceStack);
        auto* slg = TopAs<SlgTask>();
        ASSERT_NE(slg, nullptr);
        LoadAndStart(slg, true);
        Step();
        const auto& calls = Recording().calls;
        EXPECT_NE(std::find(calls.begin(), calls.end(), "Update(0.0500)"), calls.end());
        GameCore& core = frame_->GetCore();
        EXPECT_EQ(core.play.printScreenAllowed, 1u);  // the battle takes Print Screen
        a.ended = 1;
        a.won = 1;
        a.showResult = 0;
        ASSERT_TRUE(UntilTop(1));
        // ... and the story it goes straight back to takes none.
        EXPECT_EQ(core.play.printScreenAllowed, 0u);
        EXPECT_EQ(core.play.table[0], std::min(frame_->GetHeroineCount(), 6u) + 2);
        EXPECT_EQ(core.play.data.stateParams[1], 77u);
        EXPECT_EQ(core.play.data.stateParams[19], 77u);
    }
    {
        SCOPED_TRACE("lost");
        Recording().Reset();
        WorldAnswers& a = Recording().answers;
        a.loadCodes = {0, kStageAlreadyLoaded};
        a.loadPhases = {1, kProgressLoaded};
        Push(21, 0x0101, kReplaceStack);
        auto* slg = TopAs<SlgTask>();
        ASSERT_NE(slg, nullptr);
        LoadAndStart(slg, false);
        a.ended = 1;
        a.won = 0;
        ASSERT_TRUE(UntilTop(8));
        auto* over = TopAs<GameOverTask>();
        ASSERT_NE(over, nullptr);
        Step();
        frame_->OnKeyDown(VK_ESCAPE, 0);
        Step();
        EXPECT_TRUE(over->Flags() & GameOverTask::kClosing);
        EXPECT_TRUE(UntilTop(22));
    }
    {
        SCOPED_TRACE("load error");
        Recording().Reset();
        Recording().answers.loadCodes = {0, kStageNoTable};
        Recording().answers.loadPhases = {1, kProgressFailed};
        // Init takes the first slice, the first Update the failing one: the run ends with its
        // code.
        frame_->RequestTask(TaskRequest{21, kReplaceStack, kTaskInit, 0x1234});
        Pump();
        int32_t r = 0;
        for (int i = 0; i < 3 && r == 0; ++i) r = frame_->OnUpdateFrame(0.05f);
        EXPECT_EQ(r, int32_t(kStageNoTable));
        EXPECT_EQ(Recording().loadCalls, 2u);
    }
}

// A quick load (F9) from the screens that follow a battle goes back to the story without the
// battle's Print Screen permission, as the screens' own ways back do: from the result screen of
// a won battle and from the game over of a lost one.
TEST_F(BattleScreensTest, QuickLoadAfterABattleLeavesPrintScreenOff) {
    const struct {
        const char* name;
        bool won;
        uint32_t screen;  // the task the battle ends on
    } cases[] = {{"result screen", true, 17}, {"game over", false, 8}};
    GameCore& core = frame_->GetCore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The story's quick save (F10), resumed in the adventure task.
        ASSERT_TRUE(QuickSave(*frame_, kQuickSaveSlot, 1, 0, 1, nullptr));
        Recording().Reset();
        WorldAnswers& a = Recording().answers;
        a.loadCodes = {0, kStageAlreadyLoaded};
        a.loadPhases = {1, kProgressLoaded};
        a.showResult = 1;
        Push(21, 0x0101, kReplaceStack);
        auto* slg = TopAs<SlgTask>();
        ASSERT_NE(slg, nullptr);
        LoadAndStart(slg, true);
        a.ended = 1;
        a.won = c.won ? 1 : 0;
        ASSERT_TRUE(UntilTop(c.screen));
        Step();
        EXPECT_EQ(core.play.printScreenAllowed, 1u);  // still the battle's
        frame_->OnKeyDown(VK_F1 + 8, 0);  // F9
        ASSERT_TRUE(UntilTop(1));
        EXPECT_EQ(core.play.printScreenAllowed, 0u);
    }
}

// The battle's own sounds: the start confirmation and the function keys play through the
// world's sound manager, which the task updates once a frame and which hears the sound library's
// end-of-play notifications only while the world takes input.
TEST_F(BattleScreensTest, BattleSoundsGoThroughTheWorldsSoundManager) {
    std::string table = "[SoundElements]\r\nNum=14\r\nPath=se\\\r\nVOICE=0\r\n";
    for (int i = 0; i < 14; ++i)
        table += "#" + std::to_string(i * 10) + "=\"s" + std::to_string(i) + ".wav\"\r\n#" +
                 std::to_string(i * 10 + 1) + "=2\r\n#" + std::to_string(i * 10 + 6) +
                 "=1000\r\n#" + std::to_string(i * 10 + 7) + "=\"0\"\r\n";
    WriteFile("se.tbl", table);
    Recording().Reset();
    WorldAnswers& a = Recording().answers;
    a.soundManager = true;
    a.playerUnit = 0;
    a.loadCodes = {0, kStageAlreadyLoaded};
    a.loadPhases = {1, kProgressLoaded};
    WorldSound& sound = Recording().Sound();
    ASSERT_EQ(sound.manager.LoadSoundElements("", (dir_ / "se.tbl").string().c_str()), 1u);

    Push(21, 0x1234, kReplaceStack);
    auto* slg = TopAs<SlgTask>();
    ASSERT_NE(slg, nullptr);
    for (int i = 0; i < 80 && !(slg->Loading().Timer() < 0); ++i) Step();
    ASSERT_LT(slg->Loading().Timer(), 0.0f);
    frame_->OnKeyDown(VK_SPACE, 0);
    Step();
    // The confirmation asked for sound 2; the loading screen's own updates started it, before
    // its pictures fade and the battle runs.
    auto opened = sound.output.Lines("Open ");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("s2.wav"), std::string::npos) << opened[0];
    EXPECT_FALSE(slg->Running());
    for (int i = 0; i < 80 && !slg->Running(); ++i) Step();
    ASSERT_TRUE(slg->Running());
    Step();
    EXPECT_EQ(sound.output.Lines("Open ").size(), 1u);

    frame_->OnKeyDown(VK_F1 + 2, 0);  // F3, autopilot on: sound 12
    Step();
    opened = sound.output.Lines("Open ");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[1].find("s12.wav"), std::string::npos) << opened[1];

    const std::string close = "Close w" + std::to_string(sound.output.opened);
    for (uint32_t locked : {1u, 0u}) {
        SCOPED_TRACE(locked);
        a.inputLocked = locked;
        Post(kSoundEndedMessage, WPARAM(sound.output.opened), 0);
        Pump();
        EXPECT_EQ(sound.output.Lines(close).size(), locked ? 0u : 1u);
    }
}

TEST_F(BattleScreensTest, DeviceRestoreRedrawsTheEnvironmentMapOfAnActiveStage) {
    // The environment map needs pixel shaders.
    frame_->GetCore().GetSetting(0xB3AE92B1) = 1;           // EnvironmentMap
    frame_->GetCore().GetSetting(0x591082CE) = 0xFFFF0200;  // PixelShader: PS2.0
    Push(21, 0x1234, kReplaceStack);
    auto* slg = TopAs<SlgTask>();
    ASSERT_NE(slg, nullptr);
    auto* core = static_cast<Farhollow::Core*>(frame_->GetCore().core3d);
    ASSERT_NE(core, nullptr);
    Camera* environment = core->GetCamera("EnvironmentMap");
    ASSERT_NE(environment, nullptr) << core->GetCurrentParameter("Environment Map");
    slg->World().nearClip = 3.0f;
    slg->World().farClip = 4000.0f;
    slg->World().backgroundScene = core->GetScene("OutObject");
    ASSERT_NE(slg->World().backgroundScene, nullptr);
    // A model of the background scene: drawn into the environment camera, it gets a level there.
    const Farhollow::Handle<Farhollow::tagModel> rock =
        core->GetObjectManager().OpenMObj((std::string(VR_BIN_DIR) + "/dat/3d/model/rock.scn").c_str());
    ASSERT_FALSE(rock.IsNull());
    ASSERT_EQ(slg->World().backgroundScene->AddObj(rock, false), 0);

    const struct {
        uint32_t stageActive;
        float nearClip, farClip;
    } cases[] = {{0, 1.0f, 10.0f}, {1, 3.0f, 4000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stageActive);
        environment->SetProjection(0.5f, 1.0f, 1.0f, 10.0f);
        slg->World().backgroundScene->SetLevel(rock, -1, "EnvironmentMap");
        Recording().answers.stageActive = c.stageActive;
        (void)Recording().Take();
        EXPECT_EQ(slg->ValidateDevice(frame_->GetD3DDevice()), 0u);
        float fov = 0, aspect = 0, zNear = 0, zFar = 0;
        environment->GetProjection(fov, aspect, zNear, zFar);
        EXPECT_FLOAT_EQ(zNear, c.nearClip);
        EXPECT_FLOAT_EQ(zFar, c.farClip);
        const auto calls = Recording().Take();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "UpdateSkyModels()"),
                  c.stageActive ? 1 : 0);
        EXPECT_EQ(slg->World().backgroundScene->GetLevel(rock, "EnvironmentMap") != -1, c.stageActive != 0);
    }
    core->GetObjectManager().CloseMObj(rock);
}

TEST_F(BattleScreensTest, SimulatorGameOverRetriesTheLostStageAndMarksTheRun) {
    // The second stage of route 0's simulator run: "0x1235,2,0,1" in the score-attack table.
    const uint32_t header[kHeaderWords] = {1, 0, 0, 0, 0, 0};
    frame_->SetStateHeader(header);
    StateRecord run;
    run.pairs[simvar::kRunInProgress] = 1;
    run.pairs[simvar::kSimulatorRun] = 1;
    frame_->SetStateRecord(run);
    frame_->SetSimulatorPlay(1);
    Push(8, 0, kReplaceStack);
    for (uint32_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto* over = TopAs<GameOverTask>();
        ASSERT_NE(over, nullptr);
        ASSERT_NE(over->Picture(), nullptr);
        Recording().Reset();
        WorldAnswers& a = Recording().answers;
        a.loadCodes = {0, kStageAlreadyLoaded};
        a.loadPhases = {1, kProgressLoaded};
        PressButton(GameOverTask::kRetryButton, over->Picture());
        ASSERT_TRUE(UntilTop(21));
        // The same stage again, not the run's first nor its next one: simulator bit, the last
        // heroine number and the stage code.
        EXPECT_EQ(Entry(0).request.param, 0x80011235u);
        EXPECT_EQ(frame_->GetCore().tasks.size(), 1u);
        StateRecord record;
        frame_->CopyStateRecord(&record);
        EXPECT_EQ(record.pairs[GameOverTask::kRunMarker], round);
        EXPECT_EQ(record.pairs[simvar::kSimulatorRun], 1u);
        uint32_t words[kHeaderWords] = {};
        (void)frame_->GetStateHeader(words);
        EXPECT_EQ(words[0], 1u);
        HeroineParam first;
        ASSERT_EQ(frame_->GetHeroineParam(0, &first), 0u);
        EXPECT_EQ(first.words[7], 2u);
        EXPECT_EQ(frame_->GetSimulatorPlay(), 1u);

        // And the stage is lost once more.
        auto* slg = TopAs<SlgTask>();
        ASSERT_NE(slg, nullptr);
        LoadAndStart(slg, true);
        a.ended = 1;
        a.won = 0;
        ASSERT_TRUE(UntilTop(8));
    }
    auto* over = TopAs<GameOverTask>();
    ASSERT_NE(over, nullptr);
    PressButton(GameOverTask::kCloseButton, over->Picture());
    EXPECT_TRUE(UntilTop(20));
    EXPECT_EQ(Top().request.param, 0u);
}

// A won stage of a simulator run: the panel named by the stage code with the route in bits
// 12-15, the suspend button only while a stage follows, the RETRY mark of a retried run, and
// closing leads to the run's next battle or, after its last stage, to the ranking.
TEST_F(BattleScreensTest, ScoreAttackResultLeadsToTheNextStageOrTheRanking) {
    const struct {
        const char* name;
        uint32_t route, stage, simulatorRun, marker;
        bool suspendable;
        uint32_t nextTask, nextParam;
    } cases[] = {
        {"simulator route 0, first stage", 0, 0, 1, 0, true, 21, 0x80011235},
        {"simulator route 0, last stage, retried", 0, 1, 1, 2, false, 20, 2},
        {"mission route 1, its only stage", 1, 0, 0, 0, false, 20, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t header[kHeaderWords] = {c.stage, c.route, 0, 0, 0, 0};
        frame_->SetStateHeader(header);
        StateRecord run;
        run.pairs[simvar::kRunInProgress] = 1;
        run.pairs[simvar::kSimulatorRun] = c.simulatorRun;
        if (c.marker) run.pairs[GameOverTask::kRunMarker] = c.marker;
        frame_->SetStateRecord(run);
        frame_->SetSimulatorPlay(1);
        Recording().Reset();

        Push(17, 0, kReplaceStack);
        auto* result = TopAs<AdmSLGResult>();
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->Panel(), nullptr);
        EXPECT_TRUE(result->Flags() & AdmSLGResult::kScoreAttack);
        EXPECT_EQ(ButtonEnabled(result->Panel(), AdmSLGResult::kSuspendButton), c.suspendable);
        EXPECT_EQ(result->RetryMark() != nullptr, c.marker != 0);

        for (int i = 0; i < 80 && !(result->Flags() & AdmSLGResult::kShown); ++i) Step();
        ASSERT_TRUE(result->Flags() & AdmSLGResult::kShown);
        PressButton(AdmSLGResult::kCloseButton, result->Panel());
        ASSERT_TRUE(UntilTop(c.nextTask));
        EXPECT_EQ(Entry(0).request.param, c.nextParam);
        uint32_t words[kHeaderWords] = {};
        (void)frame_->GetStateHeader(words);
        EXPECT_EQ(words[0], c.stage + (c.nextTask == 21 ? 1 : 0));
    }
}

TEST_F(BattleScreensTest, ResultScreenShowsTheRowsAndEscapeLeadsToTheStory) {
    GameCore& core = frame_->GetCore();
    uint32_t table[49] = {};
    table[0] = 8;
    table[1 + 0] = 1;       // the player's unit took part
    table[1 + 1] = 2;       // heroine 1: two units, both lost
    table[1 + 8 + 1] = 2;
    table[1 + 16 + 0] = 123;
    table[1 + 16 + 1] = 45;
    table[1 + 24 + 1] = 9;  // evaluation of the lost row: shown as 0
    std::copy_n(table, 49, core.play.table);
    Push(17, 0, kReplaceStack);
    auto* result = TopAs<AdmSLGResult>();
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->Panel(), nullptr);
    EXPECT_EQ(result->Rows()[0].words[1], 123u);
    EXPECT_EQ(result->Rows()[1].words[0], 2u);
    EXPECT_EQ(result->Rows()[1].words[2], 0u);
    EXPECT_EQ(result->Rows()[7].words[5], kHyphen);
    EXPECT_EQ(result->Rows()[8].words[1], 168u);
    EXPECT_FALSE(result->NumberObjects().empty());

    frame_->OnKeyDown(VK_ESCAPE, 0);  // before the numbers are shown: nothing
    Step();
    EXPECT_FALSE(result->Flags() & AdmSLGResult::kClosing);
    for (int i = 0; i < 80 && !(result->Flags() & AdmSLGResult::kShown); ++i) Step();
    ASSERT_TRUE(result->Flags() & AdmSLGResult::kShown);
    frame_->OnKeyDown(VK_ESCAPE, 0);
    Step();
    EXPECT_TRUE(result->Flags() & AdmSLGResult::kClosing);
    EXPECT_TRUE(UntilTop(1));
    EXPECT_EQ(core.play.printScreenAllowed, 0u);
}

// The demo result screen of a won battle with its numbers shown, read back from the OpenGL
// device; kept as kivo-battle-result.png.
TEST_F(BattleScreensTest, ResultPictureShowsTheRowsNumbers) {
    GameCore& core = frame_->GetCore();
    uint32_t table[49] = {};
    table[0] = 8;
    table[1 + 0] = 1;       // the player's unit: score 1234, evaluation 5, bonus 60, points 78
    table[1 + 16 + 0] = 1234;
    table[1 + 24 + 0] = 5;
    table[1 + 32 + 0] = 60;
    table[1 + 40 + 0] = 78;
    table[1 + 1] = 2;       // heroine 1: two units, one lost
    table[1 + 8 + 1] = 1;
    table[1 + 16 + 1] = 456;
    table[1 + 2] = 1;       // heroine 2: her only unit lost
    table[1 + 8 + 2] = 1;
    table[1 + 16 + 2] = 90;
    std::copy_n(table, 49, core.play.table);
    Push(17, 0, kReplaceStack);
    auto* result = TopAs<AdmSLGResult>();
    ASSERT_NE(result, nullptr);
    for (int i = 0; i < 80 && !(result->Flags() & AdmSLGResult::kShown); ++i) Step();
    ASSERT_TRUE(result->Flags() & AdmSLGResult::kShown);
    Steps(5);  // the numbers' 100 ms fade-in ends
    ScreenPicture picture;
    ASSERT_NO_FATAL_FAILURE(ReadScreen(*frame_, picture));
    KeepPicture(picture, "kivo-battle-result.png");
    ASSERT_EQ(picture.width, 640);
    const auto white = [](uint32_t c) { return Red(c) > 200 && Green(c) > 200 && Blue(c) > 200; };
    const auto yellow = [](uint32_t c) { return Red(c) > 200 && Green(c) > 170 && Blue(c) < 120; };
    const auto red = [](uint32_t c) { return Red(c) > 200 && Green(c) < 140 && Blue(c) < 140; };
    const auto grey = [](uint32_t c) { return Red(c) > 150 && Red(c) == Green(c) && Green(c) == Blue(c); };
    // The score column (six 12-pixel slots from x 120): 1234 in white on row 0, 456 in yellow
    // (some units lost) on row 1, 90 in red (all lost) on row 2, a hyphen in its last slot on
    // row 3 (no unit), and the total 1780 in white.
    EXPECT_GT(picture.Count(144, 70, 192, 88, white), 30) << "row 0";
    EXPECT_GT(picture.Count(156, 100, 192, 118, yellow), 20) << "row 1";
    EXPECT_GT(picture.Count(168, 130, 192, 148, red), 15) << "row 2";
    EXPECT_GT(picture.Count(180, 160, 192, 178, grey), 5) << "row 3";
    EXPECT_EQ(picture.Count(120, 160, 180, 178, grey), 0) << "row 3 shows one hyphen";
    EXPECT_GT(picture.Count(144, 340, 192, 358, white), 30) << "total";
    // The panel is blue where no number is.
    EXPECT_GT(Blue(picture.At(60, 240)), Red(picture.At(60, 240)) + 80);
}

// Without its table a screen would retry its Init every frame over a black screen: the result
// screen and the game over lead on, and standard error names the table.
class MissingScreenTablesTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        Recording().Reset();
        RegisterEngineCoreHooks();
        RegisterBattleTasks();
        UseBase("ENTRY = adv\n",
                {"GAMEOVER = \"dat\\gameover_none.tbl\"", "RESULT = \"dat\\result_none.tbl\""});
        ASSERT_EQ(Start(), 0u);
        Step(0);
    }
};

TEST_F(MissingScreenTablesTest, ResultAndGameOverLeadOnAndSayWhichTable) {
    const struct {
        const char* name;
        uint32_t task, next;
        const char* table;
    } cases[] = {
        {"game over", 8, 22, "gameover_none.tbl"},
        {"battle result", 17, 1, "result_none.tbl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        Push(c.task, 0, kReplaceStack);
        for (int i = 0; i < 10 && Entry(0).request.taskId == c.task; ++i) Step();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Entry(0).request.taskId, c.next);
        EXPECT_NE(said.find(c.table), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace kivo::game::testing
