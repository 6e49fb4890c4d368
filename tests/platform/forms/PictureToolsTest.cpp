/*
 * Checks the picture helpers around TDIB, together with tool windows, the colour dialog and mouse
 * wheel routing. The DIB tests share kColours: FillPicture writes those colours at a given depth,
 * the picture goes through a paint box, a stream, a conversion or the clipboard, and each pixel is
 * compared with the table again. The other tests build forms or dialogs and check who owns,
 * answers or hears what.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdint>
#include <memory>

#include "FormsTestSupport.h"
#include "platform/forms/ColorDialog.h"
#include "platform/forms/DIBDraw.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/ToolWindow.h"

namespace {

using PictureToolsTest = FormsTest;

// 3 x 2 pictures whose pixels differ everywhere; the same colours at every depth.
const uint32_t kColours[2][3] = {{0x102030, 0xFF0000, 0x00FF80}, {0x0000FF, 0xFFFFFF, 0x808000}};

// Rows are addressed by ScanLine(y) with y counted from the top of the picture for both row
// orders, so callers compare against kColours without flipping.
void FillPicture(TDIB& dib, int bitCount, bool topDown) {
    dib.SetSize(3, 2, bitCount, topDown);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint32_t rgb = kColours[y][x];
            if (bitCount == 8) {
                // Indices far from their table position, so a lookup mistake shows.
                const int index = 200 - (y * 3 + x) * 17;
                // Indices run from 200 for the first pixel down to 200 - 5 * 17 = 115 for the
                // last, so each pixel has its own table entry.
                dib.SetColorTable(index, rgb);
                dib.ScanLine(y)[x] = static_cast<uint8_t>(index);
            } else {
                uint8_t* p = dib.ScanLine(y) + x * (bitCount / 8);
                // Bytes go blue, green, red: 0x102030 is stored as 30, 20, 10. At 32 bits the
                // fourth byte is left alone.
                p[0] = static_cast<uint8_t>(rgb);
                p[1] = static_cast<uint8_t>(rgb >> 8);
                p[2] = static_cast<uint8_t>(rgb >> 16);
            }
        }
}

TEST_F(PictureToolsTest, EveryDepthDrawsItsColours) {
    struct Case {
        int bitCount;
        bool topDown;
    };
    for (const Case c : {Case{8, false}, Case{8, true}, Case{24, false}, Case{32, true}}) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, top-down " << c.topDown);
        TDIB dib;
        FillPicture(dib, c.bitCount, c.topDown);
        TDXPaintBox box(nullptr);
        SetPaintBoxDIB(box, dib);
        const QImage& image = box.Picture();
        ASSERT_EQ(image.width(), 3);
        ASSERT_EQ(image.height(), 2);
        // The mask drops the alpha byte, which kColours does not carry.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, kColours[y][x]) << x << "," << y;
    }
    TDXPaintBox box(nullptr);
    // An empty DIB gives the box a null picture, not an error.
    SetPaintBoxDIB(box, TDIB());
    EXPECT_TRUE(box.Picture().isNull());
}

TEST_F(PictureToolsTest, PalettisedPictureConvertsAndSavesWithItsTable) {
    TDIB dib;
    FillPicture(dib, 8, false);
    TDIB copy;
    // Copied before saving, so conversion in memory and loading from the stream are checked
    // separately against the same source.
    copy.Assign(dib);
    TMemoryStream stream;
    dib.SaveToStream(stream);
    // File header, info header, 256-entry table, two rows of 4 bytes.
    EXPECT_EQ(stream.Size(), 14 + 40 + 1024 + 8);
    // Saving leaves the position at the end, so it has to go back to the start before loading.
    stream.SetPosition(0);
    TDIB loaded;
    loaded.LoadFromStream(stream);
    copy.SetBitCount(24);
    for (const TDIB* p : {&loaded, &copy}) {
        // Both ways end at 24 bits: LoadFromStream turns the 8-bit file into colours, and
        // SetBitCount does the same in memory.
        ASSERT_EQ(p->BitCount(), 24);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const uint8_t* px = p->ScanLine(y) + 3 * x;
                EXPECT_EQ(px[0] | px[1] << 8 | px[2] << 16, static_cast<int>(kColours[y][x]));
            }
    }
    // Going back from 24 to 8 bits is refused.
    EXPECT_THROW(copy.SetBitCount(8), EInvalidGraphic);
}

TEST_F(PictureToolsTest, ClipboardHoldsTheSamePixels) {
    TDIB dib;
    FillPicture(dib, 32, false);
    ASSERT_TRUE(ClipboardSetDIB(dib));
    TDIB back;
    ASSERT_TRUE(ClipboardGetDIB(back));
    ASSERT_EQ(back.Width(), 3);
    ASSERT_EQ(back.Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Steps 3 bytes a pixel: the picture comes back as 24 bits although 32-bit data went
            // in.
            const uint8_t* px = back.ScanLine(y) + 3 * x;
            EXPECT_EQ(px[0] | px[1] << 8 | px[2] << 16, static_cast<int>(kColours[y][x]));
        }
    EXPECT_FALSE(ClipboardSetDIB(TDIB()));
}

TEST_F(PictureToolsTest, ToolWindowFollowsItsOwnerAndSurvivesEitherOrderOfFreeing) {
    for (const bool ownerFirst : {false, true}) {
        SCOPED_TRACE(ownerFirst ? "owner freed first" : "tool window freed first");
        // Neither form gets an owner component, so the two unique_ptrs alone decide the order of
        // freeing.
        auto owner = std::make_unique<TForm>(nullptr);
        auto tool = std::make_unique<TForm>(nullptr);
        tool->SetBounds(40, 50, 160, 120);
        SetToolWindowOwner(*tool, owner.get());
        EXPECT_EQ(ToolWindowOwner(*tool), owner.get());
        EXPECT_TRUE(tool->Widget()->isWindow());
        // The mask leaves the window type alone, without the hint flags stored beside it.
        EXPECT_EQ(tool->Widget()->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        tool->Show();
        EXPECT_TRUE(tool->Widget()->isVisible());
        if (ownerFirst) {
            owner.reset();
            // Freeing the owner clears the link but not the tool window, which keeps its size and
            // can still be used.
            EXPECT_EQ(ToolWindowOwner(*tool), nullptr);
            EXPECT_EQ(tool->Width(), 160);
            tool.reset();
        } else {
            tool.reset();
            owner.reset();
        }
    }
}

TEST_F(PictureToolsTest, ColourDialogTakesTheAnswer) {
    TColorDialog dialog(nullptr);
    dialog.Color = clRed;
    // The function stands in for the user: it sees the dialog's present colour, may change it, and
    // its return value becomes the result of Execute.
    AnswerNextColorDialog([](TColorDialog& d) {
        EXPECT_EQ(d.Color, clRed);
        d.Color = 0x123456;
        return true;
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Color, 0x123456);
    AnswerNextColorDialog([](TColorDialog& d) {
        d.Color = clLime;
        return false;
    });
    EXPECT_FALSE(dialog.Execute());
    Application->SetUnattended(true);
    // No answer is queued here; unattended, Execute returns false instead of waiting.
    EXPECT_FALSE(dialog.Execute());
    Application->SetUnattended(false);
}

TEST_F(PictureToolsTest, WheelReachesTheControlThenItsParent) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 150);
    // Declared after the form, so the panel and the box are destroyed before the form that owns
    // them.
    TPanel panel(&form);
    panel.SetParent(&form);
    panel.SetBounds(0, 0, 200, 150);
    TDXPaintBox box(&form);
    // The box sits in the panel and the panel in the form. The panel has no wheel handler, so an
    // unhandled turn passes through it to the form.
    box.SetParent(&panel);
    box.SetBounds(10, 10, 100, 80);
    form.Show();
    std::vector<std::string> heard;
    bool boxTakes = false;
    box.OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint, bool& handled) {
        heard.push_back("box " + std::to_string(delta));
        handled = boxTakes;
    };
    form.OnMouseWheel = [&](TObject*, TShiftState shift, int delta, TPoint, bool& handled) {
        heard.push_back("form " + std::to_string(delta) + (shift & ssCtrl ? " ctrl" : ""));
        handled = true;
    };
    // The box leaves this turn unhandled, so the form hears it too. The next one is taken by the
    // box and the form hears nothing.
    SendMouseWheel(box, -120, ssCtrl);
    boxTakes = true;
    SendMouseWheel(box, 120);
    EXPECT_EQ(heard, (std::vector<std::string>{"box -120", "form -120 ctrl", "box 120"}));
}

}  // namespace
