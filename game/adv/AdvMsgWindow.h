// Adv_Window: the message window of the adventure screen. An animated window picture (a button
// set), the text line objects the message text writes into, the speaker's name and a mini face
// beside it, and the locked/disabled states of the window's skip and auto buttons.
//
// Two layouts: prompt (mode 1, name and mini face shown) and telop (mode 0, narration). A switch
// replaces the picture, lays the text lines out again and lets the old picture play its closing
// animation. The window fades in over 192 ms and out over 48 ms; a reverse request during a fade
// completes it at once in the requested direction. In instant mode nothing is drawn and a layout
// switch waits until Sync.
//
// A handle class: one shared state, owned by the newest handle; every operation on another handle
// does nothing (SetMode answers kNotOwner). The first handle loads the prompt layout, hidden; the
// last one closes every object. Needs the installed AdvMessageContext for everything it draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"

class CGMan;
class IRat;

namespace kivo::game {

class Adv_Window : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0xF230FE54;
    static constexpr uint32_t kNotOwner = 0xF1FFFFFB;
    static constexpr uint32_t kNoPicture = 0x41FFFFFD;

    // Window flags.
    static constexpr uint32_t kPrompt = 0x1;
    static constexpr uint32_t kTelop = 0x2;
    static constexpr uint32_t kLayoutBits = 0xF;
    static constexpr uint32_t kLinesPrompt = 0x10;
    static constexpr uint32_t kLinesTelop = 0x20;
    static constexpr uint32_t kLinesBits = 0xF0;
    static constexpr uint32_t kAutoOn = 0x100;
    static constexpr uint32_t kSkipOn = 0x200;
    static constexpr uint32_t kSkipDisabled = 0x400;
    static constexpr uint32_t kVisible = 0x1000;
    static constexpr uint32_t kClosing = 0x10000;
    static constexpr uint32_t kOpening = 0x20000;
    static constexpr uint32_t kPendingPrompt = 0x100000;
    static constexpr uint32_t kPendingTelop = 0x200000;

    static constexpr uint32_t kFadeInMs = 192;
    static constexpr uint32_t kFadeOutMs = 48;

    struct State {
        State() = default;
        ~State();  // closes every object still open
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        const void* owner = nullptr;
        std::vector<void*> lineObjects;
        uint32_t miniFaceId = 0;
        void* miniFace = nullptr;
        uint32_t speakerId = 0;
        void* speakerObject = nullptr;
        std::string speakerName;
        IRat* window = nullptr;
        IRat* oldWindow = nullptr;
        CGMan* gman = nullptr;  // null until the first handle found a context
        uint32_t flags = 0;
    };

    explicit Adv_Window(AdvScene* scene);
    ~Adv_Window() override = default;

    void Sync() override;
    bool IsBusy() override;
    bool IsFinished() override { return !state_.IsOwner(this); }
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    void Finish() override {}
    void Show(bool show, bool instant) override;
    // 0x4845 for the window's picture ends its fade; for the old picture closes it.
    bool OnMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) override;
    // Record: id, 0, miniFaceId, speakerId, flags (u32 each).
    void Save(StreamWriter& w) override;
    void Load(StreamReader& r) override;

    // 0 telop, 1 prompt. Answers 0, kNotOwner, or kNoPicture when the layout's picture cannot be
    // opened (this handle then gives up the state: every later call on it does nothing).
    uint32_t SetMode(uint32_t mode);
    // Name number id of the "SPEAKER" section of the ADV_STR table; 0 empties the name.
    void SetSpeaker(uint32_t id);
    // Mini face number id (0: none).
    void SetMiniFace(uint32_t id);
    void ShowAuto(bool on);
    void EnableSkipButton(bool enable);
    void LockSkipButton(bool on);
    // False only when the telop layout is loaded (true before any layout is).
    bool IsPromptLayout();

    // The line objects of the current layout (one per text line; empty when the layout has none).
    const std::vector<void*>& LineObjects() const { return state_->lineObjects; }

    // Queries over the live state; defaults when no handle exists.
    static uint32_t GetFlags();
    static std::string GetSpeakerName();
    // The button under focus in the window picture, -1 without a window.
    static int32_t GetFocusedButton();
    static const State* GetState() { return AdvShared<State>::Current(); }

  private:
    bool Owner() const { return state_.IsOwner(this); }
    IRat* LoadWindowPicture(uint32_t mode);
    // Replaces the picture by the layout's (the old one closes) and lays the lines out.
    uint32_t InstallLayout(uint32_t mode);
    void LayOutLines(uint32_t mode);
    void ShowNow(bool show);
    void Animate(bool show);
    // Shows or fades the name and mini face as the window does (kind 1/2 while fading).
    void ApplyNameVisibility(void* object);
    long SkipButton() const;
    long AutoButton() const;

    AdvShared<State> state_;
};

// "x,y,dy" of a layout's "TEXT" key. 0 on success; -1 no key, -2 no first comma, -3 no second.
int ParseTextPosition(const char* value, int& x, int& y, int& dy);

}  // namespace kivo::game
