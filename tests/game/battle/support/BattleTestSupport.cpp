/*
 * Builds the worlds, probe actors and units that battle tests run on, and reduces a world to one
 * number by which two runs can be compared. The probe notes each call before passing Update and
 * Render on to SlgActor. The hash walks the object chain from its head and then takes in the
 * result block. The order of the values is part of the digest, so adding or moving a field changes
 * every result.
 */
#include "BattleTestSupport.h"

#include <cstring>

namespace kivo::game::test {

std::unique_ptr<SlgWorld> MakeStageWorld() {
    auto world = std::make_unique<SlgWorld>();
    // The calls run in this order and stop at the first failure; the half-built world is then
    // destroyed and the caller gets null.
    if (!world->CreateWorldTables() || !world->CreateChainSentinels() || !world->StartStage()) {
        return nullptr;
    }
    return world;
}

ProbeActor* ProbeActor::Create(SlgWorld* world, uint8_t kind, float startTime, float lifetime,
                               float speed, float acceleration) {
    const Vec3 origin(0, 0, 0);
    ActorSpawnRecord record;
    // The record points at a local, so neither may be used after this call returns.
    record.position = &origin;
    record.startTime = startTime;
    record.lifetime = lifetime;
    record.speed = speed;
    record.acceleration = acceleration;
    record.markerWidth = 30.0f;
    record.markerHeight = 30.0f;
    record.colour = 0xFF00FF00u;
    record.tag = kind;
    return CreateRegistered<ProbeActor>(world, kind, &record);
}

void ProbeActor::Update(float dt) {
    ++updates;
    if (journal != nullptr) journal->push_back('U' + std::to_string(tag));
    // The hook sees its own call already counted and journalled, and must leave the actor alive
    // because the base update still follows.
    if (onUpdate) onUpdate(*this);
    SlgActor::Update(dt);
}

void ProbeActor::Render() {
    ++renders;
    if (journal != nullptr) journal->push_back('R' + std::to_string(tag));
    SlgActor::Render();
}

void ProbeActor::UpdateModel(float) { ++modelUpdates; }

SlgUnit* MakeUnit(SlgWorld* world, uint8_t kind, uint16_t id, uint16_t type, uint16_t side) {
    const Vec3 origin(0, 0, 0);
    ActorSpawnRecord record;
    record.position = &origin;
    SlgUnit* unit = SlgUnit::Create(world, kind, &record);
    if (unit != nullptr) {
        // The codes are set only after creation, so code run inside Create does not see them.
        unit->unitId = id;
        unit->typeCode = type;
        unit->sideCode = side;
    }
    return unit;
}

namespace {

class Fnv {
  public:
    template <class T>
    void Add(const T& value) {
        // Hashes the raw bytes, so a type with padding or pointers would make equal states differ.
        // Floats must match bit for bit: 0.0 and -0.0 give different digests.
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes) {
            hash_ ^= b;
            hash_ *= 0x100000001B3ull;
        }
    }
    uint64_t Value() const { return hash_; }

  private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

void AddVec(Fnv& h, const Vec3& v) {
    h.Add(v.x);
    h.Add(v.y);
    h.Add(v.z);
}

}  // namespace

uint64_t BattleStateHash(const SlgWorld& world) {
    Fnv h;
    h.Add(world.stageActive);
    h.Add(world.randomIndex);
    h.Add(world.timeLeft);
    if (world.chainHead != nullptr) {
        for (const SlgObject* o = world.chainHead; o != ChainEnd(); o = o->next) {
            h.Add(o->kind);
            h.Add(o->handle.index & kSlotMask);
            h.Add(o->handle.serial & kSerialMask);
            h.Add(o->finished);
            h.Add(o->age);
            // The two ends of the chain are not actors, so they add only the base fields above and
            // must not reach the cast.
            if (o == world.chainHead || o == world.chainTail) continue;
            const auto* actor = static_cast<const SlgActor*>(o);
            AddVec(h, actor->position);
            h.Add(actor->speed);
            h.Add(actor->lifeClock);
            if (IsUnitKind(o->kind)) {
                const auto* unit = static_cast<const SlgUnit*>(o);
                h.Add(unit->unitId);
                h.Add(unit->typeCode);
                h.Add(unit->sideCode);
                h.Add(unit->hitPoints);
                h.Add(unit->waypointCount);
                // The count goes in before the points, and slots beyond it are left out, so stale
                // waypoints cannot affect the digest.
                for (uint32_t i = 0; i < unit->waypointCount; ++i) AddVec(h, unit->waypoints[i]);
            }
        }
    }
    const BattleResultBlock& r = world.result;
    h.Add(r.stageValue);
    h.Add(r.timeLeftSeconds);
    h.Add(r.scoreSum);
    h.Add(r.survivorMask);
    h.Add(r.fighterCount);
    h.Add(r.memberRecords);
    h.Add(r.scoreTotal);
    h.Add(r.finalResult);
    h.Add(r.sideCountA);
    h.Add(r.sideCountB);
    h.Add(r.tallies.spawnedByKind);
    h.Add(r.tallies.lostByKind);
    h.Add(r.tallies.killsByKind);
    h.Add(r.tallies.totalScoreByKind);
    return h.Value();
}

}  // namespace kivo::game::test
