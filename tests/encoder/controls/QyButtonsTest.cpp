// The painted buttons offscreen: groups and AllowAllUp, the press-only mode of the label button,
// refused margins, the highlight of the flat look and the manager clearing it once the cursor
// is elsewhere.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "encoder/controls/QyButtons.h"
#include "platform/forms/Forms.h"

namespace {

struct ButtonsFixture : ::testing::Test {
    ButtonsFixture() : form(MakeForm()) { form->SetBounds(0, 0, 300, 100); }
    static std::unique_ptr<TForm> MakeForm() {
        Application.operator->();
        return std::make_unique<TForm>(nullptr);
    }
    template <typename T>
    T* Make(int left) {
        auto* b = new T(form.get());
        b->SetParent(form.get());
        b->SetLeft(left);
        b->OnClick = [this](TObject*) { ++clicks; };
        return b;
    }
    static void Press(TQyButtonBase& b) {
        b.MouseDown(mbLeft, ssLeft, 2, 2);
        b.MouseUp(mbLeft, 0, 2, 2);
    }
    // The colour the button paints at a point.
    static QRgb PixelAt(TControl& c, int x, int y) {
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
    Press(*b);
    EXPECT_FALSE(b->Down());
    EXPECT_FALSE(a->Down());
}

TEST_F(ButtonsFixture, ReleasingOutsideDoesNotClick) {
    auto* b = Make<TQySpeedButton>(0);
    b->MouseDown(mbLeft, ssLeft, 2, 2);
    EXPECT_EQ(b->State(), qbsDown);
    b->MouseMove(ssLeft, 100, 2);
    EXPECT_EQ(b->State(), qbsUp);
    b->MouseUp(mbLeft, 0, 100, 2);
    EXPECT_EQ(clicks, 0);
}

TEST_F(ButtonsFixture, LabelButtonTogglesOnEachPress) {
    auto* label = Make<TQyLabelButton>(0);
    label->SetSingleDownClick(true);
    for (bool expected : {true, false, true}) {
        label->MouseDown(mbLeft, ssLeft, 1, 1);
        label->MouseUp(mbLeft, 0, 1, 1);  // ignored in this mode
        EXPECT_EQ(label->Down(), expected);
    }
    EXPECT_EQ(clicks, 3);
    label->SetMargin(-2);
    EXPECT_EQ(label->Margin(), 0);
    label->SetMargin(-1);
    EXPECT_EQ(label->Margin(), -1);
}

TEST_F(ButtonsFixture, LabelButtonSizesToItsCaption) {
    auto* label = Make<TQyLabelButton>(0);
    label->SetCaption("Analyzing...");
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
    const QRgb plain = PixelAt(*b, 11, 11);
    TQyMouseEnterLeaveManager& manager = GetMouseEnterLeaveManager();
    b->MouseEnter();
    EXPECT_TRUE(b->MouseInControl());
    EXPECT_TRUE(manager.Contains(b));
    EXPECT_EQ(PixelAt(*b, 11, 11), qRgb(255, 0, 0));

    TControl* under = b;
    manager.ControlUnderCursor = [&under] { return under; };
    manager.Poll();
    EXPECT_TRUE(b->MouseInControl());  // still under the cursor
    under = nullptr;  // moved out of the window
    manager.Poll();
    EXPECT_FALSE(b->MouseInControl());
    EXPECT_FALSE(manager.Contains(b));
    EXPECT_EQ(PixelAt(*b, 11, 11), plain);
}

}  // namespace
