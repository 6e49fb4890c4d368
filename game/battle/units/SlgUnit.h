// SlgUnit: the battle unit base. A unit is an actor built from a unit record and a pilot record
// (UnitRecord.h); it owns the battle-heap arrays of those records (messages, parts, extra
// models, unit mounts) and its order objects. It carries the unit's identity, side, hit points
// and the sums that the result reads, and the damage, repair, order and suspend operations that
// weapons, orders, the HUD and the battle demo call.
//
// Virtual slots: 0..15 are SlgActor's, then 16 IsSpecialBusy, 17 GetSpecialMaxRange,
// 18 GetSpecialMinRange and 19 SetFogState; nothing else of a unit is virtual.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/battle/actors/SlgActor.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/units/UnitTuning.h"
#include "game/battle/world/UnitGrid.h"

namespace kivo::game {

class SlgOrder;

// Units have kinds 0x40 and up; the world's unit walks stop above kUnitKindLast (or above
// kWideUnitKindLast for the widest unit kinds).
constexpr uint8_t kUnitKindFirst = 0x40;
constexpr uint8_t kUnitKindLast = 0x7F;
constexpr uint8_t kWideUnitKindLast = 0x8F;
// The last object kind of the chain's group 5 (the kinds a fighter scans for targets).
constexpr uint8_t kLastGroup5Kind = 0x5F;
// Side codes above this are not armies (neutral objects); they never fight.
constexpr uint16_t kLastRealSide = 0x80;
constexpr int kMaxWaypoints = 64;
constexpr uint32_t kGaugeMax = 10000;
constexpr uint32_t kNoOrderState = 8;

// State flag bits.
constexpr uint32_t kUnitTimeLimitPassed = 0x10;
constexpr uint32_t kUnitDamageable = 0x20;

// What a unit constructor receives besides the world (SpawnUnit fills it).
struct UnitSpawnArgs {
    UnitRecord* record = nullptr;    // arrays taken over by the unit
    // The mounts' descriptions (emptied by the unit); null: no weapons.
    std::vector<WeaponDescription>* weapons = nullptr;
    PilotRecord* pilot = nullptr;    // arrays taken over by the unit
    SlgHandle* memberSlot = nullptr; // fighters: receives the unit's handle; null: none
    uint32_t spawnCounter = 0;
    uint32_t playerFlag = 0;
};

class SlgUnit : public SlgActor {
  public:
    SlgUnit* CastToUnit() override { return this; }
    // A registered plain unit of `kind` without a record (tests and tools), or null when the heap
    // or the object table is full.
    static SlgUnit* Create(SlgWorld* world, uint8_t kind, ActorSpawnRecord* record);
    // Adds the blast zone of the unit's model, frees the owned arrays and orders.
    ~SlgUnit() override;

    virtual uint32_t IsSpecialBusy() { return 0; }
    virtual float GetSpecialMaxRange() { return tuning.specialMaxRange; }
    virtual float GetSpecialMinRange() { return tuning.specialMinRange; }
    // Stores the state; the model's fog follows it when it changes.
    virtual void SetFogState(uint32_t on);
    // The unit's model, then the order being given: its cursor shape and arrow.
    void Render() override;

    // Fighter type codes: 0x10xx with the low six bits in 1..32.
    [[nodiscard]] uint32_t IsFighterType() const;
    [[nodiscard]] bool IsFighterClass() const { return (typeCode & 0xF000u) == 0x1000u; }
    // The player flies this unit: its id is the world's player unit id.
    [[nodiscard]] bool IsPlayerFlown() const;
    // Same camp group (high nibble), both real sides (<= 128), and this unit a fighter
    // 0x1001..0x1020.
    [[nodiscard]] uint32_t IsWingmateOf(uint16_t otherSideCode) const;
    // Both real sides and different camps (bit 0x10).
    [[nodiscard]] uint32_t IsHostileTo(uint16_t otherSideCode) const;
    // Both real sides and the same camp.
    [[nodiscard]] uint32_t IsFriendlyTo(uint16_t otherSideCode) const;
    // In the battle: the life clock has started (a delayed entry counts up from below 0).
    [[nodiscard]] bool IsInBattle() const { return lifeClock >= 0.0f; }

    // ---- Damage --------------------------------------------------------------------------------
    // 3 above 50 %, 2 above 30 %, 1 above 10 % of the maximum, else 0 (also for a maximum of 0).
    [[nodiscard]] uint32_t GetDamageLevel() const;
    // Nothing (0) during an event pause, without the damageable flag or while invulnerable. Else
    // takes `amount` off the hit points; 1 when that emptied them. A surviving unit reports a
    // worse band, or the start of its 40-second report cycle within `window` seconds.
    uint32_t ApplyDamage(uint32_t amount, float window);
    void AddDamageDealt(uint32_t amount);
    void AddDamageTaken(uint32_t amount);
    void GetDefence(float* outDefence, float* outScale, float* outLowHealth) const;
    [[nodiscard]] float GetAttackValue() const;
    // Every mount's cooldown set so high that it cannot fire; rearming gives disabled mounts
    // their fire interval back.
    void DisableAllWeapons();
    void RearmWeapons();
    // Hit points += amount, capped at the maximum.
    void Repair(uint32_t amount);
    // Takes `amount` off the attack gauge: 0 when the gauge was above it, else the gauge
    // becomes 0 and the answer is 1.
    uint32_t ConsumeSpecialGauge(uint32_t amount) {
        if (specialGauge > amount) {
            specialGauge -= amount;
            return 0;
        }
        specialGauge = 0;
        return 1;
    }
    // Takes `amount` off the energy, never below 0.
    void ConsumeEnergy(uint32_t amount) { energy = energy >= amount ? energy - amount : 0; }
    // 1 while the destruction sequence runs.
    [[nodiscard]] uint32_t IsDying() const { return dyingTimer > 0.0f ? 1 : 0; }
    void SetDamageEffect(float level);
    void Push(const Vec3& vector, float strength, uint32_t flag);
    void PushAtPoint(const Vec3& direction, const Vec3& hitPoint, float strength, uint32_t flag);
    void Knock(const Vec3& direction, float strength1, float strength2, float angle1,
               float angle2, float angle3);
    // Picks the message variant of `event` (1..28) by weight and hands it to the world's message
    // window, which marks it said when it takes it.
    void Speak(uint32_t event);
    void MarkMessageSaid(uint32_t message, int32_t variant);

    // ---- Orders -----------------------------------------------------------------------------------
    // A player order 0..17: 0 drops the order being given; 1..10 need the unit's order mask.
    // Nonzero when the unit took it.
    uint32_t AcceptOrder(uint32_t order);
    // The state of the order being given; kNoOrderState without one.
    [[nodiscard]] uint32_t GetOrderState() const;
    [[nodiscard]] SlgHandle GetTargetHandle() const;
    // Operation 5 of the current order (override, else primary): its goal; 0 without an order.
    uint32_t GetOrderTarget(Vec3* out) const;
    // The primary order becomes one of the stage's kind `stageOrder` (0 .. 8).
    void StartInitialOrder();
    // Replaces the primary order (owned; null clears it).
    void SetPrimaryOrder(SlgOrder* order);
    // The field grid while an order is being given: fades it in (on 1) when the order starts to
    // wait for its target, out (on 0) when it is given or dropped.
    void SetHighlight(uint32_t on);
    // Ends the order being given (given: it runs as the override; else it is dropped), with the
    // selection and the grid as they were before it.
    void EndCommandedOrder(bool given);
    void Suspend(uint32_t dropOrders);
    void Resume();

    // ---- Battle screen duties (UnitHud.cpp), run by the unit's update -------------------------
    // Once the unit list exists, hands it an entry for this unit wearing its category tab's
    // looks; true once done (also for a unit the list does not take).
    bool SignInToShortcutPanel();
    // While the unit carries out a move or attack order of the player's side, the radar shows the
    // segment to the order's goal, in the unit's own blip colour.
    void ShowOrderTrack(const Vec3& goal);
    // Offers the unit as the hover target while its projected position lies within
    // kHoverReachPixels of the pointer.
    void OfferAsHoverTarget();
    // Opens the order menu for the command unit at the pointer when its row was right-clicked
    // or a right click reached the field; true when it opened.
    bool OpenOrderMenuIfAsked();
    // Carries out the order the menu left in the order request, as the order keys would.
    void TakeMenuOrder();
    static constexpr float kHoverReachPixels = 16.0f;

    // ---- Result, markers ------------------------------------------------------------------------
    void FillResultRecord(std::array<uint32_t, 4>* record) const;
    void HideMarkers();
    // The destruction: wreck pieces, sparks, fragments, streaks, a shock wave; the fighter tallies.
    void BreakApart();
    // The world matrix of a frame of the unit's model; 0 when it cannot be read.
    uint32_t GetBarrelPose(uint32_t frame, Vec3* framePosition, Vec3* second, float* a, float* b,
                           uint32_t flag) const;
    // Selection's view of the unit: 1 shows the unit as not selected, 0 as selected.
    void SetShownState(uint32_t state) { shownState = state; }

    uint16_t unitId = 0;
    uint16_t typeCode = 0;
    uint16_t sideCode = 0;
    uint16_t categoryWord = 0;
    uint16_t classWord = 0;
    uint32_t hitPoints = 0;
    uint32_t maxHitPoints = 0;
    uint32_t energy = 0;
    uint32_t gaugeMax = kGaugeMax;
    uint32_t specialGauge = 0;
    uint32_t gaugeLock = 0;
    float specialTimer = 0.0f;
    uint32_t ammunition = 0;
    uint32_t specialActive = 0;
    uint32_t specialRequested = 0;
    uint32_t stateFlags = 0;
    uint32_t invulnerable = 0;
    uint32_t damageReportLevel = 3;
    uint32_t damageTaken = 0;
    uint32_t damageDealt = 0;
    uint32_t friendlyDamage = 0;
    uint32_t killCount = 0;
    uint32_t killPoints = 0;
    SlgHandle lastAttacker;
    uint32_t onTarget = 0;
    uint32_t wasHit = 0;
    float damageLevel = 0.0f;  // set by hits, falls by 1.5 per second
    float hitIndicatorLevel = 0.0f;
    float dyingTimer = 0.0f;   // above 0 while the destruction runs
    float lifeValue = 0.0f;    // negative: gone
    float modelAlpha = 1.0f;
    float displaySize = 0.0f;  // the close-up view's scale
    uint32_t modeWord = 0;     // 512 while suspended
    float commandDistance = 0.0f;  // distance to the command unit, set when an order starts
    float timeLimit = 0.0f;
    float unitClock = 0.0f;
    float levelTarget = 1.0f;
    float level = 1.0f;
    uint32_t isPlayerUnit = 0;
    float attackRangeMax = 0.0f;
    uint32_t drawRank = 0;
    uint32_t hudHighlight = 0;  // 1 while the pointer is on the unit's shortcut row
    // What the shortcut panel reads: the second gauge, the charge value, the icon kind; and the
    // request, raised by a right click on the unit's row, to open the order menu.
    uint32_t secondGauge = 0;
    uint32_t secondGaugeMax = 0;
    uint32_t chargeValue = 0;
    uint32_t iconKind = 0;
    uint32_t menuRequest = 0;
    uint32_t shortcutSignedIn = 0;  // the unit list has had its entry
    uint32_t fogState = 1;
    uint32_t shownState = 1;
    uint32_t lastOrder = 0;  // the last player order taken

    SlgOrder* primaryOrder = nullptr;
    SlgOrder* commandedOrder = nullptr;  // the order being given
    SlgOrder* overrideOrder = nullptr;
    uint32_t orderRequest = kNoOrderState;
    uint32_t orderPending = 0;
    uint32_t stageOrder = 0;       // StageOrder of the record, or 8 (follow the squad leader)
    uint16_t stageTargetId = 0xFFFF;

    std::array<Vec3, kMaxWaypoints> waypoints{};
    uint32_t waypointCount = 0;
    std::array<void*, 3> markerObjects{};  // 2D objects; 0 or 1 means none
    SlgHandle markerHandle;                // a fighter's marker
    uint32_t mountCount = 0;
    WeaponMount** mounts = nullptr;        // battle heap
    D3DXMATRIX mountMatrix = IdentityMatrix();  // the unit view's eye mount, in the unit's frame
    float lookDistance = 0.0f;                  // the unit view looks 10 times this far ahead

    UnitTuning tuning;
    Vec3 pushVector{0, 0, 0};
    uint32_t savedMode = 0;
    uint32_t savedFlags = 0;
    uint32_t spawnIndex = 0;
    uint32_t lastMessage = 0;
    int32_t lastVariant = -1;
    uint32_t spokenEvent = 0;  // the last event spoken
    uint32_t spokenCount = 0;

    // Taken from the records.
    std::array<UnitMessage, kUnitMessages> messages{};
    uint32_t partCount = 0;
    PartRecord* parts = nullptr;
    uint32_t extraModelCount = 0;
    Farhollow::Handle<Farhollow::tagModel>* extraModels = nullptr;
    RecordText* extraModelNames = nullptr;
    // The pilot's voices: file names, and per voice its speaker (0xFF: the unit itself).
    uint32_t namedValueCount = 0;
    std::array<char, 31>* namedValueNames = nullptr;
    uint32_t* namedValues = nullptr;
    // The pilot's message pictures; a message variant's first number picks its face.
    std::array<RecordText, 40> facePictures{};
    // What the machine info window shows: the machine's two pictures (definition rows 172 and
    // 174) and the pilot's two sheet portraits; the eight weapon slots' grades (rows 180 .. 187:
    // the letter 1 .. 5 in the third byte, 0 / 1 / 2 for plain / plus / minus in the first);
    // and the flag of row 188 that keeps the weapons and health undisclosed.
    std::array<RecordText, 4> sheetPictures{};
    std::array<uint32_t, 8> weaponSlots{};
    uint32_t undisclosed = 0;

    // ---- Weapons (WeaponUnitOps.cpp) -------------------------------------------------------------
    // 1 for the large categories 2 and 19.
    [[nodiscard]] uint32_t IsCategory2Or19() const;
    // The share of aimed decisions that the unit's shots turn into evasions.
    [[nodiscard]] float GetShotFactor() const;
    // Grows the charge gauge (not while locked), capped at the maximum; a full gauge restarts
    // the charged-attack timer.
    void AddSpecialGauge(uint32_t amount);
    // Flashes the hit indicator, which then fades.
    void FlashHitIndicator();
    // Enters a unit into the four-entry list of units this one has aimed a hit at.
    void AddEngagedUnit(const SlgHandle& target);

    static constexpr uint32_t kShotEngaged = 0x4;  // shotFlags: a shot was decided as a hit
    static constexpr uint32_t kShotMissed = 0x80;  // shotFlags: a shot was decided as evaded
    uint32_t shotFlags = 0;
    std::array<SlgHandle, 4> engagedUnits{};
    uint32_t engagedNext = 0;
    uint32_t mountsTakeOrderTarget = 1;  // mounts first try the order's target
    void* hitIndicatorSprite = nullptr;  // 2D object; 0 or 1 means none
    UnitGridEntry gridEntry;             // the world's unit grid keeps it

  protected:
    SlgUnit(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record)
        : SlgActor(owner, kindCode, record, 1, 1) {}
    // A unit from its records; `record` carries the placement.
    SlgUnit(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record,
            const UnitSpawnArgs& args);
    friend class SlgActor;

    // Per-frame unit bookkeeping: damage level, time limit, clocks and the blast-zone push.
    void UpdateUnitClocks(float dt);
    // Starts the destruction once hit points are gone; true while it runs.
    bool RunDestruction(float dt);

  private:
    // One mount per description (kind word 160); descriptions whose frames are missing are
    // dropped. The list is emptied.
    void BuildMounts(std::vector<WeaponDescription>& weapons);
    void TakeRecordArrays(UnitRecord* record, PilotRecord* pilot);
    void ReleaseOwnedArrays();
};

// Gives every battle-heap array of the records back (the records are then empty); for records
// no unit took.
void ReleaseRecordArrays(UnitRecord* record, PilotRecord* pilot);

// The spawn record of a unit from its placement: position, orientation, start speed and delay.
[[nodiscard]] ActorSpawnRecord MakeUnitActorRecord(const UnitRecord& record,
                                                   const UnitTuning& tuning);

// dynamic_cast<SlgUnit*> for the per-frame loops (null stays null).
[[nodiscard]] inline SlgUnit* UnitCast(SlgObject* o) { return o != nullptr ? o->CastToUnit() : nullptr; }
[[nodiscard]] inline const SlgUnit* UnitCast(const SlgObject* o) {
    return o != nullptr ? const_cast<SlgObject*>(o)->CastToUnit() : nullptr;
}

[[nodiscard]] inline bool IsUnitKind(uint8_t kind) {
    return kind >= kUnitKindFirst && kind <= kWideUnitKindLast;
}

// The object as a unit; null when there is none or it is of another kind.
[[nodiscard]] inline SlgUnit* AsUnit(SlgObject* object) {
    return object != nullptr && IsUnitKind(object->kind) ? static_cast<SlgUnit*>(object) : nullptr;
}

}  // namespace kivo::game
