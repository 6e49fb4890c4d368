// The yes/no dialog (task 5): one button-set picture per message number, pushed over the screen
// that asks. The request parameter is the message number on entry; when the dialog finishes it
// holds the answer (1 yes, 2 no), which the task stack hands to the asking screen.
#pragma once

#include <cstdint>
#include <memory>

#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

constexpr uint32_t kDialogTask = 5;
constexpr uint32_t kAnswerYes = 1, kAnswerNo = 2;
// Message 5 asks to return to the title; its yes goes there at once.
constexpr uint32_t kReturnToTitleMessage = 5;

class DialogScreen {
  public:
    explicit DialogScreen(GameFrame* frame) : frame_(frame) {}
    ~DialogScreen();

    // 0, kMissingEntry (base-table key or format missing or unusable) or kNoInterface.
    uint32_t Init(TaskEntry& entry);
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam);

    CGMan* Manager() const { return manager_.get(); }
    void* Picture() const { return picture_; }

  private:
    std::unique_ptr<CGMan> manager_;
    GameFrame* frame_;
    TaskEntry* entry_ = nullptr;
    long answerButton_ = -1;
    RatPtr set_;
    void* picture_ = nullptr;
};

class DialogTask : public TaskBase {
  public:
    explicit DialogTask(GameFrame* frame) : TaskBase(frame), screen_(new DialogScreen(frame)) {}

    uint32_t Init(TaskEntry& entry) override { return screen_->Init(entry); }
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    uint32_t Update(float seconds) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override { screen_->OnUser(msg, wParam, lParam); }

    DialogScreen& Screen() { return *screen_; }

  private:
    std::unique_ptr<DialogScreen> screen_;
};

std::unique_ptr<TaskBase> MakeDialogTask(GameFrame* frame);

}  // namespace kivo::game
