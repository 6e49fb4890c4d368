/*
 * Runs the title as a state machine whose state is the bits of flags_. Init loads the button set
 * and then shows it or pushes the logo movie; window messages reach OnUser, which mostly records
 * what happened, and Update acts on it in the next frame. A button that closes the title works in
 * two steps: the press starts the closing animation, and the end of that animation sends the
 * request. kPushedOver marks the time another task lies on top, and the Update that finds it set
 * takes the title up again, reading that task's answer from entry_->request.param.
 */
#include "game/screens/TitleTask.h"

#include <deque>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/core/Settings.h"
#include "game/core/SoundChannel.h"
#include "game/core/TaskFactory.h"
#include "game/screens/ScreenCommon.h"
#include "game/script/SaveSlots.h"

namespace kivo::game {

namespace {

constexpr long kNewGame = 1, kLoad = 2, kConfig = 3, kGallery = 4, kQuit = 5;
constexpr uint32_t kMovieTaskId = 14, kNewGameTask = 15, kConfigTaskId = 4, kGalleryTask = 2,
                   kDialogTaskId = 5, kTitleTaskId = 22;
constexpr uint32_t kQuitMessage = 0;
// The configuration screen sets this bit of the title's parameter when the title must be rebuilt.
constexpr uint32_t kRebuildTitle = 0x08;
constexpr DWORD kMusicStartMs = 3000, kMusicFadeMs = 200;

}  // namespace

TitleTask::TitleTask(GameFrame* frame) : TaskBase(frame) {}

// Handles go back while their owner still exists: the wave before the sound service, the timer
// event before the timer, and the set's interface before its object is closed in the manager.
TitleTask::~TitleTask() {
    frame_->GetBgm().Close();
    if (sound_ && wave_) sound_->CloseWave(wave_);
    sound_.reset();
    if (timer_ && timerEvent_) timer_->DeleteTimerEvent(timerEvent_);
    timer_.reset();
    set_.reset();
    if (manager_ && setHandle_) manager_->CloseGObj(setHandle_);
    manager_.reset();
}

bool TitleTask::SetShown() const { return set_ && set_->IsShow(); }

// May run again on the same task, so the old set is dropped before its manager is replaced, and
// the old wave is closed before a new sound service takes over.
uint32_t TitleTask::Init(TaskEntry& entry) {
    entry_ = &entry;
    set_.reset();
    setHandle_ = nullptr;
    manager_ = MakeManager(*frame_);
    if (sound_ && wave_) sound_->CloseWave(wave_);
    wave_ = nullptr;
    sound_ = std::make_unique<CDS>();
    if (!manager_) return kNoInterface;

    const char* tableName = BaseEntry(*frame_, DepthSection(*frame_), "TITLE");
    if (!tableName) return 0;
    CIdxRead table;
    // The title is the game's first screen: without its table there is nothing to show.
    if (!table.Open(DataPath(*frame_, tableName).c_str())) MissingDataFile(DataPath(*frame_, tableName));
    if (!table.OpenSection("TITLE")) return 0;
    logoMovie_ = static_cast<int16_t>(table.GetIntFromKey("LOGO_MOVIE"));
    openingMovie_ = static_cast<int16_t>(table.GetIntFromKey("OP_MOVIE"));

    const char* setName = table.GetStrFromKey(frame_->TestFlag(kEndingSeenFlag) ? "TITLE" : "TINY");
    if (!setName) return kMissingEntry;
    setHandle_ = manager_->OpenGObj(DataPath(*frame_, setName).c_str(), 0);
    IRat* rat = setHandle_ ? manager_->GetRatInterface(setHandle_) : nullptr;
    if (!rat) return kNoInterface;
    set_.reset(rat);

    SoundChannel& bgm = frame_->GetBgm();
    if (bgm.IsPlaying()) bgm.Stop();
    // Without a BGM key the path stays empty on a first Init. MusicOn then starts neither a wave
    // nor, while unmuted, a timer, so the title waits for a button.
    if (const char* music = table.GetStrFromKey("BGM")) musicPath_ = DataPath(*frame_, music);

    entry.request.state = kTaskRunning;
    frame_->SetSimulatorPlay(0);
    frame_->SetPrintScreenAllowed(0);
    // A parameter other than 0 skips the logo. The rebuild after the configuration screen passes 1
    // for this reason.
    if (entry.request.param != 0)
        StartTitle();
    else
        StartLogoMovie();
    return 0;
}

// Does nothing while another task is on top, so the movie is not requested twice. The number is
// widened through uint16_t to keep a negative value out of the high half: -1 gives 0xFFFF +
// 0x10000 = 0x1FFFF.
void TitleTask::StartLogoMovie() {
    if (flags_ & kPushedOver) return;
    ShowCursor(*frame_, false);
    // The high half lets the player skip the logo.
    frame_->RequestTask(TaskRequest{kMovieTaskId, kPushTask, kTaskInit,
                                    static_cast<uint16_t>(logoMovie_) + 0x10000u});
    entry_->request.state = kTaskCovered;
    flags_ &= ~kPlayLogo;
    flags_ |= kPushedOver;
}

void TitleTask::StartTitle() {
    if (set_) {
        set_->SetPos(0);
        set_->Play();
    }
    MusicOn();
    flags_ &= ~kClosing;
    flags_ |= kIdle;
}

// The set rests at its wait position, and playing from one past it runs the closing part, whose
// end arrives in OnUser as kAnimationEnded. Clearing timerWanted_ and kIdle keeps Update from
// arming the attract timer during the close.
void TitleTask::StartClosing() {
    timerWanted_ = false;
    if (set_) {
        set_->SetPos(set_->GetWaitPos() + 1);
        set_->Play();
    }
    MusicOff();
    flags_ &= ~kIdle;
    flags_ |= kClosing;
}

// Reuses an open wave but sets the volume at each call, so a change made in the configuration
// takes effect on return. While muted, no wave can report its end, so the timer takes over that
// role.
void TitleTask::MusicOn() {
    GameCore& core = frame_->GetCore();
    if (core.GetSetting(setting::kBgmMute) == 0) {
        if (!sound_ || musicPath_.empty()) return;
        if (!wave_) wave_ = sound_->OpenWave(musicPath_.c_str(), 8);
        if (!wave_) return;
        sound_->SetVolume(wave_, static_cast<LONG>(core.GetSetting(setting::kBgmVolume)), 0, 0);
        sound_->PlayWave(wave_, 0, kMusicStartMs);
        return;
    }
    if (!timer_) timer_ = std::make_unique<CMMTimer>();
    timerWanted_ = true;
    ArmAttractTimer();
}

// Deletes a pending event first, so at most one is armed. When the service refuses, timerWanted_
// stays set and Update tries again in the next frame.
void TitleTask::ArmAttractTimer() {
    if (timerEvent_) timer_->DeleteTimerEvent(timerEvent_);
    // A service started just now refuses window events until its first tick.
    timerEvent_ = timer_->SetTimerEvent(*frame_, kAttractTimer, 0, 0, kAttractMs, 1);
    if (timerEvent_) timerWanted_ = false;
}

void TitleTask::MusicOff() {
    if (sound_ && wave_) sound_->SetFadeOut(wave_, kMusicFadeMs);
}

uint32_t TitleTask::Update(float seconds) {
    if (!manager_) {
        entry_->request.state = kTaskInit;
        return 0;
    }
    // The mark lasts until the next Update: of two presses that arrive between two frames, the
    // second is ignored.
    flags_ &= ~kButtonTaken;
    if (timerWanted_ && (flags_ & kIdle)) ArmAttractTimer();
    if (flags_ & kPlayLogo) {
        StartLogoMovie();
    } else if (flags_ & kPushedOver) {
        if (set_) set_->LockInput(0);
        bool resume = true;
        if (flags_ & kConfigChosen) {
            flags_ &= ~kConfigChosen;
            if (entry_->request.param & kRebuildTitle) {
                // Replaces the whole stack with a fresh title and returns at once, since this
                // task's objects need no further update.
                frame_->RequestTask(TaskRequest{kTitleTaskId, kReplaceStack, kTaskInit, 1});
                return 0;
            }
        }
        // Answer 1 means quit: kQuitAsked stays set through the closing animation, whose end then
        // posts the close. With any other answer the flag is cleared and the title resumes.
        if (flags_ & kQuitAsked) {
            flags_ &= ~kPushedOver;
            if (entry_->request.param == 1) {
                StartClosing();
                ShowCursor(*frame_, false);
                resume = false;
            } else {
                flags_ &= ~kQuitAsked;
            }
        }
        if (resume) {
            // After a refused quit the set is still on screen, so only the music restarts. After a
            // movie, or a button that closed the set, the opening animation has to play again.
            if (SetShown())
                MusicOn();
            else
                StartTitle();
            flags_ &= ~kPushedOver;
            ShowCursor(*frame_, true);
        }
    }
    return static_cast<uint32_t>(manager_->UpdateObjects(FrameMs(seconds)));
}

void TitleTask::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case kButtonPressed: {
            if ((flags_ & kButtonTaken) || !set_) return;
            set_->LockInput(1);
            chosen_ = static_cast<long>(wParam);
            switch (chosen_) {
                case kConfig:
                    flags_ |= kConfigChosen;
                    [[fallthrough]];
                case kNewGame:
                case kLoad:
                case kGallery:
                    // The request waits for the closing animation; chosen_ keeps the button until
                    // then. Quit below sends its request at once and leaves the set visible behind
                    // the dialog.
                    StartClosing();
                    flags_ |= kButtonChosen | kButtonTaken;
                    break;
                case kQuit:
                    MusicOff();
                    MakeRequest(kQuit);
                    flags_ |= kQuitAsked | kPushedOver | kButtonTaken;
                    break;
                default: flags_ |= kButtonTaken; break;
            }
            return;
        }
        case kAnimationEnded:
            // The end of the opening animation also arrives here, but then the set is still shown
            // and the message is ignored.
            if (reinterpret_cast<void*>(wParam) != setHandle_ || SetShown()) return;
            if (flags_ & kQuitAsked) {
                frame_->PostClose();
            } else if (flags_ & kClosing) {
                if (!(flags_ & kButtonChosen)) {
                    flags_ |= kPlayLogo;
                } else {
                    MakeRequest(chosen_);
                    flags_ &= ~kButtonChosen;
                    flags_ |= kPushedOver;
                }
            }
            return;
        case kAttractTimer:
            // The timer runs only while the music is muted, so there is no wave: its wParam of 0
            // matches the null wave below.
            timerEvent_ = nullptr;
            [[fallthrough]];
        case kWaveEnded:
            if (reinterpret_cast<void*>(wParam) != wave_) return;
            // The end of a wave counts only while the title idles, so music that fades out because
            // of a button does not start a second close. The wave is closed here so that MusicOn
            // opens it afresh.
            if (SetShown() && !(flags_ & kButtonChosen) && (flags_ & kIdle)) {
                StartClosing();
                if (sound_ && wave_) sound_->CloseWave(wave_);
                wave_ = nullptr;
            }
            return;
        default: return;
    }
}

// Overwrites the play state held by the frame with blank values, so a new game takes over nothing
// from a play loaded or left earlier.
void TitleTask::ResetPlayState() {
    GameFrame& f = *frame_;
    const uint32_t header[kHeaderWords] = {1, 0, 0, 0, 0, 0};
    f.SetStateHeader(header);
    f.SetStateRecord(StateRecord());
    const uint32_t words[2] = {0, 0};
    f.SetStateWords(words);
    const uint32_t params[kStateParamWords] = {};
    f.SetStateParams(params);
    const uint32_t heroines = f.GetHeroineCount();
    for (uint32_t i = 0; i < heroines; ++i) (void)f.SetHeroineParam(i, HeroineParam());
    const uint32_t table[kStateTableWords] = {};
    f.SetStateTable(table);
    f.StoreAutoMode(0);
    f.StoreSkipMode(0);
    f.SetStateQueue(std::deque<BacklogItem>());
}

// Cancels the attract timer first, or it could fire while another task is on top. New game and
// gallery replace the task stack; load, configuration and the quit dialog are pushed over the
// title, which resumes afterwards.
void TitleTask::MakeRequest(long button) {
    timerWanted_ = false;
    if (timer_ && timerEvent_) timer_->DeleteTimerEvent(timerEvent_);
    timerEvent_ = nullptr;
    switch (button) {
        case kNewGame:
            ResetPlayState();
            SaveSlotMap::Instance().Erase(kReturnPointSlot);
            frame_->RequestTask(TaskRequest{kNewGameTask, kReplaceStack, kTaskInit, kFirstScript});
            break;
        case kLoad: frame_->RequestTask(TaskRequest{kLoadTask, kPushTask2, kTaskInit, 0}); break;
        case kConfig: frame_->RequestTask(TaskRequest{kConfigTaskId, kPushTask, kTaskInit, 0}); break;
        case kGallery: frame_->RequestTask(TaskRequest{kGalleryTask, kReplaceStack, kTaskInit, 0}); break;
        case kQuit:
            frame_->RequestTask(TaskRequest{kDialogTaskId, kPushTask2, kTaskInit, kQuitMessage});
            break;
        default: break;
    }
}

void TitleTask::OnKeyDown(int key, LPARAM) {
    if (key == kF9) QuickLoad(*frame_, kQuickSaveSlot, "Quick Load.");
}

uint32_t TitleTask::ValidateDevice(IDirect3DDevice9* device) {
    return manager_ ? static_cast<uint32_t>(manager_->ValidateDevice(device)) : 0;
}

uint32_t TitleTask::InvalidateDevice() {
    return manager_ ? static_cast<uint32_t>(manager_->InvalidateDevice()) : 0;
}

uint32_t TitleTask::Render() { return manager_ ? static_cast<uint32_t>(manager_->Render()) : 0; }

std::unique_ptr<TaskBase> MakeTitleTask(GameFrame* frame) { return std::make_unique<TitleTask>(frame); }

}  // namespace kivo::game
