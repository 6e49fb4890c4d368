// The file dialog with option panels: where the panels go and how much the window grows, the
// panels leaving with the window, freed panels forgotten, the bottom panel's anchors, the type
// change, and the modal run (Escape in a panel, accepting a name).
#include <gtest/gtest.h>

#include "encoder/dialogs/CtmExtDlgs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Runs a TSaveCustomExtDialog against answers that are registered before Execute and called while
// its window exists, so geometry and panel parents are checked inside the answer and the dialog's
// own state after Execute returns. An AnswerNextFileDialog answer accepts or cancels by its return
// value; an AnswerNextModal answer has none and must end the modal run itself, by a key or
// AcceptFileName. Panels are owned by the dialog, so they outlive each window and go with the
// dialog unless a test deletes them earlier.
class CtmExtDlgsTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        dialog_ = std::make_unique<TSaveCustomExtDialog>(nullptr);
        dialog_->InitialDir = dir_.Path();
        dialog_->Filter = "Text(*.txt)|*.txt|Data(*.dat)|*.dat|All files(*.*)|*.*";
    }
    TPanel* MakePanel(int width, int height) {
        // Owned by the dialog but given no parent: the dialog's window becomes the parent for the
        // length of a run.
        auto* panel = new TPanel(dialog_.get());
        panel->SetBounds(0, 0, width, height);
        return panel;
    }

    TempFolder dir_;
    // Declared after dir_, so the dialog is destroyed before the folder it points to.
    std::unique_ptr<TSaveCustomExtDialog> dialog_;
};

struct PlacementCase {
    const char* name;
    int bottomHeight;  // 0: no bottom panel
    // A value above 0 replaces the panel's own height; with 0 or less the height counts, so -20 on
    // a panel 90 high still adds 90.
    int bottomSize;
    int bottomMargin;
    int rightWidth;  // 0: no right panel
    int rightSize;
    // Expected growth of the client area beyond StandardRect. For both panels that is 80 across
    // and 50 + 2 = 52 down, since the margin counts only towards the height.
    int extraWidth;
    int extraHeight;
};

TEST_F(CtmExtDlgsTest, PanelsGrowTheWindowAndSitBelowAndRightOfTheStandardControls) {
    const PlacementCase cases[] = {
        {"no panels", 0, 0, 0, 0, 0, 0, 0},
        {"bottom panel's own height", 100, 0, 0, 0, 0, 0, 100},
        {"margin added to the panel's height", 100, 0, 5, 0, 0, 0, 105},
        {"bottom size wins over the height", 100, 60, 8, 0, 0, 0, 68},
        {"negative bottom size stored as 0", 90, -20, 0, 0, 0, 0, 90},
        {"right panel's own width", 0, 0, 0, 120, 0, 120, 0},
        {"right size wins over the width", 0, 0, 0, 120, 200, 200, 0},
        {"both panels", 50, 0, 2, 80, 0, 80, 52},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Running SetUp again replaces dialog_, which frees the previous row's dialog with the
        // panels it owns, so no size or margin carries over into this row.
        SetUp();
        TPanel* bottom = c.bottomHeight ? MakePanel(300, c.bottomHeight) : nullptr;
        TPanel* right = c.rightWidth ? MakePanel(c.rightWidth, 200) : nullptr;
        dialog_->SetBottomPanel(bottom);
        dialog_->SetBottomSize(c.bottomSize);
        dialog_->SetBottomMargin(c.bottomMargin);
        dialog_->SetRightPanel(right);
        dialog_->SetRightSize(c.rightSize);
        EXPECT_GE(dialog_->BottomSize(), 0);
        bool ran = false;
        AnswerNextFileDialog([&](TOpenDialog& d) {
            ran = true;
            auto& dialog = dynamic_cast<TSaveCustomExtDialog&>(d);
            TCustomExtDialogWindow* window = dialog.DialogWindow();
            EXPECT_NE(window, nullptr);
            // The lambda returns bool, so a fatal ASSERT cannot be used in it; the null window is
            // reported above and left here before it is dereferenced.
            if (!window) return false;
            const TRect standard = window->StandardRect();
            EXPECT_EQ(window->ClientWidth(), standard.Width() + c.extraWidth);
            EXPECT_EQ(window->ClientHeight(), standard.Height() + c.extraHeight);
            if (bottom) {
                EXPECT_EQ(bottom->Parent(), window);
                EXPECT_TRUE(bottom->Showing());
                EXPECT_EQ(bottom->Left(), 0);
                // The margin is the gap above the panel. For size 60 and margin 8 the panel starts
                // 8 below the standard area and ends at 68, which the bottom edge check below
                // compares with the client height.
                EXPECT_EQ(bottom->Top(), standard.Bottom + c.bottomMargin);
                // The panel was made 300 wide; the run stretches it across the whole client area,
                // including the strip added for a right panel.
                EXPECT_EQ(bottom->Width(), window->ClientWidth());
                EXPECT_EQ(bottom->BoundsRect().Bottom, window->ClientHeight());
            }
            if (right) {
                EXPECT_EQ(right->Parent(), window);
                EXPECT_TRUE(right->Showing());
                EXPECT_EQ(right->Left(), standard.Right);
                EXPECT_EQ(right->Top(), 4);
                EXPECT_EQ(right->BoundsRect().Right, window->ClientWidth());
            }
            // Cancels the dialog, which is why Execute is expected to return false.
            return false;
        });
        EXPECT_FALSE(dialog_->Execute());
        // Execute also returns false when no answer is called, so without this flag the checks
        // inside the lambda could be skipped unnoticed.
        EXPECT_TRUE(ran);
        EXPECT_EQ(dialog_->DialogWindow(), nullptr);
        // The panels leave with the window and stay the dialog's.
        for (TPanel* panel : {bottom, right}) {
            if (!panel) continue;
            EXPECT_EQ(panel->Parent(), nullptr);
            EXPECT_FALSE(panel->Visible());
            EXPECT_EQ(panel->Owner(), dialog_.get());
        }
    }
}

TEST_F(CtmExtDlgsTest, FreedPanelsAreForgotten) {
    TPanel* bottom = MakePanel(300, 40);
    TPanel* right = MakePanel(60, 40);
    dialog_->SetBottomPanel(bottom);
    dialog_->SetRightPanel(right);
    // Deletes the panel while the dialog still refers to it. The dialog must clear its pointer at
    // that moment, and must clear only the one that matches.
    delete bottom;
    EXPECT_EQ(dialog_->BottomPanel(), nullptr);
    EXPECT_EQ(dialog_->RightPanel(), right);
    delete right;
    EXPECT_EQ(dialog_->RightPanel(), nullptr);
    AnswerNextFileDialog([](TOpenDialog& d) {
        auto* window = dynamic_cast<TSaveCustomExtDialog&>(d).DialogWindow();
        // With both panels gone the window must open at its standard height; a stale pointer would
        // be used while the window is laid out.
        EXPECT_EQ(window->ClientHeight(), window->StandardRect().Height());
        return false;
    });
    EXPECT_FALSE(dialog_->Execute());
}

TEST_F(CtmExtDlgsTest, BottomPanelFollowsItsAnchorsWhenTheWindowChangesSize) {
    struct AnchorCase {
        const char* name;
        TAnchors anchors;
        int expectedLeft;  // after growing the window by 100
        // A marker, not a width: negative expects the panel to stretch to W + 100, 0 expects it to
        // stay at W.
        int expectedWidth;
    };
    // The panel starts as wide as the window (W); the window then grows to W + 100.
    const AnchorCase cases[] = {
        {"left and right stretch", akLeft | akTop | akRight, 0, -1},
        {"right alone keeps its width at the right edge", akTop | akRight, 100, 0},
        {"neither is centred", akTop, 50, 0},
        {"left alone stays", akLeft | akTop, 0, 0},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPanel* bottom = MakePanel(300, 40);
        dialog_->SetBottomPanel(bottom);
        dialog_->SetBottomAnchors(c.anchors);
        AnswerNextFileDialog([&](TOpenDialog&) -> bool {
            TCustomExtDialogWindow* window = dialog_->DialogWindow();
            const int width = window->ClientWidth();
            // Whatever the anchors, the panel starts at the window's width; they matter only once
            // the window is resized.
            EXPECT_EQ(bottom->Width(), width);
            window->SetClientWidth(width + 100);
            // A centred panel takes half of the growth on each side, so 100 more pixels move it to
            // 50; one held by the right edge alone moves the full 100.
            EXPECT_EQ(bottom->Left(), c.expectedLeft);
            EXPECT_EQ(bottom->Width(), c.expectedWidth < 0 ? width + 100 : width);
            return false;
        });
        dialog_->Execute();
        // The same dialog serves every row, so the panel is deleted here and the dialog forgets it
        // before the next one is set.
        delete bottom;
    }
}

TEST_F(CtmExtDlgsTest, TypeChangeFiresWhenTheListShowsAnotherType) {
    std::vector<int> seen;
    int shows = 0, closes = 0;
    dialog_->OnShow = [&](TObject*) { ++shows; };
    dialog_->OnClose = [&](TObject*) { ++closes; };
    dialog_->FilterIndex = 2;
    dialog_->OnTypeChange = [&](TObject*) {
        // Reads the index from the window during the event, so the window must already hold the
        // new type when the event fires.
        seen.push_back(dialog_->DialogWindow()->FilterIndex());
    };
    AnswerNextFileDialog([&](TOpenDialog&) {
        TCustomExtDialogWindow* window = dialog_->DialogWindow();
        // Opening on type 2 is not a change: 2 must not turn up in the list checked after the run.
        EXPECT_EQ(window->FilterIndex(), 2);
        window->SelectFilterIndex(3);
        window->SelectFilterIndex(3);  // no change, no event
        window->SelectFilterIndex(1);
        return true;
    });
    EXPECT_TRUE(dialog_->Execute());
    EXPECT_EQ(seen, (std::vector<int>{3, 1}));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(closes, 1);                // hidden, then freed: closed once
    EXPECT_EQ(dialog_->FilterIndex, 1);  // the type picked in the window
}

TEST_F(CtmExtDlgsTest, EscapeInAPanelCancelsTheModalDialog) {
    // A borderless form serves as the panel here, so the key is sent to an edit that sits two
    // levels below the dialog's window.
    auto* panel = new TForm(dialog_.get());
    panel->SetBorderStyle(bsNone);
    panel->SetBounds(0, 0, 300, 40);
    auto* edit = new TEdit(panel);
    edit->SetName("PanelEdit");
    edit->SetParent(panel);
    dialog_->SetBottomPanel(panel);
    dialog_->FileName = "kept.txt";
    Application->AnswerNextModal([&](TForm& window) {
        EXPECT_EQ(&window, dialog_->DialogWindow());
        EXPECT_TRUE(edit->Showing());
        // Nothing else ends this modal run: Escape has to travel from the edit through the panel
        // form to the outer window.
        SendKey(*edit, VK_ESCAPE);
    });
    EXPECT_FALSE(dialog_->Execute());
    EXPECT_EQ(dialog_->FileName, "kept.txt");
    EXPECT_EQ(panel->Parent(), nullptr);
}

TEST_F(CtmExtDlgsTest, AcceptingANameEndsTheModalRunWithItsTypeAndDefaultExtension) {
    dialog_->SetBottomPanel(MakePanel(300, 40));
    dialog_->DefaultExt = "dat";
    Application->AnswerNextModal([&](TForm&) {
        TCustomExtDialogWindow* window = dialog_->DialogWindow();
        window->SelectFilterIndex(2);
        // The name has no extension, so it comes back as chosen.dat.
        window->AcceptFileName(dir_.File("chosen"));
    });
    ASSERT_TRUE(dialog_->Execute());
    EXPECT_EQ(dialog_->FileName, dir_.File("chosen.dat"));
    EXPECT_EQ(dialog_->FilterIndex, 2);
}

TEST_F(CtmExtDlgsTest, UnattendedWithoutAnAnswerReturnsFalseAtOnce) {
    Application->SetUnattended(true);
    dialog_->FileName = "kept.txt";
    EXPECT_FALSE(dialog_->Execute());
    EXPECT_EQ(dialog_->FileName, "kept.txt");
    // The flag sits on the global Application object and would otherwise stay set for later tests.
    // The checks above are EXPECTs, so this line is reached even when one of them fails.
    Application->SetUnattended(false);
}

}  // namespace
