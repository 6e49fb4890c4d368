// Forced picture types set in the dialog reach the encoded stream as ffprobe reads it, and the
// scene search finds the cut that ffmpeg's scene score names.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

#include "Library/job/EncodeJobFile.h"
#include "encoder/frames/ForcePictTypeForm.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/frames/FrameDialogsTestSupport.h"

namespace {

// Adds what is needed to go from the dialog to an encoded file: a folder in which the built
// program runs, and ffprobe's reading of the picture types. Both work through files in the test's
// own folder.
class ForcePictTypeInteropTest : public FrameDialogsTest {
  protected:
    // The form was built on the fixture's settings, so it is destroyed while the base fixture's
    // state still exists. Doing it here also covers a test that an ASSERT ended early.
    void TearDown() override {
        form.reset();
        FrameDialogsTest::TearDown();
    }
    // Returns the shell's result, 0 on success. It can run once per test folder, because copy_file
    // throws when its target already exists.
    int Encode(const std::string& project) {
        const std::string bin = VR_BIN_DIR;
        const std::string run = folder.File("run");
        std::filesystem::create_directory(run);
        for (const char* name :
             {"vidrune", "vidrune.acf", "banner_en.dat", "banner_en.html", "banner_en.png"})
            std::filesystem::copy_file(bin + "/" + name, run + "/" + name);
        // Shared libraries are linked and not copied. The links point to the paths as listed, so
        // VR_BIN_DIR has to be absolute; a relative path would be looked up from the run folder.
        for (const auto& entry : std::filesystem::directory_iterator(bin))
            if (entry.path().extension() == ".so")
                std::filesystem::create_symlink(entry.path(),
                                                run + "/" + entry.path().filename().string());
        // A sanitizer build of the program gets the suppressions this test has (system decoders'
        // one-time and unload allocations); other builds ignore the variable.
        const std::string suppressions = folder.File("lsan.supp");
        WriteWholeFile(suppressions,
                       "leak:libfontconfig.so\nleak:__pthread_once_slow\nleak:__cxa_finalize\n");
        // The display variables are removed so that encoding has to work without a screen.
        // Changing to the run folder first makes ./vidrune and both output files relative to it,
        // and the test reads err.txt when the run fails.
        return Shell("cd " + Quote(run) +
                     " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LSAN_OPTIONS=" +
                     Quote("suppressions=" + suppressions + ":fast_unwind_on_malloc=0") +
                     " ./vidrune " + Quote(project) + " -encode -close >out.txt 2>err.txt");
    }
    // Gives one letter per frame in the order ffprobe lists them, which is display order, so the
    // index into the result is the frame number.
    std::string PictureTypes(const std::string& file) {
        const std::string list = folder.File("types.txt");
        EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_frames -show_entries "
                        "frame=pict_type -of "
                        "default=nw=1 " +
                        Quote(file) + " > " + Quote(list)),
                  0);
        // Side data (time codes, pan-scan) shares the output: only the frames' own lines count.
        std::istringstream lines(ReadWholeFile(list));
        std::string types;
        const std::string key = "pict_type=";
        // A line such as "pict_type=I" adds its first character after the key, here I. The length
        // test comes first so that a line ending at the key is not read past its end.
        for (std::string line; std::getline(lines, line);)
            if (line.size() > key.size() && line.compare(0, key.size(), key) == 0)
                types += line[key.size()];
        return types;
    }
    std::unique_ptr<TMPEGConfigForm> form;
};

TEST_F(ForcePictTypeInteropTest, TypesSetInTheDialogAreTheEncodedTypes) {
    // One second at 30000/1001 frames a second gives 30 frames, the count that the dialog and the
    // encoded stream are checked against.
    const std::string clip = MakeClip(
        "clip.avi", "testsrc2=size=352x240:rate=30000/1001:duration=1", "-c:v mjpeg -q:v 3");
    const std::string output = folder.File("out.mpg");
    LoadJob([&](TMPEGEncodeJob& j) {
        j.MPEG().OutputStreamType = MPEG_OutputStreamType_System_VideoOnly;
        j.SourceList[0].Video.SourceFileName = clip;
        j.OutputFileName = output;
    });
    // A copy and not a reference, so that it still holds the old list after the dialogs have run.
    const TMPEGEncodeJob_Source_Video_ForceIPict before = job.SourceList[0].Video.ForceIPict;

    form = std::make_unique<TMPEGConfigForm>(nullptr, settings);
    // Cancel in the picture-type dialog leaves the list as it was.
    Application->AnswerNextModal([&](TForm&) {
        // Two modal dialogs are nested. This first answer serves the configuration form, and its
        // Click opens the picture type dialog, which takes the second answer. Click returns when
        // that inner dialog has closed, and then OK closes the outer one.
        form->Video_EnableIFrameList->SetChecked(true);
        form->Video_IFrameListButton->Click();
        EXPECT_TRUE(ClickComponent(*form, "OKButton"));
    });
    Application->AnswerNextModal([&](TForm& f) {
        auto& dialog = dynamic_cast<TMPEGConfig_ForcePictTypeForm&>(f);
        EXPECT_TRUE(dialog.VideoOpen());
        dialog.GoToFrame(5);
        dialog.PictTypeCommand(0);
        EXPECT_TRUE(ClickComponent(dialog, "CancelButton"));
    });
    ASSERT_EQ(form->EditJob(nullptr, job, false), mrOk);
    // The outer form was closed with OK, so it is the Cancel in the inner dialog that keeps the
    // list as it was.
    EXPECT_EQ(job.SourceList[0].Video.ForceIPict, before);

    Application->AnswerNextModal([&](TForm&) {
        form->Video_EnableIFrameList->SetChecked(true);
        form->Video_IFrameListButton->Click();
        EXPECT_TRUE(ClickComponent(*form, "OKButton"));
    });
    Application->AnswerNextModal([&](TForm& f) {
        auto& dialog = dynamic_cast<TMPEGConfig_ForcePictTypeForm&>(f);
        EXPECT_EQ(dialog.FFrameCount, 30);
        dialog.GoToFrame(7);
        dialog.PictTypeCommand(0);
        dialog.GoToFrame(11);
        dialog.NewGroupCommand();
        dialog.GoToFrame(16);
        dialog.PictTypeCommand(3);
        EXPECT_EQ(dialog.PictTypeList->Count(), 3);
        EXPECT_TRUE(ClickComponent(dialog, "OKButton"));
    });
    ASSERT_EQ(form->EditJob(nullptr, job, false), mrOk);
    const auto& list = job.SourceList[0].Video.ForceIPict;
    // Stops here if the count is wrong, since Items(2) below needs a third entry.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(2).FrameNumber, 16);
    EXPECT_TRUE(list.Items(2).IPStillImage);

    // The list travels through the project file unchanged.
    const std::string project = folder.File("encode.vdp");
    // The program runs as a separate process and knows the job only through this file, so it has
    // to be saved before Encode.
    SaveEncodeJobToFile(job, project, true);
    TMPEGEncodeJob reloaded;
    LoadEncodeJobFromFile(reloaded, project);
    EXPECT_EQ(reloaded.SourceList.at(0).Video.ForceIPict, list);
    EXPECT_TRUE(reloaded.SourceList.at(0).Video.EnableForceIPict);

    ASSERT_EQ(Encode(project), 0) << ReadWholeFile(folder.File("run/err.txt"));
    const std::string types = PictureTypes(output);
    // The length is checked before single frames are indexed; a short stream prints its types
    // instead of reading past the string.
    ASSERT_GE(types.size(), 30u) << types;
    EXPECT_EQ(types[0], 'I') << types;
    EXPECT_EQ(types[7], 'I') << types;
    EXPECT_EQ(types[11], 'I') << types;
    EXPECT_EQ(types[16], 'P') << types;
}

TEST_F(ForcePictTypeInteropTest, SceneSearchForcesTheCutFfmpegFinds) {
    // The clip joins two unlike sources of 1.2 seconds each. At 25 frames a second each has 30
    // frames, so the cut falls on frame 30.
    const std::string clip = folder.File("cut.avi");
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                    "testsrc2=size=320x240:rate=25:duration=1.2 "
                    "-f lavfi -i mandelbrot=size=320x240:rate=25 -filter_complex "
                    "'[1:v]trim=duration=1.2,setpts=PTS-STARTPTS[m];[0:v][m]concat=n=2:v=1:a=0' "
                    "-c:v mjpeg -q:v 2 " +
                    Quote(clip)),
              0);
    // The frame ffmpeg's scene score names: its time stamp at 25 frames a second.
    const std::string scenes = folder.File("scenes.txt");
    // Only frames with a scene score above 0.3 reach showinfo, which logs their times to the error
    // output; that is why it is redirected. The log level is left alone, as a lower one would hide
    // those lines.
    ASSERT_EQ(Shell("ffmpeg -nostdin -i " + Quote(clip) +
                    " -vf \"select='gt(scene,0.3)',showinfo\" -f null - 2> " + Quote(scenes)),
              0);
    std::vector<int> ffmpegCuts;
    const std::string log = ReadWholeFile(scenes);
    const std::regex ptsTime("pts_time:([0-9.]+)");
    // A time stamp becomes a frame number by multiplying by 25, so 1.2 gives 30. Rounding keeps a
    // value just below a whole number from losing a frame.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), ptsTime);
         it != std::sregex_iterator(); ++it)
        ffmpegCuts.push_back(static_cast<int>(std::lround(std::stod((*it)[1]) * 25)));
    // Exactly one cut is required, so that the first element can serve as the expected frame.
    ASSERT_EQ(ffmpegCuts.size(), 1u) << log;

    LoadJob([&](TMPEGEncodeJob& j) { j.SourceList[0].Video.SourceFileName = clip; });
    TMPEGConfig_ForcePictTypeForm dialog(nullptr, settings);
    dialog.FSource = &job.SourceList[0];
    dialog.FConfig = &job.MPEG();
    std::vector<int> found;
    Application->AnswerNextModal([&](TForm&) {
        // An entry set by hand shows that the search replaces the list and does not add to it.
        dialog.Entries.SetPictType(3, false, false,
                                   MPEGVideoEncoder_PictType_P);  // replaced by the search
        // This click opens the search dialog, which takes the answer queued second. It returns
        // after the search, so the entries can be read directly afterwards.
        EXPECT_TRUE(ClickComponent(dialog, "AutoButton"));
        for (int i = 0; i < dialog.Entries.Count(); ++i)
            found.push_back(dialog.Entries.At(i).FrameNumber);
        EXPECT_TRUE(ClickComponent(dialog, "OKButton"));
    });
    Application->AnswerNextModal([&](TForm& f) { EXPECT_TRUE(ClickComponent(f, "StartButton")); });
    ASSERT_EQ(dialog.ShowModal(), mrOk);
    // The search also forces the first frame, because a scene starts there. The P entry at frame 3
    // is gone.
    EXPECT_EQ(found, (std::vector<int>{0, ffmpegCuts[0]}));
    EXPECT_EQ(settings.ForcePictType_SceneChangeSensitivity, 100);
}

}  // namespace
