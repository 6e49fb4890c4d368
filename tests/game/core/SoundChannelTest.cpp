// The music channel and the system sounds on the loopback sound output.
#include "game/core/Settings.h"
#include "game/core/SoundChannel.h"
#include "tests/game/core/GameFrameFixture.h"

namespace kivo::game::testing {
namespace {

constexpr const char* kMusic = "dat\\zudat002.pak+bgm_loop.ogg";

TEST_F(GameFrameTest, MutedMusicKeepsItsNameAndOpensWhenPlayed) {
    ASSERT_EQ(Start(), 0u);
    SoundChannel& bgm = frame_->GetBgm();
    // A reference, so the later assignments change the live setting that the channel reads.
    uint32_t& mute = frame_->GetCore().GetSetting(setting::kBgmMute);
    const std::string music = frame_->GetDataFolder() + kMusic;
    mute = 1;
    // While muted, Open returns 0 and creates no wave, yet it keeps the name for a later Play.
    EXPECT_EQ(bgm.Open(music.c_str()), 0);
    EXPECT_EQ(bgm.Wave(), nullptr);
    EXPECT_EQ(bgm.Name(), music);
    EXPECT_EQ(bgm.Play(1, 0), 0);
    EXPECT_EQ(bgm.Open(""), 0);  // an empty name changes nothing
    EXPECT_EQ(bgm.Name(), music);

    mute = 0;
    // No second Open is needed: Play opens the wave from the kept name. Of 0x11, the bit 0x10 is
    // dropped from the state and 0x1 remains.
    EXPECT_NE(bgm.Play(0x11, 0), 0);
    ASSERT_NE(bgm.Wave(), nullptr);
    EXPECT_EQ(bgm.State(), 0x1);  // without the close-at-end flag
    EXPECT_NE(bgm.IsPlaying(), 0);
    bgm.Stop();
    EXPECT_EQ(bgm.State(), -1);
    // Stop only turned the channel idle; Close also gives up the wave and the name.
    bgm.Close();
    EXPECT_EQ(bgm.Wave(), nullptr);
    EXPECT_EQ(bgm.Stop(), 0);  // no wave: nothing to stop, still idle
    EXPECT_EQ(bgm.State(), -1);
    EXPECT_EQ(bgm.Name(), "");
}

TEST_F(GameFrameTest, EndOfMusicIsTheChannelsAndOtherWavesGoToTheTask) {
    ASSERT_EQ(Start(), 0u);
    SoundChannel& bgm = frame_->GetBgm();
    const std::string music = frame_->GetDataFolder() + kMusic;
    ASSERT_EQ(bgm.Open(music.c_str()), 1);
    ASSERT_NE(bgm.Play(0, 0), 0);
    const struct {
        // The order matters: the foreign wave must come while the music is still playing, because
        // the second case ends it. Adding 1 merely makes a value that differs from the channel's
        // wave.
        const char* name;
        WPARAM wave;
        std::vector<std::string> events;
    } cases[] = {
        {"another wave", reinterpret_cast<WPARAM>(bgm.Wave()) + 1, {"user 18515"}},
        // The channel turns idle and tells the task with its own message.
        {"the music", reinterpret_cast<WPARAM>(bgm.Wave()), {"user 18241"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log().events.clear();
        frame_->OnUser(kWaveEnded, c.wave, 0);
        EXPECT_EQ(Log().events, c.events);
    }
    // Idle now, although nothing here called Stop: the end message alone did it.
    EXPECT_EQ(bgm.State(), -1);
}

TEST_F(GameFrameTest, SystemSoundTableNeedsItsKeys) {
    // Each failing case lacks one link of the chain: the SYS_SND key in the base table, the file
    // it names, or the PATH key in that file. All three give the same code.
    const struct {
        const char* name;
        std::string base;
        std::string table;
        uint32_t result;
    } cases[] = {
        {"complete", "SYS_SND = sys_snd.tbl\n", "[Zu_SYSSOUND]\nPATH = x\n#0 = a.wav\n", 0},
        {"no key", "", "[Zu_SYSSOUND]\nPATH = x\n", 0x411FFFFC},
        {"no table", "SYS_SND = none.tbl\n", "[Zu_SYSSOUND]\nPATH = x\n", 0x411FFFFC},
        {"no PATH", "SYS_SND = sys_snd.tbl\n", "[Zu_SYSSOUND]\n#0 = a.wav\n", 0x411FFFFC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are rewritten for each case, since the cases share one folder. In "no table"
        // sys_snd.tbl does exist, but the key names another file.
        WriteFile("b.tbl", "[BASE]\n" + c.base);
        WriteFile("sys_snd.tbl", c.table);
        CIdxRead base;
        ASSERT_NE(base.Open((dir_ / "b.tbl").c_str()), 0);
        CDS sound;
        IdMap settings;
        // The table is handed pointers to sound and settings, so they are declared first and
        // outlive it.
        SystemSoundTable table(&sound, &settings);
        EXPECT_EQ(table.Load(base, dir_.string() + "/"), c.result);
        // Loaded() has to agree with the result, so a failed Load must not leave the table marked
        // as loaded.
        EXPECT_EQ(table.Loaded(), c.result == 0);
    }
}

}  // namespace
}  // namespace kivo::game::testing
