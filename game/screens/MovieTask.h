// The movie screen (task 14): plays one numbered movie over the game window with the frame
// paused and finishes when the movie ends, fails or is skipped. The request parameter holds the
// movie number in its low half (signed) and, in its high half, whether the player may skip.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/graphics2d/movie/CDShow.h"
#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class MovieTask : public TaskBase {
  public:
    // Flags.
    static constexpr uint32_t kStarted = 0x1, kFirstFrame = 0x4, kSkipped = 0x8;

    // Hides the drawn cursor; the destructor shows it again.
    explicit MovieTask(GameFrame* frame);
    ~MovieTask() override;

    // 0, or kMissingEntry when BASE / MOVIE is missing or unusable.
    uint32_t Init(TaskEntry& entry) override;
    uint32_t Update(float seconds) override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnLButtonUp(UINT keys, POINT point) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    uint32_t Flags() const { return flags_; }
    const std::string& Path() const { return path_; }

  private:
    void Skip();
    void Finish();

    TaskEntry* entry_ = nullptr;
    CDShow player_;
    uint32_t skippable_ = 0;
    uint32_t flags_ = 0;
    std::string path_;
};

std::unique_ptr<TaskBase> MakeMovieTask(GameFrame* frame);

// The attenuation a movie plays at: -10000 when MovieMute is set, else -MovieVolume.
long MovieVolumeOf(GameFrame& frame);

}  // namespace kivo::game
