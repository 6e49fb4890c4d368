/*
 * Runs a choice from its opening to the answer. Open finds the window picture by the number of
 * answers, creates the texts and starts the opening animation through Show; the effect-ended
 * message then reveals the texts. A button press travels through OnMessage to Choose, which closes
 * everything before it passes the index on, while OnKey only moves the focus. The handles share
 * one state, and its window pointer alone tells whether a choice is open.
 */
#include "game/adv/AdvChoice.h"

#include <memory>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvMessageContext.h"
#include "game/adv/AdvMsgWindow.h"

namespace kivo::game {
namespace {

std::unique_ptr<AdvElement> CreateSelectElement(AdvScene* scene) {
    return std::make_unique<Adv_Select>(scene);
}
const bool gSelectRegistered = RegisterAdvElement(Adv_Select::kTypeId, CreateSelectElement);

// The opening animation's length at full speed; 0 after scaling means the window appears at once.
constexpr uint32_t kOpenMs = 600;

// The object's handle is read through the interface, so the object is closed before Release.
// Clearing the pointer and the list makes a second call harmless, which matters because Close,
// Open and both destructors end up here. The answers are left in place.
void CloseAll(Adv_Select::State& s) {
    if (s.window) {
        if (s.gman) s.gman->CloseGObj(s.window->GetHandle());
        s.window->Release();
        s.window = nullptr;
    }
    if (s.gman)
        for (void* text : s.textObjects) s.gman->CloseGObj(text);
    s.textObjects.clear();
}

}  // namespace

Adv_Select::State::~State() { CloseAll(*this); }

Adv_Select::Adv_Select(AdvScene* scene) : AdvElement(scene), state_(this) {
    (void)gSelectRegistered;
}

Adv_Select::~Adv_Select() { Close(); }

bool Adv_Select::IsBusy() { return state_->window != nullptr; }

bool Adv_Select::IsOpen() {
    const State* s = AdvShared<State>::Current();
    return s && s->window;
}

int32_t Adv_Select::GetFocusedButton() {
    const State* s = AdvShared<State>::Current();
    return s && s->window ? static_cast<int32_t>(s->window->GetFocus()) : -1;
}

void Adv_Select::Close() { CloseAll(*state_); }

uint32_t Adv_Select::Open(const std::vector<std::string>& answers) {
    AdvMessageContext* ctx = GetAdvMessageContext();
    if (!ctx) return kNoWindow;
    SetInstantMode(ctx->Elements(), false);
    State& s = *state_;
    CloseAll(s);
    s.gman = &ctx->GMan();
    s.answers = answers;
    const size_t n = answers.size();

    const CIdxRead& table = ctx->AdvTable();
    const std::string folder = AdvWindowFolder(*ctx);
    // The entry under index n names a second section, whose "BASE" is the window picture: three
    // answers use the entry with index 3.
    const char* section =
        table.OpenSection("SELECT_WINDOW") ? table.GetStrFromIdx(static_cast<int>(n)) : nullptr;
    const char* base = section ? AdvTableValue(table, section, "BASE") : nullptr;
    if (!base) return kNoWindow;
    // Clears an older error, so that the code read after a failure belongs to this attempt.
    s.gman->ResetLastError();
    void* object = s.gman->OpenGObj((folder + base).c_str(), 0);
    // The object can open and still offer no button set. It is then closed again, and kNoWindow
    // stands in if the manager recorded no error.
    s.window = object ? s.gman->GetRatInterface(object) : nullptr;
    if (!s.window) {
        const uint32_t code = s.gman->GetLastError();
        if (object) s.gman->CloseGObj(object);
        return code != 0 ? code : kNoWindow;
    }
    s.window->SetPriority(kWindowPriority);
    // Buttons 135 and 137 go off and 136 stays; OnMessage maps 136 back to answer 0.
    if (n == 1) {
        // The single answer is taken with the middle button.
        s.window->EnableButton(kFirstButton, 0);
        s.window->EnableButton(kFirstButton + 2, 0);
    }
    int x = 0, y = 0, dy = 0;
    // The "TEXT" lookup reads the section that is open, so the window's own section is selected
    // again first. Each text sits dy below the one before: y 100 and dy 40 give 100, 140, 180.
    table.OpenSection(section);
    (void)ParseTextPosition(table.GetStrFromKey("TEXT"), x, y, dy);
    ctx->SelectFont(0);
    for (const std::string& answer : answers) {
        void* text = s.gman->CreateTextObj(answer.c_str(), x, y, 0);
        if (text) s.gman->SetPriority(text, kTextPriority);
        s.textObjects.push_back(text);
        y += dy;
    }
    // The animation is left out only when 600 ms scales down to 0.
    Show(true, ctx->ScaleTime(kOpenMs) == 0);
    ctx->MarkerSetVisible(false);
    return 0;
}

// Without instant, opening plays from position 0 and hiding plays from just past the wait
// position, so the two use different stretches of one animation. With instant the window jumps to
// the wait position and the texts follow show directly.
void Adv_Select::Show(bool show, bool instant) {
    State& s = *state_;
    if (!s.window || !s.gman) return;
    if (instant) {
        s.window->SetPos(s.window->GetWaitPos());
        s.window->Show(show);
        for (void* text : s.textObjects) s.gman->Show(text, show);
        return;
    }
    if (show) {
        s.window->Show(1);
        s.window->SetPos(0);
    } else {
        s.window->SetPos(s.window->GetWaitPos() + 1);
    }
    s.window->Play();
    // The texts appear once the window rests at its wait position.
    for (void* text : s.textObjects) s.gman->Show(text, false);
}

bool Adv_Select::OnMessage(uint32_t msg, uint32_t wParam, uint32_t) {
    State& s = *state_;
    if (!s.window) return false;
    if (msg == msgid::kEffectEnded) {
        // The handle's message word filters out effects of other objects, and IsShow keeps the
        // texts hidden when the animation that ended was the closing one. The message is still
        // reported as unhandled.
        if (wParam == MessageWord(s.window->GetHandle()) && s.window->IsShow())
            for (void* text : s.textObjects) s.gman->Show(text, true);
        return false;
    }
    if (msg != msgid::kButtonPressed || wParam < kFirstButton ||
        wParam >= kFirstButton + kMaxAnswers)
        return false;
    long button = static_cast<long>(wParam);
    // With one answer, 136 becomes 135 and so index 0. With two answers, button 137 gives index 2
    // and is refused below.
    if (s.answers.size() == 1 && button == kFirstButton + 1) button = kFirstButton;
    const size_t index = static_cast<size_t>(button - kFirstButton);
    // A button the window has beyond its answers is not an answer.
    if (index >= s.answers.size()) return false;
    Choose(index);
    return true;
}

// The window is closed before the index is passed on, so the element is no longer busy when the
// script machine gets it, and a choice opened from there would not be closed again. The text is
// copied because Open replaces the answers. Without a context the choice closes and no answer is
// delivered.
void Adv_Select::Choose(size_t index) {
    State& s = *state_;
    const std::string answer = s.answers[index];
    CloseAll(s);
    AdvMessageContext* ctx = GetAdvMessageContext();
    if (!ctx) return;
    ctx->Choose(static_cast<uint32_t>(index));
    ctx->MarkerSetVisible(true);
    ctx->AddHistoryChoice(answer);
}

void Adv_Select::OnKey(uint32_t key, uint32_t) {
    State& s = *state_;
    // Keys are ignored while the window is still moving.
    if (!s.window || !s.window->IsShow() || s.window->GetPos() != s.window->GetWaitPos()) return;
    uint32_t number = 0;
    if (key >= '1' && key <= '5') number = key - '0';
    if (key >= 97 && key <= 101) number = key - 96;  // the keypad's 1 to 5
    if (number == 0) return;
    // Key 3 gives 135 + 3 - 1 = 137.
    long button = kFirstButton + static_cast<long>(number) - 1;
    // A single answer sits on the middle button: key 1 takes it.
    if (number == 1 && s.answers.size() == 1) button = kFirstButton + 1;
    s.window->SetFocus(button, 1);
}

void Adv_Select::Save(StreamWriter& w) {
    const State& s = *state_;
    w.PutU32(kTypeId).PutU32(static_cast<uint32_t>(s.answers.size()));
    for (const std::string& answer : s.answers) {
        w.PutU32(static_cast<uint32_t>(answer.size()));
        w.Write(answer.data(), answer.data() + answer.size());
    }
}

void Adv_Select::Load(StreamReader& r) {
    Close();
    const uint32_t count = r.GetU32();
    // Every answer takes at least the 4 bytes of its length, so the count is checked against the
    // record before memory is reserved for it.
    r.Require(count, 4);
    std::vector<std::string> answers;
    answers.reserve(count);
    for (uint32_t i = 0; i < count; ++i) answers.push_back(ReadCountedString(r));
    (void)Open(answers);
}

}  // namespace kivo::game
