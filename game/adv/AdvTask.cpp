/*
 * Forwards the task's drawing and device calls to the scene's 2D manager, and registers one maker
 * under both task numbers.
 */
#include "game/adv/AdvTask.h"

#include "game/core/TaskFactory.h"

namespace kivo::game {

AdvTask::AdvTask(GameFrame* frame) : TaskBase(frame), scene_(std::make_unique<AdvScene>(frame)) {}

AdvTask::~AdvTask() = default;

uint32_t AdvTask::ValidateDevice(IDirect3DDevice9* device) {
    return static_cast<uint32_t>(scene_->GMan().ValidateDevice(device));
}

uint32_t AdvTask::Render() { return static_cast<uint32_t>(scene_->GMan().Render()); }

uint32_t AdvTask::InvalidateDevice() {
    return static_cast<uint32_t>(scene_->GMan().InvalidateDevice());
}

std::unique_ptr<TaskBase> MakeAdvTask(GameFrame* frame) { return std::make_unique<AdvTask>(frame); }

void RegisterAdvTasks() {
    // The table is read, changed and stored back whole, so the makers of the other tasks are kept.
    TaskTable table = GetTaskTable();
    table.makers[1] = MakeAdvTask;
    table.makers[15] = MakeAdvTask;
    SetTaskTable(table);
}

}  // namespace kivo::game
