// The painted buttons offscreen: groups and AllowAllUp, the press-only mode of the label button,
// refused margins, the highlight of the flat look and the manager clearing it once the cursor
// is elsewhere, and the accelerators typed on the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <functional>

#include "encoder/controls/QyButtons.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

namespace {

// Holds a 300 by 100 form and one click counter shared by the buttons that Make creates. The form
// owns those buttons and frees them when the fixture goes, so the tests keep plain pointers to
// them.
struct ButtonsFixture : ::testing::Test {
    ButtonsFixture() : form(MakeForm()) { form->SetBounds(0, 0, 300, 100); }
    static std::unique_ptr<TForm> MakeForm() {
        // Reaching through Application makes sure the application object exists before the form,
        // which is built as early as the constructor's initialiser list.
        Application.operator->();
        return std::make_unique<TForm>(nullptr);
    }
    template <typename T>
    T* Make(int left) {
        // The form is passed twice for two roles: as owner it frees the button, as parent it is
        // the window the button sits in.
        auto* b = new T(form.get());
        b->SetParent(form.get());
        b->SetLeft(left);
        b->OnClick = [this](TObject*) { ++clicks; };
        return b;
    }
    static void Press(TQyButtonBase& b) {
        // The events go straight to the handlers at a point inside the button, so the form need
        // not be shown.
        b.MouseDown(mbLeft, ssLeft, 2, 2);
        b.MouseUp(mbLeft, 0, 2, 2);
    }
    // The colour the button paints at a point.
    static QRgb PixelAt(TControl& c, int x, int y) {
        // grab() renders the widget into a pixmap even when it is not on the screen.
        return c.Widget()->grab().toImage().pixel(x, y);
    }
    std::unique_ptr<TForm> form;
    int clicks = 0;
};

TEST_F(ButtonsFixture, SpeedButtonGroups) {
    auto* alone = Make<TQySpeedButton>(0);
    alone->SetDown(true);
    EXPECT_FALSE(alone->Down());  // no group index: never stays down
    Press(*alone);
    EXPECT_FALSE(alone->Down());
    EXPECT_EQ(clicks, 1);

    auto* a = Make<TQySpeedButton>(30);
    auto* b = Make<TQySpeedButton>(60);
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    Press(*a);
    EXPECT_TRUE(a->Down());
    Press(*b);
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    Press(*b);  // AllowAllUp off: the last one stays down
    EXPECT_TRUE(b->Down());
    a->SetAllowAllUp(true);  // shared by the group
    EXPECT_TRUE(b->AllowAllUp());
    // With AllowAllUp on, pressing the button that is down releases it, and the group ends with
    // none down.
    Press(*b);
    EXPECT_FALSE(b->Down());
    EXPECT_FALSE(a->Down());
}

TEST_F(ButtonsFixture, AButtonThatStaysDownShowsACheckeredFaceUnlessADownColourMarksIt) {
    const struct {
        const char* name;
        TQyButtonLookStyle look;
        TColor downColor;
        bool grouped;
        bool checkered;
    } cases[] = {
        {"standard, down", pblsStandard, clNone, true, true},
        {"flat, down", pblsFlat, clNone, true, true},
        {"flat, down colour", pblsFlat, clRed, true, false},
        {"standard, up", pblsStandard, clNone, false, false},
    };
    int left = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* b = Make<TQySpeedButton>(left);
        left += 30;
        b->SetLookStyle(c.look);
        b->SetDownColor(c.downColor);
        if (c.grouped) {
            // left has already moved on by 30, so the groups are 37, 67 and 97. Each button is
            // alone in its group, and setting one down cannot raise another.
            b->SetGroupIndex(7 + left);
            b->SetDown(true);
        }
        // Two neighbouring pixels of the face, away from the edges.
        const QRgb one = PixelAt(*b, 10, 6), two = PixelAt(*b, 11, 6);
        // The checkered face changes from pixel to pixel, so two side by side differ on it and
        // match on a plain face.
        EXPECT_EQ(one != two, c.checkered);
        if (c.downColor != clNone) EXPECT_EQ(QColor(one), QColor(Qt::red));
    }
}

TEST_F(ButtonsFixture, ReleasingOutsideDoesNotClick) {
    auto* b = Make<TQySpeedButton>(0);
    b->MouseDown(mbLeft, ssLeft, 2, 2);
    EXPECT_EQ(b->State(), qbsDown);
    // The point x = 100 lies outside the button, so it comes up while the mouse button is still
    // held, and the release there counts no click.
    b->MouseMove(ssLeft, 100, 2);
    EXPECT_EQ(b->State(), qbsUp);
    b->MouseUp(mbLeft, 0, 100, 2);
    EXPECT_EQ(clicks, 0);
}

TEST_F(ButtonsFixture, LabelButtonTogglesOnEachPress) {
    auto* label = Make<TQyLabelButton>(0);
    label->SetSingleDownClick(true);
    // In this mode the press alone toggles Down and clicks, so three rounds give three clicks, not
    // six.
    for (bool expected : {true, false, true}) {
        label->MouseDown(mbLeft, ssLeft, 1, 1);
        label->MouseUp(mbLeft, 0, 1, 1);  // ignored in this mode
        EXPECT_EQ(label->Down(), expected);
    }
    EXPECT_EQ(clicks, 3);
    // -1 is the lowest margin accepted; -2 is refused and the margin reads 0.
    label->SetMargin(-2);
    EXPECT_EQ(label->Margin(), 0);
    label->SetMargin(-1);
    EXPECT_EQ(label->Margin(), -1);
}

TEST_F(ButtonsFixture, LabelButtonSizesToItsCaption) {
    auto* label = Make<TQyLabelButton>(0);
    label->SetCaption("Analyzing...");
    // The label resizes itself as soon as its caption changes, so the width is kept for the
    // comparison below.
    const int width = label->Width();
    EXPECT_GT(width, 20);
    label->SetCaption("");
    EXPECT_LT(label->Width(), width);
    EXPECT_GT(label->Width(), 2);  // one blank plus the frame
}

TEST_F(ButtonsFixture, HighlightClearsWhenTheManagerSeesTheCursorElsewhere) {
    auto* b = Make<TQySpeedButton>(0);
    b->SetLookStyle(pblsFlat);
    b->SetHighlightColor(clRed);
    b->SetBounds(0, 0, 22, 23);
    // The face before the highlight, kept to show that the same pixel colour returns afterwards.
    const QRgb plain = PixelAt(*b, 11, 11);
    TQyMouseEnterLeaveManager& manager = GetMouseEnterLeaveManager();
    // Entering lights the button and also registers it with the manager, which is how Poll can
    // clear it later.
    b->MouseEnter();
    EXPECT_TRUE(b->MouseInControl());
    EXPECT_TRUE(manager.Contains(b));
    EXPECT_EQ(PixelAt(*b, 11, 11), qRgb(255, 0, 0));

    TControl* under = b;
    // The manager asks this function which control lies under the cursor. It reads under by
    // reference, so assigning that variable moves the cursor as far as the manager can tell.
    manager.ControlUnderCursor = [&under] { return under; };
    manager.Poll();
    EXPECT_TRUE(b->MouseInControl());  // still under the cursor
    under = nullptr;  // moved out of the window
    manager.Poll();
    EXPECT_FALSE(b->MouseInControl());
    EXPECT_FALSE(manager.Contains(b));
    EXPECT_EQ(PixelAt(*b, 11, 11), plain);
}

// Alt and a letter on the keyboard of the active window; QTest offers it to the window's
// shortcuts first, as the window system does.
void TypeAlt(TForm& form, Qt::Key key) {
    // The accelerator needs an active window, so the form is shown and activated, and the pending
    // events run before the check.
    form.Show();
    form.Widget()->activateWindow();
    QApplication::processEvents();
    // A failure here ends only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(form.Widget()->isActiveWindow());
    QWidget* focus = QApplication::focusWidget();
    // With no focused widget the key goes to the form's own widget, so the shortcuts are still
    // tried.
    QTest::keyClick(focus ? focus : form.Widget(), key, Qt::AltModifier);
}

TEST_F(ButtonsFixture, LabelButtonAcceleratorFocusesItsControl) {
    struct Case {
        const char* what;
        // Runs after the label has its caption and focus control, so a case starts from a working
        // accelerator and changes only what it names.
        std::function<void(TQyLabelButton&)> change;
        bool focused;
    };
    const Case cases[] = {
        {"Alt+N focuses the control", [](TQyLabelButton&) {}, true},
        {"caption without a mark", [](TQyLabelButton& l) { l.SetCaption("Name"); }, false},
        {"a doubled mark is a plain ampersand", [](TQyLabelButton& l) { l.SetCaption("&&Name"); },
         false},
        {"accelerators not shown", [](TQyLabelButton& l) { l.SetShowAccelChar(false); }, false},
        {"shown again", [](TQyLabelButton& l) { l.SetShowAccelChar(false), l.SetShowAccelChar(true); },
         true},
        {"label disabled", [](TQyLabelButton& l) { l.SetEnabled(false); }, false},
        {"no focus control", [](TQyLabelButton& l) { l.SetFocusControl(nullptr); }, false},
        {"focus control disabled", [](TQyLabelButton& l) { l.FocusControl()->SetEnabled(false); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm f(nullptr);
        f.SetBounds(0, 0, 300, 100);
        // Another field gives the focus somewhere else to be, so finding it on the target points
        // to the accelerator.
        auto* other = new TEdit(&f);
        other->SetParent(&f);
        auto* target = new TEdit(&f);
        target->SetParent(&f);
        target->SetTop(40);
        auto* label = new TQyLabelButton(&f);
        label->SetParent(&f);
        label->SetCaption("&Name");
        label->SetFocusControl(target);
        c.change(*label);
        TypeAlt(f, Qt::Key_N);
        EXPECT_EQ(QApplication::focusWidget() == target->Widget(), c.focused);
        // Hidden before the next round shows its own form, which has to become the active window.
        f.Hide();
    }
}

TEST_F(ButtonsFixture, LabelButtonForgetsAFreedFocusControl) {
    auto* target = new TEdit(form.get());
    target->SetParent(form.get());
    auto* label = Make<TQyLabelButton>(0);
    label->SetCaption("&Name");
    label->SetFocusControl(target);
    delete target;
    // Freeing the control must clear the label's pointer, or the accelerator below would reach for
    // a deleted object.
    EXPECT_EQ(label->FocusControl(), nullptr);
    TypeAlt(*form, Qt::Key_N);  // nothing to focus, nothing freed touched
    // Without a control to focus, the accelerator does not turn into a click on the label.
    EXPECT_EQ(clicks, 0);
    form->Hide();
}

TEST_F(ButtonsFixture, SpeedButtonAcceleratorClicks) {
    struct Case {
        const char* what;
        std::function<void(TQySpeedButton&)> change;
        Qt::Key key;
        int clicks;
    };
    const Case cases[] = {
        {"Alt+G clicks", [](TQySpeedButton&) {}, Qt::Key_G, 1},
        {"another letter does not", [](TQySpeedButton&) {}, Qt::Key_H, 0},
        {"the mark moved with the caption", [](TQySpeedButton& b) { b.SetCaption("Go&Home"); },
         Qt::Key_H, 1},
        {"disabled", [](TQySpeedButton& b) { b.SetEnabled(false); }, Qt::Key_G, 0},
        {"hidden", [](TQySpeedButton& b) { b.SetVisible(false); }, Qt::Key_G, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm f(nullptr);
        f.SetBounds(0, 0, 300, 100);
        // Counted per round, since each case has its own form and button and does not touch the
        // fixture's counter.
        int clicked = 0;
        auto* b = new TQySpeedButton(&f);
        b->SetParent(&f);
        b->OnClick = [&clicked](TObject*) { ++clicked; };
        b->SetCaption("&Go");
        // The caption &Go is in place first, so the case with a new caption also shows that the
        // shortcut moves from G to H.
        c.change(*b);
        TypeAlt(f, c.key);
        EXPECT_EQ(clicked, c.clicks);
        f.Hide();
    }
}

}  // namespace
