// The scene commands that scenario scripts carry, by id. Seven commands have no name in scripts and
// are written by their ids as they stand; their constants here are named after what they do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo::game::advcmd {

constexpr uint32_t kRatshow = 0x08B3A545;
constexpr uint32_t kBgMs = 0x08BDA644;
constexpr uint32_t kSaveenable = 0x163C86CB;
constexpr uint32_t kVoice = 0x164307A7;
constexpr uint32_t kMovie = 0x20189CA7;
constexpr uint32_t kFadeoutMs = 0x27AE9BAA;
constexpr uint32_t kMap = 0x3E6D6170;
constexpr uint32_t kSceneSetup = 0x4054CF13;
constexpr uint32_t kEyecatch = 0x46142456;
constexpr uint32_t kSlg = 0x46736C67;
constexpr uint32_t kDigitStyle = 0x47B98EA3;
constexpr uint32_t kRatclear = 0x4E3D06C1;
constexpr uint32_t kParamwin = 0x5F0982CE;
constexpr uint32_t kFadein = 0x67228981;
constexpr uint32_t kHeroineselect = 0x6ABCF2D2;
constexpr uint32_t kFontsize = 0x725CB147;
constexpr uint32_t kEnding = 0x754D7E84;
constexpr uint32_t kFlash = 0x7566B6B9;
constexpr uint32_t kSelect = 0x8052459F;
constexpr uint32_t kBgmove = 0x80AD29E8;
constexpr uint32_t kFace = 0x8F63D7BB;
constexpr uint32_t kSestop = 0x9E617CBA;
constexpr uint32_t kShake = 0xA1805159;
constexpr uint32_t kFadeinMs = 0xA6259939;
constexpr uint32_t kTimecheck = 0xADAED1FD;
constexpr uint32_t kShakeStop = 0xAECE4A75;
constexpr uint32_t kSavelabel = 0xAF220EAF;
constexpr uint32_t kDisplayMode = 0xB365EFF3;
constexpr uint32_t kWait = 0xB5644683;
constexpr uint32_t kClickwait = 0xBBA57D73;
constexpr uint32_t kFontclear = 0xBE3BFCA9;
constexpr uint32_t kText = 0xC5684308;
constexpr uint32_t kBg = 0xC9006267;
constexpr uint32_t kBgmvolume = 0xCE3B5572;
constexpr uint32_t kFontcolor = 0xD6431D24;
constexpr uint32_t kSe = 0xD8007365;
constexpr uint32_t kTimeadd = 0xD8163E18;
constexpr uint32_t kGetrand = 0xE5AFBF7D;
constexpr uint32_t kChapter = 0xE73143D7;
constexpr uint32_t kFadeout = 0xE89059E6;
constexpr uint32_t kSpeaker = 0xEBE8EEAB;
constexpr uint32_t kBgmplay = 0xEC241457;
constexpr uint32_t kWaitMs = 0xF424A968;
constexpr uint32_t kSeFlag = 0xF97113EE;
constexpr uint32_t kTimeset = 0xFB283F28;
constexpr uint32_t kBgmstop = 0xFC2C34C9;
constexpr uint32_t kRatwait = 0xFCACB7E6;

// The result of a command id that is not in the table, and of a command that failed.
constexpr uint32_t kUnknown = 0xF1FFFFFF;

struct CommandInfo {
    uint32_t id;
    const char* name;  // null for the commands known by id only
};

// Every command, sorted by id (unsigned).
constexpr CommandInfo kCommands[] = {
    {0x08B3A545, "ratshow"},
    {0x08BDA644, "bg_ms"},
    {0x163C86CB, "saveenable"},
    {0x164307A7, "voice"},
    {0x20189CA7, "movie"},
    {0x27AE9BAA, "fadeout_ms"},
    {0x3E6D6170, "map"},
    {0x4054CF13, nullptr},
    {0x46142456, "eyecatch"},
    {0x46736C67, "slg"},
    {0x47B98EA3, nullptr},
    {0x4E3D06C1, "ratclear"},
    {0x5F0982CE, "paramwin"},
    {0x67228981, "fadein"},
    {0x6ABCF2D2, "heroineselect"},
    {0x725CB147, "fontsize"},
    {0x754D7E84, "ending"},
    {0x7566B6B9, nullptr},
    {0x8052459F, "select"},
    {0x80AD29E8, "bgmove"},
    {0x8F63D7BB, "face"},
    {0x9E617CBA, "sestop"},
    {0xA1805159, nullptr},
    {0xA6259939, "fadein_ms"},
    {0xADAED1FD, "timecheck"},
    {0xAECE4A75, nullptr},
    {0xAF220EAF, "savelabel"},
    {0xB365EFF3, nullptr},
    {0xB5644683, "wait"},
    {0xBBA57D73, "clickwait"},
    {0xBE3BFCA9, "fontclear"},
    {0xC5684308, "text"},
    {0xC9006267, "bg"},
    {0xCE3B5572, "bgmvolume"},
    {0xD6431D24, "fontcolor"},
    {0xD8007365, "se"},
    {0xD8163E18, "timeadd"},
    {0xE5AFBF7D, "getrand"},
    {0xE73143D7, "chapter"},
    {0xE89059E6, "fadeout"},
    {0xEBE8EEAB, "speaker"},
    {0xEC241457, "bgmplay"},
    {0xF424A968, "wait_ms"},
    {0xF97113EE, nullptr},
    {0xFB283F28, "timeset"},
    {0xFC2C34C9, "bgmstop"},
    {0xFCACB7E6, "ratwait"},
};
constexpr size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

// The table index of a command id, or -1 when the id is not a command.
int FindCommand(uint32_t id);

}  // namespace kivo::game::advcmd
