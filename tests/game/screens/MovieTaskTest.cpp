// The movie screen over the real movie player: the frame paused while a movie plays, skipping
// with and without permission, the end notification, a movie that cannot be opened and the
// volume from the settings.
#include "game/screens/MovieTask.h"

#include "engine/base/archive/FileNameHash.h"
#include "engine/frame/D3DFrame.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

class MovieTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
    }
    // Pushes the movie and lets it start playing (one update passes first).
    MovieTask* Play(uint32_t param) {
        Entry(0).request.param = 77;
        Push(kMovieTask, param);
        auto* movie = TopAs<MovieTask>();
        if (!movie) return nullptr;
        Step();
        Step();
        return movie;
    }
    bool Paused() const { return frame_->GetFrameState() & d3dframe::kPaused; }
};

TEST_F(MovieTaskTest, EscapeSkipsOnlyWithPermissionAndOnlyOnce) {
    MovieTask* movie = Play(0);  // movie 0, no skip permission
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->Flags() & MovieTask::kStarted);
    EXPECT_TRUE(Paused());
    frame_->OnKeyDown(VK_ESCAPE, 0);
    frame_->OnLButtonUp(0, POINT{10, 10});
    EXPECT_EQ(Top().request.state, kTaskRunning);
    EXPECT_FALSE(movie->Flags() & MovieTask::kSkipped);
    EXPECT_TRUE(Paused());
    Post(kMovieEvent, 1, 0);  // the player's end of the movie
    Pump();
    EXPECT_EQ(Top().request.state, kTaskFinished);
    EXPECT_FALSE(Paused());
    Step();
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Entry(0).request.param, 0u);

    movie = Play(0x10000);  // with permission
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(Paused());
    frame_->OnKeyDown(VK_ESCAPE, 0);
    EXPECT_TRUE(movie->Flags() & MovieTask::kSkipped);
    EXPECT_EQ(Top().request.state, kTaskFinished);
    EXPECT_FALSE(Paused());
    frame_->Pause(TRUE);
    frame_->OnKeyDown(VK_ESCAPE, 0);  // a second Escape changes nothing
    EXPECT_TRUE(Paused());
    frame_->Pause(FALSE);
    Step();
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
}

TEST_F(MovieTaskTest, AClickSkipsAPermittedMovie) {
    MovieTask* movie = Play(0x10000);
    ASSERT_NE(movie, nullptr);
    frame_->OnLButtonUp(0, POINT{10, 10});
    EXPECT_TRUE(movie->Flags() & MovieTask::kSkipped);
    EXPECT_FALSE(Paused());
}

TEST_F(MovieTaskTest, AMovieThatCannotBeOpenedEndsAtOnceWithTheFrameRunning) {
    for (const uint32_t number : {5u, 0xFFFFu}) {  // no such file; movie -1
        SCOPED_TRACE(number);
        MovieTask* movie = nullptr;
        Entry(0).request.param = 77;
        Push(kMovieTask, number | 0x10000);
        movie = TopAs<MovieTask>();
        ASSERT_NE(movie, nullptr);
        EXPECT_NE(movie->Path().find(number == 5 ? "movie/mv05.pak" : "movie/mv-1.pak"), std::string::npos);
        Step();
        Step();
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
        EXPECT_EQ(Entry(0).request.param, 0u);
        EXPECT_FALSE(Paused());
    }
}

TEST_F(MovieTaskTest, VolumeFollowsTheMovieSettings) {
    const struct {
        uint32_t mute, volume;
        long expected;
    } cases[] = {{0, 0, 0}, {0, 2500, -2500}, {1, 0, -10000}, {1, 2500, -10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mute * 100000 + c.volume);
        frame_->GetCore().GetSetting(MakeStrID("MovieMute")) = c.mute;
        frame_->GetCore().GetSetting(MakeStrID("MovieVolume")) = c.volume;
        EXPECT_EQ(MovieVolumeOf(*frame_), c.expected);
    }
}

}  // namespace
}  // namespace kivo::game::testing
