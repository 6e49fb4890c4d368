/*
 * Fills a settings map from a configuration page table, tests whether the voice file loads, and
 * condenses the difference between two settings maps into a bit mask. Default loading and the
 * voice check both go through OpenConfigTable, which finds the page table's file name in the base
 * table. Settings are keyed by the MakeStrID hash of their names, so table keys and the cfgid
 * constants meet in the same map. Lookups read the section opened last, so each depends on the
 * OpenSection before it.
 */
#include "game/screens/config/ConfigSettings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/archive/FileNameHash.h"
#include "engine/base/memory/CMem.h"

namespace kivo::game::zu_config {

// Each name has to hash to the id beside it: LoadDefaults files a default under the hash of the
// table's key, while other code looks the setting up by its cfgid constant.
const SettingName kSettingNames[] = {
    {cfgid::kTextSpeed, "TextSpeed"},
    {cfgid::kAutoModeSpeed, "AutoModeSpeed"},
    {cfgid::kEnableEffect, "EnableEffect"},
    {cfgid::kCameraReverse, "CameraReverse"},
    {cfgid::kCfgp5a9K, "Cfgp5a9K"},
    {cfgid::kBgmVolume, "BgmVolume"},
    {cfgid::kBgmMute, "BgmMute"},
    {cfgid::kMovieVolume, "MovieVolume"},
    {cfgid::kMovieMute, "MovieMute"},
    {cfgid::kVoiceVolume, "VoiceVolume"},
    {cfgid::kVoiceMute, "VoiceMute"},
    {cfgid::kSeVolume, "SeVolume"},
    {cfgid::kSeMute, "SeMute"},
    {cfgid::kColorDepth, "ColorDepth"},
    {cfgid::kModelDetail, "ModelDetail"},
    {cfgid::kUltra, "Optionv1vDw"},
    {cfgid::kAnisotropicFilter, "AnisotropicFilter"},
    {cfgid::kTextureCompression, "TextureCompression"},
    {cfgid::kEnvironmentMap, "EnvironmentMap"},
    {cfgid::kGlare, "Glare"},
    {cfgid::kLightEffects, "LightEffects"},
    {cfgid::kNormalMap, "NormalMap"},
    {cfgid::kPixelShader, "PixelShader"},
};
const size_t kSettingNameCount = sizeof(kSettingNames) / sizeof(kSettingNames[0]);

namespace {

constexpr uint32_t kNoConfigKey = 0xF1FF0000;

// Signed decimal, saturating to 32 bits; anything that does not start as a number is 0.
uint32_t ParseDecimal(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    errno = 0;
    // Parsing in 64 bits leaves room to clamp afterwards: "3000000000" becomes 2147483647, "-1"
    // becomes 0xFFFFFFFF and "12abc" gives 12. Input too long even for 64 bits is saturated by
    // strtoll itself and then clamped like the rest.
    long long v = std::strtoll(text, &end, 10);
    if (end == text) return 0;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

// Find is used instead of FindOrInsert, so comparing two maps adds no entries to either.
uint32_t ValueOf(const IdMap& map, uint32_t id) {
    const IdEntry* e = map.Find(id);
    return e ? e->value : 0;
}

}  // namespace

uint32_t OpenConfigTable(CIdxRead& table, const CIdxRead& base, const std::string& folder) {
    if (!base.OpenSection("BASE")) return kNoConfigKey;
    const char* name = base.GetStrFromKey("CONFIG");
    if (!name) return kNoConfigKey;
    // Folder and name are joined as they stand, so any separator must already be part of one of
    // them.
    if (table.Open((folder + name).c_str())) return 0;
    // A table that opened but holds no section is no page table either.
    return table.GetLastError() ? table.GetLastError() : kNoConfigKey;
}

void LoadDefaults(IdMap& settings, const char* section, const CIdxRead& base,
                  const std::string& folder) {
    CIdxRead table;
    if (OpenConfigTable(table, base, folder) != 0) return;
    if (!table.OpenSection(section)) return;
    const char* name = nullptr;
    // The first null value ends the enumeration, whereas a key without a name is just skipped.
    for (unsigned i = 0; const char* value = table.EnumKeys(i, name); ++i) {
        if (!name) continue;
        // A setting that already exists is overwritten, and if a key occurs twice the later one
        // wins.
        settings.FindOrInsert(MakeStrID(name), 0).first->value = ParseDecimal(value);
    }
}

void LoadDefaultsGeneral(IdMap& settings, const CIdxRead& base, const std::string& folder) {
    LoadDefaults(settings, "Def_General", base, folder);
}

void LoadDefaultsVideo(IdMap& settings, const CIdxRead& base, const std::string& folder) {
    LoadDefaults(settings, "Def_Video", base, folder);
}

bool IsVoiceAvailable(const CIdxRead& base, const std::string& folder) {
    CIdxRead table;
    if (OpenConfigTable(table, base, folder) != 0) return false;
    if (!base.OpenSection("BASE")) return false;
    const char* voiceFolder = base.GetStrFromKey("VOICE");
    if (!table.OpenSection("SOUND")) return false;
    const char* voice = table.GetStrFromKey("VOICE");
    if (!voiceFolder || !voice) return false;
    CMem data;
    // The file is really loaded, not just looked up, but only the zero result counts; the data
    // itself is not used.
    return LoadToCMem((folder + voiceFolder + voice).c_str(), &data) == 0;
}

// A volume and its mute share one bit: if only BgmMute goes from 0 to 1, the result is 0x10000020.
// Settings without a row in kBits, such as kGlare, leave the mask unchanged.
uint32_t BuildChangeMask(const IdMap& entry, const IdMap& edit) {
    struct Bit {
        uint32_t bit, first, second;  // second 0: a single setting
    };
    static constexpr Bit kBits[] = {
        {mask::kTextSpeed, cfgid::kTextSpeed, 0},
        {mask::kAutoModeSpeed, cfgid::kAutoModeSpeed, 0},
        {mask::kEnableEffect, cfgid::kEnableEffect, 0},
        {mask::kColorDepth, cfgid::kColorDepth, 0},
        {mask::kModelDetail, cfgid::kModelDetail, 0},
        {mask::kBgm, cfgid::kBgmVolume, cfgid::kBgmMute},
        {mask::kVoice, cfgid::kVoiceVolume, cfgid::kVoiceMute},
        {mask::kSe, cfgid::kSeVolume, cfgid::kSeMute},
        {mask::kCameraReverse, cfgid::kCameraReverse, 0},
        {mask::kCfgp5a9K, cfgid::kCfgp5a9K, 0},
        {mask::kMovie, cfgid::kMovieVolume, cfgid::kMovieMute},
        {mask::kUltra, cfgid::kUltra, 0},
    };
    uint32_t result = mask::kApplied;
    for (const Bit& b : kBits) {
        const bool changed = ValueOf(entry, b.first) != ValueOf(edit, b.first) ||
                             (b.second && ValueOf(entry, b.second) != ValueOf(edit, b.second));
        if (changed) result |= b.bit;
    }
    return result;
}

}  // namespace kivo::game::zu_config
