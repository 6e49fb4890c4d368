/*
 * Links task ids to the functions that make their screens. The current table is copied, the
 * entries of these screens are set in the copy, and SetTaskTable hands the whole back, so ids not
 * set here keep the makers they had. Without KIVO_HAS_MAP_SCREEN that also goes for 11 and 12.
 */
#include "game/screens/ScreenTasks.h"

#include "game/core/TaskFactory.h"
#include "game/screens/ChapterTitleTask.h"
#include "game/screens/DialogTask.h"
#include "game/screens/EndingTask.h"
#include "game/screens/EyecatchTask.h"
#include "game/screens/GalleryTask.h"
#include "game/screens/InitTask.h"
#ifdef KIVO_HAS_MAP_SCREEN
#include "game/screens/BacklogScreen.h"
#include "game/screens/MapScene.h"
#endif
#include "game/screens/MenuTask.h"
#include "game/screens/MovieTask.h"
#include "game/screens/ParamTask.h"
#include "game/screens/RouteSelectTask.h"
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
    table.makers[18] = MakeRouteSelectTask;
    // Shares its maker with id 10: one screen class does both the loading and the saving.
    table.makers[19] = MakeSaveLoadTask;
    table.makers[22] = MakeTitleTask;
#ifdef KIVO_HAS_MAP_SCREEN
    table.makers[11] = MakeBacklogTask;
    table.makers[12] = MakeMapTask;
#endif
    SetTaskTable(table);
}

}  // namespace kivo::game
