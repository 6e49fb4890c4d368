#include "game/screens/ScreenTasks.h"

#include "game/core/TaskFactory.h"
#include "game/screens/ChapterTitleTask.h"
#include "game/screens/DialogTask.h"
#include "game/screens/EndingTask.h"
#include "game/screens/EyecatchTask.h"
#include "game/screens/GalleryTask.h"
#include "game/screens/InitTask.h"
#include "game/screens/MenuTask.h"
#include "game/screens/MovieTask.h"
#include "game/screens/ParamTask.h"
#include "game/screens/SaveLoadScreen.h"
#include "game/screens/TitleTask.h"

namespace kivo::game {

void RegisterScreenTasks() {
    TaskTable table = GetTaskTable();
    table.makers[2] = MakeGalleryTask;
    table.makers[3] = MakeChapterTitleTask;
    table.makers[5] = MakeDialogTask;
    table.makers[6] = MakeEndingTask;
    table.makers[7] = MakeEyecatchTask;
    table.makers[9] = MakeInitTask;
    table.makers[10] = MakeSaveLoadTask;
    table.makers[13] = MakeMenuTask;
    table.makers[14] = MakeMovieTask;
    table.makers[16] = MakeParamTask;
    table.makers[19] = MakeSaveLoadTask;
    table.makers[22] = MakeTitleTask;
    SetTaskTable(table);
}

}  // namespace kivo::game
