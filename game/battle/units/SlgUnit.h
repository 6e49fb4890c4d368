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
    // The order menu's request: an order code 0 .. 17 (8 none) that the unit takes up when
    // orderPending is 1.
    uint32_t orderRequest = 8;
    uint32_t orderPending = 0;
    // The message window's report that the unit's message `message` (variant `variant`) was
    // heard: kept as the unit's last message while message < 29 and variant is not -1.
    virtual void MarkMessageSaid(uint32_t message, int32_t variant) {
        if (message < 29 && variant != -1) {
            lastMessage = message;
            lastVariant = variant;
        }
    }
    uint32_t lastMessage = 0xFFFFFFFFu;
    int32_t lastVariant = -1;
    // What the shortcut panel reads and writes: the row highlight (1 while the pointer is on
    // the unit's row), the second gauge, the charge value, the icon kind and the request to open
    // the order menu at the unit's next update.
    uint32_t hudHighlight = 0;
    uint32_t secondGauge = 0;
    uint32_t secondGaugeMax = 0;
    uint32_t chargeValue = 0;
    uint32_t iconKind = 0;
    uint32_t menuRequest = 0;
    // The battle demo's hold: Suspend keeps the mode word and the state flags for Resume, sets
    // mode 512 and clears flags 0x2 and 0x4; the unit classes also drop their orders when asked.
    virtual void Suspend(uint32_t /*dropOrders*/) {
        savedMode = modeWord;
        savedFlags = stateFlags;
        modeWord = 512;
        stateFlags &= ~0x6u;
    }
    virtual void Resume() {
        modeWord = savedMode;
        stateFlags = savedFlags;
    }
    // Starts the order the stage gave the unit (the order classes provide it).
    virtual void StartInitialOrder() {}
    uint32_t savedMode = 0;
    uint32_t savedFlags = 0;
    float levelTarget = 1.0f;  // a ship's update approaches it
    float timeLimit = 0.0f;
    float commandDistance = 0.0f;  // distance to the command unit, set when an order starts
    void* orderObject = nullptr;
    std::array<void*, 3> markerObjects{};  // 2D objects; 0 or 1 means none
    D3DXMATRIX mountMatrix = IdentityMatrix();  // the unit view's eye mount, in the unit's frame
    float lookDistance = 0.0f;                  // the unit view looks 10 times this far ahead

  protected:
    SlgUnit(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record)
        : SlgActor(owner, kindCode, record, 1, 1) {}
    friend class SlgActor;
};

[[nodiscard]] inline bool IsUnitKind(uint8_t kind) {
    return kind >= kUnitKindFirst && kind <= kWideUnitKindLast;
}

}  // namespace kivo::game
