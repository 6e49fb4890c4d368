// Puts the battle screens into the task table: the battle (21), its result (17) and the game
// over (8). Needs a battle world linked into the program.
#pragma once

namespace kivo::game {

void RegisterBattleTasks();

}  // namespace kivo::game
