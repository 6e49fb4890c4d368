// The backlog screen (task 11): the story's history (Backlog.h) in a window over the adventure
// scene or the map. It shows TEXT_LINES lines from the end, scrolls by whole voice groups (a run
// of lines sharing one voice or movie link), highlights the group under the cursor, replays its
// voice (from inside the voice folder only) or its movie (task 14), glides the mouse cursor to a
// group chosen by Page Up / Page Down, and closes by Esc, a right click, its close button or the
// wheel turned down at the end. Layout from section BS_WIN of the ADV table; the window is a
// button set with the buttons 130 (up), 131 (down) and 132 (close).
//
// The history is the frame's current play state's backlog; the screen never changes it. Window
// thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "game/adv/VoiceChannel.h"
#include "game/core/FontTable.h"
#include "game/core/TaskBase.h"
#include "game/screens/Backlog.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

struct BacklogRegion {
    std::string link;
    void* highlight = nullptr;
    RECT hit{};  // client pixels
};

class BacklogScreen {
  public:
    static constexpr uint32_t kRebuild = 0x1, kSelected = 0x2, kGliding = 0x4, kMouseHeld = 0x8,
                              kEnterHeld = 0x10, kVoiceCursor = 0x20, kHover = 0x40,
                              kActive = 0x100, kMovieLine = 0x200, kMusicLowered = 0x400,
                              kMovieAsked = 0x800, kVoiceAvailable = 0x10000000;
    static constexpr long kUpButton = 130, kDownButton = 131, kCloseButton = 132;

    explicit BacklogScreen(GameFrame* frame) : frame_(frame) {}
    ~BacklogScreen();

    // 0; kMissingEntry without the texture section; the ADV table's error; the fonts' code; the
    // window opener's code (kNoInterface when it gives none). The entry stays in state 1 then.
    uint32_t Init(TaskEntry& entry);
    void Update(float seconds);
    void OnUser(UINT msg, WPARAM wParam);
    void OnWheel(short delta);
    void OnLButtonDown();
    void OnLButtonUp();
    void OnKeyDown(int key, LPARAM lParam);
    void OnKeyUp(int key);
    void OnRButtonUp();
    void OnMouseMove() { flags_ |= kHover; }

    void Close();
    void ScrollUp();
    void ScrollDown();

    CGMan* Manager() const { return gman_.get(); }
    void* Window() const { return windowObject_; }
    uint32_t Flags() const { return flags_; }
    uint32_t Top() const { return top_; }
    int32_t Lines() const { return lines_; }
    uint32_t Selected() const { return selected_; }
    const std::vector<BacklogRegion>& Regions() const { return regions_; }
    const std::deque<void*>& Shown() const { return shown_; }

  private:
    size_t Count() const { return history_ ? history_->size() : 0; }
    const std::string& LinkOf(size_t i) const { return (*history_)[i].voice; }
    size_t ShownCount() const;
    void ShowLines();
    void CloseLines();
    void RebuildRegions();
    void CloseRegions();
    void HoverTest();
    void SetCursorImage(bool voice);
    void ScrollHeld();
    void SelectStep(int direction);
    void ReplayVoice();
    void ReplayMovie();
    void SoundsOn(bool on);

    std::vector<BacklogRegion> regions_;
    std::string normalCursor_, voiceCursor_;
    std::unique_ptr<VoiceChannelUse> voiceUse_;
    void* windowObject_ = nullptr;
    RatPtr window_;
    TaskEntry* entry_ = nullptr;
    GameFrame* frame_;
    const BacklogQueue* history_ = nullptr;
    std::unique_ptr<CGMan> gman_;
    uint32_t flags_ = 0;
    uint32_t top_ = 0;
    int32_t lines_ = 0, lineWidth_ = 0;
    int32_t textX_ = 0, textY_ = 0, lineStep_ = 0;
    std::unique_ptr<FontHandle> fonts_;
    uint32_t selected_ = 0;
    POINT glideStart_{}, glideEnd_{};
    int32_t glideMs_ = 0;
    float scaleX_ = 1, scaleY_ = 1;
    int32_t repeatMs_ = 0;
    LONG savedMusicVolume_ = 0;
    std::deque<void*> shown_;
};

class BacklogTask : public TaskBase {
  public:
    explicit BacklogTask(GameFrame* frame)
        : TaskBase(frame), screen_(std::make_unique<BacklogScreen>(frame)) {}
    uint32_t Init(TaskEntry& entry) override { return screen_->Init(entry); }
    uint32_t Update(float seconds) override {
        screen_->Update(seconds);
        return 0;
    }
    uint32_t Render() override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    void OnKeyDown(int key, LPARAM lParam) override { screen_->OnKeyDown(key, lParam); }
    void OnKeyUp(int key, LPARAM) override { screen_->OnKeyUp(key); }
    void OnLButtonDown(UINT, POINT) override { screen_->OnLButtonDown(); }
    void OnLButtonDblClk(UINT, POINT) override { screen_->OnLButtonDown(); }
    void OnLButtonUp(UINT, POINT) override { screen_->OnLButtonUp(); }
    void OnMouseWheel(UINT, short delta, POINT) override { screen_->OnWheel(delta); }
    void OnMouseMove(UINT, POINT) override { screen_->OnMouseMove(); }
    void OnRButtonUp(UINT, POINT) override { screen_->OnRButtonUp(); }
    void OnUser(UINT msg, WPARAM wParam, LPARAM) override { screen_->OnUser(msg, wParam); }

    BacklogScreen& Screen() { return *screen_; }

  private:
    std::unique_ptr<BacklogScreen> screen_;
};

std::unique_ptr<TaskBase> MakeBacklogTask(GameFrame* frame);

}  // namespace kivo::game
