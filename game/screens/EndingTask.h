// The ending (task 6): shown only when the endings of all six routes have been reached (game
// flags 0x31FFFF02-0x31FFFF07), else the title is requested at once. It plays the ending music
// looping on the game's music channel, lets the staff-roll picture appear, then plays a closing
// voice line beside a 10-second wait; when both are over, a white cover fades in over 5 s (the
// music over 10 s) and the title is requested. The first viewing (0x31FFFF00 not yet set) cannot
// be skipped; later ones advance a step on Enter (key-up), a click or Ctrl held.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/MMTimer.h"
#include "engine/sound/CDS.h"
#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

// An opaque quad over the whole client area of window (a triangle strip: left-top, right-top,
// left-bottom, right-bottom; depth 0, rhw 1), hidden, at the given priority. Null on failure.
void* CreateWindowCover(CGMan& manager, HWND window, unsigned long colour, unsigned long priority);

class EndingTask : public TaskBase {
  public:
    static constexpr uint32_t kSkippable = 0x1, kVoiceStep = 0x2, kRollPlaying = 0x4,
                              kFadingOut = 0x8, kDone = 0x10, kVoiceOver = 0x100, kWaitOver = 0x200;
    // The endings of routes 1-6; the ending screen itself sets kSeenFlag.
    static constexpr uint32_t kFirstRouteFlag = 0x31FFFF02, kRouteFlags = 6, kSeenFlag = 0x31FFFF00;
    static constexpr uint32_t kWaitMs = 10000, kCoverMs = 5000, kMusicFadeMs = 10000,
                              kRollAppearMs = 1000, kVoiceTimeMs = 3000;
    static constexpr unsigned long kCoverColour = 0xFFFFFFFF, kCoverPriority = 65535;
    static constexpr int kBgmVolumeOffset = 940;

    explicit EndingTask(GameFrame* frame);
    ~EndingTask() override;

    // 0 always: a missing table or picture leaves the screen without a roll, which the player
    // leaves with the fade of a later viewing or the title request of the flag check.
    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    uint32_t Update(float seconds) override;
    void OnKeyUp(int key, LPARAM lParam) override;
    void OnLButtonUp(UINT keys, POINT point) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    uint32_t Flags() const { return flags_; }
    void* Roll() const { return roll_; }
    void* Cover() const { return cover_; }
    void* Voice() const { return voice_; }
    CDS* Sound() const { return sound_.get(); }
    CGMan* Manager() const { return manager_.get(); }
    bool TimerArmed() const { return wait_.Pending(); }

  private:
    bool Muted(uint32_t setting) const;
    void StartVoiceStep();
    void StartFade();
    void Advance();
    void RequestTitle();

    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> manager_;
    std::unique_ptr<CDS> sound_;
    std::unique_ptr<CMMTimer> timer_;
    OneShotWait wait_;  // the 10-second wait beside the voice line
    void* roll_ = nullptr;
    void* cover_ = nullptr;
    void* voice_ = nullptr;
    uint32_t flags_ = 0;
};

std::unique_ptr<TaskBase> MakeEndingTask(GameFrame* frame);

}  // namespace kivo::game
