/*
 * Turns stage and player orders into a goal position and a target for one unit. A player order
 * starts from a table row. If the row names a wait, the order reads clicks each frame until
 * OfferTarget accepts a point or unit, and only then runs. Update dispatches a running order to a
 * movement, attack or stay-beside step. These share `goal`, which the unit flies to, and
 * `station`, the fallback spot when there is nothing to pursue. Units are held by handle and
 * looked up again on use, so each step handles one that has gone.
 */
#include "game/battle/units/SlgOrder.h"

#include <cmath>

#include "game/battle/units/HostileSearch.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Player order codes. A code waits in the state the selection reads (1, 12 a point; 2, 3, 13 a
// hostile unit; 4, 14 a friendly one; 6 a wingmate) and then runs as a stage kind; the rest act
// at once.
constexpr PlayerOrderRow kPlayerOrders[] = {
    {1, 1, OrderWait::kPoint, OrderKind::kMove, 0},
    {2, 2, OrderWait::kHostile, OrderKind::kAttack, 0},
    {3, 3, OrderWait::kHostile, OrderKind::kAttack, 1},
    {4, 4, OrderWait::kFriendly, OrderKind::kEscort, 0},
    {5, 8, OrderWait::kNone, OrderKind::kHold, 0},
    {6, 6, OrderWait::kWingmate, OrderKind::kEscort, 0},
    {7, 8, OrderWait::kNone, OrderKind::kFollowLeader, 0},
    {9, 8, OrderWait::kNone, OrderKind::kStandby, 0},
    {11, 8, OrderWait::kNone, OrderKind::kStandby, 0},
    {12, 12, OrderWait::kPoint, OrderKind::kMove, 0},
    {13, 13, OrderWait::kHostile, OrderKind::kAttack, 0},
    {14, 14, OrderWait::kFriendlyOrSelf, OrderKind::kRepair, 0},
    {15, 8, OrderWait::kNone, OrderKind::kHold, 0},
    {16, 8, OrderWait::kNone, OrderKind::kStandby, 1},
    {17, 8, OrderWait::kNone, OrderKind::kFollowLeader, 0},
};

// Cursor shapes while an order waits, in the pairs the cursor colours go by (shape >> 1): a
// point; a hostile for an attack (5 with the charged attack); a friendly unit (7 a wingmate).
constexpr uint32_t kCursorPoint = 2;
constexpr uint32_t kCursorHostile = 4;
constexpr uint32_t kCursorHostileSpecial = 5;
constexpr uint32_t kCursorFriendly = 6;
constexpr uint32_t kCursorWingmate = 7;
// The arrow from a unit to what its order would take: the cursor's colour, its tail fainter.
constexpr float kArrowHalfWidth = 4.0f;
constexpr float kNoCounter = 999999.0f;

uint32_t ArrowColour(uint32_t shape) {
    // Halving pairs the shapes: 4 and 5 give 2, 6 and 7 give 3. The point shape 2 gives 1 and
    // falls through to white.
    switch (shape >> 1) {
        case 2: return 0xFFFF8080u;
        case 3: return 0xFF80C0FFu;
        default: return 0xFFFFFFFFu;
    }
}

// A supply or repair acts once its unit is this close to the served one (plus keepDistance).
constexpr float kServiceReach = 150.0f;

// The ground point under the pointer, at height `y`; false when the ray runs parallel.
bool PointerOnPlane(const SlgWorld& world, float y, Vec3* out) {
    // Solves origin.y + t * d.y = y. With the origin at height 500, d.y = -0.5 and y = 100, t is
    // 800. On failure `out` is left untouched.
    const Vec3& d = world.mouseRayDir;
    if (std::fabs(d.y) < 1e-6f) return false;
    const float t = (y - world.mouseRayOrigin.y) / d.y;
    // A negative t puts the crossing behind the ray's origin, for instance when the pointer is
    // above the horizon.
    if (t < 0.0f) return false;
    *out = world.mouseRayOrigin + d * t;
    return true;
}

}  // namespace

// Rows are matched by code, not by index, because the codes have gaps: code 9 sits at index 7.
const PlayerOrderRow* FindPlayerOrder(uint32_t code) {
    for (const PlayerOrderRow& row : kPlayerOrders) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

SlgUnit* FindNearestHostile(SlgWorld* world, const SlgUnit& from) {
    HostileSearch search;
    search.lastKind = kWideUnitKindLast;
    // Units without hit points must be left out here, since RunAttack drops such a target on its
    // next step and would search again.
    search.counts = [](const SlgUnit& u) {
        return u.IsInBattle() && u.finished == 0 && u.hitPoints != 0;
    };
    return FindHostile(world, from, search);
}

// Station and goal start at the unit's current position, so an order that never gets a target or
// route holds where it was given.
SlgOrder::SlgOrder(SlgWorld* owner, SlgUnit* forUnit, OrderKind orderKind)
    : world(owner), unit(forUnit->handle), kind(orderKind) {
    station = forUnit->position;
    goal = station;
    // A move follows the unit's waypoints as the stage or the player left them.
    if (kind == OrderKind::kMove) {
        // The route holds eight points; of ten waypoints the last two are dropped. It is a copy
        // because SteerToward shifts reached points out of the unit's own list.
        routeCount = forUnit->waypointCount < route.size() ? forUnit->waypointCount
                                                            : static_cast<uint32_t>(route.size());
        for (uint32_t i = 0; i < routeCount; ++i) route[i] = forUnit->waypoints[i];
    }
}

SlgOrder* SlgOrder::Create(SlgUnit* forUnit, OrderKind orderKind) {
    return new SlgOrder(forUnit->world, forUnit, orderKind);
}

SlgOrder* SlgOrder::CreatePlayer(SlgUnit* forUnit, const PlayerOrderRow& row) {
    SlgOrder* order = new SlgOrder(forUnit->world, forUnit, row.kind);
    if (order == nullptr) return nullptr;
    order->code = row.code;
    order->wait = row.wait;
    order->waitState = row.state;
    order->useSpecial = row.useSpecial;
    order->waiting_ = row.wait != OrderWait::kNone ? 1 : 0;
    if (row.kind == OrderKind::kFollowLeader) {
        // With no leader in slot 0, or when this unit is the leader, there is nobody to follow and
        // the order becomes a hold.
        if (const SlgObject* leader = forUnit->world->GetObject(forUnit->world->memberHandles[0]);
            leader != nullptr && leader != forUnit) {
            order->SetTarget(leader->handle);
        } else {
            order->kind = OrderKind::kHold;
        }
    }
    // Only an order that runs at once requests the special here, as code 16 does. A waiting one
    // leaves it to OfferTarget, so cancelling it requests nothing.
    if (row.useSpecial != 0 && order->waiting_ == 0) forUnit->specialRequested = 1;
    return order;
}

SlgUnit* SlgOrder::Unit() const { return UnitCast(world->GetObject(unit)); }
SlgUnit* SlgOrder::TargetUnit() const { return UnitCast(world->GetObject(target)); }

uint32_t SlgOrder::GetState() const { return waiting_ != 0 ? waitState : 8; }

void SlgOrder::SetTarget(const SlgHandle& newTarget) {
    target = newTarget;
    if (const auto* t = static_cast<const SlgActor*>(world->GetObject(target)); t != nullptr) {
        aimPoint = t->position;
    }
}

// hasGoal is not cleared once set, so after the first running step the last goal stays readable
// until another replaces it.
uint32_t SlgOrder::GetTargetPosition(Vec3* out) const {
    if (waiting_ != 0 || hasGoal == 0) return 0;
    *out = goal;
    return 1;
}

// A refused offer changes nothing and the order keeps waiting, so the player can click again.
// Point orders ignore the handle, and unit orders ignore the point.
uint32_t SlgOrder::OfferTarget(const SlgHandle& offered, const Vec3* point) {
    SlgUnit* u = Unit();
    if (waiting_ == 0 || u == nullptr) return 0;
    if (wait == OrderWait::kPoint) {
        if (point == nullptr) return 0;
        // Replaces any waypoints the constructor copied. With a single point, RunMove treats it as
        // the last one at once and makes it the station.
        route[0] = *point;
        routeCount = 1;
        waypointIndex = 0;
        goal = *point;
        hasGoal = 1;
    } else {
        SlgUnit* t = UnitCast(world->GetObject(offered));
        if (t == nullptr) return 0;
        bool fits = false;
        switch (wait) {
            case OrderWait::kHostile: fits = u->IsHostileTo(t->sideCode) != 0; break;
            // Excludes the unit itself; the kFriendlyOrSelf case below differs only in allowing
            // it, which lets a repairer be told to repair itself.
            case OrderWait::kFriendly: fits = t != u && u->IsFriendlyTo(t->sideCode) != 0; break;
            case OrderWait::kFriendlyOrSelf: fits = u->IsFriendlyTo(t->sideCode) != 0; break;
            case OrderWait::kWingmate: fits = t != u && t->IsWingmateOf(u->sideCode) != 0; break;
            default: break;
        }
        if (!fits) return 0;
        SetTarget(t->handle);
    }
    waiting_ = 0;
    if (useSpecial != 0) u->specialRequested = 1;
    return 1;
}

void SlgOrder::StepWaiting() {
    SlgUnit* u = Unit();
    if (u == nullptr) return;
    // Tested before the left click, so cancelling wins when both arrive in one frame.
    if (world->rightClick != 0) {
        Cancel();
        return;
    }
    if (world->leftClick == 0) return;
    if (wait == OrderWait::kPoint) {
        Vec3 point;
        // A point already pending in the world takes precedence over the pointer ray. If neither
        // gives a point, the order goes on waiting.
        if (world->TakePendingPoint(&point) != 0 || PointerOnPlane(*world, u->position.y, &point)) {
            OfferTarget(SlgHandle{}, &point);
        }
    } else {
        OfferTarget(world->hoverTarget, nullptr);
    }
}

void SlgOrder::Render() {
    if (waiting_ == 0) return;
    SlgUnit* u = Unit();
    if (u == nullptr) return;
    uint32_t shape = kCursorFriendly;
    switch (wait) {
        case OrderWait::kPoint: shape = kCursorPoint; break;
        case OrderWait::kHostile:
            shape = useSpecial != 0 ? kCursorHostileSpecial : kCursorHostile;
            break;
        case OrderWait::kWingmate: shape = kCursorWingmate; break;
        default: break;
    }
    static constexpr float kNoCounters[6] = {kNoCounter, kNoCounter, kNoCounter,
                                             kNoCounter, kNoCounter, kNoCounter};
    world->SetCursorShape(shape, kNoCounters);

    // The arrow points at the unit under the pointer, else at the pointer on the unit's level.
    Vec3 to;
    // The hovered unit is not checked against the wait, so the arrow may point at one that
    // OfferTarget would refuse.
    if (const SlgUnit* hovered = UnitCast(world->GetObject(world->hoverTarget));
        hovered != nullptr && hovered != u) {
        to = hovered->position;
    } else if (!PointerOnPlane(*world, u->position.y, &to)) {
        return;
    }
    const float from[3] = {u->position.x, u->position.y, u->position.z};
    const float end[3] = {to.x, to.y, to.z};
    const uint32_t head = ArrowColour(shape);
    // The tail keeps the head's low 24 bits and gets a lower alpha: 0xFFFF8080 becomes 0x60FF8080.
    world->QueueArrow(from, end, (head & 0x00FFFFFFu) | 0x60000000u, head, kArrowHalfWidth);
}

void SlgOrder::RunMove(SlgUnit& u) {
    // The waypoint list is the route; reaching one moves on to the next, the last one holds.
    if (routeCount == 0) {
        hasGoal = 1;
        goal = station;
        return;
    }
    if (waypointIndex >= routeCount) waypointIndex = routeCount - 1;
    goal = route[waypointIndex];
    // Taking the unit's own height keeps the move level and makes the reach test below purely
    // horizontal.
    goal.y = u.position.y;
    hasGoal = 1;
    // Half a second of flight, but at least 50: speed 300 gives 150, speed 60 gives 50. Faster
    // units thus switch to the next point earlier.
    const float reach = u.speed * 0.5f > 50.0f ? u.speed * 0.5f : 50.0f;
    if (Length(goal - u.position) < reach && waypointIndex + 1 < routeCount) {
        ++waypointIndex;
        goal = route[waypointIndex];
        goal.y = u.position.y;
    }
    if (waypointIndex + 1 >= routeCount) station = goal;
}

void SlgOrder::RunAttack(SlgUnit& u) {
    SlgUnit* t = TargetUnit();
    // A living target is kept even if another hostile comes nearer; the search runs only once it
    // is gone or has no hit points.
    if (t == nullptr || t->hitPoints == 0) {
        t = FindNearestHostile(world, u);
        target = t != nullptr ? t->handle : SlgHandle{};
    }
    if (t == nullptr) {
        hasGoal = 1;
        goal = station;
        return;
    }
    aimPoint = t->position;
    // Close to the attack range (or into the charged attack's band) and hold there.
    float range = u.attackRangeMax;
    // The charged attack uses the middle of its band: limits of 600 and 1000 give a range of 800.
    if (u.IsSpecialBusy() == 1 || u.specialRequested != 0) {
        range = 0.5f * (u.GetSpecialMinRange() + u.GetSpecialMaxRange());
    }
    const Vec3 away = u.position - t->position;
    const float d = Length(away);
    // Aims for 80% of the range on the line from target to unit, so small drifts don't put it out
    // of range again. With range 500 and distance 1000 the goal lies 400 from the target. Inside
    // the range the unit stays put.
    goal = d > range && d > 0.0f ? t->position + away * (range * 0.8f / d) : u.position;
    station = goal;
    hasGoal = 1;
}

void SlgOrder::RunBeside(SlgUnit& u, float dt) {
    SlgUnit* t = TargetUnit();
    if (t == nullptr && kind != OrderKind::kFollowLeader) {
        // The stage's served unit may enter later; look for it by id.
        if (u.stageTargetId != 0xFFFF) {
            if (SlgUnit* byId = world->FindUnitById(u.stageTargetId, true); byId != nullptr) {
                SetTarget(byId->handle);
                t = byId;
            }
        }
    }
    // Holds at the last station, which follows the goal below, so a unit that loses its partner
    // stays near where it was escorting.
    if (t == nullptr || t->hitPoints == 0 || !t->IsInBattle()) {
        hasGoal = 1;
        goal = station;
        return;
    }
    aimPoint = t->position;
    // Row 2 is the forward row, so the goal lies `keep` behind the target and turns with it.
    const Vec3 back = Row(t->orientation, 2) * -1.0f;
    const float keep = u.tuning.keepDistance > 0.0f ? u.tuning.keepDistance : 200.0f;
    goal = t == &u ? u.position : t->position + back * keep;
    station = goal;
    hasGoal = 1;
    // With the default distance of 200, service starts within 350. A unit serving itself is always
    // near.
    const bool near = t == &u || Length(t->position - u.position) < keep + kServiceReach;
    if (!near) return;
    if (kind == OrderKind::kSupply) {
        t->ammunition = t->tuning.ammunition;
        over_ = 1;
    } else if (kind == OrderKind::kRepair) {
        // Repair takes whole points, so the fraction is carried over. At rate 30 and dt 0.02 the
        // carry goes 0.6, then 1.2: one point is repaired and 0.2 remains. Without the carry,
        // small steps would repair nothing.
        repairCarry += u.tuning.repairRate * dt;
        const auto whole = static_cast<uint32_t>(repairCarry);
        if (whole > 0) {
            repairCarry -= static_cast<float>(whole);
            t->Repair(whole);
        }
        if (t->hitPoints >= t->maxHitPoints) over_ = 1;
    } else if (kind == OrderKind::kBeRepaired) {
        // Only watches for full hit points; the repairing itself is done by the other unit's
        // order.
        if (u.hitPoints >= u.maxHitPoints) over_ = 1;
    }
}

// SlgShip::StepOrders acts on the result: at 0 it deletes an override order or replaces the
// primary with a standby.
uint32_t SlgOrder::Update(float dt) {
    if (over_ != 0) return 0;
    if (waiting_ != 0) {
        StepWaiting();
        // Still 1 on the frame a click is accepted, so StepOrders sees an order that no longer
        // waits and passes it on instead of treating it as cancelled.
        return over_ == 0 ? 1 : 0;
    }
    SlgUnit* u = Unit();
    if (u == nullptr) return 0;
    switch (kind) {
        case OrderKind::kMove: RunMove(*u); break;
        case OrderKind::kAttack: RunAttack(*u); break;
        case OrderKind::kEscort:
        case OrderKind::kSupply:
        case OrderKind::kRepair:
        case OrderKind::kBeRepaired:
        case OrderKind::kFollowLeader: RunBeside(*u, dt); break;
        case OrderKind::kStandby:
        case OrderKind::kHold:
        default:
            hasGoal = 1;
            goal = station;
            break;
    }
    return over_ == 0 ? 1 : 0;
}

}  // namespace kivo::game
