// The configuration screen on the real frame and 2D library: pages made from the page table,
// the tab buttons, OK with a tested and an untested resolution, Cancel, the change mask handed
// to the screen below and a page table without pictures.
#include "game/screens/config/ConfigTask.h"

#include <string>
#include <vector>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/config/CfgChoice.h"
#include "game/screens/config/ConfigSettings.h"
#include "game/screens/config/GeneralSettingsPage.h"
#include "game/screens/config/VideoSettingsPage.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

using namespace kivo::game::zu_config;

// A 1 under DEFAULT_PAGES makes a page that starts shown, a 0 one that is created hidden. DISABLE
// names a further set of the Video page, which is left out while the page is not locked.
constexpr const char* kPageTable =
    "[SOUND]\nSE = \"dat\\zudat002.pak+se_pcm.wav\"\nVOICE = \"voice_mono.ogg\"\n"
    "[BASE]\n#16 = TEX16\n#32 = TEX32\n"
    "[TEX32]\nBASE = \"dat\\zudat004.pak+dialog0%d.rat\"\n"
    "[TEX16]\nBASE = \"dat\\zudat004.pak+dialog0%d.rat\"\n"
    "[DEFAULT_PAGES]\nGeneralSettings = 1\nVideoSettings = 0\n"
    "[GeneralSettings]\n#0 = 0\n"
    "[VideoSettings]\n#0 = 1\nDISABLE = 2\n";

class ConfigTaskTest : public ScreenTest {
  protected:
    // The task is registered and both tables are written before Start; the volumes come after it
    // because they are set through the started frame's core.
    void SetUp() override {
        ScreenTest::SetUp();
        RegisterConfigTask();
        UseBase("ENTRY = adv\n", {"CONFIG = \"cfgpages.txt\""});
        WriteFile("cfgpages.txt", kPageTable);
        ASSERT_EQ(Start(), 0u);
        // Saved volumes at levels of the rows, as the page-table defaults give them; a volume
        // matching no level would be read as the row's last one and change on opening.
        const std::pair<uint32_t, uint32_t> levels[] = {{cfgid::kBgmVolume, 1379},
            {cfgid::kMovieVolume, 179}, {cfgid::kVoiceVolume, 358}, {cfgid::kSeVolume, 837}};
        // GetSetting gives a reference, so the assignment changes the game's own setting.
        for (const auto& [id, value] : levels) frame_->GetCore().GetSetting(id) = value;
    }
    // The tests use this pointer only while the task is on the stack; after UntilClosed they read
    // Top() and Setting() instead.
    ConfigTask* Open(uint32_t param = 0) {
        Push(kConfigTask, param);
        return TopAs<ConfigTask>();
    }
    CfgPage* General(ConfigTask* task) { return task->Manager().Pages().Find(kGeneralPage); }
    // The cast is unchecked and holds only while kVideoPage is the id of a VideoSettingsPage. A
    // null from Find stays null.
    VideoSettingsPage* Video(ConfigTask* task) {
        return static_cast<VideoSettingsPage*>(task->Manager().Pages().Find(kVideoPage));
    }
    // Steps until the configuration task has been popped; its param then went to the task below.
    bool UntilClosed(int limit = 120) {
        // The look at the top task comes before each step, so no step runs once the screen has
        // gone, and the limit makes a screen that never closes fail the test instead of hanging
        // it.
        for (int i = 0; i < limit; ++i) {
            if (Top().request.taskId != kConfigTask) return true;
            Step();
        }
        return false;
    }
    // A press on the screen's own buttons (the background's sets) ...
    void Press(uint32_t button) {
        // The zero last parameter names no page set, so an id that the General page also uses,
        // such as 506, is not taken as that page's button.
        Post(kButtonPressed, button, 0);
        Step();
    }
    // ... and one on the general tab's first set.
    void PressGeneral(ConfigTask* task, uint32_t button) {
        auto* page = static_cast<GeneralSettingsPage*>(General(task));
        // The handle tells which set the press came from. The page needs at least one set here, as
        // at(0) throws on an empty list.
        Post(kButtonPressed, button, reinterpret_cast<LPARAM>(page->Sets().at(0)->GetHandle()));
        Step();
    }
    // Reads the game's own setting, not the screen's edit map.
    uint32_t Setting(uint32_t id) { return frame_->GetCore().GetSetting(id); }
};

TEST_F(ConfigTaskTest, PagesComeFromTheTableAndTabsSwitchThem) {
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Top().request.state, uint32_t(kTaskRunning));
    CfgPage* general = General(task);
    VideoSettingsPage* video = Video(task);
    ASSERT_TRUE(general && video);
    EXPECT_EQ(video->Sets().size(), 1u) << "the DISABLE set is only for a locked page";
    EXPECT_TRUE(general->IsShown());
    EXPECT_FALSE(video->IsShown()) << "listed with 0: created hidden";
    EXPECT_FALSE(task->Manager().TestFlags(cfgflag::kNoVoice)) << "the demo voice sample exists";

    const struct {
        uint32_t button;
        bool general, video;
    } cases[] = {{cfgbutton::kVideoTab, false, true}, {cfgbutton::kGeneralTab, true, false}};
    // The order matters: General is shown at first, so the press on Video and then the one on
    // General each change both pages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Press(c.button);
        EXPECT_EQ(general->IsShown(), c.general);
        EXPECT_EQ(video->IsShown(), c.video);
    }
}

TEST_F(ConfigTaskTest, OkAppliesTheEditsAndHandsTheMaskBelow) {
    const uint32_t before = Setting(cfgid::kBgmVolume);
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    // The level goes straight into the edit map, past the page's buttons, which would apply it at
    // once; here it is OK that carries the change from 1379 to 2651 into the game.
    task->Manager().EditSettings().FindOrInsert(cfgid::kBgmVolume, 0).first->value = 2651;
    Press(cfgbutton::kOk);
    ASSERT_TRUE(UntilClosed());
    // The closing task's mask arrives as the param of the task below. Testing for equality also
    // shows that no other setting counted as changed.
    EXPECT_EQ(Top().request.param, mask::kApplied | mask::kBgm);
    EXPECT_EQ(Setting(cfgid::kBgmVolume), 2651u);
    EXPECT_NE(before, 2651u);
}

TEST_F(ConfigTaskTest, CancelRestoresTheSettingsItFound) {
    const uint32_t before = Setting(cfgid::kTextSpeed);
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    // One more than the old value differs from it whatever it was, so the comparison at the end is
    // against a real edit.
    task->Manager().EditSettings().FindOrInsert(cfgid::kTextSpeed, 0).first->value = before + 1;
    task->Manager().FinishResolutionTest(true);  // accepted edits are still undone by Cancel
    Press(cfgbutton::kCancel);
    ASSERT_TRUE(UntilClosed());
    // Zero lacks even mask::kApplied, which BuildChangeMask gives when nothing has changed, so the
    // task below can tell Cancel from an OK without edits.
    EXPECT_EQ(Top().request.param, 0u);
    EXPECT_EQ(Setting(cfgid::kTextSpeed), before);
}

TEST_F(ConfigTaskTest, OkWithAnUntestedResolutionAsksFirst) {
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    // Only the pending mode is set and no test of it has been run, so OK has to ask before it can
    // close.
    task->Manager().PendingMode().Width = 1024;
    task->Manager().PendingMode().Height = 768;
    Press(cfgbutton::kOk);
    // The question goes on the stack above the configuration task, which stays alive below it, so
    // the manager and its pages can still be read through task.
    EXPECT_EQ(Top().request.taskId, 5u) << "question 30 is asked";
    EXPECT_EQ(Top().request.param, kAskTestMessage);
    EXPECT_TRUE(task->Manager().TestFlags(cfgflag::kAskTest | cfgflag::kDialogOpen));
    EXPECT_TRUE(General(task)->IsShown()) << "the screen does not close";
}

TEST_F(ConfigTaskTest, TablesWithoutPicturesEndTheTaskWithACode) {
    const struct {
        const char* name;
        std::string table;
    } cases[] = {
        {"no picture format", "[DEFAULT_PAGES]\nGeneralSettings = 1\n"},
        {"missing button set",
         "[BASE]\n#16 = TEX16\n#32 = TEX32\n[TEX32]\nBASE = \"dat\\nothing%d.rat\"\n"
         "[TEX16]\nBASE = \"dat\\nothing%d.rat\"\n[DEFAULT_PAGES]\nGeneralSettings = 1\n"
         "[GeneralSettings]\n#0 = 0\n"},
        {"format with a second conversion",
         "[BASE]\n#16 = TEX16\n#32 = TEX32\n[TEX32]\nBASE = \"dat\\%s%d.rat\"\n"
         "[TEX16]\nBASE = \"dat\\%s%d.rat\"\n[DEFAULT_PAGES]\nGeneralSettings = 1\n"
         "[GeneralSettings]\n#0 = 0\n"},
    };
    // Three ways to end up without pictures share one code: no format named, a set file that is
    // absent, and a pattern with %s ahead of its %d.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("cfgpages.txt", c.table);
        // Init is called directly on a fresh task instead of through a push, so its return code
        // can be checked.
        auto task = MakeConfigTask(frame_);
        TaskEntry entry;
        entry.request = TaskRequest{kConfigTask, kPushTask, kTaskInit, 0};
        EXPECT_EQ(task->Init(entry), kNoInterface);
    }
}

TEST_F(ConfigTaskTest, GeneralButtonsEditTheSettings) {
    const struct {
        const char* name;
        uint32_t button, setting, value;
    } cases[] = {
        {"text speed fast", 505, cfgid::kTextSpeed, 2},
        {"auto mode slow", 510, cfgid::kAutoModeSpeed, 0},
        {"effects off", 511, cfgid::kEnableEffect, 0},
        {"camera reversed", 514, cfgid::kCameraReverse, 1},
        {"second choice on", 516, cfgid::kCfgp5a9K, 1},
        {"music level", 522, cfgid::kBgmVolume, 2651},
        {"movie level, no sample", 530, cfgid::kMovieVolume, 179},
        {"voice level", 533, cfgid::kVoiceVolume, 2520},
        {"effects level", 543, cfgid::kSeVolume, 658},
    };
    // One task serves the whole table, so the edits pile up; the cases do not disturb each other
    // because each one edits a different setting.
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    IdMap& edit = task->Manager().EditSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The set's handle matters for 505, which is also Cancel's id on this screen: coming from
        // the page's set, it picks text speed 2 and the screen stays open for the next case.
        PressGeneral(task, c.button);
        EXPECT_EQ(edit.Find(c.setting)->value, c.value);
    }
    // Volume changes are applied at once, so the game already plays at the new level.
    EXPECT_EQ(Setting(cfgid::kBgmVolume), 2651u);

    // Buttons that are not the page's change nothing.
    const IdMap before = edit;
    // The whole map is compared afterwards, so a stray edit to a setting outside the table above
    // would show too.
    for (uint32_t button : {517u, 518u, 519u, 1506u}) PressGeneral(task, button);
    EXPECT_TRUE(edit == before);
    // The page's ids pressed on another set are not the page's either.
    Press(506);
    EXPECT_TRUE(edit == before);
}

TEST_F(ConfigTaskTest, MusicOffTwiceKeepsTheLevelAndOkHandsTheMusicBit) {
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    IdMap& edit = task->Manager().EditSettings();
    // Moves the level away from the 1379 found on opening, so there is a level to keep and a
    // change to report.
    PressGeneral(task, 522);
    const struct {
        uint32_t mute, volume;
    } expected[] = {{1, 2651}, {0, 2651}};
    // Button 520 flips the mute, from 0 to 1 and back to 0, and leaves the level at 2651 both
    // times.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.mute);
        PressGeneral(task, 520);
        EXPECT_EQ(edit.Find(cfgid::kBgmMute)->value, e.mute);
        EXPECT_EQ(edit.Find(cfgid::kBgmVolume)->value, e.volume);
    }
    Press(cfgbutton::kOk);
    ASSERT_TRUE(UntilClosed());
    // The mute is back where it started, so the music bit comes from the level alone. That level
    // was already live before OK, so the mask has to be measured from the values found on opening.
    EXPECT_EQ(Top().request.param, 0x10000020u);
}

TEST(ConfigVolumeRow, ReadsAndTogglesTheRow) {
    // The first pair is the off switch, whose 4700 does not become the volume when it is pressed.
    // The other five are levels, and the last, 1200, is taken when the volume matches none.
    constexpr ChoicePair kMusic[6] = {{520, 4700}, {521, 3550}, {522, 2651},
                                      {523, 1889}, {524, 1379}, {525, 1200}};
    const struct {
        const char* name;
        long id;
        uint32_t mute, volume;
        uint32_t wantMute, wantVolume;
    } cases[] = {
        {"refresh, level matches", -1, 0, 1889, 0, 1889},
        {"refresh, unmatched volume takes the last level", -1, 0, 0, 0, 1200},
        {"refresh of a muted row stays muted", -1, 1, 2651, 1, 2651},
        {"off switch mutes", 520, 0, 2651, 1, 2651},
        {"off switch unmutes", 520, 1, 2651, 0, 2651},
        {"level sets the volume, mute untouched", 521, 1, 1200, 1, 3550},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t mute = c.mute, volume = c.volume;
        // An id of -1 is a refresh without a press. Mute and volume are changed in place: button
        // 521 with mute 1 and volume 1200 leaves the mute at 1 and sets 3550.
        ApplyVolumeRow({}, kMusic, c.id, mute, volume);
        EXPECT_EQ(mute, c.wantMute);
        EXPECT_EQ(volume, c.wantVolume);
    }
}

TEST(ConfigChoice, SelectsByButtonOrByValue) {
    // Each pair is a button id and its value, so 511 sets 0 and 512 sets 1.
    constexpr ChoicePair kEffect[] = {{512, 1}, {511, 0}};
    const struct {
        long id;
        uint32_t value, want;
    } cases[] = {{511, 1, 0}, {512, 0, 1}, {-1, 0, 0}, {-1, 7, 7}, {600, 1, 1}};
    // Unlike a volume row, a choice has no fallback: a refresh with 7, which no button carries,
    // keeps the 7, and button 600, which is not in the table, leaves the 1 alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        uint32_t value = c.value;
        // The 2 is the number of pairs in kEffect and has to change with it.
        ApplyChoice({}, kEffect, 2, c.id, value);
        EXPECT_EQ(value, c.want);
    }
}

}  // namespace
}  // namespace kivo::game::testing
