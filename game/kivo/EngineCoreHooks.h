// Registers the 3D engine core's hooks with the game frame: the core is made from the render
// configuration the base table names, on the frame's device, and follows its resets.
#pragma once

namespace kivo::game {

void RegisterEngineCoreHooks();

}  // namespace kivo::game
