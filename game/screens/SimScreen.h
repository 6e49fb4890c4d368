// The battle simulator (task 20): the launcher with its six modes (one per story route, each as
// a mission run or a simulator run), the mode-select animation, the ranking boards of the best
// ten results of every mode and kind, and the suspended-run file. A run is a fixed series of
// battle stages from the score-attack table, played one after another through the battle screen
// (task 21) and the result screen (task 17), which calls back through the static operations.
//
// Request parameter: 0 open the launcher, 1 the launcher without the resume offer (a run was
// just suspended), 2 record the finished run and show the ranking board of its mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "game/core/GameState.h"
#include "game/core/TaskBase.h"
#include "game/screens/SimPanel.h"

class CGMan;
class IRat;

namespace kivo::game {

class SimulatorScreen : public PanelHost {
  public:
    static constexpr uint32_t kTaskId = 20, kBattleTask = 21, kGalleryTask = 2,
                              kDialogTask = 5;
    // flags
    static constexpr uint32_t kLauncherOpen = 0x1, kRankingOpen = 0x2, kStartRun = 0x4,
                              kModeSelectUp = 0x8, kThenLauncher = 0x10, kThenRanking = 0x20,
                              kThenGallery = 0x40, kSimulatorKind = 0x10000,
                              kMusicFaded = 0x20000, kPanelClosed = 0x10000000,
                              kBusy = 0x20000000, kNoResumeOffer = 0x40000000;
    // Buttons of the launcher, the ranking board and the mode-select animation.
    static constexpr long kModeFirst = 400, kModeLast = 411, kLeave = 412, kLeaveToo = 422,
                          kTabFirst = 420, kTabSecond = 421, kMission = 415, kSimulator = 416;
    static constexpr uint32_t kCancelled = 2;
    static constexpr uint32_t kModeFlag = 0x31FFFF02;  // + mode: the mode is unlocked

    SimulatorScreen(GameFrame* frame, TaskEntry* entry);
    ~SimulatorScreen() override;

    uint32_t Init(TaskEntry& entry);
    uint32_t Update(float seconds);
    uint32_t Render();
    uint32_t ValidateDevice(IDirect3DDevice9* device);
    uint32_t InvalidateDevice();
    void OnKeyDown(int key);
    void OnUser(UINT message, WPARAM wParam, LPARAM lParam);

    // Starts stage 0 of the chosen mode and kind.
    void StartRun();

    // 0 when the next battle was requested, 1 when the run has no further stage (the play is no
    // simulator play any more), kNotSimulatorPlay outside one, or the table's code.
    static uint32_t StartNextStage(GameFrame& frame, bool advance);
    // The codes of the current stage and the one after (-1 where there is none).
    static uint32_t GetStageCodes(int32_t* current, int32_t* next, GameFrame& frame);
    static uint32_t HasSuspendedRun(PlayState* out, GameFrame& frame);
    static uint32_t SaveSuspendedRun(GameFrame& frame);
    static void DeleteSuspendedRun(GameFrame& frame);
    static bool IsSimulatorRun(GameFrame& frame);
    // Enters the finished run into its mode's ranking; true when it is among the ten kept.
    // A simulator run of a mode without a heroine record is not entered.
    static bool RecordRun(GameFrame& frame);
    // Opens the score-attack table (the texture section's SCOREATTACK); 0 or the failure's code.
    static uint32_t OpenTable(GameFrame& frame, CIdxRead* table);

    // PanelHost
    void PanelClosed() override { flags_ |= kPanelClosed; }
    void AskDialog(uint32_t message) override;
    const CIdxRead& Table() const override { return table_; }
    std::string ProgramPath(const char* name) const override;
    uint32_t LastAnswer() const override { return entry_ ? entry_->request.param : 0; }
    GameFrame& Frame() override { return *frame_; }

    uint32_t Flags() const { return flags_; }
    uint32_t Route() const { return route_; }
    Panel* OpenPanel() const { return panel_.get(); }
    CGMan* Manager() const { return gman_.get(); }
    IRat* ModeSelect() const { return modeSelect_; }
    uint32_t Choice() const { return choice_; }

  private:
    uint32_t CreateLauncher();
    uint32_t CreateRanking(uint32_t route, bool highlight);
    void ShowModeSelect();
    void LeavePanel();

    HeroineRecord records_;
    std::unique_ptr<CGMan> gman_;
    CIdxRead table_;
    std::unique_ptr<Panel> panel_;
    GameFrame* frame_;
    TaskEntry* entry_;
    uint32_t route_ = 0;
    uint32_t flags_ = 0;
    IRat* modeSelect_ = nullptr;
    uint32_t choice_ = 0;
};

class SimulatorTask : public TaskBase {
  public:
    explicit SimulatorTask(GameFrame* frame) : TaskBase(frame) {}
    uint32_t Init(TaskEntry& entry) override;
    uint32_t Update(float seconds) override;
    uint32_t Render() override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnUser(UINT message, WPARAM wParam, LPARAM lParam) override;

    SimulatorScreen* Screen() const { return screen_.get(); }

  private:
    std::unique_ptr<SimulatorScreen> screen_;
};

std::unique_ptr<TaskBase> MakeSimulatorTask(GameFrame* frame);
// Puts the simulator into the task factory's table as task 20.
void RegisterSimulatorTask();

}  // namespace kivo::game
