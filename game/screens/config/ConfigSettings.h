// The settings the configuration screen edits, the default values its page table supplies and the
// change mask it hands to the screen below. No window or device: everything here works on the
// settings map and the tables.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "game/core/IdMap.h"

namespace kivo::game::zu_config {

// Ids are MakeStrID of the names in kSettingNames; the two choices the game knew only by id have
// names of our own chosen so that they hash to those ids.
namespace cfgid {
constexpr uint32_t kTextSpeed = 0x96301E68;
constexpr uint32_t kAutoModeSpeed = 0x0F4A7C0A;
constexpr uint32_t kEnableEffect = 0x9473E384;
constexpr uint32_t kCameraReverse = 0x2559A8BB;
constexpr uint32_t kCfgp5a9K = 0x9A7AEA41;  // the General page's second two-way choice
constexpr uint32_t kBgmVolume = 0x8EBD77F5;
constexpr uint32_t kBgmMute = 0xB16DDEBB;
constexpr uint32_t kMovieVolume = 0x78AE2C15;
constexpr uint32_t kMovieMute = 0x9BC4FC93;
constexpr uint32_t kVoiceVolume = 0x6E97733C;
constexpr uint32_t kVoiceMute = 0x9131CF07;
constexpr uint32_t kSeVolume = 0x30E079FF;
constexpr uint32_t kSeMute = 0x533CDA0C;
constexpr uint32_t kColorDepth = 0xF464A53C;
constexpr uint32_t kModelDetail = 0x4411B397;
constexpr uint32_t kUltra = 0x51C1D551;  // "Optionv1vDw": 1 when the Ultra level is chosen
constexpr uint32_t kAnisotropicFilter = 0xF18925A6;
constexpr uint32_t kTextureCompression = 0x83EF1830;
constexpr uint32_t kEnvironmentMap = 0xB3AE92B1;
constexpr uint32_t kGlare = 0xEB197703;
constexpr uint32_t kLightEffects = 0xB872262D;
constexpr uint32_t kNormalMap = 0x870C9A3D;
constexpr uint32_t kPixelShader = 0x591082CE;
}  // namespace cfgid

struct SettingName {
    uint32_t id;
    const char* name;
};
// Every setting the screen edits, by the name the default tables use.
extern const SettingName kSettingNames[];
extern const size_t kSettingNameCount;

// Change-mask bits; kMaskApplied is set whenever the mask is written.
namespace mask {
constexpr uint32_t kTextSpeed = 0x1, kAutoModeSpeed = 0x2, kEnableEffect = 0x4, kColorDepth = 0x8,
                   kModelDetail = 0x10, kBgm = 0x20, kVoice = 0x40, kSe = 0x80,
                   kCameraReverse = 0x100, kCfgp5a9K = 0x200, kMovie = 0x400, kUltra = 0x800,
                   kApplied = 0x10000000;
}  // namespace mask

// Opens section "BASE" of base, takes its "CONFIG" key and opens folder + that name into table.
// 0 on success; 0xF1FF0000 when the key is absent; otherwise table's last error code.
[[nodiscard]] uint32_t OpenConfigTable(CIdxRead& table, const CIdxRead& base,
                                       const std::string& folder);

// Sets every key of the page table's section as a setting (id MakeStrID of the key's name, value
// the key read as a signed decimal; not a number reads as 0), inserting unknown ids. Does nothing
// when the page table cannot be opened.
void LoadDefaults(IdMap& settings, const char* section, const CIdxRead& base,
                  const std::string& folder);
void LoadDefaultsGeneral(IdMap& settings, const CIdxRead& base, const std::string& folder);
void LoadDefaultsVideo(IdMap& settings, const CIdxRead& base, const std::string& folder);

// True when folder + the base table's "VOICE" (section "BASE") + the page table's "VOICE"
// (section "SOUND") can be loaded. A missing table or key answers false.
bool IsVoiceAvailable(const CIdxRead& base, const std::string& folder);

// The change mask of entry -> edit, with kApplied set. An id absent from a map reads as 0.
uint32_t BuildChangeMask(const IdMap& entry, const IdMap& edit);

// Registers the start-up steps above with the game frame (defaults after a failed system-data
// load, voice check at every start).
void RegisterConfigStartupHooks();

}  // namespace kivo::game::zu_config
