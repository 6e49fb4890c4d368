// Puts the screens of this library into the task factory's table: title (22), dialog (5), movie
// (14), system menu (13), chapter title (3), initialisation (9), load (10), save (19), route
// select (18), parameter screen (16), eyecatch (7), ending (6), gallery (2) and, with the
// adventure library, the backlog (11) and the map (12).
#pragma once

namespace kivo::game {

void RegisterScreenTasks();

}  // namespace kivo::game
