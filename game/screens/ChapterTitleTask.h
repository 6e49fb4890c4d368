// The chapter title (task 3): one animated picture chosen by the play state's route and chapter.
// It plays in, waits for the player (a key, a click, fast mode or, in auto mode, six seconds),
// fades out and finishes with parameter 0. Fast mode (a nonzero request parameter, or Ctrl held
// in the active game window) leaves at once and runs the animation sixty times faster.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/MMTimer.h"
#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class ChapterTitleTask : public TaskBase {
  public:
    static constexpr uint32_t kWaiting = 0x1, kLeave = 0x2, kFast = 0x4;
    static constexpr uint32_t kAutoLeaveMs = 6000;

    explicit ChapterTitleTask(GameFrame* frame);
    ~ChapterTitleTask() override;

    // 0, kMissingEntry for a missing base-table, format or section entry (or an unusable format),
    // kNoInterface when the chapter table or its CHAPTER section cannot be opened. A picture that
    // cannot be opened finishes the task with parameter 0.
    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    uint32_t Update(float seconds) override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnLButtonDown(UINT keys, POINT point) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    uint32_t Flags() const { return flags_; }
    void* Picture() const { return picture_; }
    bool TimerArmed() const { return autoLeave_.Pending(); }
    CGMan* Manager() const { return manager_.get(); }

  private:
    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> manager_;
    std::unique_ptr<CMMTimer> timer_;
    OneShotWait autoLeave_;  // the 6-second wait of auto mode
    uint32_t flags_ = 0;
    void* picture_ = nullptr;
};

std::unique_ptr<TaskBase> MakeChapterTitleTask(GameFrame* frame);

}  // namespace kivo::game
