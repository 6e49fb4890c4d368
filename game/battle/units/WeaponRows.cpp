#include "game/battle/units/WeaponRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/graphics3d/objects/ObjectManager.h"

namespace kivo::game {
namespace {

// 2^32 and 2^31 are exact floats; every float below them truncates into the 32-bit ranges.
constexpr float kTwoTo32 = 4294967296.0f;
constexpr float kTwoTo31 = 2147483648.0f;

// A count, id or word: NaN and anything not above 0 read 0, anything past `most` reads `most`.
uint32_t Count(float v, uint32_t most = UINT32_MAX) {
    if (!(v > 0.0f)) return 0;
    if (!(v < kTwoTo32)) return most;
    return std::min(static_cast<uint32_t>(v), most);
}

// Sound and effect rows hold the symbol's number; a missing symbol reads as -1, and so does a
// value no symbol can have.
int32_t Symbol(float v) {
    if (!(v >= -1.0f && v < kTwoTo31)) return -1;
    return static_cast<int32_t>(v);
}

// A signed word, saturated at the ends of its range; NaN reads 0.
int32_t SignedWord(float v) {
    if (std::isnan(v)) return 0;
    if (v <= -kTwoTo31) return INT32_MIN;
    if (v >= kTwoTo31) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// A length, rate or width that only makes sense as a finite value of at least 0.
float NonNegative(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

uint16_t ColourChannel(float v) { return static_cast<uint16_t>(Count(v, 255)); }

uint32_t Clamped(int32_t v, uint32_t least, uint32_t most) {
    if (v < 0 || static_cast<uint32_t>(v) < least) return least;
    return std::min(static_cast<uint32_t>(v), most);
}

std::string RecordString(const stagerec::RecordText& t) { return std::string(t.s); }

}  // namespace

AttachmentRecord DescribeTrail(const stagerec::MountRecord& m) {
    AttachmentRecord t;
    t.ribbonWidth = NonNegative(m.value[0]);
    t.red = ColourChannel(m.value[1]);
    t.green = ColourChannel(m.extra[0]);
    t.blue = ColourChannel(m.extra[1]);
    t.tapered = m.m2a != 0 ? 1 : 0;
    t.fadeTail = m.m2b != 0 ? 1 : 0;
    t.flameModel = m.m3;
    t.glowModel = m.m6;
    t.sampleCount = Clamped(m.m9a, 1, kMaxTrailSamples);
    t.drawCountLow = Clamped(m.m9b, 0, t.sampleCount);
    t.halfInterval = NonNegative(m.value[10]);
    // A trail without a frame name follows its shot's origin.
    const std::string frame = RecordString(m.m11);
    (frame.empty() ? std::string("NULL") : frame).copy(t.frameName, sizeof t.frameName - 1);
    t.followsStrength = m.value[12] != 0.0f ? 1 : 0;
    t.soundId = Symbol(m.value[13]);
    t.pitchRange = SignedWord(m.value[14]);
    t.lightRange = NonNegative(m.value[16]);
    t.textureIndex = Count(m.value[17]);
    t.scrollSpeed = std::isfinite(m.value[18]) ? m.value[18] : 0.0f;
    // The texture length divides the trail's length: the reader's 1.0 stands for anything unusable.
    t.textureLength = NonNegative(m.value[19]) > 0.0f ? m.value[19] : 1.0f;
    return t;
}

WeaponDescription DescribeWeapon(const stagerec::WeaponRecord& r) {
    const auto& w = r.w;
    const auto& s = r.s;
    WeaponDescription d;

    // The slot rows of the unit definition say where the weapon sits on this machine: the
    // mount frame (s0), the turret (s1..s4, already in radians), whether it picks its own
    // targets (s5), the salvo stagger (s6, seconds), the fire sound (s7) and one barrel frame
    // per slot name.
    d.mountFrameName = RecordString(r.s0);
    d.turnSpeed = s[1];
    d.yawLimit = s[2];
    d.pitchUpper = s[3];
    d.pitchLower = s[4];
    d.autoTarget = s[5] != 0.0f ? 1 : 0;
    d.staggerDelay = s[6];
    d.fireSoundId = Symbol(s[7]);
    d.barrelFrameNames.reserve(r.slotNameCount);
    for (uint32_t i = 0; i < r.slotNameCount && r.slotNames != nullptr; ++i) {
        d.barrelFrameNames.push_back(RecordString(r.slotNames[i]));
    }

    // The weapon file describes the weapon itself: its id and names, and the shot.
    d.weaponId = static_cast<uint16_t>(Count(w[1], UINT16_MAX));
    d.weaponId2 = static_cast<uint16_t>(Count(w[60], UINT16_MAX));
    d.name16 = RecordString(r.w2);
    d.name24 = RecordString(r.w3);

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
    if (w[24] != 0.0f) shot.colour = Count(w[24]);
    // Row 4 names the shot's model (an empty text or "NULL": a drawn bullet or beam).
    const std::string model = RecordString(r.w4);
    model.copy(shot.modelFile, sizeof shot.modelFile - 1);

    // The weapon's trail entries: each shot leaves one trail per entry.
    for (uint32_t i = 0; r.mounts != nullptr && i < r.mountCount; ++i) {
        if (r.mounts[i] != nullptr) d.attachments.push_back(DescribeTrail(*r.mounts[i]));
    }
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

void CloseWeaponTrailModels(stagerec::UnitRecord& record, Farhollow::CMObjMgr* models) {
    for (uint32_t i = 0; record.weapons != nullptr && i < record.weaponCount; ++i) {
        stagerec::WeaponRecord* w = record.weapons[i];
        for (uint32_t j = 0; w != nullptr && w->mounts != nullptr && j < w->mountCount; ++j) {
            stagerec::MountRecord* m = w->mounts[j];
            if (m == nullptr) continue;
            for (auto* model : {&m->m3, &m->m6}) {
                if (!model->IsNull() && models != nullptr) models->CloseMObj(*model);
                *model = {};
            }
        }
    }
    // The unit mounts' models (rows 900 + 20 j) are read with the definition but used by no
    // unit: the record's copies go with the weapons' ones rather than staying open for good.
    for (uint32_t j = 0; record.unitMounts != nullptr && j < record.unitMountCount; ++j) {
        stagerec::MountRecord* m = record.unitMounts[j];
        if (m == nullptr) continue;
        for (auto* model : {&m->m3, &m->m6}) {
            if (!model->IsNull() && models != nullptr) models->CloseMObj(*model);
            *model = {};
        }
    }
}

}  // namespace kivo::game
