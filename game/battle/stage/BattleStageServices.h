// The game's own stage services: the battle sound manager on the world's sound system, the light
// templates into the world's light pool and the HUD creation actor. The game installs them once at
// start; tests and headless runs leave them out or replace them.
#pragma once

namespace kivo::game {

void InstallBattleStageServices();

}  // namespace kivo::game
