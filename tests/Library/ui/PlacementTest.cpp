/*
 * Checks how a form stores and applies a window placement, and how a preview window is sized for a
 * picture. A placement set before the first show is only held; showing the form and processing
 * messages applies it, and from then on reads and writes go to the window itself. The preview
 * cases fit a fresh form each time and compare the zoom factor, the view size and the final frame.
 */
#include <gtest/gtest.h>

#include "Library/ui/PlForm.h"
#include "Library/ui/PreviewWindow.h"
#include "tests/platform/forms/FormsTestSupport.h"

namespace {

using PlacementTest = FormsTest;

WINDOWPLACEMENT Placement(uint32_t showCmd, TRect normal) {
    WINDOWPLACEMENT p;
    p.showCmd = showCmd;
    p.rcNormalPosition = normal;
    return p;
}

TEST_F(PlacementTest, PlacementSetBeforeTheFirstShowTakesEffectThen) {
    TPlForm form(nullptr);
    form.SetBounds(0, 0, 200, 150);
    const WINDOWPLACEMENT wanted = Placement(SW_SHOWNORMAL, Bounds(40, 50, 320, 240));
    form.SetPlacement(wanted);
    EXPECT_EQ(form.BoundsRect(), Bounds(0, 0, 200, 150)) << "not applied before the show";
    WINDOWPLACEMENT read;
    form.GetPlacement(read);
    EXPECT_EQ(read.rcNormalPosition, wanted.rcNormalPosition) << "the stored placement";
    EXPECT_EQ(read.showCmd, SW_SHOWNORMAL);

    form.Show();
    Application->ProcessMessages();
    EXPECT_EQ(form.BoundsRect(), Bounds(40, 50, 320, 240));

    form.SetBounds(60, 70, 300, 200);
    form.GetPlacement(read);
    EXPECT_EQ(read.rcNormalPosition, Bounds(60, 70, 300, 200)) << "after the show: the window's";

    // The same call that was deferred above now moves the window without any message processing.
    form.SetPlacement(Placement(SW_SHOWNORMAL, Bounds(5, 6, 250, 180)));
    EXPECT_EQ(form.BoundsRect(), Bounds(5, 6, 250, 180)) << "after the show: at once";
}

TEST_F(PlacementTest, MaximisedPlacementKeepsTheNormalRectangle) {
    TPlForm form(nullptr);
    form.SetPlacement(Placement(SW_SHOWMAXIMIZED, Bounds(30, 40, 300, 200)));
    form.Show();
    Application->ProcessMessages();
    EXPECT_EQ(form.WindowState(), wsMaximized);
    WINDOWPLACEMENT read;
    form.GetPlacement(read);
    EXPECT_EQ(read.showCmd, SW_SHOWMAXIMIZED);
    EXPECT_EQ(read.rcNormalPosition, Bounds(30, 40, 300, 200));
    // Leaving the maximised state proves that the normal rectangle reached the window and was not
    // just echoed back by GetPlacement.
    form.SetWindowState(wsNormal);
    EXPECT_EQ(form.BoundsRect(), Bounds(30, 40, 300, 200));
}

TEST_F(PlacementTest, WithoutAPendingPlacementTheWindowIsRead) {
    TPlForm form(nullptr);
    form.SetBounds(11, 12, 210, 160);
    WINDOWPLACEMENT read;
    form.GetPlacement(read);
    // 44 is the size of the Win32 structure: three 4-byte fields, two points and a rectangle, 12 +
    // 16 + 16.
    EXPECT_EQ(read.length, 44u);
    EXPECT_EQ(read.rcNormalPosition, Bounds(11, 12, 210, 160));
}

// A preview window: the paint box fills the client area, so the frame is the form's border.
struct Preview {
    TForm form{nullptr};
    TDXPaintBox* box;
    Preview() {
        form.SetBounds(100, 100, 300, 200);
        box = new TDXPaintBox(&form);
        box->SetParent(&form);
        box->SetAlign(alClient);
    }
};

TEST_F(PlacementTest, FitPreviewWindowChoosesAndAppliesTheZoom) {
    Screen->SetGeometryForTesting(Bounds(0, 0, 1024, 768), Bounds(0, 0, 1024, 768));
    struct Case {
        const char* what;
        int width, height, zoom;
        long double factor;
        int viewWidth, viewHeight;
    };
    // A negative zoom z means a factor of 10 / -z, so -20 gives 0.5. Automatic zoom takes whole
    // factors when enlarging: 7 gives 700 x 560, and 8 would exceed 720. For 1920 x 1080 the
    // divisor is 19, since 10 / 18 would need 1066 pixels on a 1024 wide screen.
    const Case cases[] = {
        {"a positive zoom is the factor", 352, 240, 2, 2.0L, 704, 480},
        {"-20 is one half", 352, 240, -20, 0.5L, 176, 120},
        {"-3 truncates the view size", 100, 100, -3, 10.0L / 3, 333, 333},
        {"automatic: largest factor within 720 x 576", 352, 240, 0, 2.0L, 704, 480},
        {"automatic: a large picture is shrunk to fit", 1920, 1080, 0, 10.0L / 19, 1010, 568},
        {"automatic: a small picture", 100, 80, 0, 7.0L, 700, 560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preview p;
        const TPoint centre{p.form.Left() + p.form.Width() / 2, p.form.Top() + p.form.Height() / 2};
        const long double factor = FitPreviewWindow(p.form, *p.box, c.width, c.height, c.zoom);
        EXPECT_EQ(factor, c.factor);
        EXPECT_EQ(p.box->ViewWidth(), c.viewWidth);
        EXPECT_EQ(p.box->ViewHeight(), c.viewHeight);
        EXPECT_EQ(p.form.Width(), c.viewWidth + 8);
        EXPECT_EQ(p.form.Height(), c.viewHeight + 8);
        TRect work;
        Screen->SetGeometryForTesting(Bounds(0, 0, 1024, 768), Bounds(0, 0, 1024, 768));
        const TRect r = p.form.BoundsRect();
        EXPECT_GE(r.Left, 0);
        EXPECT_LE(r.Right, 1024);
        // Only small windows can keep the old centre, (250, 200). A 712 wide frame centred there
        // would start at 250 - 356 = -106, so it is moved inside and the centre is not checked.
        if (r.Width() < 600 && r.Height() < 400) {
            EXPECT_EQ(r.Left + r.Width() / 2, centre.X);
            EXPECT_EQ(r.Top + r.Height() / 2, centre.Y);
        }
        (void)work;
    }
}

}  // namespace
