// Adv_ClickMarker: the small picture at the end of a message, "WAIT" (click to go on) or "AUTO"
// (auto mode is on), drawn in the message window's telop or prompt section. Saved (type id
// 0xC2C88145): layout, visible and shown. The WAIT picture stays hidden while the text is still
// being revealed; the AUTO picture stays up. A missing key or picture leaves the marker without
// one. Handles that are not the owner ignore every call.
#pragma once

#include <cstdint>

#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"

namespace kivo::game {

class Adv_ClickMarker : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0xC2C88145;
    static constexpr uint32_t kTelop = 0, kPrompt = 1;

    explicit Adv_ClickMarker(AdvScene* scene);
    ~Adv_ClickMarker() override;

    void Sync() override;
    bool IsBusy() override { return false; }
    bool IsFinished() override { return !state_.IsOwner(this); }
    bool CanInterrupt() override { return true; }
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    void Finish() override {}
    // While skipping the scene hides the marker each frame with Show(false, true).
    void Show(bool show, bool instant) override;
    void Save(StreamWriter& w) override;
    void Load(StreamReader& r) override;

    // A message waits for the player (true) or not.
    void SetVisible(bool visible);
    // The message text is still being revealed.
    void SetRevealing(bool revealing);
    // The AUTO picture instead of WAIT.
    void ShowAuto(bool on);
    void SetLayout(uint32_t layout);

    struct State {
        const void* owner = nullptr;
        void* picture = nullptr;
        uint8_t visible = 0;
        uint8_t shown = 1;
        uint32_t revealing = 0;
        uint32_t autoPicture = 0;
        uint32_t layout = kPrompt;
    };
    static const State* Current() { return AdvShared<State>::Current(); }
    // Whether the picture is meant to be drawn now.
    static bool Drawn(const State& s);

  private:
    void Reload(uint32_t layout, uint32_t autoPicture);
    void Refresh();
    bool Owner() const { return state_.IsOwner(this); }

    AdvShared<State> state_;
};

}  // namespace kivo::game
