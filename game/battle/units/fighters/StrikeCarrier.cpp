/*
 * Flies a homing carrier along a cubic Bezier curve and applies its damage at the end. The first
 * Update plans the four control points; each later one moves the end point to the target, derives
 * the position from the clock in spare, turns the body along the curve and tests for a hit. Impact
 * then deals the damage, credits the launcher and marks the actor finished. Position comes from
 * elapsed time and not from speed, so flightTime must be above zero.
 */
#include "game/battle/units/fighters/StrikeCarrier.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/fighters/SpecialFrame.h"
#include "game/battle/units/fighters/StrikeMissile.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Applied once per Update and not scaled by dt.
constexpr float kTurnPerFrame = 0.7853982f;  // pi / 4
constexpr float kLookAhead = 0.1f;           // path parameter of the heading point
constexpr float kArmTime = 0.05f;            // no impact before this much flight
constexpr float kBendShare = 0.75f;          // the bend lies at half of this share of the way

}  // namespace

StrikeCarrier* StrikeCarrier::Create(SlgWorld* world, ActorSpawnRecord* record,
                                     const SlgHandle& launcher, const SlgHandle& target,
                                     float scatter, float flightTime, uint32_t power) {
    return CreateRegistered<StrikeCarrier>(world, record, launcher, target, scatter, flightTime,
                                           power);
}

StrikeCarrier::StrikeCarrier(SlgWorld* owner, ActorSpawnRecord* record,
                             const SlgHandle& launcherHandle, const SlgHandle& targetHandle,
                             float scatterRadius, float flight, uint32_t carrierPower)
    : SlgActor(owner, kStrikeKind, record, 1, 0),
      target(targetHandle),
      launcher(launcherHandle),
      flightTime(flight),
      scatter(scatterRadius),
      power(carrierPower) {
    if (handle.IsEmpty()) return;
    Farhollow::CMObjMgr* models = world->objectManager;
    const SpecialParams* p = world->specialParams;
    if (models == nullptr || p == nullptr || p->f1004CarrierModel().IsNull()) return;
    bodyModel = models->CopyMObj(p->f1004CarrierModel());
    if (bodyModel.IsNull()) return;
    models->SetWorldMatrix(bodyModel, ToEngineMatrix(WorldMatrix()));
    if (world->mainScene != nullptr) world->mainScene->AddObj(bodyModel, true);
}

StrikeCarrier::~StrikeCarrier() {
    if (bodyModel.IsNull()) return;
    // Taken out of the scene before the copy is closed, so the scene does not keep a handle to a
    // closed model.
    if (world->mainScene != nullptr) world->mainScene->RemoveObj(bodyModel);
    if (world->objectManager != nullptr) world->objectManager->CloseMObj(bodyModel);
}

void StrikeCarrier::UpdateModel(float dt) { PlaceActorModel(*this, dt); }

// Runs once, since it clears planPending. For a target 1000 units away l is 750, so p1 lies 375
// units from the launch point in a random direction, shifted by 1 unit toward the target. At zero
// distance the division is skipped and p1 falls on the launch point.
bool StrikeCarrier::PlanPath(const SlgActor& victim) {
    const Vec3 d = (victim.position - position) * kBendShare;
    const float l = Length(d);
    if (l > 0.0f) {
        const Vec3 u = Normalize(Vec3(0.5f - world->NextRandom(), 0.5f - world->NextRandom(),
                                      0.5f - world->NextRandom()));
        p1 = Vec3(d.x / l, d.y / l, d.z / l) + u * (0.5f * l);
    } else {
        p1 = d;
    }
    p1 = p1 + position;
    p0 = position;
    const Vec3 w = Normalize(Vec3(0.5f - world->NextRandom(), 0.5f - world->NextRandom(),
                                  0.5f - world->NextRandom()));
    // w has unit length, so p2 lies exactly scatter units from the target, and the carriers of one
    // salvo come in from different sides.
    p2 = victim.position + w * scatter;
    p3 = victim.position;
    planPending = 0;
    return true;
}

void StrikeCarrier::Update(float dt) {
    SlgObject* targetObject = world->GetObject(target);
    auto* victim = dynamic_cast<SlgActor*>(targetObject);
    spare += dt;
    if (planPending == 1) {
        if (victim == nullptr) {
            finished = 1;
            return;
        }
        PlanPath(*victim);
    }
    // Only the end point follows the target; p0, p1 and p2 keep their planned places. Without a
    // victim p3 keeps the last position seen.
    if (victim != nullptr) p3 = victim->position;

    // Equals spare / flightTime, capped at 1: 0.5 seconds into a flight of 2 seconds gives 0.25.
    const float t = std::min(1.0f - (flightTime - spare) / flightTime, 1.0f);
    BezierPoint3(p0, p1, p2, p3, t, &position);
    Vec3 aim = p3 - position;
    // The nose points at the place on the curve 0.1 further on, so at t = 0.25 it looks toward
    // 0.35. Once that would reach the end of the curve it aims straight at p3.
    if (t + kLookAhead < 1.0f) {
        Vec3 ahead;
        BezierPoint3(p0, p1, p2, p3, t + kLookAhead, &ahead);
        aim = ahead - position;
    }
    D3DXMATRIX turn, turned;
    (void)MatrixRotateTowards(&turn, Normalize(Row(orientation, 2)), Normalize(aim),
                              kTurnPerFrame, true, false);
    D3DXMatrixMultiply(&turned, &orientation, &turn);
    orientation = turned;

    bool hit = false;
    if (victim != nullptr && victim->modelOpen == 1) {
        Vec3 point, normal;
        // Tests the whole segment between prevPosition and position, so a fast carrier cannot jump
        // across the box between two frames.
        hit = world->SegmentHitsModelBox(victim->model, position, prevPosition, &point, &normal);
    }
    if (!bodyModel.IsNull() && world->objectManager != nullptr) {
        world->objectManager->SetWorldMatrix(bodyModel, ToEngineMatrix(WorldMatrix()));
    }
    // Running out of flight time counts like a hit: by then t is 1 and the carrier sits on p3.
    // Both have to wait for kArmTime.
    if (spare > kArmTime && (spare >= flightTime || hit)) Impact(victim, dt);
    SlgActor::Update(dt);
}

void StrikeCarrier::Impact(SlgActor* victim, float dt) {
    spare = 0.0f;
    const float damage = static_cast<float>(power);
    SlgUnit* unit = UnitCast(victim);
    if (damage > 0.0f && unit != nullptr) {
        const SpecialParams* p = world->specialParams;
        const auto whole = static_cast<uint32_t>(damage);
        // Taken before ApplyDamage gets the full amount, so the statistics count only hit points
        // the unit still had: 500 damage against 120 hit points records 120 for both sides.
        const uint32_t dealt = std::min(whole, unit->hitPoints);
        unit->AddDamageTaken(dealt);
        (void)unit->ApplyDamage(whole, dt);
        unit->lastAttacker = launcher;
        if (p != nullptr) {
            (void)fighters::StartEffect(*this, p->f1004CarrierHitEffect(), WorldMatrix());
            fighters::PlaySoundAt(world, p->f1004CarrierHitSound(), position,
                                  Row(orientation, 2));
        }
        if (SlgUnit* shooter = UnitCast(world->GetObject(launcher))) shooter->AddDamageDealt(dealt);
    }
    finished = 1;
}

}  // namespace kivo::game
