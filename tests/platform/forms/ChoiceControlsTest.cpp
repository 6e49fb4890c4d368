// The string grid, the check list box and the notebook: what fires, what the user's actions change and what code changes silently.
#include <gtest/gtest.h>

#include "platform/forms/CheckLst.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Grids.h"
#include "platform/forms/StdCtrls.h"
#include "tests/platform/forms/FormsTestSupport.h"

namespace {

// Gives each test a fresh form that owns the controls made with new, so the tests do not delete
// them.
class ChoiceControlsTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 400, 300);
    }
    void TearDown() override {
        // The form and its controls go first, while what the base class set up is still in place.
        form.reset();
        FormsTest::TearDown();
    }
    std::unique_ptr<TForm> form;
};

TEST_F(ChoiceControlsTest, StringGridEditsOnlyWhenEditingAndReportsTheUsersText) {
    auto* grid = new TStringGrid(form.get());
    grid->SetParent(form.get());
    grid->SetColCount(3);
    grid->SetRowCount(2);
    std::vector<std::string> edits;
    std::vector<std::pair<int, int>> selected;
    grid->OnSetEditText = [&](TObject*, int c, int r, const std::string& v) {
        edits.push_back(std::to_string(c) + "," + std::to_string(r) + "=" + v);
    };
    grid->OnSelectCell = [&](TObject*, int c, int r, bool& allow) {
        selected.emplace_back(c, r);
        // Column 2 is refused, so the test can tell a request from a selection that took effect.
        allow = c != 2;
    };
    // Text set by code is stored without calling OnSetEditText.
    grid->SetCells(1, 1, "code");
    EXPECT_EQ(grid->Cells(1, 1), "code");
    EXPECT_EQ(grid->Cells(0, 0), "");
    // The grid is 3 by 2, so this cell does not exist and the call is ignored without an
    // exception.
    grid->SetCells(5, 5, "outside");
    EXPECT_TRUE(edits.empty());
    // EditCell acts for the user and returns false, with no event, unless the grid is both in
    // editing mode and enabled.
    EXPECT_FALSE(grid->EditCell(0, 0, "x"));
    grid->SetEditing(true);
    EXPECT_TRUE(grid->EditCell(0, 1, "typed"));
    EXPECT_EQ(edits, std::vector<std::string>{"0,1=typed"});
    grid->SetEnabled(false);
    EXPECT_FALSE(grid->EditCell(0, 1, "again"));
    grid->SetEnabled(true);
    grid->SelectCell(1, 0);
    EXPECT_EQ(grid->Col(), 1);
    grid->SelectCell(2, 1);  // refused by the handler
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Row(), 0);
    // The refused request is counted too, since the handler is asked before the move. EditCell
    // asked for no selection.
    EXPECT_EQ(selected.size(), 2u);
}

TEST_F(ChoiceControlsTest, CheckListBoxKeepsObjectsAndFiresOnlyForTheUser) {
    auto* list = new TCheckListBox(form.get());
    list->SetParent(form.get());
    list->SetBounds(0, 0, 200, 120);
    int clicks = 0;
    list->OnClickCheck = [&](TObject*) { ++clicks; };
    list->AddItem("first", 10);
    list->AddItem("second", 20);
    list->SetChecked(1, true);
    list->SetItem(0, "renamed");
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(list->Items(0), "renamed");
    EXPECT_EQ(list->Objects(1), 20);
    // An index past the end gives 0 instead of raising.
    EXPECT_EQ(list->Objects(7), 0);
    EXPECT_TRUE(list->Checked(1));
    // The user's toggle unchecks the item, fires the event once and also selects the item.
    list->ToggleByUser(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(list->Checked(1));
    EXPECT_EQ(list->ItemIndex(), 1);
    const TRect r = list->ItemRect(0);
    EXPECT_EQ(r.Height(), 16);
    EXPECT_EQ(list->ItemAtPos({r.Left + 2, r.Top + 2}, true), 0);
    // Two items of 16 pixels end at y = 32, so y = 110 is empty space inside the box. With true
    // that gives -1, with false the last item.
    EXPECT_EQ(list->ItemAtPos({2, 110}, true), -1);
    EXPECT_EQ(list->ItemAtPos({2, 110}, false), 1);
    list->SetEnabled(false);
    // A disabled list ignores the user, so the count stays at 1.
    list->ToggleByUser(0);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ChoiceControlsTest, NotebookShowsOnePageAndReportsChanges) {
    auto* book = new TNotebook(form.get());
    book->SetParent(form.get());
    book->SetBounds(0, 0, 300, 200);
    int changes = 0;
    book->OnPageChanged = [&](TObject*) { ++changes; };
    // Setting the pages activates the first one and already counts as a change.
    book->SetPages({"CBR", "VBR", "CQ"});
    EXPECT_EQ(book->ActivePage(), "CBR");
    auto* label = new TLabel(form.get());
    // The label sits on a page that is never active here; hiding the page must not take it away
    // from its parent.
    label->SetParent(book->Page(1));
    book->SetActivePage("CQ");
    EXPECT_EQ(book->PageIndex(), 2);
    // An unknown name and the index that is already active both leave the page alone and fire
    // nothing.
    book->SetActivePage("none such");
    book->SetPageIndex(2);
    EXPECT_EQ(book->PageIndex(), 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(book->Page(i)->Visible(), i == 2);
    EXPECT_EQ(label->Parent(), book->Page(1));
    EXPECT_EQ(changes, 2);  // the first page at SetPages, then CQ
}

}  // namespace
