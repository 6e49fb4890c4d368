// Adv_Bgm: the scenario's background music on the game's music channel. Play starts track n (the
// file under index n of section "ADV_BGM" of the scene's sound table, in the folder named by
// "BGM" of section "BASE") with an optional fade-out of the old track and fade-in of the new one;
// a new track that waits for the old one's fade-out starts when the channel reports that it
// stopped (message 0x4741 through OnMessage). SetVolume changes the level, Stop ends the music,
// Restart plays the current track again after the music mute was switched off.
//
// One shared state, owned by the handle created last; every operation of a handle that is not
// the owner does nothing, and such a handle reports itself finished. Fade times are 0 while the
// scene skips; otherwise a non-zero fade shorter than 500 ms lasts 500 ms. Window thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"

namespace kivo::game {

class Adv_Bgm : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0x90D14A09;
    static constexpr uint32_t kMinFadeMs = 500;

    explicit Adv_Bgm(AdvScene* scene);

    void Sync() override {}
    bool IsBusy() override { return false; }
    bool IsFinished() override { return !state_.IsOwner(this); }
    // A menu or the backlog waits while a track waits for the old one to fade out.
    bool CanInterrupt() override { return state_->pending == 0; }
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    void Finish() override {}
    // 0x4741 (the channel stopped): starts the pending track, or closes the channel when no
    // track is wanted. True when handled.
    bool OnMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) override;
    // Owner: type id, the track (the pending one while a fade-out runs, else the current one),
    // level (u32 each).
    void Save(StreamWriter& w) override;
    // Plays the saved track at once at its level; track 0 plays nothing.
    void Load(StreamReader& r) override;

    // Starts track id at level 0-5. The track already playing only changes its volume (over
    // fadeInMs). While another track plays, fadeOutMs not 0 fades it out and the new track waits
    // for the stop; otherwise the old track is cut.
    void Play(uint32_t id, uint32_t level, uint32_t fadeOutMs, uint32_t fadeInMs);
    // Changes the level over ms; while a track waits it starts at once at the new level.
    void SetVolume(uint32_t level, uint32_t ms);
    // Stops the music: at once for 0 ms or while skipping, else fading out over at least 500 ms.
    void Stop(uint32_t fadeMs);
    // Plays the current track again from its start (after the music mute was switched off).
    void Restart();

    // The attenuation for a level: 10001, 1880, 940, 0, -940, -1880 added to the BgmVolume
    // setting, clamped to 0..10001 (hundredths of a decibel below full).
    static int32_t VolumeFor(uint32_t level, uint32_t setting);
    // The fade-time rule.
    static uint32_t FadeTime(uint32_t ms, bool skipping);

    struct State {
        const void* owner = nullptr;
        bool ready = false;
        std::string folder;
        uint32_t current = 0;        // the track playing; 0 none
        uint32_t pending = 0;        // the track waiting for the fade-out; 0 none
        uint32_t level = 0;
        uint32_t pendingFadeIn = 0;  // ms
    };
    // The live state, or null when no handle exists.
    static const State* Current() { return AdvShared<State>::Current(); }

  private:
    bool Skipping() const;

    AdvShared<State> state_;
};

}  // namespace kivo::game
