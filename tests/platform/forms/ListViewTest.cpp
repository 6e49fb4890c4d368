/*
 * Checks a list view from both sides: what the program does through its items, and what the user
 * does through Qt check states, clicks and drags. MakeList builds the list, a test hooks events
 * that append to local vectors, and the order in those vectors is then compared. Tests that need
 * row positions show the form and process its messages before asking for ItemRect.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <string>
#include <vector>

#include "FormsTestSupport.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsTesting.h"

namespace {

using ListViewTest = FormsTest;

std::vector<std::string> Captions(const TListView& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Items().Count(); ++i) out.push_back(list.Items()[i]->Caption());
    return out;
}

// Builds a list with two columns and one row per caption; the row "a" gets "a-size" in the second
// column. The form owns the list, so the returned pointer is valid only as long as the form.
TListView* MakeList(TForm& form, std::initializer_list<const char*> captions) {
    auto* list = new TListView(&form);
    list->SetName("List");
    list->SetParent(&form);
    list->SetBounds(10, 10, 200, 200);
    list->AddColumn({"Name", 100});
    list->AddColumn({"Size", 60, taRightJustify});
    for (const char* caption : captions) {
        TListItem* item = list->Items().Add();
        item->SetCaption(caption);
        item->SetSubItems({std::string(caption) + "-size"});
    }
    return list;
}

TEST_F(ListViewTest, CheckMarksFromTheUserAndTheProgramFireOnChange) {
    TForm form(nullptr);
    TListView* list = MakeList(form, {"a", "b"});
    list->SetCheckboxes(true);
    std::vector<std::pair<int, bool>> changes;
    list->OnChange = [&](TObject*, TListItem* item, TItemChange change) {
        // OnChange also carries the kind of change, so only state changes are recorded, each with
        // the row and its mark at that moment.
        if (change == ctState) changes.emplace_back(item->Index(), item->Checked());
    };
    // The user's click reaches the item through Qt's check state.
    auto* tree = static_cast<QTreeWidget*>(list->Widget());
    // Sets the mark on Qt's item directly, past SetChecked, so the list has to pick the change up
    // from Qt and pass it on.
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(list->Items()[1]->Checked());
    list->Items()[0]->SetChecked(true);
    list->Items()[1]->SetChecked(false);
    // One entry per change in call order, whichever side made it: row 1 by the user, then rows 0
    // and 1 by the program.
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{1, true}, {0, true}, {1, false}}));
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Unchecked);
}

TEST_F(ListViewTest, EveryRemovedItemIsAnnouncedWithItsData) {
    std::vector<int> freed;
    // Declared outside the form's scope, like freed, because OnDeletion still reads these values
    // and appends to freed while the form is being destroyed.
    int values[4] = {10, 11, 12, 13};
    {
        TForm form(nullptr);
        TListView* list = MakeList(form, {"a", "b", "c", "d"});
        for (int i = 0; i < 4; ++i) list->Items()[i]->SetData(&values[i]);
        list->OnDeletion = [&](TObject* sender, TListItem* item) {
            EXPECT_EQ(sender, list);
            // The item must still be whole when it is announced, since this is where a program
            // would release what Data points to.
            freed.push_back(*static_cast<int*>(item->Data()));
        };
        list->Items().Delete(1);
        EXPECT_EQ(freed, (std::vector<int>{11}));
        EXPECT_EQ(Captions(*list), (std::vector<std::string>{"a", "c", "d"}));
        // Row 0 is still "a" after "b" was removed, so its value 10 follows 11. Deleting through
        // the item announces it just as deleting by index does.
        list->Items()[0]->Delete();
        EXPECT_EQ(freed, (std::vector<int>{11, 10}));
        // Only "c" and "d" are left, so index 5 is out of range. The call throws and removes
        // nothing, as the final list shows.
        EXPECT_THROW(list->Items().Delete(5), EListError);
    }
    // The form's destruction announces the rest.
    EXPECT_EQ(freed, (std::vector<int>{11, 10, 12, 13}));
}

TEST_F(ListViewTest, ClearAnnouncesItemsInOrder) {
    TForm form(nullptr);
    TListView* list = MakeList(form, {"a", "b", "c"});
    std::vector<std::string> gone;
    // Reads the caption inside the handler, so an item has to keep its text until it has been
    // announced.
    list->OnDeletion = [&](TObject*, TListItem* item) { gone.push_back(item->Caption()); };
    list->Items().Clear();
    EXPECT_EQ(gone, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list->Items().Count(), 0);
    EXPECT_EQ(list->Selected(), nullptr);
}

TEST_F(ListViewTest, ItemsKeepColumnsAndFindRowsByPoint) {
    TForm form(nullptr);
    TListView* list = MakeList(form, {"a", "b", "c"});
    form.Show();
    Application->ProcessMessages();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Row rectangles come from Qt's layout, which is why the form is shown and its messages
        // processed first.
        const TRect r = list->ItemRect(list->Items()[i]);
        ASSERT_GT(r.Height(), 0);
        EXPECT_EQ(list->GetItemAt(r.Left + 5, r.Top + r.Height() / 2), list->Items()[i]);
    }
    const TRect last = list->ItemRect(list->Items()[2]);
    // A point below the last row hits no item and gives null, so callers have to check the result.
    EXPECT_EQ(list->GetItemAt(5, last.Bottom + 40), nullptr);
    auto* tree = static_cast<QTreeWidget*>(list->Widget());
    // The caption fills Qt's column 0, so the first sub-item appears in column 1.
    EXPECT_EQ(tree->topLevelItem(2)->text(1).toStdString(), "c-size");
}

// Reordering by drag within the list, as the tools' job lists do.
TEST_F(ListViewTest, DragWithinTheListReordersItems) {
    TForm form(nullptr);
    form.SetBounds(100, 100, 400, 300);
    TListView* list = MakeList(form, {"a", "b", "c", "d"});
    list->SetDragMode(dmAutomatic);
    std::vector<TDragState> states;
    list->OnDragOver = [&](TObject*, TObject* source, int, int, TDragState state, bool& accept) {
        states.push_back(state);
        // Accepting is decided by the handler; without it no drop would be delivered.
        accept = source == list;
    };
    list->OnDragDrop = [&](TObject*, TObject* source, int x, int y) {
        ASSERT_EQ(source, list);
        TListItem* target = list->GetItemAt(x, y);
        // The press that starts the drag also selects the row under it, so the selected item is
        // the one being moved.
        TListItem* moving = list->Selected();
        ASSERT_NE(target, nullptr);
        ASSERT_NE(moving, nullptr);
        // Moves "a" from 0 to 2, where the target index is its place in the finished order: a, b,
        // c, d becomes b, c, a, d.
        list->Items().Move(moving->Index(), target->Index());
    };
    TObject* endTarget = nullptr;
    list->OnEndDrag = [&](TObject*, TObject* target, int, int) { endTarget = target; };
    form.Show();
    Application->ProcessMessages();

    const TRect from = list->ItemRect(list->Items()[0]);
    const TRect to = list->ItemRect(list->Items()[2]);
    DragBetween(*list, {from.Left + 10, from.Top + from.Height() / 2}, *list,
                {to.Left + 10, to.Top + to.Height() / 2});
    EXPECT_EQ(Captions(*list), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(endTarget, list);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), dsDragEnter);
    // The drag ends over the list with a move as its last state; the drop itself adds no further
    // one.
    EXPECT_EQ(states.back(), dsDragMove);
    EXPECT_FALSE(list->Dragging());
}

TEST_F(ListViewTest, DropOnAnotherControlOnlyWhenItAccepts) {
    TForm form(nullptr);
    form.SetBounds(100, 100, 500, 300);
    TListView* list = MakeList(form, {"a", "b"});
    list->SetDragMode(dmAutomatic);
    auto* accepting = new TPanel(&form);
    accepting->SetBounds(250, 10, 100, 100);
    accepting->SetParent(&form);
    // Has no OnDragOver handler, so nothing accepts for it and a drop on it is refused.
    auto* deaf = new TPanel(&form);
    deaf->SetBounds(250, 150, 100, 100);
    deaf->SetParent(&form);
    std::vector<TDragState> acceptingStates;
    accepting->OnDragOver = [&](TObject*, TObject* source, int, int, TDragState state,
                                bool& accept) {
        acceptingStates.push_back(state);
        accept = source == list;
    };
    TObject* droppedSource = nullptr;
    TPoint dropPoint;
    accepting->OnDragDrop = [&](TObject*, TObject* source, int x, int y) {
        droppedSource = source;
        dropPoint = {x, y};
    };
    std::vector<TObject*> ends;
    list->OnEndDrag = [&](TObject*, TObject* target, int, int) { ends.push_back(target); };
    form.Show();
    Application->ProcessMessages();

    const TRect item = list->ItemRect(list->Items()[0]);
    const TPoint start{item.Left + 10, item.Top + item.Height() / 2};
    DragBetween(*list, start, *accepting, {30, 40});
    EXPECT_EQ(droppedSource, list);
    // The drop point is relative to the panel that receives it, not to the list or the form.
    EXPECT_EQ(dropPoint, (TPoint{30, 40}));
    DragBetween(*list, start, *deaf, {30, 40});
    // OnEndDrag comes after both drags and tells them apart by its target: the accepting panel for
    // the first, null for the refused second.
    EXPECT_EQ(ends, (std::vector<TObject*>{accepting, nullptr}));
    // The second drag passed over nothing of the accepting panel's.
    EXPECT_EQ(std::count(acceptingStates.begin(), acceptingStates.end(), dsDragEnter), 1);

    // A press without movement is a click, not a drag.
    int clicks = 0;
    list->OnClick = [&](TObject*) { ++clicks; };
    SendMouseClick(*list, start.X, start.Y);
    EXPECT_EQ(clicks, 1);
    // Still the two drags from before, so the click did not start and end a third one.
    EXPECT_EQ(ends.size(), 2u);
}

TEST_F(ListViewTest, UserSelectionFiresSelectItem) {
    TForm form(nullptr);
    TListView* list = MakeList(form, {"a", "b"});
    form.Show();
    Application->ProcessMessages();
    std::vector<std::pair<std::string, bool>> events;
    list->OnSelectItem = [&](TObject*, TListItem* item, bool selected) {
        events.emplace_back(item->Caption(), selected);
    };
    const TRect a = list->ItemRect(list->Items()[0]);
    const TRect b = list->ItemRect(list->Items()[1]);
    SendMouseClick(*list, a.Left + 10, a.Top + a.Height() / 2);
    SendMouseClick(*list, b.Left + 10, b.Top + b.Height() / 2);
    // Clicking "b" first reports that "a" lost the selection and then that "b" gained it, so two
    // clicks make three events.
    EXPECT_EQ(events,
              (std::vector<std::pair<std::string, bool>>{{"a", true}, {"a", false}, {"b", true}}));
    EXPECT_EQ(list->ItemIndex(), 1);
}

}  // namespace
