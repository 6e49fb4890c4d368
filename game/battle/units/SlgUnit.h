// SlgUnit: a battle unit, as far as the world core reads it: identity, side, category, the
// values of the result and the close-up view, its waypoint list and the side relations between
// units. The unit classes give it behaviour; here it is an SlgActor with these fields.
#pragma once

#include <array>
#include <cstdint>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

// Units have kinds 0x40 and up; the world's unit walks stop above kUnitKindLast (or above
// kWideUnitKindLast for the widest unit kinds).
constexpr uint8_t kUnitKindFirst = 0x40;
constexpr uint8_t kUnitKindLast = 0x7F;
constexpr uint8_t kWideUnitKindLast = 0x8F;
constexpr int kMaxWaypoints = 64;

class SlgUnit : public SlgActor {
  public:
    // A registered unit of `kind`, or null when the heap or the object table is full.
    static SlgUnit* Create(SlgWorld* world, uint8_t kind, ActorSpawnRecord* record);

    virtual uint32_t IsSpecialBusy() { return 0; }
    virtual float GetSpecialMaxRange() { return 0.0f; }
    virtual float GetSpecialMinRange() { return 0.0f; }
    virtual void SetFogState(uint32_t on) { fogState = on; }

    // Fighter type codes: 0x10xx with the low six bits in 1..32.
    [[nodiscard]] uint32_t IsFighterType() const;
    // Same camp group (high nibble), both real sides (<= 128), and this unit a fighter
    // 0x1001..0x1020.
    [[nodiscard]] uint32_t IsWingmateOf(uint16_t otherSideCode) const;
    // Both real sides and different camps (bit 0x10).
    [[nodiscard]] uint32_t IsHostileTo(uint16_t otherSideCode) const;
    // Both real sides and the same camp.
    [[nodiscard]] uint32_t IsFriendlyTo(uint16_t otherSideCode) const;

    uint16_t unitId = 0;
    uint16_t typeCode = 0;
    uint16_t sideCode = 0;
    uint16_t categoryWord = 0;
    uint32_t hitPoints = 0;
    uint32_t maxHitPoints = 0;
    uint32_t energy = 0;
    uint32_t specialGauge = 0;
    uint32_t stateFlags = 0;
    uint32_t killCount = 0;
    uint32_t damageDealt = 0;
    uint32_t damageTaken = 0;
    float lifeValue = 0.0f;       // negative: gone
    float modelAlpha = 1.0f;
    float displaySize = 0.0f;     // the close-up view's scale
    uint32_t modeWord = 0;
    uint32_t isPlayerUnit = 0;
    uint32_t drawRank = 0;
    uint32_t fogState = 1;
    std::array<Vec3, kMaxWaypoints> waypoints{};
    uint32_t waypointCount = 0;
    // Selection's view of the unit: 1 shows the unit as not selected, 0 as selected.
    virtual void SetShownState(uint32_t state) { shownState = state; }
    // An order from the keys (1 .. 16); the order classes act on it.
    virtual void AcceptOrder(uint32_t order) { lastOrder = order; }
    uint32_t lastOrder = 0;
    // The state of the unit's current order; 8 while it has none.
    [[nodiscard]] uint32_t GetOrderState() const { return orderState; }
    uint32_t shownState = 1;
    uint32_t orderState = 8;
    float commandDistance = 0.0f;  // distance to the command unit, set when an order starts
    void* orderObject = nullptr;
    std::array<void*, 3> markerObjects{};  // 2D objects; 0 or 1 means none
    D3DXMATRIX mountMatrix = IdentityMatrix();  // the unit view's eye mount, in the unit's frame
    float lookDistance = 0.0f;                  // the unit view looks 10 times this far ahead

    // ---- What weapon mounts and shots use of a unit ------------------------------------------
    // The unit classes refine the virtual ones (reports, effects, impulses); these defaults keep
    // the bookkeeping only.
    // Takes `amount` off the hit points; 1 when that left none.
    virtual uint32_t ApplyDamage(uint32_t amount, float /*window*/) {
        if (hitPoints <= amount) {
            hitPoints = 0;
            return 1;
        }
        hitPoints -= amount;
        return 0;
    }
    virtual void AddDamageTaken(uint32_t amount) { damageTaken += amount; }
    virtual void AddDamageDealt(uint32_t amount) { damageDealt += amount; }
    virtual void Speak(uint32_t /*event*/) {}
    virtual void GetDefence(float* defence, float* scale, float* lowHealth) {
        *defence = defenceValue;
        *scale = specialGauge >= kGaugeFull ? defenceFactors[1] : defenceFactors[0];
        *lowHealth = lowHealthFactor;
    }
    virtual void SetDamageEffect(float /*level*/) {}
    virtual void PushAtPoint(const Vec3& /*direction*/, const Vec3& /*point*/, float /*strength*/,
                             uint32_t /*flag*/) {}
    virtual void Push(const Vec3& /*vector*/, float /*strength*/, uint32_t /*flag*/) {}
    // The world matrix of a frame of the unit's model: its position, and with `aimed` and a live
    // target a second point (1 then). 0 when the frame cannot be read.
    virtual uint32_t GetBarrelPose(uint32_t frame, Vec3* position, Vec3* second, float* a,
                                   float* b, uint32_t aimed);
    // The target that the unit's orders (or the player's lock) name; empty when none.
    virtual SlgHandle GetTargetHandle() { return {}; }
    // Non-virtual, in WeaponUnitOps.cpp.
    [[nodiscard]] uint32_t IsCategory2Or19() const;
    [[nodiscard]] float GetShotFactor() const;
    void AddSpecialGauge(uint32_t amount);
    void FlashHitIndicator();
    // Enters a unit into the four-entry list of units this one has aimed a hit at.
    void AddEngagedUnit(const SlgHandle& target);

    static constexpr uint32_t kGaugeFull = 10000;
    static constexpr uint32_t kShotEngaged = 0x4;  // shotFlags: a shot was decided as a hit
    static constexpr uint32_t kShotMissed = 0x80;  // shotFlags: a shot was decided as evaded
    static constexpr uint32_t kStateDamageable = 0x20;
    uint32_t ammunition = 0;    // fighters pay each shot's cost from it
    uint32_t gaugeLock = 0;     // non-zero freezes the special gauge
    uint32_t onTarget = 0;
    uint32_t wasHit = 0;
    uint32_t friendlyDamage = 0;
    SlgHandle lastAttacker;
    float damageLevel = 0.0f;
    float hitIndicatorLevel = 0.0f;
    float specialTimer = 0.0f;
    float dyingTimer = 0.0f;    // above 0 while the destruction sequence runs; shots hold off
    std::array<float, 2> attackFactors{1.0f, 1.0f};   // the second while the gauge is full
    float attackValue = 1.0f;
    std::array<float, 2> defenceFactors{0.0f, 0.0f};  // the second while the gauge is full
    float defenceValue = 0.0f;
    float lowHealthFactor = 1.0f;
    uint32_t shotFlags = 0;
    std::array<SlgHandle, 4> engagedUnits{};
    uint32_t engagedNext = 0;
    uint32_t mountsTakeOrderTarget = 1;  // mounts first try the order's target
    void* hitIndicatorSprite = nullptr;  // a CGMan object; 0 or 1 means none

  protected:
    SlgUnit(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record)
        : SlgActor(owner, kindCode, record, 1, 1) {}
    friend class SlgActor;
};

[[nodiscard]] inline bool IsUnitKind(uint8_t kind) {
    return kind >= kUnitKindFirst && kind <= kWideUnitKindLast;
}

}  // namespace kivo::game
