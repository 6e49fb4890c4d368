// The game over (task 8, "gameover"): one button set, chosen by the kind of play, after a lost
// battle. Closing it (buttons 360, 362 or Esc) leads to the title in the story and to the
// simulator in a simulator play; button 361 retries the lost stage of a simulator run and marks
// the run as retried.
//
// A missing table, section or entry keeps the entry in state 1 (Init runs again next frame); a
// button set that cannot be opened leads on at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class GameOverTask : public TaskBase {
  public:
    static constexpr uint32_t kClosing = 0x1;
    static constexpr long kCloseButton = 360, kRetryButton = 361, kCloseButton2 = 362;
    static constexpr uint32_t kRunMarker = 0x7E62B658;

    explicit GameOverTask(GameFrame* frame);
    ~GameOverTask() override;

    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t Update(float seconds) override;
    uint32_t Render() override;
    uint32_t InvalidateDevice() override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    uint32_t Flags() const { return flags_; }
    void* Picture() const { return picture_; }
    CGMan* Manager() const { return gman_.get(); }

  private:
    void Close();
    void Leave();
    // Says on standard error what is missing, then leads on as the close button does; answers 0.
    uint32_t LeadOnWithoutTable(TaskEntry& entry, const std::string& what);

    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> gman_;
    void* picture_ = nullptr;
    uint32_t flags_ = 0;
};

std::unique_ptr<TaskBase> MakeGameOverTask(GameFrame* frame);

}  // namespace kivo::game
