// The title screen (task 22): plays the logo movie before it shows itself, then the title button
// set with its own music, and turns the five title buttons into requests (new game, load,
// configuration, gallery, quit). Left alone it closes when its music ends, or after 15 s when
// the music is muted, and plays the logo movie again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/MMTimer.h"
#include "engine/sound/CDS.h"
#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class TitleTask : public TaskBase {
  public:
    static constexpr uint32_t kPlayLogo = 0x1, kButtonChosen = 0x20000, kPushedOver = 0x40000,
                              kConfigChosen = 0x80000, kQuitAsked = 0x100000, kIdle = 0x1000000,
                              kClosing = 0x2000000, kButtonTaken = 0x10000000;
    static constexpr uint32_t kAttractMs = 15000;
    // The game flag that the scenario's ending sets: the full title button set from then on.
    static constexpr uint32_t kEndingSeenFlag = 0x31FFFF01;
    // The script at which a new play starts.
    static constexpr uint32_t kFirstScript = 0xA40C6DF7;

    explicit TitleTask(GameFrame* frame);
    ~TitleTask() override;

    // 0, kMissingEntry when the button-set key is missing, kNoInterface when the button set has
    // no button-set interface. A missing title table leaves an empty title that still runs.
    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    uint32_t Update(float seconds) override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    uint32_t Flags() const { return flags_; }
    void* Wave() const { return wave_; }
    bool TimerArmed() const { return timerEvent_ != nullptr; }
    void* ButtonSet() const { return setHandle_; }
    int16_t LogoMovie() const { return logoMovie_; }
    CGMan* Manager() const { return manager_.get(); }

  private:
    void StartLogoMovie();
    void StartTitle();
    void StartClosing();
    void MusicOn();
    void MusicOff();
    void ArmAttractTimer();
    void MakeRequest(long button);
    void ResetPlayState();
    bool SetShown() const;

    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> manager_;
    std::unique_ptr<CDS> sound_;
    void* wave_ = nullptr;
    uint32_t flags_ = 0;
    int16_t logoMovie_ = 0;
    int16_t openingMovie_ = 0;
    RatPtr set_;
    void* setHandle_ = nullptr;
    std::unique_ptr<CMMTimer> timer_;
    void* timerEvent_ = nullptr;
    // The attract timer is wanted but the timer service was not ticking yet; Update tries again.
    bool timerWanted_ = false;
    long chosen_ = -1;
    std::string musicPath_;
};

std::unique_ptr<TaskBase> MakeTitleTask(GameFrame* frame);

}  // namespace kivo::game
