/*
 * Holds the steps that special attacks share: finding the ordered target, testing range and cone,
 * dropping or paying for the special, and running effects and sounds through the world's managers.
 * AimedSpecialTarget chains the tests and works on flags kept in the unit: a lost target clears
 * specialRequested, while a failed range or cone test leaves it set, so the start can be tried
 * again on the next frame. The effect and sound helpers test for an absent manager themselves.
 */
#include "game/battle/units/fighters/SpecialFrame.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

// Rearms only while no request is pending. A waiting request has had its weapons disabled by
// AimedSpecialTarget, and rearming here would undo that on each idle frame.
void SlgFighter::SpecialStateIdle(float) {
    if (specialRequested == 0) RearmWeapons();
}

namespace fighters {

SlgUnit* ResolveTarget(const SlgUnit& unit) {
    SlgObject* object = unit.world->GetObject(unit.GetTargetHandle());
    if (object == nullptr || !IsUnitKind(object->kind)) return nullptr;
    return static_cast<SlgUnit*>(object);
}

bool InSpecialBand(const SlgUnit& unit, const SlgUnit& target, float minRange, float maxRange) {
    const float distance = Length(target.position - unit.position);
    return distance > minRange && distance < maxRange;
}

// The axis must have unit length. Rounding can push the dot product just past 1, where acos gives
// NaN and the comparison would reject a target dead ahead; hence the clamp. With a cone of 0.5, a
// cosine of 0.9 gives about 0.45 and passes, while 0.8 gives about 0.64 and fails.
bool InCone(const Vec3& axis, const Vec3& from, const Vec3& aim, float cone) {
    const float cosine = std::clamp(Dot(axis, Normalize(aim - from)), -1.0f, 1.0f);
    return std::acos(cosine) <= cone;
}

void CallOffSpecial(SlgUnit& unit) {
    unit.specialActive = 0;
    unit.specialRequested = 0;
    unit.RearmWeapons();
}

void PaySpecialGauge(SlgUnit& unit) { (void)unit.ConsumeSpecialGauge(kSpecialCost); }

WeaponMount* MountAt(const SlgUnit& unit, int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= unit.mountCount) return nullptr;
    return unit.mounts[index];
}

bool MountFrameMatrix(const SlgUnit& unit, const WeaponMount& mount, D3DXMATRIX* out) {
    if (unit.modelOpen != 1) return false;
    return FrameWorldMatrix(unit.world, unit.model, mount.mountFrame, out);
}

Farhollow::Handle<Farhollow::tagEffect> StartEffect(const SlgObject& unit, int32_t effectId,
                                                    const D3DXMATRIX& at) {
    Farhollow::CEffect* effects = unit.world->effect;
    if (effects == nullptr) return {};
    const auto handle = effects->Create(static_cast<unsigned long>(static_cast<uint32_t>(effectId)));
    effects->SetWorldMatrix(handle, ToEngineMatrix(at));
    return handle;
}

void FollowEffect(const SlgObject& unit, Farhollow::Handle<Farhollow::tagEffect> effect,
                  const D3DXMATRIX& at) {
    if (unit.world->effect != nullptr && !effect.IsNull())
        unit.world->effect->SetWorldMatrix(effect, ToEngineMatrix(at));
}

// The caller's handle is cleared even when there is no effect manager, so a later follow or stop
// ends at the IsNull test.
void StopEffect(const SlgObject& unit, Farhollow::Handle<Farhollow::tagEffect>* effect) {
    if (unit.world->effect != nullptr && !effect->IsNull()) unit.world->effect->Stop(*effect);
    *effect = {};
}

void PlaySoundAt(SlgWorld* world, int32_t soundId, const Vec3& at, const Vec3& forward) {
    // The id is compared with -1 while still signed; after the cast below it would be 4294967295.
    if (soundId == -1 || world->soundSuppress != 0 || world->soundManager == nullptr) return;
    uint32_t sound = 0;
    world->soundManager->BattleSoundPlay(&sound, static_cast<uint32_t>(soundId),
                                         kSoundModePositional, 0, at, Vec3(0, 0, 0), forward);
}

void PlayUnitSound(const SlgUnit& unit, int32_t soundId) {
    PlaySoundAt(unit.world, soundId, unit.position, Row(unit.WorldMatrix(), 2));
}

const SpecialParams* ParamsOf(const SlgUnit& unit) { return unit.world->specialParams; }

float SpecialSetting(const SlgUnit& unit, float SpecialParams::*setting) {
    const SpecialParams* p = ParamsOf(unit);
    return p != nullptr ? p->*setting : 0.0f;
}

SlgUnit* AimedSpecialTarget(SlgUnit& unit, WeaponMount* weapon, float SpecialParams::*minRange,
                            float SpecialParams::*maxRange) {
    if (unit.commandedOrder != nullptr) return nullptr;
    SlgUnit* target = ResolveTarget(unit);
    // Without a reserved weapon there is nothing to charge: called off like a lost target.
    if (target == nullptr || weapon == nullptr || unit.energy < weapon->params.ammoCost) {
        CallOffSpecial(unit);
        return nullptr;
    }
    // Comes before the range and cone tests, so the ordinary weapons stay off while a pending
    // request waits for the target to come into position.
    unit.DisableAllWeapons();
    // Dereferenced without a test: SpecialFighter::Update drops the request when the parameter
    // block is absent and does not reach the starts.
    const SpecialParams& p = *ParamsOf(unit);
    if (!InSpecialBand(unit, *target, p.*minRange, p.*maxRange)) return nullptr;
    D3DXMATRIX frame;
    if (!MountFrameMatrix(unit, *weapon, &frame)) return nullptr;
    if (!InCone(Row(frame, 2), Row(frame, 3), target->position, weapon->params.maxFireAngle))
        return nullptr;
    return target;
}

// The caller must change unit.fogState after this call, not before; otherwise the equality test
// returns early and the objects keep their old fog.
void SetAttachedFog(const SlgUnit& unit, const AttachedObjects& objects, uint32_t on) {
    if (on == unit.fogState || unit.world->mainScene == nullptr) return;
    for (const SlgHandle& h : objects.attachHandles) {
        if (h.IsEmpty()) continue;
        auto* actor = dynamic_cast<SlgActor*>(unit.world->GetObject(h));
        if (actor != nullptr && actor->modelOpen == 1)
            unit.world->mainScene->SetFogParam(actor->model, on != 0, nullptr, nullptr, nullptr);
    }
}

}  // namespace fighters
}  // namespace kivo::game
