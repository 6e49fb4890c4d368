// The pop-up command menus on the real 2D manager (recording device, headless window): layout
// inside the limits, hover and click codes, toggles, cascading sub-menus and build failures.
#include "game/input/TextBox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game/input/InputState.h"
#include "tests/engine/graphics2d/GManFixture.h"

namespace kivo::game {
namespace {

namespace fs = std::filesystem;

// Writes a menu table and its pictures to a temporary folder, builds a menu from one section of
// the table, and drives it frame by frame with a cursor point and a click flag. A typical test
// calls Build, opens the box through SetPos or SetPosInt, spends one update off the box so that it
// takes input, and then sends the frames it is about. What happened is read back in two ways:
// Result, which holds the choice once the box has closed, and the root code, which TakeRootCode
// hands out and clears. Codes left from earlier frames would mix with new ones, so tests empty
// them before the step they check.
constexpr uint32_t kClickableFile = 0x100;  // the picture file's "clickable" flag

// Frames 120 wide (top 10 high, bottom 8), items 100 x 20, marks 10 x 10.
const char kMenuTable[] =
    "[MAIN]\n#1 = \"pic/\"\n#2 = \"top.tex\"\n#3 = \"bottom.tex\"\n#5 = 4\n#7 = 1500\n#8 = 500\n"
    // 0 plain, 1 with the sub-menu SUB, 2 toggle, 3 disabled
    "#100 = \"n.tex\"\n#101 = \"h.tex\"\n#102 = \"d.tex\"\n#103 = \"m.tex\"\n"
    "#104 = 1\n#105 = 1\n#106 = 0\n#107 = 1\n#108 = 0\n"
    "#110 = \"n.tex\"\n#111 = \"h.tex\"\n#112 = \"d.tex\"\n"
    "#114 = 1\n#115 = 1\n#116 = 0\n#117 = 1\n#118 = 0\n#119 = \"SUB\"\n"
    "#120 = \"n.tex\"\n#121 = \"h.tex\"\n#122 = \"d.tex\"\n#123 = \"m.tex\"\n"
    "#124 = 1\n#125 = 1\n#126 = 1\n#127 = 1\n#128 = 0\n#129 = 0\n"
    "#130 = \"n.tex\"\n#131 = \"h.tex\"\n#132 = \"d.tex\"\n"
    "#134 = 1\n#135 = 0\n#136 = 0\n#137 = 1\n#138 = 0\n"
    "[SUB]\n#1 = \"pic/\"\n#2 = \"top.tex\"\n#3 = \"bottom.tex\"\n#5 = 3\n"
    "#100 = \"n.tex\"\n#101 = \"h.tex\"\n#104 = 1\n#105 = 1\n#107 = 1\n"
    "#110 = \"n.tex\"\n#111 = \"h.tex\"\n#114 = 1\n#115 = 1\n#117 = 1\n"
    "#120 = \"n.tex\"\n#121 = \"h.tex\"\n#124 = 1\n#125 = 1\n#127 = 1\n"
    "[HIDDEN]\n#1 = \"pic/\"\n#2 = \"top.tex\"\n#3 = \"bottom.tex\"\n#5 = 2\n"
    "#100 = \"n.tex\"\n#104 = 0\n#105 = 1\n#110 = \"n.tex\"\n#114 = 0\n#115 = 1\n"
    "[BROKENSUB]\n#1 = \"pic/\"\n#2 = \"top.tex\"\n#3 = \"bottom.tex\"\n#5 = 1\n"
    "#100 = \"n.tex\"\n#101 = \"h.tex\"\n#104 = 1\n#105 = 1\n#107 = 1\n#109 = \"NOSUCH\"\n"
    "[NOBOTTOM]\n#1 = \"pic/\"\n#2 = \"top.tex\"\n#5 = 0\n"
    "[BADFRAME]\n#1 = \"pic/\"\n#2 = \"top.tex\"\n#3 = \"missing.tex\"\n#5 = 0\n";

// Holds the temporary folder and one box, which each test builds itself because the section
// differs. The box works through the raw pointer to the base fixture's manager, so it has to be
// released before the base is torn down.
class TextBoxTest : public gman_test::GManFixture {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/textbox-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "pic");
        auto picture = [&](const char* name, uint32_t w, uint32_t h) {
            const gman_test::Bytes b = gman_test::MakePicture(
                "T32 ", w, h, {{0, 0, w, h}}, [](uint32_t, uint32_t) { return 0xFF808080u; },
                kClickableFile);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before a build can read it.
            std::ofstream(dir_ / "pic" / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
        };
        picture("top.tex", 120, 10);
        picture("bottom.tex", 120, 8);
        for (const char* n : {"n.tex", "h.tex", "d.tex"}) picture(n, 100, 20);
        picture("m.tex", 10, 10);
        std::ofstream(dir_ / "menu.tbl") << kMenuTable;
        folder_ = dir_.string() + "/";
        Start();
    }
    void TearDown() override {
        // As a member, box_ would otherwise be destroyed only after TearDown, when the base
        // fixture has already cleaned up.
        box_.Release();
        GManFixture::TearDown();
        fs::remove_all(dir_);
    }

    void Build(TextBox& box, const char* section) {
        box.Build("menu.tbl", section, folder_.c_str(), man_.get(), 640, 480);
    }
    // Opens the box at (100, 100) and lets it take input (from the end of its first update).
    void Open() {
        // The box covers (100, 100) to (220, 198) here, so the cursor at (5, 5) makes the enabling
        // frame without hovering anything. A failed ASSERT leaves only Open; the calling test runs
        // on.
        box_.SetPosInt(100, 100, 640.0f, 480.0f);
        ASSERT_TRUE(Frame({5, 5}, 0));
        ASSERT_TRUE(box_.IsEnabled());
        box_.TakeRootCode();
    }
    // Gives false on the update that reports a close. True does not prove that the box is open: an
    // unbuilt box gives true as well.
    bool Frame(POINT p, int click) { return box_.Update(0, p, click, 0); }
    // The middle of item i of a box opened at (x, y).
    static POINT ItemPoint(int32_t x, int32_t y, int i) { return {x + 50, y + 10 + 20 * i + 10}; }
    // The null check lets a picture that an item lacks, such as an absent mark, count as not
    // shown.
    bool Shown(void* object) const { return object && man_->IsShow(object); }

    fs::path dir_;
    std::string folder_;
    TextBox box_;
};

// Item i reads its keys from 100 + 10 * i: the pictures at +0 to +3, then visible at +4, enabled
// at +5, toggle at +6 and the sub-menu's section at +9. The scales are in thousandths, so #7 =
// 1500 gives 1.5.
TEST_F(TextBoxTest, BuildReadsItemsFlagsAndScale) {
    Build(box_, "MAIN");
    ASSERT_TRUE(box_.IsBuilt());
    ASSERT_EQ(box_.ItemCount(), 4u);
    EXPECT_FLOAT_EQ(box_.ScaleX(), 1.5f);
    EXPECT_FLOAT_EQ(box_.ScaleY(), 0.5f);
    EXPECT_EQ(box_.Result(), -1);
    EXPECT_FALSE(box_.IsOpen());
    EXPECT_EQ(man_->GetPriority(box_.TopFrame()), 51217u);
    TextBoxItem& plain = box_.Item(0);
    // An item's pictures take four neighbouring priorities around the frame's own, in the order
    // disabled, normal, hover, mark.
    EXPECT_EQ(man_->GetPriority(plain.disabled), 51216u);
    EXPECT_EQ(man_->GetPriority(plain.normal), 51217u);
    EXPECT_EQ(man_->GetPriority(plain.hover), 51218u);
    EXPECT_EQ(man_->GetPriority(plain.mark), 51219u);
    EXPECT_EQ(plain.Height(), 20);
    // MAIN has no #113, so item 1 gets no mark.
    EXPECT_EQ(box_.Item(1).mark, nullptr);
    ASSERT_NE(box_.Item(1).subMenu, nullptr);
    EXPECT_EQ(box_.Item(1).hasSubMenu, 1u);
    EXPECT_EQ(box_.Item(1).subMenu->ItemCount(), 3u);
    // A sub-menu lies 16 priorities above its parent: 51217 + 16 = 51233.
    EXPECT_EQ(man_->GetPriority(box_.Item(1).subMenu->TopFrame()), 51233u);
    EXPECT_EQ(man_->GetPriority(box_.Item(1).subMenu->Item(0).normal), 51233u);
    EXPECT_EQ(box_.Item(2).toggle, 1u);
    EXPECT_EQ(box_.Item(3).enabled, 0u);
    // A missing sub-menu section gives a sub-menu without items.
    TextBox broken;
    Build(broken, "BROKENSUB");
    ASSERT_TRUE(broken.IsBuilt());
    ASSERT_NE(broken.Item(0).subMenu, nullptr);
    EXPECT_EQ(broken.Item(0).hasSubMenu, 1u);
    EXPECT_FALSE(broken.Item(0).subMenu->IsBuilt());
    EXPECT_EQ(broken.Item(0).subMenu->ItemCount(), 0u);
    // Resting on its item opens nothing.
    broken.SetPos(100, 100, 640, 480);
    // The first frame enables the box and the second is the one in which a built sub-menu would
    // open, so three frames are enough to show that none does.
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(broken.Update(0, ItemPoint(100, 100, 0), 0, 0));
    EXPECT_FALSE(broken.Item(0).subMenu->IsOpen());
    // The item is hovered all the same, so the closed sub-menu is not down to a missed cursor.
    EXPECT_EQ(broken.HoveredItem(), 0);
}

TEST_F(TextBoxTest, BuildFailuresLeaveTheBoxUnbuilt) {
    // In order: no such file, no such section, a section without the bottom frame's key, and a
    // bottom frame whose picture does not exist.
    const struct {
        const char* file;
        const char* section;
    } cases[] = {{"none.tbl", "MAIN"}, {"menu.tbl", "NOSECTION"}, {"menu.tbl", "NOBOTTOM"},
                 {"menu.tbl", "BADFRAME"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        TextBox box;
        box.Build(c.file, c.section, folder_.c_str(), man_.get(), 640, 480);
        EXPECT_FALSE(box.IsBuilt());
        // In the last two cases the top picture itself is there, yet a failed build must not leave
        // the box holding it.
        EXPECT_EQ(box.TopFrame(), nullptr);
        box.SetPos(0, 0, 640, 480);
        // Positioning and clicking an unbuilt box must be harmless: the update still gives true
        // and no result is set.
        EXPECT_TRUE(box.Update(0, {5, 5}, 1, 0));
        EXPECT_EQ(box.Result(), -1);
    }
    // An over-long folder loads nothing.
    TextBox box;
    const std::string longFolder = folder_ + std::string(250, 'x') + "/../";
    box.Build("menu.tbl", "MAIN", longFolder.c_str(), man_.get(), 640, 480);
    EXPECT_FALSE(box.IsBuilt());
}

TEST_F(TextBoxTest, LayoutStacksVisibleItemsInsideTheLimits) {
    Build(box_, "MAIN");
    // The whole box is 120 wide and 10 + 4 * 20 + 8 = 98 high. In the last case it is larger than
    // its limits, and the right and bottom edges win: 100 - 120 = -20 and 50 - 98 = -48, so the
    // top left corner goes negative.
    const struct {
        int32_t x, y, right, bottom;
        int32_t wantX, wantY;
    } cases[] = {
        {100, 100, 640, 480, 100, 100},
        {600, 100, 640, 480, 520, 100},  // right edge kept inside: 640 - 120
        {100, 400, 640, 480, 100, 382},  // 400 + 10 + 80 + 8 = 498, 18 too far
        {0, 0, 100, 50, -20, -48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The box stays open from one case to the next, so this also checks that SetPosInt moves
        // an open box, which SetPos does not.
        box_.SetPosInt(c.x, c.y, static_cast<float>(c.right), static_cast<float>(c.bottom));
        EXPECT_TRUE(box_.IsOpen());
        EXPECT_EQ(box_.X(), c.wantX);
        EXPECT_EQ(box_.Y(), c.wantY);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(box_.Item(i).x, c.wantX);
            EXPECT_EQ(box_.Item(i).y, c.wantY + 10 + 20 * i);
        }
        RECT bottom{};
        man_->GetRect(box_.BottomFrame(), &bottom, 2);
        // The bottom frame follows the top frame and four items: 10 + 80 = 90.
        EXPECT_EQ(bottom.top, c.wantY + 90);
    }
    // SetPos leaves an open box where it is.
    box_.SetPos(7, 7, 640, 480);
    EXPECT_EQ(box_.X(), -20);
}

TEST_F(TextBoxTest, AMenuOfHiddenItemsLaysOutOnlyItsFrames) {
    Build(box_, "HIDDEN");
    box_.SetPos(50, 60, 640, 480);
    RECT top{}, bottom{};
    box_.GetFrameRect(&top);
    man_->GetRect(box_.BottomFrame(), &bottom, 2);
    EXPECT_EQ(top.top, 60);
    // Hidden items add no height, so the bottom frame sits directly under the top one: 60 + 10.
    EXPECT_EQ(bottom.top, 70);
    ASSERT_TRUE(Frame({5, 5}, 0));
    EXPECT_TRUE(Shown(box_.TopFrame()));
    EXPECT_TRUE(Shown(box_.BottomFrame()));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(box_.Item(i).shown, 0u);
        EXPECT_FALSE(Shown(box_.Item(i).normal));
    }
}

TEST_F(TextBoxTest, ClicksChooseToggleOrClose) {
    // Only a choice or a click outside closes the box. A toggle posts the same code as a plain
    // item but leaves the box open and the result at -1, while a disabled item and the frame
    // swallow the click without a code.
    const struct {
        const char* what;
        POINT point;
        bool stillOpen;
        int32_t result;
        uint32_t code;
        uint32_t checked;  // of the toggle item
    } cases[] = {
        {"plain item", ItemPoint(100, 100, 0), false, 0, textbox_code::kItemClicked, 0},
        {"toggle item", ItemPoint(100, 100, 2), true, -1, textbox_code::kItemClicked, 1},
        {"empty screen", {500, 400}, false, -1, textbox_code::kClickedOutside, 0},
        {"disabled item", ItemPoint(100, 100, 3), true, -1, 0, 0},
        {"top frame", {150, 105}, true, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh box each time: the result only changes when the box closes.
        box_.Release();
        Build(box_, "MAIN");
        Open();
        // The hover change (4) and the click (2) of one frame leave the smaller code.
        EXPECT_EQ(Frame(c.point, 1), c.stillOpen);
        EXPECT_EQ(box_.IsOpen(), c.stillOpen);
        EXPECT_EQ(box_.Result(), c.result);
        // The code has to outlive the close, since a caller can only fetch it after the update
        // that closed the box.
        EXPECT_EQ(box_.TakeRootCode(), c.code);
        EXPECT_EQ(box_.Item(2).checked, c.checked);
        EXPECT_EQ(Shown(box_.Item(2).mark), c.checked == 1);
        EXPECT_EQ(Shown(box_.TopFrame()), c.stillOpen);
        // An open box shows item 0 as either normal or hover, depending on the cursor; a closed
        // one must show neither.
        EXPECT_EQ(Shown(box_.Item(0).normal) || Shown(box_.Item(0).hover), c.stillOpen);
    }
}

TEST_F(TextBoxTest, HoverShowsTheHoverPictureAndPostsChangesOnce) {
    Build(box_, "MAIN");
    Open();
    ASSERT_TRUE(Frame(ItemPoint(100, 100, 0), 0));
    EXPECT_EQ(box_.HoveredItem(), 0);
    EXPECT_TRUE(box_.IsHovered());
    EXPECT_TRUE(Shown(box_.Item(0).hover));
    EXPECT_FALSE(Shown(box_.Item(0).normal));
    EXPECT_EQ(box_.TakeRootCode(), textbox_code::kHoverChanged);
    ASSERT_TRUE(Frame(ItemPoint(100, 100, 0), 0));
    EXPECT_EQ(box_.TakeRootCode(), 0u);
    // The disabled item takes no hover; the frames count as the box's hover.
    ASSERT_TRUE(Frame(ItemPoint(100, 100, 3), 0));
    EXPECT_EQ(box_.HoveredItem(), -1);
    EXPECT_TRUE(Shown(box_.Item(3).disabled));
    EXPECT_TRUE(Shown(box_.Item(0).normal));
    // The bottom frame covers y 190 to 198, so this point is on the box but on no item.
    ASSERT_TRUE(Frame({150, 195}, 0));
    EXPECT_TRUE(box_.IsHovered());
    ASSERT_TRUE(Frame({500, 400}, 0));
    EXPECT_FALSE(box_.IsHovered());
    // Nothing has taken the code since item 0 was left, so this covers the last three frames:
    // moving off an item posts nothing, only moving onto one does.
    EXPECT_EQ(box_.TakeRootCode(), 0u);
}

TEST_F(TextBoxTest, LockedInputStillHovers) {
    Build(box_, "MAIN");
    Open();
    box_.LockInput(true);
    // The click lands on a choosable item, yet only the hover gets through: the box stays open and
    // the code lacks the click.
    EXPECT_TRUE(Frame(ItemPoint(100, 100, 0), 1));
    EXPECT_TRUE(box_.IsOpen());
    EXPECT_EQ(box_.HoveredItem(), 0);
    EXPECT_EQ(box_.TakeRootCode(), textbox_code::kHoverChanged);
    // The lock also holds back the click outside, which would otherwise close the box.
    EXPECT_TRUE(Frame({500, 400}, 1));
    box_.LockInput(false);
    EXPECT_FALSE(Frame(ItemPoint(100, 100, 0), 1));
    EXPECT_EQ(box_.Result(), 0);
}

TEST_F(TextBoxTest, ASubMenuChoiceCombinesBothIndexes) {
    Build(box_, "MAIN");
    Open();
    // The reference points into the built box, so it must be taken after Build and not used after
    // a release.
    TextBox& sub = *box_.Item(1).subMenu;
    ASSERT_TRUE(Frame(ItemPoint(100, 100, 1), 0));
    ASSERT_TRUE(sub.IsOpen());
    // Beside the item, its first line level with the item's.
    EXPECT_EQ(sub.X(), 200);
    EXPECT_EQ(sub.Item(0).y, box_.Item(1).y);
    EXPECT_FALSE(sub.IsEnabled());  // not in the frame that opened it
    ASSERT_TRUE(Frame(ItemPoint(100, 100, 1), 0));
    EXPECT_TRUE(sub.IsActive());
    // The cursor travels onto the sub-menu: it stays open.
    ASSERT_TRUE(Frame(ItemPoint(sub.X(), sub.Y(), 2), 0));
    EXPECT_TRUE(sub.IsOpen());
    EXPECT_EQ(sub.HoveredItem(), 2);
    box_.TakeRootCode();
    EXPECT_FALSE(Frame(ItemPoint(sub.X(), sub.Y(), 2), 1));
    // The parent's item index is in the upper 16 bits and the sub-menu's in the lower: 1 * 65536 +
    // 2 = 65538. The sub-menu keeps its plain index 2.
    EXPECT_EQ(box_.Result(), 65538);
    EXPECT_EQ(sub.Result(), 2);
    EXPECT_FALSE(box_.IsOpen());
    EXPECT_FALSE(sub.IsOpen());
    // The click fell in the sub-menu, but its code arrives at the top box, so a caller needs to
    // ask only there.
    EXPECT_EQ(box_.TakeRootCode(), textbox_code::kItemClicked);
    EXPECT_FALSE(Shown(sub.Item(2).hover) || Shown(sub.Item(2).normal));
}

TEST_F(TextBoxTest, LeavingAnItemClosesItsSubMenuOnly) {
    Build(box_, "MAIN");
    Open();
    TextBox& sub = *box_.Item(1).subMenu;
    ASSERT_TRUE(Frame(ItemPoint(100, 100, 1), 0));
    ASSERT_TRUE(Frame(ItemPoint(100, 100, 1), 0));
    ASSERT_TRUE(sub.IsActive());
    ASSERT_TRUE(Frame(ItemPoint(100, 100, 0), 0));
    EXPECT_FALSE(sub.IsOpen());
    // -2 marks a sub-menu closed from its parent, as distinct from -1, where nothing was chosen.
    EXPECT_EQ(sub.Result(), -2);
    EXPECT_TRUE(box_.IsOpen());
    EXPECT_EQ(box_.Result(), -1);
    // Closing the top box closes the open sub-menu with -2 and keeps the top's result.
    ASSERT_TRUE(Frame(ItemPoint(100, 100, 1), 0));
    ASSERT_TRUE(sub.IsOpen());
    // Called for its effect, not for a count: it closes the box and the sub-menu with it.
    box_.GetLineCount();
    EXPECT_FALSE(sub.IsOpen());
    EXPECT_EQ(sub.Result(), -2);
    EXPECT_EQ(box_.Result(), -1);
}

TEST_F(TextBoxTest, NearTheRightEdgeSubMenusOpenToTheLeft) {
    Build(box_, "MAIN");
    const struct {
        int32_t x;
        int32_t subX;
    // To the right while x + 200 <= 640, and then kept inside the limit (640 - 120).
    } cases[] = {{400, 500}, {440, 520}, {441, 341}, {500, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // Even at x = 500 the box ends at 620, inside the limit, so it is not shifted and c.x
        // stays valid for ItemPoint.
        box_.SetPosInt(c.x, 100, 640, 480);
        ASSERT_TRUE(Frame({5, 5}, 0));
        ASSERT_TRUE(Frame(ItemPoint(c.x, 100, 1), 0));
        TextBox& sub = *box_.Item(1).subMenu;
        ASSERT_TRUE(sub.IsOpen());
        // On the left side the sub-menu starts one item width before the parent: 441 - 100 = 341.
        // At 440 it still goes right, to 540, and is then pulled back to 520.
        EXPECT_EQ(sub.X(), c.subX);
        // Closes the box so that the next case opens it anew; the frame after it uses up the close
        // report, so the next case starts from a clear state.
        box_.GetLineCount();
        EXPECT_FALSE(Frame({5, 5}, 0));  // reports the close once
    }
}

TEST_F(TextBoxTest, SetEnabledChecksOnlyToggleItems) {
    TextBoxItem item;
    const struct {
        uint32_t toggle;
        int value;
        uint32_t checked;
    } cases[] = {{1, 1, 1}, {1, 5, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.toggle << "," << c.value);
        item.toggle = c.toggle;
        // 7 is neither expected value, so a call that left the field untouched would fail.
        // SetEnabled must write in each case: 1 for a toggle with a nonzero value, such as 5, and
        // 0 otherwise, even for an item that is no toggle.
        item.checked = 7;
        InputState::SetEnabled(item, c.value);
        EXPECT_EQ(item.checked, c.checked);
    }
}

}  // namespace
}  // namespace kivo::game
