#include "game/battle/units/WeaponRows.h"

#include <cmath>
#include <string>

namespace kivo::game {
namespace {

// Sound and effect rows hold the symbol's number; a missing symbol reads as -1.
int32_t Symbol(float v) { return static_cast<int32_t>(v); }

uint32_t Count(float v) { return v > 0.0f ? static_cast<uint32_t>(v) : 0u; }

std::string Text(const stagerec::RecordText& t) { return std::string(t.s); }

}  // namespace

WeaponDescription DescribeWeapon(const stagerec::WeaponRecord& r) {
    const auto& w = r.w;
    const auto& s = r.s;
    WeaponDescription d;

    // The slot rows of the unit definition say where the weapon sits on this machine: the
    // mount frame (s0), the turret (s1..s4, already in radians), whether it picks its own
    // targets (s5), the salvo stagger (s6, seconds), the fire sound (s7) and one barrel frame
    // per slot name.
    d.mountFrameName = Text(r.s0);
    d.turnSpeed = s[1];
    d.yawLimit = s[2];
    d.pitchUpper = s[3];
    d.pitchLower = s[4];
    d.autoTarget = s[5] != 0.0f ? 1 : 0;
    d.staggerDelay = s[6];
    d.fireSoundId = Symbol(s[7]);
    d.barrelFrameNames.reserve(r.slotNameCount);
    for (uint32_t i = 0; i < r.slotNameCount && r.slotNames != nullptr; ++i) {
        d.barrelFrameNames.push_back(Text(r.slotNames[i]));
    }

    // The weapon file describes the weapon itself: its id and names, and the shot.
    d.weaponId = static_cast<uint16_t>(Count(w[1]));
    d.weaponId2 = static_cast<uint16_t>(Count(w[60]));
    d.name16 = Text(r.w2);
    d.name24 = Text(r.w3);

    WeaponParams& p = d.params;
    p.targetMask = r.targetFlags;
    p.maxFireAngle = w[10];
    p.spread = w[30];
    p.maxRange = w[11];
    p.minRange = w[12];
    p.threshold = w[13];
    p.ammoCost = Count(w[14]);
    p.fireInterval = w[15];
    p.damage = Count(w[16]);
    p.accuracy = w[17] * 0.01f;  // a percentage in the file
    p.turnLimit = w[18];
    p.shotSpeed = w[19];
    p.radius = w[20];
    p.fixedDamage = Count(w[25]);
    p.lifetime = w[35];
    p.leadFactor = w[36];
    p.lengthFactor = w[37];
    p.muzzleEffectId = static_cast<uint32_t>(Symbol(w[50]));
    p.hitEffectId = static_cast<uint32_t>(Symbol(w[52]));
    p.hitSoundId = Symbol(w[8]);
    p.turnSoundId = Symbol(w[9]);

    ShotValues& shot = d.shot;
    shot.noFall = w[26] != 0.0f ? 1 : 0;
    shot.rollRate = w[31];
    shot.rollBandLow = w[38];
    shot.rollBandHigh = w[39];
    shot.effectAtFrame = w[51] != 0.0f ? 1 : 0;
    shot.criticalChance = w[61] * 0.01f;  // a percentage in the file
    shot.wobble = w[62];
    shot.minFlightSpeed = w[63];
    shot.maxFlightSpeed = w[64];
    shot.beamLength = w[65];
    shot.flicker = w[69] != 0.0f ? 1 : 0;
    // A stage weapon's shots tell their shooter how they fared, so that its pilot may speak of
    // hits and misses (a unit without messages for those events says nothing).
    shot.notifyShooter = 1;
    if (w[21] > 0.0f) shot.stripWidth = w[21];
    shot.markerHeight = w[22];
    if (w[24] != 0.0f) shot.colour = static_cast<uint32_t>(static_cast<double>(w[24]));
    // Row 4 names the shot's model (an empty text or "NULL": a drawn bullet or beam).
    const std::string model = Text(r.w4);
    model.copy(shot.modelFile, sizeof shot.modelFile - 1);
    return d;
}

std::vector<WeaponDescription> DescribeWeapons(const stagerec::UnitRecord& record) {
    std::vector<WeaponDescription> out;
    if (record.weapons == nullptr) return out;
    out.reserve(record.weaponCount);
    for (uint32_t i = 0; i < record.weaponCount; ++i) {
        const stagerec::WeaponRecord* w = record.weapons[i];
        // An entry the reader did not finish (its phase word is not 0) describes nothing.
        if (w != nullptr && w->phase == 0) out.push_back(DescribeWeapon(*w));
    }
    return out;
}

}  // namespace kivo::game
