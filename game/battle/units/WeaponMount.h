// WeaponMount: one gun or launcher of a unit. A mount is bound to a frame of its unit's model and
// to one or more barrel frames; it finds or is given a target, turns its turret, decides on whole
// 0.1 s steps of frame time whether a salvo starts, fires the barrels of a salvo staggered in time
// and spawns a Projectile per shot. Mounts are not chain objects: their unit owns them and drives
// them from its update (Think, or UpdateManual for the player's own unit).
//
// A mount owns its own model, its muzzle model, its barrel arrays and its trail records with its
// own copies of their flame and glow models. Each shot gets further copies of those models,
// which the shot's trails take over and close, so a shot's trails outlive the mount and its unit.
// A mount never owns its unit nor its target; the target is kept by handle and resolved
// whenever it is used.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

class SlgUnit;

constexpr uint8_t kWeaponMountKind = 160;       // the kind word every unit passes
constexpr float kBarrelIdle = 95000.0f;         // a barrel timer that counts nothing
constexpr float kBarrelCounting = 90000.0f;     // timers below this are counting down
constexpr float kFireDecisionStep = 0.1f;       // seconds between fire decisions
constexpr float kUnlimitedYaw = 3.1241395f;     // a yaw limit above this turns all the way round
constexpr float kWeaponsDisabled = 9999999.0f;  // the cooldown of a unit whose weapons are off
constexpr float kOnTargetCone = 0.3926991f;     // pi / 8: the charged weapon is on target

// The 21 values of a mount's parameter block, in the order the weapon description lists them.
struct WeaponParams {
    uint32_t targetMask = 0;    // bit per category class, see WeaponMount::CanTarget
    float maxFireAngle = 0.0f;  // radians between barrel axis and aim point
    float spread = 0.0f;        // radians: each shot turns by up to half of it per axis
    float maxRange = 0.0f;
    float minRange = 0.0f;
    float threshold = 0.0f;     // above 0.5 the shots count against the world's shot limit
    uint32_t ammoCost = 0;      // ammunition a fighter pays per shot
    float fireInterval = 0.0f;  // seconds of cooldown after each shot
    float accuracy = 0.0f;      // chance (0..1, times the shot's accuracy scale) of a decision
    float leadFactor = 0.0f;    // above 0: aim at the lead point
    float shotSpeed = 0.0f;     // launch speed; 0 fires a beam
    float lengthFactor = 0.0f;  // without lead: how far ahead of the target to aim
    float lifetime = 0.0f;      // seconds a shot lives
    uint32_t damage = 0;        // armour-reduced damage
    uint32_t fixedDamage = 0;   // damage regardless of armour
    uint32_t muzzleEffectId = 0;
    uint32_t hitEffectId = 0;
    int32_t hitSoundId = -1;
    float turnLimit = 0.0f;    // radians per second a guided shot may turn
    float radius = 0.0f;       // above 0 the path is tested as a swept sphere
    int32_t turnSoundId = -1;  // looped while the turret turns; -1 none
};

// The values a mount passes into each shot besides its parameter block (see Projectile.h).
struct ShotValues {
    uint32_t noFall = 1;
    float wobble = 0.0f;
    float minFlightSpeed = 0.0f;
    float maxFlightSpeed = 0.0f;
    float rollRate = 0.0f;
    float rollBandLow = 0.0f;
    float rollBandHigh = 0.0f;
    float criticalChance = 0.0f;
    float accuracyScale = 1.0f;
    uint32_t aimedHit = 0;
    uint32_t critical = 0;
    float damageScale = 1.0f;
    float damageScale2 = 1.0f;
    float defence = 0.0f;
    float defenceScale = 0.0f;
    float lowHealthFactor = 1.0f;
    float beamLength = 0.0f;
    float launchDelay = 0.0f;
    uint32_t gaugeOnHit = 0;
    uint32_t notifyShooter = 0;
    uint32_t effectAtFrame = 0;
    uint32_t corkscrewOn = 0;
    std::array<float, 2> corkscrewStart{};  // base, random extent (milliseconds)
    std::array<float, 2> corkscrewEnd{};
    std::array<float, 2> corkscrewRate{};
    std::array<float, 2> corkscrewAmplitude{};
    uint32_t flicker = 0;
    float stripWidth = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float markerHeight = 0.0f;  // the drawn length of a bullet without a model
    uint8_t kind = 0x90;        // chain kind of the shot
    char modelFile[261] = {};   // empty or "NULL": no model
};

// What the unit definition gives for one weapon; read by the constructor, released by the unit.
struct WeaponDescription {
    SlgUnit* owner = nullptr;
    uint16_t weaponId = 0;
    uint16_t weaponId2 = 0;
    uint32_t word1 = 0;
    int32_t fireSoundId = -1;  // -1: silent
    std::string name16;
    std::string name24;
    std::string modelPath;       // empty or "NULL": none
    std::string mountFrameName;  // searched in the owner's model
    WeaponParams params;
    float turnSpeed = 0.0f;  // radians per second; 0: a fixed gun
    float yawLimit = 0.0f;
    float pitchUpper = 0.0f;
    float pitchLower = 0.0f;  // as a positive angle below the rest pose
    uint32_t autoTarget = 0;
    float staggerDelay = 0.0f;                  // seconds between the barrels of a salvo
    std::vector<std::string> barrelFrameNames;  // one per barrel
    std::string muzzleFrameName;
    std::string muzzleModelPath;
    Vec3 muzzleOffset{0, 0, 0};
    uint32_t muzzleFlag = 0;
    ShotValues shot;
    // The trails of each shot. Their flame and glow handles stay with whoever filled them in
    // (the unit's definition record): the mount makes copies of its own.
    std::vector<AttachmentRecord> attachments;
};

class WeaponMount : public PoolObject {
  public:
    // A mount for the description's owner, or null when the heap is exhausted or a frame named
    // by the description is missing from the owner's model.
    static WeaponMount* Create(SlgWorld* world, uint32_t kindWord, const WeaponDescription& d);
    // *ok = 0 when a frame is missing (the caller deletes the mount), else 1.
    WeaponMount(SlgWorld* world, uint32_t kindWord, const WeaponDescription& d, uint32_t* ok);
    ~WeaponMount() override;

    // The per-frame driver of an automatic mount: cooldown, target choice, aim and fire.
    void Think(float dt, SlgUnit* owner);
    // Aiming and automatic fire at `target`.
    void Update(SlgUnit* target, float dt);
    // The player's own mount: aims along the mount frame without a target.
    void UpdateManual(SlgUnit* target, float dt);
    // One shot of `barrel` at `target`, after the barrel, range and cone tests.
    void FireBarrel(SlgUnit* target, float dt, uint32_t barrel);
    void FireManual(SlgUnit* target, float dt, uint32_t barrel);
    void AimTurret(SlgUnit* target, float dt);

    [[nodiscard]] uint32_t CanTarget(const SlgUnit& unit) const;
    [[nodiscard]] uint32_t InRange(float distance) const;
    [[nodiscard]] uint32_t IsReady() const { return cooldown <= 0.0001f ? 1 : 0; }
    // The world matrix of a barrel frame; false when the model cannot give it.
    bool GetBarrelMatrix(uint32_t barrel, D3DXMATRIX* matrix) const;
    // 1 for the two charged weapon ids of the stage and with forceFire.
    [[nodiscard]] uint32_t IsSpecial() const;
    // The fixed guns never turn.
    [[nodiscard]] bool IsFixedGun() const;

    SlgWorld* const world;
    SlgUnit* unit = nullptr;
    uint32_t mountFrame = 0;
    float aimYaw = 0.0f;
    float aimPitch = 0.0f;
    float turnSpeed = 0.0f;
    float yawLimit = 0.0f;
    float pitchUpper = 0.0f;
    float pitchLower = 0.0f;
    uint32_t autoTarget = 0;
    SlgHandle currentTarget;
    float staggerDelay = 0.0f;
    uint32_t barrelCount = 0;
    std::vector<uint32_t> barrelFrames;
    std::vector<float> barrelTimers;
    uint16_t weaponId = 0;
    uint16_t weaponId2 = 0;
    uint32_t word1 = 0;
    int32_t fireSoundId = -1;
    std::string name16;
    std::string name24;
    uint32_t hasModel = 0;
    Farhollow::Handle<Farhollow::tagModel> model;
    WeaponParams params;
    ShotValues shot;
    uint32_t turning = 0;
    uint32_t turnSound = 0;  // battle sound handle; 0 when none plays
    uint32_t muzzleEnabled = 0;
    uint32_t muzzleFrame = 0xFFFFFFFFu;
    Farhollow::Handle<Farhollow::tagModel> muzzleModel;
    Vec3 muzzleOffset{0, 0, 0};
    Vec3 aimPoint{0, 0, 0};
    float fireClock = 0.0f;
    float cooldown = 0.0f;
    uint32_t forceFire = 0;
    uint32_t autoAim = 1;
    uint32_t carried = 0;
    // The mount's own trail records and flame and glow models, closed with the mount.
    std::vector<AttachmentRecord> attachments;
    uint32_t hasSolution = 1;  // the last aim found a lead solution

  private:
    // The shared spawn step of automatic and manual fire.
    void SpawnShot(SlgUnit* target, const D3DXMATRIX& barrel, const Vec3& direction);
    // The looping turn sound follows `turning`.
    void UpdateTurnSound();
    [[nodiscard]] bool TurnSoundLive() const;
    // The nearest hostile target in range, or null.
    SlgUnit* FindTarget(SlgUnit* owner) const;
    // Aim point and solution for `target`.
    void ComputeAimPoint(SlgUnit* target, float dt);
    // The salvo clock and barrel timers; `manual` fires with FireManual.
    void RunSalvo(SlgUnit* target, float dt, bool manual);
    // The barrel tests of FireBarrel and FireManual; the shot direction when they pass.
    bool CheckShot(SlgUnit* target, uint32_t barrel, bool manual, D3DXMATRIX* matrix,
                   Vec3* direction);
};

}  // namespace kivo::game
