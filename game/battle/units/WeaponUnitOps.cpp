// The unit operations that weapon mounts and shots call on the unit base.
#include <cstdint>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

uint32_t SlgUnit::IsCategory2Or19() const {
    return categoryWord == 2 || categoryWord == 19 ? 1 : 0;
}

float SlgUnit::GetShotFactor() const { return GetAttackValue(); }

void SlgUnit::AddSpecialGauge(uint32_t amount) {
    if (gaugeLock != 0) return;
    const uint32_t before = specialGauge;
    // The sum is taken in 64 bits so that a large amount cannot wrap round and leave the gauge
    // low: 4294967295 on top of 10 still ends at kGaugeMax.
    const uint64_t sum = static_cast<uint64_t>(specialGauge) + amount;
    specialGauge = sum >= kGaugeMax ? kGaugeMax : static_cast<uint32_t>(sum);
    if (specialGauge != kGaugeMax) return;
    // The timer restarts on each call that ends at a full gauge, but the chime below also needs
    // the gauge to have been short of full before, so further gains stay silent.
    specialTimer = 0.0f;
    if (before < kGaugeMax && world->soundSuppress == 0 && world->soundManager != nullptr) {
        // The gauge-full chime, element 8, not positional.
        uint32_t sound = 0;
        const Vec3 origin(0, 0, 0);
        world->soundManager->BattleSoundPlay(&sound, 8, kSoundModePlain, 0, origin, origin, origin);
    }
}

void SlgUnit::FlashHitIndicator() {
    hitIndicatorLevel = 1.0f;
    // Sprite values 0 and 1 are not passed on; the level above is set either way.
    if (world->cgman != nullptr && reinterpret_cast<std::uintptr_t>(hitIndicatorSprite) > 1)
        world->cgman->SetEffect(hitIndicatorSprite, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
}

void SlgUnit::AddEngagedUnit(const SlgHandle& target) {
    for (const SlgHandle& h : engagedUnits)
        if (SameObject(h, target)) return;
    // The list is a ring: a new unit overwrites the slot at engagedNext, while one already listed
    // has returned above and keeps its place.
    engagedUnits[engagedNext % engagedUnits.size()] = target;
    engagedNext = (engagedNext + 1) % engagedUnits.size();
}

}  // namespace kivo::game
