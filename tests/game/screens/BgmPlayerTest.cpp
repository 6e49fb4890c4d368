// The gallery's music player on the real 2D library and the loopback sound output: selection
// wrapping both ways, play, pause and stop with their button states, repeat, changing tracks
// while paused, the loop notices, the end of the music, the gallery's fade codes, the tenth
// track's two digits and a track without music.
#include "game/screens/BgmPlayer.h"

#include "game/screens/GalleryTask.h"
#include "platform/dsound/SoundOutput.h"
#include "platform/win32/WindowLocal.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

// An album table of `tracks` tracks (all with the demo tune, except `silent`, which has no BGM).
std::string TrackTable(int tracks, int silent = -1) {
    // PARTS names the track sections by number, which the loop below supplies. BGM2 gives its two
    // digits different x positions, 240 and 224, so a test can tell them apart.
    std::string t =
        "[ALBUM]\nPATH = \"dat\\zudat007.pak+\"\nNUM_BGM = \"num_l%d.tpc\"\nENTRY = 250\n#250 = G\n"
        "[G]\nBASE = album_story.rat\n"
        "[BASE]\nBASE = 1\n#0 = gallery_base.rat\n"
        "[BGM]\nPATH = \"dat\\zudat002.pak+\"\nPARTS = \"T%d\"\n"
        "[POINTS]\nBGM1 = \"{240,402}\"\nBGM2 = \"{240,402}{224,402}\"\n";
    // Sections start at T0, so ten tracks end at T9. The default of -1 for silent matches no index
    // and leaves every track with music.
    for (int i = 0; i < tracks; ++i) {
        t += "[T" + std::to_string(i) + "]\nTHUMB = track00.tpc\n";
        if (i != silent) t += "BGM = bgm_loop.ogg\n";
    }
    return t;
}

// Fixture that opens the gallery and drives its player through the button set. Open must run
// before Press or Locked, because both work on the set_ it stores.
class BgmPlayerTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The key state outlives a single test in the process, so Ctrl is released before anything
        // starts.
        win32_detail::SetKeyDown(VK_CONTROL, false);
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
    }
    // Call this before Open. SetUp has already started the frame, so rewriting the files is not
    // enough: the frame's base table has to be opened again to pick up the new ALBUM entry.
    void UseAlbum(const std::string& text) {
        WriteFile("album.tbl", text);
        UseBase("ENTRY = adv\n", {"ALBUM = album.tbl"});
        ASSERT_GT(frame_->GetBaseTbl().Open((dir_ / "base.tbl").c_str()), 0);
    }
    // Returns null when the gallery is not on top or its picture never reaches the waiting
    // position. The player belongs to the gallery, so the pointer is good only while that task
    // stays on the stack.
    BgmPlayer* Open() {
        Push(kGallery, 0);
        gallery_ = TopAs<GalleryTask>();
        if (!gallery_) return nullptr;
        set_ = gallery_->BasePictures().front();
        RatPtr rat(gallery_->Manager()->GetRatInterface(set_));
        if (!rat || !UntilWaiting(rat.get())) return nullptr;
        Step();
        return gallery_->Player();
    }
    // The update after the press lets the player handle it, so flags and channel state can be
    // checked as soon as this returns.
    void Press(long id) {
        PressButton(id, set_);
        Step();
    }
    // The handle is a void pointer, so it is cast to CGTexObj first and only then down to CRat,
    // which lets the compiler apply any offset between the two. A missing list or entry gives
    // false.
    bool Locked(long id) const {
        auto* rat = static_cast<CRat*>(static_cast<CGTexObj*>(set_));
        CGButtonList* list = rat->ListWithId(id);
        const CGButtonList::Entry* e = list ? list->Find(static_cast<int32_t>(id)) : nullptr;
        return e && (e->second->Flags() & button::kLocked);
    }
    SoundChannel& Music() { return frame_->GetBgm(); }
    // Mixes the loopback output for `seconds`, dispatching what the mixer posts.
    void Play(double seconds) {
        // Each pull mixes 4410 frames of two samples. At a rate of 44100 that is 0.1 s, so 0.5 s
        // takes five pulls. A rate of zero ends the loop before the division is reached.
        const uint32_t rate = LoopbackRate();
        std::vector<int16_t> buffer(2 * 4410);
        for (double done = 0; done < seconds && rate; done += 4410.0 / rate) {
            kivo::PullLoopback(buffer.data(), 4410);
            Sleep(10);  // the mixer's thread works on its own clock
            Step(0);
        }
    }

    // Both pointers are borrowed from the gallery and set again by each Open; replacing the task
    // stack leaves them stale until then.
    GalleryTask* gallery_ = nullptr;
    void* set_ = nullptr;
};

TEST_F(BgmPlayerTest, NextAndPreviousWrapAround) {
    BgmPlayer* p = Open();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->TrackCount(), 2);
    // With two tracks, each button wraps on one of its two presses: previous goes from 0 to 1 and
    // back to 0, then next does the same.
    const struct {
        long button;
        int track;
    } steps[] = {{BgmPlayer::kPrevious, 1}, {BgmPlayer::kPrevious, 0}, {BgmPlayer::kNext, 1},
                 {BgmPlayer::kNext, 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.button);
        Press(s.button);
        EXPECT_EQ(p->Track(), s.track);
        EXPECT_NE(p->Title(), nullptr);
        EXPECT_EQ(p->Flags() & (BgmPlayer::kPlaying | BgmPlayer::kPaused), 0u);  // nothing started
    }
    EXPECT_NE(p->TrackPath().find("bgm_loop.ogg"), std::string::npos);  // track 0 of the demo
}

TEST_F(BgmPlayerTest, PlayPauseStopAndTheirButtons) {
    BgmPlayer* p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(ButtonEnabled(set_, BgmPlayer::kStop));
    Press(BgmPlayer::kPlayPause);
    EXPECT_EQ(p->Flags(), BgmPlayer::kPlaying);
    EXPECT_TRUE(Locked(BgmPlayer::kPlayPause));
    EXPECT_TRUE(ButtonEnabled(set_, BgmPlayer::kStop));
    EXPECT_EQ(Music().Name(), p->TrackPath());
    // Without repeat the channel state is the loop notice alone; switching repeat on during play
    // adds 1 to it, as checked below.
    EXPECT_EQ(Music().State(), static_cast<int32_t>(BgmPlayer::kLoopNotice));
    Press(BgmPlayer::kRepeatButton);
    EXPECT_EQ(p->Flags(), BgmPlayer::kPlaying | BgmPlayer::kRepeat);
    EXPECT_TRUE(Locked(BgmPlayer::kRepeatButton));
    EXPECT_EQ(Music().State(), static_cast<int32_t>(BgmPlayer::kLoopNotice | 1));
    Press(BgmPlayer::kPlayPause);
    EXPECT_EQ(p->Flags(), BgmPlayer::kPaused | BgmPlayer::kRepeat);
    // The paused state shows as a disabled button, yet the player still acts on its message, which
    // the next press relies on.
    EXPECT_FALSE(ButtonEnabled(set_, BgmPlayer::kPlayPause));
    Press(BgmPlayer::kPlayPause);  // a press in the paused state resumes
    EXPECT_EQ(p->Flags(), BgmPlayer::kPlaying | BgmPlayer::kRepeat);
    EXPECT_TRUE(ButtonEnabled(set_, BgmPlayer::kPlayPause));
    // Stop clears the playing flag but must leave repeat as the player set it.
    Press(BgmPlayer::kStop);
    EXPECT_EQ(p->Flags(), BgmPlayer::kRepeat);
    EXPECT_FALSE(Locked(BgmPlayer::kPlayPause));
    EXPECT_TRUE(ButtonEnabled(set_, BgmPlayer::kPlayPause));
    EXPECT_FALSE(ButtonEnabled(set_, BgmPlayer::kStop));
    Press(BgmPlayer::kRepeatButton);
    EXPECT_EQ(p->Flags(), 0u);
    EXPECT_FALSE(Locked(BgmPlayer::kRepeatButton));
}

TEST_F(BgmPlayerTest, ChangingTracksWhilePausedKeepsThePlayerPaused) {
    BgmPlayer* p = Open();
    ASSERT_NE(p, nullptr);
    Press(BgmPlayer::kPlayPause);
    // Held as a separate string, so that it keeps the old path after the track changes.
    const std::string first = p->TrackPath();
    Press(BgmPlayer::kPlayPause);
    Press(BgmPlayer::kNext);
    // The comparison is exact: had the change of track started the music, the playing flag would
    // be set here.
    EXPECT_EQ(p->Flags(), BgmPlayer::kPaused);
    EXPECT_NE(p->TrackPath(), first);
    EXPECT_EQ(Music().Name(), p->TrackPath());  // loaded, so that resuming plays it
    Press(BgmPlayer::kPlayPause);
    EXPECT_EQ(p->Flags(), BgmPlayer::kPlaying);
    EXPECT_EQ(Music().Name(), p->TrackPath());
}

TEST_F(BgmPlayerTest, LoopNoticesAndTheEndOfTheMusic) {
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat);
        BgmPlayer* p = Open();
        ASSERT_NE(p, nullptr);
        if (repeat) Press(BgmPlayer::kRepeatButton);
        Press(BgmPlayer::kPlayPause);
        ASSERT_TRUE(p->Flags() & BgmPlayer::kPlaying);
        // The notice is posted by hand, so the test need not wait for the tune to come round.
        Post(BgmPlayer::kLooped, 0, 0);
        Step();
        EXPECT_EQ(p->LoopCount(), 1);
        LONG before = 0, after = 0;
        // Read after the first loop and before the second, since the second is what starts the
        // fade.
        ASSERT_TRUE(frame_->GetSound().GetVolume(Music().Wave(), &before));
        Post(BgmPlayer::kLooped, 0, 0);
        Step();
        EXPECT_EQ(p->LoopCount(), 2);
        // The second pass fades out over two seconds unless the track repeats.
        Play(0.5);
        // Gives the fade real time to act. Only the direction of the change is compared, so the
        // exact moment of the reading does not matter.
        Sleep(300);
        ASSERT_TRUE(frame_->GetSound().GetVolume(Music().Wave(), &after));
        EXPECT_EQ(after < before, !repeat) << before << " -> " << after;
        // The same message ends play without repeat and leaves the player playing with it.
        Post(BgmPlayer::kMusicEnded, 0, 0);
        Step();
        EXPECT_EQ((p->Flags() & BgmPlayer::kPlaying) != 0, repeat);
        EXPECT_EQ(ButtonEnabled(set_, BgmPlayer::kStop), repeat);
        // Replaces the gallery with task 1, so the second pass gets a new player with its loop
        // count and flags at their start values.
        frame_->RequestTask(TaskRequest{1, kReplaceStack, kTaskInit, 0});
        Step();
    }
}

TEST_F(BgmPlayerTest, GalleryCodesFadeThePlayingMusicOnly) {
    BgmPlayer* p = Open();
    ASSERT_NE(p, nullptr);
    // A result of 0 means the code was handled, even with no music to fade; -1 hands it back as
    // not the player's.
    EXPECT_EQ(p->OnMessage(BgmPlayer::kGalleryMessage, 2, 0), 0);
    EXPECT_FALSE(frame_->GetSound().IsInEffect(Music().Wave()));  // nothing plays yet
    EXPECT_EQ(p->OnMessage(BgmPlayer::kGalleryMessage, 3, 0), -1);  // not the player's
    Press(BgmPlayer::kPlayPause);
    EXPECT_EQ(p->OnMessage(BgmPlayer::kGalleryMessage, 2, 0), 0);
    EXPECT_TRUE(frame_->GetSound().IsInEffect(Music().Wave()));
    EXPECT_EQ(p->OnMessage(BgmPlayer::kGalleryMessage, 1, 0), 0);
    // Code 1 puts the fade-in bit into the channel state, next to the loop notice.
    EXPECT_EQ(Music().State(), static_cast<int32_t>(BgmPlayer::kLoopNotice | BgmPlayer::kFadeIn));
}

TEST_F(BgmPlayerTest, TheTenthTrackShowsTwoDigits) {
    UseAlbum(TrackTable(10));
    BgmPlayer* p = Open();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->TrackCount(), 10);
    EXPECT_NE(p->Digit(0), nullptr);
    EXPECT_EQ(p->Digit(1), nullptr);
    // One step back from track 0 wraps to index 9, the tenth track, without walking through the
    // others.
    Press(BgmPlayer::kPrevious);
    EXPECT_EQ(p->Track(), 9);
    ASSERT_NE(p->Digit(0), nullptr);
    ASSERT_NE(p->Digit(1), nullptr);
    RECT ones{}, tens{};
    gallery_->Manager()->GetRect(p->Digit(0), &ones, 1);
    gallery_->Manager()->GetRect(p->Digit(1), &tens, 1);
    EXPECT_EQ(ones.left, 240);  // BGM2: ones digit first
    EXPECT_EQ(tens.left, 224);
}

TEST_F(BgmPlayerTest, ATrackWithoutMusicPlaysNothing) {
    UseAlbum(TrackTable(2, 1));
    BgmPlayer* p = Open();
    ASSERT_NE(p, nullptr);
    // Select is called directly, so the result of Start can be read, which a button press would
    // not return.
    p->Select(1);
    EXPECT_TRUE(p->TrackPath().empty());
    EXPECT_EQ(p->Start(), kMissingEntry);
    // The failed start must not stick: choosing a track with music makes Start succeed again.
    p->Select(0);
    EXPECT_EQ(p->Start(), 0u);
}

}  // namespace
}  // namespace kivo::game::testing
