#include "game/battle/units/SlgShip.h"

#include <cmath>
#include <cstring>

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/units/SlgOrder.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

namespace {

constexpr float kDamageLevelFall = 1.5f;   // per second
constexpr float kHitIndicatorFall = 2.0f;  // per second
constexpr float kPushDecay = 2.0f;         // share of the push lost per second
constexpr float kMinArrival = 30.0f;

// v turned toward `to` by at most `maxAngle` radians (both unit vectors).
Vec3 TurnToward(const Vec3& v, const Vec3& to, float maxAngle) {
    const float c = std::fmax(-1.0f, std::fmin(1.0f, Dot(v, to)));
    const float angle = std::acos(c);
    if (angle <= maxAngle || angle < 1e-6f) return to;
    Vec3 axis = Cross(v, to);
    if (LengthSq(axis) < 1e-12f) axis = Vec3(0.0f, 1.0f, 0.0f);  // exactly behind: turn flat
    axis = Normalize(axis);
    // Rodrigues' rotation of v about the axis (perpendicular to v).
    const float s = std::sin(maxAngle), k = std::cos(maxAngle);
    return Normalize(v * k + Cross(axis, v) * s + axis * (Dot(axis, v) * (1.0f - k)));
}

// An orientation whose forward row is f, without roll.
void FaceAlong(D3DXMATRIX& m, const Vec3& f) {
    Vec3 right = Cross(Vec3(0.0f, 1.0f, 0.0f), f);
    if (LengthSq(right) < 1e-12f) right = Row(m, 0);
    right = Normalize(right);
    SetRow(m, 0, right);
    SetRow(m, 1, Cross(f, right));
    SetRow(m, 2, f);
}

}  // namespace

void SlgUnit::UpdateUnitClocks(float dt) {
    damageLevel = std::fmax(0.0f, damageLevel - kDamageLevelFall * dt);
    hitIndicatorLevel = std::fmax(0.0f, hitIndicatorLevel - kHitIndicatorFall * dt);
    if (timeLimit > 0.0f) {
        unitClock += dt;
        if (unitClock >= timeLimit) stateFlags |= kUnitTimeLimitPassed;
    }
    // The demo raises and lowers a ship by its level target.
    const float step = world->smoothedFrameTime;
    if (level < levelTarget) level = std::fmin(levelTarget, level + step);
    else if (level > levelTarget) level = std::fmax(levelTarget, level - step);
}

float SlgShip::ArrivalDistance() const {
    const float braking = acceleration > 0.0f ? speed * speed / (2.0f * acceleration) : 0.0f;
    return std::fmax(kMinArrival, braking);
}

void SlgShip::SteerToward(const Vec3& finalGoal, float dt) {
    Vec3 goal = finalGoal;
    // Around walls: a route from FindPath into the unit's waypoints, flown point by point.
    if (!world->walls.quads.empty() && LengthSq(goal - position) > 1.0f) {
        if (routed == 0 || LengthSq(routeGoal - finalGoal) > 1.0f) {
            routeGoal = finalGoal;
            routed = world->IsSegmentClear(position, finalGoal) == 0 &&
                             world->FindPath(position, finalGoal, handle) != 0
                         ? 1
                         : 0;
            if (routed == 0) waypointCount = 0;
        }
        while (routed != 0 && waypointCount > 0 &&
               Length(waypoints[0] - position) < ArrivalDistance() + kMinArrival) {
            for (uint32_t i = 1; i < waypointCount; ++i) waypoints[i - 1] = waypoints[i];
            --waypointCount;
        }
        if (routed != 0 && waypointCount > 0) goal = waypoints[0];
    }

    Vec3 to = goal - position;
    const float distance = Length(to);
    const Vec3 forward = Normalize(Row(orientation, 2));
    const Vec3 want0 = distance > 1e-3f ? to * (1.0f / distance) : forward;
    // A goal off the nose and inside twice the turning radius cannot be reached by turning
    // alone: slow down to turn tighter instead of circling it.
    const float turnRadius = tuning.turnRate > 0.0f ? speed / tuning.turnRate : 0.0f;
    const bool offNose = Dot(forward, want0) < 0.9f && distance < 2.0f * turnRadius;
    const bool arrived = distance < ArrivalDistance() || offNose;
    // Speed up toward the cruise speed while far, brake when the goal is within braking reach.
    acceleration = arrived ? -std::fabs(tuning.acceleration) : std::fabs(tuning.acceleration);
    if (distance < 1e-3f || tuning.turnRate <= 0.0f) return;
    Vec3 want = want0;
    // Climb and dive within the climb limit.
    if (tuning.climbLimit > 0.0f) {
        const float limit = std::sin(tuning.climbLimit);
        if (want.y > limit || want.y < -limit) {
            const float flat = std::sqrt(want.x * want.x + want.z * want.z);
            const float y = want.y > 0.0f ? limit : -limit;
            const float k = flat > 1e-6f ? std::sqrt(1.0f - y * y) / flat : 0.0f;
            want = Vec3(want.x * k, y, want.z * k);
        }
    }
    FaceAlong(orientation, TurnToward(forward, want, tuning.turnRate * dt));
}

void SlgShip::AvoidBlastZones(float dt) {
    for (uint32_t i = 0; i < kBlastZones; ++i) {
        Vec3 maxCorner, minCorner;
        D3DXMATRIX frame;
        float life = 0.0f;
        world->GetBlastZone(i, &maxCorner, &minCorner, &frame, &life);
        if (life <= 0.0f) continue;
        const Vec3 centre = Row(frame, 3);
        const Vec3 offset = position - centre;
        // The zone's box, in its own frame.
        const Vec3 local(Dot(offset, Normalize(Row(frame, 0))), Dot(offset, Normalize(Row(frame, 1))),
                         Dot(offset, Normalize(Row(frame, 2))));
        if (local.x < minCorner.x || local.x > maxCorner.x || local.y < minCorner.y ||
            local.y > maxCorner.y || local.z < minCorner.z || local.z > maxCorner.z) {
            continue;
        }
        const Vec3 away = LengthSq(offset) > 1e-6f ? Normalize(offset) : Row(orientation, 2);
        const float strength = world->pushStrength > 0.0f ? world->pushStrength : 100.0f;
        pushVector += away * (strength * dt);
    }
}

void SlgShip::StepOrders(float dt) {
    if (commandedOrder != nullptr && commandedOrder->Update(dt) == 0) {
        EndCommandedOrder(false);  // cancelled while waiting
    } else if (commandedOrder != nullptr && !commandedOrder->IsWaiting()) {
        EndCommandedOrder(true);  // given: it runs as the override order
    }
    if (overrideOrder != nullptr && overrideOrder->Update(dt) == 0) {
        delete overrideOrder;
        overrideOrder = nullptr;
    }
    if (overrideOrder == nullptr && primaryOrder != nullptr && primaryOrder->Update(dt) == 0) {
        SetPrimaryOrder(SlgOrder::Create(this, OrderKind::kStandby));
    }
}

void SlgShip::Update(float dt) {
    if (lifeClock < 0.0f) {
        // Waiting for a delayed entry: only the clock runs.
        if (world->eventPause == 0) lifeClock += dt;
        SlgObject::Update(dt);
        return;
    }
    UpdateUnitClocks(dt);
    (void)SignInToShortcutPanel();
    if (!RunDestruction(dt)) {
        OfferAsHoverTarget();
        TakeMenuOrder();
        (void)OpenOrderMenuIfAsked();
        StepOrders(dt);
        if (!RunPlayerControls(dt)) {
            Vec3 goal;
            const bool hasGoal = GetOrderTarget(&goal) != 0;
            SteerToward(hasGoal ? goal : position, dt);
            if (hasGoal) ShowOrderTrack(goal);
        }
        AvoidBlastZones(dt);
        RunWeaponPass(dt);
    }
    SlgActor::Update(dt);
    position += pushVector * dt;
    pushVector = pushVector * std::fmax(0.0f, 1.0f - kPushDecay * dt);
    if (boundaryCheck != 0) {
        Vec3 normal, legal;
        if (world->ClampToField(position, &normal, &legal) != 0) {
            position.x = legal.x;
            position.z = legal.z;
        }
    }
}

void SlgShip::UpdateModel(float /*dt*/) {
    if (modelOpen != 1 || world->objectManager == nullptr) return;
    world->objectManager->SetWorldMatrix(model, ToEngineMatrix(WorldMatrix()));
    world->objectManager->Update(model);
}


}  // namespace kivo::game
