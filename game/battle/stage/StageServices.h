// What stage loading asks of the parts built beside it: the unit factory, the sound manager, the
// light templates and the HUD creation actor, and the 16 ms slice clock. Each is one replaceable
// function so that the loader runs (and its tests run) before or without those parts; an empty
// function means the service is absent and the loader does without it.
#pragma once

#include <cstdint>
#include <functional>

namespace kivo::game {

class SlgWorld;
namespace stagerec {
struct UnitRecord;
struct PilotRecord;
}  // namespace stagerec

struct StageServices {
    // SpawnUnit: 1 for a known type code (whether or not a unit came into being), 0 otherwise.
    std::function<uint32_t(SlgWorld&, const stagerec::UnitRecord&, const stagerec::PilotRecord&)>
        spawnUnit;
    // Creates the world's sound manager and loads its table; negative on failure.
    std::function<int32_t(SlgWorld&, const char* tablePath, const char* programDir)>
        createSoundManager;
    // Enters one effect light template text; called only while lights are enabled.
    std::function<void(SlgWorld&, const char* text)> addLightTemplate;
    // Creates the HUD creation actor once per stage.
    std::function<void(SlgWorld&)> createHudActor;
    // The saved flight-control keys of the player: true with 32 codes when there are some.
    std::function<bool(SlgWorld&, uint32_t* keys)> savedFlightKeys;
    // Gives the stage's 32 flight-control keys back to the host when the stage is released.
    std::function<void(SlgWorld&, const uint32_t* keys)> returnFlightKeys;
};

// The process-wide services (the game installs them once; tests replace them).
StageServices& GetStageServices();

// The loader's slice clock: true when the current 16 ms slice is over. The default polls a
// CMMTimer event with a zero wait; tests install a deterministic clock.
using StageSliceClock = std::function<bool()>;
// Installs a clock for the loaders created afterwards; an empty function restores the timer.
void SetStageSliceClock(StageSliceClock clock);

}  // namespace kivo::game
