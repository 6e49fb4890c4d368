/*
 * Exercises the input dialogs and the small form helpers around them: layout, returned values,
 * work area, centring, control state and folder choice. Tests that open a dialog first queue a
 * callback, then make the blocking call; the callback plays the user from inside the modal loop,
 * and the result is checked after the call returns. Geometry tests first give the shared Screen a
 * fixed desktop, so their expected rectangles are plain numbers. Layout tests take pixel sizes
 * from the form's own font instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "Library/ui/DialogUtl.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormsTesting.h"
#include "tests/Library/ui/DialogUnitsTestUtil.h"
#include "tests/platform/forms/FormsTestSupport.h"

using uitest::DialogUnitsX;
using uitest::DialogUnitsY;

namespace {

using InputDialogsTest = FormsTest;

TEST_F(InputDialogsTest, QueryFormIsLaidOutInDialogUnits) {
    auto form = CreateInputQueryForm("Comment", "Text:", "old");
    const TPoint ave = GetAveCharSize(form->Canvas());
    // All layout expectations scale with the font of this form's canvas. With an average character
    // width of 7, for example, 180 units become (180 * 7 + 2) / 4 = 315 pixels.
    EXPECT_EQ(form->ClientWidth(), DialogUnitsX(180, ave));
    EXPECT_EQ(form->ClientHeight(), DialogUnitsY(63, ave));
    EXPECT_EQ(form->BorderStyle(), bsDialog);
    EXPECT_EQ(form->Position(), poScreenCenter);
    auto* prompt = dynamic_cast<TLabel*>(form->FindComponent("Prompt"));
    auto* edit = dynamic_cast<TEdit*>(form->FindComponent("Edit"));
    auto* ok = dynamic_cast<TButton*>(form->FindComponent("OK"));
    auto* cancel = dynamic_cast<TButton*>(form->FindComponent("Cancel"));
    ASSERT_TRUE(prompt && edit && ok && cancel);
    EXPECT_EQ(prompt->BoundsRect().Left, DialogUnitsX(8, ave));
    EXPECT_EQ(prompt->Top(), DialogUnitsY(8, ave));
    EXPECT_EQ(edit->BoundsRect().Left, DialogUnitsX(8, ave));
    EXPECT_EQ(edit->Top(), DialogUnitsY(19, ave));
    EXPECT_EQ(edit->Width(), DialogUnitsX(164, ave));
    EXPECT_EQ(edit->MaxLength(), 255);
    EXPECT_EQ(edit->Text(), "old");
    EXPECT_EQ(edit->SelLength(), 3) << "the old value is selected";
    EXPECT_EQ(ok->BoundsRect(), Bounds(DialogUnitsX(38, ave), DialogUnitsY(41, ave),
                                       DialogUnitsX(50, ave), DialogUnitsY(14, ave)));
    EXPECT_EQ(cancel->Left(), DialogUnitsX(92, ave));
    // Default ties Enter to OK and Cancel ties Escape to the other button, while the modal results
    // below decide what the loop returns.
    EXPECT_TRUE(ok->Default());
    EXPECT_TRUE(cancel->Cancel());
    EXPECT_EQ(ok->ModalResult(), mrOk);
    EXPECT_EQ(cancel->ModalResult(), mrCancel);
}

TEST_F(InputDialogsTest, QueryReturnsTheTypedTextOnlyOnOk) {
    std::string value = "first";
    // The answer has to be queued before ShowInputQuery, which does not return until the form
    // closes.
    Application->AnswerNextModal([](TForm& f) {
        auto* edit = dynamic_cast<TEdit*>(f.FindComponent("Edit"));
        ASSERT_NE(edit, nullptr);
        // Emptying the edit first makes the result independent of the initial text and its
        // selection.
        edit->SetText("");
        SendText(*edit, "typed");
        // Enter goes to the edit, not to a button, so this also covers the route through the
        // default button.
        SendKey(*edit, VK_RETURN);
    });
    EXPECT_TRUE(ShowInputQuery(nullptr, "Caption", "Prompt", value));
    EXPECT_EQ(value, "typed");

    // The value now holds "typed" from the first round, so an edit leaking through Cancel would
    // show as "discarded".
    Application->AnswerNextModal([](TForm& f) {
        dynamic_cast<TEdit*>(f.FindComponent("Edit"))->SetText("discarded");
        EXPECT_TRUE(ClickComponent(f, "Cancel"));
    });
    EXPECT_FALSE(ShowInputQuery(nullptr, "Caption", "Prompt", value));
    EXPECT_EQ(value, "typed");
}

TEST_F(InputDialogsTest, ComboQuerySelectsTheItemMatchingIgnoringCase) {
    std::string value = "abc";
    const std::vector<std::string> items{"xyz", "ABC", "def"};
    // -2 is neither an item index nor the -1 of "no item", so a callback that did not run cannot
    // pass for either result.
    int selected = -2;
    Application->AnswerNextModal([&](TForm& f) {
        auto* combo = dynamic_cast<TComboBox*>(f.FindComponent("Combo"));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->DropDownCount(), 10);
        EXPECT_EQ(combo->ItemCount(), 3);
        selected = combo->ItemIndex();
        EXPECT_TRUE(ClickComponent(f, "Cancel"));
    });
    EXPECT_FALSE(InputComboQuery(nullptr, "Size", "Size e.g.: 320 x 240", value, items));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(value, "abc") << "Cancel leaves the value";

    // Nothing is typed here: OK alone replaces "abc" with the spelling of the matching item,
    // "ABC".
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "OK")); });
    EXPECT_TRUE(InputComboQuery(nullptr, "Size", "Size", value, items));
    EXPECT_EQ(value, "ABC");

    // Text that matches no item leaves the index at -1 but is still handed back unchanged, so the
    // list suggests values without restricting them.
    value = "free text";
    Application->AnswerNextModal([&](TForm& f) {
        selected = dynamic_cast<TComboBox*>(f.FindComponent("Combo"))->ItemIndex();
        EXPECT_TRUE(ClickComponent(f, "OK"));
    });
    EXPECT_TRUE(InputComboQuery(nullptr, "Size", "Size", value, items));
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(value, "free text");
}

TEST_F(InputDialogsTest, WorkAreaIgnoresShallowStrips) {
    struct Case {
        const char* what;
        TRect available;
        TRect expected;
    };
    const TRect desktop = Bounds(0, 0, 1024, 768);
    // Each side is judged on its own. In the last case the 5 pixels at the left are given back to
    // the work area, while 24 at the top and 768 - 700 = 68 at the bottom stay excluded. A strip
    // of 10 pixels is ignored and one of 11 counts.
    const Case cases[] = {
        {"no panel", desktop, desktop},
        {"bottom panel", Rect(0, 0, 1024, 728), Rect(0, 0, 1024, 728)},
        {"top panel", Rect(0, 30, 1024, 768), Rect(0, 30, 1024, 768)},
        {"left panel, 11 pixels", Rect(11, 0, 1024, 768), Rect(11, 0, 1024, 768)},
        {"right strip of 10 pixels is ignored", Rect(0, 0, 1014, 768), desktop},
        {"strips on two sides", Rect(5, 24, 1024, 700), Rect(0, 24, 1024, 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen->SetGeometryForTesting(desktop, c.available);
        TRect work;
        GetWorkArea(work);
        EXPECT_EQ(work, c.expected);
    }
}

TEST_F(InputDialogsTest, ResizeFormCenteredKeepsTheCentreInsideTheWorkArea) {
    Screen->SetGeometryForTesting(Bounds(0, 0, 1024, 768), Rect(0, 0, 1024, 728));
    struct Case {
        const char* what;
        TFormBorderStyle border;
        TRect before;
        int width, height;
        TRect expected;
    };
    // The new size is placed about the old centre first and then moved inside the work area. In
    // the second case the centre is x = 950, so a width of 300 would span 800 to 1100; the right
    // edge is pulled back to 1024 and the left becomes 724. In the third, the top moves from 710 -
    // 50 = 660 to 728 - 100 = 628.
    const Case cases[] = {
        {"grows about its centre", bsSizeable, Bounds(400, 300, 200, 100), 300, 200,
         Bounds(350, 250, 300, 200)},
        {"near the right edge ends inside", bsSizeable, Bounds(900, 300, 100, 100), 300, 100,
         Bounds(724, 300, 300, 100)},
        {"near the bottom ends above the panel", bsDialog, Bounds(100, 700, 100, 20), 100, 100,
         Bounds(100, 628, 100, 100)},
        {"a sizeable form shrinks to the work area", bsSizeable, Bounds(0, 0, 100, 100), 2000, 900,
         Bounds(0, 0, 1024, 728)},
        {"a dialog keeps its size, left and top edges win", bsDialog, Bounds(0, 0, 100, 100), 2000,
         900, Bounds(0, 0, 2000, 900)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm form(nullptr);
        form.SetBorderStyle(c.border);
        form.SetBounds(c.before.Left, c.before.Top, c.before.Width(), c.before.Height());
        ResizeFormCentered(form, c.width, c.height);
        EXPECT_EQ(form.BoundsRect(), c.expected);
    }
}

TEST_F(InputDialogsTest, ResizeFormCenteredRespectsStateAndMinimum) {
    TForm maximised(nullptr);
    maximised.SetBounds(10, 10, 200, 200);
    maximised.SetWindowState(wsMaximized);
    // A maximised form is left alone, bounds included.
    ResizeFormCentered(maximised, 500, 500);
    EXPECT_EQ(maximised.BoundsRect(), Bounds(10, 10, 200, 200));

    TForm constrained(nullptr);
    constrained.SetBounds(100, 100, 200, 200);
    constrained.Constraints().MinWidth = 300;
    constrained.Constraints().MinHeight = 250;
    // The minimum is applied before centring: 50 x 50 becomes 300 x 250, and about the centre
    // (200, 200) that gives left 200 - 150 = 50 and top 200 - 125 = 75. Centring first would put
    // the corner elsewhere.
    ResizeFormCentered(constrained, 50, 50);
    EXPECT_EQ(constrained.BoundsRect(), Bounds(50, 75, 300, 250));
}

TEST_F(InputDialogsTest, ControlHelpers) {
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    auto* button = new TButton(&form);
    SetControlsEnabled({edit, button}, false);
    EXPECT_FALSE(edit->Enabled());
    EXPECT_FALSE(button->Enabled());
    EXPECT_EQ(edit->Color(), clBtnFace);
    SetControlEnabled(edit, true);
    EXPECT_EQ(edit->Color(), clWindow);
    EXPECT_EQ(button->Color(), clBtnFace) << "only edits and combo boxes change colour";

    edit->Font().SetCharset(0);
    SetEditsCharset({edit});
    EXPECT_EQ(edit->Font().Charset(), GetDefaultCharset());
    // A try block is used because the message text is checked as well as the throw; FAIL leaves
    // the test if nothing was raised.
    try {
        SetEditCharset(nullptr);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "エラー");
    }
}

TEST_F(InputDialogsTest, FolderBrowserTakesOnlyExistingFolders) {
    std::string path = "/tmp";
    // The callback stands in for the dialog: it receives the title and starting path, writes the
    // choice into p, and returns true for an accepted dialog.
    AnswerNextFolderDialog([](const std::string& title, std::string& p) {
        EXPECT_EQ(title, "Work folder");
        EXPECT_EQ(p, "/tmp");
        p = "/";
        return true;
    });
    EXPECT_TRUE(SelectFolder(nullptr, "Work folder", true, path));
    EXPECT_EQ(path, "/");

    AnswerNextFolderDialog([](const std::string&, std::string& p) {
        p = "/no/such/folder/anywhere";
        return true;
    });
    // The dialog was accepted, yet the chosen folder does not exist, so the call reports false and
    // path keeps the "/" from the first round.
    EXPECT_FALSE(BrowseForFolder(nullptr, "Work folder", 0, path));
    EXPECT_EQ(path, "/");
}

}  // namespace
