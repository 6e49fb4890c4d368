// The game state store through the frame's accessors, the settings read at start-up, and the
// system message and fonts of the core.
#include <filesystem>

#include "engine/base/TimeCounter.h"
#include "game/core/GameCodes.h"
#include "game/core/SaveFiles.h"
#include "game/core/Settings.h"
#include "game/core/StartupHooks.h"
#include "tests/game/core/GameFrameFixture.h"

namespace kivo::game::testing {
namespace {

// Drives the game frame through its accessors and checks the state, flags and files behind them.
// Tests write their configuration, base table or stored system data first and then call Start,
// because these are read at start-up. Tests that start the frame several times release the
// instance and clear frame_ between rows. Several tests follow kStateChanged: an accessor raises
// it when persistent state really changes, and a task switch writes the system data and clears it.
// The last tests cover the system message's timing and the font slots.
TEST_F(GameFrameTest, VariablesChangeOnlyWhenTheValueDoes) {
    ASSERT_EQ(Start(), 0u);
    const struct {
        const char* name;
        uint32_t before;  // 0: absent
        uint32_t value;
        bool changed;
        bool present;
    } cases[] = {
        {"absent to 0", 0, 0, false, false}, {"absent to 5", 0, 5, true, true},
        {"same value", 5, 5, false, true},   {"to 0 erases", 5, 0, true, false},
        {"overwrite", 5, 6, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The core's own map, not a copy. Changing it directly prepares a row without going
        // through SetVariable, the call under test.
        IdMap& vars = frame_->GetCore().persistent.variables;
        vars.Clear();
        if (c.before) vars.FindOrInsert(0x1234, c.before);
        // Cleared after the preparation and right before the call, so the flag can only come from
        // SetVariable.
        frame_->ClearFlags(frameflag::kStateChanged);
        frame_->SetVariable(0x1234, c.value);
        EXPECT_EQ(bool(frame_->GetFlags() & frameflag::kStateChanged), c.changed);
        EXPECT_EQ(vars.Find(0x1234) != nullptr, c.present);
        // A value of 0 is stored as absence. Setting 5 to 0 removes the entry, and reading the
        // missing id gives 0 again, so callers cannot tell an unset variable from one set to 0.
        EXPECT_EQ(frame_->GetVariable(0x1234), c.value);
    }
}

TEST_F(GameFrameTest, FlagsByNumberAndByKey) {
    ASSERT_EQ(Start(), 0u);
    const struct {
        const char* name;
        bool system;
        uint32_t index;
        bool on;
        uint32_t result;
        // The key is a base plus the index: 0x80000000 + 127 gives 0x8000007F for system flags,
        // and 0x80010000 + 2047 gives 0x800107FF for event flags.
        uint32_t key;  // the key set, 0 none
        bool changed;
    } cases[] = {
        {"system 127", true, 127, true, 0, 0x8000007F, true},
        {"system 128", true, 128, true, code::kOutOfRange, 0, false},
        {"event 2047", false, 2047, true, 0, 0x800107FF, true},
        {"event 2048", false, 2048, true, code::kOutOfRange, 0, false},
        {"event 2047 again", false, 2047, true, 0, 0x800107FF, false},
        {"event 2047 off", false, 2047, false, 0, 0, true},
        {"event 2047 off again", false, 2047, false, 0, 0, false},
    };
    // The rows build on each other and must keep their order. Event flag 2047 is set by the third
    // row, so setting it again changes nothing; the same holds for switching it off twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame_->ClearFlags(frameflag::kStateChanged);
        const uint32_t r = c.system ? frame_->SetSystemFlag(c.index, c.on)
                                    : frame_->SetEventFlag(c.index, c.on);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(bool(frame_->GetFlags() & frameflag::kStateChanged), c.changed);
        if (c.key) {
            EXPECT_EQ(frame_->TestFlag(c.key), 1u);
        }
        const uint32_t test = c.system ? frame_->TestSystemFlag(c.index) : frame_->TestEventFlag(c.index);
        // For an index out of range the test functions return the error code instead of 0 or 1. A
        // caller that takes any nonzero result as "on" would misread it.
        EXPECT_EQ(test, c.result ? c.result : uint32_t(c.on));
    }
}

TEST_F(GameFrameTest, HeroineRecordsGrowToTheHeroineCount) {
    WriteFile("base.tbl", BaseTable("") + "[PARAM]\nNUM_HEROINES = 0\n");
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(frame_->GetHeroineCount(), 6u);  // 0 means the usual six
    HeroineRecord r;
    // One entry makes the record non-empty, so the empty lists found in the loop below prove that
    // the call overwrote its output.
    r.first.push_back({1, 2, 3, 4});
    const struct {
        uint32_t index;
        uint32_t result;
    } cases[] = {{5, 0}, {6, code::kOutOfRange}, {0, 0}};
    // Index 5 is asked for first, before any lower one, so the records must already reach it or
    // grow to it in one step.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        HeroineRecord out = r;
        EXPECT_EQ(frame_->GetHeroineRecord(c.index, &out), c.result);
        if (c.result == 0) {
            EXPECT_TRUE(out.first.empty() && out.second.empty());
        }
    }
    EXPECT_EQ(frame_->GetCore().persistent.heroineRecords.size(), 6u);
    // A null output pointer gets the same code as a bad index, even though index 0 is valid here.
    EXPECT_EQ(frame_->GetHeroineRecord(0, nullptr), code::kOutOfRange);
    frame_->ClearFlags(frameflag::kStateChanged);
    EXPECT_EQ(frame_->SetHeroineRecord(2, r), 0u);
    EXPECT_TRUE(frame_->GetFlags() & frameflag::kStateChanged);
    HeroineRecord back;
    ASSERT_EQ(frame_->GetHeroineRecord(2, &back), 0u);
    EXPECT_EQ(back, r);
    // Unlike a 0 in the base table, a count of 0 set through this call is taken literally, so even
    // index 0 is refused afterwards.
    frame_->SetHeroineCount(0);
    frame_->ResetHeroineRecords(0);
    EXPECT_EQ(frame_->GetHeroineRecord(0, &back), code::kOutOfRange);
    EXPECT_EQ(frame_->SetHeroineParam(0, HeroineParam{}), code::kBadState);
}

TEST_F(GameFrameTest, StartUpReadsTheConfiguration) {
    const struct {
        const char* name;
        std::string config;
        uint32_t width, height, slgWidth, slgHeight;
        bool hardware, enclose;
        CTIMECOUNTER_TYPE timer;
    } cases[] = {
        {"without CONFIG", "[OTHER]\nA = 1\n", 640, 480, 640, 480, false, true, CTIMECOUNTER_PERFORMANCE},
        {"upper-case yes", "[CONFIG]\nUSE_MULTIMEDIA_TIMER = YES\nHARDWARE_T&L = 1\n", 640, 480,
         640, 480, true, true, CTIMECOUNTER_MILLISECOND},
        {"no enclose", "[CONFIG]\nFULLSCREEN_ENCLOSE_CURSOR = No\n", 640, 480, 640, 480, false,
         false, CTIMECOUNTER_PERFORMANCE},
        {"sizes", "[SCREEN_ADV]\nCX = 800\nCY = 600\n[SCREEN_SLG]\nCX = 0\nCY = 768\n", 800, 600,
         640, 768, false, true, CTIMECOUNTER_PERFORMANCE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("config.ini", c.config);
        ASSERT_EQ(Start(), 0u);
        EXPECT_EQ(state_.dwWidth, c.width);
        EXPECT_EQ(state_.dwHeight, c.height);
        // Screen mode 1 takes its size from SCREEN_SLG. Width and height fall back separately: in
        // the sizes row CX = 0 becomes 640 while CY = 768 is used.
        EXPECT_EQ(frame_->GetScreenMode(1).Width, c.slgWidth);
        EXPECT_EQ(frame_->GetScreenMode(1).Height, c.slgHeight);
        // An index that is no mode answers with the main size, as the sizes row shows with 800
        // instead of the 640 of mode 1.
        EXPECT_EQ(frame_->GetScreenMode(7).Width, c.width);
        EXPECT_EQ(bool(frame_->GetFlags() & frameflag::kHardwareTnL), c.hardware);
        // Enclosing the cursor is on unless the file says no, whereas the other two options are
        // off unless switched on. The words count in upper, lower or mixed case.
        EXPECT_EQ(bool(frame_->GetFlags() & frameflag::kEncloseCursor), c.enclose);
        EXPECT_TRUE(frame_->GetFlags() & frameflag::kToggleAllowed);
        // The second row switches to the millisecond timer and the third expects the performance
        // timer again, so start-up must set the type both ways and not only when the option is
        // present.
        EXPECT_EQ(CTimeCounter::ms_DefaultType, c.timer);
        // The instance must go before the next row, or the new configuration would not be read by
        // a fresh start. The pointer is cleared because it no longer refers to a live frame.
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(GameFrameTest, BaseTableWithoutItsKeysFails) {
    const struct {
        const char* name;
        std::string base;
    } cases[] = {
        {"no BASE", "[OTHER]\nA = 1\n"},
        {"no SYSDATA", "[BASE]\nSYS_SND = sys_snd.tbl\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("base.tbl", c.base);
        EXPECT_EQ(Start(), code::kBaseTable);
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(GameFrameTest, SystemDataIsReadAtStartAndWrittenAtTheNextSwitch) {
    PersistentState stored;
    Settings::SetDefaults(stored.settings);
    stored.settings.Find(setting::kColorDepth)->value = 16;
    stored.variables.FindOrInsert(77, 1);
    std::filesystem::create_directories(dir_ / "save");
    // Written before Start, because the frame reads the system data only while starting.
    ASSERT_EQ(SaveSystemFile((dir_.string() + "/save\\system.dat").c_str(), stored), 0u);
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(state_.dwBitDepth, 16u);  // the stored depth picks the device's
    EXPECT_EQ(frame_->GetVariable(77), 1u);

    frame_->SetVariable(78, 2);
    // Switching the task is what writes the changed state. The flag is cleared along with it, so
    // the same change is not written again.
    ASSERT_EQ(frame_->StartTask({12, kReplaceStack, kTaskInit, 0}), 0u);
    EXPECT_FALSE(frame_->GetFlags() & frameflag::kStateChanged);
    // The file is read into a separate state, which shows that variable 78 reached the disk and
    // not just the frame's memory.
    PersistentState back;
    Settings::SetDefaults(back.settings);
    ASSERT_EQ(LoadSaveFile((dir_.string() + "/save\\system.dat").c_str(), back), 0u);
    ASSERT_NE(back.variables.Find(78), nullptr);
    EXPECT_EQ(back.variables.Find(78)->value, 2u);
}

// Global because hooks that are plain function pointers cannot capture a local list. It is cleared
// before each start and records the calls in order.
std::vector<std::string> g_hookCalls;

TEST_F(GameFrameTest, StartUpStepsOfOtherScreensRunThroughTheirHooks) {
    const struct {
        const char* name;
        bool systemData;
        std::string extraBase;
        bool voice;
        // The expected calls in order. The defaults hook runs only when there is no stored system
        // data, and the quick save hook only when the base table names a file.
        std::vector<std::string> calls;
        uint32_t voiceMute;
    } cases[] = {
        {"first start", false, "", true, {"defaults", "voice"}, 0},
        {"stored data, quick save, no voice", true, "QSAVE = \"save\\quick.dat\"\n", false,
         {"quick save/save\\quick.dat", "voice"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes system data that an earlier row may have left, which would turn a first start
        // into one with stored data.
        std::filesystem::remove_all(dir_ / "save");
        if (c.systemData) {
            PersistentState stored;
            Settings::SetDefaults(stored.settings);
            std::filesystem::create_directories(dir_ / "save");
            ASSERT_EQ(SaveSystemFile((dir_.string() + "/save\\system.dat").c_str(), stored), 0u);
        }
        WriteFile("base.tbl", BaseTable(c.extraBase));
        g_hookCalls.clear();
        StartupHooks hooks;
        hooks.loadDefaults = [](GameFrame&) { g_hookCalls.push_back("defaults"); };
        hooks.loadQuickSave = [](GameFrame& f, const std::string& file) {
            // Cuts off the data folder but keeps its closing separator, hence the size minus one.
            // What remains is the same in every run: "/save\\quick.dat".
            g_hookCalls.push_back("quick save" + file.substr(f.GetDataFolder().size() - 1));
        };
        // The unary plus turns each lambda into a plain function pointer, so both branches of the
        // conditional have the same type.
        hooks.isVoiceAvailable = c.voice ? +[](const CIdxRead&, const std::string&) {
            g_hookCalls.push_back("voice");
            return true;
        } : +[](const CIdxRead&, const std::string&) {
            g_hookCalls.push_back("voice");
            return false;
        };
        SetStartupHooks(hooks);
        const uint32_t r = Start();
        // The hooks are put back before the result is asserted, so a failed start cannot leave
        // them set for later tests.
        SetStartupHooks(StartupHooks{});
        ASSERT_EQ(r, 0u);
        EXPECT_EQ(g_hookCalls, c.calls);
        // When no voice data is available, start-up mutes the voice by setting this to 1.
        EXPECT_EQ(frame_->GetCore().GetSetting(setting::kVoiceMute), c.voiceMute);
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(GameFrameTest, ApplySettingsWithTheSameDepthWritesTheSystemData) {
    ASSERT_EQ(Start(), 0u);
    IdMap settings;
    ASSERT_EQ(frame_->GetSettings(&settings), 0u);
    EXPECT_EQ(frame_->GetSettings(nullptr), code::kBadState);
    settings.Find(setting::kSeVolume)->value = 1234;
    const auto file = dir_ / "save" / "system.dat";
    // Any file from the start is removed, so its presence afterwards proves that ApplySettings
    // wrote it.
    std::filesystem::remove(file);
    ASSERT_EQ(frame_->ApplySettings(settings), 0u);
    EXPECT_EQ(frame_->GetCore().GetSetting(setting::kSeVolume), 1234u);
    EXPECT_TRUE(std::filesystem::exists(file));

    // While the configuration screen runs without its apply bit, nothing is written.
    std::filesystem::remove(file);
    ASSERT_EQ(frame_->StartTask({kConfigTask, kReplaceStack, kTaskInit, 0}), 0u);
    // The call still reports success here; only the writing is left out.
    ASSERT_EQ(frame_->ApplySettings(settings), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
    // An unknown setting reads as 0 and is kept from then on.
    EXPECT_EQ(frame_->GetCore().GetSetting(0x12345678), 0u);
    EXPECT_NE(frame_->GetCore().persistent.settings.Find(0x12345678), nullptr);
}

TEST_F(GameFrameTest, SetScreenModeChecksIndexAndMode) {
    ASSERT_EQ(Start(), 0u);
    D3DDISPLAYMODE listed{};
    // The first mode listed depends on the machine, so its colour depth may differ from the
    // setting. The last part of the test runs only when they agree.
    ASSERT_TRUE(frame_->EnumScreenMode(0, listed));
    D3DDISPLAYMODE unlisted = listed;
    unlisted.Width = 123;
    EXPECT_EQ(frame_->SetScreenMode(2, listed), code::kBadState);
    EXPECT_EQ(frame_->SetScreenMode(1, unlisted), code::kBadState);
    // The refused calls must leave the stored mode as it was.
    EXPECT_EQ(frame_->GetScreenMode(1).Width, 640u);
    // A listed mode of the current depth for the mode not in use is only stored.
    if (D3DFormatBytesPerPixel(listed.Format) * 8 == frame_->GetCore().GetSetting(setting::kColorDepth)) {
        EXPECT_EQ(frame_->SetScreenMode(1, listed), 0u);
        EXPECT_EQ(frame_->GetScreenMode(1).Width, listed.Width);
    }
}

TEST_F(GameFrameTest, SystemMessageFadesInStaysAndCloses) {
    ASSERT_EQ(Start(), 0u);
    SystemMessage& m = frame_->GetCore().systemMessage;
    ASSERT_EQ(frame_->ShowSystemMessage("Quick Save.", 10, 10), 0u);
    void* first = m.Text();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(m.Shadow(), nullptr);
    // The shadow lies exactly one priority step below the text, so the text is drawn over it.
    EXPECT_EQ(frame_->GetGMan().GetPriority(m.Shadow()) + 1, frame_->GetGMan().GetPriority(first));
    // Moves the first message partway into its fade. If the second message inherited these 100 ms,
    // the first step below would reach 299 and already be past the fade.
    m.Update(100);
    ASSERT_EQ(frame_->ShowSystemMessage("No Data.", 10, 10), 0u);  // replaces, fading in anew
    EXPECT_EQ(m.GetState(), SystemMessage::kFadingIn);
    const struct {
        uint32_t ms;
        SystemMessage::State state;
    } steps[] = {{199, SystemMessage::kFadingIn}, {1, SystemMessage::kShown},
                 {1599, SystemMessage::kShown},    {1, SystemMessage::kFadingOut},
                 {399, SystemMessage::kFadingOut}, {1, SystemMessage::kIdle}};
    // The steps probe both sides of each border: fading in lasts 200 ms (199 + 1), showing 1600
    // (1599 + 1) and fading out 400 (399 + 1).
    for (const auto& s : steps) {
        m.Update(s.ms);
        EXPECT_EQ(m.GetState(), s.state);
    }
    // Once idle the message no longer holds its text, so handles kept from earlier must not be
    // used.
    EXPECT_EQ(m.Text(), nullptr);
}

TEST_F(GameFrameTest, FontSlotsSelectAndRefuse) {
    ASSERT_EQ(Start(), 0u);
    FontHandle& fonts = frame_->GetCore().fonts;
    EXPECT_EQ(fonts.GetCurrent(), 0);  // the first device initialisation selected font 0
    EXPECT_TRUE(fonts->Smooth(0));    // "SMOOTH = 0" still smooths: the key exists
    // A slot number out of range and a valid but empty slot give different codes, and neither
    // changes the current font.
    EXPECT_EQ(fonts.Select(8), code::kBadState);
    EXPECT_EQ(fonts.Select(3), code::kEmptySlot);
    EXPECT_EQ(fonts.GetCurrent(), 0);
    ASSERT_EQ(fonts->CreateFont(3, 20, "IPAGothic", true, false), 0u);
    EXPECT_EQ(fonts.Select(3), 0u);
    EXPECT_EQ(fonts.GetCurrent(), 3);
    // Selecting a slot also passes its smoothing on to the graphics manager: slot 0 smooths, slot
    // 3 does not.
    EXPECT_EQ(frame_->GetGMan().IsFontSmooth(), 0);
}

}  // namespace
}  // namespace kivo::game::testing
