// Puts the screens of this library into the task factory's table: title (22), dialog (5), movie
// (14), system menu (13), chapter title (3), initialisation (9), load (10), save (19), parameter
// screen (16), eyecatch (7), ending (6) and gallery (2).
#pragma once

namespace kivo::game {

void RegisterScreenTasks();

}  // namespace kivo::game
