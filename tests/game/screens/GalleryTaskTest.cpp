// The gallery frame on the real 2D library with the demo album table: position lists, the first
// track selected once the frame has played in, leaving for the title or the simulator after the
// fade, and the tables' faults.
#include "game/screens/GalleryTask.h"

#include "engine/base/MMTimer.h"
#include "game/screens/GalleryPositions.h"
#include "game/script/SaveSlots.h"
#include "platform/win32/GameTime.h"
#include "platform/win32/WindowLocal.h"
#include "tests/game/screens/ScreenFixture.h"
#include "tests/game/screens/ScreenPicture.h"

namespace kivo::game::testing {
namespace {

TEST(GalleryNumbers, PositionListsScanUntilAGroupFails) {
    const struct {
        const char* text;
        std::vector<std::pair<int, int>> points;
    } cases[] = {
        {"{040,080}{240,080}", {{40, 80}, {240, 80}}},
        {"{600,400}", {{600, 400}}},
        {"{600,400}x{1,2}", {{600, 400}}},   // the second group starts at "x"
        {"{600,400}{58", {{600, 400}}},      // a short group is not scanned
        {"", {}},
        {"{abc,001}{001,002}", {}},
        {"{-01,002}", {{-1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<GalleryPoint> got = ParsePositions(c.text);
        ASSERT_EQ(got.size(), c.points.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.points[i].first);
            EXPECT_EQ(got[i].y, c.points[i].second);
        }
    }
    EXPECT_TRUE(ParsePositions(nullptr).empty());
}

class GalleryTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Recording tasks stand in for the title and the simulator.
        TaskTable table = GetTaskTable();
        table.makers[kTitle] = MakeTestTask<kTitle>;
        table.makers[kSimulator] = MakeTestTask<kSimulator>;
        SetTaskTable(table);
        win32_detail::SetKeyDown(VK_CONTROL, false);
        UseBase("ENTRY = adv\n");
        // The timer service on the millisecond clock, which a test can drive by hand.
        WriteFile("config.ini",
                  "[CONFIG]\nUSE_MULTIMEDIA_TIMER = yes\n[SCREEN_ADV]\nREFRESH_RATE = 60\n");
        ASSERT_EQ(Start(), 0u);
    }
    GalleryTask* Open() {
        Push(kGallery, 0);
        return TopAs<GalleryTask>();
    }
    // Steps until the frame waits for input and the player has selected its first track.
    bool UntilReady(GalleryTask* t, int limit = 80) {
        RatPtr rat(t->Manager()->GetRatInterface(t->BasePictures().front()));
        if (!rat || !UntilWaiting(rat.get(), limit)) return false;
        Step();
        return t->Player()->Track() == 0;
    }
};

TEST_F(GalleryTaskTest, OpensTheFrameAndSelectsTheFirstTrack) {
    GalleryTask* t = Open();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Top().request.state, kTaskRunning);
    ASSERT_EQ(t->BasePictures().size(), 1u);
    EXPECT_EQ(t->Player()->Track(), -1);
    ASSERT_TRUE(UntilReady(t));
    EXPECT_NE(t->Player()->Title(), nullptr);
    EXPECT_NE(t->Player()->Digit(0), nullptr);  // "1"
    EXPECT_EQ(t->Player()->Digit(1), nullptr);
}

TEST_F(GalleryTaskTest, LeavingFadesOutAndRequestsTheNextScreenWhenItsTimerFires) {
    ManualTimerClock clock;
    const struct {
        long button;
        uint32_t task, param;
    } cases[] = {{GalleryTask::kToTitle, kTitle, 1}, {GalleryTask::kToSimulator, kSimulator, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        GalleryTask* t = Open();
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(UntilReady(t));
        FundaraImpl::WaitForTimerRunning();
        PressButton(c.button, t->BasePictures().front());
        Step();
        EXPECT_TRUE(t->Leaving());
        Steps(3);
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kGallery}));  // waits for its timer
        ManualTimerClock::Advance(GalleryTask::kLeaveDelayMs - 1);
        Steps(2);
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kGallery}));
        ManualTimerClock::Advance(1);
        Steps(2);
        ASSERT_EQ(StackIds(), std::vector<uint32_t>{c.task});
        EXPECT_EQ(Top().request.mode, kReplaceStack);
        EXPECT_EQ(Top().request.param, c.param);
        frame_->RequestTask(TaskRequest{1, kReplaceStack, kTaskInit, 0});
        Step();
    }
}

// Clicks through the frame's mouse handling at the demo layout's button centres: the frame's
// buttons take input beside the album's page set (neither set is exclusive).
TEST_F(GalleryTaskTest, TheFramesButtonsTakeClicksWhileTheAlbumIsShown) {
    GalleryTask* t = Open();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(UntilReady(t));
    for (int i = 0; i < 40 && !t->Album()->Idle(); ++i) Step();
    ASSERT_TRUE(t->Album()->Idle());
    const auto click = [&](POINT at) {
        frame_->OnMouseMove(0, at);
        Step();
        frame_->OnLButtonDown(MK_LBUTTON, at);
        Step();
        frame_->OnLButtonUp(0, at);
        Steps(2);
    };
    click(POINT{122, 454});  // play (270)
    EXPECT_TRUE(t->Player()->Flags() & BgmPlayer::kPlaying);
    click(POINT{565, 454});  // to the title (274)
    EXPECT_TRUE(t->Leaving());
}

TEST_F(GalleryTaskTest, TheFrameHidesAndShowsOnTheGalleryMessage) {
    GalleryTask* t = Open();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(UntilReady(t));
    Post(BgmPlayer::kGalleryMessage, GalleryTask::kHideBase, 0);
    Step();
    EXPECT_FALSE(t->Manager()->IsShow(t->BasePictures().front()));
    Post(BgmPlayer::kGalleryMessage, GalleryTask::kShowBase, 0);
    Step();
    EXPECT_TRUE(t->Manager()->IsShow(t->BasePictures().front()));
}

// The demo gallery with both story entries seen, at rest on its first page with the first track
// selected, read back from the OpenGL device; kept as kivo-gallery.png.
TEST_F(GalleryTaskTest, PictureShowsTheFrameTheSeenThumbnailsAndTheCounts) {
    frame_->SetEventFlag(1, true);
    frame_->SetEventFlag(2, true);
    GalleryTask* t = Open();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(UntilReady(t));
    for (int i = 0; i < 40 && !t->Album()->Idle(); ++i) Step();
    ASSERT_TRUE(t->Album()->Idle());
    Steps(10);  // the 200 ms effects of the digits and thumbnails end
    ScreenPicture picture;
    ASSERT_NO_FATAL_FAILURE(ReadScreen(*frame_, picture));
    KeepPicture(picture, "kivo-gallery.png");
    ASSERT_EQ(picture.width, 640);
    const auto white = [](uint32_t c) { return Red(c) > 200 && Green(c) > 200 && Blue(c) > 200; };
    // The counts' digits (2 seen of 2) at CG1 (540, 60) and TOTAL1 (600, 60), the page number
    // at PAGE1 (600, 400) and the track number at BGM1 (240, 402), on the dark frame.
    EXPECT_GT(picture.Count(540, 60, 556, 84, white), 10) << "seen count";
    EXPECT_GT(picture.Count(600, 60, 616, 84, white), 10) << "entry count";
    EXPECT_GT(picture.Count(600, 400, 616, 424, white), 5) << "page number";
    EXPECT_GT(picture.Count(240, 402, 256, 426, white), 5) << "track number";
    // The seen entries' thumbnails (blue-grey gradients) on slots 0 and 1; the empty slots keep
    // their locked (orange) frames.
    for (int x : {50, 250}) {
        SCOPED_TRACE(x);
        EXPECT_GT(Blue(picture.At(x, 190)), Red(picture.At(x, 190)) + 40);
    }
    for (auto [x, y] : {std::pair{450, 190}, {50, 350}, {250, 350}, {450, 350}}) {
        SCOPED_TRACE(x * 1000 + y);
        EXPECT_GT(Red(picture.At(x, y)), Blue(picture.At(x, y)) + 80);
    }
}

TEST_F(GalleryTaskTest, TableFaults) {
    const struct {
        const char* name;
        const char* table;  // null: no table file
        uint32_t result;
    } cases[] = {
        {"no table file", nullptr, kNoInterface},
        {"no ALBUM section", "[BASE]\nBASE = 0\n", kNoInterface},
        {"a base picture missing",
         "[ALBUM]\nPATH = \"dat\\zudat007.pak+\"\n[BASE]\nBASE = 1\n#0 = nothing.rat\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_ / "album.tbl");
        if (c.table) WriteFile("album.tbl", c.table);
        UseBase("ENTRY = adv\n", {"ALBUM = album.tbl"});
        ASSERT_GT(frame_->GetBaseTbl().Open((dir_ / "base.tbl").c_str()), 0);
        frame_->RequestTask(TaskRequest{kGallery, kPushTask2, kTaskInit, 0});
        const auto r = static_cast<uint32_t>(frame_->OnUpdateFrame(0));
        if (c.result)
            EXPECT_EQ(r, c.result);
        else
            EXPECT_NE(r, 0u);  // the manager's own code for the missing file
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    }
}

}  // namespace
}  // namespace kivo::game::testing
