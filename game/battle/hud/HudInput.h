// The fixed HUD pieces' share of the world's mouse handlers: a press, release, double-click hit
// or left drag is offered to the shortcut panel (when the machine info and map windows are
// closed) before the focus holder, the cameras and the units see it.
#pragma once

#include "game/battle/actors/SlgObject.h"

namespace kivo::game {

class SlgWorld;

enum class HudMouse { kDown, kUp, kHit, kDrag };

// True when a fixed HUD piece took the event.
bool OfferHudMouse(SlgWorld& world, const InputPoint& point, HudMouse event);

}  // namespace kivo::game
