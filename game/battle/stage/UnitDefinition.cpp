// The unit and pilot definition readers of the unit phase: one sub-step per call, so that a
// large definition spreads over several frames of the loading screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageLoaderLocal.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/stage/TableFile.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

namespace {

// More entries than a definition can hold are damage; such counts fail the definition.
constexpr int32_t kMaxListEntries = 64;

// Row access with the definition's conventions; a required row that is missing sets `failed`.
class Rows {
  public:
    // The table is held by reference and must outlive this object. Its rows are those of the
    // section open at the time of each read.
    Rows(SlgWorld& w, const CIdxRead& t) : world(w), table(t) {}
    // The failure flag is only ever set, never cleared, so a phase can read many rows and test
    // `failed` once at its end. A text too long for the capacity counts as missing too.
    bool Text(int row, char* out, size_t capacity, bool required = false) {
        if (stagetext::ReadText(table, row, out, capacity)) return true;
        if (required) failed = true;
        return false;
    }
    int32_t Int(int row) const { return table.GetIntFromIdx(row); }
    float Float(int row) const { return float(Int(row)); }
    // The row is always required, and the default capacity accepts at most seven characters:
    // "-12.345" passes, while a longer text fails the definition.
    float Atof(int row, size_t capacity = 8) {
        char text[260];
        return Text(row, text, capacity, true) ? float(std::atof(text)) : 0.0f;
    }
    // `missing` is returned only when the row cannot be read. A row that is present but holds some
    // other word gives 0, whatever `missing` is.
    uint32_t Yes(int row, size_t capacity, bool required, uint32_t missing = 0) {
        char text[260];
        if (!Text(row, text, capacity, required)) return missing;
        return stagetext::ParseYesFlag(text);
    }
    // An absent row gives -1, and a name is translated through the world's symbol table. The
    // number is kept as a float because the records store their rows in one float table.
    float Effect(int row) {
        char text[128];
        return float(Text(row, text, sizeof text) ? world.EffectSymbolToNumber(text) : -1);
    }
    float Sound(int row) {
        char text[260];
        return float(Text(row, text, sizeof text) ? world.SoundSymbolToNumber(text) : -1);
    }
    // A path under a subdirectory: the missing text when the row is absent.
    bool Path(int row, const char* subdirectory, stagerec::RecordText* out, const char* missing,
              bool required = false, size_t capacity = 260) {
        char text[260];
        if (!Text(row, text, capacity, required)) {
            stagetext::CopyText(out->s, sizeof out->s, missing);
            return false;
        }
        (void)world.BuildDataPath(out->s, subdirectory, text);
        return true;
    }
    // The same, and the file is loaded into the world's file cache now, so that the HUD pieces
    // that open it later find it there ("NULL" and absent rows load nothing).
    bool PreloadPath(int row, const char* subdirectory, stagerec::RecordText* out,
                     const char* missing, bool required = false, size_t capacity = 260) {
        // On a missing row, out holds the `missing` text, which Preload then filters, so the
        // return value is not needed to decide about loading.
        const bool present = Path(row, subdirectory, out, missing, required, capacity);
        Preload(out->s);
        return present;
    }
    void Preload(const char* path) {
        if (path[0] != 0 && !stagetext::IsNullName(path)) world.PreloadFile(path);
    }
    // The outputs are zeroed first, so a text with fewer numbers leaves the rest at zero: "10,20"
    // gives 10, 20, 0. Only an absent row counts as a failure, not a malformed one.
    bool Triple(int row, size_t capacity, int* a, int* b, int* c, bool required) {
        char text[260];
        *a = *b = *c = 0;
        if (!Text(row, text, capacity, required)) return false;
        std::sscanf(text, "%d,%d,%d", a, b, c);
        return true;
    }

    SlgWorld& world;
    const CIdxRead& table;
    bool failed = false;
};

const char* SectionDir(const SlgWorld& w, HudSection section) {
    return w.hudLayout != nullptr ? w.hudLayout->Subdirectory(section) : "";
}

// Packs three components under a fixed 0x80 top byte, so 255, 128, 0 gives 0x80FF8000. Each
// component is masked to its low byte, not clamped: 256 becomes 0.
uint32_t Colour(int a, int b, int c) {
    return 0x80000000u | uint32_t(a & 0xFF) << 16 | uint32_t(b & 0xFF) << 8 | uint32_t(c & 0xFF);
}

// Reads one mount from the block of rows starting at b, for both the weapon file and the unit
// definition. Missing required rows are noted in r.failed, which the caller has to test
// afterwards. The offset c picks one of three neighbouring model rows, b + 3 to b + 5 and b + 6 to
// b + 8, so it must stay within 0 to 2.
void ReadMount(Rows& r, StageLoader& loader, int b, bool unitMount, int c, stagerec::MountRecord* m) {
    SlgWorld& w = r.world;
    m->value[0] = r.Float(b);
    int x = 0, y = 0, z = 0;
    r.Triple(b + 1, 32, &x, &y, &z, true);
    m->value[1] = float(x);
    m->extra[0] = float(y);
    m->extra[1] = float(z);
    char text[260];
    int p = 0, q = 0;
    // The capacity admits three characters, such as "1,0", and each flag is a single digit. Only
    // the digit 1 switches a flag on.
    if (r.Text(b + 2, text, 4, true)) std::sscanf(text, "%1d,%1d", &p, &q);
    m->m2a = p == 1 ? 1 : 0;
    m->m2b = q == 1 ? 1 : 0;
    char path[261];
    if (r.Text(b + 3 + c, text, 260)) {
        (void)w.BuildDataPath(path, PathsRow(w, 19), text);
        m->m3 = loader.OpenModel(path);
    }
    if (r.Text(b + 6 + c, text, 260)) {
        (void)w.BuildDataPath(path, PathsRow(w, 19), text);
        m->m6 = loader.OpenModel(path);
    }
    if (r.Text(b + 9, text, 8, true)) std::sscanf(text, "%d,%d", &m->m9a, &m->m9b);
    m->value[10] = r.Atof(b + 10);
    r.Text(b + 11, m->m11.s, 255, true);
    m->value[12] = float(r.Yes(b + 12, 8, false));
    m->value[13] = r.Sound(b + 13);
    // A unit mount has its own rows for values 14, 16 and 17. A weapon mount reads only row 17 and
    // derives value 16 as twelve times that: 5 in the row gives 5 and 60.
    if (unitMount) {
        m->value[14] = r.Float(b + 14);
        m->value[16] = r.Float(b + 16);
        m->value[17] = r.Float(b + 17);
    } else {
        m->value[17] = r.Float(b + 17);
        m->value[16] = float(r.Int(b + 17)) * 12.0f;
    }
    m->value[18] = float(r.Int(b + 18)) * 0.001f;
    m->value[19] = r.Float(b + 19);
    // Zero and negative entries become 1, so value 19 is positive for every mount.
    if (m->value[19] <= 0.0f) m->value[19] = 1.0f;
}

// Returns null when the battle heap has no room. The mount is constructed in raw heap memory, so
// it must be released through FreeMount, which runs the destructor before freeing the block.
stagerec::MountRecord* NewMount() {
    auto* m = static_cast<stagerec::MountRecord*>(BattleAlloc(sizeof(stagerec::MountRecord)));
    if (m != nullptr) new (m) stagerec::MountRecord();
    return m;
}

// Allocates and constructs n + 1 elements, so an empty list still asks for a real block and
// callers can treat null as a failed allocation. Pointer elements start as null, which lets the
// release functions walk a list that was only partly filled: after one of three weapons has been
// read, the other entries are null and are skipped.
template <class T>
T* NewArray(uint32_t n) {
    auto* a = static_cast<T*>(BattleAlloc(sizeof(T) * (n + 1)));
    if (a != nullptr) {
        for (uint32_t i = 0; i <= n; ++i) new (&a[i]) T();
    }
    return a;
}

void FreeMount(stagerec::MountRecord* m) {
    if (m == nullptr) return;
    m->~MountRecord();
    BattleFree(m);
}

// Releases what the weapon points to before the weapon itself, because the mount list and its
// count are read from the record. Null entries in the list are accepted, as a mount whose
// allocation failed leaves one.
void FreeWeapon(stagerec::WeaponRecord* weapon) {
    if (weapon == nullptr) return;
    if (weapon->mounts != nullptr) {
        for (uint32_t j = 0; j < weapon->mountCount; ++j) FreeMount(weapon->mounts[j]);
        BattleFree(weapon->mounts);
    }
    BattleFree(weapon->slotNames);
    weapon->~WeaponRecord();
    BattleFree(weapon);
}

// The weapon file's rows kept by number (w<row>), within the record's row table.
void SetW(stagerec::WeaponRecord* w, int row, float v) {
    // A row outside the table is dropped silently, so a newly read row needs a table larger than
    // its number.
    if (row >= 0 && row < int(w->w.size())) w->w[size_t(row)] = v;
}

}  // namespace

// Walks the nested lists by their counts first and only then clears pointers and counts, so a
// second call on the same record finds no list to walk. It works on partly read records because
// list entries start as null. Clearing reaches only the record passed in; another copy of it keeps
// the old addresses.
void stagerec::FreeUnitRecordArrays(stagerec::UnitRecord& u) {
    if (u.weapons != nullptr) {
        for (uint32_t i = 0; i < u.weaponCount; ++i) FreeWeapon(u.weapons[i]);
        BattleFree(u.weapons);
    }
    BattleFree(u.parts);
    BattleFree(u.extraModels);
    BattleFree(u.extraModelNames);
    if (u.unitMounts != nullptr) {
        for (uint32_t i = 0; i < u.unitMountCount; ++i) FreeMount(u.unitMounts[i]);
        BattleFree(u.unitMounts);
    }
    for (stagerec::UnitMessage& m : u.messages) BattleFree(m.variants);
    u.weapons = nullptr;
    u.parts = nullptr;
    u.extraModels = nullptr;
    u.extraModelNames = nullptr;
    u.unitMounts = nullptr;
    u.weaponCount = u.partCount = u.extraModelCount = u.unitMountCount = 0;
    for (stagerec::UnitMessage& m : u.messages) {
        m.variants = nullptr;
        m.variantCount = 0;
    }
}

// Leaves the record with no named values, ready to be filled again, as the pilot reader does in
// its seventh phase.
void stagerec::FreePilotRecordArrays(stagerec::PilotRecord& p) {
    BattleFree(p.namedValueNames);
    BattleFree(p.namedValues);
    p.namedValueNames = nullptr;
    p.namedValues = nullptr;
    p.namedValueCount = 0;
}

// Runs one phase of the definition per call. The unitTables cursor carries the phase and the
// weapon, item and mount indices between calls, so u and the arguments must stay the same until
// the end. It returns 0 while there is more to do, kUnitSubDone after phase 18 and kUnitSubFailed
// on an unusable file or row. Phases 15 to 17 handle one weapon, model or mount per call. A
// failure leaves the cursor and the partly filled record as they are.
uint32_t StageLoader::ReadUnitDefinition(const char* definitionPath, const char* section,
                                         const char* weaponPath, stagerec::UnitRecord* u) {
    SlgWorld& w = *world;
    if (unitTables == nullptr) unitTables = new UnitTableCursor;
    UnitTableCursor& cur = *unitTables;
    TableFile* definitionFile = OpenTableFile(definitionPath);
    TableFile* weaponFile = OpenTableFile(weaponPath);
    if (definitionFile == nullptr || weaponFile == nullptr) return kUnitSubFailed;
    // TableFile cannot be copied, so what is assigned here is its CIdxRead part. It is renewed on
    // every call, since each call starts by looking up its files again.
    cur.definition = *definitionFile;
    cur.weapons = *weaponFile;
    const CIdxRead& t = cur.definition;
    Rows r(w, t);
    // The three offsets choose among neighbouring rows that hold variants of one entry. c must
    // stay within 0 to 2: for the model at row 60, an offset of 3 would land on row 63, which is a
    // different text.
    const int c = int(w.requestValues[2]);
    const int k = int(modelClass);
    const int lc = int(lowColour);
    char text[260];
    // Each call opens the section again, because the phase before it closed the section on its way
    // out.
    if (t.OpenSection(section) == 0) return kUnitSubFailed;
    auto& v = u->value;
    // Clears the handle first, so an absent row leaves an empty handle. A missing model does not
    // fail the definition.
    auto model = [&](int row, stagerec::ModelHandleT* out) {
        *out = {};
        char name[260];
        if (!r.Text(row, name, sizeof name)) return;
        char path[261];
        (void)w.BuildDataPath(path, PathsRow(w, 19), name);
        *out = OpenModel(path);
    };

    // A phase that breaks out reaches the common end, which closes the section, tests r.failed and
    // moves on one phase up to 15. From 15 on the phases set cur.phase themselves, because they
    // repeat until their list is complete.
    switch (cur.phase) {
        case 1: {
            // Row 1 must repeat the section's own name, which catches a section that holds some
            // other unit's data. The capacity limits such names to seven characters.
            if (!r.Text(1, text, 8, true) || std::strcmp(text, section) != 0) return kUnitSubFailed;
            r.Text(2, u->u2.s, 21, true);
            // The code is stored as a float, which is exact for all 16-bit values, and the spawn
            // step casts it back.
            if (r.Text(3, text, 8, true)) v[3] = float(stagetext::ParseHexCode(text));
            if (r.Text(4, text, 8, true)) v[4] = float(stagetext::ParseHexCode(text));
            r.Text(5, u->u5.s, 20, true);
            v[10] = r.Float(10);
            v[11] = r.Float(11);
            int a, b, cc;
            if (r.Triple(15, 32, &a, &b, &cc, true)) u->u15 = Colour(a, b, cc);
            break;
        }
        case 2: {
            const bool player = uint16_t(w.playerUnitId) == u->unitId;
            // The player's own unit reads from row 17 on and other units from row 20 on, both
            // offset by k. With k = 1 that is row 18 or 21. Either way the path is filed as text
            // 20, so later code need not know which row it came from.
            r.PreloadPath((player ? 17 : 20) + k, PathsRow(w, 16), &u->text[20], "");
            r.PreloadPath(16, PathsRow(w, 16), &u->text[16], "");
            // The row is in hundredths: 250 gives 2.5.
            v[23] = float(r.Int(23)) * 0.01f;
            v[24] = r.Float(24);
            v[25] = r.Float(25);
            for (int row : {26, 27, 28}) r.PreloadPath(row, PathsRow(w, 16), &u->text[row], "NULL");
            // Zeroed first, so that a missing row or a text with a single number leaves a defined
            // value. Both are given in thousandths.
            u->u29a = u->u29b = 0.0f;
            if (r.Text(29, text, 64)) {
                std::sscanf(text, "%f,%f", &u->u29a, &u->u29b);
                u->u29a *= 0.001f;
                u->u29b *= 0.001f;
            }
            break;
        }
        case 3:
            // The path is filed under row 30 for either value of lc, so users of the record look
            // in one place only.
            r.PreloadPath(30 + lc, PathsRow(w, 17), &u->text[30], "NULL");
            v[34] = r.Float(34);
            v[35] = r.Float(35);
            v[36] = float(r.Int(36)) * 0.001f;
            // Zero or a negative value selects the default, here 2.0 and for row 37 0.025. The
            // test comes after the scaling, so a row value of 1 is kept as 0.001.
            if (v[36] <= 0.0f) v[36] = 2.0f;
            v[37] = float(r.Int(37)) * 0.001f;
            if (v[37] <= 0.0f) v[37] = 0.025f;
            v[38] = r.Float(38);
            break;
        case 4:
            // Only the path is stored; unlike row 30, the file is not loaded into the cache here.
            r.Path(32 + lc, PathsRow(w, 17), &u->text[32], "NULL");
            break;
        case 5:
            v[40] = r.Effect(40);
            v[41] = float(r.Int(41)) * 0.001f;
            v[42] = float(r.Yes(42, 8, true));
            for (int row : {43, 44, 45, 46, 47, 50, 52, 53, 55}) v[row] = r.Effect(row);
            for (int row : {51, 54, 56}) {
                // These texts are kept as written in the table, without a data path, and "NULL"
                // marks an absent one.
                if (!r.Text(row, u->text[row].s, 260)) std::strcpy(u->text[row].s, "NULL");
            }
            break;
        case 6:
            model(67 + c, &u->u67);
            if (!r.Text(75, u->text[75].s, 260)) std::strcpy(u->text[75].s, "NULL");
            v[76] = float(r.Int(76)) * 0.001f;
            break;
        case 7:
            model(60 + c, &u->u60);
            if (!r.Text(63, u->text[63].s, 260)) std::strcpy(u->text[63].s, "NULL");
            break;
        case 8:
            model(64 + c, &u->u64);
            break;
        case 9:
            for (int row = 70; row <= 74; ++row) v[row] = r.Sound(row);
            break;
        case 10:
            v[80] = float(r.Int(80)) * 0.001f;
            v[81] = r.Float(81);
            u->scoreValueDefault = uint32_t(r.Int(100));
            u->secondValueDefault = uint32_t(r.Int(102));
            v[104] = r.Float(104);
            for (int row = 110; row <= 117; ++row) {
                // Odd rows hold degrees and become radians, while even rows are taken as they are:
                // 180 in row 111 gives about 3.1416, and in row 112 it stays 180.
                v[row] = r.Float(row) * ((row & 1) != 0 ? kDegToRad : 1.0f);
            }
            v[118] = r.Float(118);
            v[119] = r.Float(119);
            v[130] = r.Float(130);
            v[131] = r.Float(131);
            v[120] = r.Float(120);
            v[132] = r.Atof(132);
            v[133] = r.Atof(133);
            {
                const uint32_t kind = uint32_t(v[4]);
                // When the row is absent, type codes 2 and 0x13 get 0 and the others 1. This
                // relies on the type code that phase 1 stored in v[4], so the phases cannot be
                // reordered freely.
                v[135] = float(r.Yes(135, 8, false, kind == 2 || kind == 0x13 ? 0 : 1));
            }
            v[136] = r.Float(136);
            break;
        case 11:
            for (int i = 0; i < 7; ++i) {
                // This break leaves only the loop. The remaining rows are still read, and the
                // definition then fails at the common end because the missing row was required.
                if (!r.Text(140 + i, text, 259, true)) break;
                // The low colour variant has no row of its own here: its file name is the same
                // with the first letter replaced by h, so "a01" becomes "h01".
                if (lc == 1 && text[0] != 0) text[0] = 'h';
                (void)w.BuildDataPath(u->text[140 + i].s, SectionDir(w, HudSection::ShortCut),
                                      text);
                r.Preload(u->text[140 + i].s);
            }
            v[148] = r.Float(148);
            r.PreloadPath(150 + lc, PathsRow(w, 18), &u->text[150], "", true, 259);
            r.PreloadPath(152 + lc, PathsRow(w, 18), &u->text[152], "", true, 259);
            break;
        case 12:
            // Each picture has two rows, the even one and the odd one after it for lc = 1. Both
            // are filed under the even number: row 163 ends up in text 162.
            for (int row = 160; row <= 168; row += 2) {
                r.PreloadPath(row + lc, SectionDir(w, HudSection::UnitStatus), &u->text[row], "",
                              true, 259);
            }
            break;
        case 13:
            for (int row : {172, 174}) {
                r.PreloadPath(row + lc, SectionDir(w, HudSection::MachineInfo), &u->text[row], "",
                              true, 259);
            }
            for (int i = 0; i < 8; ++i) {
                // A missing grade counts as a plain "C", which ParseGrade also turns into 0x30000.
                u->grades[i] = r.Text(180 + i, text, 4) ? stagetext::ParseGrade(text) : 0x30000;
            }
            // The data sheet hides this machine's weapons and health (a flag; missing: shown).
            v[188] = float(r.Yes(188, 8, false));
            break;
        case 14: {
            const int32_t n = r.Int(200);
            // The count comes from the data file and sizes the allocation and loop below, so it is
            // bounded before use.
            if (n < 0 || n > kMaxListEntries) return kUnitSubFailed;
            v[201] = float(r.Int(201)) * 0.001f;
            v[202] = r.Float(202);
            v[203] = r.Effect(203);
            if (r.Text(204, text, 64)) {
                int i = 0;
                float a = 0, b = 0, cc = 0;
                std::sscanf(text, "%d,%f,%f,%f", &i, &a, &b, &cc);
                u->u204i = float(i);
                u->u204a = a;
                u->u204b = b * 0.001f;
                u->u204c = cc * 0.001f;
            }
            v[205] = r.Sound(205);
            u->partCount = uint32_t(n);
            if (n > 0) {
                u->parts = NewArray<stagerec::PartRecord>(uint32_t(n));
                if (u->parts == nullptr) return kUnitSubFailed;
                for (int i = 0; i < n; ++i) {
                    stagerec::PartRecord& p = u->parts[i];
                    const int b = 210 + 10 * i;
                    p.p[0] = r.Float(b);
                    // The factor is 2 pi / 1000, so the row counts thousandths of a full turn: 250
                    // gives a quarter turn, about 1.5708.
                    p.p[1] = float(r.Int(b + 1)) * 0.0062831854f;
                    if (r.Text(b + 2, text, 64)) {
                        std::sscanf(text, "%f,%f,%f", &p.p2a, &p.p2b, &p.p2c);
                        p.p2a *= 0.001f;
                        p.p2b *= 0.001f;
                        // The third number is in hundredths, unlike the first two, which are in
                        // thousandths.
                        p.p2c *= 0.01f;
                    }
                    if (r.Text(b + 3, text, 64)) {
                        std::sscanf(text, "%d,%f,%f,%f", &p.p3i, &p.p3a, &p.p3b, &p.p3c);
                        p.p3b *= 0.001f;
                        p.p3c *= 0.001f;
                    }
                    if (!r.Text(b + 4, p.p4.s, 260)) std::strcpy(p.p4.s, "NULL");
                    r.PreloadPath(b + 5, PathsRow(w, 16), &p.p5, "");
                    p.p[6] = r.Effect(b + 6);
                    p.p[7] = r.Effect(b + 7);
                    p.p[8] = r.Sound(b + 8);
                    p.p[9] = r.Sound(b + 9);
                }
            }
            break;
        }
        case 15: {
            // Index 0 marks the first call of this phase, the only one that reads the count and
            // creates the list. Later calls add one weapon each to the same list.
            if (cur.weaponIndex == 0) {
                const int32_t n = r.Int(290);
                if (n < 0 || n > kMaxListEntries) return kUnitSubFailed;
                u->weaponCount = uint32_t(n);
                u->weapons = NewArray<stagerec::WeaponRecord*>(u->weaponCount);
                if (u->weapons == nullptr) return kUnitSubFailed;
                if (n == 0) {
                    cur.phase = 16;
                    t.CloseSection();
                    return 0;
                }
            }
            auto* weapon = static_cast<stagerec::WeaponRecord*>(BattleAlloc(sizeof(stagerec::WeaponRecord)));
            if (weapon == nullptr) return kUnitSubFailed;
            new (weapon) stagerec::WeaponRecord();
            // The weapon enters the list before it is filled, so that a failure further down
            // leaves it where FreeUnitRecordArrays can find and release it.
            u->weapons[cur.weaponIndex] = weapon;
            // Every weapon slot takes 20 rows, so the slot with index 2 starts at row 340.
            const int s = 300 + 20 * int(cur.weaponIndex);
            r.Text(s, weapon->s0.s, 256, true);
            for (int i = 1; i <= 4; ++i) weapon->s[size_t(i)] = r.Float(s + i) * kDegToRad;
            weapon->s[5] = float(r.Yes(s + 5, 32, false));
            weapon->s[6] = float(r.Int(s + 6)) * 0.001f;
            // -1 stands for no sound. Row s + 7 holds either a sound symbol or the word
            // ENABLE_CARTRIDGE; in the second case the value stays -1 and rows s + 16 to s + 19
            // are read instead.
            weapon->s[7] = -1.0f;
            if (r.Text(s + 7, text, 260)) {
                if (std::strcmp(text, "ENABLE_CARTRIDGE") == 0) {
                    weapon->cartridge = 1;
                    r.Path(s + 16, PathsRow(w, 16), &weapon->s16, "");
                    char alternatives[260];
                    if (r.Text(s + 17, alternatives, 260)) {
                        // Alternative c of "a:b:...", the last one when there are fewer.
                        const char* pick = alternatives;
                        // Every colon is overwritten with a terminator, also after the pick is
                        // settled, so the picked text ends where it should. For "x:y:z" with c =
                        // 1, the first colon moves the pick to y and the second one only cuts it
                        // off; with c = 5 the pick ends at z.
                        int index = 0;
                        for (char* p = alternatives; *p != 0; ++p) {
                            if (*p != ':') continue;
                            *p = 0;
                            if (index < c) {
                                pick = p + 1;
                                ++index;
                            }
                        }
                        if (!stagetext::IsNullName(pick)) {
                            (void)w.BuildDataPath(weapon->s17.s, PathsRow(w, 16), pick);
                        }
                    }
                    weapon->s[18] = r.Float(s + 18);
                    int a = 0, b = 0;
                    if (r.Text(s + 19, text, 260)) std::sscanf(text, "%d,%d", &a, &b);
                    weapon->s19a = float(a);
                    weapon->s19b = float(b);
                } else {
                    weapon->s[7] = float(w.SoundSymbolToNumber(text));
                }
            }
            r.Text(s + 8, weapon->section.s, 8, true);
            const int32_t names = r.Int(s + 9);
            if (names < 0 || names > kMaxListEntries) return kUnitSubFailed;
            weapon->slotNameCount = uint32_t(names);
            weapon->slotNames = NewArray<stagerec::RecordText>(weapon->slotNameCount);
            if (weapon->slotNames == nullptr) return kUnitSubFailed;
            for (int i = 0; i < names; ++i) r.Text(s + 10 + i, weapon->slotNames[i].s, 256, true);
            // Tested before the weapon file is touched, since the section name read above selects
            // what is opened there.
            if (r.failed) return kUnitSubFailed;

            // The weapon's own rows in the shared weapon file.
            const CIdxRead& wt = cur.weapons;
            // A second reader with its own failure flag: the weapon file's missing rows are
            // collected in q and tested after its section has been closed.
            Rows q(w, wt);
            if (wt.OpenSection(weapon->section.s) == 0) return kUnitSubFailed;
            if (!q.Text(1, text, 8, true) || std::strcmp(text, weapon->section.s) != 0) {
                wt.CloseSection();
                return kUnitSubFailed;
            }
            // text still holds the section name from row 1, so the weapon's code is the number
            // written in that name: "0x2001" gives 0x2001.
            SetW(weapon, 1, float(stagetext::ParseHexCode(text)));
            q.Text(2, weapon->w2.s, 20, true);
            q.Text(3, weapon->w3.s, 20, true);
            q.Path(4 + k, PathsRow(w, 19), &weapon->w4, "", true);
            SetW(weapon, 8, q.Sound(8));
            SetW(weapon, 9, q.Sound(9));
            // These four rows are angles in degrees and are stored in radians; the rows of the
            // next loop are stored unscaled.
            for (int row : {10, 30, 18, 31}) SetW(weapon, row, q.Float(row) * kDegToRad);
            for (int row : {11, 12, 14, 25, 16, 17, 19, 35, 36, 37, 60, 61, 62, 63, 64, 65, 66,
                            67, 68, 70, 20, 21, 22}) {
                SetW(weapon, row, q.Float(row));
            }
            SetW(weapon, 13, q.Atof(13));
            SetW(weapon, 15, q.Atof(15));
            SetW(weapon, 26, float(q.Yes(26, 8, false)));
            // Rows 38 and 39 are written as multiples of pi: "0.5" gives about 1.5708.
            SetW(weapon, 38, q.Atof(38) * kPi);
            SetW(weapon, 39, q.Atof(39) * kPi);
            for (int row : {50, 52}) {
                char symbol[128];
                if (q.Text(row, symbol, 128, true)) {
                    SetW(weapon, row, float(w.EffectSymbolToNumber(symbol)));
                }
            }
            SetW(weapon, 51, float(q.Yes(51, 8, true)));
            SetW(weapon, 69, float(q.Yes(69, 8, false)));
            // Collects target codes from row 100 until the first missing row. Row 199 can be read
            // by the condition but is never taken as a code, since it holds the mount count. The
            // codes combine as bits, so 1 and 0x12 give 0x9, and unknown codes are ignored.
            for (int row = 100; q.Text(row, text, 8) && row < 199; ++row) {
                switch (stagetext::ParseHexCode(text)) {
                    case 1: weapon->targetFlags |= 0x1; break;
                    case 2: weapon->targetFlags |= 0x2; break;
                    case 0x11: weapon->targetFlags |= 0x4; break;
                    case 0x12: weapon->targetFlags |= 0x8; break;
                    case 0x13: weapon->targetFlags |= 0x10; break;
                    default: break;
                }
            }
            int a, b, cc;
            if (q.Triple(24, 32, &a, &b, &cc, true)) SetW(weapon, 24, float(Colour(a, b, cc)));
            const int32_t mounts = q.Int(199);
            if (mounts < 0 || mounts > kMaxListEntries) {
                wt.CloseSection();
                return kUnitSubFailed;
            }
            weapon->mountCount = uint32_t(mounts);
            weapon->mounts = NewArray<stagerec::MountRecord*>(weapon->mountCount);
            // A failed allocation leaves a null list or a null entry and does not fail the
            // definition, so code walking the mounts has to expect null. Mount m starts at row 200
            // + 20 * m, which is row 240 for index 2.
            for (int m = 0; m < mounts && weapon->mounts != nullptr; ++m) {
                weapon->mounts[m] = NewMount();
                if (weapon->mounts[m] != nullptr) {
                    ReadMount(q, *this, 200 + 20 * m, false, c, weapon->mounts[m]);
                }
            }
            wt.CloseSection();
            if (q.failed) return kUnitSubFailed;
            weapon->phase = 0;
            // The index moves on only after the weapon has been read completely. After the last
            // one, the next call continues with phase 16.
            cur.weaponIndex += 1;
            if (cur.weaponIndex >= u->weaponCount) cur.phase = 16;
            t.CloseSection();
            return 0;
        }
        case 16: {
            // As with the weapons, the first call creates the lists and every call then loads one
            // model. An empty list goes straight to phase 17.
            if (cur.itemIndex == 0) {
                const int32_t n = r.Int(799);
                if (n < 0 || n > kMaxListEntries) return kUnitSubFailed;
                u->extraModelCount = uint32_t(n);
                u->extraModels = NewArray<stagerec::ModelHandleT>(u->extraModelCount);
                u->extraModelNames = NewArray<stagerec::RecordText>(u->extraModelCount);
                if (u->extraModels == nullptr || u->extraModelNames == nullptr) {
                    return kUnitSubFailed;
                }
                if (n == 0) {
                    cur.phase = 17;
                    break;
                }
            }
            const int j = int(cur.itemIndex);
            // Each entry takes five rows: up to three model variants chosen by c, then the name in
            // the fourth. Entry 2 with c = 1 reads its model from row 811 and its name from row
            // 813.
            if (!r.Text(800 + 5 * j + c, text, 260, true)) return kUnitSubFailed;
            char path[261];
            (void)w.BuildDataPath(path, PathsRow(w, 16), text);
            u->extraModels[j] = OpenModel(path);
            if (!r.Text(803 + 5 * j, u->extraModelNames[j].s, 127, true)) return kUnitSubFailed;
            cur.itemIndex += 1;
            if (cur.itemIndex >= u->extraModelCount) cur.phase = 17;
            break;
        }
        case 17: {
            if (cur.mountIndex == 0) {
                const int32_t n = r.Int(899);
                if (n < 0 || n > kMaxListEntries) return kUnitSubFailed;
                u->unitMountCount = uint32_t(n);
                u->unitMounts = NewArray<stagerec::MountRecord*>(u->unitMountCount);
                if (u->unitMounts == nullptr) return kUnitSubFailed;
                if (n == 0) {
                    cur.phase = 18;
                    break;
                }
            }
            stagerec::MountRecord* m = NewMount();
            if (m == nullptr) return kUnitSubFailed;
            // Stored before it is read, so that a failed read leaves the mount reachable for
            // FreeUnitRecordArrays. The count was set on the first call, and entries not reached
            // yet are null.
            u->unitMounts[cur.mountIndex] = m;
            ReadMount(r, *this, 900 + 20 * int(cur.mountIndex), true, c, m);
            cur.mountIndex += 1;
            if (cur.mountIndex >= u->unitMountCount) cur.phase = 18;
            break;
        }
        case 18:
            // The section must be closed before the cursor is deleted, because t refers to the
            // table inside it. With the pointer cleared, the next definition starts with a fresh
            // cursor.
            t.CloseSection();
            delete unitTables;
            unitTables = nullptr;
            return kUnitSubDone;
        default:
            break;
    }
    t.CloseSection();
    // Tested after the section is closed, so a missing required row leaves no section open. The
    // phase does not advance in that case.
    if (r.failed) return kUnitSubFailed;
    if (cur.phase < 14) cur.phase += 1;
    else if (cur.phase == 14) cur.phase = 15;
    return 0;
}

// Works like ReadUnitDefinition, one phase per call with the same return values, but keeps its
// place in a cursor of its own, so the two readers do not disturb each other. The phases must run
// in order: the first stores the message set and colour flag, the second derives the variant from
// the set, and the later ones build row numbers from them. pilotVariants may be null.
uint32_t StageLoader::ReadPilotDefinition(const char* pilotPath, const char* section,
                                          stagerec::PilotRecord* pilot, const uint8_t* pilotVariants) {
    SlgWorld& w = *world;
    if (unitTablesAlt == nullptr) unitTablesAlt = new UnitTableCursor;
    UnitTableCursor& cur = *unitTablesAlt;
    TableFile* file = OpenTableFile(pilotPath);
    if (file == nullptr) return kUnitSubFailed;
    cur.definition = *file;
    const CIdxRead& t = cur.definition;
    Rows r(w, t);
    char text[260];
    if (t.OpenSection(section) == 0) return kUnitSubFailed;
    const char* unitStatus = SectionDir(w, HudSection::UnitStatus);
    const char* machineInfo = SectionDir(w, HudSection::MachineInfo);
    const char* message = SectionDir(w, HudSection::Message);
    switch (cur.phase) {
        case 1: {
            cur.lowColourFlag = w.requestValues[1] != 32 ? 1 : 0;
            const int32_t set = r.Int(14);
            // The row counts sets from 1 and uses 0 for none, while the record counts from 0 and
            // uses -1: a row value of 3 becomes set 2.
            cur.messageSet = set == 0 ? -1 : set - 1;
            pilot->messageSet = cur.messageSet;
            if (!r.Text(1, text, 8, true) || std::strcmp(text, section) != 0) {
                t.CloseSection();
                return kUnitSubFailed;
            }
            r.Text(2, pilot->pilotName, 31, true);
            for (int i = 0; i < 25; ++i) pilot->abilities[size_t(i)] = r.Atof(100 + i);
            break;
        }
        case 2: {
            // A set beyond the 32-entry variant table counts as none.
            uint32_t first = 0;
            if (cur.messageSet >= 0 && cur.messageSet < 32 && pilotVariants != nullptr) {
                // Each table entry takes 8 bytes, of which the first four are the variant number;
                // memcpy reads them without needing an aligned pointer. A number of 1 gives
                // variant 3, and so portrait row 26 or 27 here and row 36 or 37 in the next phase.
                // Without a set, variant 2 leads to rows 24 and 34 onwards.
                std::memcpy(&first, pilotVariants + 8 * cur.messageSet, 4);
                cur.variant = first + 2;
            } else {
                cur.variant = 2;
            }
            r.Path(int(20 + 2 * cur.variant + cur.lowColourFlag), unitStatus, &pilot->portraitA,
                   "", true, 259);
            break;
        }
        case 3:
            r.Path(int(30 + 2 * cur.variant + cur.lowColourFlag), machineInfo, &pilot->portraitB,
                   "", true, 259);
            break;
        case 4:
            r.Path(int(492 + cur.lowColourFlag), machineInfo, &pilot->portraitC, "", true, 259);
            break;
        case 5:
            for (int i = 0; i < 40; ++i) {
                // Two rows per picture, the second for the colour flag: picture 39 is read from
                // row 2078 or 2079.
                r.Path(int(2000 + 2 * i + cur.lowColourFlag), message,
                       &pilot->messagePictures[size_t(i)], "", true, 259);
            }
            break;
        case 6:
            break;
        case 7: {
            const int32_t n = r.Int(499);
            if (n < 0 || n > kMaxListEntries) {
                t.CloseSection();
                return kUnitSubFailed;
            }
            // Releases the arrays of an earlier reading before the pointers are overwritten, so
            // filling the same record again does not lose them.
            stagerec::FreePilotRecordArrays(*pilot);
            pilot->namedValueCount = uint32_t(n);
            pilot->namedValueNames = NewArray<std::array<char, 31>>(uint32_t(n));
            pilot->namedValues = NewArray<uint32_t>(uint32_t(n));
            if (pilot->namedValueNames == nullptr || pilot->namedValues == nullptr) {
                t.CloseSection();
                return kUnitSubFailed;
            }
            for (int i = 0; i < n; ++i) {
                // Each row reads "name,value" in at most 30 characters. "ABC,12" gives ABC with
                // 12, while "ABC" and "ABC," both give ABC with 255. A missing row becomes the
                // name "NULL" with 255, so the list keeps its length.
                if (!r.Text(500 + i, text, 31)) std::strcpy(text, "NULL");
                char* comma = std::strchr(text, ',');
                uint32_t value = 255;
                if (comma != nullptr) {
                    *comma = 0;
                    if (comma[1] != 0) value = uint32_t(std::atoi(comma + 1));
                }
                stagetext::CopyText(pilot->namedValueNames[i].data(), 31, text);
                pilot->namedValues[i] = value;
            }
            break;
        }
        case 8:
            // Closed first because t lives inside the cursor that is deleted next.
            t.CloseSection();
            delete unitTablesAlt;
            unitTablesAlt = nullptr;
            return kUnitSubDone;
        default:
            break;
    }
    t.CloseSection();
    if (r.failed) return kUnitSubFailed;
    // Every phase of this reader takes exactly one call, so the phase simply counts up until the
    // last one reports the end.
    cur.phase += 1;
    return 0;
}

}  // namespace kivo::game
