#include "game/battle/units/SlgFighter.h"

#include <cmath>
#include <cstring>

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/units/FighterMarker.h"
#include "game/battle/units/SlgOrder.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {

SlgFighter* SlgFighter::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgFighter>(world, &record, args);
}

SlgFighter::SlgFighter(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args)
    : SlgShip(owner, kFighterKind, record, args) {
    if (handle.IsEmpty()) return;
    world->fighterHandles[typeCode & 63u] = handle;
    // The definition's first two extra models are the gauge-full and the charged-attack auras.
    if (extraModels != nullptr && extraModelCount > 0) gaugeAura = extraModels[0];
    if (extraModels != nullptr && extraModelCount > 1) specialAura = extraModels[1];
}

SlgFighter::~SlgFighter() {
    if (!handle.IsEmpty() && SameObject(world->fighterHandles[typeCode & 63u], handle)) {
        world->fighterHandles[typeCode & 63u] = SlgHandle{};
    }
    if (IsPlayerFlown()) world->lockedTarget = SlgHandle{};
    ShowAura(gaugeAura, 1, false);
    ShowAura(specialAura, 2, false);
}

void SlgFighter::ShowAura(Farhollow::Handle<Farhollow::tagModel> aura, uint32_t bit, bool show) {
    const bool shown = (auraMask & bit) != 0;
    if (show) auraMask |= bit;
    else auraMask &= ~bit;
    if (aura.IsNull() || world->mainScene == nullptr) return;
    if (show && !shown) world->mainScene->AddObj(aura, world->objectFog != 0);
    if (!show && shown) world->mainScene->RemoveObj(aura);
    if (show && world->objectManager != nullptr) {
        world->objectManager->SetWorldMatrix(aura, ToEngineMatrix(WorldMatrix()));
        world->objectManager->Update(aura);
    }
}

void SlgFighter::Update(float dt) {
    specialTimer += dt;
    SlgShip::Update(dt);
    const bool alive = finished == 0 && hitPoints > 0;
    ShowAura(gaugeAura, 1, alive && specialGauge == kGaugeMax);
    ShowAura(specialAura, 2, alive && specialActive != 0);
    if (alive) FeedMarker();
    ShowLock(alive);
}

void SlgFighter::ShowLock(bool alive) {
    if (!IsPlayerFlown()) return;
    SlgHandle wanted;
    if (overrideOrder != nullptr && !overrideOrder->target.IsEmpty()) wanted = overrideOrder->target;
    else if (primaryOrder != nullptr) wanted = primaryOrder->target;
    const auto* target = UnitCast(world->GetObject(wanted));
    if (!alive || target == nullptr || target->finished != 0 || target->hitPoints == 0) {
        world->lockedTarget = SlgHandle{};
        bracketsPlaced = 0;
        return;
    }
    world->lockedTarget = target->handle;
    // The brackets frame the target only while it is in front of the camera and on screen; in
    // other frames the world fades them out.
    const Vec3 ndc = TransformCoord(target->position, world->viewProjMatrix);
    if (!(std::fabs(ndc.x) < 1.0f && std::fabs(ndc.y) < 1.0f && ndc.z > 0.0f && ndc.z < 1.0f)) {
        bracketsPlaced = 0;
        return;
    }
    float point[2];
    NdcToBase(ndc, &point[0], &point[1]);
    // The target's size on screen: its bounding radius aside of it, at its distance.
    const float depth = Length(target->position - Row(world->cameraMatrix, 3));
    const Vec3 side =
        TransformCoord(Vec3(ModelRadius(world, *target), 0.0f, depth), world->projectionMatrix);
    const float radius = std::fmax(0.0f, screenBaseWidth * side.x * 0.5f);
    world->MoveLockBrackets(point, radius, bracketsPlaced == 0 ? 1 : 0);
    bracketsPlaced = 1;
}

void SlgFighter::FeedMarker() {
    auto* marker = dynamic_cast<FighterMarker*>(world->GetObject(markerHandle));
    if (marker == nullptr) return;
    markerSegments[segmentNext] =
        maxHitPoints > 0 ? static_cast<float>(hitPoints) / static_cast<float>(maxHitPoints) : 0.0f;
    segmentNext = (segmentNext + 1) % markerSegments.size();
    // The target is looked up now and passed for this call only; the marker keeps its handle.
    const auto* target = dynamic_cast<const SlgActor*>(world->GetObject(GetTargetHandle()));
    const Vec3 aim = target != nullptr ? target->position
                                       : position + Normalize(Row(orientation, 2)) * attackRangeMax;
    // The value ring is the charge gauge; the aim ring turns with the distance left to the
    // attack range (negative while the target is out of range). The triangles show while the
    // gauge is charging.
    const float distance = target != nullptr ? Length(target->position - position) : 0.0f;
    const uint32_t mode = modeWord <= 2 ? modeWord : 0;
    (void)marker->SetDisplay(this, target, static_cast<float>(specialGauge),
                             attackRangeMax - distance, static_cast<float>(kGaugeMax), 0.0f,
                             position, aim, mode, markerSegments.data(), specialRequested);
}

}  // namespace kivo::game
