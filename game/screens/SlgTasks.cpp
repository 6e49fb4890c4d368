/*
 * Registration copies the current task table, replaces the makers at 8, 17 and 21 and stores it
 * back, leaving the other entries alone.
 */
#include "game/screens/SlgTasks.h"

#include "game/core/TaskFactory.h"
#include "game/screens/AdmSLGResult.h"
#include "game/screens/GameOverTask.h"
#include "game/screens/SlgTask.h"

namespace kivo::game {

void RegisterBattleTasks() {
    TaskTable table = GetTaskTable();
    table.makers[8] = MakeGameOverTask;
    table.makers[17] = MakeResultTask;
    table.makers[21] = MakeSlgTask;
    SetTaskTable(table);
}

}  // namespace kivo::game
