// The ending and the album on the demo base table exactly as the program reads it (no folder or
// table replaced): the ending finds its tune in the base table's music folder and its picture in
// the base table's background table, and the album then shows that picture.
#include "game/screens/AlbumPage.h"
#include "game/screens/EndingTask.h"
#include "game/screens/GalleryTask.h"
#include "platform/win32/WindowLocal.h"
#include "tests/game/screens/ScreenFixture.h"

#include <fstream>
#include <string>

namespace kivo::game::testing {
namespace {

constexpr uint32_t kEndingPicture = 900;
constexpr int kEndingGroup = 251;

class GalleryDemoDataTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        TaskTable table = GetTaskTable();
        table.makers[kTitle] = MakeTestTask<kTitle>;
        SetTaskTable(table);
        win32_detail::SetKeyDown(VK_CONTROL, false);
        ASSERT_EQ(Start(), 0u);
    }
};

// The centre of button id of set in dat/gallery-layout.txt.
POINT LayoutCentre(const std::string& set, long id) {
    std::ifstream in(std::string(VR_BUILD_DIR) + "/bin/dat/gallery-layout.txt");
    std::string name;
    long n = 0, x = 0, y = 0;
    while (in >> name >> n >> x >> y)
        if (name == set && n == id) return POINT{LONG(x), LONG(y)};
    ADD_FAILURE() << "no " << set << " " << id << " in gallery-layout.txt";
    return POINT{-1, -1};
}

TEST_F(GalleryDemoDataTest, TheEndingFindsItsTuneAndPictureAndTheAlbumShowsIt) {
    for (uint32_t i = 0; i < EndingTask::kRouteFlags; ++i) frame_->SetFlag(EndingTask::kFirstRouteFlag + i, true);
    Push(kEnding, 0);
    auto* ending = TopAs<EndingTask>();
    ASSERT_NE(ending, nullptr);
    EXPECT_TRUE(frame_->GetBgm().IsPlaying());
    EXPECT_NE(ending->Roll(), nullptr);
    EXPECT_TRUE(ending->Flags() & EndingTask::kRollPlaying);
    EXPECT_TRUE(frame_->TestEventFlag(kEndingPicture));
    frame_->GetBgm().Stop();

    frame_->RequestTask(TaskRequest{1, kReplaceStack, kTaskInit, 0});
    Step();
    Push(kGallery, 0);
    auto* gallery = TopAs<GalleryTask>();
    ASSERT_NE(gallery, nullptr);
    AlbumPage* page = gallery->Album();
    for (int i = 0; i < 80 && !page->Idle(); ++i) Step();
    ASSERT_TRUE(page->Idle());
    PressButton(kEndingGroup, page->PageButtons());
    Step();
    for (int i = 0; i < 80 && !page->Idle(); ++i) Step();
    ASSERT_EQ(page->Group(), kEndingGroup);
    ASSERT_EQ(page->SeenCount(), 1u);
    PressButton(AlbumPage::kFirstSlot, page->PageButtons());
    Step();
    EXPECT_NE(page->Viewer(), nullptr);
    EXPECT_TRUE(page->Flags() & AlbumPage::kPictureOpen);
}

// The player's mouse through the frame's mouse handlers: the seen picture's thumbnail takes the
// pointer and the click for its slot and opens the viewer; an empty slot takes neither.
TEST_F(GalleryDemoDataTest, ASeenThumbnailOpensWithAClickAndAnEmptySlotTakesNone) {
    frame_->SetEventFlag(kEndingPicture, true);
    Push(kGallery, 0);
    auto* gallery = TopAs<GalleryTask>();
    ASSERT_NE(gallery, nullptr);
    AlbumPage* page = gallery->Album();
    for (int i = 0; i < 80 && !page->Idle(); ++i) Step();
    ASSERT_TRUE(page->Idle());
    PressButton(kEndingGroup, page->PageButtons());
    Step();
    for (int i = 0; i < 80 && !page->Idle(); ++i) Step();
    ASSERT_EQ(page->Group(), kEndingGroup);
    ASSERT_EQ(page->SeenCount(), 1u);
    IRat* rat = gallery->Manager()->GetRatInterface(page->PageButtons());
    ASSERT_NE(rat, nullptr);
    // What the window procedure calls for the mouse messages.
    const auto mouse = [&](UINT msg, POINT p) {
        if (msg == WM_MOUSEMOVE) frame_->OnMouseMove(0, p);
        if (msg == WM_LBUTTONDOWN) frame_->OnLButtonDown(MK_LBUTTON, p);
        if (msg == WM_LBUTTONUP) frame_->OnLButtonUp(0, p);
        Steps(2);
    };
    // Past its fade-in the slot's frame and thumbnail rest.
    Steps(10);
    const POINT empty = LayoutCentre("album_ending", AlbumPage::kFirstSlot + 1);
    mouse(WM_MOUSEMOVE, empty);
    EXPECT_NE(rat->GetFocus(), AlbumPage::kFirstSlot + 1) << "the empty slot took the pointer";
    EXPECT_FALSE(ButtonEnabled(page->PageButtons(), AlbumPage::kFirstSlot + 1));
    mouse(WM_LBUTTONDOWN, empty);
    mouse(WM_LBUTTONUP, empty);
    EXPECT_EQ(page->Viewer(), nullptr);

    const POINT seen = LayoutCentre("album_ending", AlbumPage::kFirstSlot);
    mouse(WM_MOUSEMOVE, seen);
    EXPECT_EQ(rat->GetFocus(), AlbumPage::kFirstSlot) << "the thumbnail kept the pointer from its slot";
    mouse(WM_LBUTTONDOWN, seen);
    mouse(WM_LBUTTONUP, seen);
    rat->Release();
    EXPECT_NE(page->Viewer(), nullptr) << "a click on the seen picture did not open it";
    EXPECT_TRUE(page->Flags() & AlbumPage::kPictureOpen);
}

}  // namespace
}  // namespace kivo::game::testing
