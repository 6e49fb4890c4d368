#include "game/core/Settings.h"

#include "engine/base/archive/FileNameHash.h"

namespace kivo::game {

namespace {
// Ids are MakeStrID of the names the configuration pages use; seven are known by id alone and
// seventeen are the battle shortcut keys (a shared stem with endings 00-16).
constexpr SettingDefault kDefaults[Settings::kCount] = {
    {0x96301E68, 1},  // TextSpeed
    {0x0F4A7C0A, 1},  // AutoModeSpeed
    {0x9473E384, 1},  // EnableEffect
    {0x2559A8BB, 0},  // CameraReverse
    {0x9A7AEA41, 1},
    {0xF464A53C, 32},  // ColorDepth
    {0x4411B397, 0},   // ModelDetail
    {0x8EBD77F5, 0},   // BgmVolume
    {0xB16DDEBB, 0},   // BgmMute
    {0x78AE2C15, 0},   // MovieVolume
    {0x9BC4FC93, 0},   // MovieMute
    {0x6E97733C, 0},   // VoiceVolume
    {0x9131CF07, 0},   // VoiceMute
    {0x30E079FF, 0},   // SeVolume
    {0x533CDA0C, 0},   // SeMute
    {0xF1A353AF, 0},
    {0x2D270A50, 0},
    {0xF61BE228, 0},
    {0x51C1D551, 0},
    {0x742A058A, 0},  // the battle shortcut table is valid
    {0x62F983FE, 0},  // the battle shortcut table's checksum
    {0x8D29D542, 0}, {0x8E29D543, 0}, {0x8F29D544, 0}, {0x9029D545, 0}, {0x9129D546, 0},
    {0x9229D547, 0}, {0x9329D548, 0}, {0x9429D549, 0}, {0x9529D54A, 0}, {0x9629D54B, 0},
    {0x8E29D642, 0}, {0x8F29D643, 0}, {0x9029D644, 0}, {0x9129D645, 0}, {0x9229D646, 0},
    {0x9329D647, 0}, {0x9429D648, 0},
    {0xF18925A6, 0},  // AnisotropicFilter
    {0x83EF1830, 0},  // TextureCompression
    {0xB3AE92B1, 0},  // EnvironmentMap
    {0xEB197703, 0},  // Glare
    {0xB872262D, 0},  // LightEffects
    {0x870C9A3D, 0},  // NormalMap
    {0x591082CE, 0},  // PixelShader
};
}  // namespace

const SettingDefault* Settings::Defaults() { return kDefaults; }

void Settings::SetDefaults(IdMap& map) {
    map.Clear();
    for (const SettingDefault& d : kDefaults) map.FindOrInsert(d.id, d.value);
}

uint32_t& Settings::operator[](const char* name) {
    return map_.FindOrInsert(MakeStrID(name), 0).first->value;
}

}  // namespace kivo::game
