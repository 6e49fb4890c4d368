// The histogram tool window: charts of the owner's picture, scale and colour space settings, and
// the owner's check box; and the RGB counts of a frame against a python3 count of ffmpeg's
// decode of the same frame.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "encoder/filters/ColorHistogramForm.h"
#include "platform/forms/ToolWindow.h"
#include "tests/encoder/filters/ColorDialogsTestSupport.h"
#include "tests/platform/forms/FormsTestSupport.h"

namespace {

// Paints pictures whose pixel counts are known, opens the histogram window over them and compares
// its charts and bins with counts worked out by hand or by python3. The fixture holds the
// settings, the owner form and the picture, and the window gets the picture by address. Each test
// fills the settings before it creates the window, because the controls take their first state
// from them. Charts and bins 0, 1 and 2 are red, green and blue in the RGB view.
class ColorHistogramFormTest : public FormsTest {
  protected:
    void FillFlat(uint8_t r, uint8_t g, uint8_t b) {
        // 40 x 30 gives 1200 pixels, the total behind the bar heights worked out in the tests
        // below.
        picture.SetSize(40, 30, 24);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // A 24-bit pixel takes three bytes in the order blue, green, red, so red sits at
                // offset 2.
                uint8_t* p = picture.ScanLine(y) + x * 3;
                p[0] = b, p[1] = g, p[2] = r;
            }
    }
    // Counts the rows of one column that are not background. It does not check that they touch
    // each other or the bottom, so a test that cares must look at a row itself.
    int Bar(const TDIB& chart, int column) const {
        int bar = 0;
        for (int y = 0; y < chart.Height(); ++y)
            bar += chart.ScanLine(y)[column] != kHistBackground;
        return bar;
    }

    void SetUp() override {
        FormsTest::SetUp();
        ownerForm = std::make_unique<TForm>(nullptr);
    }
    void TearDown() override {
        // The tests never delete the check boxes and windows they create under this form, so it
        // has to go first, while the base fixture is still set up.
        ownerForm.reset();
        FormsTest::TearDown();
    }

    TMainSettings settings;
    std::unique_ptr<TForm> ownerForm;
    TDIB picture;
};

TEST_F(ColorHistogramFormTest, FlatFrameGivesOneFullBarPerChart) {
    settings.ColorCorrection_HistgramAuto = true;
    FillFlat(200, 100, 50);
    auto* box = new TCheckBox(ownerForm.get());
    auto* form = CreateHistogramWindow(ownerForm.get(), settings, &picture, box);
    EXPECT_EQ(ownerForm.get(), ToolWindowOwner(*form));
    form->Show();
    const int bins[3] = {200, 100, 50};
    const uint32_t colors[3] = {0xFF0000, 0x00C800, 0x0000FF};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TDIB& chart = form->Chart(i);
        ASSERT_EQ(256, chart.Width());
        ASSERT_EQ(128, chart.Height());
        // All 1200 pixels share one bin in each chart, so with auto scale that bin fills all 128
        // rows and the other 255 columns stay empty.
        for (int x = 0; x < 256; ++x) ASSERT_EQ(x == bins[i] ? 128 : 0, Bar(chart, x)) << x;
        // A chart pixel is a palette index, so its colour is looked up in the colour table. Row
        // 127 is the bottom one, where a bar of any height has a pixel.
        EXPECT_EQ(colors[i], chart.ColorTable(chart.ScanLine(127)[bins[i]]));
        EXPECT_EQ(0xFFFFFFu, chart.ColorTable(chart.ScanLine(0)[0]));
        EXPECT_FALSE(form->HistImage[i]->Picture().isNull());
    }
}

TEST_F(ColorHistogramFormTest, SettingsOpenAndCloseTheWindow) {
    struct Case {
        bool autoScale;
        int scale;
        int space;
        bool trackVisible;
        THistogramView view;
        int storedSpace;
    };
    // The track bar shows only for the fixed scale, yet it takes the stored position in both
    // modes, as the hidden bar at 3 shows. Space 7 opens as RGB and is stored back as 0.
    const Case cases[] = {
        {false, 0, 0, true, THistogramView::RGB, 0},
        {true, 3, 1, false, THistogramView::YCbCr, 1},
        {false, -4, 7, true, THistogramView::RGB, 0},  // no such colour space: RGB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "auto " << c.autoScale << " space " << c.space);
        settings.ColorCorrection_HistgramAuto = c.autoScale;
        settings.ColorCorrection_HistgramScale = c.scale;
        settings.ColorCorrection_HistgramColorSpace = c.space;
        {
            TMPEGConfig_ColorCorrection_HistForm form(nullptr, settings);
            EXPECT_EQ(c.autoScale, form.ScaleAutoRadioButton->Checked());
            EXPECT_EQ(!c.autoScale, form.ScaleFixRadioButton->Checked());
            EXPECT_EQ(c.trackVisible, form.ScaleTrackBar->Visible());
            EXPECT_EQ(c.scale, form.ScaleTrackBar->Position());
            EXPECT_EQ(c.view, form.View());
            // Spoils the stored space while the form is alive. The check after the block can then
            // pass only if the form writes its own view back when it is destroyed.
            settings.ColorCorrection_HistgramColorSpace = 99;
        }
        EXPECT_EQ(c.storedSpace, settings.ColorCorrection_HistgramColorSpace);
        EXPECT_EQ(c.autoScale, settings.ColorCorrection_HistgramAuto);
        EXPECT_EQ(c.scale, settings.ColorCorrection_HistgramScale);
    }
}

TEST_F(ColorHistogramFormTest, ManualScaleAndEscape) {
    settings.ColorCorrection_HistgramAuto = false;
    settings.ColorCorrection_HistgramScale = 0;
    FillFlat(10, 10, 10);
    // 2 % of the picture at bin 20 reaches the top at position 0; at position 5 it is doubled.
    for (int x = 0; x < 24; ++x) picture.ScanLine(0)[x * 3 + 2] = 20;  // 24 of 1200 pixels
    auto* box = new TCheckBox(ownerForm.get());
    box->SetChecked(true);
    auto* form = CreateHistogramWindow(ownerForm.get(), settings, &picture, box);
    form->Show();
    // The peak is 1200 / 50 = 24 pixels, so the 24 pixels of bin 20 give 24 * 128 / 24 = 128 rows.
    EXPECT_EQ(128, Bar(form->Chart(0), 20));
    form->ScaleTrackBar->SetPosition(-4);  // a tenth: 120 pixels
    // 24 * 128 / 120 is 25.6 and truncates to 25. No new count is asked for: moving the bar is
    // enough to redraw the charts.
    EXPECT_EQ(25, Bar(form->Chart(0), 20));
    WORD key = VK_ESCAPE;
    form->OnKeyDown(form, key, {});
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(box->Checked());
    // Hidden: nothing is counted any more.
    FillFlat(99, 99, 99);
    // A count made in spite of the hidden window would put 1200 pixels into bin 99.
    form->ComputeHistogram();
    EXPECT_EQ(0u, form->Histogram().Bins[0][99]);
}

TEST_F(ColorHistogramFormTest, RGBBinsMatchACountOfFfmpegsDecode) {
    const std::string source = "testsrc2=size=96x72:rate=25";
    std::vector<std::unique_ptr<TDIB>> owned;
    // The frames are plain pointers, and owned keeps their pictures alive, so it must stay in
    // scope while they are used.
    const auto frames = colordlg_test::LavfiFrames(source, 96, 72, 1, owned);
    ASSERT_EQ(1u, frames.size()) << "ffmpeg testsrc2";
    // The slice raw[c::3] takes every third byte from offset c, which in rgb24 is red, green, then
    // blue. The script prints one line of 256 counts for each.
    const char* script =
        "import subprocess,sys\n"
        "raw=subprocess.run(['ffmpeg','-v','error','-nostdin','-f','lavfi','-i',sys.argv[1],"
        "'-frames:v','1','-f','rawvideo','-pix_fmt','rgb24','-'],check=True,"
        "stdout=subprocess.PIPE).stdout\n"
        "for c in range(3):\n"
        "  n=[0]*256\n"
        "  for v in raw[c::3]: n[v]+=1\n"
        "  print(' '.join(map(str,n)))\n";
    std::vector<uint8_t> out;
    ASSERT_TRUE(colordlg_test::RunCapture({"python3", "-c", script, source}, out));
    std::istringstream counts(std::string(out.begin(), out.end()));

    settings.ColorCorrection_HistgramColorSpace = 0;
    auto* form = CreateHistogramWindow(ownerForm.get(), settings, frames[0], nullptr);
    form->Show();
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            uint32_t want = 0;
            // Reads the 768 counts in the order they were printed; the stream skips spaces and
            // line ends alike. Output that is too short fails here instead of comparing against
            // zero.
            ASSERT_TRUE(counts >> want);
            ASSERT_EQ(want, form->Histogram().Bins[c][v]) << "component " << c << " value " << v;
        }
}

}  // namespace
