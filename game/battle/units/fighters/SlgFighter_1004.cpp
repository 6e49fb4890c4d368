/*
 * Drives a fighter whose special temporarily replaces the settings of its weapon mounts. Both
 * entry points meet in Begin, which pays for the special and enters a spin-up state; from there
 * control runs through StateOverdrive and StateCoolDown back to idleState, each step measuring
 * specialTimer against its own span. BeginOverdrive and EndOverdrive form a strict pair around the
 * saved vectors, where index i belongs to mounts[i]. During the overdrive, TryStrike may send one
 * missile towards a target that has run out of hit points.
 */
#include "game/battle/units/fighters/SlgFighter_1004.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/units/fighters/StrikeMissile.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

using namespace fighters;

namespace {

constexpr float kLeadSeconds1004 = 2.0f;   // the AI aims at where the target will be
constexpr float kBeamSpeed = 0.001f;       // below this launch speed a mount fires beams
constexpr float kBeamReloadExtra = 0.1f;   // a beam reloads once its shot has ended
constexpr float kManualReadyCooldown = 0.5f;
constexpr float kMinStrikeDistance = 10.0f;
constexpr float kStrikeFuseFactor = 1.2f;
constexpr uint32_t kLevelRows1004 = 4;

// The unit's level as an index into the four carrier-count rows.
uint32_t LevelIndex1004(float level) {
    // The negated test also sends NaN to row 0. The cap at 1000 comes before the cast because
    // converting a float beyond the integer's range is undefined. Level 2.7 gives row 2 and level
    // 9 gives row 3.
    if (!(level > 0.0f)) return 0;
    return std::min(static_cast<uint32_t>(std::min(level, 1000.0f)), kLevelRows1004 - 1);
}

// 0 .. 32767 from two bytes of the world's generator (the range of the C library's rand).
uint32_t FreshRandomWord(SlgWorld* world) {
    // Two separate statements fix the order of the draws, low byte first, so equal generator
    // states give equal words. Bytes 0x34 and then 0xFF make 0xFF34, which the mask cuts to
    // 0x7F34.
    const uint32_t low = world->NextRandomByte();
    const uint32_t high = world->NextRandomByte();
    return ((high << 8) | low) & 0x7FFFu;
}

}  // namespace

SlgFighter_1004* SlgFighter_1004::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgFighter_1004>(world, &record, args);
}

SlgFighter_1004::SlgFighter_1004(SlgWorld* owner, ActorSpawnRecord* record,
                                 const UnitSpawnArgs& args)
    : SpecialFighter(owner, record, args) {
    state = idleState = &SlgFighter::SpecialStateIdle;
    const SpecialParams* p = ParamsOf(*this);
    // The handle stays null when no model name is set or there is no object manager; TryStrike
    // then asks for no model copy and the destructor has nothing to close.
    if (p != nullptr && p->f1004ModelName[0] != '\0' && world->objectManager != nullptr)
        overdriveModel = world->objectManager->OpenMObj(p->f1004ModelName);
}

SlgFighter_1004::~SlgFighter_1004() {
    if (!overdriveModel.IsNull() && world->objectManager != nullptr)
        world->objectManager->CloseMObj(overdriveModel);
}

float SlgFighter_1004::GetSpecialMaxRange() {
    const SpecialParams* p = ParamsOf(*this);
    return p != nullptr ? p->f1004MaxRange : 0.0f;
}

float SlgFighter_1004::GetSpecialMinRange() {
    const SpecialParams* p = ParamsOf(*this);
    return p != nullptr ? p->f1004MinRange : 0.0f;
}

// Pauses the old animation before the new one is rewound and played, so the new one starts from
// its beginning. Does nothing unless the unit's model is open.
void SlgFighter_1004::SwitchAnimation(int32_t stop, int32_t start) {
    Farhollow::CMObjMgr* models = world->objectManager;
    if (modelOpen != 1 || models == nullptr) return;
    models->SetAnimation(model, static_cast<unsigned long>(stop), Farhollow::Animation_Pause, 0.0f);
    models->SetAnimation(model, static_cast<unsigned long>(start), Farhollow::Animation_Rewind,
                         0.0f);
    models->SetAnimation(model, static_cast<unsigned long>(start), Farhollow::Animation_Play, 0.0f);
}

// Tests whether an AI unit may begin. A missing target calls the special off, while a failed range
// or angle test just returns: specialRequested is cleared in Begin, so these tests leave it as it
// was.
void SlgFighter_1004::StartSpecialAuto() {
    if (commandedOrder != nullptr) return;
    DisableAllWeapons();
    SlgUnit* target = ResolveTarget(*this);
    if (target == nullptr) {
        CallOffSpecial(*this);
        return;
    }
    const SpecialParams& p = *ParamsOf(*this);
    if (!InSpecialBand(*this, *target, p.f1004MinRange, p.f1004MaxRange)) return;
    // Row 2 of an orientation is the forward axis. A target moving at speed 30 is aimed at 60
    // units ahead of its present place.
    const Vec3 lead =
        target->position + Row(target->orientation, 2) * (kLeadSeconds1004 * target->speed);
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN; the clamp prevents that.
    const float cosine =
        std::clamp(Dot(Row(orientation, 2), Normalize(lead - position)), -1.0f, 1.0f);
    if (!(std::acos(cosine) < p.f1004MaxAngle)) return;
    specialActive = 1;
    Begin(&SlgFighter_1004::StateSpinUpAuto);
}

void SlgFighter_1004::StartSpecialManual() {
    if (commandedOrder != nullptr) return;
    DisableAllWeapons();
    // Unlike the automatic start, this one does not set specialActive itself and goes no further
    // until it is set.
    if (specialActive == 0) return;
    Begin(&SlgFighter_1004::StateSpinUpManual);
}

// The common part of both starts. Clearing the request here marks it as accepted, and the weapons
// that both callers disabled are rearmed, so they can work during the spin-up.
void SlgFighter_1004::Begin(State spinUp) {
    const SpecialParams& p = *ParamsOf(*this);
    specialRequested = 0;
    RearmWeapons();
    Speak(kSpecialSpeakEvent);
    PaySpecialGauge(*this);
    Enter(spinUp);
    SwitchAnimation(p.f1004AnimNormal, p.f1004AnimSpecial);
    PlayUnitSound(*this, p.f1004SoundOn);
}

void SlgFighter_1004::StateSpinUpAuto(float) {
    if (specialTimer > ParamsOf(*this)->f1004SpinUpTime) BeginOverdrive();
}

void SlgFighter_1004::StateSpinUpManual(float) {
    if (!(specialTimer > ParamsOf(*this)->f1004SpinUpTime)) return;
    BeginOverdrive();
    // The player's weapons are ready at once.
    for (uint32_t i = 0; i < mountCount; ++i) mounts[i]->cooldown = kManualReadyCooldown;
}

// Saves each mount's settings and then overwrites them. It must not run twice without EndOverdrive
// between, or the second pass would save overdrive values as the mount's own.
void SlgFighter_1004::BeginOverdrive() {
    const SpecialParams& p = *ParamsOf(*this);
    Enter(&SlgFighter_1004::StateOverdrive);
    strikeDone = 0;
    for (auto* saved : {&savedReload, &savedTurnValue, &savedMaxRange, &savedMinRange,
                        &savedLaunchSpeed, &savedShotLife, &savedSeed}) {
        saved->assign(mountCount, 0.0f);
    }
    savedAttackRange = attackRangeMax;
    for (uint32_t i = 0; i < mountCount; ++i) {
        WeaponMount& m = *mounts[i];
        savedReload[i] = m.params.fireInterval;
        savedTurnValue[i] = m.turnSpeed;
        savedMaxRange[i] = m.params.maxRange;
        savedMinRange[i] = m.params.minRange;
        savedLaunchSpeed[i] = m.params.shotSpeed;
        savedShotLife[i] = m.params.lifetime;
        savedSeed[i] = m.params.accuracy;

        m.params.maxRange = p.f1004WeaponMaxRange;
        m.params.minRange = p.f1004WeaponMinRange;
        // Speed and lifetime are scaled while the ranges are replaced, so a mount with launch
        // speed 0 keeps 0 and still counts as a beam below.
        m.params.shotSpeed *= p.f1004SpeedScale;
        m.params.lifetime *= p.f1004LifeScale;
        m.params.accuracy = world->NextRandom();
        // Tests the speed after scaling. Mounts that launch shots get one of two reloads, chosen
        // by whether the shot's wobble reaches the same small threshold.
        if (m.params.shotSpeed >= kBeamSpeed) {
            m.params.fireInterval = m.shot.wobble >= kBeamSpeed ? p.f1004ReloadFast
                                                                : p.f1004ReloadSlow;
        } else {
            // Uses the lifetime already scaled above, so that line must come first: a scaled
            // lifetime of 2.0 s gives an interval of 2.1 s.
            m.params.fireInterval = m.params.lifetime + kBeamReloadExtra;
        }
        m.turnSpeed = p.f1004TurnValue;
    }
    attackRangeMax = p.f1004WeaponMaxRange;
}

// Copies the saved values back instead of dividing by the scales, which leaves no rounding drift
// and works for a scale of zero.
void SlgFighter_1004::EndOverdrive() {
    const SpecialParams& p = *ParamsOf(*this);
    // Taking the smaller count keeps the index inside both the mounts and the vectors. One size
    // stands for all seven, since BeginOverdrive gives them equal length.
    const uint32_t saved = std::min<uint32_t>(mountCount, static_cast<uint32_t>(savedReload.size()));
    for (uint32_t i = 0; i < saved; ++i) {
        WeaponMount& m = *mounts[i];
        m.params.fireInterval = savedReload[i];
        m.turnSpeed = savedTurnValue[i];
        m.params.maxRange = savedMaxRange[i];
        m.params.minRange = savedMinRange[i];
        m.params.lifetime = savedShotLife[i];
        m.params.shotSpeed = savedLaunchSpeed[i];
        m.params.accuracy = savedSeed[i];
    }
    attackRangeMax = savedAttackRange;
    // Empties the vectors to keep the rule that they hold entries just while the overdrive runs.
    for (auto* s : {&savedReload, &savedTurnValue, &savedMaxRange, &savedMinRange,
                    &savedLaunchSpeed, &savedShotLife, &savedSeed}) {
        s->clear();
        s->shrink_to_fit();
    }
    Enter(&SlgFighter_1004::StateCoolDown);
    SwitchAnimation(p.f1004AnimSpecial, p.f1004AnimNormal);
    PlayUnitSound(*this, p.f1004SoundOff);
}

void SlgFighter_1004::TryStrike(const SlgUnit& target) {
    const SpecialParams& p = *ParamsOf(*this);
    // The walk stops at the first kind above the group's last one, so it relies on the chain
    // keeping these kinds together.
    for (SlgObject* o = world->GetObject(world->FindFirstObject(5));
         o != nullptr && o != ChainEnd() && o->kind <= kLastGroup5Kind; o = o->next) {
        const SlgUnit* other = UnitCast(o);
        if (other == nullptr || !(other->lifeClock > 0.0f)) continue;
        if (other->sideCode > kLastRealSide || sideCode > kLastRealSide) continue;
        // Two sides are hostile when their codes differ in bit 0x10: 0x01 against 0x11 passes,
        // 0x01 against 0x02 does not.
        if (((other->sideCode ^ sideCode) & 0x10u) == 0 || other == &target) continue;
        if (!(Length(other->position - target.position) < p.f1004StrikeRadius)) continue;
        // This is the distance from the fighter to the destroyed target, not to the neighbour
        // found; the neighbour is just the condition for the strike.
        const float d = Length(target.position - position);
        if (d > kMinStrikeDistance && p.f1004StrikeSpeed > 0.0f) {
            // The fuse is the straight flight time plus a fifth. At 300 units and speed 100 it is
            // 3.6 s, and the missile's lifetime of 4.6 s outlasts it by a second.
            const float fuse = d / p.f1004StrikeSpeed * kStrikeFuseFactor;
            ActorSpawnRecord record;
            record.owner = handle;
            record.markerWidth = record.markerHeight = 10.0f;
            record.colour = 0xFFFFFFFFu;
            record.lifetime = fuse + 1.0f;
            record.position = &position;
            record.orientation = &orientation;
            record.speed = p.f1004StrikeSpeed;
            record.copyModel = overdriveModel.IsNull() ? 0 : 1;
            record.sourceModel = overdriveModel;
            (void)StrikeMissile::Create(world, &record, handle, target.handle, fuse,
                                        LevelIndex1004(level), sideCode, FreshRandomWord(world));
            PlayUnitSound(*this, p.f1004StrikeSound);
            // Set whatever Create returned, so one overdrive makes one attempt. When the distance
            // or speed test above fails it stays 0, and the next frame may try again.
            strikeDone = 1;
        }
        return;  // only the first object near the target counts in a frame
    }
}

void SlgFighter_1004::StateOverdrive(float) {
    const SpecialParams& p = *ParamsOf(*this);
    const SlgUnit* target = ResolveTarget(*this);
    // The strike needs a target that still resolves but has no hit points left, so it is tried
    // before the check that ends the overdrive when the target is gone.
    if (target != nullptr && target->hitPoints == 0 && strikeDone == 0) TryStrike(*target);
    if (specialTimer > p.f1004Duration || target == nullptr) EndOverdrive();
}

void SlgFighter_1004::StateCoolDown(float) {
    if (!(specialTimer > ParamsOf(*this)->f1004CoolDown)) return;
    Enter(idleState);
    // For an automatic start, specialActive has been set since StartSpecialAuto, so the special
    // counts as active through the cool-down too.
    specialActive = 0;
}

}  // namespace kivo::game
