/*
 * Creates and destroys the configuration task's manager and enters the task's maker in the task
 * table, once the four page functions have confirmed their pages.
 */
#include "game/screens/config/ConfigTask.h"

#include "game/core/TaskFactory.h"

namespace kivo::game::zu_config {

// Defined beside each page: calling them links the pages' static registrations in.
bool GeneralSettingsPageLinked();
bool BackgroundPageLinked();
bool VideoSettingsPageLinked();
bool ResolutionTesterPageLinked();

ConfigTask::ConfigTask(GameFrame* frame) : TaskBase(frame), holder_(std::make_unique<CfgManagerHolder>()) {
    holder_->manager = new CfgManager(frame, holder_.get());
}

ConfigTask::~ConfigTask() {
    // The holder keeps a plain pointer, so the manager is deleted by hand, while the holder whose
    // address it was given still exists.
    delete holder_->manager;
    holder_->manager = nullptr;
}

std::unique_ptr<TaskBase> MakeConfigTask(GameFrame* frame) { return std::make_unique<ConfigTask>(frame); }

void RegisterConfigTask() {
    // A single false answer leaves the task table untouched.
    if (!GeneralSettingsPageLinked() || !BackgroundPageLinked() || !VideoSettingsPageLinked() ||
        !ResolutionTesterPageLinked())
        return;
    TaskTable table = GetTaskTable();
    table.makers[kConfigTask] = MakeConfigTask;
    SetTaskTable(table);
}

}  // namespace kivo::game::zu_config
