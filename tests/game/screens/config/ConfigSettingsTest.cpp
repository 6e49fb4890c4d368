/*
 * Checks how configuration settings are read from text tables and compared for changes. Each table
 * test writes its tables into a temporary folder of its own; the base table names the page table
 * under CONFIG and the voice folder under VOICE, and the loaders follow those names from the
 * folder passed in. Defaults are merged into an IdMap, while the voice check looks for the sample
 * that both tables together name. The tests of the names and of the change mask need no files and
 * work on constants and maps in memory.
 */
#include "game/screens/config/ConfigSettings.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/archive/FileNameHash.h"
#include "game/core/Settings.h"

namespace fs = std::filesystem;
using namespace kivo::game;
using namespace kivo::game::zu_config;

namespace {

// A data folder with a base table and page table written as text, and a voice sample.
class ConfigTables : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name go into the folder's name, so test processes running
        // side by side do not write over each other's tables.
        dir_ = fs::temp_directory_path() /
               ("kivo-cfg-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "voice");
        // File names are joined to this by plain appending, as Base does, so it must end with a
        // slash.
        folder_ = dir_.string() + "/";
        Write("voice/v000.ogg", "sample");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that
    // returns one. Each call rewrites base.txt, so a test can go through several base tables in
    // turn.
    CIdxRead Base(const std::string& body) {
        Write("base.txt", body);
        CIdxRead base;
        EXPECT_NE(base.Open((folder_ + "base.txt").c_str()), 0);
        return base;
    }

    fs::path dir_;
    std::string folder_;
};

constexpr const char* kBase = "[BASE]\nCONFIG = \"config.txt\"\nVOICE = \"voice/\"\n";

// 0xDEADBEEF differs from the values the tests expect, so a missing entry fails the comparison
// instead of passing as 0.
uint32_t Value(const IdMap& map, uint32_t id) {
    const IdEntry* e = map.Find(id);
    return e ? e->value : 0xDEADBEEF;
}

TEST(ConfigSettingNames, EveryNameHashesToItsId) {
    // Table keys are matched by the hash of their name, so a name or an id changed alone would cut
    // a setting off from its key.
    for (size_t i = 0; i < kSettingNameCount; ++i) {
        SCOPED_TRACE(kSettingNames[i].name);
        EXPECT_EQ(MakeStrID(kSettingNames[i].name), kSettingNames[i].id);
    }
}

TEST_F(ConfigTables, DefaultsOverwriteAndInsertByKeyName) {
    Write("config.txt",
          "[Def_General]\nTextSpeed = 2\nBgmVolume = 2651\nNewKey = 7\n"
          "[Def_Video]\nColorDepth = 32\nModelDetail = abc\nOptionv1vDw = -1\n");
    const CIdxRead base = Base(kBase);
    IdMap settings;
    Settings::SetDefaults(settings);
    // 5 is a marker: it must survive the General defaults and then give way to the 0 read from
    // abc, which shows that the second loader is the one that applies Def_Video.
    settings.FindOrInsert(cfgid::kModelDetail, 5).first->value = 5;

    LoadDefaultsGeneral(settings, base, folder_);
    EXPECT_EQ(Value(settings, cfgid::kTextSpeed), 2u);
    EXPECT_EQ(Value(settings, cfgid::kBgmVolume), 2651u);
    EXPECT_EQ(Value(settings, MakeStrID("NewKey")), 7u);  // unknown names stay as extra entries
    EXPECT_EQ(Value(settings, cfgid::kColorDepth), 32u) << "video defaults left alone";
    EXPECT_EQ(Value(settings, cfgid::kModelDetail), 5u);

    LoadDefaultsVideo(settings, base, folder_);
    EXPECT_EQ(Value(settings, cfgid::kColorDepth), 32u);
    EXPECT_EQ(Value(settings, cfgid::kModelDetail), 0u) << "not a number reads as 0";
    // The -1 written in Def_Video comes back as an unsigned 32-bit value with all bits set.
    EXPECT_EQ(Value(settings, cfgid::kUltra), 0xFFFFFFFFu);
}

TEST_F(ConfigTables, MissingTablesLeaveSettingsAndMuteVoice) {
    struct Case {
        const char* name;
        const char* base;
        bool writeTable;
        uint32_t openResult;  // 0xFFFFFFFF: any nonzero code
    };
    // The first two cases keep a page table on disk, so the failure comes from the base table
    // alone; a missing key and a missing section give the same code. The third names a table that
    // is not there.
    const Case cases[] = {
        {"no CONFIG key", "[BASE]\nVOICE = \"voice/\"\n", true, 0xF1FF0000},
        {"no BASE section", "[OTHER]\nCONFIG = \"config.txt\"\n", true, 0xF1FF0000},
        {"page table missing", kBase, false, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before wrote, as the folder lasts for the whole test.
        fs::remove(dir_ / "config.txt");
        if (c.writeTable)
            Write("config.txt", "[Def_General]\nTextSpeed = 0\n[SOUND]\nVOICE = \"v000.ogg\"\n");
        const CIdxRead base = Base(c.base);
        CIdxRead table;
        const uint32_t r = OpenConfigTable(table, base, folder_);
        if (c.openResult == 0xFFFFFFFF)
            EXPECT_NE(r, 0u);
        else
            EXPECT_EQ(r, c.openResult);

        IdMap settings;
        Settings::SetDefaults(settings);
        const IdMap before = settings;
        LoadDefaultsGeneral(settings, base, folder_);
        EXPECT_TRUE(settings == before);
        // The sample from SetUp is still on disk; the answer is false because the page table that
        // would name it cannot be reached.
        EXPECT_FALSE(IsVoiceAvailable(base, folder_));
    }
}

TEST_F(ConfigTables, VoiceAvailableOnlyWhenTheSampleLoads) {
    struct Case {
        const char* name;
        const char* table;
        bool sample;
        bool expected;
    };
    // The path comes from both tables: voice/ from the base table and v000.ogg from [SOUND] give
    // voice/v000.ogg. Each false case takes away one link: the file, the section or the key.
    const Case cases[] = {
        {"present", "[SOUND]\nVOICE = \"v000.ogg\"\n", true, true},
        {"sample removed", "[SOUND]\nVOICE = \"v000.ogg\"\n", false, false},
        {"no SOUND section", "[Def_General]\nTextSpeed = 1\n", true, false},
        {"no VOICE key", "[SOUND]\nSE = \"v000.ogg\"\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("config.txt", c.table);
        // Written again in the cases after the one that removed it, so that they fail for their
        // table and not for the file.
        if (c.sample)
            Write("voice/v000.ogg", "sample");
        else
            fs::remove(dir_ / "voice/v000.ogg");
        EXPECT_EQ(IsVoiceAvailable(Base(kBase), folder_), c.expected);
    }
}

TEST(ConfigChangeMask, BitsFollowTheChangedSettings) {
    struct Case {
        const char* name;
        uint32_t id;
        uint32_t value;
        uint32_t bit;
    };
    // A volume and its mute share one bit: BgmVolume at 2651 and BgmMute at 1 both give
    // mask::kBgm. A change to kGlare adds no bit.
    const Case cases[] = {
        {"TextSpeed", cfgid::kTextSpeed, 0, mask::kTextSpeed},
        {"AutoModeSpeed", cfgid::kAutoModeSpeed, 0, mask::kAutoModeSpeed},
        {"EnableEffect", cfgid::kEnableEffect, 0, mask::kEnableEffect},
        {"ColorDepth", cfgid::kColorDepth, 16, mask::kColorDepth},
        {"ModelDetail", cfgid::kModelDetail, 2, mask::kModelDetail},
        {"BgmVolume", cfgid::kBgmVolume, 2651, mask::kBgm},
        {"BgmMute", cfgid::kBgmMute, 1, mask::kBgm},
        {"VoiceVolume", cfgid::kVoiceVolume, 179, mask::kVoice},
        {"VoiceMute", cfgid::kVoiceMute, 1, mask::kVoice},
        {"SeVolume", cfgid::kSeVolume, 658, mask::kSe},
        {"SeMute", cfgid::kSeMute, 1, mask::kSe},
        {"CameraReverse", cfgid::kCameraReverse, 1, mask::kCameraReverse},
        {"Cfgp5a9K", cfgid::kCfgp5a9K, 1, mask::kCfgp5a9K},
        {"MovieVolume", cfgid::kMovieVolume, 0, mask::kMovie},
        {"MovieMute", cfgid::kMovieMute, 1, mask::kMovie},
        {"Ultra", cfgid::kUltra, 1, mask::kUltra},
        {"detail row: no bit", cfgid::kGlare, 3, 0},
    };
    IdMap entry;
    Settings::SetDefaults(entry);
    // Gives each named setting an entry, since the cases below use the result of Find without a
    // null check.
    for (size_t i = 0; i < kSettingNameCount; ++i) entry.FindOrInsert(kSettingNames[i].id, 0);
    // Start from values that differ from every case's new value.
    for (IdEntry& e : entry.Entries()) e.value = 12345;
    EXPECT_EQ(BuildChangeMask(entry, entry), mask::kApplied);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdMap edit = entry;
        edit.Find(c.id)->value = c.value;
        EXPECT_EQ(BuildChangeMask(entry, edit), mask::kApplied | c.bit);
        // The mask goes by the values compared, not by whether an edit took place, so a setting
        // put back adds no bit.
        edit.Find(c.id)->value = 12345;  // changed back before OK
        EXPECT_EQ(BuildChangeMask(entry, edit), mask::kApplied);
    }
}

}  // namespace
