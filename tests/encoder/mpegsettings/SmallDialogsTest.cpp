// The frame-rate and rate-control dialogs opened from the settings dialog.
#include <gtest/gtest.h>

#include "Library/core/FrameRate.h"
#include "encoder/mpegsettings/FrameRateForm.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/mpegsettings/RateControlForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/mpegsettings/MPEGSettingsTestSupport.h"

namespace {

// These tests drive the frame-rate and rate-control dialogs both alone and through the settings
// dialog that opens them. A form is given its input through public fields, loads its controls, is
// edited as a user would edit it, and is then read back after OK. The frame rate travels as one
// packed number, with the divisor in the high 16 bits and the base-rate code in the low 16, so
// 0x20004 is 29.97 / 2 = 14.985. Modal runs need their answer queued before the dialog opens,
// because the opening call returns only once the dialog has closed.
class FrameRateFormTest : public MPEGSettingsTest {};

// Several base rates can give the same result, and the expected pair is the one with the smaller
// divisor: 15 is 30 / 2 rather than 60 / 4, and 1 is 24 / 24 rather than 25 / 25 or 30 / 30. A
// rate above the highest base ends at 60 / 1, and a minus sign is dropped.
TEST_F(FrameRateFormTest, TypedRatesBecomeTheNearestBaseRateAndDivisor) {
    struct Case {
        const char* typed;
        uint32_t code, divisor;
        // The edit's text after conversion, which is the rate really chosen and not what was
        // typed: "100" turns into "60".
        const char* shown;
    };
    const Case cases[] = {
        {"15", 5, 2, "15"},       {"12", 2, 2, "12"},     {"29.97", 4, 1, "29.97"},
        {"100", 8, 1, "60"},      {"-15", 5, 2, "15"},    {"7.5", 5, 4, "7.5"},
        {"59.94", 7, 1, "59.94"}, {"1", 2, 24, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TMPEGConfig_FrameRateForm form(nullptr);
        form.FFrameRate = 1;  // 23.976: every typed text below differs from it
        form.DoShow();
        form.Video_FrameRateEdit->SetText(c.typed);
        // Typing only raises the flag. The base rate and divisor stay as they were until the text
        // is converted, which also lowers the flag.
        EXPECT_TRUE(form.FTextEdited);
        form.ConvertTypedText();
        EXPECT_FALSE(form.FTextEdited);
        EXPECT_EQ(form.Video_FrameRate1->SelectedObject(), c.code);
        EXPECT_EQ(form.Video_FrameRate2->Value(), c.divisor);
        EXPECT_EQ(form.Video_FrameRateEdit->Text(), c.shown);
    }
    // 0 is read as 0.0001 frames per second.
    uint32_t zeroCode = 0, zeroDivisor = 0, tinyCode = 0, tinyDivisor = 0;
    NearestFrameRateCode(0, zeroCode, zeroDivisor);
    NearestFrameRateCode(0.0001L, tinyCode, tinyDivisor);
    EXPECT_EQ(zeroCode, tinyCode);
    EXPECT_EQ(zeroDivisor, tinyDivisor);
}

TEST_F(FrameRateFormTest, OpeningOKAndReadOnly) {
    struct Case {
        // Packed rate the dialog starts from. 0x180002 has divisor 0x18 = 24 and code 2, hence 24
        // / 24 = 1. A code outside the table falls back to 30 with divisor 1, even when the high
        // half holds 9.
        uint32_t opened;
        const char* base;
        int64_t divisor;
        const char* result;
    };
    const Case cases[] = {
        {0x20004, "29.97", 2, "14.985"},
        {0x180002, "24", 24, "1"},
        {9, "30", 1, "30"},        // no such code
        {0x90000, "30", 1, "30"},  // code 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        TMPEGConfig_FrameRateForm form(nullptr);
        form.FFrameRate = c.opened;
        // The handler runs inside ShowModal, after the controls have been filled from FFrameRate,
        // so it sees the opened state first and then edits it.
        Application->AnswerNextModal([&](TForm&) {
            EXPECT_EQ(form.Video_FrameRate1->Text(), c.base);
            EXPECT_EQ(form.Video_FrameRate2->Value(), c.divisor);
            EXPECT_EQ(form.Video_FrameRateEdit->Text(), c.result);
            form.Video_FrameRate2->SetValue(3);
            EXPECT_TRUE(ClickComponent(form, "OKButton"));
        });
        EXPECT_EQ(form.ShowModal(), mrOk);
        uint32_t code = 0, divisor = 0;
        SplitFrameRateCode(form.FFrameRate, code, divisor);
        // Only the divisor was changed, so it is checked by splitting the packed result rather
        // than comparing whole numbers that differ from case to case.
        EXPECT_EQ(divisor, 3u);
    }

    TMPEGConfig_FrameRateForm readOnly(nullptr);
    readOnly.FFrameRate = 4;
    readOnly.FReadOnly = true;
    Application->AnswerNextModal([&](TForm&) {
        EXPECT_FALSE(readOnly.Video_FrameRate1->Enabled());
        EXPECT_FALSE(readOnly.Video_FrameRateEdit->Enabled());
        EXPECT_TRUE(ClickComponent(readOnly, "OKButton"));
    });
    // In read-only mode the OK button closes with mrCancel, so a caller that tests for mrOk takes
    // nothing over.
    EXPECT_EQ(readOnly.ShowModal(), mrCancel);
    EXPECT_EQ(readOnly.FFrameRate, 4u);
}

TEST_F(FrameRateFormTest, TextThatIsNoNumberKeepsTheDialogOpen) {
    // Apart from "fast", these are spellings the C library's number parsing accepts, so a
    // successful parse is not enough: the value must be finite too.
    for (const char* text : {"fast", "nan", "inf", "-Infinity", "NAN(1)"}) {
        SCOPED_TRACE(text);
        // The list belongs to the fixture and outlives each pass; without clearing it, the count
        // of one message below would fail from the second text on.
        errors.clear();
        TMPEGConfig_FrameRateForm form(nullptr);
        form.FFrameRate = 0x20005;
        Application->AnswerNextModal([&](TForm&) {
            form.Video_FrameRateEdit->SetText(text);
            EXPECT_TRUE(ClickComponent(form, "OKButton"));
            // mrNone keeps the modal loop running, which is what allows the second OK click in the
            // same handler.
            EXPECT_EQ(form.ModalResult(), mrNone);
            EXPECT_EQ(form.Video_FrameRateEdit->Text(), text);
            // The flag is cleared: the next OK keeps the selected base rate and divisor.
            EXPECT_TRUE(ClickComponent(form, "OKButton"));
        });
        EXPECT_EQ(form.ShowModal(), mrOk);
        EXPECT_EQ(form.FFrameRate, 0x20005u);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(text), std::string::npos);
    }
}

TEST_F(FrameRateFormTest, SettingsDialogTakesTheNewRate) {
    // An empty function is allowed here: LoadJob skips the setup and the job keeps its defaults.
    LoadJob({});
    TMPEGConfigForm settingsForm(nullptr, settings);
    settingsForm.FJob = &job;
    settingsForm.LoadControls();
    const int count = settingsForm.Video_FrameRate->Count();
    Application->AnswerNextModal([](TForm& f) {
        // The reference cast throws if some other dialog opens, so the answer cannot go to the
        // wrong form unnoticed.
        auto& form = dynamic_cast<TMPEGConfig_FrameRateForm&>(f);
        form.Video_FrameRateEdit->SetText("10");
        EXPECT_TRUE(ClickComponent(form, "OKButton"));
    });
    settingsForm.FrameRateButtonClick();
    // 10 fps is 30 / 3: divisor 3 above code 5.
    EXPECT_EQ(settingsForm.Video().FrameRate, 0x30005);
    // The list already has an entry for 10 fps, so that one is selected and no duplicate is added.
    EXPECT_EQ(settingsForm.Video_FrameRate->Count(), count);
    EXPECT_EQ(settingsForm.GOPstruct->Text().find(" (GOP for non-standard framerate)") !=
                  std::string::npos,
              true);
    // A rate the list lacks is appended.
    Application->AnswerNextModal([](TForm& f) {
        auto& form = dynamic_cast<TMPEGConfig_FrameRateForm&>(f);
        form.Video_FrameRateEdit->SetText("2");
        EXPECT_TRUE(ClickComponent(form, "OKButton"));
    });
    settingsForm.FrameRateButtonClick();
    EXPECT_EQ(settingsForm.Video_FrameRate->Count(), count + 1);
    // 2 fps is 24 / 12, and the entry names both the resulting rate and the base rate.
    EXPECT_EQ(settingsForm.Video_FrameRate->Text(), "2 fps (internally 24 fps)");
}

class RateControlFormTest : public MPEGSettingsTest {
  protected:
    // Reads the job while loading, so LoadJob and changes to the settings must come first. Each
    // call replaces the previous form, which leaves references from earlier calls dangling.
    TMPEGConfig_RateControlForm& Open(bool readOnly = false) {
        form = std::make_unique<TMPEGConfig_RateControlForm>(nullptr, settings);
        form->Job = &job;
        form->ReadOnly = readOnly;
        form->LoadRateControls();
        return *form;
    }
    // Declared in the derived class, so it is destroyed before the job and settings it refers to.
    std::unique_ptr<TMPEGConfig_RateControlForm> form;
};

// The two realtime modes share the page and help number of CBR and CQ but leave the caption empty.
TEST_F(RateControlFormTest, PageCaptionAndHelpFollowTheMode) {
    struct Case {
        TMPEGVideoEncoder_RateControlMode mode;
        const char* page;
        const char* caption;
        int help;
    };
    const Case cases[] = {
        {MPEGVideoEncoder_RateControlMode_CBR, "CBR", "Constant bitrate (CBR)", 38},
        {MPEGVideoEncoder_RateControlMode_VBR_2PASS, "VBR", "2-pass VBR(VBR)", 39},
        {MPEGVideoEncoder_RateControlMode_VBR_Manual, "MVBR", "Manual VBR (MVBR)", 40},
        {MPEGVideoEncoder_RateControlMode_VBR_Auto, "AVBR", "Automatic VBR (CQ_VBR)", 41},
        {MPEGVideoEncoder_RateControlMode_CQ, "CQ", "Constant quality (CQ)", 42},
        {MPEGVideoEncoder_RateControlMode_Realtime_CBR, "CBR", "", 38},
        {MPEGVideoEncoder_RateControlMode_Realtime_CQ, "CQ", "", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        LoadJob([&](TMPEGEncodeJob& j) { j.MPEG().Video().RateControlMode = c.mode; });
        TMPEGConfig_RateControlForm& f = Open();
        EXPECT_EQ(f.Notebook->ActivePage(), c.page);
        EXPECT_EQ(f.Caption(), c.caption);
        EXPECT_EQ(f.HelpContext(), c.help);
    }
}

TEST_F(RateControlFormTest, BitRateEditsUseTheUnitAndTheSettingsRange) {
    struct Case {
        // Bits per second in one displayed unit. With 1000, a stored 1152000 shows as 1152 and a
        // typed 4000 is stored as 4000000; with 1, text and stored value are the same.
        int32_t step;
        const char* shown;
        const char* typed;
        int32_t stored;
        const char* unit;
    };
    for (const Case& c : {Case{1000, "1152", "4000", 4000000, "kbits/sec"},
                          Case{1, "1152000", "4000", 4000, "bits/sec"}}) {
        SCOPED_TRACE(c.step);
        settings.MPEGVideoBitRateEditStep = c.step;
        LoadJob([](TMPEGEncodeJob& j) {
            j.MPEG().Video().CBR_BitRate = 1152000;
            j.MPEG().Video().MaxBitRate = 0;
            j.MPEG().Video().MinBitRate = 0;
        });
        TMPEGConfig_RateControlForm& f = Open();
        EXPECT_EQ(f.CBR_BitRate->Text(), c.shown);
        // The limits are in bits per second whichever unit is shown.
        EXPECT_EQ(f.CBR_BitRate->MaxValue(), 100000000);
        EXPECT_EQ(f.CBR_BitRate->MinValue(), 0);
        auto* unit = dynamic_cast<TLabel*>(FindComponentDeep(f, "CBR_BitRate_StepLabel"));
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->Caption(), c.unit);
        f.CBR_BitRate->SetText(c.typed);
        f.OKButtonClick();
        EXPECT_EQ(job.MPEG().Video().CBR_BitRate, c.stored);
    }
}

// A control that was not touched must not write its rounded view back. The slider can show only 63
// for a quality of 63.25, yet the job still holds 63.25 after OK.
TEST_F(RateControlFormTest, OKKeepsWhatTheControlsCannotShowAndWritesWhatChanged) {
    LoadJob([](TMPEGEncodeJob& j) {
        auto& v = j.MPEG().Video();
        v.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
        v.VBR_MultipassVBRAlgorithm = MPEGVideoEncoder_MultipassVBRAlgorithm_MultipassCQ;
        v.VBR_MaxPassCount = 3;
        v.VBR_Quality_P = 12.5;
        v.CQ_Quality = 63.25;
    });
    TMPEGConfig_RateControlForm& f = Open();
    EXPECT_EQ(f.CQ_Quality->Position(), 63);
    f.MVBR_CQ_Quality_B->SetValue(-40);
    f.VBR_AvgBitRate->SetValue(3000000);
    f.OKButtonClick();
    const auto& v = job.MPEG().Video();
    EXPECT_EQ(v.VBR_MultipassVBRAlgorithm, MPEGVideoEncoder_MultipassVBRAlgorithm_MultipassCQ);
    EXPECT_EQ(v.VBR_MaxPassCount, 3);
    EXPECT_DOUBLE_EQ(v.VBR_Quality_P, 12.5);
    EXPECT_DOUBLE_EQ(v.CQ_Quality, 63.25);
    EXPECT_DOUBLE_EQ(v.MVBR_Quality_B, -40);
    EXPECT_EQ(v.VBR_AvgBitRate, 3000000);
    // The quality slider and its edit follow each other.
    f.AVBR_QualityEdit->SetText("41.6");
    // Text is rounded to the nearest slider step, not cut off: 41.6 gives 42.
    EXPECT_EQ(f.AVBR_Quality->Position(), 42);
    f.AVBR_Quality->SetPosition(10);
    EXPECT_EQ(f.AVBR_QualityEdit->Value(), 10);
}

TEST_F(RateControlFormTest, LockedOrReadOnlyWritesNothing) {
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly);
        LoadJob([&](TMPEGEncodeJob& j) {
            // Exactly one lock is active per pass: the dialog's own flag in the first, the job's
            // lock on the mode in the second. Each has to be enough alone.
            j.MPEG().Video().RateControlMode_ReadOnly = !readOnly;
            j.MPEG().Video().CBR_BitRate = 2000000;
        });
        TMPEGConfig_RateControlForm& f = Open(readOnly);
        for (TControl* c : std::initializer_list<TControl*>{f.CBR_BitRate, f.VBR_MaxBitRate,
                                                            f.VBR_Quality_P, f.CQ_QualityEdit})
            EXPECT_FALSE(c->Enabled());
        // Set from code although the edit is disabled, so that OK has a differing value it must
        // refuse to write.
        f.CBR_BitRate->SetValue(3000000);
        f.OKButtonClick();
        EXPECT_EQ(job.MPEG().Video().CBR_BitRate, 2000000);
    }
    // A locked maximum alone leaves the other rates editable.
    LoadJob([](TMPEGEncodeJob& j) { j.MPEG().Video().MaxBitRate_ReadOnly = true; });
    TMPEGConfig_RateControlForm& f = Open();
    EXPECT_TRUE(f.CBR_BitRate->Enabled());
    EXPECT_FALSE(f.CQ_MaxBitRate->Enabled());
}

TEST_F(RateControlFormTest, SettingsDialogShowsTheNewBitRate) {
    LoadJob({});
    TMPEGConfigForm settingsForm(nullptr, settings);
    settingsForm.FJob = &job;
    settingsForm.LoadControls();
    Application->AnswerNextModal([](TForm& f) {
        auto& rates = dynamic_cast<TMPEGConfig_RateControlForm&>(f);
        rates.CBR_BitRate->SetValue(2500000);
        EXPECT_TRUE(ClickComponent(rates, "OKButton"));
    });
    settingsForm.RateControlButtonClick();
    EXPECT_EQ(settingsForm.Video().CBR_BitRate, 2500000);
    EXPECT_EQ(settingsForm.Video_CBR_BitRate->Value(), 2500000);
    // The settings dialog edits its own copy of the video settings. OK in the inner dialog reaches
    // that copy, while the job still has the default bit rate.
    EXPECT_EQ(job.MPEG().Video().CBR_BitRate, TMPEGVideoConfig().CBR_BitRate);
}

}  // namespace
