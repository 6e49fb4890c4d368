#include "game/screens/SlgTasks.h"

#include "game/core/TaskFactory.h"
#include "game/screens/SlgTask.h"

namespace kivo::game {

void RegisterBattleTasks() {
    TaskTable table = GetTaskTable();
    table.makers[21] = MakeSlgTask;
    SetTaskTable(table);
}

}  // namespace kivo::game
