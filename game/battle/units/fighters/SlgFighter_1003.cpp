/*
 * Moves podPoint from the fighter to the target and back, and lets that point decide when the
 * states change: approach, attack, return, idle. The pods get their orders through attachCommand,
 * while HangMountsOnPods puts the mount frames of weapons 0 to 2 where the pods are, after the
 * base update has run the frame. OverrideWeapon and RestoreWeapon swap the weapon settings around
 * a special, with weaponOverridden marking which of them hold pod values. needReset tells
 * StateIdle that a start method has silenced the weapons and that they still need restoring.
 */
#include "game/battle/units/fighters/SlgFighter_1003.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/units/fighters/WeaponPod.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/CollisionPrimitives.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

using namespace fighters;

namespace {

constexpr uint32_t kPods = 3;
constexpr uint32_t kPodEntries = 4;  // entry 3 takes the stay command with the pods
constexpr uint32_t kCallOffOrder = 1;
constexpr float kPodRangeFloor = 300.0f;
constexpr float kStartRangeScale = 5.5f;
constexpr float kStartMinRange = 50.0f;
constexpr float kApproachRadiusFloor = 100.0f;
// The group's place in firstObjectTable is the high digit of its kinds: 0x50 >> 4 gives entry 5.
constexpr uint8_t kHostileGroupFirstKind = 0x50;
constexpr uint8_t kHostileGroupLastKind = 0x5F;

// The trail of pods and carriers (battle heap, one entry, taken over by the actor).
AttachmentRecord** PodTrail(SlgWorld* world, uint32_t* count) {
    *count = 0;
    auto** list = static_cast<AttachmentRecord**>(BattleAlloc(sizeof(AttachmentRecord*)));
    void* block = BattleAlloc(sizeof(AttachmentRecord));
    if (list == nullptr || block == nullptr) {
        BattleFree(list);
        BattleFree(block);
        return nullptr;
    }
    auto* r = new (block) AttachmentRecord();
    r->ribbonWidth = 5.0f;
    r->red = 60;
    r->green = 90;
    r->blue = 255;
    r->tapered = 0;
    r->fadeTail = 1;
    r->sampleCount = 8;
    r->drawCountLow = 8;
    r->halfInterval = 0.05f;
    std::strcpy(r->frameName, "NULL");
    r->followsStrength = 1;
    r->soundId = -1;
    r->textureLength = 1.0f;
    if (Farhollow::CMObjMgr* objects = world->objectManager) {
        // Each call copies the stage models anew, so every pod and carrier has its own instances.
        if (!world->stage.f1003ModelA.IsNull()) r->flameModel = objects->CopyMObj(world->stage.f1003ModelA);
        if (!world->stage.f1003ModelB.IsNull()) r->glowModel = objects->CopyMObj(world->stage.f1003ModelB);
    }
    list[0] = r;
    *count = 1;
    return list;
}

// The record keeps the two pointers as given, so the caller's vector and matrix must outlive its
// use. It also carries a freshly allocated trail, so each record should create just one actor.
ActorSpawnRecord PodRecord(SlgWorld* world, const SlgHandle& owner, const Vec3* at,
                           const D3DXMATRIX* facing) {
    ActorSpawnRecord r;
    r.owner = owner;
    r.markerWidth = 3.0f;
    r.markerHeight = 10.0f;
    r.tag = 1;
    r.colour = 0xff00ffffu;
    r.position = at;
    r.orientation = facing;
    r.attachments = PodTrail(world, &r.attachmentCount);
    return r;
}

float TargetRadius(const SlgWorld* world, const SlgUnit* target) {
    return target != nullptr ? ModelRadius(world, *target) : 0.0f;
}

}  // namespace

SlgFighter_1003* SlgFighter_1003::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgFighter_1003>(world, &record, args);
}

SlgFighter_1003::SlgFighter_1003(SlgWorld* owner, ActorSpawnRecord* record,
                                 const UnitSpawnArgs& args)
    : SpecialFighter(owner, record, args) {
    state = idleState = &SlgFighter_1003::StateIdle;
    const SpecialParams* p = ParamsOf(*this);
    // This guard must come before the subtraction and CreatePods below. With 3 mounts, the
    // unsigned 3 - 4 would wrap to 4294967295 and lift the limit on missileCount; CreatePods reads
    // mounts 0 to 2 without a test of its own.
    if (handle.IsEmpty() || p == nullptr || !HasSpecial()) return;
    // Extra weapons beyond the unit's mounts or the frame table would index past them.
    missileCount = static_cast<uint32_t>(std::clamp<int32_t>(p->f1003MissileCount, 0,
                                                             static_cast<int32_t>(kMaxExtraWeapons)));
    // A setting of 10 on a unit with 9 mounts gives min(10, 5) = 5 extra weapons, mounts 4 to 8.
    missileCount = std::min(missileCount, mountCount - kFirstExtraWeapon);
    CreatePods();
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (modelOpen == 1 && objects != nullptr) {
        launchFrame = static_cast<uint32_t>(objects->GetFrameIndex(model, p->f1003LaunchFrame));
        for (uint32_t j = 0; j < missileCount; ++j)
            extraWeaponFrame[j] =
                static_cast<uint32_t>(objects->GetFrameIndex(model, p->f1003WeaponFrame[j]));
    }
    for (uint32_t j = 0; j < missileCount; ++j) {
        WeaponMount* mount = mounts[kFirstExtraWeapon + j];
        // The extra weapons start locked, and RestoreWeapon keeps them so.
        mount->cooldown = kWeaponsDisabled;
        mount->forceFire = 0;
        mount->carried = 0;
    }
}

void SlgFighter_1003::CreatePods() {
    const D3DXMATRIX facing = WorldMatrix();
    D3DXMATRIX rotation = facing;
    SetRow(rotation, 3, Vec3(0, 0, 0));
    const Vec3 at = position;
    for (uint32_t i = 0; i < kPods; ++i) {
        // The pod takes over the very frame its weapon fires from; moving that frame later moves
        // the muzzle.
        attachFrame[i] = mounts[i]->mountFrame;
        ActorSpawnRecord r = PodRecord(world, handle, &at, &rotation);
        WeaponPod* pod = WeaponPod::CreatePod(world, &r, handle, i);
        // A pod that could not be created leaves an empty handle, and the fighter goes on with the
        // others.
        attachHandles[i] = pod != nullptr ? pod->handle : SlgHandle{};
        attachCommand[i] = kPodStay;
        SaveWeapon(i);
    }
}

// The fields here, in OverrideWeapon and in RestoreWeapon belong together: a setting newly
// overridden must also be saved and restored, or the pod value stays on the weapon after the
// special.
void SlgFighter_1003::SaveWeapon(uint32_t i) {
    const WeaponMount& m = *mounts[i];
    SavedWeapon& s = saved[i];
    s.reload = m.params.fireInterval;
    s.shotLife = m.params.lifetime;
    s.maxRange = m.params.maxRange;
    s.minRange = m.params.minRange;
    s.seed = m.params.accuracy;
    s.effectA = m.params.muzzleEffectId;
    s.effectB = m.params.hitEffectId;
    s.soundA = m.fireSoundId;
    s.soundB = m.params.hitSoundId;
    s.power = m.shot.damageScale;
    s.ammoCost = m.params.ammoCost;
    s.spread = m.params.spread;
    s.colour = m.shot.colour;
}

float SlgFighter_1003::GetSpecialMaxRange() {
    return SpecialSetting(*this, &SpecialParams::f1003MaxRange);
}

float SlgFighter_1003::GetSpecialMinRange() {
    return SpecialSetting(*this, &SpecialParams::f1003MinRange);
}

void SlgFighter_1003::SetFogState(uint32_t on) {
    SetAttachedFog(*this, *this, on);
    SlgFighter::SetFogState(on);
}

void SlgFighter_1003::Update(float dt) {
    if (!HasSpecial()) specialRequested = 0;  // no pods, no special
    SpecialFighter::Update(dt);
    if (HasSpecial()) HangMountsOnPods();
    // Runs for units without a special as well, so a carried mark lasts no longer than the end of
    // this update.
    for (uint32_t i = 0; i < mountCount; ++i) mounts[i]->carried = 0;
}

void SlgFighter_1003::HangMountsOnPods() {
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (modelOpen != 1 || objects == nullptr) return;
    D3DXMATRIX inverse;
    // The rigid inverse holds only for a world matrix of rotation and translation, without scale.
    MatrixInverseRigid(&inverse, WorldMatrix());
    bool moved = false;
    for (uint32_t i = 0; i < kPods; ++i) {
        const auto* pod = dynamic_cast<const WeaponPod*>(world->GetObject(attachHandles[i]));
        if (pod == nullptr) continue;
        D3DXMATRIX local;
        const D3DXMATRIX podMatrix = pod->WorldMatrix();
        // With row vectors, local times the unit's matrix gives the pod's matrix again. For an
        // unrotated unit at x = 100 and a pod at x = 130, the local offset is 30.
        D3DXMatrixMultiply(&local, &podMatrix, &inverse);
        SetFrameLocalMatrix(world, model, attachFrame[i], local);
        moved = true;
    }
    if (!moved) return;
    // The new local matrices have to be worked through the model again; the zero time step keeps
    // its animation where it is.
    objects->UpdateMotion(model, 0.0f);
    objects->UpdateEffect(model, 0.0f);
    objects->Update(model);
}

void SlgFighter_1003::OverrideWeapon(uint32_t i, const SlgHandle& target) {
    // The second limit is the size of the saved and weaponOverridden arrays, 4 ordinary plus 16
    // extra weapons.
    if (i >= mountCount || i >= kOverridableWeapons) return;
    WeaponMount& m = *mounts[i];
    m.cooldown = kWeaponsDisabled;
    m.forceFire = 0;
    // A second call must stop here: saving again would store the pod settings as the weapon's own
    // and lose the real ones.
    if (weaponOverridden[i] != 0.0f) return;
    weaponOverridden[i] = 1.0f;
    SaveWeapon(i);
    const SpecialParams& p = *ParamsOf(*this);
    const SlgUnit* victim = nullptr;
    // The handle may name nothing or something other than a unit, so the kind is tested before the
    // cast; without a victim the radius is 0.
    if (SlgObject* o = world->GetObject(target); o != nullptr && IsUnitKind(o->kind))
        victim = static_cast<const SlgUnit*>(o);
    const float radius = TargetRadius(world, victim);
    m.params.fireInterval = p.f1003PodReload;
    m.params.lifetime = p.f1003PodShotLife;
    m.params.accuracy = world->NextRandom();
    // With a range scale of 2, a target radius of 120 is raised to the floor and gives 600, while
    // a radius of 450 gives 900.
    m.params.maxRange = (radius > kPodRangeFloor ? radius : kPodRangeFloor) * p.f1003PodRangeScale;
    m.params.minRange = p.f1003PodRange2;
    m.params.muzzleEffectId = static_cast<uint32_t>(p.f1003PodEffectA);
    m.params.hitEffectId = static_cast<uint32_t>(p.f1003PodEffectB);
    m.fireSoundId = p.f1003PodSoundA;
    m.params.hitSoundId = p.f1003PodSoundB;
    m.shot.damageScale = p.f1003PodPower;
    // Shots from the pods cost nothing, as Begin charges the energy per pod in advance.
    m.params.ammoCost = 0;
    m.params.spread = p.f1003PodSpread;
    m.shot.colour = p.f1003PodColor;
}

void SlgFighter_1003::RestoreWeapon(uint32_t i) {
    if (i >= mountCount || i >= kOverridableWeapons) return;
    WeaponMount& m = *mounts[i];
    // Set before the override test, so that weapons which were only silenced, such as weapon 3,
    // come back too.
    m.cooldown = i < kFirstExtraWeapon ? 1.0f : kWeaponsDisabled;
    m.forceFire = 0;
    if (weaponOverridden[i] == 0.0f) return;
    weaponOverridden[i] = 0.0f;
    const SavedWeapon& s = saved[i];
    m.params.fireInterval = s.reload;
    m.params.lifetime = s.shotLife;
    m.params.accuracy = s.seed;
    m.params.maxRange = s.maxRange;
    m.params.minRange = s.minRange;
    m.params.muzzleEffectId = s.effectA;
    m.params.hitEffectId = s.effectB;
    m.fireSoundId = s.soundA;
    m.params.hitSoundId = s.soundB;
    m.shot.damageScale = s.power;
    m.params.spread = s.spread;
    m.params.ammoCost = s.ammoCost;
    m.shot.colour = s.colour;
}

void SlgFighter_1003::FireWeaponNow(uint32_t i) {
    if (i >= mountCount) return;
    mounts[i]->cooldown = 0.0f;
    mounts[i]->forceFire = 1;
}

// Entry 3 has no pod but its weapon was silenced with the rest, so the loop covers four entries.
// On a unit with fewer mounts RestoreWeapon ignores the surplus indices.
void SlgFighter_1003::ResetPods() {
    for (uint32_t i = 0; i < kPodEntries; ++i) {
        attachCommand[i] = kPodStay;
        RestoreWeapon(i);
    }
}

void SlgFighter_1003::CallOff() {
    (void)AcceptOrder(kCallOffOrder);
    ResetPods();
    podPoint = position;
    // The reset has just been done, so StateIdle need not repeat it.
    needReset = 0;
    Enter(&SlgFighter_1003::StateIdle);
    specialActive = 0;
    specialRequested = 0;
}

void SlgFighter_1003::StartSpecialAuto() {
    if (commandedOrder != nullptr) return;
    DisableAllWeapons();
    // Set together with the silencing: if the request is dropped before the special begins,
    // StateIdle sees this and gives the weapons back.
    needReset = 1;
    SlgUnit* target = ResolveTarget(*this);
    if (target == nullptr || energy == 0) {
        CallOff();
        return;
    }
    const SpecialParams& p = *ParamsOf(*this);
    if (!InSpecialBand(*this, *target, p.f1003MinRange, p.f1003MaxRange)) return;
    Begin(*target);
}

void SlgFighter_1003::StartSpecialManual() {
    if (commandedOrder != nullptr) return;
    DisableAllWeapons();
    needReset = 1;
    if (energy == 0) {
        CallOff();
        return;
    }
    // The controls set specialActive only with a live target; one that died in this very frame
    // leaves the request waiting.
    SlgUnit* target = ResolveTarget(*this);
    if (specialActive != 0 && target != nullptr) Begin(*target);
}

void SlgFighter_1003::Begin(SlgUnit& target) {
    const SpecialParams& p = *ParamsOf(*this);
    // Clears the marks so that the OverrideWeapon calls below save and switch all three weapons.
    weaponOverridden.fill(0.0f);
    podPoint = position;
    specialActive = 1;
    Enter(&SlgFighter_1003::StateApproach);
    specialRequested = 0;
    const float radius = TargetRadius(world, &target);
    const uint32_t cost = static_cast<uint32_t>(std::max(p.f1003EnergyCost, 0));
    for (uint32_t i = 0; i < kPods; ++i) {
        attachCommand[i] = kPodGather;
        OverrideWeapon(i, target.handle);
        // Paid once per pod, and LaunchSalvo pays the same again per carrier: at a cost of 50,
        // three pods and five carriers come to 400.
        ConsumeEnergy(cost);
        // Replaces the range OverrideWeapon has just set: a target radius of 80 gives 440. It
        // holds for the whole special, since later OverrideWeapon calls return before touching the
        // settings.
        mounts[i]->params.maxRange = radius * kStartRangeScale;
        mounts[i]->params.minRange = kStartMinRange;
    }
    LaunchSalvo(target);
    Speak(kSpecialSpeakEvent);
    PaySpecialGauge(*this);
}

void SlgFighter_1003::LaunchSalvo(const SlgUnit& target) {
    const SpecialParams& p = *ParamsOf(*this);
    const uint32_t n = missileCount;
    std::vector<SlgHandle> found;
    SlgObject* o = world->GetObject(world->firstObjectTable[kHostileGroupFirstKind >> 4]);
    // The walk relies on the list being ordered by kind, and ends at the first kind past the group
    // or once there is a hostile for each carrier.
    for (; o != nullptr && o->kind <= kHostileGroupLastKind && found.size() < n; o = o->next) {
        if (!IsUnitKind(o->kind)) continue;
        const auto* unit = static_cast<const SlgUnit*>(o);
        // Units still waiting for their delayed entry (clock below 0) are not in the battle.
        if (!(unit->lifeClock > 0.0f) || IsHostileTo(unit->sideCode) == 0) continue;
        if (Length(unit->position - target.position) < p.f1003MissileRadius)
            found.push_back(unit->handle);
    }
    // Also covers a salvo size of 0. No carrier leaves and no energy is spent, and the modulo
    // below needs a list that is not empty.
    if (found.empty()) return;
    const auto* pod0 = dynamic_cast<const WeaponPod*>(world->GetObject(attachHandles[0]));
    const uint32_t cost = static_cast<uint32_t>(std::max(p.f1003EnergyCost, 0));
    D3DXMATRIX rotation = WorldMatrix();
    SetRow(rotation, 3, Vec3(0, 0, 0));
    const Vec3 at = position;
    // Carriers share out the hostiles in turn: five carriers and two hostiles give 0, 1, 0, 1, 0.
    // The factor -k makes the spread argument grow with each carrier; at a spread of 0.1 it runs
    // from 0 to -0.4.
    for (uint32_t k = 0; k < n; ++k) {
        ActorSpawnRecord r = PodRecord(world, handle, &at, &rotation);
        if (pod0 != nullptr && pod0->modelOpen == 1) {
            r.copyModel = 1;
            r.sourceModel = pod0->model;
        }
        (void)WeaponPod::CreateCarrier(world, &r, handle, launchFrame, found[k % found.size()],
                                       -static_cast<float>(k) * p.f1003MissileSpread, k);
        ConsumeEnergy(cost);
    }
}

void SlgFighter_1003::StateIdle(float) {
    // needReset starts at 1, so a new unit's first idle pass without a request does the reset as
    // well; after that it runs once per silencing.
    if (specialRequested != 0 || needReset != 1) return;
    ResetPods();
    needReset = 0;
}

void SlgFighter_1003::SendPodsBack(const SlgHandle& target) {
    Enter(&SlgFighter_1003::StateReturn);
    for (uint32_t i = 0; i < kPods; ++i) {
        attachCommand[i] = kPodGather;
        // These weapons are already overridden, so the call only locks them and clears forceFire,
        // which stops their fire on the way home.
        OverrideWeapon(i, target);
    }
}

void SlgFighter_1003::StateApproach(float dt) {
    const SlgUnit* target = ResolveTarget(*this);
    if (target == nullptr) {
        // The handle may no longer lead to a unit; OverrideWeapon copes with that.
        SendPodsBack(GetTargetHandle());
        return;
    }
    const float radius = std::max(TargetRadius(world, target), kApproachRadiusFloor);
    // The whole line from podPoint back to the fighter is tested, so a step that carries the point
    // past the target still counts as arrival. A radius of 60 is widened to 100.
    if (SegmentHitsSphere(podPoint, position, target->position, radius) != 0) {
        for (uint32_t i = 0; i < kPods; ++i) {
            attachCommand[i] = kPodAttack;
            FireWeaponNow(i);
        }
        Enter(&SlgFighter_1003::StateAttack);
        podPoint = target->position;
        return;
    }
    const Vec3 toward = Normalize(target->position - podPoint);
    // The way out runs at three quarters of the pod speed: at 400 and a dt of 0.05 the point moves
    // 15 units, against 20 on the return.
    podPoint += toward * (ParamsOf(*this)->f1003PodSpeed * 0.75f * dt);
}

void SlgFighter_1003::StateAttack(float) {
    const SlgUnit* target = ResolveTarget(*this);
    // Follows the target while it lives, so the return starts from its last known place.
    if (target != nullptr) podPoint = target->position;
    if (target == nullptr || specialTimer > ParamsOf(*this)->f1003AttackTime)
        SendPodsBack(GetTargetHandle());
}

void SlgFighter_1003::StateReturn(float dt) {
    const float speedPerSecond = ParamsOf(*this)->f1003PodSpeed;
    const float d = Length(podPoint - position);
    // Closer than one step counts as home, which keeps the point from overshooting: with a step of
    // 20, a distance of 18 ends the special.
    if (d < dt * speedPerSecond) {
        ResetPods();
        podPoint = position;
        needReset = 0;
        Enter(&SlgFighter_1003::StateIdle);
        specialActive = 0;
        return;
    }
    podPoint += Normalize(position - podPoint) * (speedPerSecond * dt);
}

}  // namespace kivo::game
