// Projectile: one shot of a weapon mount. Three kinds share the class: a beam (launch speed 0: a
// line from the muzzle that re-aims with its shooter and hurts what it crosses), a bullet without
// a model (drawn as a streak) and a missile or shell with a model. A shot may home on its target,
// wobble on a corkscrew, wait invisibly before it launches; it tests its path against the units,
// deals damage through the units' damage operations, tells shooter and target, and starts its hit
// effect. It names shooter and target by handle and resolves them every frame.
//
// A counted shot holds one unit of the world's live-shot count until it is deleted. The shot owns
// its hit effect handle and the map of beam lights; the muzzle effect is the effect manager's.
#pragma once

#include <cstdint>
#include <map>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/actors/SlgActor.h"
#include "game/battle/units/WeaponMount.h"

namespace kivo::game {

class SlgUnit;

constexpr uint16_t kSpentWeaponId = 0x604;  // flies on without effect after its first hit
constexpr float kLaunchJumpSpeed = 15000.0f;

// What a mount fills for each shot; `actor` is the shot's actor part.
struct ProjectileSpawnRecord {
    ActorSpawnRecord actor;
    uint16_t weaponId = 0;
    uint16_t weaponId2 = 0;
    uint32_t damage = 0;
    uint32_t fixedDamage = 0;
    float launchSpeed = 0.0f;
    float turnLimit = 0.0f;
    float radius = 0.0f;
    uint32_t hitEffectId = 0;
    int32_t hitSoundId = -1;
    uint32_t counted = 0;    // holds a unit of the world's live-shot count
    float beamRange = 0.0f;  // the shooter's range a re-aimed beam is scaled to
    SlgHandle targetHandle;
    SlgHandle shooterHandle;
    uint32_t shooterFrame = 0;
    Vec3 beamVector{0, 0, 0};
    Farhollow::Handle<Farhollow::tagEffect> muzzleEffect;
    int32_t muzzleLight = -1;
    Vec3 muzzleOffset{0, 0, 0};
    ShotValues shot;  // aimedHit and critical as the mount decided them
};

class Projectile : public SlgActor {
  public:
    // A registered shot, or null when the heap or the object table is full (the record's
    // attachments are consumed either way).
    static Projectile* Create(SlgWorld* world, uint8_t kind, ProjectileSpawnRecord* record,
                              uint32_t moving);
    ~Projectile() override;

    void Update(float dt) override;
    void Render() override;
    void UpdateModel(float dt) override;

    [[nodiscard]] bool IsBeam() const { return launchSpeed < 0.0001f; }
    // The damage a hit on a unit with the given state deals, before the hit points cap it.
    [[nodiscard]] float HitDamage(float healthShare, float lowHealthThreshold) const;

    uint16_t weaponId = 0;
    uint16_t weaponId2 = 0;
    uint32_t damage = 0;
    uint32_t fixedDamage = 0;
    uint32_t noFall = 1;
    float launchSpeed = 0.0f;
    float wobble = 0.0f;
    float minFlightSpeed = 0.0f;
    float maxFlightSpeed = 0.0f;
    float rollRate = 0.0f;
    float rollBandLow = 0.0f;
    float rollBandHigh = 0.0f;
    float roll = 0.0f;  // the roll sense the guidance chose
    SlgHandle targetHandle;
    SlgHandle shooterHandle;
    uint32_t aimedHit = 0;
    uint32_t critical = 0;
    float damageScale = 1.0f;
    float damageScale2 = 1.0f;
    float defence = 0.0f;
    float defenceScale = 0.0f;
    float lowHealthFactor = 1.0f;
    Vec3 beamVector{0, 0, 0};
    float beamRange = 0.0f;
    float launchDelay = 0.0f;
    uint32_t gaugeOnHit = 0;
    uint32_t hitEffectId = 0;
    int32_t hitSoundId = -1;
    uint32_t notifyShooter = 0;
    Farhollow::Handle<Farhollow::tagEffect> muzzleEffect;
    int32_t muzzleLight = -1;
    Vec3 muzzleOffset{0, 0, 0};
    uint32_t shooterFrame = 0;
    uint32_t effectAtFrame = 0;
    uint32_t corkscrewOn = 0;
    uint32_t flicker = 0;
    float radius = 0.0f;
    float turnLimit = 0.0f;
    float stripWidth = 1.0f;
    uint32_t counted = 0;

    Vec3 beamStart{0, 0, 0};
    Vec3 beamHit{0, 0, 0};
    uint32_t beamHitThisFrame = 0;
    uint32_t hitRegistered = 0;
    Vec3 targetOffset{0, 0, 0};
    Farhollow::Handle<Farhollow::tagEffect> hitEffect;
    D3DXMATRIX muzzleMatrix = IdentityMatrix();
    float phase = 0.0f;
    float direction = 1.0f;
    float startTime = 0.0f;
    float endTime = 0.0f;
    float rate = 0.0f;
    float amplitude = 0.0f;
    float flickerLevel = 1.0f;
    uint32_t spent = 0;
    uint32_t reported = 0;
    std::map<uint16_t, uint32_t> nearLights;  // unit id -> light key of the world's pool
    float fadeIn = 0.0f;
    uint32_t hits = 0;  // hits dealt over the shot's life

  private:
    Projectile(SlgWorld* world, uint8_t kind, ProjectileSpawnRecord* record, uint32_t moving);
    friend class SlgActor;

    void PlaceMuzzleEffect();
    void Corkscrew(float dt);
    void Guide(float dt);
    // The unit the path met this frame and where, or null.
    SlgUnit* SearchHit(Vec3* hitPoint);
    void DamageTarget(SlgUnit* target, const Vec3& hitPoint, float dt);
    void RegisterHit(const Vec3& hitPoint, float dt);
    // A spark streak flying back from a bullet's hit (full detail only).
    void ThrowSparks(const Vec3& hitPoint);
    void SpecialBeam(SlgUnit* shooter, float dt);
    void ReportEnd();
    // Lights on the units close to a beam, made once and moved along, dropped when far.
    void UpdateBeamLights();
};

}  // namespace kivo::game
