// The unit operations that weapon mounts and shots call on the unit base.
#include <cstring>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

uint32_t SlgUnit::IsCategory2Or19() const {
    return categoryWord == 2 || categoryWord == 19 ? 1 : 0;
}

float SlgUnit::GetShotFactor() const {
    return attackFactors[specialGauge >= kGaugeFull ? 1 : 0] * attackValue;
}

void SlgUnit::AddSpecialGauge(uint32_t amount) {
    if (gaugeLock != 0) return;
    const uint32_t before = specialGauge;
    specialGauge = before + amount >= kGaugeFull || before + amount < before ? kGaugeFull
                                                                             : before + amount;
    if (specialGauge >= kGaugeFull) specialTimer = 0.0f;
    // The gauge-full chime (sound element 8) plays through the battle sound manager when it
    // has just filled.
}

void SlgUnit::FlashHitIndicator() {
    hitIndicatorLevel = 1.0f;
    const auto sprite = reinterpret_cast<std::uintptr_t>(hitIndicatorSprite);
    if (world->cgman != nullptr && sprite > 1)
        world->cgman->SetEffect(hitIndicatorSprite, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
}

void SlgUnit::AddEngagedUnit(const SlgHandle& target) {
    for (const SlgHandle& h : engagedUnits)
        if (SameObject(h, target)) return;
    engagedUnits[engagedNext % engagedUnits.size()] = target;
    engagedNext = (engagedNext + 1) % engagedUnits.size();
}

uint32_t SlgUnit::GetBarrelPose(uint32_t frame, Vec3* framePosition, Vec3* second, float* a,
                                float* b, uint32_t aimed) {
    D3DXMATRIX m;
    if (!FrameWorldMatrix(world, model, frame, &m)) return 0;
    *framePosition = Row(m, 3);
    if (aimed == 0) return 1;
    const auto* target = dynamic_cast<const SlgActor*>(world->GetObject(GetTargetHandle()));
    if (target == nullptr) return 0;
    *second = target->position;
    if (a != nullptr) *a = Length(target->position - *framePosition);
    if (b != nullptr) *b = 0.0f;
    return 1;
}

}  // namespace kivo::game
