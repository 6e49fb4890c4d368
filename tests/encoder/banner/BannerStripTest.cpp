// The banner strip in a window offscreen, and the program ending on an altered banner set.
#include "encoder/banner/BannerStrip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "BannerTestKeys.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// A size of zero leaves out that attribute; when both are zero the page has text in place of the
// picture.
std::string Page(int width, int height) {
    std::string img = "<img src=\"b.png\"";
    if (width > 0) img += " width=\"" + std::to_string(width) + "\"";
    if (height > 0) img += " height=\"" + std::to_string(height) + "\"";
    return "<html><head><title>Local</title></head><body>" + (width || height ? img + ">" : "no picture") +
           "</body></html>";
}

class BannerStripTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        // Static, so the key pair is made once for the process and reused by later tests. The
        // folder is deliberately not deleted and outlives them.
        static TempFolder* keyDir = new TempFolder;
        static TestKeyPair key = MakeTestKeyPair(keyDir->Path());
        key_ = &key;
        std::filesystem::copy_file(std::string(VR_BIN_DIR) + "/banner_en.png", dir_.File("b.png"));
        NewWindow();
    }
    // The window of the main window's sizes with an empty strip at its bottom.
    void NewWindow() {
        // The strip holds on to the form and panel it was built over, so it has to go before the
        // form is replaced. TearDown keeps the same order.
        strip_.reset();
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBounds(0, 0, 635, 540);
        form_->Constraints().MinWidth = 635;
        form_->Constraints().MinHeight = 287;
        panel_ = new TPanel(form_.get());
        panel_->SetParent(form_.get());
        panel_->SetAlign(alBottom);
        // A visible placeholder, so that the test can see the strip clear it.
        panel_->SetCaption("FBannerPanel");
    }
    void TearDown() override {
        strip_.reset();
        form_.reset();
        FormsTest::TearDown();
    }
    // Needs a fresh window from NewWindow. The set is signed again after the page is written,
    // because the old data file holds the digest of the previous page.
    void ShowPage(const std::string& page) {
        WriteWholeFile(dir_.File("banner_en.html"), page);
        ASSERT_TRUE(SignBannerSet(*key_, dir_.Path(), {"banner_en.html", "b.png"}));
        strip_ = std::make_unique<TBannerStrip>(*form_, *panel_);
        ASSERT_TRUE(strip_->Show(dir_.Path(), key_->Public));
        // Lets queued messages run, so that the page is loaded and the sizes are set before the
        // caller looks at them.
        for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    }

    TempFolder dir_;
    const TestKeyPair* key_ = nullptr;
    std::unique_ptr<TForm> form_;
    TPanel* panel_ = nullptr;
    std::unique_ptr<TBannerStrip> strip_;
};

TEST_F(BannerStripTest, PictureSizesTheStripAndTheWindowsMinimum) {
    // The minimum height grows by one less than the panel height: 287 + 59 for a 60-pixel picture.
    // The minimum width needs 4 more than the picture, so 700 raises it to 704, while 468 needs
    // 472 and leaves 635 in place.
    struct Case {
        int width, height;
        int minWidth, minHeightOverBase, panelHeight, browserWidth;
    } const cases[] = {
        {468, 60, 635, 59, 60, 468},  // the usual picture: the minimum width is already wider
        {700, 90, 704, 89, 90, 700},
        {0, 0, 635, 59, 60, 468},  // no picture: the strip keeps its size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // A new window for each case, since the strip changes the form's minimum sizes and an
        // earlier case would otherwise shift the base.
        NewWindow();
        ShowPage(Page(c.width, c.height));
        ASSERT_NE(strip_->LocalBanner, nullptr);
        EXPECT_TRUE(strip_->LocalBanner->Visible());
        EXPECT_EQ(panel_->Caption(), "");
        EXPECT_EQ(strip_->BaseMinHeight, 287);
        EXPECT_EQ(form_->Constraints().MinHeight, 287 + c.minHeightOverBase);
        EXPECT_EQ(form_->Constraints().MinWidth, c.minWidth);
        EXPECT_EQ(panel_->Height(), c.panelHeight);
        EXPECT_EQ(strip_->LocalBanner->Width(), c.browserWidth);
        EXPECT_EQ(strip_->LocalBanner->Top(), 0);
        if (c.browserWidth < panel_->Width()) {
            // The halves are taken separately in integers: a panel 635 wide gives 317 - 234 = 83.
            EXPECT_EQ(strip_->LocalBanner->Left(), panel_->Width() / 2 - c.browserWidth / 2);
        }
        EXPECT_EQ(strip_->LocalBanner->DocumentTitle(), "Local");
        // The online browser finds no advertisement and stays hidden.
        ASSERT_NE(strip_->OnlineBanner, nullptr);
        EXPECT_FALSE(strip_->OnlineBanner->Visible());
    }
}

// A page that is not loaded must still complete, and exactly once, so that code waiting for the
// completion goes on. The document is then empty and has no image size to report.
TEST_F(BannerStripTest, WebBrowserLoadsNoRemoteOrMissingPage) {
    for (const char* address : {"http://example.invalid/ad.html", "", "about:blank", "/no/such/file.html"}) {
        SCOPED_TRACE(address);
        TWebBrowser browser(form_.get());
        browser.SetParent(panel_);
        int completions = 0;
        browser.OnDocumentComplete = [&](TObject*) { ++completions; };
        browser.Navigate(address, 6);
        for (int i = 0; i < 3; ++i) Application->ProcessMessages();
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(browser.DocumentText(), "");
        int w = -1, h = -1;
        EXPECT_FALSE(browser.FirstImageSize(w, h));
    }
}

// The program copied into a folder of its own with a banner set signed by a test key that its
// settings file names.
class BannerProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The key and the log live in a folder apart from the program's, so the program's folder
        // holds just its own files and the banner set.
        key_ = MakeTestKeyPair(keyDir_.Path());
        for (const char* name : {"vidrune", "banner_en.png"})
            std::filesystem::copy_file(std::string(VR_BIN_DIR) + "/" + name, dir_.File(name));
        WriteWholeFile(dir_.File("banner_en.html"), Page(468, 60));
        ASSERT_TRUE(SignBannerSet(key_, dir_.Path(), {"banner_en.html", "banner_en.png"}));
        // Written as hexadecimal text under [Banner], so the program checks the set against the
        // test key that signed it.
        WriteWholeFile(dir_.File("vidrune.ini"), "[Banner]\nModulus=" + key_.Public.Modulus +
                                                     "\nExponent=" + key_.Public.Exponent + "\n");
    }
    // Runs the program from inside its own folder, where the settings file and banner set lie.
    // Both output streams go to one log, which replaces the caller's string even when the run
    // fails.
    int Run(std::string& output) {
        const std::string log = keyDir_.File("out.txt");
        // Without any display setting the program runs unattended: message boxes print.
        const int status = RunCommand("cd " + Quote(dir_.Path()) +
                                      " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"
                                      " ./vidrune -close >" + Quote(log) + " 2>&1");
        output = ReadWholeFile(log);
        return status;
    }

    TempFolder keyDir_, dir_;
    TestKeyPair key_;
};

TEST_F(BannerProgramTest, AlteredBannerFileEndsTheProgram) {
    std::string output;
    // The untouched set must run first; otherwise a failure further down could come from the setup
    // and not from the altered file.
    ASSERT_EQ(Run(output), 0) << output;
    EXPECT_EQ(output.find("Invalid file"), std::string::npos);
    for (const char* name : {"banner_en.png", "banner_en.dat", "banner_en.html"}) {
        SCOPED_TRACE(name);
        const std::string original = ReadWholeFile(dir_.File(name));
        std::string changed = original;
        // Flips one bit in the middle byte and keeps the length, so a check of file sizes alone
        // would not notice.
        changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x04);
        WriteWholeFile(dir_.File(name), changed);
        EXPECT_EQ(Run(output), 1);
        EXPECT_NE(output.find("Invalid file. Please re-install."), std::string::npos) << output;
        WriteWholeFile(dir_.File(name), original);
    }
    // After the last file is put back the program runs again, which shows that the refused runs
    // left nothing behind that blocks a valid set.
    ASSERT_EQ(Run(output), 0) << output;
}

}  // namespace
