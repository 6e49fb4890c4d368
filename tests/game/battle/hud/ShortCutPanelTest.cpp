/*
 * Drives the shortcut panel of the battle screen: units are signed in as entries, sorted into four
 * lists by kind and type code, and then scrolled, selected, hovered, killed and hidden. Sign
 * builds an entry and hands it to the panel, and the tests read the result from List() and the
 * panel's fields. Key steps, rebuild requests, mouse position and the battle hold are looked at
 * after Frame, which runs one update, while presses and drags on the scroll bar answer at once.
 * The bar's thumb and outline come from Render, so tests that use them render first. The screen
 * scale is shared by all tests, so one that changes it has to put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/hud/ShortCutPanel.h"
#include "game/screens/SlgScreenScale.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

TEST(ShortcutCategories, ByKindAndTypeCode) {
    // The high half of kind chooses the category: 0x5x gives 2 and 0x6x gives 3 whatever the type,
    // and kinds outside 0x40 to 0x6F give -1. Only 0x4x looks at the type, with 0x1020 the last
    // code of category 0 and 0x1021 the first of category 1.
    const struct {
        uint8_t kind;
        uint16_t type;
        int32_t category;
    } cases[] = {{0x40, 0x1001, 0}, {0x4F, 0x1020, 0}, {0x40, 0x1021, 1}, {0x41, 0x2000, 1},
                 {0x50, 0x1001, 2}, {0x5A, 0x3000, 2}, {0x60, 0x8000, 3}, {0x6F, 0x0001, 3},
                 {0x70, 0x1001, -1}, {0x30, 0x1001, -1}, {0x80, 0x2000, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.type));
        EXPECT_EQ(ShortcutCategoryOf(c.kind, c.type), c.category);
    }
}

class ShortCutPanelTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        // A fatal failure inside StartWorld returns only from that function, so it has to be asked
        // for here before world_ is used.
        ASSERT_FALSE(HasFatalFailure());
        // All 41 rows name a file but only plate0 is written, which lets a test tell the choice of
        // a path from the loading of its picture.
        for (int n = 0; n <= 40; ++n) {
            layout_.paths[{"ShortCut", 500 + n}] = (dir_ / ("plate" + std::to_string(n) + ".tpc")).string();
        }
        WritePicture("plate0.tpc", 40, 12);
        frame_ = gman_test::MakePicture("T32 ", 60, 28, {{0, 0, 60, 28}},
                                        [](uint32_t, uint32_t) { return 0xFF808080u; },
                                        kClickableFile);
        panel_ = ShortCutPanel::Create(world_.get());
        ASSERT_NE(panel_, nullptr);
        // Units find the panel through this handle; while it is empty, SignInToShortcutPanel
        // returns false.
        world_->shortcutPanel = panel_->handle;
    }
    // A unit signed into the panel; null when the panel destroyed its entry.
    SlgUnit* Sign(uint8_t kind, uint16_t type = 0x1001, uint32_t keep = 0) {
        SlgUnit* unit = MakeUnit(world_.get(), kind, ++lastId_, type);
        EXPECT_NE(unit, nullptr);
        auto* entry = new ShortCutEntry;
        entry->images[ShortCutEntry::kFrame] = gman_test::ToCMem(frame_);
        entry->images[ShortCutEntry::kHoverFrame] = gman_test::ToCMem(frame_);
        entry->images[ShortCutEntry::kDestroyedFrame] = gman_test::ToCMem(frame_);
        entry->unit = unit->handle;
        entry->keep = keep;
        // The panel takes the entry over and may drop it at once, so it is not touched after this
        // call.
        panel_->AddEntry(entry, 0);
        // The unit is returned whatever became of its entry; look in List() to learn whether the
        // entry was kept.
        return unit;
    }
    void Frame() { panel_->Update(0.016f); }
    // Top of the bar at 640 x 480: 480 - 248 = 232. It does not hold on larger screens, where the
    // bar is stretched: at a scale of 1.6 this would give 520, but the bar starts at 371.2.
    [[nodiscard]] float BarA() const { return 480.0f * scaleY - 248.0f; }

    gman_test::Bytes frame_;
    ShortCutPanel* panel_ = nullptr;
    uint16_t lastId_ = 0;
};

TEST_F(ShortCutPanelTest, NamePlatesAreFiveHundredPlusNUpToFiveForty) {
    for (int n = 0; n < 43; ++n) Sign(0x40);
    Sign(0x50);  // another category counts from 500 again
    const auto& list = panel_->List(0);
    ASSERT_EQ(list.size(), 43u);
    for (int n = 0; n < 43; ++n) {
        SCOPED_TRACE(n);
        // Entries 41 and 42 share the last plate, 540, with entry 40.
        const int expected = n <= 40 ? n : 40;
        ASSERT_NE(list[n]->paths[6], nullptr);
        const std::string plate = layout_.paths[{"ShortCut", 500 + expected}];
        EXPECT_EQ(std::string(list[n]->paths[6]), plate);
    }
    EXPECT_NE(list[0]->images[ShortCutEntry::kNamePlate].GetSize(), 0u);  // plate 500 exists
    // The path is stored even when its file is missing; only the picture stays empty.
    EXPECT_EQ(list[1]->images[ShortCutEntry::kNamePlate].GetSize(), 0u);  // plate 501 does not
    ASSERT_EQ(panel_->List(2).size(), 1u);
    const std::string first = layout_.paths[{"ShortCut", 500}];
    EXPECT_EQ(std::string(panel_->List(2)[0]->paths[6]), first);
    // The index stops one past the last plate, at 41, and does not follow the 43 entries.
    EXPECT_EQ(panel_->nameIndex[0], 41u);
}

TEST_F(ShortCutPanelTest, UnlistedUnitsAreDroppedAtOnce) {
    // Both kinds have category -1, so no list takes them.
    Sign(0x70);
    Sign(0x30);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_TRUE(panel_->List(c).empty());
    // Type 0x2000 is above 0x1020, which puts this unit in list 1 and leaves list 0 empty.
    Sign(0x40, 0x2000);
    EXPECT_EQ(panel_->List(1).size(), 1u);
    EXPECT_EQ(panel_->current, 1u);  // the empty first tab hands on to the tab with entries
}

TEST_F(ShortCutPanelTest, ScrollBarTakesXEightyFourNotEightyFive) {
    // More than the eight visible rows, so that there is something to scroll: first can go up to
    // 12 - 8 = 4.
    for (int n = 0; n < 12; ++n) Sign(0x40);
    ASSERT_EQ(panel_->count, 12u);
    const int32_t a = static_cast<int32_t>(BarA());
    const struct {
        int32_t x, y;
        uint32_t hit;
    } cases[] = {{84, a, 1}, {85, a, 0}, {76, a, 1}, {75, a, 0}, {80, a - 1, 0}, {80, a + 100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(panel_->HitTest(InputPoint{c.x, c.y}), c.hit);
        EXPECT_EQ(panel_->OnBarDown(InputPoint{c.x, c.y}), c.hit);
        // Released after each case, so that the next press does not start from a bar still held.
        panel_->OnBarUp(InputPoint{c.x, c.y});
    }
    // The world's left press goes to the bar first; a press beside it sets the held flag.
    world_->inputLocked = 0;
    world_->OnLButtonDown(POINT{84, a}, 0);
    EXPECT_EQ(world_->leftHeld, 0u);
    world_->OnLButtonUp(POINT{84, a}, 0);
    world_->OnLButtonDown(POINT{85, a}, 0);
    EXPECT_EQ(world_->leftHeld, 1u);
    world_->OnLButtonUp(POINT{85, a}, 0);
    // A press in the lower part of the bar pages to its row, limited to count - 8.
    EXPECT_EQ(panel_->OnBarDown(InputPoint{80, a + 220}), 1u);
    EXPECT_EQ(panel_->first, 4u);
}

// On a 1024 x 768 battle screen the rows are stretched by 1.6 with the HUD layout, and so is the
// bar beside them: it takes the pointer on its stretched band (x 121.6 .. 134.4, y from
// 232 * 1.6 to 464 * 1.6) and draws its outline there, not 76 .. 84 pixels from the left and
// 248 pixels up from the bottom of the window.
TEST_F(ShortCutPanelTest, ScrollBarStretchesWithTheRowsOnALargerScreen) {
    for (int n = 0; n < 12; ++n) Sign(0x40);
    // The panel was created and filled at 640 x 480, so this also shows that the bar follows the
    // current scale and not the one at its creation.
    SetScreenScale(1024, 768);
    // A destructor restores the scale even when an ASSERT leaves the test early.
    struct RestoreScale {
        ~RestoreScale() { SetScreenScale(640, 480); }
    } restore;
    const struct {
        int32_t x, y;
        uint32_t hit;
    } cases[] = {{122, 372, 1}, {134, 372, 1}, {121, 372, 0}, {135, 372, 0}, {128, 371, 0},
                 {128, 742, 1}, {128, 743, 0}, {80, 560, 0},  {84, 600, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(panel_->HitTest(InputPoint{c.x, c.y}), c.hit);
        EXPECT_EQ(panel_->OnBarDown(InputPoint{c.x, c.y}), c.hit);
        panel_->OnBarUp(InputPoint{c.x, c.y});
    }
    // A press near the bottom pages to the last rows, as at 640 x 480.
    EXPECT_EQ(panel_->OnBarDown(InputPoint{128, 372 + 352}), 1u);
    EXPECT_EQ(panel_->first, 4u);
    panel_->OnBarUp(InputPoint{128, 724});

    world_->shortcutBarSwitch = 1;
    // Cleared so that only the vertices of this Render are counted, two for each side.
    world_->screenLines.clear();
    panel_->Render();
    ASSERT_EQ(world_->screenLines.size(), 8u);  // the outline's four sides
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const ScreenVertex& v : world_->screenLines) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }
    // The outline lies one layout pixel outside the band on the left and at the top (75 for 76,
    // 231 for 232), and on the band's own edge on the right and at the bottom.
    EXPECT_FLOAT_EQ(left, 75.0f * 1.6f);
    EXPECT_FLOAT_EQ(right, 84.0f * 1.6f);
    EXPECT_NEAR(top, 231.0f * 1.6f, 0.01f);
    EXPECT_NEAR(bottom, 464.0f * 1.6f, 0.01f);
}

TEST_F(ShortCutPanelTest, DragScrollsOnlyLongLists) {
    for (int n = 0; n < 5; ++n) Sign(0x40);
    world_->shortcutBarSwitch = 1;
    panel_->Render();  // places the thumb
    // thumbTop is measured upwards from the bottom of the screen, so it is turned into a y from
    // the top here.
    const int32_t t1 = static_cast<int32_t>(480.0f * scaleY - panel_->thumbTop);
    // Two pixels below the thumb's top edge, so the press grabs the thumb and starts a drag.
    ASSERT_EQ(panel_->OnBarDown(InputPoint{80, t1 + 2}), 1u);
    EXPECT_EQ(panel_->dragging, 1u);
    // The drag is accepted, but five entries fit into eight rows and the list stays where it is.
    EXPECT_EQ(panel_->OnBarDrag(InputPoint{80, t1 + 150}), 1u);
    EXPECT_EQ(panel_->first, 0u);
    EXPECT_EQ(panel_->barPressed, 1u);
    for (int n = 0; n < 11; ++n) Sign(0x40);  // 16 entries: a row is 14.5 pixels
    // The same drag goes on with the longer list. Its distance counts from the press at t1 + 2: 44
    // / 14.5 = 3.03, so three rows.
    EXPECT_EQ(panel_->OnBarDrag(InputPoint{80, t1 + 2 + 44}), 1u);
    EXPECT_EQ(panel_->first, 3u);
    EXPECT_EQ(panel_->userScrolled, 1u);
    // 400 / 14.5 would be row 27; the limit is 16 - 8 = 8.
    EXPECT_EQ(panel_->OnBarDrag(InputPoint{80, t1 + 2 + 400}), 1u);
    EXPECT_EQ(panel_->first, 8u);
}

TEST_F(ShortCutPanelTest, KeyStepsSkipEmptyTabs) {
    Sign(0x40);
    Sign(0x60);
    const struct {
        uint32_t from;
        int32_t step;
        uint32_t to;
    } cases[] = {{0, 1, 3}, {0, -1, 3}, {3, 1, 0}, {3, -1, 0}, {0, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " step " + std::to_string(c.step));
        panel_->current = c.from;
        world_->ScrollShortcutPanel(c.step, 0, 0);
        Frame();
        EXPECT_EQ(panel_->current, c.to);
    }
}

TEST_F(ShortCutPanelTest, SelectedUnitIsScrolledIntoView) {
    SlgUnit* units[12];
    for (auto& u : units) u = Sign(0x40);
    world_->selectedUnit = units[10]->handle;
    panel_->RequestRebuild(0, 0, 1);
    Frame();
    // Row 10 becomes the last of the eight visible rows: 10 - 7 = 3.
    EXPECT_EQ(panel_->first, 3u);
    EXPECT_EQ(panel_->visibleRows, 8u);
    world_->selectedUnit = units[0]->handle;
    panel_->RequestRebuild(0, 0, 1);
    Frame();
    // Row 0 lies above the visible rows, so the list moves back until it is the first.
    EXPECT_EQ(panel_->first, 0u);
}

TEST_F(ShortCutPanelTest, DeadUnitsLeaveUnlessKept) {
    SlgUnit* kept = Sign(0x40, 0x1001, 1);
    SlgUnit* plain = Sign(0x40);
    Sign(0x40);
    // A life value below zero marks a unit as dead; the entries react at the rebuild.
    kept->lifeValue = -1.0f;
    plain->lifeValue = -1.0f;
    panel_->RequestRebuild(0, 0, 0);
    Frame();
    ASSERT_EQ(panel_->List(0).size(), 2u);
    EXPECT_TRUE(SameObject(panel_->List(0)[0]->unit, kept->handle));
    EXPECT_EQ(panel_->List(0)[0]->destroyedLook, 1u);
    // The kept entry is counted as well, although its unit is dead.
    EXPECT_EQ(panel_->liveCount[0], 2u);
}

TEST_F(ShortCutPanelTest, HoverHighlightsAndRightClickAsksForTheMenu) {
    SlgUnit* unit = Sign(0x40);
    // One update with the row in place before the pointer moves onto it.
    Frame();
    world_->mousePos = POINT{20, 235};
    Frame();
    EXPECT_EQ(panel_->hoveredRow, 0);
    EXPECT_EQ(unit->hudHighlight, 1u);
    world_->rightClick = 1;
    Frame();
    EXPECT_EQ(unit->menuRequest, 1u);
    // The panel uses the click up, so one click makes one menu request.
    EXPECT_EQ(world_->rightClick, 0u);
    world_->mousePos = POINT{400, 20};
    Frame();
    // Leaving the row takes the highlight off the unit again, and -1 stands for no row.
    EXPECT_EQ(unit->hudHighlight, 0u);
    EXPECT_EQ(panel_->hoveredRow, -1);
}

TEST_F(ShortCutPanelTest, BattleHoldHidesAndRestoresWhatWasShown) {
    Sign(0x40);
    Frame();
    ShortCutEntry& e = *panel_->List(0)[0];
    void* frame = e.objects[ShortCutEntry::kFrameObj];
    ASSERT_NE(frame, nullptr);
    // The frame has to be visible before the hold; otherwise its return afterwards would prove
    // nothing.
    ASSERT_NE(man_->IsShow(frame), 0);
    world_->battleHeld = 1;
    Frame();
    EXPECT_EQ(panel_->shown, 0u);
    // Each object's visibility is noted in wasShown when the panel hides, and this is what the end
    // of the hold goes by.
    EXPECT_EQ(e.wasShown[ShortCutEntry::kFrameObj], 1u);
    world_->battleHeld = 0;
    Frame();
    EXPECT_EQ(panel_->shown, 1u);
    EXPECT_NE(man_->IsShow(frame), 0);
}

// Units sign themselves in: once, on their first update after the panel exists, wearing their
// category tab's normal, hover and third looks as frame, hover frame and destroyed-look frame.
TEST_F(ShortCutPanelTest, AUnitSignsInOnceWearingItsTabsLooks) {
    const std::string looks[3] = {WriteFile("tab_n.tpc", frame_), WriteFile("tab_h.tpc", frame_),
                                  WriteFile("tab_x.tpc", frame_)};
    // Rows 120 to 122 hold the three looks of tab 2, the category of kind 0x50.
    for (int k = 0; k < 3; ++k) layout_.paths[{"ShortCut", 120 + k}] = looks[k];
    SlgUnit* unit = MakeUnit(world_.get(), 0x50, 90, 0x2000);
    ASSERT_NE(unit, nullptr);
    world_->shortcutPanel = SlgHandle{};
    EXPECT_FALSE(unit->SignInToShortcutPanel()) << "no panel yet";
    world_->shortcutPanel = panel_->handle;
    EXPECT_TRUE(unit->SignInToShortcutPanel());
    // A repeated call also returns true, so the result means that the unit is signed in and not
    // that an entry was added; the list still has one.
    EXPECT_TRUE(unit->SignInToShortcutPanel());
    ASSERT_EQ(panel_->List(2).size(), 1u);
    const ShortCutEntry& e = *panel_->List(2)[0];
    EXPECT_TRUE(SameObject(e.unit, unit->handle));
    // Paths and images are numbered separately, so the two arrays pair them by position: path 5,
    // for example, belongs to the destroyed-look frame.
    const int pathSlots[3] = {0, 1, 5};
    const int images[3] = {ShortCutEntry::kFrame, ShortCutEntry::kHoverFrame,
                           ShortCutEntry::kDestroyedFrame};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(e.paths[pathSlots[k]], nullptr);
        EXPECT_EQ(std::string(e.paths[pathSlots[k]]), looks[k]);
        EXPECT_NE(e.images[images[k]].GetSize(), 0u);
    }
    Frame();
    EXPECT_TRUE(Present(e.objects[ShortCutEntry::kFrameObj])) << "its row shows";
}

}  // namespace
}  // namespace kivo::game::test
