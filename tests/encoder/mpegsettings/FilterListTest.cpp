// The filter list of the settings dialog on a job whose source ffmpeg made: check marks and
// captions from the job, follow-up rules with the frame-rate follow-up, read-only refusals,
// hints, and the filter dialogs connected at run time.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "Library/core/FrameRate.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/mpegsettings/FilterInfo.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/mpegsettings/MPEGSettingsTestSupport.h"

namespace {

using Video = TMPEGEncodeJob_Source_Video;

// The enum values double as positions in the list and in FilterInfoClasses(), so their order and
// the order of the entries must stay the same.
int Index(TFilterKind kind) { return static_cast<int>(kind); }

class FilterListTest : public MPEGSettingsTest {
  protected:
    // A missing ffmpeg skips the test with form still null, which TearDown copes with. A failed
    // ffmpeg run is a fatal failure instead, and the test body does not run.
    void SetUp() override {
        MPEGSettingsTest::SetUp();
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
        clip = folder.File("clip.avi");
        // Half a second at 30000/1001 frames per second, about 15 frames. The source rate matters,
        // as the frame-rate follow-ups start from it. -nostdin keeps ffmpeg from reading the
        // terminal of the test run.
        const int status = std::system(
            ("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
             "testsrc2=size=320x240:rate=30000/1001:duration=0.5 -c:v mjpeg '" + clip + "'")
                .c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        form = std::make_unique<TMPEGConfigForm>(nullptr, settings);
    }
    void TearDown() override {
        // Connected dialogs are not tied to one form and would last into the next test, where a
        // handler that captured a local by reference would point to a dead variable. An empty
        // function disconnects each of the eleven entries.
        for (int i = 0; i < 11; ++i) SetFilterDialog(static_cast<TFilterKind>(i), {});
        form.reset();
        MPEGSettingsTest::TearDown();
    }
    // Loads a fresh job and shows it in the existing form. The clip name is set before setup runs,
    // so a test can replace it, as the unreadable-source case does. LoadControls comes last
    // because it reads FJob and FReadOnly.
    void Show(const std::function<void(Video&)>& setup, bool readOnly = false) {
        LoadJob([&](TMPEGEncodeJob& j) {
            j.SourceList[0].Video.SourceFileName = clip;
            if (setup) setup(j.SourceList[0].Video);
        });
        form->FJob = &job;
        form->FReadOnly = readOnly;
        form->LoadControls();
    }
    // Asks the form for its source on each call, so the result is current after Show has loaded
    // another job.
    Video& Work() { return form->Source().Video; }
    std::string clip;
    std::unique_ptr<TMPEGConfigForm> form;
};

TEST_F(FilterListTest, EntriesShowTheJobsSwitchesAndCaptions) {
    // Deinterlace and the automatic inverse telecine get a mode but are not switched on. Their
    // captions must show the mode all the same, while their check marks stay off.
    Show([](Video& v) {
        v.EnableNoiseReduction = true;
        v.Deinterlace = VideoFilter_Deinterlace_Field_Double;
        v.DeinterlaceEx.AutoProcess = true;
        v.DeinterlaceEx.AutoType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_60fps_Simple;
        v.NoConvertFrameRate = true;
    });
    TCheckListBox& list = *form->Video_FilterList;
    ASSERT_EQ(list.Count(), 11);
    EXPECT_EQ(list.ItemIndex(), 0);
    const std::vector<std::string> captions = {
        "Source range", "Inverse telecine (Convert to 60 fps : Simple)", "Ghost reduction",
        "Noise reduction", "Sharpen edge", "Simple color correction", "Custom color correction",
        "Deinterlace (Double (field))", "Clip frame", "3:2 pulldown", "Do not convert the framerate"};
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.Items(i), captions[static_cast<size_t>(i)]);
        EXPECT_EQ(list.Checked(i), i == Index(TFilterKind::NoiseReduction) ||
                                       i == Index(TFilterKind::NoConvertFrameRate));
    }
    // A manual pattern shows as the user's setting.
    Work().DeinterlaceEx.AutoProcess = false;
    // With AutoProcess off, one pattern entry is enough for the caption to change. The job is
    // altered behind the form's back here, so the list needs an explicit refresh.
    Work().DeinterlaceEx.Add({0, VideoFilter_Deinterlace_None, 0});
    form->RefreshFilterList();
    EXPECT_EQ(list.Items(1), "Inverse telecine (User setting)");
}

TEST_F(FilterListTest, TogglesRunTheirFollowUpRules) {
    // One case is a job prepared by setup, the one entry the user toggles, the switches expected
    // afterwards and the resulting frame rate code.
    struct Case {
        const char* name;
        std::function<void(Video&)> setup;
        TFilterKind entry;
        std::function<void(Video&)> check;
        int32_t frameRate;  // the dialog's frame rate afterwards
    };
    // A frame rate of 3 means that the toggle left the earlier pick alone. The pull-down case
    // looks up the code for 1.25 times the source rate, 29.97 * 1.25 or about 37.46 frames per
    // second, instead of fixing a number.
    const Case cases[] = {
        {"inverse telecine on with a field-rate deinterlace",
         [](Video& v) {
             v.EnableDeinterlace = true;
             v.Deinterlace = VideoFilter_Deinterlace_Field_Double;
         },
         TFilterKind::DeinterlaceEx,
         [](Video& v) {
             // Inverse telecine and a field-rate deinterlace do not stay on together: switching on
             // the first clears the second.
             EXPECT_TRUE(v.DeinterlaceEx.Enabled);
             EXPECT_FALSE(v.EnableDeinterlace);
         },
         1},
        {"field-rate deinterlace off",
         [](Video& v) {
             v.EnableDeinterlace = true;
             v.Deinterlace = VideoFilter_Deinterlace_Field_Double;
             v.DeinterlaceEx.Enabled = true;
             v.Enable32Pulldown = true;
         },
         TFilterKind::Deinterlace,
         [](Video& v) {
             // Switching the field-rate deinterlace off takes inverse telecine and 3:2 pull-down
             // with it, and the frame rate is picked anew.
             EXPECT_FALSE(v.EnableDeinterlace);
             EXPECT_FALSE(v.DeinterlaceEx.Enabled);
             EXPECT_FALSE(v.Enable32Pulldown);
         },
         4},
        {"3:2 pull-down on",
         {},
         TFilterKind::Pulldown32,
         [](Video& v) { EXPECT_TRUE(v.Enable32Pulldown); },
         static_cast<int32_t>(FindFrameRateCode(30000.0L / 1001 * 1.25L))},
        {"custom color correction on",
         [](Video& v) { v.ColorCorrection.Enabled = true; },
         TFilterKind::CustomColorCorrection,
         [](Video& v) {
             // The custom and the simple color correction replace each other, so the one that was
             // on goes off.
             EXPECT_TRUE(v.ColorCorrection.EnableCustom);
             EXPECT_FALSE(v.ColorCorrection.Enabled);
         },
         3},
        {"source range with automatic inverse telecine",
         [](Video& v) {
             v.DeinterlaceEx.Enabled = true;
             v.DeinterlaceEx.AutoProcess = true;
         },
         TFilterKind::SourceRange,
         [](Video& v) {
             // Automatic inverse telecine survives a change of the source range; in the next case
             // the same toggle switches a manual pattern off.
             EXPECT_TRUE(v.SourceRange.Enabled);
             EXPECT_TRUE(v.DeinterlaceEx.Enabled);
         },
         3},
        {"source range with a manual pattern",
         [](Video& v) {
             v.DeinterlaceEx.Enabled = true;
             v.DeinterlaceEx.Add({0, VideoFilter_Deinterlace_None, 0});
         },
         TFilterKind::SourceRange,
         [](Video& v) {
             EXPECT_TRUE(v.SourceRange.Enabled);
             EXPECT_FALSE(v.DeinterlaceEx.Enabled);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show([&](Video& v) {
            // The pull-down case has no setup, and calling an empty std::function throws. Show
            // cannot catch this, because the lambda it receives is never empty.
            if (c.setup) c.setup(v);
        });
        // A frame rate the follow-ups would never pick, so that a pick shows.
        Pick(*form->Video_FrameRate, 3);
        // Toggles as a user does, so the follow-up rules run; setting the job's switch directly
        // would not test them.
        form->Video_FilterList->ToggleByUser(Index(c.entry));
        c.check(Work());
        EXPECT_EQ(form->Video().FrameRate, c.frameRate);
        // The refresh shows every switch as the job now holds it.
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(form->Video_FilterList->Checked(i),
                      FilterInfoClasses()[static_cast<size_t>(i)]->GetEnabled(form->Source()));
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(FilterListTest, FollowUpsRespectTheFrameRateLockAndSwallowTheirErrors) {
    Show([](TMPEGEncodeJob_Source_Video& v) {
        v.EnableDeinterlace = true;
        v.Deinterlace = VideoFilter_Deinterlace_Field_DoubleEx;
    });
    // The tag tells LockMenuClick which choice was made. With 3 the frame rate is held: the 3
    // picked below stays through a pull-down toggle that moved it in the previous test.
    form->LockMenuItem->SetTag(3);
    form->LockMenuClick();
    Pick(*form->Video_FrameRate, 3);
    form->Video_FilterList->ToggleByUser(Index(TFilterKind::Pulldown32));
    EXPECT_TRUE(Work().Enable32Pulldown);
    // The lock holds only the frame rate; the rule that pull-down clears a field-rate deinterlace
    // still applies.
    EXPECT_FALSE(Work().EnableDeinterlace);
    EXPECT_EQ(form->Video_FrameRate->SelectedObject(), 3);

    // A source that cannot be read: the toggle is done, the frame rate stays.
    Show([](Video& v) { v.SourceFileName = "/nonexistent/clip.avi"; });
    Pick(*form->Video_FrameRate, 3);
    form->Video_FilterList->ToggleByUser(Index(TFilterKind::Pulldown32));
    EXPECT_TRUE(Work().Enable32Pulldown);
    EXPECT_EQ(form->Video().FrameRate, 3);
    // Reading the source fails inside the follow-up, and the failure must not reach the user as an
    // error message.
    EXPECT_TRUE(errors.empty());
}

TEST_F(FilterListTest, ConnectedDialogsEditTheirEntries) {
    Show({});
    // Entries without a dialog do nothing on a double click.
    for (TFilterKind kind : {TFilterKind::Pulldown32, TFilterKind::NoConvertFrameRate,
                             TFilterKind::GhostReduction}) {
        form->Video_FilterList->SetItemIndex(Index(kind));
        form->FilterListDblClick();
    }
    // With no dialog connected, a double click must not switch the entry on either.
    EXPECT_FALSE(Work().Enable32Pulldown);
    EXPECT_FALSE(Work().EnableGhostReduction);

    int shown = 0;
    // Returning true stands for OK in the dialog, and the list then switches the entry on. The
    // counter shows that a single Return key opens the dialog exactly once.
    SetFilterDialog(TFilterKind::GhostReduction, [&](TMPEGEncodeJob&, TMPEGEncodeJob_Source&) {
        ++shown;
        return true;
    });
    form->Video_FilterList->SetItemIndex(Index(TFilterKind::GhostReduction));
    SendKey(*form->Video_FilterList, VK_RETURN);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(Work().EnableGhostReduction);
    EXPECT_TRUE(form->Video_FilterList->Checked(Index(TFilterKind::GhostReduction)));

    // The clip dialog's OK refreshes the arrangement controls.
    SetFilterDialog(TFilterKind::Clipping, [](TMPEGEncodeJob&, TMPEGEncodeJob_Source& s) {
        s.Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_Center_ForceImageSize;
        s.Video.ImageArrange.Width = 400;
        return true;
    });
    form->Video_FilterList->SetItemIndex(Index(TFilterKind::Clipping));
    form->FilterListDblClick();
    EXPECT_TRUE(Work().Clipping.Enabled);
    EXPECT_EQ(form->Video_ImageArrange->SelectedObject(),
              MPEGVideoConfig_ImageArrangeType_Center_ForceImageSize);
    EXPECT_EQ(form->Video_ImageArrangeWidth->Value(), 400);
    EXPECT_TRUE(form->Video_ImageArrangeWidth->Enabled());
}

TEST_F(FilterListTest, InverseTelecineAnalysisCacheSurvivesCancel) {
    Show({});
    SetFilterDialog(TFilterKind::DeinterlaceEx, [](TMPEGEncodeJob&, TMPEGEncodeJob_Source& s) {
        // The cache is written before the handler reports a cancel. The entry must stay off, but
        // the cached bytes have to be kept, and they are checked in the job itself and not through
        // the form.
        s.Video.DeinterlaceEx.Cache = {1, 2, 3, 4};
        return false;  // the user cancelled the analysis dialog
    });
    form->Video_FilterList->SetItemIndex(Index(TFilterKind::DeinterlaceEx));
    form->FilterListDblClick();
    EXPECT_FALSE(Work().DeinterlaceEx.Enabled);
    EXPECT_EQ(job.SourceList[0].Video.DeinterlaceEx.Cache, (std::vector<uint8_t>{1, 2, 3, 4}));
    // Cancelling the settings dialog keeps it too.
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "CancelButton")); });
    // Goes through the whole modal edit of the same job, where Cancel would normally drop changes.
    form->EditJob(nullptr, job, false);
    EXPECT_EQ(job.SourceList[0].Video.DeinterlaceEx.Cache, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(FilterListTest, HintIsTheDescriptionOfTheEntryUnderTheMouse) {
    Show({});
    TCheckListBox& list = *form->Video_FilterList;
    // The row's own rectangle is used, so the test does not depend on font or row height; a few
    // pixels inward are safely within the entry.
    const TRect edge = list.ItemRect(Index(TFilterKind::EdgePower));
    form->FilterListMouseMove(edge.Left + 5, edge.Top + 3);
    EXPECT_EQ(list.Hint(), "It sharpens edge.");
    const TRect last = list.ItemRect(10);
    // Entry 10 is the last one, so 40 pixels below its bottom edge there is no entry, and the
    // previous hint must be cleared instead of left standing.
    form->FilterListMouseMove(last.Left + 5, last.Bottom + 40);
    EXPECT_EQ(list.Hint(), "");
}

}  // namespace
