// SlgOrder: a unit's order controller. A unit holds up to three (primary: the stage's order;
// override: a player order that runs; commanded: a player order being given, which waits for its
// target). The unit owns them; each names its unit and target by handle, so a gone target only
// ends the order's use of it.
//
// An order decides where its unit flies (operation 5, the goal) and what it aims at; the unit's
// update flies there with the actor flight model. Virtual slots: 0 destructor, 1 Update,
// 2 Render, 3 Cancel, 4 GetState, 5 GetTargetPosition, 6 OfferTarget.
#pragma once

#include <array>
#include <cstdint>

#include "game/battle/actors/SlgObject.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

class SlgUnit;

enum class OrderKind : uint32_t {
    kStandby = 0,  // hold station, fight what comes into range
    kMove = 1,     // along the waypoints, then hold at the last
    kAttack = 2,   // the target, else the nearest hostile
    kHold = 3,     // hold station, even without a stage kind (suspended units)
    kEscort = 4,   // keep station beside a friendly unit
    kSupply = 5,   // fly to a friendly unit and refill its ammunition
    kRepair = 6,   // fly to a friendly unit and repair it
    kBeRepaired = 7,  // fly to a friendly repairer and wait there until whole
    kFollowLeader = 8,  // escort the squad leader (member slot 0)
};

// What a player order code waits for before it runs.
enum class OrderWait : uint32_t { kNone = 0, kPoint, kHostile, kFriendly, kFriendlyOrSelf, kWingmate };

struct PlayerOrderRow {
    uint32_t code;       // 1 .. 17
    uint32_t state;      // the waiting state code the selection reads (8: acts at once)
    OrderWait wait;
    OrderKind kind;      // what it runs as
    uint32_t useSpecial; // the attack calls the unit's charged attack
};

// The one table from player order codes to waiting states and stage kinds; null for a code it
// does not name (8, 10 and anything above 17).
[[nodiscard]] const PlayerOrderRow* FindPlayerOrder(uint32_t code);

class SlgOrder : public PoolObject {
  public:
    // A running order of `kind` for the unit; null when the heap is exhausted.
    static SlgOrder* Create(SlgUnit* unit, OrderKind kind);
    // A player order waiting for its target (or running at once when its row waits for nothing).
    static SlgOrder* CreatePlayer(SlgUnit* unit, const PlayerOrderRow& row);
    ~SlgOrder() override = default;

    // One frame: picks targets and the goal; 0 once the order is over.
    virtual uint32_t Update(float dt);
    // While being given: the cursor shape; arrows are the world's.
    virtual void Render();
    // Ends the order (it is over after this).
    virtual void Cancel() { over_ = 1; }
    // The waiting state while the order is being given, else kNoOrderState (8).
    [[nodiscard]] virtual uint32_t GetState() const;
    // The goal the unit flies to; 0 when the order has none this frame.
    virtual uint32_t GetTargetPosition(Vec3* out) const;
    // A choice while being given: a unit handle or a point. 1 when taken.
    virtual uint32_t OfferTarget(const SlgHandle& target, const Vec3* point);

    // Stores the target handle and aims at the target's position (kept while it is gone).
    void SetTarget(const SlgHandle& target);

    [[nodiscard]] bool IsWaiting() const { return waiting_ != 0; }
    [[nodiscard]] bool IsOver() const { return over_ != 0; }

    SlgWorld* const world;
    SlgHandle unit;
    OrderKind kind;
    uint32_t code = 0;  // the player code; 0 for stage orders
    OrderWait wait = OrderWait::kNone;
    uint32_t waitState = 8;
    uint32_t useSpecial = 0;
    SlgHandle target;
    Vec3 aimPoint{0, 0, 0};
    Vec3 goal{0, 0, 0};
    Vec3 station{0, 0, 0};  // where a holding order keeps its unit
    uint32_t hasGoal = 0;
    // A move's route: the stage's waypoints or the player's point (the unit's own waypoint list
    // holds the path the ship routes around walls).
    std::array<Vec3, 8> route{};
    uint32_t routeCount = 0;
    uint32_t waypointIndex = 0;
    float repairCarry = 0.0f;

  private:
    SlgOrder(SlgWorld* owner, SlgUnit* forUnit, OrderKind orderKind);
    [[nodiscard]] SlgUnit* Unit() const;
    [[nodiscard]] SlgUnit* TargetUnit() const;
    void StepWaiting();
    void RunMove(SlgUnit& u);
    void RunAttack(SlgUnit& u);
    void RunBeside(SlgUnit& u, float dt);

    uint32_t waiting_ = 0;
    uint32_t over_ = 0;
};

// The live hostile unit in the battle nearest to `from`, or null.
[[nodiscard]] SlgUnit* FindNearestHostile(SlgWorld* world, const SlgUnit& from);

}  // namespace kivo::game
