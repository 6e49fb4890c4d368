/*
 * Runs the adventure screen as a task: it loads tables, fonts and script, and Update then steps
 * the elements and the script before it moves the graphics objects. Input handlers advance the
 * elements or change bits in flags_, and requests for the menu or backlog wait there until Update
 * can serve them. Another task is entered through RequestTask, which commits the state and sets
 * kTaskChangePending; the next Update that is not hidden takes this bit as the return and closes
 * whatever was open. Resume rebuilds script and elements from the committed record when Init gets
 * no script number.
 */
#include "game/adv/AdvScene.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/adv/AdvClickMarker.h"
#include "game/adv/AdvClickWait.h"
#include "game/adv/AdvHost.h"
#include "game/adv/AdvReadMarks.h"
#include "game/adv/AdvSceneContext.h"
#include "game/adv/AdvSceneLinks.h"
#include "game/adv/AdvStepLoop.h"
#include "game/adv/AdvTextLines.h"
#include "game/adv/AdvWait.h"
#include "game/core/GameFrame.h"
#include "game/core/MessageBox.h"
#include "game/core/Settings.h"
#include "game/core/TaskFactory.h"
#include "game/script/IslMachine.h"
#include "game/script/SaveSlots.h"

namespace kivo::game {

namespace {

constexpr uint32_t kMenuTask = 13, kBacklogTask = 11, kHeroineSelectTask = 18;
// The adventure window's button sets send this when a button was pressed.
constexpr UINT kButtonPressed = 0x48AB;
// A pushed task came back and the flags say more than one kind was open.
constexpr uint32_t kBadTaskReturn = 0xF1FFFFFB;
constexpr uint32_t kMissingKey = 0xF1FFFFFF;
constexpr int kKeyF9 = 0x78;

// "警告" (warning), the restore warning's caption.
constexpr const char* kWarningCaption = "\x8c\x78\x8d\x90";

}  // namespace

// The order matters: LoadFonts needs gman_ and the advTable_ that LoadTables opens. The saved auto
// and skip modes go into flags_ here, and ResetScene later shows them on the window.
AdvScene::AdvScene(GameFrame* frame)
    : frame_(frame),
      core_(&frame->GetCore()),
      baseTbl_(&frame->GetBaseTbl()),
      bgm_(&frame->GetBgm()),
      sound_(&frame->GetSound()),
      folder_(frame->GetDataFolder()),
      play_(std::make_unique<PlayStateHolder>(frame)),
      context_(std::make_unique<AdvSceneContextInstall>(*this)) {
    baseTbl_->OpenSection("BASE");
    gman_.Init(static_cast<HWND>(*frame), frame->GetD3DDevice(), 0, nullptr, false);

    // Without a VOICE key the data folder itself serves as the voice folder.
    std::string voiceFolder = folder_;
    if (const char* voice = baseTbl_->GetStrFromKey("VOICE")) voiceFolder += voice;
    if (VoiceChannel* channel = VoiceChannel::Instance()) channel->SetSource(sound_, voiceFolder);

    const PlayState& state = play_->GetExtraWords();
    if (state.autoMode != 0) flags_ |= advflag::kAuto;
    if (state.skipMode != 0) flags_ |= advflag::kSkipLatched;

    LoadTables();
    LoadFonts();
    LoadScript();
}

// Builds a scene without a frame. Setting then answers from ownSettings_, which is why the
// defaults are filled in here.
AdvScene::AdvScene()
    : play_(std::make_unique<PlayStateHolder>(nullptr, PlayState{})),
      context_(std::make_unique<AdvSceneContextInstall>(*this)) {
    Settings::SetDefaults(ownSettings_);
}

// A pending task change was already committed by RequestTask, so it is not committed again. The
// elements are cleared while fonts_ and context_ still exist, because closing them may need both.
AdvScene::~AdvScene() {
    if (frame_ != nullptr && !(flags_ & advflag::kTaskChangePending) && !IsSlotLoaded())
        play_->Commit();
    elements_.Clear();
    if (bgm_ != nullptr) {
        bgm_->Stop();
        bgm_->SetVolume(static_cast<LONG>(Setting(setting::kBgmVolume)), 0, 0);
    }
    fonts_.reset();
    context_.reset();
}

// Answers 0 on success, the reverse of Open. The key is looked up in whichever section of baseTbl_
// is open, so the caller must open the right one first. A failed open that reports no error code
// becomes kMissingKey, so a failure cannot be taken for 0.
uint32_t AdvScene::LoadTable(CIdxRead& table, const char* key) {
    const char* value = baseTbl_->GetStrFromKey(key);
    if (value == nullptr) return kMissingKey;
    if (table.Open((folder_ + value).c_str()) != 0) return 0;
    const uint32_t error = table.GetLastError();
    return error != 0 ? error : kMissingKey;
}

void AdvScene::LoadTables() {
    baseTbl_->OpenSection("BASE");
    if (LoadTable(stringTable_, "ADV_STR") != 0)
        throw std::runtime_error("Failed of loading string table.");
    if (LoadTable(soundTable_, "ADV_SND") != 0)
        throw std::runtime_error("Failed of loading sound table.");
    // The picture tables depend on the colour depth: 32 selects TEX32, and any other value, such
    // as 16, selects TEX16. This section stays open afterwards, so LoadScript has to open BASE
    // again.
    baseTbl_->OpenSection(Setting(setting::kColorDepth) == 32 ? "TEX32" : "TEX16");
    if (LoadTable(advTable_, "ADV") != 0) throw std::runtime_error("Failed of loading adv table.");
    if (LoadTable(bgTable_, "BG") != 0) throw std::runtime_error("Failed of loading bg table.");
    if (LoadTable(faceTable_, "FACE") != 0) throw std::runtime_error("Failed of loading face table.");
}

void AdvScene::LoadFonts() {
    fonts_ = std::make_unique<FontHandle>(&gman_);
    CIdxRead& config = frame_->GetConfigFile();
    // A missing CONFIG section or ADV_FONT key passes null as the face name.
    const char* face = config.OpenSection("CONFIG") ? config.GetStrFromKey("ADV_FONT") : nullptr;
    if ((*fonts_)->Load(advTable_, face) != 0)
        throw std::runtime_error("Failed of initializing ADV fonts.");
}

void AdvScene::LoadScript() {
    baseTbl_->OpenSection("BASE");
    std::string scenario = folder_;
    if (const char* value = baseTbl_->GetStrFromKey("SCENARIO")) scenario += value;
    const char* table = baseTbl_->GetStrFromKey("SCE_ID");
    if (Isl_Analysis::Load(play_.get(), scenario, table ? table : "") != 0)
        throw std::runtime_error("Failed of initializing ISL_Analysis.");
}

// Returns a reference, so a caller can also write the setting. Without core_, an unknown id is
// inserted with the value 0.
uint32_t& AdvScene::Setting(uint32_t id) {
    if (core_ != nullptr) return core_->GetSetting(id);
    return ownSettings_.FindOrInsert(id, 0).first->value;
}

// GetAsyncKeyState reports the key even while another program has the focus, so the frame's window
// must be active as well. Bit 0x8000 is set while the key is down.
bool AdvScene::CtrlHeld() const {
    return frame_ != nullptr && GetActiveWindow() == static_cast<HWND>(*frame_) &&
           (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
}

// A nonzero request.param starts that script; 0 resumes the play from the state record.
uint32_t AdvScene::Init(TaskEntry& entry) {
    entry_ = &entry;
    entry.request.state = kTaskInit;
    uint32_t r = ResetScene();
    if (r != 0) return r;
    advlink::WindowEnableSkipButton(*this, false);
    r = entry.request.param != 0 ? Isl_Analysis::Start(entry.request.param) : Resume();
    if (r != 0) return r;
    // Resume may have set kTaskCovered to reopen another task. Testing for kTaskInit keeps that
    // state from being overwritten.
    if (entry.request.state == kTaskInit) entry.request.state = kTaskRunning;
    return 0;
}

// The auto and skip bits in flags_ outlive the elements, so they are shown again on the newly made
// window and marker.
uint32_t AdvScene::ResetScene() {
    if (bgm_ != nullptr) bgm_->Close();
    if (VoiceChannel* voice = VoiceChannel::Instance()) voice->Close();
    elements_.Clear();
    advlink::MakeFaces(*this);
    advlink::MakeWindow(*this);
    if (flags_ & advflag::kAuto) {
        advlink::WindowShowAuto(*this, true);
        CreateElement<Adv_ClickMarker>()->ShowAuto(true);
    }
    if (flags_ & advflag::kSkipLatched) advlink::WindowLockSkipButton(*this, true);
    return 0;
}

// MessageBoxA blocks until the box is closed, so the frame is paused around it. 0x30 is the
// warning icon with a single OK button.
void AdvScene::ShowRestoreWarning(const char* text) {
    frame_->PresentGDISurface();
    frame_->Pause(1);
    MessageBoxA(static_cast<HWND>(*frame_), text, kWarningCaption, 0x30);
    frame_->Pause(0);
    SetForegroundWindow(static_cast<HWND>(*frame_));
}

// Restores the script first, then the elements, then handles what follows from them, such as a new
// return point or another task to reopen. Apart from the scenario-changed warning, a script state
// that cannot be restored ends the method before any element is loaded.
uint32_t AdvScene::Resume() {
    StateRecord& record = play_->GetStateRecord();
    try {
        const uint32_t r = Isl_Analysis::RestoreState(record.scriptState);
        if (r != 0) return r;
    } catch (const std::runtime_error& e) {
        // Only the scenario-changed warning lets the play go on; the state is restored anyway.
        if (std::strcmp(e.what(), isltext::kScenarioChanged) != 0) return islcode::kFailed;
        ShowRestoreWarning(e.what());
    } catch (const std::out_of_range&) {
        // std::out_of_range derives from std::logic_error, so the handler above does not catch it.
        return islcode::kFailed;
    }

    // The reader works directly on the record's buffer, which must therefore stay alive until
    // LoadElement answers false.
    StreamReader reader(record.elementStates.data(),
                        record.elementStates.data() + record.elementStates.size());
    while (LoadElement(this, elements_, reader)) {
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do. This has to
    // happen before SaveReturnPoint, whose CommitState fills the buffers again.
    std::vector<uint8_t>().swap(record.scriptState);
    std::vector<uint8_t>().swap(record.elementStates);

    if (advlink::ChoiceIsOpen()) SaveReturnPoint();
    // A play loaded from a slot goes on with skip and auto off, whatever modes the constructor
    // took over.
    if (IsSlotLoaded()) {
        SetSlotLoaded(0);
        if (flags_ & advflag::kSkipLatched) SetSkipLatched(false);
        if ((flags_ & advflag::kAuto) && !(flags_ & advflag::kHidden)) SwitchAuto(false);
    }
    // CommitState sets resumable when no wait is running. If a click wait is up after such a
    // record was restored, it is advanced at once.
    if (record.resumable != 0) {
        record.resumable = 0;
        if (Adv_ClickWait::IsWaiting()) Advance();
    }
    // 1 means that no other task has to be reopened, and it is the value CommitState writes.
    // RequestTask commits too, so the record does not ask for the same task again. The eyecatch
    // replaces the task stack, while other tasks are pushed on top of this scene.
    if (record.resumeTask != 1) {
        const uint32_t task = record.resumeTask;
        if (task == kHeroineSelectTask) flags_ |= advflag::kHeroineSelectOpen;
        entry_->request.state = kTaskCovered;
        RequestTask(task, task == kEyecatchTask ? kReplaceStack : kPushTask, record.third);
    }
    return 0;
}

// While hidden, elements and script stand still and only the graphics objects move, so the
// window's fade can still play out. The time is rounded to whole milliseconds: 0.0166 seconds
// gives 17, and a negative time gives 0.
uint32_t AdvScene::Update(float seconds) {
    const long rounded = std::lround(seconds * 1000.0f);
    const uint32_t ms = rounded > 0 ? static_cast<uint32_t>(rounded) : 0;
    flags_ &= ~advflag::kAdvanced;
    bool skipping = false;

    if (!(flags_ & advflag::kHidden)) {
        if (flags_ & advflag::kTaskChangePending) {
            const uint32_t r = ApplyTaskReturn();
            if (r != 0) return r;
        }
        auto* marker = CreateElement<Adv_ClickMarker>();
        // Skipping is worked out anew in each visible frame from the latch and Ctrl, so letting go
        // of Ctrl ends it here. Instant mode is switched on only if the screen effect setting is
        // 0, but it is switched off in every visible frame without skipping.
        if (!(flags_ & advflag::kSkipLatched) && !CtrlHeld()) {
            SetInstantMode(elements_, false);
            flags_ &= ~advflag::kSkipping;
            marker->Show(true, true);
        } else {
            flags_ |= advflag::kSkipping;
            skipping = true;
            if (Setting(kScreenEffectSetting) == 0) SetInstantMode(elements_, true);
            marker->Show(false, true);
        }
        AdvStepHooks hooks;
        hooks.step = [this] { return Isl_Analysis::Step(); };
        // The end of the scenario is no error: the title replaces the whole stack.
        hooks.onScriptEnd = [this] { RequestTask(kTitleTask, kReplaceStack, 0); };
        const uint32_t r = RunElementsAndScript(elements_, flags_, ms, skipping, hooks);
        if (r != 0) return r;
    }

    // The request bits stay set until OpenMenu or OpenBacklog clears them, so a blocked request is
    // tried again in the next frame. Meanwhile a 16 ms frame moves the objects by 960 ms.
    if ((flags_ & (advflag::kMenuRequested | advflag::kBacklogRequested)) &&
        !(flags_ & advflag::kTaskChangePending)) {
        // The animations run 60 times as fast until every element lets the request through.
        if (AnyElementBlocksInterrupt(elements_))
            return static_cast<uint32_t>(gman_.UpdateObjects(ms * 60));
        // If both are requested, the menu goes first and the backlog request keeps its bit for a
        // later frame.
        if (flags_ & advflag::kMenuRequested)
            OpenMenu();
        else
            OpenBacklog();
    }
    return static_cast<uint32_t>(gman_.UpdateObjects(skipping ? ms * 60 : ms));
}

// Undoes the input lock of RequestTask and finishes the one task whose open bit is set. No bit at
// all is no error, since tasks such as the title are requested without one.
uint32_t AdvScene::ApplyTaskReturn() {
    flags_ &= ~advflag::kTaskChangePending;
    LockInput(false);
    switch (flags_ & advflag::kPushedTasks) {
        case 0: return 0;
        case advflag::kMenuOpen: CloseMenu(); return 0;
        case advflag::kBacklogOpen: CloseBacklog(); return 0;
        case advflag::kHeroineSelectOpen:
            flags_ &= ~advflag::kHeroineSelectOpen;
            // The heroine chosen on the route select.
            play_->GetPlayData().header[1] = entry_ != nullptr ? entry_->request.param : 0;
            return 0;
        default: return kBadTaskReturn;
    }
}

// The button sets stay locked until ApplyTaskReturn unlocks them. The pending bit also keeps
// Update from opening the menu or backlog on top of this request.
void AdvScene::RequestTask(uint32_t taskId, uint32_t mode, uint32_t param) {
    CommitState();
    LockInput(true);
    if (VoiceChannel* voice = VoiceChannel::Instance()) voice->Close();
    if (frame_ != nullptr) frame_->RequestTask(TaskRequest{taskId, mode, kTaskInit, param});
    flags_ |= advflag::kTaskChangePending;
}

uint32_t AdvScene::Resumable() const {
    return Adv_ClickWait::IsWaiting() || Adv_Wait::IsWaiting() ? 0 : 1;
}

// Writes the live scene into the state record and the play state. If the script state cannot be
// saved, it returns early: the element states, modes and resume values keep their old contents and
// nothing is committed.
uint32_t AdvScene::CommitState() {
    StateRecord& record = play_->GetStateRecord();
    if (Machine() != nullptr) {
        const uint32_t r = Isl_Analysis::SaveState(record.scriptState);
        if (r != 0) return r;
    }
    // A scene that is leaving stores no elements, so a later Resume has none to bring back.
    if (flags_ & advflag::kLeaving) {
        record.elementStates.clear();
    } else {
        StreamWriter writer;
        writer.Reserve(0x10000);
        elements_.SaveAll(writer);
        record.elementStates = std::move(writer.Data());
    }
    record.resumeTask = 1;
    record.resumable = Resumable();
    PlayState& state = play_->GetExtraWords();
    state.autoMode = (flags_ & advflag::kAuto) ? 1 : 0;
    state.skipMode = (flags_ & advflag::kSkipLatched) ? 1 : 0;
    if (frame_ != nullptr) play_->Commit();
    return 0;
}

// Turns a duration into 0 while skipping or with the screen effect setting at 0; otherwise 500
// stays 500.
uint32_t AdvScene::ScaleTime(uint32_t ms) {
    if ((flags_ & advflag::kSkipping) || Setting(kScreenEffectSetting) == 0) return 0;
    return ms;
}

// The flag is tested before it is set, so a key met for the first time is handled as unread
// although it is marked in the same call. MarkReadFlags decides and this method carries out the
// outcome. Without a frame, every key counts as unread and no mark is stored.
bool AdvScene::MarkRead(uint32_t key, bool keep, bool carry) {
    const bool alreadyRead = frame_ != nullptr && frame_->TestFlag(key) != 0;
    const ReadMarkOutcome out = MarkReadFlags(flags_, alreadyRead, keep, carry, CtrlHeld());
    if (out.setMark && frame_ != nullptr) frame_->SetFlag(key, true);
    if (out.unlatchSkip) advlink::WindowLockSkipButton(*this, false);
    if (out.stopSkipping) SetInstantMode(elements_, false);
    advlink::WindowEnableSkipButton(*this, out.read);
    return out.read;
}

// A return, or an entryWord of 0, keeps the current-read state. Otherwise an unread script entered
// from read text sets kReadCarry, so a latched skip survives the change of script.
void AdvScene::OnScriptChanged(uint32_t scriptNumber, uint32_t entryWord, bool isReturn) {
    MarkRead(scriptNumber, entryWord == 0 || isReturn, true);
}

// A call that would change nothing returns early, so ShowAll runs once per switch. Showing the
// scene again also drops a latched skip; otherwise the next Update would go on skipping at once.
void AdvScene::SetHidden(bool hide) {
    if (flags_ & (advflag::kWindowOff | advflag::kTransition | advflag::kLeaving)) return;
    if (hide) {
        if (flags_ & advflag::kHidden) return;
        flags_ |= advflag::kHidden;
    } else {
        if (!(flags_ & advflag::kHidden)) return;
        flags_ &= ~advflag::kHidden;
        if (flags_ & advflag::kSkipLatched) SetSkipLatched(false);
    }
    ShowAll(!hide, false);
}

// Asking for the state that is already set does nothing, so a running timer is not started a
// second time. While hidden, the switch is refused in both directions.
void AdvScene::SwitchAuto(bool on) {
    if ((flags_ & advflag::kHidden) || on == ((flags_ & advflag::kAuto) != 0)) return;
    if (on)
        flags_ |= advflag::kAuto;
    else
        flags_ &= ~advflag::kAuto;
    auto* timer = CreateElement<Adv_AutoTimer>();
    if (on)
        timer->Start();
    else
        timer->Stop();
    advlink::WindowShowAuto(*this, on);
    CreateElement<Adv_ClickMarker>()->ShowAuto(on);
}

void AdvScene::SetSkipLatched(bool on) {
    // Skip can only be latched on text that was read before.
    if (on && (flags_ & advflag::kCurrentRead))
        flags_ |= advflag::kSkipLatched;
    else
        flags_ &= ~advflag::kSkipLatched;
    // The button follows the flag and not the argument, so a refused latch leaves the button
    // unlocked.
    advlink::WindowLockSkipButton(*this, (flags_ & advflag::kSkipLatched) != 0);
}

// Update clears kAdvanced, so two clicks within one frame advance the elements only once.
void AdvScene::Advance() {
    if (flags_ & (advflag::kHidden | advflag::kAdvanced | advflag::kLeaving)) return;
    AdvanceElements(elements_);
    flags_ |= advflag::kAdvanced;
}

void AdvScene::PrepareTextLines(std::vector<std::string>& lines) {
    TextLineContext context;
    context.fontSize = advlink::TextFontSize();
    context.digitStyle = advlink::TextDigitStyle();
    context.readVariable = [this](uint32_t word, int32_t& value) {
        // The unique_ptr deletes the object that GetVariable hands over. A null one answers false
        // and leaves value untouched.
        std::unique_ptr<ScriptVariable> variable(Isl_Analysis::GetVariable(word));
        if (!variable) return false;
        value = static_cast<int32_t>(variable->Get());
        return true;
    };
    // The full name is needed because this method hides the free function of the same name.
    kivo::game::PrepareTextLines(lines, context);
}

// The choice is stored first, so it is already set when the elements are advanced.
void AdvScene::Choose(uint32_t index) {
    Isl_Analysis::SetChoice(index);
    Advance();
}

void AdvScene::ShowAll(bool show, bool instant) {
    auto& items = elements_.Items();
    for (auto it = items.begin(); it != items.end(); ++it) (*it)->Show(show, instant);
}

// Walks the graphics objects by index until EnumGObj answers null. Objects without an IRat
// interface are passed over, and each interface obtained is released after use.
void AdvScene::LockInput(bool lock) {
    for (unsigned i = 0;; ++i) {
        void* object = gman_.EnumGObj(i);
        if (object == nullptr) break;
        if (IRat* rat = gman_.GetRatInterface(object)) {
            rat->LockInput(lock ? 1 : 0);
            rat->Release();
        }
    }
}

void* AdvScene::CreateScreenRect(uint32_t argb) { return CreateColourPlane(gman_, argb); }

// Commits first, so the slot gets the present state and not that of an earlier commit. Backspace
// loads this slot.
void AdvScene::SaveReturnPoint() {
    CommitState();
    if (frame_ != nullptr) QuickSave(*frame_, kReturnPointSlot, 1, 0, Resumable(), "");
}

// The request bit is cleared before the checks, so a request that cannot be met now is dropped and
// not tried again in every frame. Skip is unlatched before RequestTask, so the commit inside it
// stores skip mode 0.
void AdvScene::OpenMenu() {
    flags_ &= ~advflag::kMenuRequested;
    if (flags_ & (advflag::kHidden | advflag::kWindowOff | advflag::kMenuOpen | advflag::kLeaving |
                  advflag::kTransition))
        return;
    flags_ |= advflag::kMenuOpen;
    if (flags_ & advflag::kSkipLatched) SetSkipLatched(false);
    if (frame_ != nullptr) frame_->RequestCapture();
    // The parameter differs only in its lowest bit: 7 normally, 6 while saving is disabled.
    RequestTask(kMenuTask, kPushTask2, (flags_ & advflag::kSaveDisabled) ? 6 : 7);
    // Remembers both mute settings as they are on opening, for CloseMenu to compare with those on
    // return.
    flags_ &= ~(advflag::kMenuBgmMute | advflag::kMenuSeMute);
    if (Setting(setting::kBgmMute) != 0) flags_ |= advflag::kMenuBgmMute;
    if (Setting(setting::kSeMute) != 0) flags_ |= advflag::kMenuSeMute;
}

// The scene is still live, so the script and element states stored on opening are freed unread.
// Sound is adjusted only where a setting changed: music muted on opening and audible now is
// restarted, while music muted both times is left alone.
void AdvScene::CloseMenu() {
    StateRecord& record = play_->GetStateRecord();
    std::vector<uint8_t>().swap(record.scriptState);
    std::vector<uint8_t>().swap(record.elementStates);
    flags_ &= ~advflag::kMenuOpen;
    const bool bgmMuted = Setting(setting::kBgmMute) != 0, seMuted = Setting(setting::kSeMute) != 0;
    if ((flags_ & advflag::kMenuBgmMute) && !bgmMuted) advlink::RestartMusic(*this);
    if (!(flags_ & advflag::kMenuSeMute) && seMuted) advlink::SilenceSoundEffects();
    if ((flags_ & advflag::kMenuSeMute) && !seMuted) advlink::ResumeSoundEffects();
    if (flags_ & advflag::kAuto) CreateElement<Adv_AutoTimer>()->Start();
}

void AdvScene::OpenBacklog() {
    flags_ &= ~advflag::kBacklogRequested;
    if (flags_ & (advflag::kHidden | advflag::kWindowOff | advflag::kBacklogOpen |
                  advflag::kLeaving | advflag::kTransition))
        return;
    // The elements disappear at once here, without a fade, while CloseBacklog brings them back
    // with one.
    ShowAll(false, true);
    flags_ |= advflag::kBacklogOpen;
    RequestTask(kBacklogTask, kPushTask, 0);
}

void AdvScene::CloseBacklog() {
    flags_ &= ~advflag::kBacklogOpen;
    if (flags_ & advflag::kSkipLatched) SetSkipLatched(false);
    ShowAll(true, false);
    if (flags_ & advflag::kAuto) CreateElement<Adv_AutoTimer>()->Start();
}

// -1 from both means that a click or Enter belongs to the text and not to a button.
bool AdvScene::NothingFocused() const {
    return advlink::WindowFocusedButton() == -1 && advlink::ChoiceFocusedButton() == -1;
}

// Every element sees the key first, and none of them can keep the scene from handling it too. Menu
// and backlog are only requested here, so Update can open them once no element blocks.
void AdvScene::OnKeyDown(int key, LPARAM lParam) {
    auto& items = elements_.Items();
    for (auto it = items.begin(); it != items.end(); ++it)
        (*it)->OnKey(static_cast<uint32_t>(key), static_cast<uint32_t>(lParam));
    const bool hidden = (flags_ & advflag::kHidden) != 0;
    switch (key) {
        case VK_BACK:
            if (hidden) break;
            if (advlink::ChoiceIsOpen()) {
                if (frame_ != nullptr) frame_->PlaySystemSound(2);
            } else if (frame_ != nullptr) {
                QuickLoad(*frame_, kReturnPointSlot, "Back to select.");
            }
            break;
        case VK_RETURN:
            if (hidden || !NothingFocused()) break;
            if (flags_ & advflag::kAuto) SwitchAuto(false);
            if (flags_ & advflag::kSkipLatched) SetSkipLatched(false);
            Advance();
            break;
        case VK_ESCAPE:
            if (!hidden) {
                // Escape works in steps: one press ends auto and skip, and only a press with both
                // off asks for the menu.
                if (!(flags_ & (advflag::kAuto | advflag::kSkipLatched))) {
                    flags_ |= advflag::kMenuRequested;
                } else {
                    if (flags_ & advflag::kAuto) SwitchAuto(false);
                    SetSkipLatched(false);
                }
            } else {
                SetHidden(false);
            }
            break;
        case VK_SPACE: SetHidden(!hidden); break;
        case VK_PRIOR: flags_ |= advflag::kBacklogRequested; break;
        case 'A': SwitchAuto(!(flags_ & advflag::kAuto)); break;
        case 'S': SetSkipLatched(!(flags_ & advflag::kSkipLatched)); break;
        case kKeyF9:
            if (!hidden && frame_ != nullptr) QuickLoad(*frame_, kQuickSaveSlot, "Quick Load.");
            break;
        case VK_F10:
            if (hidden || frame_ == nullptr) break;
            CommitState();
            QuickSave(*frame_, kQuickSaveSlot, 1, 0, Resumable(), "Quick Save.");
            break;
        default: break;
    }
}

// The press ends skip and auto, and the release in OnLButtonUp advances, so one click does both.
// With a button focused neither happens.
void AdvScene::OnLButtonDown(UINT, POINT) {
    if (!NothingFocused()) return;
    if (flags_ & advflag::kSkipLatched) SetSkipLatched(false);
    if ((flags_ & advflag::kAuto) && !(flags_ & advflag::kHidden)) SwitchAuto(false);
}

void AdvScene::OnLButtonUp(UINT, POINT) {
    // Holding Escape while the mouse button is released cancels the click.
    if ((GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0 || !NothingFocused()) return;
    Advance();
}

// A positive delta means the wheel was turned away from the user, which asks for the backlog.
void AdvScene::OnMouseWheel(UINT, short delta, POINT) {
    if (delta >= 0) flags_ |= advflag::kBacklogRequested;
}

void AdvScene::OnRButtonUp(UINT, POINT) { SetHidden(!(flags_ & advflag::kHidden)); }

// The first element that answers true consumes the message, and later elements and the scene do
// not see it. Codes 130 to 139 pass the range test but match no case, so they do nothing.
void AdvScene::OnUser(UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& items = elements_.Items();
    for (auto it = items.begin(); it != items.end(); ++it)
        if ((*it)->OnMessage(msg, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)))
            return;
    if (msg != kButtonPressed || wParam < 124 || wParam > 145) return;
    // 124-129: the window's buttons in its telop layout, 140-145 in its prompt layout.
    switch (wParam) {
        case 124:
        case 140: flags_ |= advflag::kMenuRequested; break;
        case 126:
        case 142: SetSkipLatched(!(flags_ & advflag::kSkipLatched)); break;
        case 127:
        case 143: SwitchAuto(!(flags_ & advflag::kAuto)); break;
        case 128:
        case 144: flags_ |= advflag::kBacklogRequested; break;
        case 129:
        case 145: SetHidden(!(flags_ & advflag::kHidden)); break;
        default: break;
    }
}

}  // namespace kivo::game
