/*
 * Builds two drones with the fighter and steers them through attachCommand, reading their answers
 * from attachStatus. A start method ends in Launch, which sends drone 0; StateDeployed then waits
 * to send drone 1 or gives up when the target is lost, and StateBothOut runs until both are
 * docked. CopyStatus links the two arrays by turning a drone's own report into its standing
 * command. Weapons are silenced by the start methods and re-armed on leaving StateDeployed.
 */
#include "game/battle/units/fighters/SlgFighter_1002.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/SlgOrder.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/units/fighters/Drone.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

using namespace fighters;

namespace {

constexpr uint32_t kDrones = 2;
// The same number as kDroneReturning, so CopyStatus repeats the recall rather than changing it
// once the drone reports that it is on its way.
constexpr uint32_t kDroneRecall = 3;
constexpr uint32_t kOrderAttacking = 2;

// A one-entry attachment list (battle heap, taken over by the drone) copying `trail` with its
// pitch and light ranges off; null without a trail or heap.
AttachmentRecord** CopyTrail(SlgWorld* world, const AttachmentRecord* trail, uint32_t* count) {
    *count = 0;
    if (trail == nullptr) return nullptr;
    auto** list = static_cast<AttachmentRecord**>(BattleAlloc(sizeof(AttachmentRecord*)));
    void* block = BattleAlloc(sizeof(AttachmentRecord));
    // Both blocks are needed; if one allocation fails the other is released, and the null list
    // goes with a count of 0.
    if (list == nullptr || block == nullptr) {
        BattleFree(list);
        BattleFree(block);
        return nullptr;
    }
    auto* copy = new (block) AttachmentRecord(*trail);
    copy->pitchRange = 0;
    copy->lightRange = 0.0f;
    if (Farhollow::CMObjMgr* objects = world->objectManager) {
        // The plain record copy still holds the source's model handles, so each one in use is
        // replaced by a copy of the model for this drone.
        if (!trail->flameModel.IsNull()) copy->flameModel = objects->CopyMObj(trail->flameModel);
        if (!trail->glowModel.IsNull()) copy->glowModel = objects->CopyMObj(trail->glowModel);
    }
    list[0] = copy;
    *count = 1;
    return list;
}

}  // namespace

SlgFighter_1002* SlgFighter_1002::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgFighter_1002>(world, &record, args);
}

SlgFighter_1002::SlgFighter_1002(SlgWorld* owner, ActorSpawnRecord* record,
                                 const UnitSpawnArgs& args)
    : SpecialFighter(owner, record, args) {
    state = idleState = &SlgFighter::SpecialStateIdle;
    // The drones take this handle as their owner, so none are made when it is empty.
    if (handle.IsEmpty()) return;
    CreateDrones();
}

void SlgFighter_1002::CreateDrones() {
    const SpecialParams* p = ParamsOf(*this);
    if (p == nullptr) return;
    if (modelOpen == 1 && world->objectManager != nullptr) {
        attachFrame[0] = static_cast<uint32_t>(world->objectManager->GetFrameIndex(model, p->f1002MountA));
        attachFrame[1] = static_cast<uint32_t>(world->objectManager->GetFrameIndex(model, p->f1002MountB));
    }
    for (uint32_t i = 0; i < kDrones; ++i) {
        D3DXMATRIX frame = WorldMatrix();
        if (modelOpen == 1) (void)FrameWorldMatrix(world, model, attachFrame[i], &frame);
        const Vec3 at = Row(frame, 3);
        // The position travels separately in `at`, so the translation row is cleared and only the
        // rotation is left.
        D3DXMATRIX facing = frame;
        SetRow(facing, 3, Vec3(0, 0, 0));
        ActorSpawnRecord r;
        r.owner = handle;
        r.markerWidth = 6.0f;
        r.markerHeight = 4.0f;
        r.tag = 1;
        r.colour = 0xff808080u;
        // The record points at locals of this loop pass, so it is only good until the pass ends.
        r.position = &at;
        r.orientation = &facing;
        r.attachments = CopyTrail(world, p->f1002DroneTrail[i], &r.attachmentCount);
        // The length stops at the end of the source array even without a terminator, and leaves
        // the last byte of modelFile free: a 64-byte field would take at most 63 characters.
        // memcpy adds no terminator, so the end of the string rests on what the record already
        // holds.
        const std::size_t length =
            strnlen(world->stage.fighterPathA, std::min(sizeof world->stage.fighterPathA,
                                                        sizeof r.modelFile - 1));
        std::memcpy(r.modelFile, world->stage.fighterPathA, length);
        Drone* drone = Drone::Create(world, &r, handle, i, attachFrame[i]);
        attachHandles[i] = drone != nullptr ? drone->handle : SlgHandle{};
        attachCommand[i] = 0;
    }
}

float SlgFighter_1002::GetSpecialMaxRange() {
    return SpecialSetting(*this, &SpecialParams::f1002MaxRange);
}

float SlgFighter_1002::GetSpecialMinRange() {
    return SpecialSetting(*this, &SpecialParams::f1002MinRange);
}

void SlgFighter_1002::SetFogState(uint32_t on) {
    SetAttachedFog(*this, *this, on);
    SlgFighter::SetFogState(on);
}

void SlgFighter_1002::StartSpecialAuto() {
    if (commandedOrder != nullptr) return;
    DisableAllWeapons();
    const SlgUnit* target = ResolveTarget(*this);
    if (target == nullptr) {
        CallOffSpecial(*this);
        return;
    }
    const SpecialParams& p = *ParamsOf(*this);
    // Out of range or out of the cone, the request stays set and the weapons stay silent.
    if (!InSpecialBand(*this, *target, p.f1002MinRange, p.f1002MaxRange)) return;
    // Aimed at where the target will be two seconds on.
    const Vec3 lead = target->position + Row(target->orientation, 2) * (2.0f * target->speed);
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; the
    // clamp prevents that. A target at speed 50 is aimed at 100 units ahead of its position.
    const float cosine =
        std::clamp(Dot(Row(orientation, 2), Normalize(lead - position)), -1.0f, 1.0f);
    // The angle is in radians, and the negated form also rejects NaN.
    if (!(std::acos(cosine) < p.f1002MaxAngle)) return;
    Launch();
}

void SlgFighter_1002::StartSpecialManual() {
    if (commandedOrder != nullptr) return;
    DisableAllWeapons();
    if (specialActive != 0) Launch();
}

void SlgFighter_1002::Launch() {
    Enter(&SlgFighter_1002::StateDeployed);
    specialActive = 1;
    specialRequested = 0;
    attachCommand[0] = kDroneLaunch;
    Speak(kSpecialSpeakEvent);
    PaySpecialGauge(*this);
    // A negative cost is raised to 0 first, since the cast would turn -1 into 4294967295.
    ConsumeEnergy(static_cast<uint32_t>(std::max(ParamsOf(*this)->f1002EnergyCost, 0)));
}

void SlgFighter_1002::CopyStatus(uint32_t drone) {
    const uint32_t status = attachStatus[drone];
    // Attacking (1) is left out on purpose: copying it would replace a recall (3) with 1, which as
    // a command means launch. Docked (0) is copied, so a launch command only lasts if the drone
    // has left that status before this runs.
    if (status == kDroneCoasting || status == kDroneReturning || status == kDroneDocked)
        attachCommand[drone] = status;
}

void SlgFighter_1002::StateDeployed(float) {
    const SpecialParams& p = *ParamsOf(*this);
    // StateBothOut serves this case too, because a drone 1 that was not sent already meets its
    // half of the docked test.
    if (ResolveTarget(*this) == nullptr) {
        // Drone B stays home; drone A is called back when it is still attacking.
        Enter(&SlgFighter_1002::StateBothOut);
        // A drone that is coasting or returning gets no recall; StateBothOut carries on from its
        // own status.
        if (attachStatus[0] == kDroneAttacking) attachCommand[0] = kDroneRecall;
        RearmWeapons();
        return;
    }
    if (specialTimer > p.f1002SecondLaunchDelay) {
        Enter(&SlgFighter_1002::StateBothOut);
        attachCommand[1] = kDroneLaunch;
        // The second launch is paid for only here, so losing the target earlier saves its cost.
        ConsumeEnergy(static_cast<uint32_t>(std::max(p.f1002EnergyCost, 0)));
        RearmWeapons();
    }
    CopyStatus(0);
}

void SlgFighter_1002::StateBothOut(float) {
    CopyStatus(0);
    CopyStatus(1);
    if (attachStatus[0] == kDroneDocked && attachStatus[1] == kDroneDocked) {
        Enter(&SlgFighter::SpecialStateIdle);
        specialActive = 0;
        return;
    }
    if (ResolveTarget(*this) != nullptr) return;
    // Without a target of its own the unit takes over one of its drones' targets.
    SlgHandle taken;
    // The first live target wins, so drone 0 goes before drone 1: if drone 0's target is gone and
    // drone 1's is alive, the latter is taken. A missing drone gives null in the cast and is
    // skipped.
    for (uint32_t i = 0; i < kDrones && taken.IsEmpty(); ++i) {
        const auto* drone = dynamic_cast<const Drone*>(world->GetObject(attachHandles[i]));
        if (drone != nullptr && world->GetObject(drone->target) != nullptr) taken = drone->target;
    }
    // Only an order in the attacking state is redirected; in other states it keeps its target.
    if (!taken.IsEmpty() && primaryOrder != nullptr &&
        primaryOrder->GetState() == kOrderAttacking)
        primaryOrder->SetTarget(taken);
}

}  // namespace kivo::game
