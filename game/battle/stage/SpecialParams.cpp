/*
 * Loads the stage's tuning table in one pass during construction and keeps the results as plain
 * members for the rest of the battle code. The constructor opens the table and runs ReadParams and
 * ReadLists through a shared Reader, then ReadKeys, then passes the light rows to a stage service;
 * a section that fails to open ends the sequence there. Reader turns whole-number and text rows
 * into floats, radians, effect and sound numbers, paths and models. Texts, lists and trail records
 * live in the battle heap and models in the object manager, so the destructor has to release
 * whatever the reading acquired. Afterwards the ShowModel calls move two of those models in and
 * out of the main scene.
 */
#include "game/battle/stage/SpecialParams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/stage/TableFile.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/TableName.h"

namespace kivo::game {

// The position in this array is the slot in the world's key tables, so inserting or reordering a
// name moves the bindings after it. The length 29 is repeated in the header and in the loop of
// ReadKeys and has to change with them.
const char* const kFlightKeyNames[29] = {
    "XAP",  "XAM",  "YAP",  "YAM",       "XSP",       "XSM",   "BRMM",  "BRPP",
    "BRMP", "BRPM", "ZAP",  "ZAM",       "XRP",       "XRM",   "YRP",   "YRM",
    "RESETVIEW", "FRONTVIEW", "FIRES", "FIREH", "PICKLOCK", "CYCLE_FAR", "CYCLE_NEAR",
    "SPECIAL", "SUPPLY", "FITSPEED", "AFTERBURNER", "AUTOPILOT", "PLOT"};

namespace {

// The trail records store the addresses of these two constants in their spawn data, so they need
// static lifetime and cannot become locals of ReadParams.
const Vec3 kZeroVector{0.0f, 0.0f, 0.0f};
const D3DXMATRIX kIdentity = IdentityMatrix();

// Copies the text with its terminator, hence n + 1. Gives null when the heap has no room; the
// caller owns the copy and releases it with BattleFree.
char* HeapCopy(const char* text) {
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(BattleAlloc(n + 1));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

}  // namespace

// Row conversions of the "PARAMS" section.
class SpecialParams::Reader {
  public:
    // Holds references to the world and the table, so it is usable only while the table lives and
    // "PARAMS" is the open section. The class number is taken once here and serves as an offset
    // onto the first row of a group: with class 2 the group starting at 360 reads row 362.
    Reader(SlgWorld& w, const CIdxRead& t) : world(w), table(t) {
        cls = int(w.requestValues[2]);
    }
    int32_t Int(int row) const { return table.GetIntFromIdx(row); }
    float Float(int row) const { return float(Int(row)); }
    // The table stores whole numbers, so fractions come from the factor: a row holding 1500 gives
    // 1.5 through Milli, and 250 gives 2.5 through Centi.
    float Scaled(int row, float factor) const { return float(Int(row)) * factor; }
    float Milli(int row) const { return Scaled(row, 0.001f); }
    float Centi(int row) const { return Scaled(row, 0.01f); }
    float Deg(int row) const { return Scaled(row, kDegToRad); }
    float TextFloat(int row) const {
        char text[32];
        // Stays 0 both when the row cannot be read and when its text does not begin with a number,
        // because sscanf then leaves the variable alone.
        float value = 0.0f;
        if (stagetext::ReadText(table, row, text, sizeof text)) std::sscanf(text, "%f", &value);
        return value;
    }
    int32_t Effect(int row) const {
        char text[128];
        // An unreadable row gives -1, the same value the effect members start with, without asking
        // the world for a symbol.
        if (!stagetext::ReadText(table, row, text, sizeof text)) return -1;
        return world.EffectSymbolToNumber(text);
    }
    // The capacity limits how much of the row is accepted and must not exceed the 260 bytes of the
    // local buffer.
    int32_t Sound(int row, size_t capacity = 260) const {
        char text[260];
        if (!stagetext::ReadText(table, row, text, capacity)) return -1;
        return world.SoundSymbolToNumber(text);
    }
    const char* PathsRow(int row) const {
        // The subdirectories come from the world's HudLayout, so that object must exist before
        // this one is built; without it paths are put together with an empty subdirectory.
        return world.hudLayout != nullptr ? world.hudLayout->Path(HudSection::Paths, row) : "";
    }
    // A path under "Paths" row 10 (A) or 13 (B); "NULL" when the row is missing, like a row
    // that names none.
    void Path(int row, int pathsRow, char* out) const {
        char text[260];
        if (!stagetext::ReadText(table, row, text, sizeof text)) {
            // Five bytes are the four letters and the terminator, so the destination needs at
            // least that much room even when no path is built.
            std::memcpy(out, "NULL", 5);
            return;
        }
        world.BuildDataPath(out, PathsRow(pathsRow), text);
    }
    // A row that cannot be read gives an empty handle in either mode. The openNull flag matters
    // when BuildDataPath returns 0: with false the model is left empty, with true the path is
    // opened all the same. An opened handle belongs to the caller and must be closed through the
    // object manager.
    ModelHandle Model(int row, int pathsRow, bool openNull) const {
        char text[260];
        if (!stagetext::ReadText(table, row, text, sizeof text)) return {};
        char path[261];
        const uint32_t named = world.BuildDataPath(path, PathsRow(pathsRow), text);
        if ((named == 0 && !openNull) || world.objectManager == nullptr) return {};
        return world.objectManager->OpenMObj(path);
    }
    // Two limits apply: capacity bounds the row as read and must fit the 260-byte buffer,
    // outCapacity bounds the destination member. The missing text goes through the same bounded
    // copy.
    void Text(int row, size_t capacity, char* out, size_t outCapacity, const char* missing) const {
        char text[260];
        if (!stagetext::ReadText(table, row, text, capacity)) {
            stagetext::CopyText(out, outCapacity, missing);
            return;
        }
        stagetext::CopyText(out, outCapacity, text);
    }
    // A text row copied into the battle heap; null without the row.
    char* HeapText(int row) const {
        char text[260];
        // Null can also mean that the heap copy failed, so callers cannot take it as proof that
        // the row is absent.
        if (!stagetext::ReadText(table, row, text, sizeof text)) return nullptr;
        return HeapCopy(text);
    }

    SlgWorld& world;
    const CIdxRead& table;
    int cls = 0;
};

// The order of the sections matters: failing to open "PARAMS" also skips the keys and lights, and
// failing to open "DefaultSimKeys" leaves the world's key tables untouched and skips the lights.
// One section is closed before the next is opened.
SpecialParams::SpecialParams(SlgWorld* owner, const char* path) : world(owner) {
    for (auto& frame : f1003WeaponFrame) frame[0] = 0;
    CIdxRead table;
    if (OpenTable(table, path) == 0) return;
    if (table.OpenSection("PARAMS") == 0) return;
    Reader r(*world, table);
    ReadParams(r);
    ReadLists(r);
    table.CloseSection();
    if (table.OpenSection("DefaultSimKeys") == 0) return;
    ReadKeys(table);
    table.CloseSection();
    if (world->lightCounter != 0 && table.OpenSection("EffectLightParam") != 0) {
        // Only rows that exist are read, in ascending order, up to the count: a missing row is
        // skipped anyway, and a count (or a lone row number) of a billion would otherwise hold
        // the loader for minutes.
        const int32_t n = table.GetIntFromIdx(0);
        std::vector<int> rows;
        int index = 0;
        for (unsigned e = 0; table.EnumIndexes(e, index) != nullptr; ++e)
            if (index >= 1 && index <= n) rows.push_back(index);
        // Sorting brings equal numbers together, which std::unique needs to drop repeats: with a
        // count of 5, the rows 0, 5, 2, 2, 9 are filtered to 5, 2, 2 and end up as 2, 5.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        // The service is optional. When it is not set the rows are still read but no template is
        // registered.
        const auto& add = GetStageServices().addLightTemplate;
        for (const int i : rows) {
            char text[260];
            if (!stagetext::ReadText(table, i, text, sizeof text)) continue;
            if (add) add(*world, text);
        }
        table.CloseSection();
    }
}

// Fills the fixed-row members. The helper chosen for a row fixes the unit of the member, so
// changing a helper changes the scale that the users of that member see. Rows written as a number
// plus c depend on the class; the groups at 263 and 266, and at 360 and 363, are three rows apart,
// so a class above 2 would read into the neighbouring group.
void SpecialParams::ReadParams(Reader& r) {
    const int c = r.cls;
    for (int i = 0; i < 7; ++i) values10[i] = r.TextFloat(10 + i);
    for (int i = 0; i < 7; ++i) values20[i] = r.TextFloat(20 + i);
    for (int i = 0; i < 3; ++i) param80[i] = r.Centi(80 + i);
    f1001MaxRange = r.Float(100);
    f1001MinRange = r.Float(101);
    param102 = r.Int(102);
    f1001WeaponIndex = r.Int(103);
    param104 = r.Int(104);
    f1001ChargeEffect = r.Effect(105);
    param110 = r.Float(110);
    f1001FireEffect = r.Effect(111);
    f1001ChargeTime = r.Milli(112);
    param113 = r.Milli(113);
    r.Path(200 + c, 10, text200);
    f1002MaxRange = r.Float(210);
    f1002MinRange = r.Float(211);
    f1002MaxAngle = r.Deg(212);
    f1002EnergyCost = r.Int(213);
    // Row 218 sits between 214 and 215 on purpose of the index: f1002GlowEffect takes entry 1 and
    // f1002HitEffect entry 2, so putting the rows in numeric order would swap those effects.
    effects214 = {r.Effect(214), r.Effect(218), r.Effect(215)};
    sounds216 = {r.Sound(216), r.Sound(217)};
    r.Text(220, 260, f1002MountA, sizeof f1002MountA, "NULL");
    r.Text(221, 260, f1002MountB, sizeof f1002MountB, "NULL");
    param230 = r.Effect(230);
    param231 = r.Sound(231);
    r.Path(240 + c, 13, text240);
    // f1002Power picks entry 0 for drone 0 and entry 1 for other drone numbers.
    param250 = {r.Float(250), r.Float(251)};
    param255 = r.Effect(255);

    // Both drone trail records come from the same rows, so they are always equal.
    for (auto& record : f1002DroneTrail) {
        record = static_cast<AttachmentRecord*>(BattleAlloc(sizeof(AttachmentRecord)));
        if (record == nullptr) continue;
        // BattleAlloc returns raw memory, so the record is constructed in place here, and the
        // destructor must call its destructor by hand before BattleFree. If the allocation fails
        // the pointer stays null, and the destructor skips it.
        new (record) AttachmentRecord();
        AttachmentRecord& t = *record;
        t.ribbonWidth = r.Float(260);
        char text[260];
        // Blue is the colour for a missing row. Once a row is read the three start from 0, so an
        // incomplete text such as "200,100" gives 200, 100, 0 and not a leftover 255.
        int red = 0, green = 0, blue = 255;
        if (stagetext::ReadText(r.table, 261, text, 32)) {
            red = green = blue = 0;
            std::sscanf(text, "%d,%d,%d", &red, &green, &blue);
        }
        t.red = uint16_t(red);
        t.green = uint16_t(green);
        t.blue = uint16_t(blue);
        int a = 0, b = 0;
        if (!stagetext::ReadText(r.table, 262, text, 4)) std::memcpy(text, "0,0", 4);
        // The width of 1 takes one digit per flag, and a flag is set by the digit 1 alone: "1,0"
        // gives tapered without fadeTail, while "2,1" gives fadeTail without tapered.
        std::sscanf(text, "%1d,%1d", &a, &b);
        t.tapered = a == 1 ? 1 : 0;
        t.fadeTail = b == 1 ? 1 : 0;
        // The two records open the models separately, and the destructor closes the handles record
        // by record.
        t.flameModel = r.Model(263 + c, 13, false);
        t.glowModel = r.Model(266 + c, 13, false);
        int samples = 16, low = 16;
        if (!stagetext::ReadText(r.table, 269, text, 8)) std::memcpy(text, "16,16", 6);
        // A text with one number changes the first value and leaves the second at 16: "24" gives
        // 24 samples and a low count of 16.
        std::sscanf(text, "%d,%d", &samples, &low);
        t.sampleCount = uint32_t(samples);
        t.drawCountLow = uint32_t(low);
        t.halfInterval =
            stagetext::ReadText(r.table, 270, text, 8) ? float(std::atof(text)) : 0.05f;
        r.Text(271, 255, t.frameName, sizeof t.frameName, "NULL");
        // The default goes through the same parser as a row's text, so a missing row behaves
        // exactly like one that says ON.
        if (!stagetext::ReadText(r.table, 272, text, 8)) std::memcpy(text, "ON", 3);
        t.followsStrength = stagetext::ParseYesFlag(text);
        t.soundId = r.Sound(273, 255);
        t.pitchRange = 0;
        t.spawn.position = &kZeroVector;
        t.spawn.orientation = &kIdentity;
    }

    param280 = r.Float(280);
    f1002SecondLaunchDelay = r.Milli(281);
    param282 = r.Milli(282);
    // Rows 283 to 285 belong to drone 0 and 286 to 288 to drone 1, in the order angle, second
    // strength, first strength that the f1002Impact accessors index.
    for (int i = 0; i < 6; ++i) param283[i] = r.Float(283 + i);
    f1003MissileCount = r.Int(300);
    f1003MissileRadius = r.Float(301);
    f1003MissileSpread = r.Milli(302);
    f1003LaunchEffect = r.Effect(303);
    f1003FlightEffect = r.Effect(308);
    r.Text(304, 63, f1003LaunchFrame, sizeof f1003LaunchFrame, "NULL");
    f1003AttackTime = r.Milli(305);
    f1003LaunchSound = r.Sound(306);
    f1003DockSound = r.Sound(307);
    f1003PodSpeed = r.Float(310);
    f1003AccelAngle = r.Deg(311);
    f1003BrakeAngle = r.Deg(312);
    f1003TurnRate = r.Deg(313);
    for (int i = 0; i < 16; ++i) {
        r.Text(320 + i, 63, f1003WeaponFrame[i], sizeof f1003WeaponFrame[i], "NULL");
    }
    param314 = r.Milli(314);
    f1003PodReload = r.Milli(315);
    f1003PodShotLife = r.Milli(316);
    param317 = r.Centi(317);
    f1003PodRangeScale = r.Centi(318);
    f1003PodRange2 = r.Float(319);
    f1003MaxRange = r.Float(340);
    f1003MinRange = r.Float(341);
    f1003LaunchSpread = r.Deg(342);
    f1003PodEffectA = r.Effect(343);
    f1003PodEffectB = r.Effect(344);
    f1003PodSoundA = r.Sound(345);
    f1003PodSoundB = r.Sound(346);
    f1003PodPower = r.Centi(347);
    f1003EnergyCost = r.Int(348);
    f1003PodSpread = r.Float(349);
    // Packs an opaque colour with alpha in the top byte, then rows 350, 351 and 352 as red, green
    // and blue: 255, 128, 0 gives 0xFFFF8000. The masks keep a value above 255 from spilling into
    // the neighbouring channel; 256 becomes 0.
    f1003PodColor = 0xFF000000u + (uint32_t(r.Int(350) & 0xFF) << 16) +
                    (uint32_t(r.Int(351) & 0xFF) << 8) + uint32_t(r.Int(352) & 0xFF);
    // This model does not depend on the class, and it is opened even when BuildDataPath returns 0.
    waypointModel = r.Model(309, 10, true);
    f1003LostEffect = r.Effect(355);
    model360 = r.Model(360 + c, 13, false);
    model363 = r.Model(363 + c, 13, false);
    r.Path(376 + c, 10, text376);

    f1004AnimSpecial = r.Int(400);
    f1004AnimNormal = r.Int(401);
    f1004SoundOn = r.Sound(402);
    f1004SoundOff = r.Sound(403);
    f1004MaxRange = r.Float(404);
    f1004MinRange = r.Float(405);
    f1004Duration = r.Milli(406);
    f1004MaxAngle = r.Deg(407);
    f1004SpinUpTime = r.Milli(408);
    f1004CoolDown = r.Milli(409);
    f1004WeaponMaxRange = r.Float(410);
    f1004WeaponMinRange = r.Float(411);
    f1004ReloadSlow = r.Milli(412);
    f1004ReloadFast = r.Milli(413);
    f1004TurnValue = r.Milli(414);
    f1004SpeedScale = r.Centi(415);
    f1004LifeScale = r.Centi(416);
    param417 = r.Centi(417);
    param422 = r.Float(422);
    f1004StrikeRadius = r.Float(423);
    param424 = r.Float(424);
    f1004StrikeSpeed = r.Float(425);
    // Eight rows are stored, but f1004CarrierCount uses the first four, indexed by unit level, so
    // level 6 gets row 433.
    for (int i = 0; i < 8; ++i) param430[i] = r.Int(430 + i);
    r.Path(426 + c, 10, f1004ModelName);
    // Keeps the low 16 bits, so 65536 would become 0. The entries are the red, green and blue that
    // the trail colour accessors return.
    for (int i = 0; i < 3; ++i) param450[i] = uint16_t(r.Int(450 + i) & 0xFFFF);
    param453 = r.Float(453);
    // Stored from the highest row down. Entry 0 is the carrier hit and entry 1 the burst, whereas
    // sounds446 below has the burst first and the carrier hit second; the accessors depend on both
    // orders.
    effects443 = {r.Effect(443), r.Effect(442), r.Effect(441)};
    f1004StrikeSound = r.Sound(445);
    sounds446 = {r.Sound(446), r.Sound(447)};
    r.Text(440, 63, text440, sizeof text440, "NULL");
    model460 = r.Model(460 + c, 13, false);

    f1005ChargeTime = r.Milli(500);
    r.Text(501, 63, f1005Frame, sizeof f1005Frame, "NULL");
    f1005Effect = r.Effect(502);
    f1005Sound = r.Sound(503, 128);
    f1005Duration = r.Milli(504);
    f1005EnergyCost = r.Int(505);

    f1006AnimSpecial = r.Int(600);
    f1006AnimNormal = r.Int(601);
    f1006Sound = r.Sound(602);
    param603 = r.Sound(603);
    param604 = r.Int(604);
    f1006WeaponIndex = r.Int(605);
    param606 = r.Int(606);
    f1006MaxRange = r.Float(610);
    f1006MinRange = r.Float(611);
    f1006ChainRadius = r.Float(612);
    f1006ChainRadiusMin = r.Float(613);
    routeModel = r.Model(614, 10, true);
    model620 = r.Model(620, 10, true);
    r.Text(621, 63, f1006Frame, sizeof f1006Frame, "NULL");
    // Levels 0 to 4 have rows. Both level arrays have eight entries, and entries 5 to 7 stay 0.
    for (int i = 0; i < 5; ++i) f1006ShotsByLevel[i] = r.Int(650 + i);
    for (int i = 0; i < 5; ++i) f1006AimTimeByLevel[i] = r.Milli(660 + i);
    f1006Effect = r.Effect(670);
    f1006FadeTime = r.Milli(671);

    // The position here is the index in consoleTexts, not the row number: row 842 lands in entry
    // 8. Entries 20 to 31 stay null.
    static constexpr int kConsoleRows[20] = {810, 811, 820, 821, 830, 831, 840, 841, 842, 850,
                                             851, 860, 861, 870, 871, 880, 881, 882, 883, 884};
    for (int k = 0; k < 20; ++k) consoleTexts[k] = r.HeapText(kConsoleRows[k]);

    // The row numbers have gaps, so the position gives the entry in markerValues: row 932 is entry
    // 7.
    static constexpr int kMarkerRows[10] = {910, 911, 920, 921, 922, 930, 931, 932, 940, 941};
    for (int i = 0; i < 10; ++i) markerValues[i] = r.Float(kMarkerRows[i]);
    param942 = r.Int(942);
    param950 = r.Float(950);
    param951 = r.Milli(951);
    for (int i = 0; i <= 20; ++i) values960[i] = r.Int(960 + i);
    // The records are ten rows apart: record 0 uses rows 1011 to 1014 and record 2 rows 1031 to
    // 1034. The numbers arrive in the order C, A, B and are read even when the text row is
    // missing. The fourth record keeps its starting values.
    for (int k = 0; k < 3; ++k) {
        char text[260];
        if (stagetext::ReadText(r.table, 1011 + 10 * k, text, sizeof text)) {
            namedRecords[k].text = text;
        }
        namedRecords[k].valueC = r.Int(1012 + 10 * k);
        namedRecords[k].valueA = r.Int(1013 + 10 * k);
        namedRecords[k].valueB = r.Int(1014 + 10 * k);
    }
    values2510 = {r.Milli(2510), r.Milli(2520), r.Milli(2530)};
    // The cast to unsigned comes first, so a negative row turns into a large positive number: -1
    // gives about 4.29 billion.
    param2531 = float(uint32_t(r.Int(2531)));
}

// Reads the parts whose length comes from the table. The format for unknown names must be read
// first because the fallback names of lists A and B are made from it.
void SpecialParams::ReadLists(Reader& r) {
    {
        char text[260];
        unknownNameFormat = HeapCopy(stagetext::ReadText(r.table, 5500, text, sizeof text)
                                         ? text
                                         : "Unknown(%d)");
    }
    // Borrows the member's heap text, which stays allocated until the destructor; the empty format
    // covers a failed allocation.
    const char* format = unknownNameFormat != nullptr ? unknownNameFormat : "";
    // The fallback names come from the table's format with the one integer put in by us.
    auto fallback = [format](int32_t value) {
        // The extra 16 bytes cover the longest 32-bit integer, 11 characters with its sign, plus
        // the terminator. "Unknown(%d)" has 11 characters, so 27 bytes are reserved, and
        // "Unknown(1005)" needs 14.
        const size_t capacity = std::strlen(format) + 16;
        auto* name = static_cast<char*>(BattleAlloc(capacity));
        if (name == nullptr) return name;
        // A format the game cannot use with one integer gives an empty name.
        const std::optional<std::string> text = FormatTableName(format, {value});
        stagetext::CopyText(name, capacity, text ? text->c_str() : "");
        return name;
    };
    // Entry i comes from firstRow + i, and make supplies the name when that gives nothing. An
    // empty list still gets room for one pointer, so its pointer is not null merely because the
    // count is 0. If the array cannot be allocated the count stays as read, which is why users
    // must test the pointer too.
    auto readList = [&r](uint32_t count, char*** list, int firstRow, bool skipZero,
                         const std::function<char*(uint32_t)>& make) {
        *list = static_cast<char**>(BattleAlloc(sizeof(char*) * (count == 0 ? 1 : count)));
        if (*list == nullptr) return;
        for (uint32_t i = 0; i < count; ++i) {
            char* entry = (skipZero && i == 0) ? nullptr : r.HeapText(firstRow + int(i));
            (*list)[i] = entry != nullptr ? entry : make(i);
        }
    };
    const auto countOf = [&r](int row) {
        const int32_t n = r.Int(row);
        // Counts beyond a few thousand rows are not lists but damage; keep them to what a
        // section can hold.
        return n <= 0 ? 0u : (n > 4096 ? 4096u : uint32_t(n));
    };
    nameCountA = countOf(5000);
    // Row 5000 holds the count, so entry 0 must not read it as a name and gets the fallback for 0
    // instead. With a count of 3, entries 1 and 2 come from rows 5001 and 5002.
    readList(nameCountA, &nameListA, 5000, true, [&](uint32_t i) { return fallback(int32_t(i)); });
    nameCountB = countOf(5300);
    // Here the names start one row after the count. The fallback number is offset by 1000, so
    // missing row 5306, entry 5, is named with 1005.
    readList(nameCountB, &nameListB, 5301, false,
             [&](uint32_t i) { return fallback(int32_t(1000 + i)); });
    nameCountC = countOf(6000);
    readList(nameCountC, &nameListC, 6001, false, [](uint32_t i) {
        // The count limit keeps i at 4095 or below, so the longest name, "Fc4095", fits the 16
        // bytes with its terminator.
        auto* name = static_cast<char*>(BattleAlloc(16));
        if (name != nullptr) std::snprintf(name, 16, "Fc%u", i);
        return name;
    });
    valueCountD = countOf(6200);
    // One element more than the count keeps the request above zero bytes for an empty list. It is
    // not filled, so valueCountD is the limit for readers.
    valueListD = static_cast<int32_t*>(BattleAlloc(sizeof(int32_t) * (valueCountD + 1)));
    if (valueListD != nullptr) {
        for (uint32_t i = 0; i < valueCountD; ++i) valueListD[i] = r.Int(6201 + int(i));
    }
    for (int k = 0; k < 3; ++k) {
        texts6101[k] = r.HeapText(6101 + k);
        // The substitute is a heap copy and not a literal because the destructor hands these
        // pointers to BattleFree.
        if (texts6101[k] == nullptr) texts6101[k] = HeapCopy("");
    }
    valueCountE = countOf(6300);
    valueListE = static_cast<int32_t*>(BattleAlloc(sizeof(int32_t) * (valueCountE + 1)));
    if (valueListE != nullptr) {
        for (uint32_t i = 0; i < valueCountE; ++i) valueListE[i] = r.Int(6301 + int(i));
    }
    param6310 = r.Int(6310);
    values7000 = {r.Int(7000), r.Int(7001)};
    for (int i = 0; i < 15; ++i) values7002[i] = r.Float(7002 + i);
    for (int i = 0; i < 4; ++i) values7017[i] = r.Int(7017 + i);
    values7021 = {r.Float(7021), r.Float(7022)};
    param7023 = r.Int(7023);
    for (int i = 0; i < 8; ++i) values7024[i] = r.Float(7024 + i);
}

// Fills the world's tables, not members of this object. Both are cleared first so that slots
// without a key name hold 0.
void SpecialParams::ReadKeys(const CIdxRead& table) {
    world->flightKeys.fill(0);
    world->defaultFlightKeys.fill(0);
    for (int slot = 0; slot < 29; ++slot) {
        world->defaultFlightKeys[slot] = uint32_t(table.GetIntFromKey(kFlightKeyNames[slot]));
    }
    const auto& saved = GetStageServices().savedFlightKeys;
    // The service writes straight into flightKeys. When it is absent or returns false the whole
    // table is replaced by the defaults, so nothing it wrote before failing remains.
    if (!saved || !saved(*world, world->flightKeys.data())) {
        world->flightKeys = world->defaultFlightKeys;
    }
}

// Shown models leave the scene before their handles are closed, since RemoveObj still needs the
// handle and close clears it. The pointer tests also cover an object whose constructor stopped
// early.
SpecialParams::~SpecialParams() {
    Farhollow::CMObjMgr* manager = world != nullptr ? world->objectManager : nullptr;
    // Clearing the handle afterwards makes a second call harmless, and an empty handle is not
    // passed to the manager.
    auto close = [manager](ModelHandle& model) {
        if (manager != nullptr && !model.IsNull()) manager->CloseMObj(model);
        model = ModelHandle{};
    };
    if (world != nullptr && world->mainScene != nullptr) {
        if (waypointShown != 0 && !waypointModel.IsNull()) world->mainScene->RemoveObj(waypointModel);
        if (routeShown != 0 && !routeModel.IsNull()) world->mainScene->RemoveObj(routeModel);
    }
    close(waypointModel);
    close(routeModel);
    for (AttachmentRecord* record : f1002DroneTrail) {
        if (record == nullptr) continue;
        close(record->flameModel);
        close(record->glowModel);
        // Undoes the in-place construction before the raw memory goes back; the models must be
        // closed first because the record holds their handles.
        record->~AttachmentRecord();
        BattleFree(record);
    }
    close(model360);
    close(model363);
    close(model620);
    close(model460);
    for (char* text : consoleTexts) BattleFree(text);
    // The names are separate allocations and go before the array that holds them. The counts must
    // still be those used for the allocation, so nobody may change them after loading.
    for (auto [list, count] : {std::pair{nameListA, nameCountA}, std::pair{nameListB, nameCountB},
                               std::pair{nameListC, nameCountC}}) {
        if (list == nullptr) continue;
        for (uint32_t i = 0; i < count; ++i) BattleFree(list[i]);
        BattleFree(list);
    }
    BattleFree(valueListD);
    for (char* text : texts6101) BattleFree(text);
    BattleFree(unknownNameFormat);
    BattleFree(valueListE);
}

// Works on the model's own shown flag so that the scene gets one AddObj when the flag goes from 0
// to 1 and one RemoveObj on the way back. Repeated calls with show set just update colour and
// placement; hiding a model that is not shown does nothing.
void SpecialParams::ShowModel(ModelHandle model, uint32_t* shown, const D3DXVECTOR3& position,
                              float scale, uint32_t alpha, uint32_t show) {
    Farhollow::CMScene* scene = world->mainScene;
    Farhollow::CMObjMgr* manager = world->objectManager;
    if (show == 0) {
        if (*shown != 0) {
            if (scene != nullptr && !model.IsNull()) scene->RemoveObj(model);
            *shown = 0;
        }
        return;
    }
    if (*shown == 0) {
        if (scene != nullptr && !model.IsNull()) scene->AddObj(model, false);
        *shown = 1;
    }
    if (manager == nullptr || model.IsNull()) return;
    D3DXMATRIX m = IdentityMatrix();
    // Builds a uniform scale on the diagonal and the position in the fourth row, with no rotation.
    m.m[0][0] = m.m[1][1] = m.m[2][2] = scale;
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    XMath::Color colour;
    // Alpha goes into the top byte above white, so 128 gives 0x80FFFFFF. Values above 255 lose
    // their upper bits in the shift; 256 would come out as 0.
    ColorToFloat4(colour, (alpha << 24) + 0xFFFFFFu);
    manager->SetColor(model, colour);
    manager->SetWorldMatrix(model, ToEngineMatrix(m));
    manager->UpdateMotion(model, 0.0f);
    manager->UpdateEffect(model, 0.0f);
    manager->Update(model);
}

void SpecialParams::ShowWaypointModel(const D3DXVECTOR3& position, uint32_t /*unused*/,
                                      uint32_t alpha, uint32_t show) {
    ShowModel(waypointModel, &waypointShown, position, f1003MissileRadius, alpha, show);
}

void SpecialParams::ShowRouteModel(const D3DXVECTOR3& position, float scale, uint32_t alpha,
                                   uint32_t show) {
    ShowModel(routeModel, &routeShown, position, scale, alpha, show);
}

// The pointer belongs to the list and is valid until this object is deleted. A list or name that
// could not be allocated gives the empty text, like an index past the count.
const char* SpecialParams::NameA(uint32_t i) const {
    return nameListA != nullptr && i < nameCountA && nameListA[i] != nullptr ? nameListA[i] : "";
}
// The index counts from 0 within the list, without the 1000 that appears in its fallback names: 5
// asks for the name from row 5306.
const char* SpecialParams::NameB(uint32_t i) const {
    return nameListB != nullptr && i < nameCountB && nameListB[i] != nullptr ? nameListB[i] : "";
}
// Index 0 is row 6001, or "Fc0" when that row is missing.
const char* SpecialParams::NameC(uint32_t i) const {
    return nameListC != nullptr && i < nameCountC && nameListC[i] != nullptr ? nameListC[i] : "";
}

}  // namespace kivo::game
