// The backlog screen on the real 2D library with the demo window: what it shows for short and
// long histories, scrolling by voice groups with the wheel, regions of voiced lines, a movie
// line's replay request, Page Up's selection and cursor glide, and closing.
#include "game/screens/BacklogScreen.h"

#include "game/core/Settings.h"
#include "platform/dsound/SoundOutput.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kBacklog = 11;

class BacklogScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
    }
    BacklogQueue& History() { return frame_->GetCore().play.data.backlog; }
    // `messages` messages of a speaker line and two lines sharing voice "vNN.ogg", each followed
    // by an empty entry: four entries a message.
    void AddMessages(int messages) {
        for (int i = 0; i < messages; ++i) {
            char voice[16];
            std::snprintf(voice, sizeof voice, "v%02d.ogg", i);
            Backlog::AddMessage(History(), "A", voice, {"one", "two"});
        }
    }
    BacklogScreen* Open() {
        Push(kBacklog, 0, kPushTask);
        auto* task = TopAs<BacklogTask>();
        if (!task) return nullptr;
        BacklogScreen* s = &task->Screen();
        for (int i = 0; i < 60 && !(s->Flags() & BacklogScreen::kActive); ++i) Step();
        return (s->Flags() & BacklogScreen::kActive) ? s : nullptr;
    }
    bool UntilClosed(int limit = 80) {
        for (int i = 0; i < limit && StackIds().size() > 1; ++i) Step();
        return StackIds() == std::vector<uint32_t>{1};
    }
    void Wheel(short delta) {
        frame_->OnMouseWheel(0, delta, POINT{0, 0});
        Step(0);
    }
};

TEST_F(BacklogScreenTest, ShortHistoryShowsEverythingAndWheelDownCloses) {
    Backlog::AddMessage(History(), "", "", {"plain"});
    Backlog::AddChoice(History(), "yes");
    ASSERT_EQ(History().size(), 4u);
    BacklogScreen* s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Top(), 0u);
    EXPECT_EQ(s->Shown().size(), 4u);
    EXPECT_FALSE(ButtonEnabled(s->Window(), BacklogScreen::kUpButton));
    EXPECT_FALSE(ButtonEnabled(s->Window(), BacklogScreen::kDownButton));
    EXPECT_TRUE(s->Regions().empty());  // no line has a link
    // Nothing above; a delta of 0 is up too, as the adventure scene that opened the backlog
    // counts it, so it does not close the screen at the end of the history.
    for (const short up : {short{120}, short{0}}) {
        SCOPED_TRACE(up);
        Wheel(up);
        EXPECT_EQ(s->Top(), 0u);
        EXPECT_TRUE(s->Flags() & BacklogScreen::kActive);
    }
    Wheel(-120);
    EXPECT_FALSE(s->Flags() & BacklogScreen::kActive);
    Entry(0).request.param = 9;
    ASSERT_TRUE(UntilClosed());
    EXPECT_EQ(Entry(0).request.param, 0u);
}

TEST_F(BacklogScreenTest, WheelScrollsByVoiceGroups) {
    AddMessages(10);  // 40 entries, 12 lines shown from 28
    BacklogScreen* s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Top(), 28u);
    EXPECT_EQ(s->Shown().size(), 12u);
    EXPECT_TRUE(ButtonEnabled(s->Window(), BacklogScreen::kUpButton));
    EXPECT_FALSE(ButtonEnabled(s->Window(), BacklogScreen::kDownButton));
    // Three voiced groups of three lines; the empty entries have no region.
    Step();
    ASSERT_EQ(s->Regions().size(), 3u);
    EXPECT_EQ(s->Regions()[0].link, "v07.ogg");
    const RECT& r = s->Regions()[0].hit;
    EXPECT_LT(r.top, s->Regions()[1].hit.top);

    const struct {
        short delta;
        uint32_t top;
    } steps[] = {
        {360, 23},   // empty 27, group 24-26, empty 23
        {120, 20},   // group 20-22
        {1200, 15},  // at most three groups: 19, 16-18, 15
        {-120, 16},  // down over the empty entry 15
        {-240, 20},  // group 16-18, empty 19
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.delta);
        Wheel(c.delta);
        EXPECT_EQ(s->Top(), c.top);
        EXPECT_EQ(s->Shown().size(), 12u);
        EXPECT_TRUE(ButtonEnabled(s->Window(), BacklogScreen::kDownButton));
    }
    for (int i = 0; i < 10 && s->Top() < 28; ++i) Wheel(-120);
    EXPECT_EQ(s->Top(), 28u);
    EXPECT_FALSE(ButtonEnabled(s->Window(), BacklogScreen::kDownButton));
    EXPECT_TRUE(s->Flags() & BacklogScreen::kActive);
    Wheel(-120);  // at the end: closes
    ASSERT_TRUE(UntilClosed());
}

TEST_F(BacklogScreenTest, PageUpSelectsAMovieLineAndItsReplayAsksForTheMovie) {
    AddMessages(3);
    Backlog::AddMovie(History(), "op", 7);
    BacklogScreen* s = Open();
    ASSERT_NE(s, nullptr);
    Step();
    // The movie marker is the last region; Page Up from no selection picks it and glides there.
    frame_->OnKeyDown(VK_PRIOR, 0);
    EXPECT_TRUE(s->Flags() & BacklogScreen::kGliding);
    EXPECT_TRUE(s->Flags() & BacklogScreen::kMovieLine);
    EXPECT_EQ(s->Selected(), s->Regions().size() - 1);
    EXPECT_EQ(s->Regions()[s->Selected()].link, std::string("\x01") + "7");
    // The glide takes 100 ms of updates.
    Step(0.05f);
    EXPECT_TRUE(s->Flags() & BacklogScreen::kGliding);
    Step(0.06f);
    EXPECT_FALSE(s->Flags() & BacklogScreen::kGliding);
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(*frame_, &p);
    const RECT& r = s->Regions()[s->Selected()].hit;
    EXPECT_EQ(p.x, (r.left + r.right) / 2);
    EXPECT_EQ(p.y, (r.top + r.bottom) / 2);
    // The cursor rests on the movie line: the replay asks for the movie screen.
    EXPECT_TRUE(s->Flags() & BacklogScreen::kSelected);
    EXPECT_FALSE(s->Flags() & BacklogScreen::kVoiceCursor);
    frame_->OnLButtonUp(0, p);
    EXPECT_TRUE(s->Flags() & BacklogScreen::kMovieAsked);
    Step(0);
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kBacklog, 14}));
    EXPECT_EQ(Top().request.param, 7u | 0x10000u);
    EXPECT_EQ(Top().request.mode, kPushTask);
    Top().request.state = kTaskFinished;
    Step();
    EXPECT_FALSE(s->Flags() & BacklogScreen::kMovieAsked);
    frame_->OnKeyUp(VK_ESCAPE, 0);
    ASSERT_TRUE(UntilClosed());
}

// The music under a movie replayed from the history fades to silence and comes back to the
// level it played at when the movie has ended.
TEST_F(BacklogScreenTest, MusicFadesOutForAReplayedMovieAndBackAfterIt) {
    frame_->GetCore().GetSetting(setting::kBgmVolume) = 1200;
    SoundChannel& music = frame_->GetBgm();
    ASSERT_EQ(music.Open((frame_->GetDataFolder() + "dat\\zudat002.pak+bgm_loop.ogg").c_str()), 1);
    ASSERT_NE(music.Play(1, 0), 0);
    const auto volume = [&] {
        LONG v = 1;
        EXPECT_NE(frame_->GetSound().GetVolume(music.Wave(), &v), 0);
        return v;
    };
    // The fades run on the mixer's thread, which mixes as the loopback output is pulled: pull
    // until the level is reached, with room for a loaded machine.
    const auto reaches = [&](auto done) {
        std::vector<int16_t> buffer(2 * 4410);
        for (int i = 0; i < 1000; ++i) {
            if (done(volume())) return true;
            kivo::PullLoopback(buffer.data(), 4410);
            Sleep(10);
        }
        return false;
    };
    ASSERT_EQ(volume(), -1200);

    Backlog::AddMovie(History(), "op", 7);
    BacklogScreen* s = Open();
    ASSERT_NE(s, nullptr);
    Step();
    frame_->OnKeyDown(VK_PRIOR, 0);
    Steps(3);
    ASSERT_TRUE(s->Flags() & BacklogScreen::kMovieLine);
    POINT p{};
    GetCursorPos(&p);
    frame_->OnLButtonUp(0, p);
    ASSERT_TRUE(s->Flags() & BacklogScreen::kMovieAsked);
    EXPECT_TRUE(reaches([](LONG v) { return v <= -10000; })) << "the music went to " << volume();

    Step(0);
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kBacklog, 14}));
    Top().request.state = kTaskFinished;
    Step();
    EXPECT_TRUE(reaches([](LONG v) { return v == -1200; })) << "the music came back at " << volume();
}

TEST_F(BacklogScreenTest, VoiceReplayStaysInsideTheVoiceFolder) {
    // A real voice of the demo set, then a link that would leave the folder (a save is outside
    // input): both form regions, only the first one plays.
    Backlog::AddMessage(History(), "", "voice_mono.ogg", {"spoken"});
    Backlog::AddMessage(History(), "", "..\\zudat002.pak+voice_mono.ogg", {"outside"});
    BacklogScreen* s = Open();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Flags() & BacklogScreen::kVoiceAvailable);
    Step();
    ASSERT_EQ(s->Regions().size(), 2u);
    VoiceChannel* voice = VoiceChannel::Instance();
    ASSERT_NE(voice, nullptr);
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside);
        voice->Close();
        frame_->OnKeyDown(VK_PRIOR, 0);  // the last region first, then the one above
        Steps(3);
        ASSERT_FALSE(s->Flags() & BacklogScreen::kGliding);
        ASSERT_TRUE(s->Flags() & BacklogScreen::kSelected);
        EXPECT_EQ(s->Selected(), inside ? 0u : 1u);
        EXPECT_TRUE(s->Flags() & BacklogScreen::kVoiceCursor);
        frame_->OnKeyUp(VK_RETURN, 0);
        EXPECT_EQ(voice->Wave() != nullptr, inside);
    }
    frame_->OnKeyUp(VK_ESCAPE, 0);
    ASSERT_TRUE(UntilClosed());
}

TEST_F(BacklogScreenTest, RightClickAndTheCloseButtonClose) {
    for (const bool button : {false, true}) {
        SCOPED_TRACE(button);
        AddMessages(1);
        BacklogScreen* s = Open();
        ASSERT_NE(s, nullptr);
        if (button)
            PressButton(BacklogScreen::kCloseButton, s->Window());
        else
            frame_->OnRButtonUp(0, POINT{5, 5});
        Step(0);
        EXPECT_FALSE(s->Flags() & BacklogScreen::kActive);
        ASSERT_TRUE(UntilClosed());
    }
}

}  // namespace
}  // namespace kivo::game::testing
