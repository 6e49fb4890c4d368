// The overlay stand-in: packed surfaces, locking, the picture shown on flip and its failures.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <functional>

#include "platform/forms/DXOverlay.h"
#include "platform/forms/Forms.h"

namespace {

// QApplication keeps references to argc and argv, so they live as long as the process.
int argc = 1;
char arg0[] = "DXOverlayTest";
char* argv[] = {arg0, nullptr};
// Qt allows one application object per process and needs it before any widget, so each test calls
// this first and shares the one made by the first call.
QApplication& App() {
    static QApplication app(argc, argv);
    return app;
}

// Describes a flipping overlay surface with one back buffer. Flags names the fields that are
// filled in.
TDDSurfaceDesc Desc(uint32_t fourCC, int width, int height) {
    TDDSurfaceDesc d;
    d.Flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
    d.Caps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    d.Width = width;
    d.Height = height;
    d.BackBufferCount = 1;
    d.FourCC = fourCC;
    return d;
}

TEST(DXOverlay, PackedPixelsShowThroughStudioRange601) {
    App();
    struct Case {
        const char* name;
        uint8_t y, u, v;
        int r, g, b;
    };
    // In studio range luma 16 is black and 235 is white, and 128 is neutral for both colour
    // components. Red works out as 1.164 * (81 - 16) + 1.596 * (240 - 128), about 254, within the
    // tolerance of 2 used below.
    const Case cases[] = {
        {"white", 235, 128, 128, 255, 255, 255},
        {"black", 16, 128, 128, 0, 0, 0},
        {"below black clamps", 0, 128, 128, 0, 0, 0},
        {"red", 81, 90, 240, 255, 0, 0},
        {"blue", 41, 240, 110, 0, 0, 255},
    };
    for (const uint32_t fourCC : {kFourCC_UYVY, kFourCC_YUY2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.name << (fourCC == kFourCC_UYVY ? " UYVY" : " YUY2"));
            TForm form(nullptr);
            // Made anew for each case, since a second CreateSurface on the same overlay raises.
            TDirectDrawOverlay overlay(&form);
            overlay.CreateSurface(Desc(fourCC, 3, 2));
            TDirectDrawSurface& s = overlay.BackSurface();
            EXPECT_EQ(fourCC == kFourCC_UYVY ? 7 : 6, s.ImageFormat());
            ASSERT_GE(s.Pitch(), 8);  // three pixels round up to two pairs
            uint8_t* mem = s.Lock();
            for (int row = 0; row < 2; ++row)
                for (int pair = 0; pair < 2; ++pair) {
                    // Four bytes hold two pixels that share u and v. Rows are Pitch() bytes apart,
                    // which may be more than the 8 bytes used. The fourth pixel written lies
                    // outside the picture of width 3.
                    uint8_t* p = mem + row * s.Pitch() + pair * 4;
                    if (fourCC == kFourCC_UYVY) {
                        p[0] = c.u, p[1] = c.y, p[2] = c.v, p[3] = c.y;
                    } else {
                        p[0] = c.y, p[1] = c.u, p[2] = c.y, p[3] = c.v;
                    }
                }
            // Must come before Flip, which raises while the surface is locked.
            s.Unlock();
            overlay.Flip();
            const QImage& shown = overlay.Shown();
            ASSERT_EQ(QSize(3, 2), shown.size());
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    const QRgb px = shown.pixel(x, y);
                    EXPECT_NEAR(c.r, qRed(px), 2) << x << "," << y;
                    EXPECT_NEAR(c.g, qGreen(px), 2) << x << "," << y;
                    EXPECT_NEAR(c.b, qBlue(px), 2) << x << "," << y;
                }
            EXPECT_TRUE(overlay.Visible());
        }
    }
}

TEST(DXOverlay, EachPixelOfAPairKeepsItsOwnLuma) {
    App();
    TDirectDrawOverlay overlay(nullptr);
    overlay.CreateSurface(Desc(kFourCC_UYVY, 2, 1));
    uint8_t* p = overlay.BackSurface().Lock();
    // Order u, y, v, y: the left pixel has luma 16 and the right one 235. Neutral colour makes
    // them pure black and white, so taking one luma for both pixels would fail.
    const uint8_t pair[4] = {128, 16, 128, 235};
    std::memcpy(p, pair, 4);
    overlay.BackSurface().Unlock();
    overlay.Flip();
    EXPECT_EQ(0, qGray(overlay.Shown().pixel(0, 0)));
    EXPECT_EQ(255, qGray(overlay.Shown().pixel(1, 0)));
}

TEST(DXOverlay, Failures) {
    App();
    struct Case {
        const char* name;
        std::function<void(TDirectDrawOverlay&)> action;
    };
    // In cases of several calls the last one is meant to raise; the earlier ones only bring the
    // overlay into the needed state.
    const Case cases[] = {
        {"RGB pixel format",
         [](TDirectDrawOverlay& o) {
             o.CreateSurface(Desc(MakeFourCC('R', 'G', 'B', ' '), 8, 8));
         }},
        {"empty size", [](TDirectDrawOverlay& o) { o.CreateSurface(Desc(kFourCC_UYVY, 0, 8)); }},
        {"second surface",
         [](TDirectDrawOverlay& o) {
             o.CreateSurface(Desc(kFourCC_UYVY, 8, 8));
             o.CreateSurface(Desc(kFourCC_YUY2, 8, 8));
         }},
        {"flip without a surface", [](TDirectDrawOverlay& o) { o.Flip(); }},
        {"lock twice",
         [](TDirectDrawOverlay& o) {
             o.CreateSurface(Desc(kFourCC_YUY2, 8, 8));
             o.BackSurface().Lock();
             o.BackSurface().Lock();
         }},
        {"flip while locked",
         [](TDirectDrawOverlay& o) {
             o.CreateSurface(Desc(kFourCC_YUY2, 8, 8));
             o.BackSurface().Lock();
             o.Flip();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDirectDrawOverlay overlay(nullptr);
        EXPECT_THROW(c.action(overlay), EDirectDrawError);
        // No case gets as far as a successful flip, so there must be no picture.
        EXPECT_TRUE(overlay.Shown().isNull());
    }
}

TEST(DXOverlay, TestSwitchFailsEveryCreation) {
    App();
    // The switch is global, so it is turned off again after each use to keep it from failing other
    // overlays.
    SetFailOverlayCreation(true);
    EXPECT_THROW(TDirectDrawOverlay(nullptr), EDirectDrawError);
    SetFailOverlayCreation(false);
    // Created while the switch is off, so that the surface creation can be failed separately from
    // the constructor.
    TDirectDrawOverlay overlay(nullptr);
    SetFailOverlayCreation(true);
    EXPECT_THROW(overlay.CreateSurface(Desc(kFourCC_UYVY, 4, 4)), EDirectDrawError);
    SetFailOverlayCreation(false);
    // The failed attempt must leave no surface behind, or this call would raise as a second one.
    EXPECT_NO_THROW(overlay.CreateSurface(Desc(kFourCC_UYVY, 4, 4)));
}

TEST(DXOverlay, PictureBoxCoversTheDestination) {
    App();
    TForm form(nullptr);
    form.SetBounds(100, 100, 300, 200);
    TDirectDrawOverlay overlay(&form);
    overlay.CreateSurface(Desc(kFourCC_UYVY, 4, 4));
    // The destination is given in screen coordinates, while the box is placed relative to the
    // form's client area.
    const TPoint origin = form.ClientToScreen({0, 0});
    overlay.SetDestRect({origin.X + 10, origin.Y + 20, origin.X + 110, origin.Y + 70});
    overlay.Flip();
    // The picture box is found through the form's components, because the overlay makes it with
    // the form as owner. The form has no controls of its own here.
    TControl* box = nullptr;
    for (int i = 0; i < form.ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(form.Components(i))) box = c;
    ASSERT_NE(nullptr, box);
    // The client origin cancels out: left 10, top 20, width 110 - 10 = 100 and height 70 - 20 =
    // 50.
    EXPECT_EQ(10, box->Left());
    EXPECT_EQ(20, box->Top());
    EXPECT_EQ(100, box->Width());
    EXPECT_EQ(50, box->Height());
}

}  // namespace
