// The adventure task: task 1 ("adv") and task 15 ("new") of the task factory. It owns one
// AdvScene and forwards its task operations to it (drawing and the device go to the scene's 2D
// manager). Created with a script number in its entry's param it starts that script; with 0 it
// resumes the play state's saved scene. Construction raises the scene's std::runtime_error when
// the adventure tables, fonts or scenario cannot be loaded.
#pragma once

#include <cstdint>
#include <memory>

#include "game/adv/AdvScene.h"
#include "game/core/TaskBase.h"

namespace kivo::game {

class AdvTask : public TaskBase {
  public:
    explicit AdvTask(GameFrame* frame);
    ~AdvTask() override;

    uint32_t Init(TaskEntry& entry) override { return scene_->Init(entry); }
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t Update(float seconds) override { return scene_->Update(seconds); }
    uint32_t Render() override;
    uint32_t InvalidateDevice() override;
    void OnKeyDown(int key, LPARAM lParam) override { scene_->OnKeyDown(key, lParam); }
    void OnLButtonDown(UINT keys, POINT point) override { scene_->OnLButtonDown(keys, point); }
    void OnLButtonUp(UINT keys, POINT point) override { scene_->OnLButtonUp(keys, point); }
    void OnMouseWheel(UINT keys, short delta, POINT point) override {
        scene_->OnMouseWheel(keys, delta, point);
    }
    void OnRButtonUp(UINT keys, POINT point) override { scene_->OnRButtonUp(keys, point); }
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override {
        scene_->OnUser(msg, wParam, lParam);
    }

    AdvScene& Scene() { return *scene_; }

  private:
    std::unique_ptr<AdvScene> scene_;
};

std::unique_ptr<TaskBase> MakeAdvTask(GameFrame* frame);
// Puts the adventure task into the factory's table as tasks 1 and 15.
void RegisterAdvTasks();

}  // namespace kivo::game
