/*
 * Checks controls that paint themselves, and the canvas, by reading back pixels, rectangles and
 * states. The picture tests build small images with known colours, hand them to TDXPaintBox and
 * compare single pixels or the computed PictureRect. The gauge and speed button tests set values
 * or click, then read the resulting state. The canvas test draws on an image and then measures
 * text with a canvas that has no image.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "FormsTestSupport.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Gauges.h"

namespace {

using PaintedControlsTest = FormsTest;

TEST_F(PaintedControlsTest, PreviewBoxCopiesBgrRowsInEitherDirection) {
    // 2 x 2 picture: top row blue, red; bottom row green, white (BGR bytes, 24 and 32 bits).
    const uint8_t top24[] = {255, 0, 0, 0, 0, 255};
    const uint8_t bottom24[] = {0, 255, 0, 255, 255, 255};
    struct Case {
        const char* what;
        int bitCount;
        bool bottomUp;
    };
    for (const Case c : {Case{"24-bit top-down", 24, false}, Case{"24-bit bottom-up", 24, true},
                         Case{"32-bit top-down", 32, false}, Case{"32-bit bottom-up", 32, true}}) {
        SCOPED_TRACE(c.what);
        const int bytes = c.bitCount / 8;
        // Gives 8 bytes for a 24-bit row and 10 for a 32-bit row.
        const int pitch = 2 * bytes + 2;  // rows padded, as picture buffers are
        // Padding and the fourth byte of 32-bit pixels keep 0xEE, so reading them as colour would
        // spoil the comparison.
        std::vector<uint8_t> buffer(2 * pitch, 0xEE);
        for (int x = 0; x < 2; ++x)
            for (int b = 0; b < 3; ++b) {
                // Bottom-up buffers hold the top row last, so it goes one pitch into the buffer
                // and the bottom row goes to the start.
                buffer[(c.bottomUp ? pitch : 0) + x * bytes + b] = top24[x * 3 + b];
                buffer[(c.bottomUp ? 0 : pitch) + x * bytes + b] = bottom24[x * 3 + b];
            }
        TDXPaintBox box(nullptr);
        // The pointer names the top row in both cases. For bottom-up data that is the last row in
        // memory, and the negative pitch steps back towards the start of the buffer.
        if (c.bottomUp)
            box.SetPictureBGR(2, 2, c.bitCount, buffer.data() + pitch, -pitch);
        else
            box.SetPictureBGR(2, 2, c.bitCount, buffer.data(), pitch);
        const QImage& p = box.Picture();
        EXPECT_EQ(p.pixel(0, 0), qRgb(0, 0, 255));
        EXPECT_EQ(p.pixel(1, 0), qRgb(255, 0, 0));
        EXPECT_EQ(p.pixel(0, 1), qRgb(0, 255, 0));
        EXPECT_EQ(p.pixel(1, 1), qRgb(255, 255, 255));
    }
    TDXPaintBox box(nullptr);
    const uint8_t pixel[2] = {};
    // 16 bits per pixel is refused with an exception instead of being drawn wrongly.
    EXPECT_THROW(box.SetPictureBGR(1, 1, 16, pixel, 2), EInvalidOperation);
}

TEST_F(PaintedControlsTest, PreviewBoxPlacesThePicture) {
    TDXPaintBox box(nullptr);
    box.SetBounds(0, 0, 200, 100);
    EXPECT_EQ(box.PictureRect(), TRect{}) << "no picture yet";
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    box.SetPicture(picture);
    // Left is (200 - 40) / 2 = 80 and top is (100 - 40) / 2 = 30.
    EXPECT_EQ(box.PictureRect(), Bounds(80, 30, 40, 40)) << "centred at its own size";
    box.SetViewSize(80, 60);
    // Now (200 - 80) / 2 = 60 and (100 - 60) / 2 = 20: the view size replaces the picture's own.
    EXPECT_EQ(box.PictureRect(), Bounds(60, 20, 80, 60)) << "centred at the view size";
    box.SetStretch(true);
    EXPECT_EQ(box.PictureRect(), Bounds(0, 0, 200, 100));
    box.SetKeepAspect(true);
    // The 40 x 40 picture grows by 100 / 40 = 2.5, the smaller of the two ratios, to 100 x 100,
    // leaving 50 on each side. The picture's shape counts here, not the 80 x 60 view size.
    EXPECT_EQ(box.PictureRect(), Bounds(50, 0, 100, 100));

    // What is painted is what PictureRect says.
    TForm form(nullptr);
    auto* shown = new TDXPaintBox(&form);
    shown->SetParent(&form);
    shown->SetBounds(0, 0, 200, 100);
    shown->SetPicture(picture);
    shown->SetViewSize(80, 60);
    const QImage grabbed = shown->Widget()->grab().toImage();
    EXPECT_EQ(grabbed.pixel(100, 50), qRgb(255, 0, 0));
    // The picture covers x from 60 and y from 20, so 59 is the last column of black background and
    // (60, 20) the picture's first pixel.
    EXPECT_EQ(grabbed.pixel(59, 50), qRgb(0, 0, 0));
    EXPECT_EQ(grabbed.pixel(60, 20), qRgb(255, 0, 0));
}

TEST_F(PaintedControlsTest, GaugeClampsAndReportsWholePercent) {
    TGauge gauge(nullptr);
    gauge.SetMinValue(0);
    gauge.SetMaxValue(3);
    gauge.SetProgress(1);
    // 1 of 3 is 33.3 percent, reported as 33.
    EXPECT_EQ(gauge.PercentDone(), 33);
    gauge.SetProgress(7);
    // 7 lies above the maximum and is stored as 3; below, -1 reads as 0 percent.
    EXPECT_EQ(gauge.Progress(), 3);
    EXPECT_EQ(gauge.PercentDone(), 100);
    gauge.SetProgress(-1);
    EXPECT_EQ(gauge.PercentDone(), 0);
    // Minimum and maximum are now both 0, so a plain division by the range would divide by zero.
    gauge.SetMaxValue(0);
    EXPECT_EQ(gauge.PercentDone(), 0) << "an empty range";
}

TEST_F(PaintedControlsTest, GroupedSpeedButtonsActAsRadioButtons) {
    TForm form(nullptr);
    std::vector<TSpeedButton*> buttons;
    const char* const kNames[] = {"B0", "B1", "B2"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new TSpeedButton(&form);
        b->SetName(kNames[i]);
        // The shared non-zero group index is what makes pressing one button release the others.
        b->SetGroupIndex(1);
        b->SetLeft(i * 30);
        b->SetParent(&form);
        buttons.push_back(b);
    }
    int clicks = 0;
    buttons[1]->OnClick = [&](TObject*) { ++clicks; };
    ASSERT_TRUE(ClickComponent(form, "B1"));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(buttons[1]->Down());
    ASSERT_TRUE(ClickComponent(form, "B2"));
    EXPECT_FALSE(buttons[1]->Down());
    EXPECT_TRUE(buttons[2]->Down());
    buttons[2]->SetDown(false);
    EXPECT_TRUE(buttons[2]->Down()) << "one stays down unless AllowAllUp";
    buttons[2]->SetAllowAllUp(true);
    // With AllowAllUp on, clicking the button that is down releases it and leaves the group with
    // none down.
    ASSERT_TRUE(ClickComponent(form, "B2"));
    EXPECT_FALSE(buttons[2]->Down());
}

TEST_F(PaintedControlsTest, CanvasDrawsOnPicturesAndMeasuresText) {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the canvas before the image's pixels are read.
        TCanvas canvas(image);
        canvas.Brush.Color = clRed;
        // Fills columns 5 to 9, which is why pixel 4 and pixel 10 stay white.
        canvas.FillRect(Rect(5, 0, 10, 10));
        canvas.Pen.Color = clBlue;
        canvas.MoveTo(0, 9);
        canvas.LineTo(20, 9);
    }
    EXPECT_EQ(image.pixel(4, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(5, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(10, 0), qRgb(255, 255, 255)) << "Right is exclusive";
    EXPECT_EQ(image.pixel(15, 9), qRgb(0, 0, 255));

    TCanvas measure;
    EXPECT_GT(measure.TextWidth("WWW"), measure.TextWidth("iii"));
    // Just wide enough for "two words", so the whole text has to wrap into at least three lines.
    TRect narrow = Rect(0, 0, measure.TextWidth("two words"), 0);
    TRect wide = Rect(0, 0, 1000, 0);
    const std::string text = "two words two words two words";
    // DT_CALCRECT draws nothing and writes the needed size back into the rectangle; the wide one
    // shrinks from 1000 to the text's width.
    measure.DrawText(text, narrow, DT_CALCRECT | DT_WORDBREAK);
    measure.DrawText(text, wide, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(wide.Height(), measure.TextHeight(text));
    EXPECT_GE(narrow.Height(), 3 * measure.TextHeight(text));
    EXPECT_EQ(wide.Width(), measure.TextWidth(text));
}

}  // namespace
