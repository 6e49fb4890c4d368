/*
 * Maps task ids to maker functions and script-style names to ids. The table is installed at run
 * time through SetTaskTable, and CreateTask returns null for an id without a maker.
 */
#include "game/core/TaskFactory.h"

#include <cstring>

namespace kivo::game {

namespace {

// Built on first use, so a caller running during static initialisation still finds a constructed
// table.
TaskTable& Table() {
    static TaskTable table;
    return table;
}

// The task-name table in its search order.
constexpr struct {
    const char* name;
    uint32_t id;
} kTaskNames[] = {
    {"adv", 1},        {"slg", 21},     {"slg_result", 17},  {"dialog", 5},   {"map", 12},
    {"eyecatch", 7},   {"chaptertitle", 3}, {"title", 22},   {"movie", 14},   {"param", 16},
    {"new", 15},       {"load", 10},    {"save", 19},        {"config", 4},   {"appendix", 2},
    {"menu", 13},      {"gameover", 8}, {"ending", 6},       {"routeselect", 18}, {"init", 9},
    {"test", 23},
};

}  // namespace

// Returns the replaced table so that the caller can put it back.
TaskTable SetTaskTable(const TaskTable& table) {
    const TaskTable previous = Table();
    Table() = table;
    return previous;
}

const TaskTable& GetTaskTable() { return Table(); }

// The range test comes first because id indexes makers.
bool TaskExists(uint32_t id) { return id >= 1 && id <= kMaxTaskId && Table().makers[id]; }

std::unique_ptr<TaskBase> CreateTask(uint32_t id, GameFrame* frame) {
    if (!TaskExists(id)) return nullptr;
    return Table().makers[id](frame);
}

// Matching is exact and case-sensitive. A found id may still have no maker, so TaskExists is a
// separate question.
uint32_t FindTaskId(const char* name) {
    if (!name) return 0;
    for (const auto& t : kTaskNames)
        if (std::strcmp(t.name, name) == 0) return t.id;
    return 0;
}

uint32_t ScreenModeOf(uint32_t id) {
    switch (id) {
        case 5:
        case 13: return 2;
        case 17:
        case 21: return 1;
        default: return 0;
    }
}

}  // namespace kivo::game
