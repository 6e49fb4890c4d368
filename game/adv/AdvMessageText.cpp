/*
 * Start stores a message, enters it in the history, begins its voice and writes its first line;
 * after that, each matching end-of-reveal message in OnMessage makes RevealNext write the
 * following line. The step past the last line clears kRevealing and starts the click wait, so the
 * code that completes a message early simply repeats RevealNext until that flag drops. The index
 * next links these methods: during a reveal it stands one past the line being shown. Window
 * operations go through a fresh Adv_Window handle, because that class obeys only its owner.
 */
#include "game/adv/AdvMessageText.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvMessageContext.h"
#include "game/adv/AdvMsgWindow.h"
#include "game/adv/VoiceChannel.h"

namespace kivo::game {
namespace {

std::unique_ptr<AdvElement> CreateTextElement(AdvScene* scene) {
    return std::make_unique<Adv_Text>(scene);
}
const bool gTextRegistered = RegisterAdvElement(Adv_Text::kTypeId, CreateTextElement);

// Volume in hundredths of a decibel below full by level; 10001 is silence.
constexpr int kLevelVolume[6] = {10001, 1880, 940, 0, -940, -1880};

void PutString(StreamWriter& w, const std::string& s) {
    w.PutU32(static_cast<uint32_t>(s.size()));
    w.Write(s.data(), s.data() + s.size());
}

}  // namespace

uint32_t AdvRevealPace(uint32_t textSpeed) {
    switch (textSpeed) {
        case 0:
            return 0;
        case 1:
            return 47;
        default:
            return 100;
    }
}

// The setting is read as a signed number and added in 64 bits, so the sum cannot overflow before
// the clamp. Level 1 with a setting of -500 gives 1880 - 500 = 1380; level 5 with 0 gives -1880,
// clamped to 0.
int AdvVoiceVolume(uint32_t level, uint32_t voiceVolumeSetting) {
    const int64_t v = int64_t{kLevelVolume[std::min<uint32_t>(level, 5)]} +
                      static_cast<int32_t>(voiceVolumeSetting);
    return static_cast<int>(std::clamp<int64_t>(v, 0, 10001));
}

bool IsBlankMessageLine(const std::string& line) {
    return line.empty() || line == " " || line == "\x81\x40";
}

Adv_Text::Adv_Text(AdvScene* scene) : AdvElement(scene), state_(this) { (void)gTextRegistered; }

const Adv_Text::State& Adv_Text::GetState() {
    static const State initial;
    const State* s = AdvShared<State>::Current();
    return s ? *s : initial;
}

Adv_Window* Adv_Text::NewWindow() {
    AdvMessageContext* ctx = GetAdvMessageContext();
    return ctx ? ctx->Elements().Create<Adv_Window>(Scene()) : nullptr;
}

bool Adv_Text::IsBusy() { return Owner() && (state_->flags & kRevealing); }

bool Adv_Text::CanInterrupt() {
    if (IsBusy()) Finish();
    return true;
}

void Adv_Text::Sync() {
    if (!Owner()) return;
    state_->noHistory = 1;
    // A copy, because Start assigns its argument to the state's own lines. After instant mode
    // kVoicePending is already gone, so this restart clears the voice and plays none.
    const std::vector<std::string> lines = state_->lines;
    Start(lines);
}

void Adv_Text::Start(const std::vector<std::string>& lines) {
    if (!Owner()) return;
    State& s = *state_;
    AdvMessageContext* ctx = GetAdvMessageContext();
    s.lines = lines;
    const uint32_t pace = ctx ? AdvRevealPace(ctx->Setting(msgsetting::kTextSpeed)) : 0;
    // A voice belongs to one message: without a new SetVoice the previous name would reach this
    // message's history entry and saved record.
    if (!(s.flags & kVoicePending)) s.voice.clear();
    s.next = 0;
    while (s.next < s.lines.size() && s.lines[s.next].empty()) ++s.next;
    Adv_Window* window = NewWindow();
    // A message of empty lines only leaves no history entry. For the lines \"\" and \"Hi\", next
    // starts at 1, yet the entry receives both lines.
    if (s.next != s.lines.size() && !s.noHistory && ctx) {
        const std::string speaker =
            s.windowMode == 1 && window ? Adv_Window::GetSpeakerName() : std::string();
        ctx->AddHistoryMessage(speaker, s.voice, s.lines);
    }
    s.noHistory = 0;
    // The lines stay stored for Sync, but kRevealing is not set and no click wait is created, so
    // the message passes without holding the script.
    if (IsInstantMode() || !ctx) {
        s.flags &= ~kVoicePending;
        return;
    }
    s.flags |= kRevealing;
    CGMan& gman = ctx->GMan();
    for (void* line : window->LineObjects()) gman.ResetText(line, "", 0);
    s.flags &= ~kVoicePlaying;
    const bool skipping = ctx->IsSkipping();
    if (ctx->Setting(msgsetting::kVoiceMute) == 0 && !skipping && (s.flags & kVoicePending)) {
        VoiceChannel* voice = VoiceChannel::Instance();
        if (voice && voice->Play(s.voice, AdvVoiceVolume(s.voiceLevel,
                                                         ctx->Setting(msgsetting::kVoiceVolume))))
            s.flags |= kVoicePlaying;
    }
    // Dropped even when mute or skipping kept the voice silent, or it would attach itself to the
    // next message.
    s.flags &= ~kVoicePending;
    const bool instant = ctx->Setting(msgsetting::kEnableEffect) == 0;
    ctx->MarkerSetVisible(true);
    if (!skipping) ctx->MarkerShow(true, instant);
    NewWindow()->Show(true, instant);
    // At a gradual speed only the first line is written here and OnMessage continues. Otherwise
    // the loop below writes them all: two visible lines take three calls, the third ending the
    // reveal.
    if (pace != 0 && !skipping) {
        RevealNext(pace);
        ctx->MarkerSetRevealing(true);
        return;
    }
    while (s.flags & kRevealing) RevealNext(0);
}

void Adv_Text::RevealNext(uint32_t pace) {
    State& s = *state_;
    AdvMessageContext* ctx = GetAdvMessageContext();
    char prefix[24];
    // The longest result, \\c(0xffffffff), has 14 characters plus the terminator, so it fits the
    // buffer.
    std::snprintf(prefix, sizeof prefix, "\\c(%#08x)", s.colour);
    // Blank lines, and lines the window has no object for, are stepped over in one go.
    for (;;) {
        const uint32_t i = s.next++;
        if (i >= s.lines.size() || !ctx) {
            s.flags &= ~kRevealing;
            if (ctx) ctx->StartClickWait();
            return;
        }
        if (IsBlankMessageLine(s.lines[i])) continue;
        Adv_Window* window = NewWindow();
        // With three line objects and five lines, indices 3 and 4 are passed over and index 5 ends
        // the reveal.
        if (i >= window->LineObjects().size()) continue;
        ctx->SelectFont(static_cast<int>(s.fontSize));
        ctx->GMan().ResetText(window->LineObjects()[i], (prefix + s.lines[i]).c_str(), pace);
        return;
    }
}

bool Adv_Text::OnMessage(uint32_t msg, uint32_t wParam, uint32_t) {
    // The test for 0 protects the next - 1 below from wrapping around. Only the line written last
    // may advance the message; a report from another object is ignored.
    if (!IsBusy() || msg != msgid::kTextRevealed || state_->next == 0) return false;
    AdvMessageContext* ctx = GetAdvMessageContext();
    const Adv_Window::State* window = Adv_Window::GetState();
    if (!ctx || !window || state_->next - 1 >= window->lineObjects.size()) return false;
    if (wParam != MessageWord(window->lineObjects[state_->next - 1])) return false;
    const uint32_t pace = AdvRevealPace(ctx->Setting(msgsetting::kTextSpeed));
    RevealNext(pace);
    // A line written at once posts no end of reveal: the player turned the speed to 0 meanwhile.
    if (pace == 0)
        while (state_->flags & kRevealing) RevealNext(0);
    return false;
}

void Adv_Text::Finish() {
    if (!Owner() || !(state_->flags & kRevealing)) return;
    while (state_->flags & kRevealing) RevealNext(0);
    AdvMessageContext* ctx = GetAdvMessageContext();
    Adv_Window* window = NewWindow();
    if (!ctx || !window) return;
    CGMan& gman = ctx->GMan();
    // Hiding and showing a text object stops its reveal with every character standing.
    for (void* line : window->LineObjects()) {
        gman.SetEffect(line, GOBJ_EFFECT_NONE, 0, 0, 0);
        gman.Show(line, false);
        gman.Show(line, true);
    }
}

void Adv_Text::Show(bool show, bool) {
    if (!Owner()) return;
    AdvMessageContext* ctx = GetAdvMessageContext();
    if (!ctx) return;
    ctx->MarkerSetVisible(show);
    if (show || !(state_->flags & kRevealing)) return;
    // Finish comes first because it ends by showing the line objects again; the loop below then
    // hides them. It also creates the click wait, so the script still holds.
    Finish();
    Adv_Window* window = NewWindow();
    CGMan& gman = ctx->GMan();
    for (void* line : window->LineObjects()) {
        gman.SetEffect(line, GOBJ_EFFECT_NONE, 0, 0, 0);
        gman.Show(line, false);
    }
}

void Adv_Text::SetVoice(const std::string& name, uint32_t level) {
    if (!Owner()) return;
    state_->voice = name;
    state_->voiceLevel = level;
    state_->flags |= kVoicePending;
}

void Adv_Text::SetFontSize(uint32_t n) {
    if (Owner() && n < 2) state_->fontSize = n;
}

void Adv_Text::SetColour(uint32_t argb) {
    if (Owner()) state_->colour = argb;
}

void Adv_Text::SetDigitStyle(uint32_t n) {
    if (Owner()) state_->digitStyle = n;
}

void Adv_Text::SetWindowMode(uint32_t mode) {
    if (!Owner()) return;
    if (Adv_Window* window = NewWindow()) (void)window->SetMode(mode == 1 ? 1 : 0);
    state_->windowMode = mode;
}

void Adv_Text::Clear() {
    if (!Owner()) return;
    State& s = *state_;
    AdvMessageContext* ctx = GetAdvMessageContext();
    if (s.windowMode == 1) {
        if (Adv_Window* window = NewWindow()) {
            window->SetSpeaker(0);
            window->SetMiniFace(0);
        }
    }
    s.lines.clear();
    s.voice.clear();
    // Without kRevealing a late end-of-reveal message is ignored, so a cleared message neither
    // writes another line nor creates a click wait.
    s.flags &= ~(kRevealing | kVoicePending);
    if (!ctx) return;
    ctx->MarkerSetVisible(false);
    if (IsInstantMode()) return;
    for (void* line : NewWindow()->LineObjects()) ctx->GMan().ResetText(line, "", 0);
}

void Adv_Text::Save(StreamWriter& w) {
    if (!Owner()) return;
    const State& s = *state_;
    w.PutU32(kTypeId).PutU32(s.windowMode).PutU32(s.fontSize).PutU32(s.digitStyle);
    w.PutU32(static_cast<uint32_t>(s.lines.size()));
    for (const std::string& line : s.lines) PutString(w, line);
    PutString(w, s.voice);
    w.PutU32(s.voiceLevel);
}

void Adv_Text::Load(StreamReader& r) {
    const uint32_t mode = r.GetU32();
    const uint32_t fontSize = r.GetU32();
    const uint32_t digitStyle = r.GetU32();
    const uint32_t count = r.GetU32();
    // Every line takes at least its length word: a count beyond the record fails before sizing.
    r.Require(count, 4);
    std::vector<std::string> lines;
    lines.reserve(count);
    for (uint32_t i = 0; i < count; ++i) lines.push_back(ReadCountedString(r));
    std::string voice = ReadCountedString(r);
    const uint32_t voiceLevel = r.GetU32();
    // Tested only after the whole record is read, so the stream stands behind it even when this
    // handle may not apply it.
    if (!Owner()) return;
    State& s = *state_;
    s.flags = 0;
    s.noHistory = 1;
    s.fontSize = fontSize;
    s.digitStyle = digitStyle;
    s.lines = lines;
    s.voice = std::move(voice);
    s.voiceLevel = voiceLevel;
    // Start erases the voice unless it is pending, so the flag is what lets a restored message
    // keep and play it.
    if (!s.voice.empty()) s.flags |= kVoicePending;
    s.flags &= ~kRevealing;
    // The layout is switched before Start, since changing it may close the line objects and make
    // new ones without text.
    if (Adv_Window* window = NewWindow()) (void)window->SetMode(mode == 1 ? 1 : 0);
    s.windowMode = mode;
    Start(lines);
    if (s.flags & kRevealing) Finish();
}

}  // namespace kivo::game
