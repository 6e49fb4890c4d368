/*
 * Builds and runs the message window: a button-set picture, its text line objects, the speaker
 * name and the mini face, all held in one state shared by the handles. SetMode goes through
 * InstallLayout, which loads the picture, remakes the lines through LayOutLines, carries the
 * button states over and then shows or hides the result. Show either sets the final look at once
 * or starts fades, whose end OnMessage receives to clear the opening and closing flags or to close
 * a replaced picture. In instant mode the flags, ids and speaker name are recorded, and Sync
 * brings the objects into line with them.
 */
#include "game/adv/AdvMsgWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvMessageContext.h"
#include "game/screens/TableName.h"

namespace kivo::game {
namespace {

// A layout names its own line count; more than this is a broken table, not a window.
constexpr int kMaxTextLines = 32;

const char* LayoutSection(uint32_t mode) { return mode == 0 ? "TELOP_WINDOW" : "PROMPT_WINDOW"; }

std::unique_ptr<AdvElement> CreateWindowElement(AdvScene* scene) {
    return std::make_unique<Adv_Window>(scene);
}
const bool gWindowRegistered = RegisterAdvElement(Adv_Window::kTypeId, CreateWindowElement);

// The handle is read from the interface, so the object is closed before the interface is released.
// Clearing the pointer makes a second call do nothing.
void CloseRat(CGMan* gman, IRat*& rat) {
    if (!rat) return;
    if (gman) gman->CloseGObj(rat->GetHandle());
    rat->Release();
    rat = nullptr;
}

}  // namespace

// Reads three comma-separated numbers: \"40,300,32\" gives x 40, y 300 and dy 32. With no value,
// no comma or only one comma it returns -1, -2 or -3 and leaves the outputs untouched.
int ParseTextPosition(const char* value, int& x, int& y, int& dy) {
    if (!value) return -1;
    const std::string text = value;
    const size_t first = text.find(',');
    if (first == std::string::npos) return -2;
    const size_t second = text.find(',', first + 1);
    if (second == std::string::npos) return -3;
    x = std::atoi(text.substr(0, first).c_str());
    y = std::atoi(text.substr(first + 1, second - first - 1).c_str());
    dy = std::atoi(text.substr(second + 1).c_str());
    return 0;
}

Adv_Window::State::~State() {
    if (!gman) return;
    for (void* line : lineObjects) gman->CloseGObj(line);
    if (miniFace) gman->CloseGObj(miniFace);
    if (speakerObject) gman->CloseGObj(speakerObject);
    CloseRat(gman, window);
    CloseRat(gman, oldWindow);
}

Adv_Window::Adv_Window(AdvScene* scene) : AdvElement(scene), state_(this) {
    (void)gWindowRegistered;
    AdvMessageContext* ctx = GetAdvMessageContext();
    if (state_->gman || !ctx) return;
    // The first handle that meets a scene builds the window: the prompt layout, hidden.
    state_->gman = &ctx->GMan();
    state_->flags &= ~kLayoutBits;
    (void)InstallLayout(1);
}

// A state without layout bits counts as the prompt layout here, as it does in IsPromptLayout.
long Adv_Window::SkipButton() const { return (state_->flags & kLayoutBits) == kTelop ? 126 : 142; }
long Adv_Window::AutoButton() const { return (state_->flags & kLayoutBits) == kTelop ? 127 : 143; }

IRat* Adv_Window::LoadWindowPicture(uint32_t mode) {
    AdvMessageContext* ctx = GetAdvMessageContext();
    if (!ctx || !state_->gman) return nullptr;
    const std::string folder = AdvWindowFolder(*ctx);
    const char* name = AdvTableValue(ctx->AdvTable(),
                                     mode == 0   ? "TELOP_WINDOW"
                                     : mode == 1 ? "PROMPT_WINDOW"
                                                 : "",
                                     "BASE");
    if (!name) return nullptr;
    void* object = state_->gman->OpenGObj((folder + name).c_str(), 0);
    if (!object) return nullptr;
    IRat* rat = state_->gman->GetRatInterface(object);
    // The caller receives only the interface, so an object that has none must be closed here or
    // nobody could close it.
    if (!rat) state_->gman->CloseGObj(object);
    return rat;
}

uint32_t Adv_Window::SetMode(uint32_t mode) {
    if (!Owner()) return kNotOwner;
    State& s = *state_;
    // Only the latest wanted layout is noted and its picture waits for Sync, but the lines are
    // laid out now. Without any window yet, the code goes on and loads one.
    if (IsInstantMode() && s.window) {
        s.flags &= ~(kPendingPrompt | kPendingTelop);
        s.flags |= mode == 0 ? kPendingTelop : kPendingPrompt;
        LayOutLines(mode);
        return 0;
    }
    if (((s.flags & kPrompt) && mode == 1) || ((s.flags & kTelop) && mode == 0)) return 0;
    return InstallLayout(mode);
}

uint32_t Adv_Window::InstallLayout(uint32_t mode) {
    State& s = *state_;
    AdvMessageContext* ctx = GetAdvMessageContext();
    const bool effects = ctx && ctx->Setting(msgsetting::kEnableEffect) != 0;
    // A visible picture is closed at once without effects; with them it plays the part of its
    // timeline after the wait position, and OnMessage closes it at the end. One already closing is
    // left to run.
    if ((s.flags & kVisible) && s.window) {
        if (!effects) {
            CloseRat(s.gman, s.window);
        } else if (!(s.flags & kClosing)) {
            s.window->SetPos(s.window->GetWaitPos() + 1);
            s.window->Play();
        }
    }
    // At most one outgoing picture is kept, so an earlier one still leaving is cut short here.
    CloseRat(s.gman, s.oldWindow);
    s.oldWindow = s.window;
    s.window = LoadWindowPicture(mode);
    if (!s.window) {
        // Giving up the owner makes the owner-checked methods do nothing on this handle; Sync
        // tests for this after SetMode.
        s.owner = nullptr;
        return kNoPicture;
    }
    // The layout bits must change before the three button calls below, which choose their button
    // ids by them. Those calls give the new picture the recorded states.
    s.flags = (s.flags & ~kLayoutBits) | (mode == 0 ? kTelop : kPrompt);
    LayOutLines(mode);
    ShowAuto(s.flags & kAutoOn);
    EnableSkipButton(!(s.flags & kSkipDisabled));
    LockSkipButton(s.flags & kSkipOn);
    const bool wasVisible = s.flags & kVisible;
    s.flags &= ~(kOpening | kClosing);
    if (!wasVisible) {
        s.flags |= kVisible;
        Show(false, true);
    } else {
        // Animate returns at once when kVisible is set, so the flag is dropped first; otherwise
        // the new picture would never play its opening.
        s.flags &= ~kVisible;
        Show(true, !effects);
    }
    return 0;
}

void Adv_Window::LayOutLines(uint32_t mode) {
    State& s = *state_;
    AdvMessageContext* ctx = GetAdvMessageContext();
    if (!ctx || !s.gman) return;
    const uint32_t laidOut = mode == 0 ? kLinesTelop : kLinesPrompt;
    // Lines already made for this layout are kept with their text; an empty list is tried again.
    if (!s.lineObjects.empty() && (s.flags & laidOut)) return;
    s.flags = (s.flags & ~kLinesBits) | laidOut;
    const unsigned long priority = (s.window ? s.window->GetPriority() : 0) + 1;
    // A closed handle is never kept: the manager may give its address to a new object.
    for (void* line : s.lineObjects) s.gman->CloseGObj(line);
    s.lineObjects.clear();

    const CIdxRead& table = ctx->AdvTable();
    table.OpenSection(LayoutSection(mode));
    int x = 0, y = 0, dy = 0;
    if (ParseTextPosition(table.GetStrFromKey("TEXT"), x, y, dy) != 0) return;
    // A value of 40 is cut to 32 and a negative one becomes 0, which gives a window without text
    // lines.
    const int count = std::clamp(table.GetIntFromKey("TEXT_LINES"), 0, kMaxTextLines);
    for (int i = 0; i < count; ++i) {
        // With \"40,300,32\" and three lines, the objects stand at y 300, 332 and 364.
        void* line = s.gman->CreateTextObj("", x, y + i * dy, 0);
        if (!line) continue;
        s.gman->SetPriority(line, priority);
        s.lineObjects.push_back(line);
    }
    if (!s.speakerObject) {
        s.speakerObject = s.gman->CreateTextObj("", 0, 0, 0);
        if (s.speakerObject) s.gman->SetPriority(s.speakerObject, priority);
    }
    if (const char* speaker = table.GetStrFromKey("SPEAKER")) {
        char* end = nullptr;
        const long sx = std::strtol(speaker, &end, 10);
        // Skips the one separator character after the first number: \"60,270\" gives 60 and 270,
        // while \"60\" alone gives a y of 0.
        const long sy = *end ? std::strtol(end + 1, &end, 10) : 0;
        s.gman->Move(s.speakerObject, sx, sy, 2);
    }
}

void Adv_Window::Show(bool show, bool instant) {
    if (!Owner()) return;
    State& s = *state_;
    if (IsInstantMode()) {
        s.flags &= ~(kVisible | kOpening | kClosing);
        if (show) s.flags |= kVisible;
        return;
    }
    if (instant)
        ShowNow(show);
    else
        Animate(show);
}

void Adv_Window::ShowNow(bool show) {
    State& s = *state_;
    s.flags &= ~(kVisible | kOpening | kClosing);
    if (show) s.flags |= kVisible;
    if (!s.gman) return;
    if (s.window) {
        // The wait position is where the opening has ended, so the picture stands open without
        // playing it.
        if (show) s.window->SetPos(s.window->GetWaitPos());
        s.window->Show(show);
    }
    for (void* line : s.lineObjects) {
        // Ends a running fade first, so that the plain visibility set next is what remains.
        s.gman->SetEffect(line, GOBJ_EFFECT_NONE, 0, 0, 0);
        s.gman->Show(line, show);
    }
    const bool nameShown = show && (s.flags & kPrompt);
    for (void* object : {s.miniFace, s.speakerObject}) {
        if (!object) continue;
        s.gman->SetEffect(object, GOBJ_EFFECT_NONE, 0, 0, 0);
        s.gman->Show(object, nameShown);
    }
}

// Starts a fade only from a settled state. Hiding a window that is still opening removes it at
// once, and showing one that is still closing puts it back at its wait position; in both cases
// kind stays GOBJ_EFFECT_NONE.
void Adv_Window::Animate(bool show) {
    State& s = *state_;
    if (!s.gman) return;
    GOBJ_EFFECT kind = GOBJ_EFFECT_NONE;
    unsigned long duration = 0;
    if (!show) {
        if (!(s.flags & kVisible)) return;
        if (s.flags & kOpening) {
            s.flags &= ~(kOpening | kVisible);
            if (s.window) s.window->Show(false);
        } else {
            s.flags = (s.flags & ~kVisible) | kClosing;
            kind = GOBJ_EFFECT_FADEOUT;
            duration = kFadeOutMs;
        }
    } else {
        if (s.flags & kVisible) return;
        if (s.flags & kClosing) {
            s.flags = (s.flags & ~kClosing) | kVisible;
            if (s.window) {
                s.window->SetPos(s.window->GetWaitPos());
                s.window->Show(true);
            }
        } else {
            s.flags |= kVisible | kOpening;
            kind = GOBJ_EFFECT_FADEIN;
            duration = kFadeInMs;
        }
    }
    // A button set plays its timeline for these: in from the start, out from the wait position.
    if (kind != GOBJ_EFFECT_NONE && s.window)
        s.gman->SetEffect(s.window->GetHandle(), kind, duration, 0, 0);
    for (void* line : s.lineObjects) {
        s.gman->SetEffect(line, GOBJ_EFFECT_NONE, 0, 0, 0);
        if (kind == GOBJ_EFFECT_NONE)
            s.gman->Show(line, show);
        else
            s.gman->SetEffect(line, kind, duration, 0, 0);
    }
    for (void* object : {s.miniFace, s.speakerObject}) {
        if (!object) continue;
        if ((s.flags & kPrompt) && kind != GOBJ_EFFECT_NONE) {
            s.gman->SetEffect(object, kind, duration, 0, 0);
        } else {
            s.gman->SetEffect(object, GOBJ_EFFECT_NONE, 0, 0, 0);
            s.gman->Show(object, false);
        }
    }
}

// Lets a name or face set in mid-fade join the window's fade, with the full duration from now on.
// Otherwise the object simply follows kVisible, and in the telop layout it stays hidden.
void Adv_Window::ApplyNameVisibility(void* object) {
    State& s = *state_;
    if (!object || !s.gman) return;
    AdvMessageContext* ctx = GetAdvMessageContext();
    const bool effects = ctx && ctx->Setting(msgsetting::kEnableEffect) != 0;
    const bool prompt = s.flags & kPrompt;
    if (prompt && effects && (s.flags & kOpening)) {
        s.gman->SetEffect(object, GOBJ_EFFECT_FADEIN, kFadeInMs, 0, 0);
    } else if (prompt && effects && (s.flags & kClosing)) {
        s.gman->SetEffect(object, GOBJ_EFFECT_FADEOUT, kFadeOutMs, 0, 0);
    } else {
        s.gman->SetEffect(object, GOBJ_EFFECT_NONE, 0, 0, 0);
        s.gman->Show(object, prompt && (s.flags & kVisible));
    }
}

bool Adv_Window::IsBusy() { return Owner() && (state_->flags & (kOpening | kClosing)); }

bool Adv_Window::OnMessage(uint32_t msg, uint32_t wParam, uint32_t) {
    if (!Owner() || msg != msgid::kEffectEnded) return false;
    State& s = *state_;
    if (s.window && wParam == MessageWord(s.window->GetHandle())) {
        // The current picture has finished its timeline, which is what ends IsBusy.
        s.flags &= ~(kOpening | kClosing);
        return true;
    }
    if (s.oldWindow && wParam == MessageWord(s.oldWindow->GetHandle())) {
        CloseRat(s.gman, s.oldWindow);
        return true;
    }
    return false;
}

void Adv_Window::SetSpeaker(uint32_t id) {
    if (!Owner()) return;
    State& s = *state_;
    // An empty name never takes this exit, so Sync can force a rewrite by clearing the name first.
    if (!s.speakerName.empty() && id == s.speakerId) return;
    AdvMessageContext* ctx = GetAdvMessageContext();
    s.speakerId = id;
    std::string name;
    if (id != 0 && ctx && ctx->AdvStrTable().OpenSection("SPEAKER")) {
        if (const char* found = ctx->AdvStrTable().GetStrFromIdx(static_cast<int>(id)))
            name = found;
    }
    // Stored even in instant mode, because Adv_Text::Start reads it for the history entry.
    s.speakerName = name;
    if (IsInstantMode() || !ctx || !s.gman || !s.speakerObject) return;
    ctx->SelectFont(0);
    s.gman->ResetText(s.speakerObject, name.c_str(), 0);
    ApplyNameVisibility(s.speakerObject);
}

void Adv_Window::SetMiniFace(uint32_t id) {
    if (!Owner()) return;
    State& s = *state_;
    if (s.miniFace && id == s.miniFaceId) return;
    s.miniFaceId = id;
    AdvMessageContext* ctx = GetAdvMessageContext();
    if (IsInstantMode() || !ctx || !s.gman) return;
    std::string path;
    if (id != 0) {
        const CIdxRead& faces = ctx->FaceTable();
        const char* folder = AdvTableValue(faces, "MINIFACE", "PATH");
        // Relies on AdvTableValue having left the MINIFACE section selected.
        const char* format = faces.GetStrFromKey("BASE");
        // The id is split into three fields: 12345 gives 1, 23 and 45.
        const int n = static_cast<int>(id);
        // The table's format is outside input: only integer conversions are filled in.
        const auto name =
            format ? FormatTableName(format, {n / 10000, (n / 100) % 100, n % 100}) : std::nullopt;
        if (folder && name) path = ctx->ProgramFolder() + folder + *name;
    }
    // The old face goes even when the new id yields no path, so id 0 or a missing table entry
    // leaves no face.
    if (s.miniFace) s.gman->CloseGObj(s.miniFace);
    s.miniFace = nullptr;
    if (path.empty()) return;
    s.miniFace = s.gman->OpenGObj(path.c_str(), 1);
    ApplyNameVisibility(s.miniFace);
}

void Adv_Window::ShowAuto(bool on) {
    if (!Owner()) return;
    State& s = *state_;
    if (s.window) s.window->LockButton(AutoButton(), on);
    s.flags = on ? s.flags | kAutoOn : s.flags & ~kAutoOn;
}

void Adv_Window::EnableSkipButton(bool enable) {
    if (!Owner()) return;
    State& s = *state_;
    if (s.window) s.window->EnableButton(SkipButton(), enable);
    // The flag is stored inverted, so a state with no flags set has the skip button enabled.
    s.flags = enable ? s.flags & ~kSkipDisabled : s.flags | kSkipDisabled;
}

void Adv_Window::LockSkipButton(bool on) {
    if (!Owner()) return;
    State& s = *state_;
    if (s.window) s.window->LockButton(SkipButton(), on);
    s.flags = on ? s.flags | kSkipOn : s.flags & ~kSkipOn;
}

bool Adv_Window::IsPromptLayout() { return (state_->flags & kLayoutBits) != kTelop; }

void Adv_Window::Sync() {
    if (!Owner()) return;
    State& s = *state_;
    // The layout comes first: whether the name and face are visible depends on kPrompt, and
    // switching may replace the picture that ShowNow acts on.
    if (s.flags & (kPendingPrompt | kPendingTelop)) {
        const uint32_t mode = (s.flags & kPendingPrompt) ? 1 : 0;
        s.flags &= ~(kPendingPrompt | kPendingTelop);
        (void)SetMode(mode);
        if (!Owner()) return;
    }
    ShowNow(s.flags & kVisible);
    s.speakerName.clear();
    SetSpeaker(s.speakerId);
    // SetMiniFace returns early while a picture with the same id exists. Instant mode may have
    // changed only the id, so the old picture is closed to force a load.
    if (s.miniFace && s.gman) s.gman->CloseGObj(s.miniFace);
    s.miniFace = nullptr;
    SetMiniFace(s.miniFaceId);
}

void Adv_Window::Save(StreamWriter& w) {
    if (!Owner()) return;
    // Load reads the zero word and drops it. Of the saved flags it uses only kVisible and
    // kClosing; the layout comes back through Adv_Text::Load.
    w.PutU32(kTypeId)
        .PutU32(0)
        .PutU32(state_->miniFaceId)
        .PutU32(state_->speakerId)
        .PutU32(state_->flags);
}

void Adv_Window::Load(StreamReader& r) {
    r.GetU32();
    const uint32_t miniFaceId = r.GetU32();
    const uint32_t speakerId = r.GetU32();
    const uint32_t flags = r.GetU32();
    if (!Owner()) return;
    SetMiniFace(miniFaceId);
    SetSpeaker(speakerId);
    // Fades are not resumed: a window saved while opening stands fully open, and one saved while
    // closing is hidden.
    ShowNow((flags & kVisible) && !(flags & kClosing));
}

uint32_t Adv_Window::GetFlags() {
    const State* s = AdvShared<State>::Current();
    return s ? s->flags : 0;
}

std::string Adv_Window::GetSpeakerName() {
    const State* s = AdvShared<State>::Current();
    return s ? s->speakerName : std::string();
}

int32_t Adv_Window::GetFocusedButton() {
    const State* s = AdvShared<State>::Current();
    // -1 stands for no state or no window picture.
    return s && s->window ? static_cast<int32_t>(s->window->GetFocus()) : -1;
}

}  // namespace kivo::game
