// The route select screen (task 18): one button set whose six buttons each pick a heroine route.
// Opening it sets the event flag named by the route table (the player has seen the choice). A
// chosen button plays the set's closing part; when the set has gone the task finishes and hands
// the route number (1..6) to the task below as its parameter.
//
// Route table: the program folder + ROUTESELECT of the base table's texture section; section
// SELECTOR holds PATH (folder), SELECTOR (the button set) and FLAG (the event flag number).
#pragma once

#include <cstdint>
#include <memory>

#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class RouteSelectTask : public TaskBase {
  public:
    static constexpr uint32_t kTaskId = 18;
    static constexpr long kFirstButton = 490, kLastButton = 495;

    explicit RouteSelectTask(GameFrame* frame) : TaskBase(frame) {}
    ~RouteSelectTask() override;

    // 0; kMissingEntry without ROUTESELECT or when the button set does not open; the table
    // reader's code when the route table does not open. The entry stays in state 1 on failure.
    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    uint32_t Update(float seconds) override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The route number of a button, 0 for any other id.
    static uint32_t RouteOf(long button);

    CGMan* Manager() const { return gman_.get(); }
    void* Selector() const { return selectorObject_; }
    bool Closing() const { return closing_; }

  private:
    void Release();

    std::unique_ptr<CGMan> gman_;
    void* selectorObject_ = nullptr;
    RatPtr selector_;
    TaskEntry* entry_ = nullptr;
    bool closing_ = false;
};

std::unique_ptr<TaskBase> MakeRouteSelectTask(GameFrame* frame);

}  // namespace kivo::game
