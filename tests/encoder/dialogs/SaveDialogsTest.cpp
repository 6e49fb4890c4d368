// The AVI/WAVE and image save dialogs: the stream boxes' click rules, what a run reads back (and
// a cancelled run leaves), the codec window's Cancel and OK, the audio format chooser, and the
// JPEG quality greyed by file type.
#include <gtest/gtest.h>

#include <cstring>

#include "encoder/controls/QySpinEdit.h"
#include "encoder/dialogs/ACMFormatChooseForm.h"
#include "encoder/dialogs/AVISaveDialog.h"
#include "encoder/dialogs/AVIVideoCodecChoose.h"
#include "encoder/dialogs/GraphicSaveDialog.h"
#include "platform/forms/FormsTesting.h"
#include "platform/vfw/Vcm.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"
#include "tests/encoder/dialogs/DialogsTestUtil.h"

using dialogs_test::kMJPG;

namespace {

// Opens the AVI/WAVE and image save dialogs with scripted answers and compares three places: the
// fields set on the dialog, the controls of its option panel, and the fields after Execute. The
// panel is filled from the dialog when a run starts, edited in the answer, and read back only when
// the answer accepts. Codec and audio format windows open on top of that as nested modal runs, so
// their answers are registered inside the outer one, just before the button is clicked.
class AVISaveDialogTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        BITMAPINFOHEADER header{};
        header.biSize = 40;
        header.biWidth = 64;
        header.biHeight = 48;
        header.biPlanes = 1;
        header.biBitCount = 24;
        // The header takes the first 40 of the 44 bytes and the rest stay zero. Copying it avoids
        // treating the byte array as a struct.
        std::memcpy(video_, &header, sizeof header);
        audio_.wFormatTag = WAVE_FORMAT_PCM;
        audio_.nChannels = 2;
        audio_.nSamplesPerSec = 48000;
        audio_.wBitsPerSample = 16;
        audio_.nBlockAlign = 4;
        // Follows from the fields above: 2 channels of 16 bits make a 4 byte block, and 48000
        // blocks a second make 192000 bytes.
        audio_.nAvgBytesPerSec = 192000;
        dialog_ = std::make_unique<TAVISaveDialog>(nullptr);
        dialog_->InitialDir = dir_.Path();
        dialog_->Filter = "AVI file(*.avi)|*.avi|All files(*.*)|*.*";
    }
    void GiveFormats(bool video, bool audio) {
        // A missing stream is a null pointer together with size 0. The dialog is handed pointers
        // to the fixture's own buffers, so these must stay alive while it runs.
        dialog_->VideoFormat = video ? video_ : nullptr;
        dialog_->VideoFormatSize = video ? 44 : 0;
        dialog_->AudioFormat = audio ? &audio_ : nullptr;
        // 18 is the size of a WAVEFORMATEX without extra bytes.
        dialog_->AudioFormatSize = audio ? 18 : 0;
    }
    TAVISaveDialogForm& Panel() { return *dialog_->Panel(); }

    TempFolder dir_;
    uint8_t video_[44] = {};
    WAVEFORMATEX audio_{};
    // Declared last and so destroyed first, while the format buffers it points to still exist.
    std::unique_ptr<TAVISaveDialog> dialog_;
};

struct StreamCase {
    const char* name;
    bool hasVideo, hasAudio;
    // What the caller asks for before the run. It gives way to the formats: a job with one stream
    // shows that stream switched on even when false is set here.
    bool videoEnabled, audioEnabled;
    // What the panel shows.
    bool videoBoxEnabled, videoChecked, audioBoxEnabled, audioChecked, interleaveEnabled;
};

TEST_F(AVISaveDialogTest, StreamBoxesFollowTheFormatsAndTheOnlyStreamStaysOn) {
    const StreamCase cases[] = {
        {"AVI with both streams", true, true, true, true, true, true, true, true, true},
        {"AVI with audio switched off", true, true, true, false, true, true, true, false, false},
        {"WAVE output", false, true, false, true, false, false, true, true, false},
        {"WAVE output asked for no audio", false, true, false, false, false, false, true, true,
         false},
        {"AVI of a job without audio", true, false, true, true, true, true, false, false, false},
        {"AVI without audio asked for no video", true, false, false, false, true, true, false,
         false, false},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        GiveFormats(c.hasVideo, c.hasAudio);
        dialog_->VideoEnabled = c.videoEnabled;
        dialog_->AudioEnabled = c.audioEnabled;
        AnswerNextFileDialog([&](TOpenDialog&) {
            TAVISaveDialogForm& p = Panel();
            EXPECT_EQ(p.EnableVideo->Enabled(), c.videoBoxEnabled);
            EXPECT_EQ(p.EnableVideo->Checked(), c.videoChecked);
            EXPECT_EQ(p.EnableAudio->Enabled(), c.audioBoxEnabled);
            EXPECT_EQ(p.EnableAudio->Checked(), c.audioChecked);
            // Interleaving needs two streams, so the edit is enabled only in the row where both
            // boxes end up checked.
            EXPECT_EQ(p.InterleaveFrameEdit->Enabled(), c.interleaveEnabled);
            EXPECT_EQ(p.InterleaveFrameLabel->Enabled(), c.interleaveEnabled);
            // Each stream's controls follow its box.
            for (TControl* control :
                 {static_cast<TControl*>(p.VideoButton), static_cast<TControl*>(p.VideoInfo),
                  static_cast<TControl*>(p.EnableForceKeyFrame),
                  static_cast<TControl*>(p.EnableForceCopyFrame)})
                EXPECT_EQ(control->Enabled(), c.videoChecked) << control->Name();
            EXPECT_EQ(p.AudioButton->Enabled(), c.audioChecked);
            EXPECT_EQ(p.AudioInfo->Enabled(), c.audioChecked);
            // Switching the only stream off is refused.
            if (!c.hasAudio) {
                // The click reaches the box, but with no audio there is nothing else to write, so
                // the check must still be there afterwards.
                EXPECT_TRUE(ClickComponent(p, "EnableVideo"));
                EXPECT_TRUE(p.EnableVideo->Checked());
            }
            if (!c.hasVideo) {
                EXPECT_TRUE(ClickComponent(p, "EnableAudio"));
                // The refused click must not leave the controls that depend on the box greyed
                // either.
                EXPECT_TRUE(p.AudioInfo->Enabled());
                EXPECT_TRUE(p.EnableAudio->Checked());
            }
            return false;
        });
        EXPECT_FALSE(dialog_->Execute());
    }
}

TEST_F(AVISaveDialogTest, AcceptedRunReadsThePanelBackAndCancelledRunChangesNothing) {
    GiveFormats(true, true);
    dialog_->VideoEnabled = dialog_->AudioEnabled = true;
    dialog_->InterleaveFrames = 10;
    dialog_->VideoCodec.Handler = kMJPG;
    dialog_->VideoCodec.Quality = 5000;
    const std::vector<uint8_t> compression = {1, 2, 3};
    dialog_->AudioCompressionFormat = compression;
    // The cancelled run comes first on the same dialog. If it leaked an edit, the accepted run
    // would not open with 10 and "MJPEG, 64x48 24bit" again.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        AnswerNextFileDialog([&](TOpenDialog& d) {
            TAVISaveDialogForm& p = Panel();
            EXPECT_EQ(p.InterleaveFrameEdit->Value(), 10);
            EXPECT_EQ(p.VideoInfo->Text(), "MJPEG, 64x48 24bit");
            EXPECT_TRUE(ClickComponent(p, "EnableAudio"));  // off
            EXPECT_FALSE(p.InterleaveFrameEdit->Enabled());
            EXPECT_TRUE(ClickComponent(p, "EnableForceCopyFrame"));
            // The edit is greyed because audio is off, yet its value is still read back: the
            // accepted run returns 25.
            p.InterleaveFrameEdit->SetValue(25);
            // Changes the codec held by the panel; the dialog's own keeps 5000 until the run is
            // accepted.
            p.VideoCodec.Quality = 9000;
            d.FileName = dir_.File("out.avi");
            return accept;
        });
        EXPECT_EQ(dialog_->Execute(), accept);
        EXPECT_EQ(dialog_->AudioEnabled, !accept);
        EXPECT_EQ(dialog_->ForceCopyFrame, accept);
        EXPECT_EQ(dialog_->InterleaveFrames, accept ? 25 : 10);
        EXPECT_EQ(dialog_->VideoCodec.Quality, accept ? 9000u : 5000u);
        // Audio was switched off: its format is not taken from the panel.
        EXPECT_EQ(dialog_->AudioCompressionFormat, compression);
    }
}

TEST_F(AVISaveDialogTest, CodecWindowCancelKeepsTheCodecAndOKTakesIt) {
    GiveFormats(true, true);
    dialog_->VideoEnabled = dialog_->AudioEnabled = true;
    AnswerNextFileDialog([&](TOpenDialog&) {
        TAVISaveDialogForm& p = Panel();
        EXPECT_EQ(p.VideoInfo->Text(), "No compression, 64x48 24bit");
        // Cancel goes first, so the codec must still be the starting one; OK then changes it
        // within the same run of the file dialog.
        for (const bool ok : {false, true}) {
            Application->AnswerNextModal([ok](TForm& f) {
                auto& codecs = dynamic_cast<TAVIVideoCodecChooseForm&>(f);
                // Looks for the codec by its handler, because its place in the list depends on
                // which compressors are offered.
                for (int i = 0; i < codecs.CodecComboBox->ItemCount(); ++i)
                    if (codecs.ItemHandler(i) == kMJPG) codecs.CodecComboBox->SetItemIndex(i);
                // Applies the pick within the codec window before either button is clicked, so
                // Cancel has to discard a choice that was already applied.
                codecs.ApplySelection();
                EXPECT_TRUE(ClickComponent(f, ok ? "OKButton" : "CancelButton"));
            });
            EXPECT_TRUE(ClickComponent(p, "VideoButton"));
            EXPECT_EQ(p.VideoInfo->Text(),
                      ok ? "MJPEG, 64x48 24bit" : "No compression, 64x48 24bit");
            // Handler 0 stands for no compression.
            EXPECT_EQ(p.VideoCodec.Handler, ok ? kMJPG : 0u);
        }
        return true;
    });
    ASSERT_TRUE(dialog_->Execute());
    EXPECT_EQ(dialog_->VideoCodec.Handler, kMJPG);
}

TEST_F(AVISaveDialogTest, AudioSettingTakesTheChosenFormatAndCancelKeepsTheOld) {
    // Has to come before the audio button is clicked: the answers below cast the window that opens
    // to TACMFormatChooseForm.
    InstallACMFormatChooser();
    GiveFormats(false, true);
    dialog_->AudioEnabled = true;
    AnswerNextFileDialog([&](TOpenDialog&) {
        TAVISaveDialogForm& p = Panel();
        EXPECT_EQ(p.AudioInfo->Text(), "PCM, 48.000 kHz, 16 Bit, Stereo");
        Application->AnswerNextModal([](TForm& f) {
            auto& chooser = dynamic_cast<TACMFormatChooseForm&>(f);
            // The chooser opens on the current format.
            EXPECT_EQ(chooser.FormatTagCombo->Text(), "PCM");
            EXPECT_EQ(chooser.AttributesCombo->Text(), "48.000 kHz, 16 Bit, Stereo");
            WAVEFORMATEX ima{};
            ima.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
            ima.nSamplesPerSec = 48000;
            ima.nChannels = 1;
            const std::vector<std::vector<uint8_t>> formats =
                ACMChooserFormats(WAVE_FORMAT_IMA_ADPCM);
            // front() on an empty vector is undefined, so the test stops here if the chooser lists
            // no such format. ASSERT works because this lambda returns void.
            ASSERT_FALSE(formats.empty());
            // Takes the header of the first listed format whole, so the one selected is sure to be
            // in the chooser's list.
            std::memcpy(&ima, formats.front().data(), sizeof ima);
            chooser.SelectFormat(ima);
            EXPECT_TRUE(ClickComponent(f, "OKButton"));
        });
        EXPECT_TRUE(ClickComponent(p, "AudioButton"));
        // Which IMA format comes first is not fixed here, so the text is kept for the comparison
        // after Cancel and only its beginning is checked.
        const std::string chosen = p.AudioInfo->Text();
        EXPECT_EQ(chosen.rfind("IMA ADPCM, ", 0), 0u) << chosen;
        Application->AnswerNextModal([](TForm& f) {
            // The second opening must start from the format just chosen, not from the job's PCM.
            EXPECT_EQ(dynamic_cast<TACMFormatChooseForm&>(f).FormatTagCombo->Text(), "IMA ADPCM");
            EXPECT_TRUE(ClickComponent(f, "CancelButton"));
        });
        EXPECT_TRUE(ClickComponent(p, "AudioButton"));
        EXPECT_EQ(p.AudioInfo->Text(), chosen);
        return true;
    });
    ASSERT_TRUE(dialog_->Execute());
    // Guards the two byte reads below; a compressed format is at least as long as a WAVEFORMATEX.
    ASSERT_GE(dialog_->AudioCompressionFormat.size(), 18u);
    // The format tag is the first field, stored low byte first, so it is put together as byte 0
    // plus byte 1 shifted by 8.
    EXPECT_EQ(dialog_->AudioCompressionFormat[0] | dialog_->AudioCompressionFormat[1] << 8,
              WAVE_FORMAT_IMA_ADPCM);
}

// A chooser that first offers a format the encoders refuse (MPEG audio at 8 kHz, 384 kbit/s),
// then cancels.
int gChooserRuns = 0;
// Installed as a plain function pointer, so it cannot capture and counts its runs in a global. The
// first run fills the caller's format and reports success; later runs cancel, which lets the
// caller stop asking.
MMRESULT UnreachableThenCancel(ACMFORMATCHOOSEA* choose) {
    if (++gChooserRuns > 1) return ACMERR_CANCELED;
    // Refers to the caller's own buffer: what is written here is what the caller gets back.
    WAVEFORMATEX& f = *choose->pwfx;
    f = WAVEFORMATEX{};
    f.wFormatTag = WAVE_FORMAT_MPEG;
    f.nChannels = 2;
    f.nSamplesPerSec = 8000;
    f.nAvgBytesPerSec = 384000 / 8;
    f.nBlockAlign = 1;
    return MMSYSERR_NOERROR;
}

TEST_F(AVISaveDialogTest, UnreachableAudioFormatIsReportedAndTheChooserOpensAgain) {
    acmSetFormatChooseWindow(&UnreachableThenCancel);
    // The counter outlives a test, so it is set back for a repeated run in the same process.
    gChooserRuns = 0;
    GiveFormats(true, true);
    dialog_->AudioEnabled = true;
    AnswerNextFileDialog([&](TOpenDialog&) {
        EXPECT_TRUE(ClickComponent(Panel(), "AudioButton"));
        // One run for the refused format and one that cancels. A single run would mean the format
        // was taken, or the chooser was not opened again.
        EXPECT_EQ(gChooserRuns, 2);
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(Panel().AudioInfo->Text(), "PCM, 48.000 kHz, 16 Bit, Stereo");
        // The refused format must leave no trace: the text still shows the source and no
        // compression format is stored.
        EXPECT_TRUE(Panel().AudioCompressionFormat.empty());
        return false;
    });
    EXPECT_FALSE(dialog_->Execute());
    // Takes the hook out again, since it is not tied to this dialog and would otherwise serve
    // later ones.
    acmSetFormatChooseWindow(nullptr);
}

TEST_F(AVISaveDialogTest, EscapeInThePanelClosesTheWholeModalDialog) {
    GiveFormats(true, true);
    dialog_->VideoEnabled = true;
    Application->AnswerNextModal([&](TForm&) { SendKey(*Panel().InterleaveFrameEdit, VK_ESCAPE); });
    EXPECT_FALSE(dialog_->Execute());
    // The panel outlives the window, so it can still be asked for its parent after the run.
    EXPECT_EQ(Panel().Parent(), nullptr);
}

// The fixture also brings up the application, which each test needs even when run alone.
class GraphicSaveDialogTest : public FormsTest {};

TEST_F(GraphicSaveDialogTest, JPEGQualityIsGreyedUnlessTheJPEGTypeIsShown) {
    TempFolder dir;
    TGraphicSaveDialog dialog(nullptr);
    dialog.InitialDir = dir.Path();
    dialog.Filter =
        "Sequence BMP file(*.bmp)|*.bmp|Sequence PPM file(*.ppm)|*.ppm|Sequence TGA "
        "file(*.tga)|*.tga|Sequence JPEG file(*.jpg)|*.jpg";
    // The panel exists before any run and is the same one in both, so the reference is taken once.
    TQySpinEdit& quality = *dialog.Panel()->JPEGCompressionQuality;
    for (const int shown : {1, 4}) {
        SCOPED_TRACE(shown);
        dialog.FilterIndex = shown;
        AnswerNextFileDialog([&](TOpenDialog&) {
            EXPECT_EQ(quality.Enabled(), shown == 4);  // checked when the panel shows
            // Visits each type and returns to JPEG once from another greyed type and once from the
            // first, so the edit has to be switched in both directions.
            for (const int picked : {2, 4, 3, 1, 4}) {
                dialog.DialogWindow()->SelectFilterIndex(picked);
                EXPECT_EQ(quality.Enabled(), picked == 4) << picked;
            }
            return false;
        });
        EXPECT_FALSE(dialog.Execute());
    }
}

TEST_F(GraphicSaveDialogTest, QualityIsReadBackOnlyAfterOK) {
    TempFolder dir;
    TGraphicSaveDialog dialog(nullptr);
    dialog.InitialDir = dir.Path();
    dialog.Filter = "Sequence BMP file(*.bmp)|*.bmp|Sequence JPEG file(*.jpg)|*.jpg";
    dialog.JPEGQuality = 80;
    for (const bool accept : {false, true}) {
        AnswerNextFileDialog([&](TOpenDialog&) {
            // The second run also opens with 80: the 150 typed into the cancelled run must be
            // replaced when the panel is filled again.
            EXPECT_EQ(dialog.Panel()->JPEGCompressionQuality->Value(), 80);
            dialog.Panel()->JPEGCompressionQuality->SetValue(150);  // above the range
            return accept;
        });
        EXPECT_EQ(dialog.Execute(), accept);
        // The accepted 150 comes back as 100, the top of the range.
        EXPECT_EQ(dialog.JPEGQuality, accept ? 100 : 80);
    }
}

}  // namespace
