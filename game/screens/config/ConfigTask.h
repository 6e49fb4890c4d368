// The configuration screen task (task 4): owns the manager through its holder and forwards the
// task slots to it.
#pragma once

#include <memory>

#include "game/core/TaskBase.h"
#include "game/screens/config/CfgManager.h"

namespace kivo::game::zu_config {

class ConfigTask : public TaskBase {
  public:
    explicit ConfigTask(GameFrame* frame);
    ~ConfigTask() override;

    uint32_t Init(TaskEntry& entry) override { return holder_->manager->Init(entry); }
    uint32_t ValidateDevice(IDirect3DDevice9* device) override {
        return holder_->manager->ValidateDevice(device);
    }
    uint32_t Update(float seconds) override { return holder_->manager->Update(seconds); }
    uint32_t Render() override { return holder_->manager->Render(); }
    uint32_t InvalidateDevice() override { return holder_->manager->InvalidateDevice(); }
    void OnKeyDown(int key, LPARAM lParam) override {
        holder_->manager->OnKeyDown(uint32_t(key), uint32_t(lParam));
    }
    void OnMouseWheel(UINT keys, short delta, POINT point) override {
        holder_->manager->OnMouseWheel(keys, delta, uint32_t(point.x), uint32_t(point.y));
    }
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override {
        holder_->manager->OnUser(msg, uintptr_t(wParam), uintptr_t(lParam));
    }

    CfgManager& Manager() { return *holder_->manager; }

  private:
    std::unique_ptr<CfgManagerHolder> holder_;
};

std::unique_ptr<TaskBase> MakeConfigTask(GameFrame* frame);
// Puts the configuration task into the task table as task 4.
void RegisterConfigTask();

}  // namespace kivo::game::zu_config
