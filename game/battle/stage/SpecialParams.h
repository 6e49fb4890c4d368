// The battle numbers that come from data rather than code (the charged attacks of the
// fighter types 0x1001 to 0x1006, console texts, marker layout, name lists of the unit
// and weapon displays, weapon defaults), read from the table file of the SPAPARAM key. Built
// once per stage by the stage loader from the battle heap; the same construction fills the
// world's two flight-control key tables and its light templates. The values never change
// afterwards; only the waypoint and route models' shown flags do.
//
// Nothing is reported: a missing file or "PARAMS" section leaves every member at its starting
// value, a missing row gives its default. Texts stay the Shift-JIS bytes of the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/actors/SlgObject.h"

class CIdxRead;
struct D3DXVECTOR3;

namespace kivo::game {

class SlgWorld;
struct AttachmentRecord;

using ModelHandle = Farhollow::Handle<Farhollow::tagModel>;

constexpr int kFlightKeys = 32;
constexpr int kConsoleTexts = 32;

// The defaults the weapon mounts fall back on; set by the constructor, never read from the file.
struct WeaponDefaults {
    int32_t range = 8000;
    int32_t valueA = 100;
    int32_t valueB = 100;
    int32_t valueC = 200;
    float factorA = 100.0f;
    float factorB = 100.0f;
    float factorC = 100.0f;
    float factorD = 0.5f;
    float factorE = 0.25f;
};

struct NamedRecord {
    std::string text;
    int32_t valueA = 0;
    int32_t valueB = 0;
    int32_t valueC = 0;
};

class SpecialParams : public PoolObject {
  public:
    SpecialParams(SlgWorld* world, const char* path);
    ~SpecialParams() override;

    // Shows the waypoint model at `position` scaled by f1003MissileRadius with white at `alpha`
    // (0..255), or hides it with show 0. `unused` has no effect.
    void ShowWaypointModel(const D3DXVECTOR3& position, uint32_t unused, uint32_t alpha,
                           uint32_t show);
    void ShowRouteModel(const D3DXVECTOR3& position, float scale, uint32_t alpha, uint32_t show);

    // Names of the lists: entry i, or "" beyond the count.
    [[nodiscard]] const char* NameA(uint32_t i) const;
    [[nodiscard]] const char* NameB(uint32_t i) const;
    [[nodiscard]] const char* NameC(uint32_t i) const;

    SlgWorld* world = nullptr;
    std::array<float, 3> param80{};  // rows 80 .. 82
    float f1001MaxRange = 0, f1001MinRange = 0;
    int32_t param102 = 0;
    int32_t f1001WeaponIndex = 0;
    int32_t param104 = 0;
    int32_t f1001ChargeEffect = -1;
    float param110 = 0;
    int32_t f1001FireEffect = -1;
    float f1001ChargeTime = 0;
    float param113 = 0;
    char text200[264] = {};
    float f1002MaxRange = 0, f1002MinRange = 0;
    float f1002MaxAngle = 0;
    int32_t f1002EnergyCost = 0;
    std::array<int32_t, 3> effects214{-1, -1, -1};  // rows 214, 218, 215
    std::array<int32_t, 2> sounds216{-1, -1};       // rows 216, 217
    int32_t param230 = -1;
    int32_t param231 = -1;
    int32_t param255 = -1;
    char f1002MountA[64] = {};
    char f1002MountB[64] = {};
    char text240[264] = {};
    std::array<float, 2> param250{};  // rows 250, 251
    float param280 = 0;
    float f1002SecondLaunchDelay = 0;
    float param282 = 0;
    std::array<float, 6> param283{};  // rows 283 .. 288
    std::array<AttachmentRecord*, 2> f1002DroneTrail{};
    int32_t f1003MissileCount = 0;
    float f1003MissileRadius = 0;
    float f1003MissileSpread = 0;
    int32_t f1003LaunchEffect = -1, f1003FlightEffect = -1;
    char f1003LaunchFrame[64] = {};
    int32_t f1003LaunchSound = -1, f1003DockSound = -1;
    float f1003PodSpeed = 0;
    float f1003AttackTime = 0;
    float f1003AccelAngle = 0, f1003BrakeAngle = 0, f1003TurnRate = 0;
    char emptyText[64] = {};
    char f1003WeaponFrame[16][64] = {};
    float param314 = 0;
    float f1003PodReload = 0, f1003PodShotLife = 0;
    float param317 = 0;
    float f1003PodRangeScale = 0;
    float f1003PodRange2 = 0;
    float f1003MaxRange = 0, f1003MinRange = 0;
    float f1003LaunchSpread = 0;
    int32_t f1003PodEffectA = -1, f1003PodEffectB = -1;
    int32_t f1003PodSoundA = -1, f1003PodSoundB = -1;
    int32_t f1003LostEffect = -1;
    float f1003PodPower = 0;
    int32_t f1003EnergyCost = 0;
    float f1003PodSpread = 0;
    uint32_t f1003PodColor = 0;
    ModelHandle waypointModel;
    uint32_t waypointShown = 0;
    ModelHandle model360;  // by class
    ModelHandle model363;  // by class
    char text376[264] = {};
    int32_t f1004AnimSpecial = 0, f1004AnimNormal = 0;
    int32_t f1004SoundOn = -1, f1004SoundOff = -1;
    float f1004MaxRange = 0, f1004MinRange = 0;
    float f1004Duration = 0;
    float f1004MaxAngle = 0;
    float f1004SpinUpTime = 0, f1004CoolDown = 0;
    float f1004WeaponMaxRange = 0, f1004WeaponMinRange = 0;
    float f1004ReloadSlow = 0, f1004ReloadFast = 0, f1004TurnValue = 0;
    float f1004SpeedScale = 0, f1004LifeScale = 0;
    float param417 = 0;
    float param422 = 0;
    float f1004StrikeRadius = 0;
    float param424 = 0;
    std::array<int32_t, 8> param430{};  // rows 430 .. 437
    float f1004StrikeSpeed = 0;
    float param453 = 0;
    std::array<uint16_t, 3> param450{};  // rows 450 .. 452
    char text440[66] = {};
    std::array<int32_t, 3> effects443{-1, -1, -1};  // rows 443, 442, 441
    int32_t f1004StrikeSound = -1;
    std::array<int32_t, 2> sounds446{-1, -1};
    ModelHandle model460;  // by class
    char f1004ModelName[264] = {};
    float f1005ChargeTime = 0;
    char f1005Frame[64] = {};
    int32_t f1005Effect = -1;
    int32_t f1005Sound = -1;
    float f1005Duration = 0;
    int32_t f1005EnergyCost = 0;
    int32_t f1006AnimSpecial = 0, f1006AnimNormal = 0;
    int32_t f1006Sound = -1;
    int32_t param603 = -1;
    int32_t param604 = 0;
    int32_t f1006WeaponIndex = 0;
    int32_t param606 = 0;
    float f1006MaxRange = 0, f1006MinRange = 0;
    float f1006ChainRadius = 0, f1006ChainRadiusMin = 0;
    ModelHandle routeModel;
    uint32_t routeShown = 0;
    ModelHandle model620;
    char f1006Frame[64] = {};
    std::array<int32_t, 8> f1006ShotsByLevel{};
    std::array<float, 8> f1006AimTimeByLevel{};
    int32_t f1006Effect = -1;
    float f1006FadeTime = 0;
    std::array<char*, kConsoleTexts> consoleTexts{};  // battle heap; null without a row
    std::array<float, 7> values10{};  // rows 10 .. 16
    std::array<float, 7> values20{};  // rows 20 .. 26
    std::array<float, 10> markerValues{};  // rows 910, 911, 920, 921, 922, 930, 931, 932, 940, 941
    int32_t param942 = 0;
    float param950 = 0;
    std::array<int32_t, 24> values960{};  // rows 960 .. 980 in entries 0 .. 20
    float param951 = 0;
    std::array<NamedRecord, 4> namedRecords{};
    std::array<float, 3> values2510{};  // rows 2510, 2520, 2530
    float param2531 = 0;
    uint32_t nameCountA = 0;
    char** nameListA = nullptr;
    uint32_t nameCountB = 0;
    char** nameListB = nullptr;
    char* unknownNameFormat = nullptr;
    uint32_t nameCountC = 0;
    char** nameListC = nullptr;
    uint32_t valueCountD = 0;
    int32_t* valueListD = nullptr;
    std::array<char*, 3> texts6101{};
    uint32_t valueCountE = 0;
    int32_t* valueListE = nullptr;
    int32_t param6310 = 0;
    std::array<int32_t, 2> values7000{};      // rows 7000, 7001
    std::array<float, 15> values7002{};       // rows 7002 .. 7016
    std::array<int32_t, 4> values7017{};      // rows 7017 .. 7020
    std::array<float, 2> values7021{};        // rows 7021, 7022
    int32_t param7023 = 0;
    std::array<float, 8> values7024{};        // rows 7024 .. 7031
    WeaponDefaults weaponDefaults;

    // The drone fighter's rows that have no names of their own in the file, by meaning.
    [[nodiscard]] int32_t f1002BayEffect() const { return effects214[0]; }
    [[nodiscard]] int32_t f1002GlowEffect() const { return effects214[1]; }
    [[nodiscard]] int32_t f1002HitEffect() const { return effects214[2]; }
    [[nodiscard]] int32_t f1002DockEffect() const { return param230; }
    [[nodiscard]] int32_t f1002LostEffect() const { return param255; }
    [[nodiscard]] int32_t f1002LaunchSound() const { return sounds216[0]; }
    [[nodiscard]] int32_t f1002HitSound() const { return sounds216[1]; }
    [[nodiscard]] int32_t f1002DockSound() const { return param231; }
    [[nodiscard]] const char* f1002WeaponModel() const { return text240; }
    // Power of drone 0 (A) and drone 1 (B).
    [[nodiscard]] float f1002Power(uint32_t drone) const { return param250[drone != 0 ? 1 : 0]; }
    [[nodiscard]] float f1002FlightTime() const { return param280; }  // milliseconds
    [[nodiscard]] float f1002ReturnTime() const { return param282; }  // seconds
    // Impact angle, second and first strength of drone 0 (A) or 1 (B).
    [[nodiscard]] float f1002ImpactAngle(uint32_t drone) const { return param283[drone != 0 ? 3 : 0]; }
    [[nodiscard]] float f1002ImpactStrength2(uint32_t drone) const { return param283[drone != 0 ? 4 : 1]; }
    [[nodiscard]] float f1002ImpactStrength1(uint32_t drone) const { return param283[drone != 0 ? 5 : 2]; }

    // The overdrive fighter's strike rows that have no names of their own in the file.
    [[nodiscard]] float f1004CarrierTime() const { return param424; }
    // Carriers per unit level; levels past the four rows take the last.
    [[nodiscard]] int32_t f1004CarrierCount(uint32_t level) const {
        return param430[level < 4 ? level : 3];
    }
    [[nodiscard]] float f1004TrailWidth() const { return param453; }
    [[nodiscard]] uint16_t f1004TrailRed() const { return param450[0]; }
    [[nodiscard]] uint16_t f1004TrailGreen() const { return param450[1]; }
    [[nodiscard]] uint16_t f1004TrailBlue() const { return param450[2]; }
    [[nodiscard]] int32_t f1004CarrierHitEffect() const { return effects443[0]; }
    [[nodiscard]] int32_t f1004BurstEffect() const { return effects443[1]; }
    [[nodiscard]] int32_t f1004BurstSound() const { return sounds446[0]; }
    [[nodiscard]] int32_t f1004CarrierHitSound() const { return sounds446[1]; }
    [[nodiscard]] ModelHandle f1004CarrierModel() const { return model460; }

  private:
    class Reader;
    void ReadParams(Reader& r);
    void ReadLists(Reader& r);
    void ReadKeys(const CIdxRead& table);
    void ShowModel(ModelHandle model, uint32_t* shown, const D3DXVECTOR3& position, float scale,
                   uint32_t alpha, uint32_t show);
};

// The slot of each "DefaultSimKeys" key; slots 29 .. 31 have no key.
extern const char* const kFlightKeyNames[29];

}  // namespace kivo::game
