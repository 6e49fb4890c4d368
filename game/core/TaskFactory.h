// The task factory: task ids 1-22, their names (the base table's "ENTRY" values) and the screen
// mode each one runs under. Each screen registers its maker in the table when it is built; a
// table entry without a maker is a task that does not exist yet. Tests may replace the table.
#pragma once

#include <cstdint>
#include <memory>

#include "game/core/TaskBase.h"

namespace kivo::game {

constexpr uint32_t kMaxTaskId = 22;
constexpr uint32_t kTitleTask = 22, kConfigTask = 4, kMovieTask = 14;
constexpr uint32_t kStoryTask = 1, kEyecatchTask = 7, kLoadTask = 10, kSimulatorTask = 20;

using TaskMaker = std::unique_ptr<TaskBase> (*)(GameFrame* frame);

// makers[id] for id 1-22 (index 0 unused).
struct TaskTable {
    TaskMaker makers[kMaxTaskId + 1] = {};
};

// Replaces the factory's table; returns the previous one.
TaskTable SetTaskTable(const TaskTable& table);
const TaskTable& GetTaskTable();

// The task of id, or none for an id outside 1-22 or one whose screen is not built yet.
std::unique_ptr<TaskBase> CreateTask(uint32_t id, GameFrame* frame);
// Whether id is 1-22 and the table has its maker.
bool TaskExists(uint32_t id);
// Case-sensitive; 0 when the name is not in the task-name table ("test" is 23, with no task).
uint32_t FindTaskId(const char* name);
// 2 (keep the current mode) for the dialog and the menu, 1 for the battle screens, else 0.
uint32_t ScreenModeOf(uint32_t id);

}  // namespace kivo::game
