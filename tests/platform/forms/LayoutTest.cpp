/*
 * Checks how forms place their children: alignment, anchors, size limits, resize events and labels
 * that size themselves. Each test builds a form, sets sizes through the public setters and
 * compares the resulting bounds at once, without showing the form. Layout therefore has to be up
 * to date when a setter returns.
 */
#include <gtest/gtest.h>

#include "FormsTestSupport.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"

namespace {

using LayoutTest = FormsTest;

TEST_F(LayoutTest, AlignedControlsShareTheClientArea) {
    TForm form(nullptr);
    form.SetClientWidth(400);
    form.SetClientHeight(300);
    auto make = [&](TAlign align, int size) {
        auto* p = new TPanel(&form);
        // The size is given for both directions, but alignment overrides at least one of them: a
        // top panel keeps its height of 40 and takes the form's width.
        p->SetBounds(0, 0, size, size);
        p->SetAlign(align);
        p->SetParent(&form);
        return p;
    };
    TPanel* top = make(alTop, 40);
    TPanel* bottom = make(alBottom, 30);
    TPanel* left = make(alLeft, 50);
    TPanel* client = make(alClient, 10);
    TPanel* top2 = new TPanel(&form);
    top2->SetBounds(0, 100, 20, 20);  // below the first top panel, so stacked after it
    top2->SetAlign(alTop);
    top2->SetParent(&form);

    // Top and bottom panels take the full width first. They use 40 + 20 above and 30 below, so the
    // left panel starts at y = 60 with 300 - 90 = 210 of height, and the client panel gets the
    // remaining 400 - 50 = 350 of width.
    EXPECT_EQ(top->BoundsRect(), Bounds(0, 0, 400, 40));
    EXPECT_EQ(top2->BoundsRect(), Bounds(0, 40, 400, 20));
    EXPECT_EQ(bottom->BoundsRect(), Bounds(0, 270, 400, 30));
    EXPECT_EQ(left->BoundsRect(), Bounds(0, 60, 50, 210));
    EXPECT_EQ(client->BoundsRect(), Bounds(50, 60, 350, 210));

    form.SetClientHeight(400);
    EXPECT_EQ(bottom->BoundsRect(), Bounds(0, 370, 400, 30));
    EXPECT_EQ(client->BoundsRect(), Bounds(50, 60, 350, 310));

    bottom->Hide();
    // A hidden panel gives up its space: the client height grows by the bottom panel's 30, from
    // 310 to 340.
    EXPECT_EQ(client->BoundsRect(), Bounds(50, 60, 350, 340));
}

TEST_F(LayoutTest, AnchorsKeepDistancesToTheirEdges) {
    struct Case {
        const char* what;
        TAnchors anchors;
        TRect expected;  // after the client grows by 100 x 50
    };
    const Case cases[] = {
        {"left and top stay", akLeft | akTop, Bounds(10, 20, 60, 30)},
        {"right moves", akRight | akTop, Bounds(110, 20, 60, 30)},
        {"left and right stretch", akLeft | akRight | akTop, Bounds(10, 20, 160, 30)},
        {"bottom moves", akLeft | akBottom, Bounds(10, 70, 60, 30)},
        {"all four stretch", akLeft | akTop | akRight | akBottom, Bounds(10, 20, 160, 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm form(nullptr);
        form.SetClientWidth(300);
        form.SetClientHeight(200);
        auto* button = new TButton(&form);
        button->SetBounds(10, 20, 60, 30);
        button->SetAnchors(c.anchors);
        button->SetParent(&form);
        // The anchors work from the distances at the 300 x 200 size. The right gap is 300 - 70 =
        // 230, so a right anchor alone moves the button to x = 110, and left with right widens it
        // from 60 to 160.
        form.SetClientWidth(400);
        form.SetClientHeight(250);
        EXPECT_EQ(button->BoundsRect(), c.expected);
    }
}

TEST_F(LayoutTest, ConstraintsLimitTheSize) {
    TForm form(nullptr);
    form.Constraints().MinWidth = 200;
    form.Constraints().MaxHeight = 150;
    // The width of 100 is raised to the minimum of 200 and the height of 400 is cut to the maximum
    // of 150, while the position is kept.
    form.SetBounds(5, 6, 100, 400);
    EXPECT_EQ(form.BoundsRect(), Bounds(5, 6, 200, 150));
}

TEST_F(LayoutTest, ResizeEventsFollowSizeChangesOnly) {
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    int resizes = 0;
    panel->OnResize = [&](TObject*) { ++resizes; };
    panel->SetBounds(0, 0, 50, 50);
    panel->SetLeft(20);  // a move is not a resize
    panel->SetWidth(60);
    // One for the change to 50 x 50 and one for the new width of 60.
    EXPECT_EQ(resizes, 2);
}

TEST_F(LayoutTest, AutoSizedLabelsFollowTheirText) {
    TForm form(nullptr);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetCaption("Short");
    const int shortWidth = label->Width();
    label->SetCaption("A considerably longer caption");
    EXPECT_GT(label->Width(), shortWidth);
    EXPECT_GT(label->Height(), 0);
    label->SetWordWrap(true);
    label->SetWidth(40);
    label->SetCaption("several words that cannot fit on one line");
    // With word wrap on, the width stays as set and only the height follows the text, here to more
    // than two lines.
    EXPECT_EQ(label->Width(), 40);
    EXPECT_GT(label->Height(), 2 * form.Canvas().TextHeight("Ag"));
}

}  // namespace
