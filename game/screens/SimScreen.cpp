/*
 * Runs the simulator's menu: a launcher panel, a ranking panel and a mode selection, plus the
 * static functions that step a run through its stages and record its result. OnUser and OnKeyDown
 * mostly set bits in flags_, and Update carries them out on later frames, after the animations
 * have ended. The kBusy bit holds back further buttons meanwhile. A run itself lives in the
 * frame's state: header word 0 is the stage, word 1 the route, and the record variables tell its
 * kind. SimulatorTask forwards the task calls to one SimulatorScreen.
 */
#include "game/screens/SimScreen.h"

#include <algorithm>

#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/core/GameCodes.h"
#include "game/core/GameFrame.h"
#include "game/core/TaskFactory.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/SimRanking.h"
#include "platform/kivo/GameNames.h"

namespace kivo::game {

namespace {

constexpr DWORD kScreenFadeMs = 500;
// Indexes into HeroineParam::words. RecordRun reads points and score from the same parameters that
// SetHeroineNumbers updates between stages.
constexpr uint32_t kFirstHeroineWord = 7, kPointsWord = 10, kScoreWord = 11;

// An empty result means the table has no such entry; the callers test for it before they touch a
// file.
std::string SuspendedRunPath(GameFrame& frame) {
    const char* name = BaseEntry(frame, "BASE", "SIMDATA");
    return name ? DataPath(frame, name) : std::string();
}

// Writes the heroine numbers of a stage into word 7 of the heroines' parameters; fresh
// parameters (all other words 0) when fresh is set.
void SetHeroineNumbers(GameFrame& frame, const StageEntry& stage, bool fresh) {
    for (uint32_t i = 0; i < stage.heroines.size(); ++i) {
        HeroineParam p;
        // Between stages the old parameter is read first, so points and score carry on. If it
        // cannot be read it is skipped, because writing p would wipe the other words.
        if (!fresh && frame.GetHeroineParam(i, &p) != 0) continue;
        p.words[kFirstHeroineWord] = static_cast<uint32_t>(stage.heroines[i]);
        (void)frame.SetHeroineParam(i, p);
    }
}

}  // namespace

SimulatorScreen::SimulatorScreen(GameFrame* frame, TaskEntry* entry)
    : frame_(frame), entry_(entry) {
    uint32_t header[kHeaderWords];
    // After a run the header still names its route, which Init needs to show the right ranking.
    if (frame_->GetStateHeader(header) == 0) route_ = header[1];
}

SimulatorScreen::~SimulatorScreen() {
    // LeavePanel may have started the fade already; kMusicFaded prevents a second one.
    if (!(flags_ & kMusicFaded)) frame_->GetBgm().FadeOut(kScreenFadeMs);
    // The panel closes its objects through gman_, so it has to go before the manager does.
    panel_.reset();
    RatHolder::Close(modeSelect_);
}

// Returns 0 only with the table open. A failure for which the table reports no error becomes
// kNoInterface, so that callers can rely on nonzero.
uint32_t SimulatorScreen::OpenTable(GameFrame& frame, CIdxRead* table) {
    const char* name = BaseEntry(frame, DepthSection(frame), "SCOREATTACK");
    if (!name) return kMissingEntry;
    if (table->Open(DataPath(frame, name).c_str()) > 0) return 0;
    const uint32_t r = table->GetLastError();
    return r ? r : kNoInterface;
}

std::string SimulatorScreen::ProgramPath(const char* name) const { return DataPath(*frame_, name); }

void SimulatorScreen::AskDialog(uint32_t message) {
    frame_->RequestTask(TaskRequest{kDialogTask, kPushTask, kTaskInit, message});
}

// The request parameter picks the entry: 0 the launcher, 1 the launcher without the resume offer,
// 2 the ranking after a finished run. The state becomes kTaskRunning only when a panel has opened;
// every earlier return leaves it at kTaskInit.
uint32_t SimulatorScreen::Init(TaskEntry& entry) {
    entry_ = &entry;
    entry.request.state = kTaskInit;
    flags_ = 0;
    frame_->SetSimulatorPlay(0);
    // On a repeated Init the old panel and mode selection are released while their manager still
    // exists; the next assignment replaces it.
    panel_.reset();
    RatHolder::Close(modeSelect_);
    gman_ = MakeManager(*frame_);
    if (!gman_) return kNoInterface;
    if (const uint32_t r = OpenTable(*frame_, &table_)) return r;

    uint32_t r = 0;
    switch (entry.request.param) {
        case 0:
            r = CreateLauncher();
            break;
        case 1:
            flags_ |= kNoResumeOffer;
            r = CreateLauncher();
            break;
        case 2: {
            // Comes first for two reasons: CreateRanking copies the record that now contains the
            // new entry, and CreateLauncher clears the run variables that RecordRun reads.
            const bool kept = RecordRun(*frame_);
            r = CreateRanking(route_, kept);
            // A mode without a ranking (no such heroine) shows the launcher instead.
            if (!panel_) r = CreateLauncher();
            break;
        }
        default:
            return 0;
    }
    if (r) return r;
    if (const uint32_t opened = panel_->Open()) return opened;

    const char* base = BaseEntry(*frame_, "BASE", "BGM");
    // Music is optional: a missing entry or a file that does not open leaves the screen silent
    // without failing Init.
    if (base && table_.OpenSection("SCOREATTACK")) {
        if (const char* tune = table_.GetStrFromKey("BGM")) {
            SoundChannel& music = frame_->GetBgm();
            if (music.Open(DataPath(*frame_, (std::string(base) + tune).c_str()).c_str()))
                music.Play(1, 0);
        }
    }
    frame_->SetPrintScreenAllowed(0);
    entry.request.state = kTaskRunning;
    return 0;
}

// Creates the panel without opening it; the caller calls Open. The state record is emptied here,
// so anything needed from the last run must be read beforehand.
uint32_t SimulatorScreen::CreateLauncher() {
    flags_ = (flags_ & ~(kRankingOpen | kBusy)) | kLauncherOpen;
    frame_->SetStateRecord(StateRecord{});
    uint32_t modes = 0;
    // Bit m stands for mode m. With the flags of modes 0 and 3 set, modes is 9.
    for (uint32_t m = 0; m < 6; ++m)
        if (frame_->TestFlag(kModeFlag + m)) modes |= 1u << m;
    if (flags_ & kNoResumeOffer) modes |= Panel::kNoResume;
    panel_ = std::make_unique<LauncherPanel>(this, gman_.get(), modes);
    return 0;
}

uint32_t SimulatorScreen::CreateRanking(uint32_t route, bool highlight) {
    // Returns 0 here too and leaves panel_ untouched. Callers therefore reset panel_ first and
    // test it afterwards to learn whether a ranking exists.
    if (route >= frame_->GetHeroineCount()) return 0;
    // Cleared first, so that a failed read shows an empty ranking and not the previous route's.
    // The panel keeps a pointer to records_.
    records_ = HeroineRecord{};
    (void)frame_->GetHeroineRecord(route, &records_);
    flags_ = (flags_ & ~(kLauncherOpen | kBusy)) | kNoResumeOffer | kRankingOpen;
    const uint32_t bits = (highlight ? Panel::kShowHighlight : 0) |
                          (IsSimulatorRun(*frame_) ? Panel::kSecondTab : 0x2);
    panel_ = std::make_unique<RankingPanel>(this, gman_.get(), route, &records_, bits);
    return 0;
}

// The animation is loaded on first use and later replayed from position 0. Without a usable file
// modeSelect_ stays null, and Update then gives the input back to the launcher.
void SimulatorScreen::ShowModeSelect() {
    if (modeSelect_) {
        modeSelect_->Show(1);
        modeSelect_->SetPos(0);
        modeSelect_->Play();
    } else if (table_.OpenSection("MODESELECT")) {
        if (const char* name = table_.GetStrFromKey("FILE"))
            if (void* object = gman_->OpenGObj(DataPath(*frame_, name).c_str(), 1)) {
                modeSelect_ = gman_->GetRatInterface(object);
                if (!modeSelect_) gman_->CloseGObj(object);
            }
    }
    // 0 means no choice yet; OnKeyDown accepts a cancel only in that state.
    if (modeSelect_) choice_ = 0;
}

// Notes where to go and starts the closing animation; Update makes the change once the panel has
// closed. The launcher leads to the gallery, the ranking back to the launcher.
void SimulatorScreen::LeavePanel() {
    if (flags_ & kLauncherOpen) {
        flags_ |= kMusicFaded | kThenGallery;
        frame_->GetBgm().FadeOut(kScreenFadeMs);
    } else {
        flags_ |= kThenLauncher;
    }
    if (panel_) panel_->Close();
}

void SimulatorScreen::OnUser(UINT message, WPARAM wParam, LPARAM lParam) {
    const long button = static_cast<long>(wParam);
    if (message == kAnimationEnded) {
        if (panel_) panel_->OnNotify(message, wParam, lParam);
        return;
    }
    if (message != kButtonPressed) return;
    // Tested before kBusy, because that bit is set all the time the mode selection is open and
    // would swallow its own buttons.
    if (modeSelect_ && (button == kMission || button == kSimulator)) {
        choice_ = static_cast<uint32_t>(button);
        // On from its wait position to its end (played at the wait position it would stop
        // there again).
        PlayRatToEnd(modeSelect_);
        return;
    }
    if (flags_ & kBusy) return;
    flags_ |= kBusy;
    if (button >= kModeFirst && button <= kModeLast) {
        // Each route has two neighbouring buttons, the even offset to play and the odd one for the
        // ranking. Offset 4 asks for the mode of route 2, offset 5 opens the ranking of route 2.
        route_ = static_cast<uint32_t>(button - kModeFirst) / 2;
        if ((button - kModeFirst) % 2 == 0) {
            ShowModeSelect();
            flags_ |= kModeSelectUp;
            // The launcher stays visible behind the mode selection, so its input is locked until
            // Update sees the animation gone.
            if (panel_) panel_->LockInput(true);
        } else {
            flags_ |= kBusy | kThenRanking;
            if (panel_) panel_->Close();
        }
    } else if (button == kLeave || button == kLeaveToo) {
        LeavePanel();
    } else if (button == kTabFirst || button == kTabSecond) {
        if (panel_) panel_->OnNotify(message, wParam, lParam);
        // A tab change is complete on return, with no animation to wait for.
        flags_ &= ~kBusy;
    } else {
        flags_ &= ~kBusy;  // mended: a button without an action does not leave the screen busy
    }
}

void SimulatorScreen::OnKeyDown(int key) {
    if (key != VK_ESCAPE) return;
    if (modeSelect_ && choice_ == 0) {
        choice_ = kCancelled;
        // One position past the wait position, so that playing runs on to the end and does not
        // stop there again. Update then finds the animation hidden and unlocks the launcher.
        modeSelect_->SetPos(modeSelect_->GetWaitPos() + 1);
        modeSelect_->Play();
        frame_->PlaySystemSound(2);
        return;
    }
    if (!(flags_ & kBusy)) LeavePanel();
}

// At most one pending step is carried out per frame, in the order of the tests. A chosen mode sets
// kStartRun in one frame and the run starts in the next.
uint32_t SimulatorScreen::Update(float seconds) {
    if (flags_ & kStartRun) {
        flags_ &= ~(kStartRun | kBusy);
        if (panel_) panel_->LockInput(false);
        StartRun();
    } else if (flags_ & kModeSelectUp) {
        // A missing animation counts as finished; otherwise kBusy would never be cleared.
        if (!modeSelect_ || !modeSelect_->IsShow()) {
            flags_ &= ~(kModeSelectUp | kBusy);
            if (choice_ == kSimulator && modeSelect_) {
                flags_ |= kSimulatorKind | kStartRun;
            } else if (choice_ == kMission && modeSelect_) {
                // The kind bit may remain from an earlier choice, so a mission run has to clear
                // it.
                flags_ = (flags_ & ~kSimulatorKind) | kStartRun;
            } else if (panel_) {
                // Cancelled, or no animation to choose with: the launcher takes input again.
                panel_->LockInput(false);
            }
        }
    } else if (flags_ & kPanelClosed) {
        flags_ &= ~kPanelClosed;
        if (flags_ & kThenLauncher) {
            flags_ &= ~kThenLauncher;
            // The panel is destroyed here, outside the OnNotify call in which it reports its
            // closing. CreateLauncher and CreateRanking also clear kBusy, which ends the wait.
            panel_.reset();
            CreateLauncher();
            if (panel_->Open() != 0) return 0;
        } else if (flags_ & kThenRanking) {
            flags_ &= ~kThenRanking;
            panel_.reset();
            // No highlight, since this ranking is opened from the launcher and not after a run.
            CreateRanking(route_, false);
            if (!panel_) {
                CreateLauncher();
                if (panel_->Open() != 0) return 0;
            } else if (panel_->Open() != 0) {
                return 0;
            }
        } else if (flags_ & kThenGallery) {
            frame_->RequestTask(TaskRequest{kGalleryTask, kReplaceStack, kTaskInit, 0});
        }
    }
    const unsigned long ms = FrameMs(seconds);
    if (panel_) panel_->Step(ms);
    return gman_ ? static_cast<uint32_t>(gman_->UpdateObjects(ms)) : 0;
}

// Builds the whole state of a new run before the battle is requested: parameters zeroed, header at
// stage 0 of route_, run variables set, heroine parameters fresh. StartNextStage later depends on
// the header, the kSimulatorRun variable and the simulator-play flag set here.
void SimulatorScreen::StartRun() {
    const uint32_t zeros[kStateParamWords] = {};
    frame_->SetStateParams(zeros);
    const uint32_t kind = (flags_ & kSimulatorKind) ? 1 : 0;
    StageEntry stage;
    CIdxRead table;
    if (OpenTable(*frame_, &table) == 0) (void)ReadStageEntry(table, route_, 0, kind, &stage);
    const uint32_t header[kHeaderWords] = {0, route_, 0, 0, 0, 0};
    frame_->SetStateHeader(header);
    StateRecord record;
    // Saved with the play state, this variable is what makes ReadSuspendedRun accept the file as a
    // run.
    record.pairs[simvar::kRunInProgress] = 1;
    record.pairs[simvar::kSimulatorRun] = kind;
    frame_->SetStateRecord(record);
    SetHeroineNumbers(*frame_, stage, true);
    (void)frame_->EnsureCore();
    frame_->SetSimulatorPlay(1);
    frame_->RequestTask(
        TaskRequest{kBattleTask, kReplaceStack, kTaskInit, BattleParam(stage, kind)});
}

// Returns 0 when a battle was requested and 1 when the route has no such stage, which ends
// simulator play; other values are errors. With advance false the current stage is requested
// again.
uint32_t SimulatorScreen::StartNextStage(GameFrame& frame, bool advance) {
    if (!frame.GetSimulatorPlay()) return simcode::kNotSimulatorPlay;
    CIdxRead table;
    if (const uint32_t r = OpenTable(frame, &table)) return r;
    uint32_t header[kHeaderWords];
    (void)frame.GetStateHeader(header);
    if (advance) header[0] += 1;
    const uint32_t kind = IsSimulatorRun(frame) ? 1 : 0;
    StageEntry stage;
    // On a route with stages 0 to 2, advancing from 2 looks for 3 and finds nothing. The local
    // header is then dropped, so the frame still holds stage 2.
    if (!ReadStageEntry(table, header[1], header[0], kind, &stage)) {
        frame.SetSimulatorPlay(0);
        return 1;
    }
    // Not fresh, so the points and score collected so far stay in the parameters.
    SetHeroineNumbers(frame, stage, false);
    frame.RequestTask(TaskRequest{kBattleTask, kReplaceStack, kTaskInit, BattleParam(stage, kind)});
    frame.SetStateHeader(header);
    return 0;
}

// Either pointer may be null when that code is not wanted. A stage that cannot be read gives -1,
// so next is -1 on the last stage. On an error return neither value is written.
uint32_t SimulatorScreen::GetStageCodes(int32_t* current, int32_t* next, GameFrame& frame) {
    if (!frame.GetSimulatorPlay()) return simcode::kNotSimulatorPlay;
    CIdxRead table;
    if (const uint32_t r = OpenTable(frame, &table)) return r;
    uint32_t header[kHeaderWords];
    (void)frame.GetStateHeader(header);
    const uint32_t kind = IsSimulatorRun(frame) ? 1 : 0;
    StageEntry stage;
    if (current)
        *current = ReadStageEntry(table, header[1], header[0], kind, &stage)
                       ? static_cast<int32_t>(stage.code)
                       : -1;
    if (next)
        *next = ReadStageEntry(table, header[1], header[0] + 1, kind, &stage)
                    ? static_cast<int32_t>(stage.code)
                    : -1;
    return 0;
}

// Despite the name, 0 means that a run exists. The state in out can be replaced even when the
// result is kNoRunInProgress.
uint32_t SimulatorScreen::HasSuspendedRun(PlayState* out, GameFrame& frame) {
    const std::string path = SuspendedRunPath(frame);
    if (path.empty()) return kMissingEntry;
    return ReadSuspendedRun(path, *out);
}

uint32_t SimulatorScreen::SaveSuspendedRun(GameFrame& frame) {
    const std::string path = SuspendedRunPath(frame);
    if (path.empty()) return kMissingEntry;
    return WriteSuspendedRun(path, frame.GetCore().play);
}

void SimulatorScreen::DeleteSuspendedRun(GameFrame& frame) {
    const std::string path = SuspendedRunPath(frame);
    // The result of the deletion is ignored, so a file that does not exist is no error.
    if (!path.empty()) DeleteFileA(kivo::ResolveGameName(path.c_str()).c_str());
}

bool SimulatorScreen::IsSimulatorRun(GameFrame& frame) {
    const auto& vars = frame.GetCore().play.data.record.pairs;
    const auto it = vars.find(simvar::kSimulatorRun);
    // A record without the variable counts as a mission run.
    return it != vars.end() && it->second != 0;
}

// A simulator run takes score and points from the parameter whose index is the route; a mission
// run adds up all heroines. The result tells whether the entry is among the ten kept, and Init
// uses it to decide on the highlight.
bool SimulatorScreen::RecordRun(GameFrame& frame) {
    RecordEntry e;
    e.time = LocalFileTimeNow();
    uint32_t header[kHeaderWords];
    (void)frame.GetStateHeader(header);
    const uint32_t route = header[1];
    const bool simulator = IsSimulatorRun(frame);
    HeroineParam p;
    if (simulator) {
        // A route without a heroine record has nothing to rank: keep nothing.
        if (frame.GetHeroineParam(route, &p) != 0) return false;
        e.first = static_cast<int16_t>(p.words[kScoreWord]);
        e.score = static_cast<int32_t>(p.words[kPointsWord]);
    } else {
        int16_t score = 0;
        uint32_t points = 0;
        // Ends at the first index without a parameter. Scores of 120, 80 and 95 are entered as
        // 295.
        for (uint32_t i = 0; frame.GetHeroineParam(i, &p) == 0; ++i) {
            score = static_cast<int16_t>(score + static_cast<int16_t>(p.words[kScoreWord]));
            points += p.words[kPointsWord];
        }
        e.first = score;
        e.score = static_cast<int32_t>(points);
    }
    const auto& vars = frame.GetCore().play.data.record.pairs;
    const auto marker = vars.find(simvar::kRunMarker);
    e.second = marker != vars.end() ? static_cast<int16_t>(marker->second) : 0;
    HeroineRecord records;
    if (frame.GetHeroineRecord(route, &records) != 0) return false;
    // Simulator runs go into second and mission runs into first, the same assignment RankingPanel
    // uses for its tabs.
    const size_t at = EnterRanking(simulator ? records.second : records.first, e);
    (void)frame.SetHeroineRecord(route, records);
    return at < kRankingSize;
}

uint32_t SimulatorScreen::Render() { return gman_ ? static_cast<uint32_t>(gman_->Render()) : 0; }

uint32_t SimulatorScreen::ValidateDevice(IDirect3DDevice9* device) {
    return gman_ ? static_cast<uint32_t>(gman_->ValidateDevice(device)) : 0;
}

uint32_t SimulatorScreen::InvalidateDevice() {
    return gman_ ? static_cast<uint32_t>(gman_->InvalidateDevice()) : 0;
}

uint32_t SimulatorTask::Init(TaskEntry& entry) {
    // The screen is created once and kept for later calls; its own Init resets flags, panel and
    // manager. Before the first Init the forwarding methods below return 0 or drop the event.
    if (!screen_) screen_ = std::make_unique<SimulatorScreen>(frame_, &entry);
    return screen_->Init(entry);
}
uint32_t SimulatorTask::Update(float seconds) { return screen_ ? screen_->Update(seconds) : 0; }
uint32_t SimulatorTask::Render() { return screen_ ? screen_->Render() : 0; }
uint32_t SimulatorTask::ValidateDevice(IDirect3DDevice9* device) {
    return screen_ ? screen_->ValidateDevice(device) : 0;
}
uint32_t SimulatorTask::InvalidateDevice() { return screen_ ? screen_->InvalidateDevice() : 0; }
void SimulatorTask::OnKeyDown(int key, LPARAM) {
    if (screen_) screen_->OnKeyDown(key);
}
void SimulatorTask::OnUser(UINT message, WPARAM wParam, LPARAM lParam) {
    if (screen_) screen_->OnUser(message, wParam, lParam);
}

std::unique_ptr<TaskBase> MakeSimulatorTask(GameFrame* frame) {
    return std::make_unique<SimulatorTask>(frame);
}

void RegisterSimulatorTask() {
    // The whole table is read, changed in one slot and set again, so the makers of other tasks are
    // preserved.
    TaskTable table = GetTaskTable();
    table.makers[SimulatorScreen::kTaskId] = MakeSimulatorTask;
    SetTaskTable(table);
}

}  // namespace kivo::game
