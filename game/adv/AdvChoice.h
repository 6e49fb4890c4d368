// Adv_Select: a choice of up to five answers. A choice window picture (a button set with buttons
// 135-139 for answers 0-4) and one text object per answer; the script waits until the player
// presses a button (mouse, or keys 1-5 to move the focus and the button set's own Enter). The
// element then closes the window, hands the answer's index to the script machine, advances the
// scene and enters the chosen answer into the history.
//
// A handle class without an owner: every handle works on the one shared state and reports busy
// while the window exists; destroying any handle closes the window. A choice window is always
// drawn (opening one ends instant mode). Needs the installed AdvMessageContext.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"

class CGMan;
class IRat;

namespace kivo::game {

class Adv_Select : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0xDA74A7FE;
    // The first answer's button; answer i is button kFirstButton + i.
    static constexpr long kFirstButton = 135;
    static constexpr size_t kMaxAnswers = 5;
    // Open's answer when the table names no window for the number of answers.
    static constexpr uint32_t kNoWindow = 0x41FFFFFD;
    static constexpr unsigned long kWindowPriority = 0xFFFFFF00;  // -256
    static constexpr unsigned long kTextPriority = 0xFFFFFF01;    // -255

    struct State {
        State() = default;
        ~State();  // closes what is still open
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        const void* owner = nullptr;  // unused: every handle acts
        std::vector<std::string> answers;
        std::vector<void*> textObjects;
        IRat* window = nullptr;  // null while no choice is open
        CGMan* gman = nullptr;   // the manager that holds window and texts
    };

    explicit Adv_Select(AdvScene* scene);
    ~Adv_Select() override;

    void Sync() override {}
    bool IsBusy() override;
    bool IsFinished() override { return !IsBusy(); }
    bool CanInterrupt() override { return true; }
    void Update(uint32_t) override {}
    // A click does not advance the scene while a choice is open.
    bool AcceptsClick() override { return !IsBusy(); }
    void Finish() override {}
    void Show(bool show, bool instant) override;
    // A press of an answer's button chooses it (true); the window's animation end shows the texts.
    bool OnMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) override;
    // Keys 1-5 (main row or keypad) move the focus once the window rests at its wait position.
    void OnKey(uint32_t key, uint32_t lParam) override;
    // Record: id, answer count, the answers (u32 length + bytes).
    void Save(StreamWriter& w) override;
    // Opens the saved choice again; a length beyond the record throws std::out_of_range.
    void Load(StreamReader& r) override;

    // Shows a new choice of answers (prepared by the scene). 0, or when the window cannot be
    // opened the manager's error code (kNoWindow when the table names none): nothing is open then
    // and the caller must not wait for an answer.
    [[nodiscard]] uint32_t Open(const std::vector<std::string>& answers);
    // Closes the window and the answer texts.
    void Close();

    static bool IsOpen();
    // The button under focus in the choice window, -1 when there is none.
    static int32_t GetFocusedButton();
    static const State* GetState() { return AdvShared<State>::Current(); }

  private:
    void Choose(size_t index);

    AdvShared<State> state_;
};

}  // namespace kivo::game
