/*
 * Runs a special that charges, shows an effect on the unit and then repairs the registered
 * fighters. StartSpecial pays the gauge, StateCharge starts the effect and takes the energy, and
 * StateActive keeps the effect on the unit until its time is up. The repair comes once, at the end
 * of StateActive, so a unit removed earlier repairs nobody.
 */
#include "game/battle/units/fighters/SlgFighter_1005.h"

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

using namespace fighters;

namespace {
// Slots of the fighter-handle table that fighter type indices use.
constexpr uint32_t kFirstFighterSlot = 1;
// Both ends are included in the walk, which leaves out slot 0.
constexpr uint32_t kLastFighterSlot = 32;
}  // namespace

SlgFighter_1005* SlgFighter_1005::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgFighter_1005>(world, &record, args);
}

SlgFighter_1005::SlgFighter_1005(SlgWorld* owner, ActorSpawnRecord* record,
                                 const UnitSpawnArgs& args)
    : SpecialFighter(owner, record, args) {
    state = idleState = &SlgFighter::SpecialStateIdle;
    const SpecialParams* p = ParamsOf(*this);
    if (p != nullptr && modelOpen == 1 && world->objectManager != nullptr)
        repairFrame = static_cast<uint32_t>(world->objectManager->GetFrameIndex(model, p->f1005Frame));
}

SlgFighter_1005::~SlgFighter_1005() { StopEffect(*this, &repairEffect); }

D3DXMATRIX SlgFighter_1005::RepairMatrix() const {
    D3DXMATRIX m = WorldMatrix();
    if (modelOpen == 1) (void)FrameWorldMatrix(world, model, repairFrame, &m);
    return m;
}

void SlgFighter_1005::StartSpecial() {
    Enter(&SlgFighter_1005::StateCharge);
    specialActive = 1;
    specialRequested = 0;
    Speak(kSpecialSpeakEvent);
    PaySpecialGauge(*this);
}

void SlgFighter_1005::StateCharge(float) {
    const SpecialParams* p = ParamsOf(*this);
    if (p == nullptr || !(specialTimer > p->f1005ChargeTime)) return;
    Enter(&SlgFighter_1005::StateActive);
    // Stops an effect still held before its handle is overwritten, since this member is the one
    // used to stop it later.
    StopEffect(*this, &repairEffect);
    repairEffect = StartEffect(*this, p->f1005Effect, RepairMatrix());
    // A negative cost becomes 0 before it is unsigned; a plain cast would turn -5 into 4294967291.
    ConsumeEnergy(p->f1005EnergyCost > 0 ? static_cast<uint32_t>(p->f1005EnergyCost) : 0u);
    PlayUnitSound(*this, p->f1005Sound);
}

void SlgFighter_1005::StateActive(float) {
    const SpecialParams* p = ParamsOf(*this);
    // Without parameters there is no duration to wait for, so the state goes straight to the
    // repair and ends.
    if (p != nullptr && specialTimer <= p->f1005Duration) {
        FollowEffect(*this, repairEffect, RepairMatrix());
        return;
    }
    RepairRegisteredFighters();
    repairEffect = {};  // the effect runs out on its own
    Enter(&SlgFighter::SpecialStateIdle);
    specialActive = 0;
}

void SlgFighter_1005::RepairRegisteredFighters() {
    for (uint32_t slot = kFirstFighterSlot; slot <= kLastFighterSlot; ++slot) {
        SlgObject* object = world->GetObject(world->fighterHandles[slot]);
        if (object == nullptr || !IsUnitKind(object->kind)) continue;
        auto* fighter = static_cast<SlgUnit*>(object);
        if (fighter->IsDying() != 0) continue;
        // Passing the full maximum as the amount covers whatever loss the unit has.
        fighter->Repair(fighter->maxHitPoints);
    }
}

}  // namespace kivo::game
