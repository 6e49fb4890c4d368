#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

void SlgWorld::Update(float) {}
void SlgWorld::Render() {}
void SlgWorld::ReleaseStage(uint32_t) { stageActive = 0; }

}  // namespace kivo::game
