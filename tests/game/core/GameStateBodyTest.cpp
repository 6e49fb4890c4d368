// The game-state body and the system data file: round trips, the settings rule for other
// programs' bodies, record order, short and corrupt data, and the old magic.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/archive/FileNameHash.h"
#include "engine/base/archive/ZContainer.h"
#include "game/core/GameStateBody.h"
#include "game/core/SaveFiles.h"
#include "game/core/Settings.h"

namespace kivo::game {
namespace {

namespace fs = std::filesystem;

// Checks that a game state survives the way into bytes and back, first in memory and then through
// compressed files on disk. SampleState builds the state, Body turns it into bytes, and Read loads
// bytes over a copy of a given state and insists that nothing is left unread. Loading works on top
// of an existing state, so most targets get the default settings first. The file tests share a
// fixture that gives them a fresh folder, and their damage cases check that a refused load leaves
// the target as it was.
PersistentState SampleState() {
    PersistentState s;
    Settings::SetDefaults(s.settings);
    Settings(s.settings)["ColorDepth"] = 16;
    s.settings.Find(setting::kBgmVolume)->value = 0x1234;
    s.variables.FindOrInsert(0xFFFFFFF0u, 7);
    s.variables.FindOrInsert(5, 9);
    s.flags.Insert(kSystemFlagBase + 3);
    s.flags.Insert(kEventFlagBase + 2047);
    s.heroineRecords.resize(2);
    InsertOrdered(s.heroineRecords[1].first, {0x01D0000000000001ull, 3, -4, 100});
    InsertOrdered(s.heroineRecords[1].first, {0x01D0000000000002ull, 5, 1, 100});
    InsertOrdered(s.heroineRecords[1].second, {7, -1, 2, -5});
    return s;
}

std::vector<uint8_t> Body(const PersistentState& s) {
    StreamWriter w;
    SerializeGameState(w, s);
    return w.Data();
}

// Takes the starting state by reference but loads into a copy, so the caller's state stays usable
// for comparison. An exception from the reader is not caught here and fails the calling test.
PersistentState Read(const std::vector<uint8_t>& body, const PersistentState& into) {
    PersistentState out = into;
    StreamReader r(body.data(), body.data() + body.size());
    DeserializeGameState(r, out);
    EXPECT_EQ(r.Left(), 0u);
    return out;
}

TEST(SettingsTest, DefaultsAreTheFortyFiveAndNamesHashToTheirIds) {
    IdMap m;
    // An entry that is no setting goes in first. SetDefaults has to empty the map before filling
    // it, or the size would be one too high and id 42 would still be found.
    m.FindOrInsert(42, 42);
    Settings::SetDefaults(m);
    EXPECT_EQ(m.Size(), Settings::kCount);
    EXPECT_EQ(m.Find(42), nullptr);
    const struct {
        const char* name;
        uint32_t id, value;
    } cases[] = {{"ColorDepth", setting::kColorDepth, 32}, {"TextSpeed", 0x96301E68, 1},
                 {"BgmMute", setting::kBgmMute, 0},       {"SeVolume", setting::kSeVolume, 0},
                 {"PixelShader", 0x591082CE, 0},          {"VoiceMute", setting::kVoiceMute, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeStrID(c.name), c.id);
        EXPECT_EQ(Settings(m)[c.name], c.value);
    }
    // The lookups above used existing names only, so the map must not have grown. This has to be
    // checked before the unknown name below is read.
    EXPECT_EQ(m.Size(), Settings::kCount);
    // Reading an unknown name gives 0 and also inserts it, which is why the size is one higher on
    // the next check. Lookups through Settings therefore need a map that may be changed.
    EXPECT_EQ(Settings(m)["NoSuchSetting"], 0u);
    EXPECT_EQ(m.Size(), Settings::kCount + 1);
}

TEST(GameStateBodyTest, RoundTripRestoresEverything) {
    const PersistentState s = SampleState();
    const std::vector<uint8_t> body = Body(s);
    // The body opens with eight tag bytes. The settings count follows directly at offset 8, which
    // the oversized-count test relies on.
    ASSERT_EQ(std::string(body.begin(), body.begin() + 8), "GSDAGSCB");
    PersistentState blank;
    Settings::SetDefaults(blank.settings);
    const PersistentState back = Read(body, blank);
    EXPECT_TRUE(back.settings == s.settings);
    EXPECT_TRUE(back.variables == s.variables);
    EXPECT_TRUE(back.flags == s.flags);
    EXPECT_EQ(back.heroineRecords, s.heroineRecords);
    // Writing the loaded state again must give the same bytes, which also covers anything the
    // comparisons above might not look at.
    EXPECT_EQ(Body(back), body);
}

TEST(GameStateBodyTest, OtherSettingCountsStartFromTheDefaults) {
    struct Case {
        const char* name;
        bool dropOne;
        bool addUnknown;
    };
    // The sample holds the 45 settings. Dropping the volume leaves 44, and adding id 1 makes 46,
    // so neither row matches the expected count.
    const Case cases[] = {{"44 stored", true, false}, {"46 stored", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersistentState s = SampleState();
        if (c.dropOne) s.settings.Erase(s.settings.Find(setting::kBgmVolume));
        if (c.addUnknown) s.settings.FindOrInsert(0x00000001, 77);
        PersistentState fresh;
        Settings::SetDefaults(fresh.settings);
        const PersistentState back = Read(Body(s), fresh);
        // The cast is needed because a lookup by name can insert. ColorDepth is present, so
        // nothing is added here and the size check below still counts only what the load produced.
        EXPECT_EQ(Settings(const_cast<IdMap&>(back.settings))["ColorDepth"], 16u);
        // With the volume dropped from the body, the default 0 from the fresh state remains.
        // Otherwise the stored 0x1234 replaces it.
        EXPECT_EQ(back.settings.Find(setting::kBgmVolume)->value, c.dropOne ? 0u : 0x1234u);
        EXPECT_EQ(back.settings.Find(1) != nullptr, c.addUnknown);
        // The 44 stored settings are filled up to 45 by the defaults, and the 46 stored ones stay
        // 46 because the unknown id is kept.
        EXPECT_EQ(back.settings.Size(), Settings::kCount + (c.addUnknown ? 1 : 0));
    }
}

TEST(GameStateBodyTest, StoredOrderIsRepaired) {
    // Hand-made body: other tags, unsorted duplicate variables and flags, records out of order.
    StreamWriter w;
    w.Write("XXXXYYYY", "XXXXYYYY" + 8);
    w.PutU32(0);                                            // no settings
    // A count of 3, then id and value pairs: 9 to 1, 2 to 5, and 9 to 3. Loading must sort them
    // and merge the repeated id, leaving 2 to 5 and 9 to 3.
    w.PutU32(3).PutU32(9).PutU32(1).PutU32(2).PutU32(5).PutU32(9).PutU32(3);  // variables
    w.PutU32(3).PutU32(8).PutU32(2).PutU32(8);              // flags
    w.PutU32(1);                                            // one heroine record
    // The number of entries in the record's first list. Each entry takes 16 bytes: eight for the
    // time, two for each of the small fields and four for the score. The zero after the loop is
    // the count of the second list.
    w.PutU32(3);
    const RecordEntry entries[3] = {{30, 0, 0, 1}, {10, 0, 0, 9}, {20, 0, 0, 1}};
    for (const RecordEntry& e : entries)
        w.PutU64(e.time).PutU16(uint16_t(e.first)).PutU16(uint16_t(e.second)).PutU32(uint32_t(e.score));
    w.PutU32(0);
    PersistentState fresh;
    Settings::SetDefaults(fresh.settings);
    const PersistentState back = Read(w.Data(), fresh);
    ASSERT_EQ(back.variables.Size(), 2u);
    EXPECT_EQ(back.variables.Entries()[0].id, 2u);
    EXPECT_EQ(back.variables.Entries()[1].id, 9u);
    EXPECT_EQ(back.variables.Entries()[1].value, 3u);  // the later stored value wins
    EXPECT_EQ(back.flags.Keys(), (std::vector<uint32_t>{2, 8}));
    ASSERT_EQ(back.heroineRecords.size(), 1u);
    const auto& list = back.heroineRecords[0].first;
    ASSERT_EQ(list.size(), 3u);
    // Entries are put in order of time, so the stored 30, 10, 20 becomes 10, 20, 30.
    EXPECT_EQ(list[0].time, 10u);
    EXPECT_EQ(list[1].time, 20u);
    EXPECT_EQ(list[2].time, 30u);
    // The body stored no settings at all, so the defaults put in beforehand must all still be
    // there.
    EXPECT_EQ(back.settings.Size(), Settings::kCount);
}

TEST(GameStateBodyTest, ShortOrOversizedBodiesLeaveTheStateAlone) {
    const std::vector<uint8_t> body = Body(SampleState());
    PersistentState original;
    Settings::SetDefaults(original.settings);
    original.variables.FindOrInsert(1, 1);
    // The cuts fall before the first byte, inside the tags, right behind the settings count (8 + 4
    // = 12), in the middle, and one byte before the end. The last one matters most: nearly
    // everything has been parsed by then, so the loader may only hand over its results once the
    // whole body has been read.
    for (size_t cut : {size_t(0), size_t(7), size_t(12), body.size() / 2, body.size() - 1}) {
        SCOPED_TRACE(cut);
        PersistentState s = original;
        StreamReader r(body.data(), body.data() + cut);
        try {
            DeserializeGameState(r, s);
            // Reached only when the short body was accepted. Without it the test would pass
            // silently if nothing was thrown.
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "too many read");
        }
        EXPECT_TRUE(s.variables == original.variables);
        EXPECT_TRUE(s.settings == original.settings);
    }
    // A count far beyond the data is refused before anything is sized by it.
    std::vector<uint8_t> huge = body;
    const uint32_t count = 0x7FFFFFFF;
    // Overwrites the settings count, which sits behind the eight tag bytes. The rest of the body
    // stays valid, so the count alone must cause the refusal.
    std::memcpy(&huge[8], &count, 4);
    PersistentState s = original;
    StreamReader r(huge.data(), huge.data() + huge.size());
    EXPECT_THROW(DeserializeGameState(r, s), std::out_of_range);
}

TEST(StreamReaderTest, ReadingExactlyWhatIsLeftThenOneMore) {
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    StreamReader r(bytes, bytes + 5);
    uint8_t out[5] = {};
    r.Read(out, 5);
    EXPECT_EQ(r.Position(), 5u);
    EXPECT_EQ(out[4], 5);
    EXPECT_THROW(r.Read(out, 1), std::out_of_range);
    // A refused read must not move the position, so the reader still stands at 5 after the
    // exception.
    EXPECT_EQ(r.Position(), 5u);
}

class SystemFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run side by side out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("kivo-sysfile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left if it ended before
        // TearDown.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The relative part may use a backslash as separator, as the game's own names do. The file
    // functions must turn it into a folder step: "save\\system.dat" is expected at save/system.dat
    // below dir_.
    std::string GameName(const char* relative) const { return dir_.string() + "/" + relative; }
    fs::path dir_;
};

TEST_F(SystemFileTest, WritesGbs0ReadsZuS0AndSurvivesDamage) {
    const std::string name = GameName("save\\system.dat");
    PersistentState s = SampleState();
    PersistentState loaded;
    Settings::SetDefaults(loaded.settings);
    // The first load fails and makes the save folder, so that the save can be written.
    EXPECT_NE(LoadSaveFile(name.c_str(), loaded), 0u);
    EXPECT_TRUE(fs::is_directory(dir_ / "save"));
    ASSERT_EQ(SaveSystemFile(name.c_str(), s), 0u);
    const fs::path file = dir_ / "save" / "system.dat";
    ASSERT_TRUE(fs::exists(file));

    // Unpack the container and check the plain magic.
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)), {});
    CMem plain;
    ASSERT_EQ(ZUncompressMem2CMem(packed.data(), int(packed.size()), plain), 0);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(plain.GetPtr()),
                               static_cast<uint8_t*>(plain.GetPtr()) + plain.GetSize());
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "GBS0");

    ASSERT_EQ(LoadSaveFile(name.c_str(), loaded), 0u);
    EXPECT_TRUE(loaded.variables == s.variables);
    EXPECT_EQ(loaded.heroineRecords, s.heroineRecords);

    struct Case {
        const char* name;
        std::string magic;
        // How many bytes of the plain content are kept, counting the four magic bytes. It must be
        // at least 4, because the magic is copied over the start afterwards.
        size_t keep;
        uint32_t result;
    };
    const Case cases[] = {
        {"old magic", "ZuS0", bytes.size(), 0},
        {"wrong magic", "ZuP0", bytes.size(), code::kBadData},
        {"short body", "GBS0", bytes.size() - 3, code::kBadData},
        {"magic only", "GBS0", 4, code::kBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> v(bytes.begin(), bytes.begin() + c.keep);
        std::memcpy(v.data(), c.magic.data(), 4);
        // The altered content is packed into a proper container again, so a refusal comes from the
        // content and not from the unpacking.
        ASSERT_EQ(WriteCompressedFile(name.c_str(), v), 0u);
        PersistentState target;
        Settings::SetDefaults(target.settings);
        // Variable 77 is not in the sample and serves as a marker. A successful load replaces the
        // variables, so it disappears; a failed one must leave it in place.
        target.variables.FindOrInsert(77, 77);
        EXPECT_EQ(LoadSaveFile(name.c_str(), target), c.result);
        EXPECT_EQ(target.variables.Find(77) == nullptr, c.result == 0);
    }
}

TEST_F(SystemFileTest, ReplacesAReadOnlyFileAndKeepsTheOldOneOnFailure) {
    const std::string name = GameName("system.dat");
    { std::ofstream(dir_ / "system.dat") << "old"; }
    // Saving has to replace the file even though its owner may only read it.
    fs::permissions(dir_ / "system.dat", fs::perms::owner_read);
    ASSERT_EQ(SaveSystemFile(name.c_str(), SampleState()), 0u);
    PersistentState loaded;
    Settings::SetDefaults(loaded.settings);
    EXPECT_EQ(LoadSaveFile(name.c_str(), loaded), 0u);

    // A target in a missing folder cannot be created: the code says so.
    const std::string missing = GameName("nofolder\\x.dat");
    EXPECT_EQ(SaveSystemFile(missing.c_str(), SampleState()), code::kWriteFailed);
}

// A replaced file gets the mode any new file gets under the process's umask, and no temporary
// file is left beside it, whether the replacement succeeded or not.
TEST_F(SystemFileTest, ReplacementFollowsTheUmaskAndLeavesNoTemporaryFile) {
    const std::string name = GameName("system.dat");
    { std::ofstream(dir_ / "system.dat") << "old"; }
    fs::permissions(dir_ / "system.dat", fs::perms::owner_read);
    // With this umask a new file gets 0666 without 027, which is 0640: the owner reads and writes,
    // the group reads. The old file's 0400 must not carry over.
    const mode_t old = ::umask(027);
    // The result is checked only after the umask is restored. An ASSERT here could leave the test
    // early and keep the changed mask for the whole process.
    const uint32_t result = SaveSystemFile(name.c_str(), SampleState());
    ::umask(old);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(fs::status(dir_ / "system.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A failed write (a folder stands where the target should be) keeps the folder and leaves
    // nothing behind.
    fs::create_directory(dir_ / "taken.dat");
    EXPECT_EQ(SaveSystemFile(GameName("taken.dat").c_str(), SampleState()), code::kWriteFailed);
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.dat"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted. The comparison is with the
    // full list, so a leftover temporary file under whatever name would show.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"system.dat", "taken.dat"}));
}

TEST_F(SystemFileTest, PlayFileContainerCarriesTimeAndBody) {
    const std::string name = GameName("slot.dat");
    SaveTime t;
    // The fields become 2026 to 2033, all different, so two swapped fields would be noticed.
    for (int i = 0; i < 8; ++i) t.fields[i] = uint16_t(2026 + i);
    // The body is a single four-byte word, which is why the reader further down that asks for
    // eight bytes runs out of data.
    ASSERT_EQ(SavePlayFile(name.c_str(), t, [](StreamWriter& w) { w.PutU32(0xDEADBEEF); }), 0u);
    SaveTime back;
    uint32_t word = 0;
    ASSERT_EQ(LoadPlayFile(name.c_str(), back, [&](StreamReader& r) { word = r.GetU32(); }), 0u);
    EXPECT_EQ(word, 0xDEADBEEFu);
    EXPECT_EQ(std::memcmp(back.fields, t.fields, sizeof t.fields), 0);
    // A body reader that wants more than there is fails cleanly.
    EXPECT_EQ(LoadPlayFile(name.c_str(), back, [](StreamReader& r) { r.GetU64(); }),
              code::kBadData);
    // A system data file is no play file.
    ASSERT_EQ(SaveSystemFile(name.c_str(), SampleState()), 0u);
    // No body reader is passed, and the call is expected to refuse the file with an error code all
    // the same.
    EXPECT_EQ(LoadPlayFile(name.c_str(), back, nullptr), code::kBadData);
}

}  // namespace
}  // namespace kivo::game
