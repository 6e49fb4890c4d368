// The ending and the album on the demo base table exactly as the program reads it (no folder or
// table replaced): the ending finds its tune in the base table's music folder and its picture in
// the base table's background table, and the album then shows that picture.
#include "game/screens/AlbumPage.h"
#include "game/screens/EndingTask.h"
#include "game/screens/GalleryTask.h"
#include "platform/win32/WindowLocal.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kGallery = 2, kEnding = 6, kTitle = 22, kEndingPicture = 900;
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

}  // namespace
}  // namespace kivo::game::testing
