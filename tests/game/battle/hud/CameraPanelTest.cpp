/*
 * Drives the CameraPanel with a scripted pointer and fixed 0.1 s frames, and checks its clicks and
 * its folding. The panel learns what the pointer is over in Update, so a click needs a frame after
 * the pointer moves, then the press, a frame, the release and another frame. The radar range
 * button stands for the buttons here: a click that counts moves the world's radarRange from 0 to 1
 * and plays one sound.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/CameraPanel.h"
#include "game/screens/SlgScreenScale.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

constexpr uint32_t kClickableFile = 0x100;
constexpr int kRadarButton = 9, kRadarHover = 10;

class CameraPanelTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        ASSERT_FALSE(HasFatalFailure());
        SetScreenScale(640, 480);
        // One solid 20 x 20 picture serves for each row, so the button placed at (100, 100) covers
        // the point (110, 110) that the tests click.
        WriteFile("pic/console.tpc",
                  gman_test::MakePicture("T32 ", 20, 20, {{0, 0, 20, 20}},
                                         [](uint32_t, uint32_t) { return 0xFF808080u; },
                                         kClickableFile));
        for (int row = CameraPanel::kFirstRow; row <= CameraPanel::kLastRow; ++row) {
            layout_.paths[{"Console", row}] = (dir_ / "pic/console.tpc").string();
        }
        world_->smoothedFrameTime = 0.1f;
        panel_ = CameraPanel::Create(world_.get());
        ASSERT_NE(panel_, nullptr);
        world_->cameraPanel = panel_->handle;
        Place();
    }
    // Every look far off in a corner but the radar range button's two looks at (100, 100).
    void Place() {
        for (int row = CameraPanel::kFirstRow; row <= CameraPanel::kLastRow; ++row) {
            void* o = panel_->Row(row);
            // Rows that are not built in the panel's present state come back null, such as the tab
            // while the panel is unfolded.
            if (o == nullptr) continue;
            const bool radar = row == kRadarButton || row == kRadarHover;
            man_->Move(o, radar ? 100 : 500, radar ? 100 : 400, 0);
        }
    }
    void Frame() { panel_->Update(0.1f); }
    void Pointer(int x, int y) { world_->mousePos = POINT{x, y}; }
    void Press() { (void)panel_->OnLButtonDown(InputPoint{world_->mousePos.x, world_->mousePos.y}); }
    void Release() { (void)panel_->OnLButtonUp(InputPoint{world_->mousePos.x, world_->mousePos.y}); }

    CameraPanel* panel_ = nullptr;
};

TEST_F(CameraPanelTest, AClickOnAButtonFiresItOnce) {
    Pointer(110, 110);
    Frame();
    ASSERT_EQ(panel_->hoverAny, 1u);
    Press();
    Frame();
    Release();
    Frame();
    EXPECT_EQ(world_->radarRange, 1);
    EXPECT_EQ(sound_.Count("effect 2"), 1u);
    Frame();
    EXPECT_EQ(world_->radarRange, 1);
}

TEST_F(CameraPanelTest, APressThatStartsOffThePanelDoesNotFire) {
    const struct {
        const char* name;
        bool pressOnButton;  // the pointer reached the button only with the press
    } cases[] = {{"press elsewhere, release on the button", false},
                 {"press lands before the panel saw the pointer", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world_->radarRange = 0;
        Pointer(300, 300);
        Frame();
        ASSERT_EQ(panel_->hoverAny, 0u);
        // No frame follows before the press, so the panel still believes the pointer is elsewhere,
        // and the press must not count.
        if (c.pressOnButton) Pointer(110, 110);
        Press();
        Frame();
        Pointer(110, 110);
        Frame();
        Release();
        Frame();
        Frame();
        EXPECT_EQ(world_->radarRange, 0);
    }
    EXPECT_EQ(sound_.Count("effect 2"), 0u);
}

TEST_F(CameraPanelTest, FoldingTakesAQuarterSecondAndUnfoldingIsImmediate) {
    // The toggle returns the new state, 0 for folded, but the buttons stay until the fade has run
    // out in later frames.
    EXPECT_EQ(world_->ToggleCameraPanel(1), 0u);  // now folded away
    Frame();  // the fade starts
    EXPECT_FLOAT_EQ(panel_->foldTimer, 0.25f);
    Frame();  // 0.15 left
    Frame();  // 0.05 left
    EXPECT_EQ(panel_->unfolded, 1u);
    EXPECT_NE(panel_->Row(kRadarButton), nullptr);
    // The timer goes 0.25, 0.15, 0.05 and now below 0, so the panel folds on the fourth frame,
    // counting the one that only started the fade.
    Frame();
    EXPECT_EQ(panel_->unfolded, 0u);
    EXPECT_EQ(panel_->Row(kRadarButton), nullptr);
    EXPECT_NE(panel_->Row(3), nullptr);  // the tab

    EXPECT_EQ(world_->ToggleCameraPanel(1), 1u);
    Frame();
    EXPECT_EQ(panel_->unfolded, 1u);
    EXPECT_NE(panel_->Row(kRadarButton), nullptr);
    EXPECT_EQ(panel_->Row(3), nullptr);
}

TEST_F(CameraPanelTest, FoldedPanelHasNoButtonsToFire) {
    panel_->Close(0);
    // One frame starts the fade and three run down its 0.25 s; with fewer the buttons would still
    // be there.
    for (int i = 0; i < 4; ++i) Frame();
    ASSERT_EQ(panel_->unfolded, 0u);
    // The same sequence as the click that fires in the first test, so only the folding can explain
    // why nothing happens.
    Pointer(110, 110);
    Frame();
    Press();
    Frame();
    Release();
    Frame();
    EXPECT_EQ(world_->radarRange, 0);
    EXPECT_EQ(sound_.Count("effect 2"), 0u);  // the toggle from Close(0) was silent too
}

}  // namespace
}  // namespace kivo::game::test
