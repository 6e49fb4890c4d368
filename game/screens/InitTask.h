// The initialisation screen (task 9): prints a status line, lets the game frame make the 3D
// engine, prints a second line, fades both out over 800 ms and then asks for the title.
#pragma once

#include <cstdint>
#include <memory>

#include "game/core/FontTable.h"
#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class InitScreen {
  public:
    static constexpr uint8_t kFirstLine = 1, kSecondLine = 2, kFading = 4;
    static constexpr unsigned long kFadeMs = 800;

    explicit InitScreen(GameFrame* frame);
    ~InitScreen();

    uint32_t Init(TaskEntry& entry);
    uint32_t Update(float seconds);

    CGMan& Manager() { return manager_; }
    uint8_t Step() const { return step_; }
    void* FirstLine() const { return first_; }
    void* SecondLine() const { return second_; }

  private:
    CGMan manager_;
    FontHandle fonts_;
    GameFrame* frame_;
    TaskEntry* entry_ = nullptr;
    void* first_ = nullptr;
    void* second_ = nullptr;
    uint8_t step_ = kFirstLine;
};

class InitTask : public TaskBase {
  public:
    explicit InitTask(GameFrame* frame) : TaskBase(frame), screen_(new InitScreen(frame)) {}

    uint32_t Init(TaskEntry& entry) override { return screen_->Init(entry); }
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    uint32_t Update(float seconds) override { return screen_->Update(seconds); }

    InitScreen& Screen() { return *screen_; }

  private:
    std::unique_ptr<InitScreen> screen_;
};

std::unique_ptr<TaskBase> MakeInitTask(GameFrame* frame);

}  // namespace kivo::game
