// Which programmatic changes fire events, as the class library does it, and how key events
// travel (virtual keys, Key = 0, KeyPreview).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <string>

#include "FormsTestSupport.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"

namespace {

using EventRulesTest = FormsTest;

struct ProgrammaticCase {
    const char* what;
    // Builds the control on the form, hooks `fired` to its event, then makes the change.
    std::function<void(TForm& form, int& fired)> run;
    int expected;
};

TEST_F(EventRulesTest, ProgrammaticChangesFireAsTheClassLibraryDoes) {
    const ProgrammaticCase cases[] = {
        {"edit Text fires OnChange",
         [](TForm& f, int& fired) {
             // The form passed to the constructor owns the control, so the cases delete nothing
             // themselves.
             auto* e = new TEdit(&f);
             e->OnChange = [&](TObject*) { ++fired; };
             e->SetText("abc");
         },
         1},
        {"edit Text set to the same text fires nothing",
         [](TForm& f, int& fired) {
             auto* e = new TEdit(&f);
             // Set before the hook is attached, so only the repeated assignment below could count.
             e->SetText("abc");
             e->OnChange = [&](TObject*) { ++fired; };
             e->SetText("abc");
         },
         0},
        {"memo Text fires OnChange",
         [](TForm& f, int& fired) {
             auto* m = new TMemo(&f);
             m->OnChange = [&](TObject*) { ++fired; };
             // Two lines arrive in one assignment and count as a single change.
             m->SetText("line 1\nline 2");
         },
         1},
        {"check box Checked fires OnClick",
         [](TForm& f, int& fired) {
             auto* c = new TCheckBox(&f);
             c->OnClick = [&](TObject*) { ++fired; };
             c->SetChecked(true);
             c->SetChecked(true);  // no change, no event
             // Together with the first call this makes 2: unchecked to checked, then checked to
             // unchecked. The repeated call in between adds nothing.
             c->SetChecked(false);
         },
         2},
        {"radio button fires OnClick only when checked",
         [](TForm& f, int& fired) {
             auto* r = new TRadioButton(&f);
             r->SetParent(&f);
             r->OnClick = [&](TObject*) { ++fired; };
             r->SetChecked(true);
             // Clearing the button changes its state but fires no click, so the count stays at 1.
             r->SetChecked(false);
         },
         1},
        {"combo box ItemIndex fires nothing",
         [](TForm& f, int& fired) {
             auto* c = new TComboBox(&f);
             c->SetItems({"a", "b"});
             c->OnChange = [&](TObject*) { ++fired; };
             // Both events raise the same counter, so an expected 0 rules out either of them.
             c->OnSelect = [&](TObject*) { ++fired; };
             c->SetItemIndex(1);
             c->SetText("free text");
         },
         0},
        {"scroll bar Position fires OnChange",
         [](TForm& f, int& fired) {
             auto* s = new TScrollBar(&f);
             // The range is set before the hook, so a change it might cause is not counted, and 4
             // lies inside it.
             s->SetMax(10);
             s->OnChange = [&](TObject*) { ++fired; };
             s->SetPosition(4);
             s->SetPosition(4);
         },
         1},
        {"page control ActivePage fires nothing",
         [](TForm& f, int& fired) {
             auto* p = new TPageControl(&f);
             p->SetParent(&f);
             auto* a = new TTabSheet(&f);
             a->SetPageControl(p);
             auto* b = new TTabSheet(&f);
             b->SetPageControl(p);
             // Hooked after both sheets are added, so only the two page switches below are under
             // test. Unlike a user's tab click, they neither ask OnChanging nor report OnChange.
             p->OnChange = [&](TObject*) { ++fired; };
             p->OnChanging = [&](TObject*, bool&) { ++fired; };
             p->SetActivePage(b);
             p->SetActivePageIndex(0);
         },
         0},
        {"list item check mark fires OnChange",
         [](TForm& f, int& fired) {
             auto* l = new TListView(&f);
             l->SetCheckboxes(true);
             TListItem* item = l->Items().Add();
             l->OnChange = [&](TObject*, TListItem* changed, TItemChange change) {
                 EXPECT_EQ(changed, item);
                 EXPECT_EQ(change, ctState);
                 ++fired;
             };
             item->SetChecked(true);
             // The item is already checked, so this call fires nothing and the total stays at 1.
             item->SetChecked(true);
         },
         1},
        {"list view ItemIndex fires nothing",
         [](TForm& f, int& fired) {
             auto* l = new TListView(&f);
             l->Items().Add();
             l->Items().Add();
             l->OnSelectItem = [&](TObject*, TListItem*, bool) { ++fired; };
             l->OnChange = [&](TObject*, TListItem*, TItemChange) { ++fired; };
             l->SetItemIndex(1);
             // Confirms that the selection did move, so the expected 0 is not just the result of a
             // call without effect.
             EXPECT_EQ(l->ItemIndex(), 1);
         },
         0},
    };
    for (const ProgrammaticCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new form and counter for each case keep the controls and hooks of one case away from
        // the next.
        TForm form(nullptr);
        int fired = 0;
        c.run(form, fired);
        EXPECT_EQ(fired, c.expected);
    }
}

TEST_F(EventRulesTest, UserActionsFireTheirEvents) {
    TForm form(nullptr);
    auto* box = new TCheckBox(&form);
    // ClickComponent looks the control up by this name, so it must match the string passed below.
    box->SetName("Box");
    box->SetParent(&form);
    int clicks = 0;
    box->OnClick = [&](TObject*) { ++clicks; };
    ASSERT_TRUE(ClickComponent(form, "Box"));
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(clicks, 1);

    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    int changes = 0;
    edit->OnChange = [&](TObject*) { ++changes; };
    SendText(*edit, "ab");
    EXPECT_EQ(edit->Text(), "ab");
    // Typed text arrives one character at a time, so "ab" fires twice, whereas a single
    // SetText("abc") fires once.
    EXPECT_EQ(changes, 2);
}

TEST_F(EventRulesTest, CheckBoxClicksCycleAsTheClassLibraryDoes) {
    struct Case {
        bool allowGrayed;
        TCheckBoxState from;
        TCheckBoxState to;
    };
    // With grayed allowed, clicks run unchecked, grayed, checked and back to unchecked. Without it
    // they switch between unchecked and checked, and a box that the program had set to grayed
    // becomes checked.
    const Case cases[] = {
        {false, cbUnchecked, cbChecked}, {false, cbChecked, cbUnchecked},
        {false, cbGrayed, cbChecked},    {true, cbUnchecked, cbGrayed},
        {true, cbGrayed, cbChecked},     {true, cbChecked, cbUnchecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allowGrayed << " " << c.from);
        TForm form(nullptr);
        auto* box = new TCheckBox(&form);
        box->SetName("Box");
        box->SetParent(&form);
        box->SetAllowGrayed(c.allowGrayed);
        // The starting state is set before OnClick is hooked, so the count of 1 below comes from
        // the click alone.
        box->SetState(c.from);
        int clicks = 0;
        box->OnClick = [&](TObject*) { ++clicks; };
        ASSERT_TRUE(ClickComponent(form, "Box"));
        EXPECT_EQ(box->State(), c.to);
        // Grayed does not count as checked: a click from unchecked with grayed allowed leaves
        // Checked() false.
        EXPECT_EQ(box->Checked(), c.to == cbChecked);
        EXPECT_EQ(clicks, 1);
    }
}

TEST_F(EventRulesTest, KeyDownGetsVirtualKeysAndZeroConsumes) {
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    std::vector<WORD> seen;
    edit->OnKeyDown = [&](TObject*, WORD& key, TShiftState shift) {
        // Recorded before the key may be zeroed, so the swallowed B still appears in seen.
        seen.push_back(key);
        if (key == 'B' && (shift & ssShift)) key = 0;  // swallow upper-case B
    };
    SendKey(*edit, 'A');
    SendKey(*edit, 'B', ssShift);
    SendKey(*edit, VK_LEFT);
    EXPECT_EQ(seen, (std::vector<WORD>{'A', 'B', VK_LEFT}));
    // 'A' without shift types a lower-case "a", the shifted B is dropped because its key became 0,
    // and the left arrow types nothing.
    EXPECT_EQ(edit->Text(), "a");
}

TEST_F(EventRulesTest, KeyPreviewLetsTheFormSeeKeysFirst) {
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    std::vector<std::string> order;
    form.OnKeyDown = [&](TObject* sender, WORD& key, TShiftState) {
        EXPECT_EQ(sender, &form);
        order.push_back("form");
        // Zeroing the key in the form's handler ends its journey: neither the edit's OnKeyDown nor
        // its text sees it.
        if (key == 'X') key = 0;
    };
    edit->OnKeyDown = [&](TObject*, WORD&, TShiftState) { order.push_back("edit"); };

    SendKey(*edit, 'Y');
    EXPECT_EQ(order, (std::vector<std::string>{"edit"})) << "without KeyPreview";

    order.clear();
    form.SetKeyPreview(true);
    SendKey(*edit, 'Y');
    SendKey(*edit, 'X');
    // Y passes the form and then the edit, while X stops at the form, which gives three entries
    // for two keys.
    EXPECT_EQ(order, (std::vector<std::string>{"form", "edit", "form"}));
    // One y was typed before KeyPreview was switched on and one after it.
    EXPECT_EQ(edit->Text(), "yy") << "X never reached the edit";
}

TEST_F(EventRulesTest, KeyPressCanReplaceOrSwallowTheCharacter) {
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->OnKeyPress = [](TObject*, char16_t& key) {
        // In this range the upper-case letter lies 32 below the lower-case one: 'a' is 97 and
        // becomes 65, 'A'. The key is a reference, so the edit inserts the changed character.
        if (key >= u'a' && key <= u'z') key = static_cast<char16_t>(key - 32);
        // A zero key inserts nothing, so "a-b" ends as "AB".
        if (key == u'-') key = 0;
    };
    SendText(*edit, "a-b");
    EXPECT_EQ(edit->Text(), "AB");
}

TEST_F(EventRulesTest, UserTabChangeAsksOnChangingFirst) {
    TForm form(nullptr);
    auto* pages = new TPageControl(&form);
    pages->SetParent(&form);
    for (const char* caption : {"Video", "Audio"}) {
        auto* sheet = new TTabSheet(&form);
        sheet->SetCaption(caption);
        sheet->SetPageControl(pages);
    }
    // The tab bar needs a real layout before tabRect gives usable positions, so the form is shown
    // and its pending events are handled first.
    form.Show();
    Application->ProcessMessages();
    // Captured by reference, so the same OnChanging handler refuses the first click and permits
    // the second.
    bool allow = false;
    int changes = 0;
    pages->OnChanging = [&](TObject*, bool& allowChange) { allowChange = allow; };
    pages->OnChange = [&](TObject*) { ++changes; };
    // Holds only while the page control is built on a QTabWidget. The clicks have to go to its tab
    // bar, since that is the widget which switches pages.
    QTabBar* bar = static_cast<QTabWidget*>(pages->Widget())->tabBar();
    auto clickTab = [bar](int index) {
        const QPoint p = bar->tabRect(index).center();
        // Qt's button state is the one after the event: the left button is held during the press,
        // and no button remains held in the release.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(bar->mapToGlobal(p)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(bar->mapToGlobal(p)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &release);
    };
    clickTab(1);
    // The refused click leaves the first page active, and OnChange stays silent because no change
    // took place.
    EXPECT_EQ(pages->ActivePageIndex(), 0) << "refused";
    EXPECT_EQ(changes, 0);
    allow = true;
    clickTab(1);
    EXPECT_EQ(pages->ActivePage(), pages->Pages(1));
    EXPECT_EQ(changes, 1);
}

TEST_F(EventRulesTest, ExceptionInAHandlerGoesToTheErrorHandlerNotQt) {
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetName("Fail");
    button->SetParent(&form);
    // The exception is thrown inside a handler that runs from Qt's event delivery, so it has to be
    // caught before it unwinds through Qt. The fixture's OnException then stores its message in
    // errors.
    button->OnClick = [](TObject*) { throw EConvertError("'x' is not a valid integer value"); };
    ASSERT_TRUE(ClickComponent(form, "Fail"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "'x' is not a valid integer value");

    // The silent exception shows nothing at all.
    button->OnClick = [](TObject*) { Abort(); };
    // With the fixture's recorder in place, a wrongly reported Abort would only add an entry to
    // errors. Without it, the report would go to the error box, which nobody answers here.
    Application->OnException = nullptr;
    ASSERT_TRUE(ClickComponent(form, "Fail"));  // would fail the test with an unanswered box
}

}  // namespace
