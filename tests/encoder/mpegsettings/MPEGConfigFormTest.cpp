// The MPEG settings dialog driven offscreen on jobs read from project files: showing, the
// stream-type coupling, frame rates, profiles, GOP pattern, VBV edit, locks, read-only mode,
// OK and Cancel, the matrix templates and the floating-point DCT box.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "Library/base/CPUFeatures.h"
#include "Library/encoders/EncoderFactory.h"
#include "Library/job/EncodeJobFile.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/mpegsettings/MatrixTemplates.h"
#include "platform/forms/FormsTesting.h"
#include "platform/vcl/Classes.h"
#include "tests/encoder/mpegsettings/MPEGSettingsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Most tests here fill the controls through Show and call the handlers directly, with no modal
// loop. The ones that need the full way through the dialog call EditJob with a queued answer.
class MPEGConfigFormTest : public MPEGSettingsTest {
  protected:
    void SetUp() override {
        MPEGSettingsTest::SetUp();
        form = std::make_unique<TMPEGConfigForm>(nullptr, settings);
    }
    void TearDown() override {
        // The form refers to the fixture's settings and, after Show, points at its job, so it goes
        // before the base class cleans up.
        form.reset();
        MPEGSettingsTest::TearDown();
    }
    // Loads the job and shows the dialog's controls as a showing does.
    void Show(bool readOnly = false) {
        // Job and mode are set before LoadControls, which fills the controls from them. Calling it
        // again on the same form reloads from the job, which drops edits that were not confirmed
        // with OK.
        form->FJob = &job;
        form->FReadOnly = readOnly;
        form->LoadControls();
    }
    std::unique_ptr<TMPEGConfigForm> form;
};

TEST_F(MPEGConfigFormTest, ShowingSetsCaptionAndPagesByOutputStreamType) {
    struct Case {
        TMPEGConfig_OutputStreamType type;
        bool video, audio, system;
    };
    const Case cases[] = {
        {MPEG_OutputStreamType_VideoOnly, true, false, false},
        {MPEG_OutputStreamType_AudioOnly, false, true, false},
        {MPEG_OutputStreamType_VideoAudio, true, true, false},
        {MPEG_OutputStreamType_System_VideoOnly, true, false, true},
        {MPEG_OutputStreamType_System_AudioOnly, false, true, true},
        {MPEG_OutputStreamType_System_VideoAudio, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        LoadJob([&](TMPEGEncodeJob& j) { j.MPEG().OutputStreamType = c.type; });
        Show();
        EXPECT_EQ(form->Caption(), "MPEG Setting");
        const auto tabs = TabVisibility(*form->PageControl);
        // The tabs stand in the order of four video pages, one audio page and one system page, so
        // the video flag is expected four times.
        EXPECT_EQ(tabs, (std::vector<bool>{c.video, c.video, c.video, c.video, c.audio, c.system}));
        // Hiding pages can change which one is active, so the form's help context is compared with
        // that of the page active now, not with a fixed number.
        EXPECT_EQ(form->HelpContext(), form->PageControl->ActivePage()->HelpContext());
    }
}

TEST_F(MPEGConfigFormTest, StreamTypeCouplingFollowsTheRulesAndTheLocks) {
    // Several cases start from AC-3 audio or pick it, which needs an encoder that offers the type.
    if (!IsAudioEncoderAvailable(MPEGAudioEncoder_StreamType_Dolby_AC3))
        GTEST_SKIP() << "this build has no AC-3 encoder";
    struct Case {
        const char* name;
        std::function<void(TMPEGEncodeJob&)> setup;
        std::function<void(TMPEGConfigForm&)> action;
        int video, audio, system;
    };
    // The starting point for the cases that step down to MPEG-1: all three types are set together,
    // so the job is consistent before the action.
    const auto mpeg2ac3 = [](TMPEGEncodeJob& j) {
        j.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
        j.MPEG().Audio().StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
        j.MPEG().System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_Program;
    };
    // The last three numbers are the expected types. For video 0 is MPEG-1 and 1 is MPEG-2; for
    // audio 1 is layer II, 3 AC-3 and 4 linear PCM; for the system 1 is MPEG-1 and 5 the MPEG-2
    // program stream. In the first case picking system 1 pulls video to 0 and audio to 1.
    const Case cases[] = {
        {"MPEG-1 system on MPEG-2 video with AC-3 audio", mpeg2ac3,
         [](TMPEGConfigForm& f) { Pick(*f.System_StreamType, 1); }, 0, 1, 1},
        {"the same with the video type locked",
         [&](TMPEGEncodeJob& j) {
             mpeg2ac3(j);
             // The lock holds the video at MPEG-2 while the coupling still moves the audio, which
             // is not locked, to layer II. The result is 1, 1, 1 instead of 0, 1, 1.
             j.MPEG().Video().StreamType_ReadOnly = true;
         },
         [](TMPEGConfigForm& f) { Pick(*f.System_StreamType, 1); }, 1, 1, 1},
        {"AC-3 audio under an MPEG-1 system", {},
         [](TMPEGConfigForm& f) { Pick(*f.Audio_StreamType, 3); }, 1, 3, 5},
        {"linear PCM keeps an MPEG-1 system", {},
         [](TMPEGConfigForm& f) { Pick(*f.Audio_StreamType, 4); }, 0, 4, 1},
        {"MPEG-2 video moves an MPEG-1 system to the program stream", {},
         [](TMPEGConfigForm& f) { Pick(*f.Video_StreamType, 1); }, 1, 1, 5},
        {"MPEG-1 video moves AC-3 audio to layer II", mpeg2ac3,
         [](TMPEGConfigForm& f) { Pick(*f.Video_StreamType, 0); }, 0, 1, 1},
        {"a locked system type stays", [](TMPEGEncodeJob& j) {
             // With the system type locked, choosing MPEG-2 video cannot move it to the program
             // stream. The user's choice stands and the system stays at 1.
             j.MPEG().System().StreamType_ReadOnly = true;
         },
         [](TMPEGConfigForm& f) { Pick(*f.Video_StreamType, 1); }, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadJob(c.setup);
        Show();
        c.action(*form);
        // The coupling must show in the controls right after the action. The job is compared after
        // OK, which is what carries the values over.
        EXPECT_EQ(form->Video_StreamType->SelectedObject(), c.video);
        EXPECT_EQ(form->Audio_StreamType->SelectedObject(), c.audio);
        EXPECT_EQ(form->System_StreamType->SelectedObject(), c.system);
        form->OKButtonClick();
        EXPECT_EQ(job.MPEG().Video().StreamType, c.video);
        EXPECT_EQ(job.MPEG().Audio().StreamType, c.audio);
        EXPECT_EQ(job.MPEG().System().StreamType, c.system);
        // Holds for all cases because each action changes at least one of the three types, even
        // where a lock stops part of the coupling.
        EXPECT_TRUE(form->FStreamTypeChanged);
    }
}

TEST_F(MPEGConfigFormTest, AspectRatioTranslatesBetweenMPEG1AndMPEG2WithTheVideoFormat) {
    // In MPEG-1 code 6 names both the shape and the 525-line system. MPEG-2 has just code 3 for
    // 16:9, so the NTSC part moves into the video format, and the way back combines the two into 6
    // again.
    LoadJob([](TMPEGEncodeJob& j) { j.MPEG().Video().AspectRatio = 6; });
    Show();
    EXPECT_EQ(form->Video_AspectRatio->Text(), "16:9 525 line (NTSC)");
    Pick(*form->Video_StreamType, 1);
    EXPECT_EQ(form->Video_AspectRatio->Text(), "16:9 Display");
    EXPECT_EQ(form->Video_VideoFormat->Text(), "NTSC");
    // Video() is the dialog's working copy. It follows the control at once, without OK.
    EXPECT_EQ(form->Video().AspectRatio, 3);
    Pick(*form->Video_StreamType, 0);
    EXPECT_EQ(form->Video_AspectRatio->Text(), "16:9 525 line (NTSC)");
    EXPECT_EQ(form->Video().AspectRatio, 6);
    // MPEG-2 only controls follow the type.
    EXPECT_FALSE(form->Video_ProfileAndLevel->Enabled());
    Pick(*form->Video_StreamType, 1);
    EXPECT_TRUE(form->Video_ProfileAndLevel->Enabled());
}

TEST_F(MPEGConfigFormTest, FrameRateListShowsForeignCodesAndPullDownTexts) {
    struct Case {
        const char* name;
        int32_t frameRate;
        int streamType, encodeMode;
        std::string text;
        int count;
    };
    // The upper 16 bits of a rate hold a divisor and the lower ones the rate code. 0x20004 is code
    // 4, 29.97 fps, divided by 2 = 14.985, and 0x50004 is 29.97 / 5 = 5.994. The latter is not
    // among the 19 items, so it is added and the count becomes 20.
    const Case cases[] = {
        {"a listed divided rate", 0x20004, 0, 0, "14.985 fps (internally 29.97 fps)", 19},
        {"a rate the list lacks", 0x50004, 0, 0, "5.994 fps (internally 29.97 fps)", 20},
        {"a plain rate", 3, 0, 0, "25 fps", 19},
        {"23.976 coded at 29.97 by pull-down", 1, 1, 2, "23.976 fps (internally 29.97 fps)", 19},
        {"24 coded at 30 by pull-down", 2, 1, 2, "24 fps (internally 30 fps)", 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadJob([&](TMPEGEncodeJob& j) {
            j.MPEG().Video().FrameRate = c.frameRate;
            j.MPEG().Video().StreamType = static_cast<TMPEGVideoEncoder_StreamType>(c.streamType);
            // The system type goes along with the video type, so the job starts with a pair that
            // the coupling rules let stand.
            j.MPEG().System().StreamType = c.streamType ? MPEGSystemEncoder_StreamType_MPEG2_Program
                                                        : MPEGSystemEncoder_StreamType_MPEG1;
            j.MPEG().Video().VideoEncodeMode =
                static_cast<TMPEGVideoEncoder_VideoEncodeMode>(c.encodeMode);
        });
        // A fresh dialog each time: the frame-rate list is filled once per dialog.
        form = std::make_unique<TMPEGConfigForm>(nullptr, settings);
        Show();
        EXPECT_EQ(form->Video_FrameRate->Text(), c.text);
        EXPECT_EQ(form->Video_FrameRate->Count(), c.count);
        form->OKButtonClick();
        // Pressing OK must give back the same code, divisor included, also for the rate that had
        // to be added to the list.
        EXPECT_EQ(job.MPEG().Video().FrameRate, c.frameRate);
    }
}

TEST_F(MPEGConfigFormTest, ProfileAndLevelOutsideTheCandidates) {
    struct Case {
        const char* name;
        int32_t profile, level;
        std::string text;
        int32_t storedProfile, storedLevel;
    };
    // The pair 5 and 8 is known but not among the offered ones, so it gets an item of its own. The
    // pair 99 and 99 has no meaning, and the first item, profile 4 at level 10, takes its place.
    const Case cases[] = {
        {"Simple Profile at Main Level is appended", 5, 8, "Simple Profile & Main Level", 5, 8},
        {"an unsupported pair takes the first item", 99, 99, "", 4, 10},
        {"a candidate", 4, 8, "Main Profile & Main Level (MP@ML)", 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadJob([&](TMPEGEncodeJob& j) {
            j.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
            j.MPEG().System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_Program;
            j.MPEG().Video().Profile = c.profile;
            j.MPEG().Video().Level = c.level;
        });
        Show();
        // An empty text marks the case where the shown wording is not checked. The stored pair
        // after OK still is.
        if (!c.text.empty()) {
            EXPECT_EQ(form->Video_ProfileAndLevel->Text(), c.text);
        }
        // Of the expected results only the first item has level 10, so the first item must be
        // selected in that case and in no other.
        EXPECT_EQ(form->Video_ProfileAndLevel->ItemIndex() == 0, c.storedLevel == 10);
        form->OKButtonClick();
        // Unlike a rate-control mode without an item, which OK leaves alone, an unsupported pair
        // is replaced in the job by the first item's values.
        EXPECT_EQ(job.MPEG().Video().Profile, c.storedProfile);
        EXPECT_EQ(job.MPEG().Video().Level, c.storedLevel);
    }
}

TEST_F(MPEGConfigFormTest, AnAudioTypeNotOfferedBecomesLayerIIAtShowing) {
    for (bool outside : {false, true}) {
        SCOPED_TRACE(outside);
        // One dialog serves both rounds, so the list of audio types has to follow this setting at
        // each showing and not just when the form is created.
        settings.UseMPEGAudioEncoder3 = outside;
        LoadJob([](TMPEGEncodeJob& j) {
            j.MPEG().Audio().StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer3;
        });
        Show();
        // 2 is layer III and 1 is layer II. Layer III is offered when the setting is on; otherwise
        // the job's type falls back to layer II.
        const int expected = outside ? 2 : 1;
        // The working copy has to change along with the control. If just the list showed layer II,
        // OK could still store the type that is not offered.
        EXPECT_EQ(form->Audio().StreamType, expected);
        EXPECT_EQ(form->Audio_StreamType->SelectedObject(), expected);
        EXPECT_EQ(form->Audio_StreamType->IndexOfObject(2) >= 0, outside);
    }
}

TEST_F(MPEGConfigFormTest, AudioRefreshKeepsWhatTheNewTypeAllows) {
    LoadJob([](TMPEGEncodeJob& j) {
        j.MPEG().Audio().SamplingFrequency = 44100;
        j.MPEG().Audio().BitRate = 224000;
    });
    Show();
    EXPECT_EQ(form->Audio_SamplingFrequency->Text(), "44100");
    // The job stores bits per second and the list shows thousands of them, so 224000 appears as
    // 224.
    EXPECT_EQ(form->Audio_BitRate->Text(), "224");
    // A rate above the new list's range is clamped to its largest entry.
    form->Audio().BitRate = 999000;
    // The list has no such rate, so it was written straight into the working copy. Changing the
    // type rebuilds the list, and the working copy must then agree with the selected item, the
    // last and largest.
    Pick(*form->Audio_StreamType, 0);
    EXPECT_EQ(form->Audio().BitRate, form->Audio_BitRate->SelectedObject());
    EXPECT_EQ(form->Audio_BitRate->ItemIndex(), form->Audio_BitRate->Count() - 1);
}

TEST_F(MPEGConfigFormTest, GOPPatternIsBuiltFromTheCountsAndCutAfterAThousandCharacters) {
    struct Case {
        int32_t i, p, b;
        bool closed;
        std::string pattern;
    };
    const Case cases[] = {
        {1, 2, 2, false, "BBIBBPBBP"},
        {1, 2, 2, true, "IBBPBBP"},
        {2, 1, 0, false, "IPIP"},
        {1, 0, 0, false, "I"},
        {0, 3, 3, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(BuildGOPPattern(c.i, c.p, c.b, c.closed), c.pattern);
    }
    const std::string longPattern = BuildGOPPattern(100, 20, 2, false);
    // Uncut, the pattern would have 100 * (2 + 1 + 20 * 3) = 6300 characters. It ends with 1001
    // characters of pattern and three dots, 1004 in all.
    EXPECT_EQ(longPattern.size(), 1004u);
    EXPECT_EQ(longPattern.substr(1001), "...");
    EXPECT_EQ(longPattern.substr(0, 6), "BBIBBP");

    LoadJob([](TMPEGEncodeJob& j) {
        auto& v = j.MPEG().Video();
        v.GOP_I_FrameCount = 1, v.GOP_P_FrameCount = 2, v.GOP_B_FrameCount = 2;
        v.FrameRate = 0x20004;
    });
    Show();
    // At a divided rate the text has no B pictures although the job's count is 2. The count itself
    // is kept: choosing 29.97 fps brings the full pattern back.
    EXPECT_EQ(form->GOPstruct->Text(), "IPP (GOP for non-standard framerate)");
    Pick(*form->Video_FrameRate, 4);
    EXPECT_EQ(form->GOPstruct->Text(), "BBIBBPBBP");
    form->Video_GOP_BitStreamForEdit->SetChecked(true);
    EXPECT_EQ(form->GOPstruct->Text(), "IBBPBBP");
    EXPECT_TRUE(ClickComponent(*form, "GOPButton_IP_Only"));
    // The button sets P to 14 and B to 0 and leaves the single I, which gives a GOP of 15
    // pictures.
    EXPECT_EQ(form->Video_GOP_P_FrameCount->Value(), 14);
    EXPECT_EQ(form->Video_GOP_B_FrameCount->Value(), 0);
    EXPECT_EQ(form->GOPstruct->Text(), "IPPPPPPPPPPPPPP");
}

TEST_F(MPEGConfigFormTest, VBVEditShowsAutomaticAndKeepsEvenSizes) {
    LoadJob([](TMPEGEncodeJob& j) { j.MPEG().Video().VBVBufferSize = 0; });
    Show();
    TQySpinEdit& vbv = *form->Video_VBVBufferSize;
    // 0 stands for a size chosen by the encoder, and the gray text sets it apart from a size the
    // user typed.
    EXPECT_EQ(vbv.Text(), "0 (automatic)");
    EXPECT_EQ(vbv.Font().Color(), clGrayText);
    struct Case {
        const char* typed;
        int64_t value;
    };
    // Value reads the leading number, ignoring blanks and a trailing unit, and takes text without
    // a number as 0. Odd sizes become even ones, so 7 reads as 8.
    for (const Case& c : {Case{"7", 8}, Case{"10 (KB)", 10}, Case{"abc", 0}, Case{" 224 ", 224}}) {
        SCOPED_TRACE(c.typed);
        vbv.SetText(c.typed);
        EXPECT_EQ(vbv.Value(), c.value);
    }
    vbv.SetText("45");
    // Leaving the edit rewrites its text with the even size. 45 goes down to 44 while 7 went up to
    // 8: both fit halving with a half rounded to the even number, 22.5 to 22 and 3.5 to 4.
    form->VBVBufferExit();
    EXPECT_EQ(vbv.Text(), "44");
    EXPECT_EQ(vbv.Font().Color(), clWindowText);
    form->OKButtonClick();
    // The edit works in KB and the job in bytes, so 44 is stored as 45056.
    EXPECT_EQ(job.MPEG().Video().VBVBufferSize, 44 * 1024);
}

TEST_F(MPEGConfigFormTest, OKKeepsStoredValuesTheControlsCannotShow) {
    LoadJob([](TMPEGEncodeJob& j) {
        auto& v = j.MPEG().Video();
        v.VBVBufferSize = 1000000;  // not a whole KB
        v.RateControlMode = MPEGVideoEncoder_RateControlMode_Realtime_CBR;
        v.GOP_P_FrameCount = 12345;  // beyond the edit's range
    });
    Show();
    // The realtime mode has no item: the first one (CBR) is shown.
    EXPECT_EQ(form->Video_RateControlMode->ItemIndex(), 0);
    // None of the three controls can show its stored value, so OK must not write back what they
    // show. The buffer size, for example, lies between 976 and 977 KB, and 976 KB would come back
    // as 999424 bytes.
    form->OKButtonClick();
    EXPECT_EQ(form->ModalResult(), mrOk);
    EXPECT_EQ(job.MPEG().Video().VBVBufferSize, 1000000);
    EXPECT_EQ(job.MPEG().Video().RateControlMode, MPEGVideoEncoder_RateControlMode_Realtime_CBR);
    EXPECT_EQ(job.MPEG().Video().GOP_P_FrameCount, 12345);
    // Showing CBR in place of the realtime mode does not count as a change of the stream type, and
    // no type was touched.
    EXPECT_FALSE(form->FStreamTypeChanged);
}

TEST_F(MPEGConfigFormTest, CancelAndUnchangedOKLeaveTheProjectByteIdentical) {
    LoadJob([](TMPEGEncodeJob& j) {
        // Three values from different parts of the job are set before the comparison, so a dialog
        // that reset one of them to another value would change the project text.
        j.MPEG().Video().QuantizeMatrix_NonIntra[5] = 77;
        j.MPEG().System().CommentText = "made here";
        j.SourceList[0].Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_Center;
    });
    const std::string before = ProjectText(job);
    // EditJob is used here instead of Show, so that loading, the modal loop and closing are all
    // part of what must leave the job alone.
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "CancelButton")); });
    EXPECT_EQ(form->EditJob(nullptr, job, false), mrCancel);
    EXPECT_EQ(ProjectText(job), before);
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "OKButton")); });
    EXPECT_EQ(form->EditJob(nullptr, job, false), mrOk);
    EXPECT_EQ(ProjectText(job), before);
    // What the user changed and cancelled is gone at the next showing.
    Show();
    // The edit stays in the control, since OK is not pressed. The next Show must overwrite it with
    // the job's count, which has to be other than 7 for the check to mean anything.
    form->Video_GOP_I_FrameCount->SetValue(7);
    Show();
    EXPECT_EQ(form->Video_GOP_I_FrameCount->Value(), job.MPEG().Video().GOP_I_FrameCount);
}

TEST_F(MPEGConfigFormTest, StreamTypeChangeRenamesTheOutputExtension) {
    LoadJob([](TMPEGEncodeJob& j) { j.OutputFileName = "/out/movie.mpg"; });
    Show();
    Pick(*form->System_StreamType, 5);
    // Linear PCM is chosen now because it decides the later extension: while the output is a
    // system stream the name stays .mpg, and once the output is audio alone it becomes .wav.
    Pick(*form->Audio_StreamType, 4);
    form->OKButtonClick();
    EXPECT_TRUE(form->FStreamTypeChanged);
    ApplyStreamTypeExtension(form->FStreamTypeChanged, job);
    EXPECT_EQ(job.OutputFileName, "/out/movie.mpg");
    // The output type is set in the job directly, without the dialog, so the flag is passed as
    // true by hand.
    job.MPEG().OutputStreamType = MPEG_OutputStreamType_AudioOnly;
    ApplyStreamTypeExtension(true, job);
    EXPECT_EQ(job.OutputFileName, "/out/movie.wav");
    ApplyStreamTypeExtension(false, job);
    EXPECT_EQ(job.OutputFileName, "/out/movie.wav");
}

TEST_F(MPEGConfigFormTest, EveryLockItemDisablesItsControlAndTravelsInTheSettings) {
    LoadJob({});
    Show();
    // The item number links a menu command to the setting it locks. It travels in the Tag of the
    // two menu items, and the labels carry the same numbers.
    struct Case {
        int item;
        const char* control;
    };
    const Case cases[] = {
        {0, "Video_StreamType"},        {1, "Video_Height"},
        {2, "Video_AspectRatio"},       {3, "Video_FrameRate"},
        {4, "Video_RateControlMode"},   {5, "Video_VBVBufferSize"},
        {11, "Video_GOP_I_FrameCount"}, {12, "Video_GOP_P_FrameCount"},
        {13, "Video_GOP_B_FrameCount"}, {14, "Video_GOP_SeqHeaderInterval"},
        {15, "Video_GOP_MaxFrameCount"}, {16, "Video_GOP_BitStreamForEdit"},
        {17, "Video_Quant_non_intra_matrix"}, {18, "MatrixComboBox"},
        {19, "Audio_StreamType"},       {20, "Audio_SamplingFrequency"},
        {21, "Audio_ChannelMode"},      {22, "Audio_BitRate"},
        {23, "Audio_EmphasisType"},     {24, "System_StreamType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // The cast gives null both for a name that is not found and for a component that is not a
        // control, so one check covers both.
        auto* control = dynamic_cast<TControl*>(FindComponentDeep(*form, c.control));
        ASSERT_NE(control, nullptr);
        // The menu handler takes the item from the Tag, so it must be set before the click. In the
        // program the label button does this.
        form->LockMenuItem->SetTag(c.item);
        form->LockMenuClick();
        EXPECT_TRUE(form->IsItemLocked(c.item));
        EXPECT_FALSE(control->Enabled());
        form->UnlockMenuItem->SetTag(c.item);
        // Unlocking asks for confirmation, and the answer must be waiting before the handler opens
        // the question. Locking asks nothing.
        Application->AnswerNextModal([](TForm& f) {
            EXPECT_EQ(f.Caption(), "Unlock");
            EXPECT_TRUE(ClickComponent(f, "Yes"));
        });
        form->UnlockMenuClick();
        EXPECT_FALSE(form->IsItemLocked(c.item));
        EXPECT_TRUE(control->Enabled());
    }
    // Locks are settings: OK stores them and the next showing applies them.
    form->LockMenuItem->SetTag(22);
    // Item 22 is the audio bit rate. Its lock must first reach the job through OK and then disable
    // the control when the job is shown again.
    form->LockMenuClick();
    form->OKButtonClick();
    EXPECT_TRUE(job.MPEG().Audio().BitRate_ReadOnly);
    Show();
    EXPECT_FALSE(form->Audio_BitRate->Enabled());
}

TEST_F(MPEGConfigFormTest, LockEdgeCases) {
    // Width and height share item 1. Just one of the two flags is set here, and that is enough for
    // the item to count as locked and for the width to be disabled too.
    LoadJob([](TMPEGEncodeJob& j) { j.MPEG().Video().Height_ReadOnly = true; });
    Show();
    EXPECT_TRUE(form->IsItemLocked(1));
    EXPECT_FALSE(form->Video_Width->Enabled());
    form->LockMenuItem->SetTag(1);
    // Locking the item sets both flags, so a job that had just its height locked leaves here with
    // the pair locked.
    form->LockMenuClick();
    EXPECT_TRUE(form->Video().Width_ReadOnly);
    EXPECT_TRUE(form->Video().Height_ReadOnly);

    // Unlocking what is not locked asks nothing (an unanswered question would fail the test).
    form->UnlockMenuItem->SetTag(5);
    form->UnlockMenuClick();
    EXPECT_FALSE(form->IsItemLocked(5));

    // Any answer but Yes keeps the lock.
    form->UnlockMenuItem->SetTag(1);
    // The answer No closes the question, and the item must still be locked afterwards.
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "No")); });
    form->UnlockMenuClick();
    EXPECT_TRUE(form->IsItemLocked(1));

    // Item numbers above 24 are ignored.
    form->SetItemLock(25, true);

    // The label button pops the menu up with its number.
    auto* label = dynamic_cast<TQyLabelButton*>(FindComponentDeep(*form, "Audio_ChannelModeLabel"));
    ASSERT_NE(label, nullptr);
    int popups = 0;
    // The handler counts the popups in place of a user looking at the menu.
    form->LockPopupMenu->OnPopup = [&](TObject*) { ++popups; };
    form->LabelButtonClick(label);
    EXPECT_EQ(popups, 1);
    // Both menu items must carry the label's number, 21 for the channel mode, or the next Lock or
    // Unlock would act on the item used before.
    EXPECT_EQ(form->LockMenuItem->Tag(), 21);
    EXPECT_EQ(form->UnlockMenuItem->Tag(), 21);

    // The bit-rate label shares item 4 with the rate-control label; the closed-GOP box has 16.
    EXPECT_EQ(form->Video_CBR_BitRateLabel->Tag(), 4);
    EXPECT_EQ(form->Video_GOP_BitStreamForEdit->Tag(), 16);
}

TEST_F(MPEGConfigFormTest, ReadOnlyModeBrowsesAndRefusesEveryEdit) {
    LoadJob({});
    const std::string before = ProjectText(job);
    Show(true);
    EXPECT_EQ(form->Caption(), "MPEG Setting (Browsing only during encoding)");
    for (const char* name : {"Video_StreamType", "Video_Width", "Audio_BitRate", "System_Comment",
                             "Video_Quant_intra_matrix", "GOPButton_Default"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(dynamic_cast<TControl*>(FindComponentDeep(*form, name))->Enabled());
    }
    // The filter list and the setting buttons stay usable for browsing.
    EXPECT_TRUE(form->Video_FilterList->Enabled());
    EXPECT_TRUE(form->Video_RateControlButton->Enabled());

    // The handlers are called directly because they must refuse on their own by throwing, however
    // they are reached. Doing nothing without a message counts as a failure.
    for (const auto& command : std::vector<std::function<void()>>{
             [&] { form->LockMenuClick(); }, [&] { form->UnlockMenuClick(); },
             [&] { form->FilterListDblClick(); }}) {
        try {
            command();
            ADD_FAILURE() << "no refusal";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Can not edit setting because it is currently encoding.");
        }
    }
    // This goes the way of a user's click, where the exception does not come back to the caller
    // but is reported, so the message is looked for in errors. The tick and the filter's setting
    // must both stay off.
    form->Video_FilterList->ToggleByUser(2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Can not edit setting because it is currently encoding.");
    EXPECT_FALSE(form->Video_FilterList->Checked(2));
    EXPECT_FALSE(form->Source().Video.EnableGhostReduction);

    // In this mode OK ends the dialog with mrCancel, so the caller does not take the job for
    // edited.
    form->OKButtonClick();
    EXPECT_EQ(form->ModalResult(), mrCancel);
    EXPECT_FALSE(form->FStreamTypeChanged);
    EXPECT_EQ(ProjectText(job), before);
}

TEST_F(MPEGConfigFormTest, MatrixGridsFollowTheTemplates) {
    LoadJob({});
    Show();
    TStringGrid& intra = *form->Video_Quant_intra_matrix;
    TStringGrid& nonIntra = *form->Video_Quant_non_intra_matrix;
    // A copy, not a reference: saving a template below adds to the list, which may move its
    // elements.
    const TQuantizeMatrixTemplate first = settings.MatrixTemplates[0];
    WriteMatrixGrid(intra, first.Intra.data());
    WriteMatrixGrid(nonIntra, first.NonIntra.data());
    // A user's edit of a cell synchronises the list.
    ASSERT_TRUE(intra.EditCell(3, 3, intra.Cells(3, 3)));
    // Entering the same value again is enough. The grids were filled from the first template by
    // code, and the edit makes the dialog compare them with the templates and select the one that
    // matches.
    EXPECT_EQ(form->MatrixComboBox->SelectedObject(), 0);
    EXPECT_TRUE(form->DeleteMatrixButton->Enabled());
    // One differing cell in either grid means that no template matches. Nothing is selected then,
    // and there is nothing to delete.
    ASSERT_TRUE(nonIntra.EditCell(7, 7, "1"));
    EXPECT_EQ(form->MatrixComboBox->ItemIndex(), -1);
    EXPECT_FALSE(form->DeleteMatrixButton->Enabled());

    // Save asks for a name and selects the new template.
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_EQ(f.Caption(), "Save template");
        dynamic_cast<TEdit*>(f.FindComponent("Edit"))->SetText("Mine");
        EXPECT_TRUE(ClickComponent(f, "OK"));
    });
    form->SaveMatrixButtonClick();
    // The new template goes to the end of the list, which the deletion below relies on when it
    // picks the last index.
    ASSERT_EQ(settings.MatrixTemplates.back().Name, "Mine");
    EXPECT_EQ(form->MatrixComboBox->Text(), "Mine");

    // A built-in template is refused with its shown name.
    Pick(*form->MatrixComboBox, 0);
    // Cells takes the column first and the matrix is stored row by row, so cell (1, 0) is entry 1.
    // Reading it shows that choosing a template fills the grid again.
    EXPECT_EQ(intra.Cells(1, 0), std::to_string(first.Intra[1]));
    try {
        form->DeleteMatrixButtonClick();
        ADD_FAILURE() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Can not delete template '" + GetMatrixTemplateName(first) + "' .");
    }
    // The user's own one goes after OK in the question.
    const size_t count = settings.MatrixTemplates.size();
    // The items carry the index into the settings' templates, so count - 1 is the one just saved.
    Pick(*form->MatrixComboBox, static_cast<int64_t>(count - 1));
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_EQ(f.Caption(), "Delete template");
        EXPECT_TRUE(ClickComponent(f, "OK"));
    });
    form->DeleteMatrixButtonClick();
    EXPECT_EQ(settings.MatrixTemplates.size(), count - 1);

    // Selecting another cell of the intra grid and OK both force the DC entry to 8.
    intra.SetCells(0, 0, "30");
    // Setting a cell from code does not correct it. The correction comes with the move to another
    // cell.
    intra.SelectCell(2, 1);
    EXPECT_EQ(intra.Cells(0, 0), "8");
    intra.SetCells(0, 0, "30");
    // OK must make the same correction by itself, since here no other cell is selected after the
    // 30 was written.
    form->OKButtonClick();
    EXPECT_EQ(job.MPEG().Video().QuantizeMatrix_Intra[0], 8);
}

TEST_F(MPEGConfigFormTest, TheDCEntryPutBackTo8SelectsTheTemplateItMatches) {
    LoadJob({});
    Show();
    TStringGrid& intra = *form->Video_Quant_intra_matrix;
    const TQuantizeMatrixTemplate first = settings.MatrixTemplates[0];
    // The test needs a template with 8 in this entry, for otherwise the corrected grid could not
    // match it again.
    ASSERT_EQ(first.Intra[0], 8);
    for (const bool byExit : {false, true}) {
        SCOPED_TRACE(byExit ? "leaving the grid" : "selecting another cell");
        // Both grids are filled again in each round, so the second way of leaving the cell starts
        // from the full template too.
        WriteMatrixGrid(intra, first.Intra.data());
        WriteMatrixGrid(*form->Video_Quant_non_intra_matrix, first.NonIntra.data());
        ASSERT_TRUE(intra.EditCell(0, 0, "30"));  // no template has 30 there
        EXPECT_EQ(form->MatrixComboBox->ItemIndex(), -1);
        if (byExit)
            intra.OnExit(&intra);
        else
            intra.SelectCell(2, 1);
        EXPECT_EQ(intra.Cells(0, 0), "8");
        // The correction has to be followed by a new comparison with the templates. Without it the
        // cell would show 8 while the list and the Delete button stayed as they were for the 30.
        EXPECT_EQ(form->MatrixComboBox->SelectedObject(), 0);
        EXPECT_TRUE(form->DeleteMatrixButton->Enabled());
    }
}

TEST_F(MPEGConfigFormTest, MatrixCellsAreReadAsClampedIntegers) {
    TStringGrid intra(nullptr), nonIntra(nullptr);
    // These grids belong to no dialog, so they get their 8 by 8 size here.
    intra.SetColCount(8), intra.SetRowCount(8), nonIntra.SetColCount(8), nonIntra.SetRowCount(8);
    struct Case {
        const char* text;
        uint8_t value;
    };
    // Text that is no number, the empty cell included, reads as 16. Numbers are limited to the
    // range of a byte, so 300 becomes 255 and -4 becomes 0, and blanks around a number are
    // ignored.
    for (const Case& c : {Case{"abc", 16}, Case{"300", 255}, Case{"-4", 0}, Case{" 42 ", 42},
                          Case{"", 16}}) {
        SCOPED_TRACE(c.text);
        intra.SetCells(5, 2, c.text);
        TQuantizeMatrixTemplate result;
        ReadMatrixGrids(intra, nonIntra, result);
        // Column 5 in row 2 is entry 5 + 8 * 2 = 21.
        EXPECT_EQ(result.Intra[5 + 8 * 2], c.value);
    }
    struct NameCase {
        const char* name;
        const char* shown;
    };
    // Known names starting with $$ are translated for display, and a user's own name is shown as
    // it is.
    for (const NameCase& c : {NameCase{"$$default", "Default"},
                              NameCase{"$$MPEG_Standard", "MPEG standard"},
                              NameCase{"$$CG_ANIMATION", "CG/Animation"}, NameCase{"Mine", "Mine"}})
        EXPECT_EQ(GetMatrixTemplateName({c.name}), c.shown);
}

TEST_F(MPEGConfigFormTest, FloatingPointDCTBoxIsTriStateWhileSSEIsActive) {
    if (!(ActiveCPUFlags() & cpu::kSSE)) GTEST_SKIP() << "SSE is masked";
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        LoadJob([&](TMPEGEncodeJob& j) { j.MPEG().Video().UseFloatDCT = stored; });
        Show();
        TCheckBox& box = *form->Video_UseFloatDCT;
        EXPECT_EQ(box.Caption(), "Use floating point DCT (While using SSE, always ON)");
        // A stored false appears grayed instead of unchecked, because with SSE the floating-point
        // DCT is in use anyway.
        EXPECT_EQ(box.State(), stored ? cbChecked : cbGrayed);
        // A click moves between checked and grayed, skipping the unchecked state. Two clicks lead
        // back to the start.
        EXPECT_TRUE(ClickComponent(*form, "Video_UseFloatDCT"));
        EXPECT_EQ(box.State(), stored ? cbGrayed : cbChecked);
        EXPECT_TRUE(ClickComponent(*form, "Video_UseFloatDCT"));
        EXPECT_EQ(box.State(), stored ? cbChecked : cbGrayed);
        form->OKButtonClick();
        // Grayed must be stored as false. If OK took it for checked, a job would change its
        // setting just by being edited on a machine with SSE.
        EXPECT_EQ(job.MPEG().Video().UseFloatDCT, stored);
    }
}

}  // namespace
