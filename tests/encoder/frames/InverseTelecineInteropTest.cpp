// The inverse telecine dialog's automatic search undoes ffmpeg's telecine: its output frames match
// the 24 fps original by ffmpeg's psnr, "Check" accepts the pattern, and the project keeps what
// the dialog chose (or, with "Enable when encoding", the automatic choices).
#include <gtest/gtest.h>

#include <regex>

#include "Library/job/EncodeJobFile.h"
#include "encoder/frames/TelecineAutoForm.h"
#include "encoder/frames/TelecineForm.h"
#include "encoder/frames/TelecinePattern.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/frames/FrameDialogsTestSupport.h"

namespace {

class InverseTelecineInteropTest : public FrameDialogsTest {
  protected:
    // GTEST_SKIP in the base SetUp only returns from that function, so this one asks IsSkipped
    // itself; otherwise it would run ffmpeg on a machine that lacks it.
    void SetUp() override {
        FrameDialogsTest::SetUp();
        if (IsSkipped()) return;
        // Lossless RGB both times, so the comparison sees only what inverse telecine does.
        const std::string source = "testsrc2=size=320x240:rate=24:duration=2,format=gbrp";
        // Two seconds at 24 fps are 48 frames. The telecine filter turns every four into five, so
        // the second clip has 60 frames at 30 fps, and a correct inverse has to get back to 48.
        original = MakeClip("original.avi", source, "-c:v ffv1");
        telecined = MakeClip("telecined.avi", source, "-vf telecine -c:v ffv1");
        LoadJob([&](TMPEGEncodeJob& j) {
            j.SourceList[0].Video.SourceFileName = telecined;
            // The source is marked as interlaced with the top field first, which matches the
            // filter's default field order.
            j.SourceList[0].Video.InterlaceImage = true;
            j.SourceList[0].Video.TopFieldFirst = true;
        });
    }
    // Runs the dialog: opens "Auto-setting", lets choose pick there, then finish runs on the
    // dialog before its closing button is pressed.
    TModalResult RunDialog(const std::function<void(TMPEGConfig_24fpsAutoForm&)>& choose,
                           const std::function<void(TMPEGConfig_24fpsForm&)>& finish,
                           const char* button) {
        // The dialog works on the job's own source, so whatever its OK button stores can be read
        // from job after RunDialog returns.
        TMPEGConfig_24fpsForm dialog(nullptr, settings);
        dialog.FSource = &job.SourceList[0];
        // Answers are used in the order they are queued: this one serves the dialog's ShowModal
        // below, the next one the form that AutoButton opens. The second must be queued before
        // ShowModal, because the click happens inside the first answer and does not return until
        // the inner form has closed. So finish sees the dialog with the automatic form's result
        // already in it.
        Application->AnswerNextModal([&](TForm&) {
            EXPECT_TRUE(dialog.VideoOpen());
            EXPECT_TRUE(ClickComponent(dialog, "AutoButton"));
            if (finish) finish(dialog);
            EXPECT_TRUE(ClickComponent(dialog, button));
        });
        Application->AnswerNextModal(
            [&](TForm& f) { choose(dynamic_cast<TMPEGConfig_24fpsAutoForm&>(f)); });
        return dialog.ShowModal();
    }
    // Forced deinterlacing makes no use of a limit, so its edit must be disabled here; the other
    // test picks object 2 and expects the edit to be enabled.
    static void ChooseFlickerSearch(TMPEGConfig_24fpsAutoForm& f) {
        Pick(*f.TelecineTypeComboBox, 0);
        EXPECT_EQ(f.TelecineTypeComboBox->Text(), "24 fps (Flicker prioritized)");
        Pick(*f.DeinterlaceTypeComboBox, kForcedDeinterlaceObject);
        EXPECT_FALSE(f.DeinterlaceLimitEdit->Enabled());
        EXPECT_TRUE(ClickComponent(f, "StartButton"));
    }
    std::string original, telecined;
};

TEST_F(InverseTelecineInteropTest, AutomaticSearchRestoresTheOriginalFrames) {
    // Cancel keeps the list as it was but the analysis reaches the project's cache.
    ASSERT_EQ(RunDialog(ChooseFlickerSearch, nullptr, "CancelButton"), mrCancel);
    // This is a reference into the job, so the checks after the second run see what that run
    // stored.
    const auto& list = job.SourceList[0].Video.DeinterlaceEx;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Cache.empty());

    const std::string ours = folder.File("ours.bgr");
    int32_t outputs = 0;
    std::string checkCaption, checkText;
    // ASSERT_TRUE in here leaves only this lambda, not the test. The closing button is still
    // clicked, and the later checks run without a written frame file.
    const auto finish = [&](TMPEGConfig_24fpsForm& dialog) {
        EXPECT_EQ(dialog.Pattern.FrameRate1, 4);
        EXPECT_EQ(dialog.Pattern.FrameRate2, 5);
        EXPECT_EQ(telecine::CheckSync(dialog.Pattern, dialog.FRatio), -1);
        // The answer has to be queued before the click, because "Check" opens its message box
        // modally and the click would otherwise wait on it.
        Application->AnswerNextModal([&](TForm& box) {
            checkCaption = box.Caption();
            box.SetModalResult(mrOk);
        });
        EXPECT_TRUE(ClickComponent(dialog, "CheckButton"));
        outputs = telecine::OutputCount(dialog.Pattern);
        std::string frames;
        TDIB picture;
        for (int32_t n = 0; n < outputs; ++n) {
            ASSERT_TRUE(
                dialog.ReadOutputPicture(telecine::OutputPosition(dialog.Pattern, n), picture));
            // Rows go out from y = 0 with 3 bytes per pixel and without any row padding, the
            // layout rawvideo expects: 320 * 3 = 960 bytes per row and 960 * 240 = 230400 per
            // frame.
            for (int y = 0; y < picture.Height(); ++y)
                frames.append(reinterpret_cast<const char*>(picture.ScanLine(y)),
                              size_t(picture.Width()) * 3);
        }
        WriteWholeFile(ours, frames);
    };
    ASSERT_EQ(RunDialog(ChooseFlickerSearch, finish, "OKButton"), mrOk);
    EXPECT_EQ(checkCaption, "Error check");
    // 60 telecined frames * 4 / 5 = 48, the length of the original.
    EXPECT_EQ(outputs, 48);
    EXPECT_EQ(list.Count(), outputs);
    EXPECT_FALSE(list.AutoProcess);

    const std::string log = folder.File("psnr.txt");
    // ffmpeg writes its log, with the psnr summary, to stderr, hence the "2>". Both inputs are
    // brought to gbrp first, so that the filter compares the same planes.
    ASSERT_EQ(Shell("ffmpeg -nostdin -f rawvideo -pix_fmt bgr24 -s 320x240 -r 24 -i " +
                    Quote(ours) + " -i " + Quote(original) +
                    " -lavfi '[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr' -f null - 2> " +
                    Quote(log)),
              0);
    std::smatch m;
    const std::string text = ReadWholeFile(log);
    ASSERT_TRUE(std::regex_search(text, m, std::regex("average:([0-9.]+|inf)"))) << text;
    // Identical frames give "inf". For 8-bit samples 50 dB means a mean squared error of 255 * 255
    // / 100000, about 0.65, so even one wrongly woven frame should show clearly.
    EXPECT_TRUE(m[1] == "inf" || std::stod(m[1]) > 50) << m[1];

    const std::string project = folder.File("ivtc.vdp");
    SaveEncodeJobToFile(job, project, true);
    TMPEGEncodeJob reloaded;
    LoadEncodeJobFromFile(reloaded, project);
    // The whole list is compared after a save and a load, so a field the project file dropped or
    // changed would fail here.
    EXPECT_EQ(reloaded.SourceList.at(0).Video.DeinterlaceEx, list);
}

TEST_F(InverseTelecineInteropTest, EnableWhenEncodingKeepsTheChoicesInTheProject) {
    std::string caption;
    // Nothing is searched in this test: "EnableButton" closes the form with the choices alone, and
    // the analysis is left to the encoder.
    const auto choose = [](TMPEGConfig_24fpsAutoForm& f) {
        Pick(*f.TelecineTypeComboBox, 4);
        Pick(*f.DeinterlaceTypeComboBox, 2);
        EXPECT_TRUE(f.DeinterlaceLimitEdit->Enabled());
        f.DeinterlaceLimitEdit->SetValue(800);
        EXPECT_TRUE(ClickComponent(f, "EnableButton"));
    };
    const auto finish = [&](TMPEGConfig_24fpsForm& dialog) {
        caption = dialog.Caption();
        // The telecined clip runs at 30 fps and this type has the rate 2/1, so the target is 30 *
        // 2 / 1 = 60.
        EXPECT_EQ(dialog.TargetFrameRate->Text(), "60 fps");
    };
    ASSERT_EQ(RunDialog(choose, finish, "OKButton"), mrOk);
    EXPECT_EQ(caption, "Inverse telecine - Automatic inverse telecine when encoding.");
    // The choices go to two places: the settings, checked here, and the source's list, checked
    // below after a reload.
    EXPECT_EQ(settings.Telecine_TelecineType, 4);
    EXPECT_EQ(settings.Telecine_DeinterlaceLimit, 800);

    const std::string project = folder.File("auto.vdp");
    SaveEncodeJobToFile(job, project, true);
    TMPEGEncodeJob reloaded;
    LoadEncodeJobFromFile(reloaded, project);
    const auto& list = reloaded.SourceList.at(0).Video.DeinterlaceEx;
    EXPECT_TRUE(list.AutoProcess);
    EXPECT_EQ(list.AutoType, MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_60fps_Simple);
    EXPECT_EQ(list.AutoDeinterlaceType,
              MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_Ex);
    EXPECT_EQ(list.AutoDeinterlaceThreshold, 800);
    EXPECT_EQ(list.FrameRate1, 2);
    EXPECT_EQ(list.FrameRate2, 1);
    EXPECT_EQ(list, job.SourceList[0].Video.DeinterlaceEx);

    // Opening again in the automatic mode shows the stored choices.
    TMPEGConfig_24fpsForm dialog(nullptr, settings);
    dialog.FSource = &job.SourceList[0];
    // The automatic form is built by hand instead of through AutoButton, so its controls can be
    // read directly. It needs its owner form set, and it is shown while the dialog itself is
    // modal. Both are then cancelled, inner one first.
    Application->AnswerNextModal([&](TForm&) {
        TMPEGConfig_24fpsAutoForm automatic(nullptr, settings);
        automatic.FOwnerForm = &dialog;
        Application->AnswerNextModal([&](TForm&) {
            EXPECT_EQ(automatic.TelecineTypeComboBox->SelectedObject(), 4);
            EXPECT_EQ(automatic.DeinterlaceTypeComboBox->SelectedObject(), 2);
            EXPECT_EQ(automatic.DeinterlaceLimitEdit->Value(), 800);
            automatic.SetModalResult(mrCancel);
        });
        automatic.ShowModal();
        EXPECT_TRUE(ClickComponent(dialog, "CancelButton"));
    });
    dialog.ShowModal();
}

}  // namespace
