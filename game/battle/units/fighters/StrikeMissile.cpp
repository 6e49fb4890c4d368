/*
 * Runs a missile's fuse and its burst. Update counts spare up to fuseTime, then collects the
 * hostile units in range, launches carriers at them, throws decorative streaks, plays the effect
 * and sound, and finishes the missile. GatherTargets must run before LaunchCarriers, which indexes
 * the target list without testing for an empty one. The helpers read the parameter block
 * unchecked, because Update enters the burst only when it exists.
 */
#include "game/battle/units/fighters/StrikeMissile.h"

#include <cstring>
#include <new>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/actors/TrailStreak.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/fighters/SpecialFrame.h"
#include "game/battle/units/fighters/StrikeCarrier.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr uint32_t kTrailSamples = 16;

// Two sides are hostile when both are real sides (at most 0x80) and their 0x10 bits differ.
bool Hostile(uint16_t a, uint16_t b) {
    // 0x11 against 0x02 differs in the 0x10 bit and is hostile; 0x11 against 0x12 is not.
    return a <= kLastRealSide && b <= kLastRealSide && ((a ^ b) & 0x10u) != 0;
}

// Only the low byte of each channel is used, so 256 becomes 0. Red 255, green 128 and blue 0 give
// 0xFFFF8000.
uint32_t OpaqueArgb(uint16_t red, uint16_t green, uint16_t blue) {
    return 0xFF000000u | (uint32_t{static_cast<uint8_t>(red)} << 16) |
           (uint32_t{static_cast<uint8_t>(green)} << 8) | uint32_t{static_cast<uint8_t>(blue)};
}

}  // namespace

void PlaceActorModel(SlgActor& actor, float dt) {
    Farhollow::CMObjMgr* models = actor.world->objectManager;
    if (actor.modelOpen != 1 || models == nullptr) return;
    models->SetWorldMatrix(actor.model, ToEngineMatrix(actor.WorldMatrix()));
    models->UpdateMotion(actor.model, dt);
    models->UpdateEffect(actor.model, dt);
    models->Update(actor.model);
}

StrikeMissile* StrikeMissile::Create(SlgWorld* world, ActorSpawnRecord* record,
                                     const SlgHandle& launcher, const SlgHandle& avoidTarget,
                                     float fuseTime, uint32_t level, uint16_t side,
                                     uint32_t power) {
    return CreateRegistered<StrikeMissile>(world, record, launcher, avoidTarget, fuseTime, level,
                                           side, power);
}

StrikeMissile::StrikeMissile(SlgWorld* owner, ActorSpawnRecord* record,
                             const SlgHandle& launcherHandle, const SlgHandle& avoid, float fuse,
                             uint32_t levelIndex, uint16_t sideWord, uint32_t carrierPower)
    : SlgActor(owner, kStrikeKind, record, 1, 1),
      avoidTarget(avoid),
      launcher(launcherHandle),
      fuseTime(fuse),
      level(levelIndex),
      side(sideWord),
      power(carrierPower) {}

void StrikeMissile::UpdateModel(float dt) { PlaceActorModel(*this, dt); }

void StrikeMissile::Update(float dt) {
    spare += dt;
    const SpecialParams* p = world->specialParams;
    if (spare >= fuseTime && p != nullptr) {
        GatherTargets();
        // Without targets the burst still shows its effect, streaks and sound, but no carrier is
        // created.
        if (!targets.empty()) LaunchCarriers();
        (void)fighters::StartEffect(*this, p->f1004BurstEffect(), WorldMatrix());
        ThrowStreaks();
        fighters::PlaySoundAt(world, p->f1004BurstSound(), position, Row(orientation, 2));
        finished = 1;
        spare = 0.0f;
    }
    SlgActor::Update(dt);
}

void StrikeMissile::GatherTargets() {
    targets.clear();
    const float radius = world->specialParams->f1004StrikeRadius;
    // The walk starts at the first object of group 5 and stops at null, at the chain's end marker
    // or at the first kind above that group, so it relies on the chain being ordered by kind.
    for (SlgObject* o = world->GetObject(world->FindFirstObject(5));
         o != nullptr && o != ChainEnd() && o->kind <= kLastGroup5Kind; o = o->next) {
        const SlgUnit* unit = UnitCast(o);
        if (unit == nullptr || !(unit->lifeClock > 0.0f)) continue;
        if (!Hostile(unit->sideCode, side) || SameObject(unit->handle, avoidTarget)) continue;
        if (Length(unit->position - position) < radius) targets.push_back(unit->handle);
    }
    // The cursor must start again with the fresh list, or it could point past its end.
    targetCursor = 0;
}

void StrikeMissile::LaunchCarriers() {
    const SpecialParams& p = *world->specialParams;
    const int32_t base = p.f1004CarrierCount(level);
    const float r = world->NextRandom();
    // Both divisions are integer divisions. A base of 10 with a random value of 0.5 gives 2 + 7 =
    // 9 carriers; a base of 1 gives 0.
    const int32_t count =
        static_cast<int32_t>(r * static_cast<float>(base / 2)) + (3 * base) / 4;
    for (int32_t i = 0; i < count; ++i) {
        // Each carrier needs its own trail record and its own one-entry list, both from the battle
        // heap. They travel to the carrier through record.attachments, and this loop frees them
        // only when one of the two allocations fails.
        void* block = BattleAlloc(sizeof(AttachmentRecord));
        auto** list = static_cast<AttachmentRecord**>(BattleAlloc(sizeof(AttachmentRecord*)));
        if (block == nullptr || list == nullptr) {
            // The heap is exhausted: no more carriers this burst.
            BattleFree(block);
            BattleFree(list);
            break;
        }
        auto* trail = new (block) AttachmentRecord{};
        trail->ribbonWidth = p.f1004TrailWidth();
        trail->red = p.f1004TrailRed();
        trail->green = p.f1004TrailGreen();
        trail->blue = p.f1004TrailBlue();
        trail->tapered = 1;
        trail->fadeTail = 1;
        trail->sampleCount = kTrailSamples;
        trail->drawCountLow = kTrailSamples;
        trail->halfInterval = 0.05f;
        trail->textureLength = 1.0f;
        trail->spawn.markerWidth = trail->spawn.markerHeight = 10.0f;
        trail->spawn.colour = 0xFFFFFFFFu;
        // These pointers refer to the missile's own fields, so each carrier and its trail start at
        // the burst point.
        trail->spawn.position = &position;
        trail->spawn.orientation = &orientation;
        list[0] = trail;

        ActorSpawnRecord record;
        record.owner = handle;
        record.markerWidth = record.markerHeight = 10.0f;
        record.colour = 0xFFFFFFFFu;
        record.lifetime = -1.0f;
        record.position = &position;
        record.orientation = &orientation;
        record.attachmentsShown = 1;
        record.attachmentCount = 1;
        record.attachments = list;
        // The approach radius and flight time are drawn separately for each carrier, so a salvo
        // spreads out in space and time. A random value of 0.4 gives a factor of 0.6: a strike
        // radius of 200 becomes 120.
        const float scatterRadius = (0.5f + 0.25f * world->NextRandom()) * p.f1004StrikeRadius;
        const float flight = (0.5f + 0.25f * world->NextRandom()) * p.f1004CarrierTime();
        (void)StrikeCarrier::Create(world, &record, launcher, targets[targetCursor],
                                    scatterRadius, flight, power);
        // Targets are served in turn, wrapping to the first: 7 carriers on 3 targets are shared 3,
        // 2 and 2.
        targetCursor = targetCursor + 1 < targets.size() ? targetCursor + 1 : 0;
    }
}

void StrikeMissile::ThrowStreaks() {
    const SpecialParams& p = *world->specialParams;
    const uint32_t glow = OpaqueArgb(p.f1004TrailRed(), p.f1004TrailGreen(), p.f1004TrailBlue());
    const int count = 12 + static_cast<int>(48.0f * world->NextRandom());
    for (int i = 0; i < count; ++i) {
        ActorSpawnRecord record;
        const float life = 1.0f + world->NextRandom();
        const float speedNow = 500.0f + 1000.0f * world->NextRandom();
        record.lifetime = life;
        record.position = &position;
        record.orientation = &orientation;
        record.speed = speedNow;
        // Brakes the streak to a standstill just as its life ends: a speed of 1000 and a life of
        // 1.25 give -800, and 1000 - 800 * 1.25 is 0.
        record.acceleration = -speedNow / life;
        (void)TrailStreak::Create(world, &record, glow, 0.1f, nullptr, Vec3(0, 0, 0), 0.0f);
    }
}

}  // namespace kivo::game
