// The "Video compression" window over the codec manager, the codec's configuration and about
// boxes, and the audio format chooser.
#include <gtest/gtest.h>

#include <cstring>

#include "Library/codec/ACMEncoder.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/dialogs/ACMFormatChooseForm.h"
#include "encoder/dialogs/AVIVideoCodecChoose.h"
#include "encoder/dialogs/CodecWindows.h"
#include "platform/forms/FormsTesting.h"
#include "platform/vfw/Vcm.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/encoder/dialogs/DialogsTestUtil.h"

using dialogs_test::kMJPG;

namespace {

constexpr uint32_t kXVID = MakeFourCC('X', 'V', 'I', 'D');

BITMAPINFOHEADER Picture(uint16_t bits) {
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = 64;
    header.biHeight = 48;
    header.biPlanes = 1;
    header.biBitCount = bits;
    return header;
}

class CodecWindowTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        InstallCodecWindows();
        const BITMAPINFOHEADER header = Picture(24);
        form_ = std::make_unique<TAVIVideoCodecChooseForm>(nullptr);
        form_->SetInputFormat(&header, sizeof header);
    }
    // Shows the window, runs check inside it and closes it with the named button.
    void Run(const std::function<void(TAVIVideoCodecChooseForm&)>& check, const char* button) {
        Application->AnswerNextModal([&](TForm&) {
            check(*form_);
            EXPECT_TRUE(ClickComponent(*form_, button));
        });
        form_->ShowModal();
    }
    void Select(TAVIVideoCodecChooseForm& form, uint32_t handler) {
        for (int i = 0; i < form.CodecComboBox->ItemCount(); ++i)
            if (form.ItemHandler(i) == handler) form.CodecComboBox->SetItemIndex(i);
        form.ApplySelection();
    }
    std::unique_ptr<TAVIVideoCodecChooseForm> form_;
};

TEST_F(CodecWindowTest, ListsTheCompressorsThatTakeTheInputAndNoCompression) {
    struct Case {
        uint16_t bits;
        bool compressorsListed;  // the compressors take 24- and 32-bit RGB only
    };
    for (const Case c : {Case{24, true}, Case{32, true}, Case{16, false}}) {
        SCOPED_TRACE(c.bits);
        const BITMAPINFOHEADER header = Picture(c.bits);
        form_->SetInputFormat(&header, sizeof header);
        Run(
            [&](TAVIVideoCodecChooseForm& f) {
                const int last = f.CodecComboBox->ItemCount() - 1;
                ASSERT_GE(last, 0);
                EXPECT_EQ(f.CodecComboBox->Items(last),
                          "No compression (" + std::to_string(c.bits) + " bit RGB)");
                EXPECT_EQ(f.ItemHandler(last), 0u);
                bool mjpeg = false;
                for (int i = 0; i < last; ++i) mjpeg = mjpeg || f.ItemHandler(i) == kMJPG;
                EXPECT_EQ(mjpeg, c.compressorsListed);
                EXPECT_EQ(f.CodecComboBox->ItemIndex(), last);  // no stored codec
            },
            "CancelButton");
    }
}

TEST_F(CodecWindowTest, StoredSettingsAreShownAndDefaultReplacesThem) {
    form_->CodecInfo = {kMJPG, 0, 0, 5000, "quantizer_noise_shaping=1"};
    Run(
        [&](TAVIVideoCodecChooseForm& f) {
            EXPECT_EQ(f.ItemHandler(f.CodecComboBox->ItemIndex()), kMJPG);
            EXPECT_EQ(f.QualityScrollBar->Position(), 50);
            EXPECT_TRUE(f.QualityScrollBar->Enabled());
            EXPECT_EQ(f.QualityLabel->Caption(), "50");
            EXPECT_FALSE(f.KeyFrameRateEdit->Enabled());  // Motion JPEG has no key-frame interval
            EXPECT_TRUE(f.DataRateEdit->Enabled());
            EXPECT_TRUE(f.SettingButton->Enabled());
            EXPECT_TRUE(f.AboutButton->Enabled());
            EXPECT_EQ(f.WorkingCodecInfo().State, "quantizer_noise_shaping=1");
            EXPECT_TRUE(ClickComponent(f, "DefaultButton"));
            EXPECT_EQ(f.WorkingCodecInfo().State, "");
            EXPECT_EQ(f.QualityScrollBar->Position(), 75);
            EXPECT_EQ(f.WorkingCodecInfo().Quality, 7500u);
        },
        "CancelButton");
    // Cancel leaves the caller's record alone.
    EXPECT_EQ(form_->CodecInfo.Quality, 5000u);
    EXPECT_EQ(form_->CodecInfo.State, "quantizer_noise_shaping=1");
}

TEST_F(CodecWindowTest, OKTakesTheEditedRecord) {
    Run(
        [&](TAVIVideoCodecChooseForm& f) {
            Select(f, kXVID);
            EXPECT_TRUE(f.KeyFrameRateEdit->Enabled());  // MPEG-4 predicts frames
            EXPECT_EQ(f.KeyFrameRateEdit->Value(), 300);
            f.KeyFrameRateEdit->SetValue(120);
            f.DataRateEdit->SetValue(800);
            f.QualityScrollBar->SetPosition(60);
        },
        "OKButton");
    EXPECT_EQ(form_->CodecInfo.Handler, kXVID);
    EXPECT_EQ(form_->CodecInfo.KeyFrameRate, 120u);
    EXPECT_EQ(form_->CodecInfo.DataRate, 800u);
    EXPECT_EQ(form_->CodecInfo.Quality, 6000u);
}

TEST_F(CodecWindowTest, UnknownStoredHandlerLeavesNoCompressionSelectedAndKeepsTheRecord) {
    const uint32_t unknown = MakeFourCC('Q', 'Q', 'Q', 'Q');
    form_->CodecInfo = {unknown, 12, 34, 5600, "x=1"};
    Run(
        [&](TAVIVideoCodecChooseForm& f) {
            EXPECT_EQ(f.ItemHandler(f.CodecComboBox->ItemIndex()), 0u);
            EXPECT_FALSE(f.SettingButton->Enabled());
            EXPECT_FALSE(f.DefaultButton->Enabled());
            EXPECT_FALSE(f.QualityScrollBar->Enabled());
            EXPECT_EQ(f.WorkingCodecInfo().Handler, unknown);
            EXPECT_EQ(f.WorkingCodecInfo().State, "x=1");
        },
        "OKButton");
    EXPECT_EQ(form_->CodecInfo.Handler, unknown);
    EXPECT_EQ(form_->CodecInfo.Quality, 5600u);
}

TEST_F(CodecWindowTest, ConfigurationBoxEditsTheStateAndRefusesUnknownOptions) {
    form_->CodecInfo = {kMJPG, 0, 0, 7500, "quantizer_noise_shaping=1"};
    Run(
        [&](TAVIVideoCodecChooseForm& f) {
            // A refused line keeps the box open with the state unchanged; then a good one.
            Application->AnswerNextModal([](TForm& box) {
                auto& config = dynamic_cast<TCodecConfigureForm&>(box);
                EXPECT_EQ(config.OptionsMemo->Text(), "quantizer_noise_shaping=1");
                EXPECT_NE(config.KnownOptions->Text().find("quantizer_noise_shaping"),
                          std::string::npos);
                for (const char* refused : {"no_such_option=1", "quantizer_noise_shaping=abc"}) {
                    SCOPED_TRACE(refused);
                    config.OptionsMemo->SetText(refused);
                    std::string message;
                    Application->AnswerNextModal([&](TForm& m) {
                        message = dynamic_cast<TLabel*>(m.FindComponent("Message"))->Caption();
                        m.SetModalResult(mrOk);
                    });
                    EXPECT_TRUE(ClickComponent(box, "OKButton"));
                    EXPECT_NE(message.find(refused), std::string::npos) << message;
                    EXPECT_EQ(box.ModalResult(), mrNone);
                }
                config.OptionsMemo->SetText("quantizer_noise_shaping=2\n\n  mpv_flags=+qp_rd  ");
                EXPECT_TRUE(ClickComponent(box, "OKButton"));
            });
            EXPECT_TRUE(ClickComponent(f, "SettingButton"));
            EXPECT_EQ(f.WorkingCodecInfo().State, "quantizer_noise_shaping=2:mpv_flags=+qp_rd");
            // Cancel in the box keeps what is there.
            Application->AnswerNextModal([](TForm& box) {
                dynamic_cast<TCodecConfigureForm&>(box).OptionsMemo->SetText("");
                EXPECT_TRUE(ClickComponent(box, "CancelButton"));
            });
            EXPECT_TRUE(ClickComponent(f, "SettingButton"));
            EXPECT_EQ(f.WorkingCodecInfo().State, "quantizer_noise_shaping=2:mpv_flags=+qp_rd");
        },
        "OKButton");
    EXPECT_EQ(form_->CodecInfo.State, "quantizer_noise_shaping=2:mpv_flags=+qp_rd");
}

TEST_F(CodecWindowTest, AboutBoxNamesTheCodec) {
    Run(
        [&](TAVIVideoCodecChooseForm& f) {
            Select(f, kMJPG);
            Application->AnswerNextModal([](TForm& box) {
                EXPECT_EQ(box.Caption(), "About MJPEG");
                EXPECT_EQ(dynamic_cast<TLabel*>(box.FindComponent("FourCCLabel"))->Caption(),
                          "FourCC: MJPG");
                EXPECT_TRUE(ClickComponent(box, "OKButton"));
            });
            EXPECT_TRUE(ClickComponent(f, "AboutButton"));
        },
        "CancelButton");
}

TEST_F(CodecWindowTest, EnterInAFieldPressesOKAndEscapePressesCancel) {
    struct KeyCase {
        const char* field;
        WORD key;
        TModalResult result;
    };
    const KeyCase cases[] = {
        {"CodecComboBox", VK_RETURN, mrOk},     {"QualityScrollBar", VK_RETURN, mrOk},
        {"KeyFrameRateEdit", VK_RETURN, mrOk},  {"DataRateEdit", VK_RETURN, mrOk},
        {"CodecComboBox", VK_ESCAPE, mrCancel}, {"DataRateEdit", VK_ESCAPE, mrCancel},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.key == VK_RETURN ? " Enter" : " Escape"));
        form_->CodecInfo = {kXVID, 0, 0, 7500, ""};  // every field enabled
        Application->AnswerNextModal([&](TForm& f) {
            SendKey(*dynamic_cast<TWinControl*>(f.FindComponent(c.field)), c.key);
        });
        EXPECT_EQ(form_->ShowModal(), c.result);
    }
}

TEST_F(CodecWindowTest, WithoutInstalledBoxesSettingAndAboutAreDisabled) {
    ICSetConfigureWindow(nullptr);
    ICSetAboutWindow(nullptr);
    form_->CodecInfo.Handler = kMJPG;
    Run(
        [&](TAVIVideoCodecChooseForm& f) {
            EXPECT_TRUE(f.DefaultButton->Enabled());
            EXPECT_FALSE(f.SettingButton->Enabled());
            EXPECT_FALSE(f.AboutButton->Enabled());
        },
        "CancelButton");
}

class ACMFormatChooserTest : public FormsTest {
  protected:
    MMRESULT Choose(std::vector<uint8_t>& buffer, const WAVEFORMATEX& initial,
                    const std::function<void(TACMFormatChooseForm&)>& answer) {
        std::memcpy(buffer.data(), &initial, sizeof initial);
        Application->AnswerNextModal(
            [&](TForm& f) { answer(dynamic_cast<TACMFormatChooseForm&>(f)); });
        ACMFORMATCHOOSEA choose{};
        choose.cbStruct = sizeof choose;
        choose.fdwStyle = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
        choose.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
        choose.cbwfx = DWORD(buffer.size());
        InstallACMFormatChooser();
        return acmFormatChooseA(&choose);
    }
    static WAVEFORMATEX Head(const std::vector<uint8_t>& bytes) {
        WAVEFORMATEX head{};
        std::memcpy(&head, bytes.data(), sizeof head);
        return head;
    }
};

TEST_F(ACMFormatChooserTest, OKWritesTheChosenFormatAndCancelLeavesTheBuffer) {
    const std::vector<std::vector<uint8_t>> adpcm = ACMChooserFormats(WAVE_FORMAT_ADPCM);
    ASSERT_FALSE(adpcm.empty());
    const WAVEFORMATEX wanted = Head(adpcm.back());
    std::vector<uint8_t> buffer(64, 0xEE);
    // Opened on the caller's format, OK gives it back whole (with its extra bytes).
    EXPECT_EQ(Choose(buffer, wanted,
                     [](TACMFormatChooseForm& f) {
                         EXPECT_EQ(f.FormatTagCombo->Text(), "Microsoft ADPCM");
                         EXPECT_TRUE(ClickComponent(f, "OKButton"));
                     }),
              MMSYSERR_NOERROR);
    EXPECT_TRUE(std::equal(adpcm.back().begin(), adpcm.back().end(), buffer.begin()));

    const std::vector<uint8_t> before = buffer;
    EXPECT_EQ(
        Choose(buffer, wanted,
               [](TACMFormatChooseForm& f) { EXPECT_TRUE(ClickComponent(f, "CancelButton")); }),
        ACMERR_CANCELED);
    EXPECT_EQ(buffer, before);

    // A format larger than the caller's buffer cannot be handed back.
    std::vector<uint8_t> small(18, 0);
    EXPECT_EQ(Choose(small, wanted,
                     [](TACMFormatChooseForm& f) { EXPECT_TRUE(ClickComponent(f, "OKButton")); }),
              ACMERR_NOTPOSSIBLE);
}

TEST_F(ACMFormatChooserTest, EveryOfferedFormatIsReachableFromThePrograms16BitPCM) {
    for (const WORD tag : ACMChooserTags()) {
        if (tag == WAVE_FORMAT_PCM) continue;
        for (const std::vector<uint8_t>& format : ACMChooserFormats(tag)) {
            const WAVEFORMATEX head = Head(format);
            SCOPED_TRACE(AcmFormatTagName(tag) + ", " + AcmFormatText(&head));
            EXPECT_EQ(head.wFormatTag, tag);
            const std::vector<uint8_t> pcm =
                MakeACMEncoderFormat(WAVE_FORMAT_PCM, head.nChannels, head.nSamplesPerSec);
            EXPECT_NO_THROW(TACMEncoder(pcm, 0, format));
        }
    }
}

}  // namespace
