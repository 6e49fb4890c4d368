/*
 * Runs the settings screen on four copies of the settings: the ones found on entry, the ones being
 * edited, and a base and a kept copy that a refused resolution test falls back on. Buttons that
 * need a confirmation set a flag and push a dialog; a later Update reads the answer from
 * entry_->request.param and may ask the next question. A resolution test tears down the pages,
 * switches the mode, then rebuilds the pages and asks whether to keep it. Close, or the destructor
 * when Close never ran, applies either the edited or the entry settings.
 */
#include "game/screens/config/CfgManager.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "game/core/Settings.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/config/ConfigSettings.h"

namespace kivo::game::zu_config {

namespace {

constexpr DWORD kOpenSample = 8;
constexpr uint32_t kDialogTask = 5;
constexpr DWORD kMusicFadeMs = 1000;

// An absent id reads as 0, which for a mute setting means not muted.
uint32_t Value(const IdMap& map, uint32_t id) {
    const IdEntry* e = map.Find(id);
    return e ? e->value : 0;
}

}  // namespace

CfgManager::CfgManager(GameFrame* frame, CfgManagerHolder* holder)
    : frame_(frame), holder_(holder), sound_(frame->GetSound()), engine_(&GameEngineOptions()) {
    for (IdMap* m : {&editSettings_, &baseSettings_, &keptSettings_, &entrySettings_})
        Settings::SetDefaults(*m);
    // The two modes already in use count as tested, so OK asks for a test only when another size
    // is pending. Width and height alone are compared.
    currentMode_ = pendingMode_ = frame->GetScreenMode(1);
    const D3DDISPLAYMODE& adventure = frame->GetScreenMode(0);
    testedModes_.Insert(int32_t(adventure.Width), int32_t(adventure.Height));
    testedModes_.Insert(int32_t(currentMode_.Width), int32_t(currentMode_.Height));
}

CfgManager::~CfgManager() {
    // A screen destroyed before Close still settles the settings, but leaves the battle screen
    // mode alone. The pages go before the object manager because they hold sets that belong to it.
    if (!(flags_ & cfgflag::kClosed) && entry_) ApplyOnClose(false);
    pages_.Clear();
    objects_.reset();
    for (void* wave : {seWave_, voiceWave_, bgmWave_})
        if (wave) sound_.CloseWave(wave);
}

uint32_t CfgManager::Init(TaskEntry& entry) {
    frame_->ResetDevice();
    entry_ = &entry;
    frame_->GetSettings(&entrySettings_);
    keptSettings_ = baseSettings_ = editSettings_ = entrySettings_;

    const CIdxRead& base = frame_->GetBaseTbl();
    if (!base.OpenSection("BASE")) return kMissingEntry;
    const char* voiceFolder = base.GetStrFromKey("VOICE");
    const char* name = base.GetStrFromKey("CONFIG");
    if (!name) return kMissingEntry;
    const std::string folder = frame_->GetDataFolder();
    const std::string voiceDir = voiceFolder ? voiceFolder : "";
    if (!pageTable_.Open((folder + name).c_str())) return kNoInterface;

    const char* bgm = nullptr;
    if (pageTable_.OpenSection("SOUND")) {
        if (const char* se = pageTable_.GetStrFromKey("SE"))
            seWave_ = sound_.OpenWave((folder + se).c_str(), kOpenSample);
        if (const char* voice = pageTable_.GetStrFromKey("VOICE"))
            voiceWave_ = sound_.OpenWave((folder + voiceDir + voice).c_str(), kOpenSample);
        bgm = pageTable_.GetStrFromKey("BGM");
    }

    SoundChannel& music = frame_->GetBgm();
    const bool playing = music.IsPlaying() != 0;
    LONG volume = 0;
    // The setting is stored unsigned, so it is made signed before the sum. With a setting of -1000
    // and a volume of 600 the shift is -(-1000 + 600) = 400, and Close later passes -400 to take
    // it back.
    if (playing && music.GetVolume(&volume))
        musicShift_ = -(int32_t(Value(editSettings_, cfgid::kBgmVolume)) + int32_t(volume));
    if (playing) {
        music.SetVolume(musicShift_, 1, kMusicFadeMs);
    } else {
        if (bgm) bgmWave_ = sound_.OpenWave((folder + bgm).c_str(), kOpenSample);
        flags_ |= cfgflag::kOwnMusic;
    }

    if (entry.request.param != 0) flags_ |= cfgflag::kVideoLocked;
    if (!voiceWave_) flags_ |= cfgflag::kNoVoice;
    if (AnyUltraAvailable(pageTable_, editSettings_, *engine_)) {
        flags_ |= cfgflag::kUltraAvailable;
    } else {
        // Only the edited copy is changed, so Cancel still restores the value found on entry.
        flags_ &= ~cfgflag::kUltraAvailable;
        editSettings_.FindOrInsert(cfgid::kUltra, 0).first->value = 0;
    }

    if (const uint32_t r = LoadDefaultPages()) return r;

    // Starts after the pages have loaded, so an Init that fails there leaves no music of its own
    // running.
    if (Value(editSettings_, cfgid::kBgmMute) == 0 && bgmWave_) {
        sound_.SetVolume(bgmWave_, LONG(Value(editSettings_, cfgid::kBgmVolume)), 0, 0);
        sound_.PlayWave(bgmWave_, 1, 3000);
    }
    entry.request.state = kTaskRunning;
    // The parameter has done its work as the video lock. From here on it carries dialog answers
    // and, at the end, the change mask.
    entry.request.param = 0;
    return 0;
}

uint32_t CfgManager::LoadDefaultPages() {
    objects_ = MakeManager(*frame_);
    if (!objects_) return kNoInterface;
    if (!pageTable_.OpenSection(DepthSection(*frame_)) || !pageTable_.GetStrFromKey("BASE"))
        return kNoInterface;
    // A page whose pictures are missing ends the screen with a code: nothing may throw through
    // the window's message handling.
    try {
        pages_.CreateDefaultPages(ReadDefaultPages(pageTable_), holder_);
    } catch (const std::runtime_error&) {
        // Drops the pages created before the one that failed, so no half-built screen remains.
        pages_.Clear();
        return kNoInterface;
    }
    return 0;
}

uint32_t CfgManager::ValidateDevice(IDirect3DDevice9* device) {
    pages_.ForEach([&](CfgPage& page) { page.ValidateDevice(device); });
    return objects_ ? uint32_t(objects_->ValidateDevice(device)) : 0;
}

uint32_t CfgManager::Render() {
    pages_.ForEach([&](CfgPage& page) { page.Render(); });
    return objects_ ? uint32_t(objects_->Render()) : 0;
}

uint32_t CfgManager::InvalidateDevice() {
    pages_.ForEach([&](CfgPage& page) { page.InvalidateDevice(); });
    return objects_ ? uint32_t(objects_->InvalidateDevice()) : 0;
}

void CfgManager::OnKeyDown(uint32_t key, uint32_t lParam) { pages_.OfferKeyDown(key, lParam); }

void CfgManager::OnMouseWheel(uint32_t keys, int16_t delta, uint32_t x, uint32_t y) {
    pages_.OfferMouseWheel(keys, delta, x, y);
}

void CfgManager::OnUser(uint32_t msg, uintptr_t wParam, uintptr_t lParam) {
    // The pages get each message first, and one they take goes no further.
    if (pages_.OfferUser(msg, wParam, lParam)) return;
    if (msg == kButtonPressed) {
        OnButton(uint32_t(wParam));
    } else if (msg == kAnimationEnded) {
        void* handle = reinterpret_cast<void*>(wParam);
        if (pages_.ShouldClose(handle, (flags_ & cfgflag::kClosing) != 0)) Close();
    } else if (msg == kResolutionTestEnded) {
        // The test page is still on the call stack: it is destroyed at the next Update.
        flags_ |= cfgflag::kTestEnded;
    }
}

void CfgManager::OnButton(uint32_t id) {
    CfgPage* general = pages_.Find(kGeneralPage);
    CfgPage* video = pages_.Find(kVideoPage);
    switch (id) {
    case cfgbutton::kGeneralTab:
    case cfgbutton::kVideoTab:
        if (general) general->Show(id == cfgbutton::kGeneralTab, true);
        if (video) video->Show(id == cfgbutton::kVideoTab, true);
        break;
    case cfgbutton::kResetVideo:
        flags_ |= cfgflag::kAskReset;
        RequestDialog(kAskResetMessage);
        break;
    case cfgbutton::kTestMode:
        flags_ |= cfgflag::kAskTest;
        RequestDialog(kAskTestMessage);
        break;
    case cfgbutton::kOk:
        // With an untested size, OK turns into the test question and nothing closes. Keeping the
        // tested mode adds its size to testedModes_, so the next OK passes.
        if (!testedModes_.Contains(int32_t(pendingMode_.Width), int32_t(pendingMode_.Height))) {
            flags_ |= cfgflag::kAskTest;
            RequestDialog(kAskTestMessage);
            break;
        }
        currentMode_ = pendingMode_;
        flags_ |= cfgflag::kApply;
        [[fallthrough]];
    // OK and Cancel close the same way; kApply alone tells them apart. Hiding the pages starts
    // their closing animation, and Close follows from OnUser once the pages report that it is
    // over.
    case cfgbutton::kCancel:
        if (bgmWave_ && sound_.IsPlaying(bgmWave_))
            sound_.SetFadeOut(bgmWave_, 500);
        else if (bgmWave_)
            sound_.StopWave(bgmWave_);
        pages_.ShowAll(false, false);
        break;
    default:
        break;
    }
}

// With kApply the parameter becomes the mask of changed settings for whoever opened the screen.
// Without it the entry settings are applied again, because the sound tests and the resolution test
// have already handed edited values to the frame.
void CfgManager::ApplyOnClose(bool applyMode) {
    if (flags_ & cfgflag::kApply) {
        entry_->request.param = BuildChangeMask(entrySettings_, editSettings_);
        const D3DDISPLAYMODE& battle = frame_->GetScreenMode(1);
        if (applyMode && (battle.Width != currentMode_.Width || battle.Height != currentMode_.Height))
            frame_->SetScreenMode(1, currentMode_);
        frame_->ApplySettings(editSettings_);
    } else {
        frame_->ApplySettings(entrySettings_);
    }
}

void CfgManager::Close() {
    ApplyOnClose(true);
    if (frame_->GetBgm().IsPlaying()) frame_->GetBgm().SetVolume(-musicShift_, 1, kMusicFadeMs);
    // kClosed keeps the destructor from applying the settings a second time.
    flags_ |= cfgflag::kClosing | cfgflag::kClosed;
    entry_->request.state = kTaskFinished;
}

void CfgManager::RequestDialog(uint32_t message) {
    pages_.LockAll(true);
    flags_ |= cfgflag::kDialogOpen;
    frame_->RequestTask(TaskRequest{kDialogTask, kPushTask, kTaskInit, message});
}

// The page must stay alive until the answer arrives, since only its pointer is kept.
void CfgManager::AskDialog(CfgPage* page, uint32_t message) {
    askingPage_ = page;
    RequestDialog(message);
}

// Music that is already playing is not started again, so moving through the volume levels changes
// the loudness without a restart. Music taken over from the previous screen follows the settings
// applied to the frame; the screen's own wave is set here.
void CfgManager::TestBgm() {
    frame_->ApplySettings(editSettings_);
    const bool muted = Value(editSettings_, cfgid::kBgmMute) != 0;
    if (!(flags_ & cfgflag::kOwnMusic)) {
        SoundChannel& music = frame_->GetBgm();
        if (!muted && !music.IsPlaying()) music.Play(1, 0);
        return;
    }
    if (!bgmWave_) return;
    if (muted) {
        sound_.StopWave(bgmWave_);
        return;
    }
    sound_.SetVolume(bgmWave_, LONG(Value(editSettings_, cfgid::kBgmVolume)), 0, 0);
    if (!sound_.IsPlaying(bgmWave_)) sound_.PlayWave(bgmWave_, 1, 3000);
}

void CfgManager::TestSample(void* wave, uint32_t muteId, uint32_t volumeId) {
    frame_->ApplySettings(editSettings_);
    if (!wave) return;
    // Stops the sample before the mute check, so muting also silences one that is still sounding.
    sound_.StopWave(wave);
    if (Value(editSettings_, muteId) != 0) return;
    sound_.SetVolume(wave, LONG(Value(editSettings_, volumeId)), 0, 0);
    sound_.PlayWave(wave, 0, 3000);
}

void CfgManager::TestSe() { TestSample(seWave_, cfgid::kSeMute, cfgid::kSeVolume); }
void CfgManager::TestVoice() { TestSample(voiceWave_, cfgid::kVoiceMute, cfgid::kVoiceVolume); }

// Keeping makes the pending mode and the edits the new point of return. Refusing goes back to the
// last such point: from 800x600 with 1024x768 pending, the pending mode becomes 800x600 again and
// the edits made since are dropped.
void CfgManager::FinishResolutionTest(bool keep) {
    if (keep) {
        currentMode_ = pendingMode_;
        keptSettings_ = editSettings_;
        testedModes_.Insert(int32_t(pendingMode_.Width), int32_t(pendingMode_.Height));
    } else {
        pendingMode_ = currentMode_;
        baseSettings_ = keptSettings_;
        editSettings_ = baseSettings_;
        pages_.RefreshAll(true);
    }
}

void CfgManager::StartResolutionTest() {
    // Pages and then their manager are released before the mode changes, so their pictures do not
    // have to survive the switch. When the test page cannot be created, the test ends at once.
    pages_.Clear();
    objects_.reset();
    frame_->ApplySettings(editSettings_);
    frame_->ChangeScreenMode(pendingMode_);
    if (!pages_.Create(kResolutionTesterPage, holder_)) EndResolutionTest();
}

void CfgManager::EndResolutionTest() {
    // Cleared first, or the next Update would end the same test again.
    flags_ &= ~cfgflag::kTestEnded;
    pages_.Clear();
    frame_->ChangeScreenMode(frame_->GetScreenMode(0));
    if (LoadDefaultPages() != 0) {
        // Without its pictures the screen cannot ask: the test counts as refused.
        FinishResolutionTest(false);
        return;
    }
    pages_.ShowAll(true, true);
    // ShowAll has brought up both tab pages, so the general one is hidden again and the video tab
    // is left in front.
    if (CfgPage* general = pages_.Find(kGeneralPage)) general->Show(false, true);
    if (CfgPage* video = pages_.Find(kVideoPage)) video->Show(true, true);
    pages_.UpdateAll(1.0f);
    if (objects_) objects_->UpdateObjects(FrameMs(1.0f));
    flags_ |= cfgflag::kAskKeep;
    RequestDialog(kAskKeepMessage);
}

uint32_t CfgManager::Update(float seconds) {
    if (flags_ & cfgflag::kTestEnded) {
        // The question asked here is answered at a later Update, once the dialog has finished.
        EndResolutionTest();
        return 0;
    }
    if (flags_ & cfgflag::kDialogOpen) {
        const uint32_t answer = entry_->request.param;
        if (askingPage_) {
            askingPage_->OnDialogResult(answer);
            askingPage_ = nullptr;
        }
        // Cleared and unlocked before the answer is acted on: the action may open another dialog,
        // which sets the flag and locks the pages again, and clearing it afterwards would lose
        // that question.
        flags_ &= ~cfgflag::kDialogOpen;
        pages_.LockAll(false);
        // The question that was answered; acting on it may ask the next one.
        const uint32_t asked = flags_;
        if (asked & cfgflag::kAskReset) {
            flags_ &= ~cfgflag::kAskReset;
            if (answer == 1) {
                pendingMode_ = currentMode_ = frame_->GetScreenMode(0);
                LoadDefaultsVideo(editSettings_, frame_->GetBaseTbl(), frame_->GetDataFolder());
                baseSettings_ = editSettings_;
                pages_.RefreshAll(true);
            }
        }
        // Tested on the copy, not on flags_. If the test is accepted but its page cannot be
        // created, kAskKeep is set within this same Update, and the 1 given for the test must not
        // count as the answer to it.
        if (asked & cfgflag::kAskKeep) {
            flags_ &= ~cfgflag::kAskKeep;
            FinishResolutionTest(answer == 1);
        }
        if (asked & cfgflag::kAskTest) {
            flags_ &= ~cfgflag::kAskTest;
            if (answer == 1) StartResolutionTest();
        }
    }
    pages_.UpdateAll(seconds);
    // A test started just above has released the manager, so there may be nothing to update here.
    return objects_ ? uint32_t(objects_->UpdateObjects(FrameMs(seconds))) : 0;
}

}  // namespace kivo::game::zu_config
