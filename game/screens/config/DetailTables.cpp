/*
 * Decides which graphics rows of the page table may exist and passes the chosen levels to the
 * engine. A row's name serves both as its section name and, hashed with MakeStrID, as its setting
 * id. The availability checks work on the edited settings and may insert missing ones, while
 * ApplyDetailOptions only reads the live settings. The functions keep no state of their own, but
 * they do move the page table's current section.
 */
#include "game/screens/config/DetailTables.h"

#include <cstdlib>
#include <cstring>

#include "engine/base/archive/FileNameHash.h"
#include "game/screens/config/ConfigSettings.h"

namespace kivo::game::zu_config {

const char* const kDetailRowNames[7] = {"PixelShader", "TextureCompression", "NormalMap",
                                        "EnvironmentMap", "Glare", "LightEffects",
                                        "AnisotropicFilter"};

bool IsDetailRowName(const char* name) {
    if (!name) return false;
    for (const char* row : kDetailRowNames)
        if (std::strcmp(row, name) == 0) return true;
    return false;
}

std::vector<std::string> ListDetailSections(const CIdxRead& pageTable) {
    std::vector<std::string> out;
    if (!pageTable.OpenSection("DETAILS")) return out;
    int n = 0;
    // Only the values are kept, copied into strings, so callers can open other sections while they
    // walk the list.
    for (unsigned i = 0; const char* v = pageTable.EnumIndexes(i, n); ++i) out.emplace_back(v);
    return out;
}

namespace {

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // For " a b " the first kept position is 1 and the last is 3, so three characters, "a b", are
    // returned.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<std::string> SplitList(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    std::string rest = list;
    // Empty fields are kept: "2, 4,,8" gives "2", "4", an empty entry and "8". A null list gives
    // no entries at all.
    for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1))
        out.push_back(Trim(rest.substr(0, comma)));
    out.push_back(Trim(rest));
    return out;
}

// The match is exact, including case, so the table must spell values as the engine does.
bool Contains(const std::vector<std::string>& values, const std::string& v) {
    for (const std::string& x : values)
        if (x == v) return true;
    return false;
}

}  // namespace

bool AnyValid(const char* list, const std::vector<std::string>& valid) {
    for (const std::string& p : SplitList(list))
        if (Contains(valid, p)) return true;
    return false;
}

bool CheckDetailRequirement(const CIdxRead& pageTable, IdMap& edit, EngineOptions& engine,
                            const char* name) {
    // A name without a section sets no conditions and passes.
    if (!pageTable.OpenSection(name)) return true;
    if (const char* requirement = pageTable.GetStrFromKey("REQUIREMENT")) {
        const std::string text = requirement;
        // "PixelShader:2" splits into the setting PixelShader and the number 2, so a stored 1
        // fails and a 2 passes. Without a colon the whole text is the setting's name and the
        // number needed is 0.
        const size_t colon = text.find(':');
        const std::string setting = text.substr(0, colon);
        const std::string number = colon == std::string::npos ? "" : text.substr(colon + 1);
        const int32_t needed = int32_t(uint32_t(std::strtoul(number.c_str(), nullptr, 0)));
        const int32_t have = int32_t(edit.FindOrInsert(MakeStrID(setting.c_str()), 0).first->value);
        if (have < needed) return false;
    }
    const char* option = pageTable.GetStrFromKey("OPTION");
    if (!option) return true;
    const char* test = pageTable.GetStrFromKey("TEST");
    // A row that names an option but no value to test cannot be checked: it is left out.
    if (!test) return false;
    return Contains(engine.GetValidParameters(option), test);
}

bool CheckDetailAvailable(const CIdxRead& pageTable, IdMap& edit, EngineOptions& engine,
                          const char* name) {
    const bool ultraOn = edit.FindOrInsert(cfgid::kUltra, 0).first->value != 0;
    // The Ultra gate comes first, so a marked row is refused without asking the engine while the
    // choice is off.
    if (!ultraOn && pageTable.OpenSection(name) && pageTable.GetStrFromKey("ULTRA")) return false;
    return CheckDetailRequirement(pageTable, edit, engine, name);
}

bool AnyUltraAvailable(const CIdxRead& pageTable, IdMap& edit, EngineOptions& engine) {
    for (const std::string& row : ListDetailSections(pageTable)) {
        if (!pageTable.OpenSection(row.c_str())) continue;
        const char* ultra = pageTable.GetStrFromKey("ULTRA");
        // CheckDetailRequirement is called directly because CheckDetailAvailable would refuse each
        // marked row while Ultra is still off. One failing row decides for false, and a table
        // without marked rows gives true.
        if (ultra && *ultra && !CheckDetailRequirement(pageTable, edit, engine, row.c_str()))
            return false;
    }
    return true;
}

void ApplyDetailOptions(const CIdxRead& pageTable, const IdMap& live, const CIdxRead& config,
                        EngineOptions& engine) {
    for (const std::string& row : ListDetailSections(pageTable)) {
        if (!pageTable.OpenSection(row.c_str())) continue;
        const char* option = pageTable.GetStrFromKey("OPTION");
        if (!option) continue;
        const std::string optionName = option;
        // A setting missing from the live map is treated as level 0.
        const IdEntry* e = live.Find(MakeStrID(row.c_str()));
        // A level without a parameter list is not a level the engine knows: nothing is set.
        const char* list = pageTable.GetStrFromIdx(int(e ? e->value : 0));
        // Parameters are tried in list order and the first one accepted ends the search; if all
        // are refused, the loop moves on to the next row.
        for (const std::string& parameter : SplitList(list))
            if (engine.SetOptionParameter(optionName, parameter) >= 0) break;
    }
    int n = 0;
    if (config.OpenSection("SCREEN_SLG") && config.GetStrFromKey("MAX_ANISOTROPY"))
        n = config.GetIntFromKey("MAX_ANISOTROPY");
    // With 16 configured and 8 the highest value accepted, 16 down to 9 are refused in turn and 8
    // is kept. Zero or a negative number is tried just once.
    long r = engine.SetOptionParameter("Max Anisotropy", std::to_string(n));
    while (r < 0 && n > 0) r = engine.SetOptionParameter("Max Anisotropy", std::to_string(--n));
    // Applying comes last, so one call covers the row options and the anisotropy together.
    engine.ApplyOptions();
}

}  // namespace kivo::game::zu_config
