/*
 * Turns a unit record and a pilot record into a live battle unit and handles its hits, repairs,
 * knocks, speech and side tests. The constructor takes over the records' heap arrays, copies
 * identity and limits, builds the weapon mounts and ends by starting the first order; the
 * destructor gives all that back and leaves a blast zone behind. Damage runs from ApplyDamage
 * through GetDamageLevel to Speak, which picks a message variant and sends a request to the
 * message window. Damage sums and kill counters build up in the unit until FillResultRecord turns
 * them into scores.
 */
#include "game/battle/units/SlgUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/hud/MessageWindow.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/FighterMarker.h"
#include "game/battle/units/SlgOrder.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/units/WeaponRows.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

namespace {

// A unit reports its damage band once per cycle; the low four bits of its id offset the phase.
constexpr float kReportCycle = 40.0f;
// Seconds of phase per id step, so units hit at the same moment do not all report together: id 3
// is shifted by 18 seconds, id 7 by 42, which wraps to 2.
constexpr float kReportPhaseStep = 6.0f;
constexpr uint32_t kFrameBits = 0xC0000000u;  // a message's frame requests
constexpr uint32_t kMaxPilotVoices = 64;      // the pilot reader's longest list

// The limit itself counts as a real side, so 0x80 passes and 0x81 does not.
bool BothRealSides(uint16_t a, uint16_t b) { return a <= kLastRealSide && b <= kLastRealSide; }

// Clears pointer and count together, because Speak tests both before it reads a variant.
void FreeMessages(std::array<UnitMessage, kUnitMessages>& messages) {
    for (UnitMessage& m : messages) {
        BattleFree(m.variants);
        m.variants = nullptr;
        m.variantCount = 0;
    }
}

}  // namespace

// Only the damageable flag is set here. Hit points stay 0, so the first ApplyDamage answers 1
// unless the caller sets them before.
SlgUnit* SlgUnit::Create(SlgWorld* world, uint8_t kind, ActorSpawnRecord* record) {
    SlgUnit* unit = CreateRegistered<SlgUnit>(world, kind, record);
    if (unit != nullptr) unit->stateFlags = kUnitDamageable;
    return unit;
}

// Must run before the unit is constructed from the same record: the constructor clears u60, and a
// record made after that would no longer ask for a model copy. A placement value of 5 gives a
// start time of -5.
ActorSpawnRecord MakeUnitActorRecord(const UnitRecord& record, const UnitTuning& tuning) {
    ActorSpawnRecord a;
    a.position = record.placementPosition;
    a.orientation = record.placementMatrix;
    a.speed = tuning.cruiseSpeed;
    a.acceleration = tuning.acceleration;
    // The first placement value delays the unit's entry by that many seconds.
    a.startTime = record.placementValues[0] > 0.0f ? -record.placementValues[0] : 0.0f;
    a.lifetime = -1.0f;
    a.markerWidth = 30.0f;
    a.markerHeight = 30.0f;
    a.colour = record.u15;
    if (!record.u60.IsNull()) {
        a.copyModel = 1;
        a.sourceModel = record.u60;
    }
    return a;
}

SlgUnit::SlgUnit(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record,
                 const UnitSpawnArgs& args)
    : SlgActor(owner, kindCode, record, 1, 1) {
    UnitRecord& r = *args.record;
    tuning = ReadUnitTuning(r);
    // Taken before the registration check, so the arrays already belong to the unit when the
    // constructor leaves early, and the destructor frees them.
    TakeRecordArrays(args.record, args.pilot);
    if (handle.IsEmpty()) return;  // not registered: the creator deletes the unit

    unitId = r.unitId;
    typeCode = r.typeCode;
    sideCode = static_cast<uint16_t>(r.value[3]);
    categoryWord = static_cast<uint16_t>(r.value[4]);
    // The class is the type's high byte: 0x10 fighters, 0x11 large craft, 0x20, 0x35 ...
    classWord = static_cast<uint16_t>(r.typeCode >> 8);
    sheetPictures[0] = r.text[172];
    sheetPictures[1] = r.text[174];
    weaponSlots = r.grades;
    undisclosed = r.value[188] != 0.0f ? 1 : 0;
    maxHitPoints = hitPoints = r.scoreValue;
    energy = r.secondValue;
    stateFlags = r.entryFlags;
    timeLimit = r.entryValue;
    isPlayerUnit = args.playerFlag;
    spawnIndex = args.spawnCounter;
    ammunition = tuning.ammunition;
    attackRangeMax = tuning.attackRangeMax;
    displaySize = tuning.displaySize;
    // Units cruise at the definition's speed at most and may come to a stop.
    maxSpeed = tuning.cruiseSpeed;
    minSpeed = 0.0f;
    // The definition may give the acceleration with either sign; the unit keeps its magnitude.
    acceleration = std::fabs(tuning.acceleration);
    // Units with no cruise speed get no boundary check.
    boundaryCheck = tuning.cruiseSpeed > 0.0f ? 1 : 0;
    // Waypoints beyond kEntryWaypoints are dropped, which also bounds the copy loop below.
    waypointCount = r.waypointCount > kEntryWaypoints ? kEntryWaypoints : r.waypointCount;
    for (uint32_t i = 0; i < waypointCount; ++i) waypoints[i] = r.waypoints[i];
    stageOrder = r.order;
    stageTargetId = r.targetId;
    if (args.memberSlot != nullptr) *args.memberSlot = handle;
    // A list handed in by the caller comes back empty, since BuildMounts clears it.
    if (args.weapons != nullptr) {
        BuildMounts(*args.weapons);
    } else {
        // A unit from the stage: its definition's weapon entries become its mounts.
        std::vector<WeaponDescription> described = DescribeWeapons(r);
        BuildMounts(described);
    }

    // The definition's own model handles: the unit shows its copy of row 60's model.
    if (Farhollow::CMObjMgr* objects = world->objectManager; objects != nullptr) {
        // Has to stay behind the base constructor, which was given row 60's handle as the source
        // of its copy.
        for (auto* m : {&r.u60, &r.u64, &r.u67}) {
            if (!m->IsNull()) objects->CloseMObj(*m);
        }
    }
    // Nulled even though the record lives on, so that nobody closes the same handles a second time
    // through it.
    r.u60 = r.u64 = r.u67 = Farhollow::Handle<Farhollow::tagModel>{};
    // Every mount holds its own copies of its trails' flame and glow models.
    CloseWeaponTrailModels(r, world->objectManager);
    // A fighter's screen marker; the unit keeps only its handle and feeds it every frame.
    if (IsFighterClass()) {
        const FighterMarkerLayout layout =
            world->specialParams != nullptr ? MarkerLayoutOf(*world->specialParams)
                                            : FighterMarkerLayout{};
        if (FighterMarker* marker = FighterMarker::Create(world, handle, layout)) {
            markerHandle = marker->handle;
        }
    }
    // Comes last because the order is chosen by stageOrder, and the target id and waypoints should
    // be in place by then.
    StartInitialOrder();
}

// The model is measured first, while this object still has it open. The order objects and mounts
// go next, and the arrays taken from the records last.
SlgUnit::~SlgUnit() {
    if (modelOpen == 1 && world->objectManager != nullptr) {
        Farhollow::CMObjMgr* objects = world->objectManager;
        XMath::Box box(0.0f);
        XMath::Sphere sphere(XMath::Vector3{0, 0, 0}, 0.0f);
        XMath::Matrix frame{};
        objects->GetBoundaryBox(model, box);
        objects->GetBoundarySphere(model, sphere);
        objects->GetWorldMatrix(model, frame);
        // The zone is the box made symmetric, widened for large units.
        const float scale = categoryWord == 2 || categoryWord == 19 ? 24.0f : 8.0f;
        // The larger magnitude of each axis counts: a box from -2 to 3 in x gives a half size of
        // 24 at scale 8, or 72 at scale 24, so the zone reaches equally far both ways.
        const Vec3 half(std::fmax(std::fabs(box.min.x), std::fabs(box.max.x)) * scale,
                        std::fmax(std::fabs(box.min.y), std::fabs(box.max.y)) * scale,
                        std::fmax(std::fabs(box.min.z), std::fabs(box.max.z)) * scale);
        world->AddBlastZone(half, -half, FromEngineMatrix(frame), sphere.radius);
    }
    // The marker is a world object of its own, so it is looked up by handle and flagged as
    // finished, not deleted here.
    if (SlgObject* marker = world->GetObject(markerHandle); marker != nullptr) {
        marker->finished = 1;
    }
    // The mounts are deleted one by one before the array, which holds nothing but their pointers.
    for (uint32_t i = 0; i < mountCount; ++i) delete mounts[i];
    BattleFree(mounts);
    mounts = nullptr;
    mountCount = 0;
    if (commandedOrder != nullptr) SetHighlight(0);  // the grid its order showed goes with it
    delete commandedOrder;
    delete overrideOrder;
    delete primaryOrder;
    commandedOrder = overrideOrder = primaryOrder = nullptr;
    ReleaseOwnedArrays();
}

// The array has room for every description, but mountCount counts the mounts really made, so the
// filled entries are contiguous: five descriptions with one refused leave four entries and no gap.
// Loops over the mounts therefore need no null test. If the allocation fails the unit has no
// mounts, and the list is cleared all the same.
void SlgUnit::BuildMounts(std::vector<WeaponDescription>& weapons) {
    if (!weapons.empty()) {
        mounts = static_cast<WeaponMount**>(BattleAlloc(weapons.size() * sizeof(WeaponMount*)));
    }
    for (WeaponDescription& d : weapons) {
        if (mounts == nullptr) break;
        d.owner = this;
        // A mount whose frames the model lacks is left out.
        if (WeaponMount* m = WeaponMount::Create(world, kWeaponMountKind, d); m != nullptr) {
            mounts[mountCount++] = m;
        }
    }
    weapons.clear();
}

void SlgUnit::DisableAllWeapons() {
    for (uint32_t i = 0; i < mountCount; ++i) mounts[i]->cooldown = kWeaponsDisabled;
}

// Told apart by size alone: a cooldown above 10000 means disabled, so kWeaponsDisabled must stay
// above that and real fire intervals below. A mount that is merely reloading keeps its remaining
// time, while a rearmed one gets a full interval.
void SlgUnit::RearmWeapons() {
    for (uint32_t i = 0; i < mountCount; ++i) {
        if (mounts[i]->cooldown > 10000.0f) mounts[i]->cooldown = mounts[i]->params.fireInterval;
    }
}

// Moves ownership: each pointer is copied and then cleared in the record, so freeing the record
// later does not free the unit's arrays. Old pointers in the unit are overwritten without being
// freed, so it is meant for a unit that holds none yet. Either argument may be null.
void SlgUnit::TakeRecordArrays(UnitRecord* record, PilotRecord* pilot) {
    if (record != nullptr) {
        messages = record->messages;
        // The assignment above copied only the variant pointers, so for a moment both sides hold
        // them; this loop leaves the unit as the sole owner.
        for (UnitMessage& m : record->messages) {
            m.variants = nullptr;
            m.variantCount = 0;
        }
        partCount = record->partCount;
        parts = record->parts;
        extraModelCount = record->extraModelCount;
        extraModels = record->extraModels;
        extraModelNames = record->extraModelNames;
        record->parts = nullptr;
        record->partCount = 0;
        record->extraModels = nullptr;
        record->extraModelNames = nullptr;
        record->extraModelCount = 0;
    }
    if (pilot != nullptr) {
        // Pictures are plain values and are copied, so the pilot record keeps its own. Entries 0
        // and 1 of sheetPictures come from the unit record in the constructor.
        facePictures = pilot->messagePictures;
        sheetPictures[2] = pilot->portraitB;
        sheetPictures[3] = pilot->portraitC;
        namedValueCount = pilot->namedValueCount;
        namedValueNames = pilot->namedValueNames;
        namedValues = pilot->namedValues;
        pilot->namedValueNames = nullptr;
        pilot->namedValues = nullptr;
        pilot->namedValueCount = 0;
    }
}

void SlgUnit::ReleaseOwnedArrays() {
    FreeMessages(messages);
    BattleFree(parts);
    parts = nullptr;
    // The models must be closed while the array with their handles still exists.
    if (extraModels != nullptr && world->objectManager != nullptr) {
        for (uint32_t i = 0; i < extraModelCount; ++i) {
            if (!extraModels[i].IsNull()) world->objectManager->CloseMObj(extraModels[i]);
        }
    }
    BattleFree(extraModels);
    BattleFree(extraModelNames);
    extraModels = nullptr;
    extraModelNames = nullptr;
    BattleFree(namedValueNames);
    BattleFree(namedValues);
    namedValueNames = nullptr;
    namedValues = nullptr;
}

void ReleaseRecordArrays(UnitRecord* record, PilotRecord* pilot) {
    if (record != nullptr) FreeUnitRecordArrays(*record);
    if (pilot != nullptr) FreePilotRecordArrays(*pilot);
}

void SlgUnit::Render() {
    SlgActor::Render();
    if (commandedOrder != nullptr) commandedOrder->Render();
}

// The state is stored even when no model is open, and a repeated call with the same value returns
// early, so the model's fog is touched only on a change. fogState starts at 1, which makes a first
// call with 1 do nothing.
void SlgUnit::SetFogState(uint32_t on) {
    if (on == fogState) return;
    fogState = on;
    if (modelOpen == 1 && world->mainScene != nullptr) {
        world->mainScene->SetFogParam(model, on != 0, nullptr, nullptr, nullptr);
    }
}

bool SlgUnit::IsPlayerFlown() const {
    // The -1 test has to come first: cut to 16 bits, -1 becomes 0xFFFF and would match a unit with
    // that id.
    return world->playerUnitId != -1 && unitId == static_cast<uint16_t>(world->playerUnitId);
}

// Bits 6 and 7 of the type are ignored: 0x1041 has slot 1 and counts, 0x1040 has slot 0 and does
// not. IsWingmateOf is stricter and accepts only 0x1001 to 0x1020.
uint32_t SlgUnit::IsFighterType() const {
    const uint32_t slot = typeCode & 63u;
    return (typeCode & 0xFF00u) == 0x1000u && slot >= 1 && slot <= 32 ? 1 : 0;
}

// Sides 0x12 and 0x15 share the high nibble and match; 0x12 and 0x22 do not. Only this unit's type
// is tested, so the answer can differ when asked from the other side.
uint32_t SlgUnit::IsWingmateOf(uint16_t otherSideCode) const {
    return BothRealSides(sideCode, otherSideCode) && ((sideCode ^ otherSideCode) & 0xF0u) == 0 &&
                   typeCode >= 0x1001 && typeCode <= 0x1020
               ? 1
               : 0;
}

// A single bit separates the camps: 0x12 and 0x22 are hostile, 0x12 and 0x32 friendly though not
// wingmates. With a side above 0x80 both this and IsFriendlyTo answer 0, so one is not the
// negation of the other.
uint32_t SlgUnit::IsHostileTo(uint16_t otherSideCode) const {
    return BothRealSides(sideCode, otherSideCode) && ((sideCode ^ otherSideCode) & 0x10u) != 0
               ? 1
               : 0;
}

uint32_t SlgUnit::IsFriendlyTo(uint16_t otherSideCode) const {
    return BothRealSides(sideCode, otherSideCode) && ((sideCode ^ otherSideCode) & 0x10u) == 0
               ? 1
               : 0;
}

// The percentage is cut to a whole number before the comparisons: 509 of 1000 becomes 50 and gives
// 2, while 600 gives 3.
uint32_t SlgUnit::GetDamageLevel() const {
    if (maxHitPoints == 0) return 0;
    const auto p = static_cast<uint32_t>(static_cast<double>(hitPoints) /
                                         static_cast<double>(maxHitPoints) * 100.0);
    return p > 50 ? 3 : p > 30 ? 2 : p > 10 ? 1 : 0;
}

uint32_t SlgUnit::ApplyDamage(uint32_t amount, float window) {
    if (world->eventPause != 0 || (stateFlags & kUnitDamageable) == 0 || invulnerable != 0) {
        return 0;
    }
    // Compared before subtracting, because the unsigned hit points would wrap below zero. A unit
    // already at 0 answers 1 again on each further hit.
    if (hitPoints <= amount) {
        hitPoints = 0;
        return 1;
    }
    hitPoints -= amount;
    float x = static_cast<float>(unitId & 15) * kReportPhaseStep + lifeClock;
    // Places the hit in the unit's report cycle. For id 3 at life clock 25 the sum is 18 + 25 =
    // 43, which wraps to 3; with a window of 5 that lies inside the cycle's start and triggers a
    // report.
    if (x > kReportCycle) x = std::fmod(x, kReportCycle);
    const uint32_t band = GetDamageLevel();
    if (damageReportLevel > band || x - window < 0.0f) {
        static constexpr uint32_t kBandMessage[3] = {14, 13, 12};
        // Band 3 has no message and would index past the table. Bands 2, 1 and 0 speak events 12,
        // 13 and 14.
        if (band < 3) Speak(kBandMessage[band]);
    }
    // Stored on every survived hit, also when the band has risen after a repair, so a later drop
    // is reported anew.
    damageReportLevel = band;
    return 0;
}

// The conditions are those of the dealing unit itself: while it is invulnerable, its hits add
// nothing to its score.
void SlgUnit::AddDamageDealt(uint32_t amount) {
    if (world->eventPause != 0 || (stateFlags & kUnitDamageable) == 0 || invulnerable != 0) return;
    damageDealt += amount;
}

void SlgUnit::AddDamageTaken(uint32_t amount) {
    if (world->eventPause != 0 || (stateFlags & kUnitDamageable) == 0 || invulnerable != 0) return;
    damageTaken += amount;
}

// The full-gauge factor needs specialGauge to equal kGaugeMax exactly, so whatever fills the gauge
// must cap it there. The low-health factor is handed out without a look at the hit points;
// applying it is up to the caller.
void SlgUnit::GetDefence(float* outDefence, float* outScale, float* outLowHealth) const {
    *outDefence = tuning.defence;
    *outScale = specialGauge == kGaugeMax ? tuning.defenceFactorFull : tuning.defenceFactor;
    *outLowHealth = tuning.lowHealthFactor;
}

float SlgUnit::GetAttackValue() const {
    return specialGauge == kGaugeMax ? tuning.attackValueFull : tuning.attackValue;
}

void SlgUnit::Repair(uint32_t amount) {
    // Summed in 64 bits so that a huge amount, used as a full repair, is capped at the maximum
    // instead of wrapping to a small value.
    const uint64_t sum = static_cast<uint64_t>(hitPoints) + amount;
    hitPoints = sum > maxHitPoints ? maxHitPoints : static_cast<uint32_t>(sum);
    // A negative effect id means the unit has no repair effect.
    if (world->effect != nullptr && tuning.repairEffectId >= 0) {
        const auto effect = world->effect->Create(static_cast<unsigned long>(tuning.repairEffectId));
        world->effect->SetWorldMatrix(effect, ToEngineMatrix(WorldMatrix()));
    }
}

void SlgUnit::SetDamageEffect(float alpha) {
    if (world->effect == nullptr || tuning.damageEffectId < 0) return;
    const SlgCamera* camera = world->activeCamera;
    if (camera != nullptr && camera->cameraMode != 0 && SameObject(camera->trackHandle, handle)) {
        return;  // the view is inside this unit
    }
    const auto effect = world->effect->Create(static_cast<unsigned long>(tuning.damageEffectId));
    world->effect->SetWorldMatrix(effect, ToEngineMatrix(WorldMatrix()));
    world->effect->SetAlpha(effect, alpha);
}

// Only adds to pushVector and moves nothing, so several pushes add up. The vector's own length
// counts here; PushAtPoint and Knock normalize first so that strength alone sets the size.
void SlgUnit::Push(const Vec3& vector, float strength, uint32_t /*flag*/) {
    pushVector += vector * strength;
}

void SlgUnit::PushAtPoint(const Vec3& direction, const Vec3& /*hitPoint*/, float strength,
                          uint32_t flag) {
    Push(Normalize(direction), strength, flag);
}

// A random value of 0.75 with an angle1 of 0.4 gives (0.75 - 0.5) * 2 * 0.4 = 0.2 radians. The
// random number is drawn even for an angle1 of 0, so the world's sequence advances by one on each
// knock.
void SlgUnit::Knock(const Vec3& direction, float strength1, float strength2, float angle1,
                    float /*angle2*/, float /*angle3*/) {
    Push(Normalize(direction), strength1 + strength2, 0);
    // The hit turns the unit about its up axis by a random part of angle1 either way.
    const float turn = (world->NextRandom() - 0.5f) * 2.0f * angle1;
    if (turn == 0.0f) return;
    D3DXMATRIX spin, turned;
    const Vec3 up = Row(orientation, 1);
    D3DXMatrixRotationAxis(&spin, &up, turn);
    // D3DX matrices act on row vectors, so the right-hand factor applies last. The axis is the up
    // row in the outer frame, hence the spin stands on the right.
    D3DXMatrixMultiply(&turned, &orientation, &spin);
    orientation = turned;
}

// The event and the count are recorded before any check, so they also cover events for which the
// unit has no message.
void SlgUnit::Speak(uint32_t event) {
    spokenEvent = event;
    spokenCount += 1;
    if (event == 0 || event >= kUnitMessages) return;
    const UnitMessage& m = messages[event];
    if (m.variantCount == 0 || m.variants == nullptr) return;
    // A variant by weight; weights given as "always" (1.0 outside the sum) win outright.
    int32_t chosen = 0;
    // With weights 3 and 1 (sum 4), a random 0.5 gives 2, and 2 - 3 is below 0, so variant 0 wins;
    // 0.8 gives 3.2, leaves 0.2 after the first and picks variant 1. If rounding keeps the rest at
    // or above 0, the last variant stands.
    float pick = world->NextRandom() * m.weightSum;
    for (uint32_t i = 0; i < m.variantCount; ++i) {
        chosen = static_cast<int32_t>(i);
        pick -= m.variants[i].weight;
        if (pick < 0.0f) break;
    }
    const stagerec::MessageVariant& v = m.variants[chosen];

    // The window copies every text (the voice's file name included) when it takes the request.
    const char* voices[kMaxPilotVoices];
    const uint32_t voiceCount =
        namedValueNames != nullptr ? std::min(namedValueCount, kMaxPilotVoices) : 0;
    // These pointers lead into the unit's own name array and the list itself is on the stack, so
    // the request is valid only during the call below.
    for (uint32_t i = 0; i < voiceCount; ++i) voices[i] = namedValueNames[i].data();
    const uint32_t voice = v.numberB;
    MessageRequest request;
    request.line1 = v.line1;
    request.line2 = v.line2;
    request.facePath = v.numberA < facePictures.size() ? facePictures[v.numberA].s : "";
    // The message's priority; the variant's flag word chooses the frames (bits 30 and 31).
    request.priority = (m.messageWord & ~kFrameBits) |
                       (static_cast<uint32_t>(v.variantWord) & kFrameBits);
    request.colour = m.colour;
    request.voiceNames = voiceCount != 0 ? voices : nullptr;
    request.voiceIndex = voice;
    request.voiceCount = voiceCount;
    // A voice index past the list, or a missing speaker table, counts as 0xFF, and the unit then
    // speaks under its own id.
    const uint32_t entry = voice < voiceCount && namedValues != nullptr ? namedValues[voice] : 0xFF;
    request.speakerId = entry == 0xFF ? unitId : entry;
    request.unit = handle;
    request.message = event;
    request.variant = static_cast<uint32_t>(chosen);
    (void)RequestBattleMessage(*world, request);
}

// Records what was really taken, in contrast to spokenEvent, which Speak sets on every attempt. A
// variant of -1 changes nothing.
void SlgUnit::MarkMessageSaid(uint32_t message, int32_t variant) {
    if (message >= kUnitMessages || variant == -1) return;
    lastMessage = message;
    lastVariant = variant;
}

void SlgUnit::FillResultRecord(std::array<uint32_t, 4>* record) const {
    // Worked in doubles because the unsigned difference would wrap when more damage was taken than
    // dealt; a negative result scores 0. Dealt 500, taken 200 and a scale of 2 give 600; 3 kills
    // with 250 points give 3250, so the record is {3, 600, 3250, 3850}.
    const double d = (static_cast<double>(damageDealt) - static_cast<double>(damageTaken)) *
                     static_cast<double>(world->scoreScale);
    const uint32_t damageScore = d > 0.0 ? static_cast<uint32_t>(d) : 0;
    const uint32_t killScore = killCount * 1000 + killPoints;
    *record = {killCount, damageScore, killScore, damageScore + killScore};
}

void SlgUnit::HideMarkers() {
    for (void*& marker : markerObjects) {
        // Values 0 and 1 mean no object and stay as they are; real pointers are only forgotten
        // here, not released.
        if (reinterpret_cast<std::uintptr_t>(marker) > 1) marker = nullptr;
    }
    if (SlgObject* m = world->GetObject(markerHandle); m != nullptr) m->finished = 1;
    // With the handle cleared, the destructor no longer looks for this marker.
    markerHandle = SlgHandle{};
}

uint32_t SlgUnit::GetBarrelPose(uint32_t frame, Vec3* framePosition, Vec3* second, float* a, float* b,
                                uint32_t flag) const {
    // A failure here or at the frame lookup leaves all outputs untouched.
    if (modelOpen != 1 || world->objectManager == nullptr) return 0;
    XMath::Matrix m{};
    if (world->objectManager->GetFrameWorldMatrix(model, frame, m) != frame) return 0;  // answers the frame found
    *framePosition = Vec3(m.m[3][0], m.m[3][1], m.m[3][2]);
    // framePosition is already filled at this point, so a caller that passes flag 0 gets it along
    // with the answer 0. The answer 1 comes only with a target, and then the other three outputs
    // are set too.
    if (flag == 0) return 0;
    const auto* target = static_cast<const SlgActor*>(world->GetObject(GetTargetHandle()));
    if (target == nullptr) return 0;
    *second = target->position;
    *a = Length(target->position - *framePosition);
    *b = 0.0f;
    return 1;
}

}  // namespace kivo::game
