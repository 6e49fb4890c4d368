// Adv_Text: one message of the scenario. Keeps the message's lines, writes them into the message
// window's text line objects one line after the other at the player's text speed (each line starts
// when the text library reports the previous one revealed), starts the message's voice, enters the
// message into the history, and once the last line stands creates the click wait that holds the
// script. Also keeps the text attributes the script sets: font size, colour, digit style and the
// window mode (0 telop, 1 prompt).
//
// A handle class: one shared state, owned by the newest handle; every operation on another handle
// does nothing. In instant mode a message passes without being shown (but enters the history);
// Sync shows it again without a second history entry. A restored message stands complete.
// Lines beyond the window's text line objects are dropped. Needs the installed AdvMessageContext
// for everything it shows, plays and records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"

namespace kivo::game {

class Adv_Window;

class Adv_Text : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0x1F4D8ACF;

    // State flags.
    static constexpr uint32_t kRevealing = 0x1;         // lines remain to be shown
    static constexpr uint32_t kVoicePending = 0x10000;  // a voice was set for the next message
    static constexpr uint32_t kVoicePlaying = 0x20000;  // the message's voice was started

    struct State {
        const void* owner = nullptr;
        std::vector<std::string> lines;
        std::string voice;
        uint32_t voiceLevel = 0;  // 0-5, see AdvVoiceVolume
        uint32_t flags = 0;
        uint32_t windowMode = 0;  // 0 telop, 1 prompt
        uint32_t fontSize = 0;    // font slot 0 or 1 (also the marker variant of the text lines)
        uint32_t colour = 0xFFFFFFFF;
        uint32_t digitStyle = 0;  // 1: variables print with full-width digits
        uint8_t noHistory = 0;    // 1: the next Start adds no history entry
        uint32_t next = 0;        // the next line to reveal
    };

    explicit Adv_Text(AdvScene* scene);
    ~Adv_Text() override = default;

    // Starts the current message again (after instant mode) without a history entry.
    void Sync() override;
    bool IsBusy() override;
    bool IsFinished() override { return !Owner(); }
    // Completes a message being revealed; always true.
    bool CanInterrupt() override;
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    // Shows the rest of the message at once.
    void Finish() override;
    // The click marker follows show; hiding during a reveal completes it and hides the lines.
    void Show(bool show, bool instant) override;
    // 0x4848 for the line revealed last starts the next line. Always false: others see it too.
    bool OnMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) override;
    // Record: id, windowMode, fontSize, digitStyle, line count, the lines (u32 length + bytes),
    // the voice (u32 length + bytes), voiceLevel. The colour is not saved.
    void Save(StreamWriter& w) override;
    // Restores the attributes and shows the message complete, without a history entry. A length
    // beyond the record throws the reader's std::out_of_range.
    void Load(StreamReader& r) override;

    // Shows a new message (lines already prepared by the scene).
    void Start(const std::vector<std::string>& lines);
    // The voice (a file name in the voice folder) and its level for the next Start only.
    void SetVoice(const std::string& name, uint32_t level);
    // 0 or 1; other values are ignored.
    void SetFontSize(uint32_t n);
    void SetColour(uint32_t argb);
    void SetDigitStyle(uint32_t n);
    // 1 prompt, anything else telop: switches the window's layout.
    void SetWindowMode(uint32_t mode);
    // Empties the message (and in the prompt layout the speaker and mini face).
    void Clear();

    // The live state, or the initial state when no handle exists.
    static const State& GetState();
    static uint32_t GetFontSize() { return GetState().fontSize; }
    static uint32_t GetDigitStyle() { return GetState().digitStyle; }
    static bool IsVoicePlaying() { return GetState().flags & kVoicePlaying; }

  private:
    bool Owner() const { return state_.IsOwner(this); }
    void RevealNext(uint32_t pace);
    // A new window handle at the end of the scene's list; null without a context.
    Adv_Window* NewWindow();

    AdvShared<State> state_;
};

// The value handed to the text library per character for the TextSpeed setting: 0 at once, 47,
// 100 (speeds above 2 read as 2).
uint32_t AdvRevealPace(uint32_t textSpeed);
// Volume of a voice of level (0 loudest .. 5, larger reads as 5) with the player's VoiceVolume
// setting added, clamped to 0..10001.
int AdvVoiceVolume(uint32_t level, uint32_t voiceVolumeSetting);
// Empty, one full-width space or one ASCII space: the reveal skips it and its object stays empty.
bool IsBlankMessageLine(const std::string& line);

}  // namespace kivo::game
