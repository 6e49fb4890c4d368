// The music element on the game's music channel over the loopback sound output: starting and
// changing tracks with and without fades, the pending track started by the channel's stop
// message, skipping, volume levels, stopping, restarting and the saved track.
#include "game/adv/AdvBgm.h"
#include "tests/game/adv/AdvHostFixture.h"

namespace kivo::game::testing {
namespace {

// Checks the music element, first its fade and volume rules without a host, then real tracks on
// the frame's music channel. The handles share one state with the current track, its level and a
// pending track. Play with a fade-out keeps the old track on the channel and stores the new one as
// pending; the channel's stop message then starts it. A handle that has been replaced by a newer
// one no longer acts, so requests go through the newest.
TEST(AdvBgmRules, FadeTimesAndVolumes) {
    const struct {
        uint32_t ms;
        bool skipping;
        uint32_t fade;
    } fades[] = {{0, false, 0}, {1, false, 500}, {100, false, 500}, {499, false, 500},
                 {500, false, 500}, {2000, false, 2000}, {2000, true, 0}, {100, true, 0}};
    for (const auto& c : fades) {
        SCOPED_TRACE(std::to_string(c.ms) + (c.skipping ? " skipping" : ""));
        // A fade that is not 0 lasts at least 500 ms: 1 and 100 become 500, while 2000 stays. Zero
        // means a cut, and skipping turns every listed time into 0.
        EXPECT_EQ(Adv_Bgm::FadeTime(c.ms, c.skipping), c.fade);
    }
    // Results are attenuations, so larger is quieter. Level 0 gives the upper limit 10001 even
    // with the setting at 0.
    EXPECT_EQ(Adv_Bgm::VolumeFor(0, 0), 10001);
    // Level 3 is the neutral one and returns the setting unchanged; each level away from it shifts
    // the result by 940.
    EXPECT_EQ(Adv_Bgm::VolumeFor(3, 1200), 1200);
    // Two levels above neutral take off 1880, and 1200 - 1880 is held at 0.
    EXPECT_EQ(Adv_Bgm::VolumeFor(5, 1200), 0);
    // Levels above 5 count as 5: 2000 - 2 * 940 = 120.
    EXPECT_EQ(Adv_Bgm::VolumeFor(7, 2000), 120);
    // Two levels below neutral add 1880; 9000 + 1880 = 10880 is held at 10001.
    EXPECT_EQ(Adv_Bgm::VolumeFor(1, 9000), 10001);
}

class AdvBgmTest : public AdvHostTest {
  protected:
    void SetUp() override {
        AdvHostTest::SetUp();
        StartHost();
    }
    SoundChannel& Channel() { return frame_->GetBgm(); }
    std::string Track(const char* file) const { return folder_ + "dat\\zudat002.pak+" + file; }
    LONG Volume() {
        LONG v = 1;
        EXPECT_NE(frame_->GetSound().GetVolume(Channel().Wave(), &v), 0);
        return v;
    }
};

TEST_F(AdvBgmTest, PlaysATrackAtItsLevelAndTheSameTrackOnlyChangesVolume) {
    SettingRef(setting::kBgmVolume) = 800;
    New<Adv_Bgm>()->Play(1, 4, 0, 0);
    EXPECT_EQ(Channel().Name(), Track("bgm_loop.ogg"));
    EXPECT_EQ(Channel().State(), 1) << "looping, no fade-in";
    EXPECT_NE(Channel().IsPlaying(), 0);
    EXPECT_EQ(Volume(), 0) << "level 4 lies 940 above the setting";
    void* wave = Channel().Wave();

    // The fade-out of 1000 ms is ignored because the track stays the same: nothing becomes pending
    // and only the level changes. Level 2 gives 800 + 940 = 1740, which the channel holds as
    // -1740.
    New<Adv_Bgm>()->Play(1, 2, 1000, 0);
    EXPECT_EQ(Channel().Wave(), wave) << "the same track goes on";
    EXPECT_EQ(Volume(), -1740);
    EXPECT_EQ(Adv_Bgm::Current()->level, 2u);
    EXPECT_EQ(Adv_Bgm::Current()->pending, 0u);

    // A track number without a file opens the folder, which plays nothing.
    New<Adv_Bgm>()->Play(9, 3, 0, 0);
    EXPECT_EQ(Channel().Wave(), nullptr);
    // The number is recorded even though nothing plays.
    EXPECT_EQ(Adv_Bgm::Current()->current, 9u);
}

TEST_F(AdvBgmTest, ANewTrackWaitsForTheFadeOutUnlessSkipping) {
    const struct {
        const char* name;
        bool skipping;
        uint32_t fadeOut;
        bool waits;
    } cases[] = {
        {"fade-out", false, 100, true},
        {"no fade-out cuts", false, 0, false},
        {"skipping cuts", true, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The skipping case leaves its flag set, so it is cleared before the first track starts.
        flags = 0;
        New<Adv_Bgm>()->Play(1, 3, 0, 0);
        void* old = Channel().Wave();
        flags = c.skipping ? advflag::kSkipping : 0;
        Adv_Bgm* bgm = New<Adv_Bgm>();
        bgm->Play(2, 3, c.fadeOut, 700);
        if (c.waits) {
            EXPECT_EQ(Adv_Bgm::Current()->pending, 2u);
            EXPECT_EQ(Adv_Bgm::Current()->pendingFadeIn, 700u);
            EXPECT_EQ(Adv_Bgm::Current()->current, 1u);
            EXPECT_EQ(Channel().Wave(), old) << "the old track fades out";
            EXPECT_FALSE(bgm->CanInterrupt());
            // The test sends the stop message itself instead of waiting for the fade-out to end;
            // this is what moves track 2 from pending to current.
            EXPECT_TRUE(Send(kMusicEnded, 0)) << "the channel stopped";
        }
        EXPECT_EQ(Channel().Name(), Track("long_pcm.wav"));
        EXPECT_NE(Channel().Wave(), old);
        EXPECT_NE(Channel().IsPlaying(), 0);
        // State 5 is the looping state 1 with the fade-in flag 4 added. Skipping reduces the
        // fade-in of 700 ms to 0, so the flag is missing there.
        EXPECT_EQ(Channel().State(), c.waits ? 5 : (c.skipping ? 1 : 5)) << "fade-in flag";
        EXPECT_EQ(Adv_Bgm::Current()->current, 2u);
        EXPECT_EQ(Adv_Bgm::Current()->pending, 0u);
        EXPECT_TRUE(bgm->CanInterrupt());
        New<Adv_Bgm>()->Stop(0);
    }
}

TEST_F(AdvBgmTest, SetVolumeDuringAFadeOutStartsThePendingTrack) {
    New<Adv_Bgm>()->Play(1, 3, 0, 0);
    New<Adv_Bgm>()->Play(2, 3, 600, 0);
    ASSERT_EQ(Adv_Bgm::Current()->pending, 2u);
    // Changing the volume does not wait for the 600 ms fade-out: the pending track starts inside
    // this call, at the new level 5.
    New<Adv_Bgm>()->SetVolume(5, 0);
    EXPECT_EQ(Channel().Name(), Track("long_pcm.wav"));
    EXPECT_EQ(Adv_Bgm::Current()->current, 2u);
    EXPECT_EQ(Adv_Bgm::Current()->level, 5u);
    EXPECT_EQ(Adv_Bgm::Current()->pending, 0u);
}

TEST_F(AdvBgmTest, StopCutsOrFadesAndTheStopMessageClosesTheChannel) {
    Adv_Bgm* bgm = New<Adv_Bgm>();
    bgm->Play(1, 3, 0, 0);
    EXPECT_FALSE(bgm->OnMessage(kMusicEnded, 0, 0)) << "a track still wanted: not handled";
    bgm->Stop(0);
    EXPECT_EQ(Channel().Wave(), nullptr) << "closed at once";
    EXPECT_EQ(Adv_Bgm::Current()->current, 0u);

    bgm->Play(1, 3, 0, 0);
    void* wave = Channel().Wave();
    // A fading stop clears the current track at once but leaves the wave open. The stop message
    // below then finds no track wanted and closes the channel.
    bgm->Stop(200);
    EXPECT_EQ(Channel().Wave(), wave) << "fading out";
    EXPECT_EQ(Adv_Bgm::Current()->current, 0u);
    EXPECT_TRUE(bgm->OnMessage(kMusicEnded, 0, 0));
    EXPECT_EQ(Channel().Wave(), nullptr);

    Adv_Bgm* newer = New<Adv_Bgm>();
    EXPECT_TRUE(bgm->IsFinished());
    bgm->Play(1, 3, 0, 0);
    EXPECT_EQ(Channel().Wave(), nullptr) << "a handle that lost the state does nothing";
    EXPECT_FALSE(bgm->OnMessage(kMusicEnded, 0, 0));
    EXPECT_FALSE(newer->IsFinished());
}

TEST_F(AdvBgmTest, RestartPlaysTheCurrentTrackAgain) {
    SettingRef(setting::kBgmMute) = 1;
    // Muting prevents the sound but not the bookkeeping: track 1 and level 2 are stored, and
    // Restart later plays from them.
    New<Adv_Bgm>()->Play(1, 2, 0, 0);
    EXPECT_EQ(Channel().Wave(), nullptr) << "muted";
    SettingRef(setting::kBgmMute) = 0;
    New<Adv_Bgm>()->Restart();
    EXPECT_EQ(Channel().Name(), Track("bgm_loop.ogg"));
    EXPECT_NE(Channel().IsPlaying(), 0);
    EXPECT_EQ(Adv_Bgm::Current()->current, 1u);
    EXPECT_EQ(Adv_Bgm::Current()->level, 2u);
}

TEST_F(AdvBgmTest, SavedTrackIsThePendingOneAndPlaysAtOnce) {
    const struct {
        const char* name;
        bool fading;
        // During a fade-out track 1 is still heard, but the save holds track 2, the one that is
        // about to play.
        uint32_t saved;
    } cases[] = {{"playing", false, 1}, {"during a fade-out", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the track restored by the previous case, so that Play starts afresh.
        New<Adv_Bgm>()->Stop(0);
        New<Adv_Bgm>()->Play(1, 4, 0, 0);
        if (c.fading) New<Adv_Bgm>()->Play(2, 4, 1000, 1000);
        const std::vector<uint8_t> bytes = SaveAll();
        ASSERT_EQ(bytes.size(), 12u) << "only the owner saves";
        list_.Clear();
        EXPECT_EQ(Adv_Bgm::Current(), nullptr);
        // The channel is closed by hand, so a track playing after Restore can only have been
        // started by it.
        Channel().Close();
        Restore(bytes);
        ASSERT_EQ(list_.Size(), 1u);
        ASSERT_NE(Adv_Bgm::Current(), nullptr);
        EXPECT_EQ(Adv_Bgm::Current()->current, c.saved);
        EXPECT_EQ(Adv_Bgm::Current()->level, 4u);
        EXPECT_EQ(Adv_Bgm::Current()->pending, 0u);
        EXPECT_NE(Channel().IsPlaying(), 0);
        EXPECT_EQ(Channel().State(), 1) << "at once, without a fade-in";
    }
}

}  // namespace
}  // namespace kivo::game::testing
