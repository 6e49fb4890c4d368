/*
 * Runs the ending as a chain of steps held in flags_: kRollPlaying, then kVoiceStep, then
 * kFadingOut, then a request for the title. Init checks the route flags, opens voice, music and
 * picture, and starts the first step; OnUser moves on when an animation or the voice ends, Update
 * when the wait is over, and Advance when the player skips. StartVoiceStep and StartFade each
 * clear the flag of the step before, which keeps late messages from starting a step twice. Missing
 * table entries or pictures shorten the chain but do not stop it.
 */
#include "game/screens/EndingTask.h"

#include <cstdio>
#include <string>

#include "game/core/Settings.h"
#include "game/core/TaskFactory.h"
#include "game/screens/config/ConfigSettings.h"

namespace kivo::game {

namespace {

constexpr DWORD kOpenWhole = 8;
constexpr DWORD kLoop = 1;
constexpr UINT kSoundEnded = 0x4853;  // wParam the wave handle

}  // namespace

void* CreateWindowCover(CGMan& manager, HWND window, unsigned long colour, unsigned long priority) {
    void* cover = manager.CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, colour);
    if (!cover) return nullptr;
    manager.SetPriority(cover, priority);
    RECT client{};
    GetClientRect(window, &client);
    // The vertices are written between a lock (second argument 1) and the matching release (0).
    // With rhw 1 the coordinates are window pixels, so an 800 by 600 client area gives (0,0),
    // (800,0), (0,600) and (800,600). The size is read once, at creation.
    if (tagVSprite* v = manager.LockPrimeVertex(cover, 1, 2)) {
        const float w = static_cast<float>(client.right - client.left);
        const float h = static_cast<float>(client.bottom - client.top);
        const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
        for (int i = 0; i < 4; ++i) {
            v[i].x = corners[i][0];
            v[i].y = corners[i][1];
            v[i].z = 0;
            v[i].rhw = 1.0f;
        }
        manager.LockPrimeVertex(cover, 0, 2);
    }
    return cover;
}

EndingTask::EndingTask(GameFrame* frame) : TaskBase(frame) {}

EndingTask::~EndingTask() {
    // The wait is cancelled while its timer exists, and the voice and pictures are closed while
    // sound_ and manager_ still exist to take their handles.
    wait_.Cancel();
    if (sound_ && voice_) sound_->CloseWave(voice_);
    sound_.reset();
    if (manager_) {
        if (roll_) manager_->CloseGObj(roll_);
        if (cover_) manager_->CloseGObj(cover_);
    }
    timer_.reset();
}

bool EndingTask::Muted(uint32_t setting) const { return frame_->GetCore().GetSetting(setting) != 0; }

void EndingTask::RequestTitle() {
    frame_->RequestTask(TaskRequest{kTitleTask, kReplaceStack, kTaskInit, 0});
}

uint32_t EndingTask::Init(TaskEntry& entry) {
    entry_ = &entry;
    entry.request.state = kTaskInit;
    // One unset flag among 0x31FFFF02 to 0x31FFFF07 is enough to go to the title; this returns
    // before the seen flag is touched, so such a visit does not count as a viewing.
    for (uint32_t i = 0; i < kRouteFlags; ++i) {
        if (!frame_->TestFlag(kFirstRouteFlag + i)) {
            RequestTitle();
            return 0;
        }
    }
    // The flag is tested before it is set; the other order would make the first viewing skippable.
    if (frame_->TestFlag(kSeenFlag))
        flags_ |= kSkippable;
    else
        frame_->SetFlag(kSeenFlag, true);
    manager_ = MakeManager(*frame_);
    wait_.Cancel();
    timer_ = std::make_unique<CMMTimer>();
    if (!manager_) return kNoInterface;

    CIdxRead table;
    const char* tableName = BaseEntry(*frame_, "BASE", "ENDING");
    const bool haveTable = tableName && table.Open(DataPath(*frame_, tableName).c_str()) &&
                           table.OpenSection("ENDING");
    // An absent table or key becomes an empty string, which the checks below treat as nothing to
    // play.
    const auto tableEntry = [&](const char* key) -> std::string {
        const char* v = haveTable ? table.GetStrFromKey(key) : nullptr;
        return v ? v : "";
    };
    const auto baseEntry = [&](const char* section, const char* key) -> std::string {
        const char* v = BaseEntry(*frame_, section, key);
        return v ? v : "";
    };
    const std::string voiceName = tableEntry("VOICE"), musicName = tableEntry("BGM");
    const int backgroundNumber = haveTable ? table.GetIntFromKey("BG") : 0;

    if (!Muted(setting::kVoiceMute)) {
        if (sound_ && voice_) sound_->CloseWave(voice_);
        voice_ = nullptr;
        sound_ = std::make_unique<CDS>();
        sound_->Init(*frame_, frame_->GetSound().GetDefaultFrequency(), 1);
        if (!voiceName.empty()) {
            const std::string path = DataPath(*frame_, (baseEntry("BASE", "VOICE") + voiceName).c_str());
            voice_ = sound_->OpenWave(path.c_str(), kOpenWhole);
            if (voice_) {
                sound_->SetVolume(
                    voice_,
                    static_cast<LONG>(frame_->GetCore().GetSetting(zu_config::cfgid::kVoiceVolume)),
                    0, 0);
            }
        }
    } else {
        flags_ |= kVoiceOver;
    }
    // Without a voice to wait for, only the 10-second wait holds the fade back.
    if (!voice_) flags_ |= kVoiceOver;

    if (!Muted(setting::kBgmMute) && !musicName.empty()) {
        SoundChannel& music = frame_->GetBgm();
        const std::string path = DataPath(*frame_, (baseEntry("BASE", "BGM") + musicName).c_str());
        if (music.Open(path.c_str())) {
            const auto volume = static_cast<LONG>(frame_->GetCore().GetSetting(setting::kBgmVolume));
            music.SetVolume(volume + kBgmVolumeOffset, 0, 0);
            music.Play(kLoop, 0);
        }
    }

    // Viewing the ending unlocks its picture in the gallery.
    frame_->SetEventFlag(static_cast<uint32_t>(backgroundNumber), true);

    CIdxRead backgrounds;
    const std::string bgTable = baseEntry(DepthSection(*frame_), "BG");
    if (!bgTable.empty() && backgrounds.Open(DataPath(*frame_, bgTable.c_str()).c_str()) &&
        backgrounds.OpenSection("BG")) {
        const char* folderEntry = backgrounds.GetStrFromKey("PATH");
        const std::string folder = folderEntry ? folderEntry : "";
        char section[16];
        // Sections are named by four digits: 7 becomes "0007". Even the longest int, 11 characters
        // with its sign, fits the buffer.
        std::snprintf(section, sizeof section, "%04d", backgroundNumber);
        const char* file = backgrounds.OpenSection(section) ? backgrounds.GetStrFromKey("BG") : nullptr;
        if (file) roll_ = manager_->OpenGObj(DataPath(*frame_, (folder + file).c_str()).c_str(), 0);
    }
    if (roll_) {
        manager_->SetEffect(roll_, GOBJ_EFFECT_FADEIN, kRollAppearMs, 0, 0);
        flags_ |= kRollPlaying;
    } else {
        // Nothing to watch: go on with the voice and the wait.
        StartVoiceStep();
    }
    entry.request.state = kTaskRunning;
    return 0;
}

void EndingTask::StartVoiceStep() {
    flags_ = (flags_ & ~kRollPlaying) | kVoiceStep;
    if (sound_ && voice_) sound_->PlayWave(voice_, 0, kVoiceTimeMs);
    // The wait is armed even when there is no voice, since Update needs kWaitOver before it starts
    // the fade.
    if (timer_) wait_.Arm(*timer_, kWaitMs);
}

void EndingTask::StartFade() {
    if (!(flags_ & kVoiceStep)) return;
    flags_ = (flags_ & ~kVoiceStep) | kFadingOut;
    wait_.Cancel();
    if (sound_ && voice_) sound_->CloseWave(voice_);
    // With the handle null, a late kSoundEnded no longer matches in OnUser.
    voice_ = nullptr;
    if (!Muted(setting::kBgmMute)) frame_->GetBgm().FadeOut(kMusicFadeMs);
    cover_ = CreateWindowCover(*manager_, *frame_, kCoverColour, kCoverPriority);
    // Without a cover there is no animation end to wait for, so kDone is set at once and Render
    // asks for the title.
    if (cover_)
        manager_->SetEffect(cover_, GOBJ_EFFECT_FADEIN, kCoverMs, 0, 0);
    else
        flags_ |= kDone;
}

// Moves one step per call, so Ctrl held, which calls this from Update, runs from roll to title in
// three updates.
void EndingTask::Advance() {
    if (!(flags_ & kSkippable)) return;
    if (flags_ & kRollPlaying) {
        manager_->SetEffect(roll_, GOBJ_EFFECT_NONE, 0, 0, 0);
        manager_->Show(roll_, 1);
        StartVoiceStep();
    } else if (flags_ & kVoiceStep) {
        StartFade();
    } else if (flags_ & kFadingOut) {
        // With kFadingOut cleared, the cover's animation end is ignored and the title is not
        // requested again.
        flags_ &= ~kFadingOut;
        if (!Muted(setting::kBgmMute)) frame_->GetBgm().Stop();
        RequestTitle();
    }
}

void EndingTask::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    void* object = reinterpret_cast<void*>(wParam);
    if (msg == kAnimationEnded) {
        if (object && object == roll_ && (flags_ & kRollPlaying))
            StartVoiceStep();
        else if (object && object == cover_ && (flags_ & kFadingOut))
            flags_ |= kDone;
    } else if (msg == kSoundEnded && voice_ && object == voice_) {
        flags_ |= kVoiceOver;
    }
}

uint32_t EndingTask::Update(float seconds) {
    if (!manager_) return 0;
    if ((flags_ & kSkippable) && CtrlHeld(*frame_)) Advance();
    if (flags_ & kVoiceStep) {
        if (wait_.Elapsed()) flags_ |= kWaitOver;
        // Both ends are kept as flags, so their order does not matter: a voice over after 4 s
        // fades at 10 s, one over after 12 s fades at 12 s.
        if ((flags_ & kVoiceOver) && (flags_ & kWaitOver)) StartFade();
    }
    return static_cast<uint32_t>(manager_->UpdateObjects(FrameMs(seconds)));
}

void EndingTask::OnKeyUp(int key, LPARAM) {
    if (key == VK_RETURN) Advance();
}

void EndingTask::OnLButtonUp(UINT, POINT) { Advance(); }

uint32_t EndingTask::ValidateDevice(IDirect3DDevice9* device) {
    return manager_ ? static_cast<uint32_t>(manager_->ValidateDevice(device)) : 0;
}

uint32_t EndingTask::InvalidateDevice() {
    return manager_ ? static_cast<uint32_t>(manager_->InvalidateDevice()) : 0;
}

uint32_t EndingTask::Render() {
    if (!manager_) return 0;
    const auto r = static_cast<uint32_t>(manager_->Render());
    // The title is requested after the frame is drawn, and kDone is cleared first so that it
    // happens once.
    if (flags_ & kDone) {
        flags_ &= ~kDone;
        RequestTitle();
    }
    return r;
}

std::unique_ptr<TaskBase> MakeEndingTask(GameFrame* frame) { return std::make_unique<EndingTask>(frame); }

}  // namespace kivo::game
