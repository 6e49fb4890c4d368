// Settings chosen in the MPEG settings dialog reach the files other programs read: the project
// text changes in exactly the edited properties (diff), and an encode made from the dialog's
// choices shows those choices in ffprobe, down to the picture types of the first GOP.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "Library/codec/WaveReader.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/mpegsettings/AudioEffectForm.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/encoder/mpegsettings/MPEGSettingsTestSupport.h"
#include "tests/support/Poll.h"

namespace fs = std::filesystem;

namespace {

// The shell's "command -v" exits with 0 when it finds the tool. The name goes into the command
// line unquoted, so it must be a single plain word.
bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Gives the command's own exit code, so callers can tell diff's 1 (files differ) from its 2
// (trouble). A shell ended by a signal, or a system() call that failed, becomes -1, which no exit
// code can equal.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and dollar signs in a path literal. A path with an apostrophe in it
// would end the quoting early, so the test folder's path must not have one.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

class MPEGConfigFormInteropTest : public MPEGSettingsTest {
  protected:
    void SetUp() override {
        MPEGSettingsTest::SetUp();
        // GTEST_SKIP returns from SetUp at once and the test body is not run, but TearDown still
        // is. The form is then a null pointer, and resetting that does no harm.
        if (!HaveTool("ffmpeg") || !HaveTool("ffprobe") || !HaveTool("diff"))
            GTEST_SKIP() << "ffmpeg, ffprobe or diff is missing";
        // The dialog's sound analysis and the play test work on source files inside the test's own
        // process, so the readers are registered here as well. The encodes run in a separate
        // process.
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        RegisterWaveReader();
        form = std::make_unique<TMPEGConfigForm>(nullptr, settings);
    }
    void TearDown() override {
        // The form was built on the fixture's settings, so it is destroyed before the base class
        // tears down.
        form.reset();
        MPEGSettingsTest::TearDown();
    }
    // Shows the dialog on the job, lets edit change its controls, presses OK or Cancel.
    TModalResult Edit(const std::function<void(TMPEGConfigForm&)>& edit, const char* button) {
        // The answer has to be queued before EditJob, which does not return until the dialog is
        // closed. An empty edit function is allowed and means that the button is pressed with the
        // controls left as shown.
        Application->AnswerNextModal([&](TForm&) {
            if (edit) edit(*form);
            EXPECT_TRUE(ClickComponent(*form, button));
        });
        return form->EditJob(nullptr, job, false);
    }
    // Despite the name it returns the path of the written file, ready for a command line. Each
    // call needs a name of its own if an earlier save is still to be compared.
    std::string SaveText(const std::string& name) {
        const std::string path = folder.File(name);
        SaveEncodeJobToFile(job, path, true);
        return path;
    }
    // The program, its libraries and descriptions in a folder of the test's own.
    std::string ProgramFolder() {
        const std::string bin = VR_BIN_DIR;
        const std::string run = folder.File("run");
        // A second call in the same test must find the folder as the program left it: the failure
        // messages call this again to read err.txt, and copy_file would throw on a file that
        // already exists.
        if (fs::exists(run)) return run;
        fs::create_directory(run);
        fs::copy_file(bin + "/vidrune", run + "/vidrune");
        fs::copy_file(bin + "/vidrune.acf", run + "/vidrune.acf");
        // The signed banner files: without them the program ends at start.
        for (const char* name : {"banner_en.dat", "banner_en.html", "banner_en.png"})
            fs::copy_file(bin + "/" + name, run + "/" + name);
        // The libraries are linked instead of copied. The link target is the iterated path as it
        // stands, so VR_BIN_DIR has to be absolute: a relative target would be looked up from the
        // run folder and not be found.
        for (const auto& entry : fs::directory_iterator(bin))
            if (entry.path().extension() == ".so")
                fs::create_symlink(entry.path(), run + "/" + entry.path().filename().string());
        return run;
    }
    // Returns the program's exit code, or the shell's if the change of folder fails. The cd
    // affects just the child shell, and it makes out.txt and err.txt land in the run folder.
    int Encode(const std::string& project) {
        const std::string run = ProgramFolder();
        // Unattended for real (no display, no platform chosen): no box can wait for an answer.
        return Shell("cd " + Quote(run) +
                     " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ./vidrune " +
                     Quote(project) + " -encode -close >out.txt 2>err.txt");
    }
    // A stereo 16-bit sine at half of full scale, made by sox.
    std::string HalfScaleTone(double seconds) {
        // SetUp does not look for sox, so a test must check for it before calling this. The
        // failure check is an EXPECT because ASSERT macros cannot be used in a function that
        // returns a value.
        const std::string tone = folder.File("tone.wav");
        EXPECT_EQ(Shell("sox -n -r 48000 -c 2 -b 16 " + Quote(tone) + " synth " +
                        std::to_string(seconds) + " sine 440 vol 0.5"),
                  0);
        return tone;
    }
    std::unique_ptr<TMPEGConfigForm> form;
};

TEST_F(MPEGConfigFormInteropTest, ProjectTextDiffersInExactlyTheEditedProperties) {
    LoadJob([](TMPEGEncodeJob& j) { j.OutputFileName = "/out/a.mpg"; });
    const std::string before = SaveText("before.vdp");

    // Closing with Cancel, and with OK after no edit, must both write the same text as before the
    // dialog. An exit code of 0 from diff means identical files.
    ASSERT_EQ(Edit({}, "CancelButton"), mrCancel);
    EXPECT_EQ(Shell("diff -q " + Quote(before) + " " + Quote(SaveText("cancel.vdp")) + " >/dev/null"), 0);
    ASSERT_EQ(Edit({}, "OKButton"), mrOk);
    EXPECT_EQ(Shell("diff -q " + Quote(before) + " " + Quote(SaveText("same.vdp")) + " >/dev/null"), 0);

    ASSERT_EQ(Edit(
                  [](TMPEGConfigForm& f) {
                      f.Video_GOP_I_FrameCount->SetValue(3);
                      f.Video_QuantMode->SetChecked(!f.Video_QuantMode->Checked());
                  },
                  "OKButton"),
              mrOk);
    const std::string edited = SaveText("edited.vdp");
    const std::string diffFile = folder.File("diff.txt");
    // Exactly 1 is expected: 0 would mean that the edits did not reach the file, 2 that diff
    // itself failed.
    EXPECT_EQ(Shell("diff " + Quote(before) + " " + Quote(edited) + " > " + Quote(diffFile)), 1);
    std::istringstream diff(ReadWholeFile(diffFile));
    std::set<std::string> seen;
    for (std::string line; std::getline(diff, line);) {
        // Only lines starting with < or > carry project text. Position lines such as 12c12 and the
        // --- separator are skipped.
        if (line.empty() || (line[0] != '<' && line[0] != '>')) continue;
        SCOPED_TRACE(line);
        const bool gop = line.find("GOP_I_FrameCount") != std::string::npos;
        // The character after the name is part of the search, so a longer property name that
        // merely begins with QuantizeMode does not count as the edited one.
        const bool quant = line.find("QuantizeMode ") != std::string::npos ||
                           line.find("QuantizeMode=") != std::string::npos;
        EXPECT_TRUE(gop || quant);
        if (gop) seen.insert("GOP_I_FrameCount");
        if (quant) seen.insert("QuantizeMode");
    }
    // The loop rejects foreign changes, but it would also pass if one edit were lost. Comparing
    // the set makes sure that both properties were seen.
    EXPECT_EQ(seen, (std::set<std::string>{"GOP_I_FrameCount", "QuantizeMode"}));
}

TEST_F(MPEGConfigFormInteropTest, EncodeMadeFromTheDialogsChoicesShowsThemInFfprobe) {
    const std::string clip = folder.File("clip.avi");
    // 1.2 seconds at 30000/1001 frames per second are about 36 pictures, enough for the 13 of the
    // first GOP and the start of the next. The width of 720 differs from the 704 chosen later, so
    // ffprobe cannot report the chosen width by chance.
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                    "testsrc2=size=720x480:rate=30000/1001:duration=1.2 -c:v mjpeg -q:v 3 " +
                    Quote(clip)),
              0);
    const std::string output = folder.File("out.mpg");
    LoadJob([&](TMPEGEncodeJob& j) {
        j.MPEG().OutputStreamType = MPEG_OutputStreamType_System_VideoOnly;
        j.SourceList[0].Video.SourceFileName = clip;
        j.OutputFileName = output;
    });
    std::string pattern;
    ASSERT_EQ(Edit(
                  [&](TMPEGConfigForm& f) {
                      Pick(*f.Video_StreamType, MPEGVideoEncoder_StreamType_MPEG2);
                      f.Video_Width->SetValue(704);
                      f.Video_Height->SetValue(480);
                      Pick(*f.Video_AspectRatio, 3);
                      Pick(*f.Video_FrameRate, 4);
                      f.Video_GOP_I_FrameCount->SetValue(1);
                      f.Video_GOP_P_FrameCount->SetValue(4);
                      f.Video_GOP_B_FrameCount->SetValue(2);
                      f.Video_GOP_BitStreamForEdit->SetChecked(true);
                      EXPECT_EQ(f.Video_AspectRatio->Text(), "16:9 Display");
                      EXPECT_EQ(f.Video_FrameRate->Text(), "29.97 fps");
                      pattern = f.GOPstruct->Text();
                  },
                  "OKButton"),
              mrOk);
    EXPECT_EQ(pattern, "IBBPBBPBBPBBP");
    const std::string project = SaveText("encode.vdp");

    // The program encodes the project without a display.
    ASSERT_EQ(Encode(project), 0) << ReadWholeFile(ProgramFolder() + "/err.txt");

    const std::string streamInfo = folder.File("stream.txt");
    ASSERT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,display_aspect_ratio,r_frame_rate -of "
                    "default=nw=1 " + Quote(output) + " > " + Quote(streamInfo)),
              0);
    const std::string info = ReadWholeFile(streamInfo);
    for (const char* expected : {"codec_name=mpeg2video", "width=704", "height=480",
                                 "display_aspect_ratio=16:9", "r_frame_rate=30000/1001"})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;

    const std::string framesFile = folder.File("frames.txt");
    ASSERT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of "
                    "csv=p=0 " + Quote(output) + " > " + Quote(framesFile)),
              0);
    std::istringstream frames(ReadWholeFile(framesFile));
    std::string types;
    // Keeps the first character of each line, the type letter, so anything after it does not
    // matter. ffprobe lists the frames in display order, the order the dialog's pattern is written
    // in.
    for (std::string line; std::getline(frames, line);)
        if (!line.empty()) types += line[0];
    // This has to be an ASSERT, since the last check reads the character just past the pattern.
    // That picture must be an I: it shows that the GOP ends after 13 pictures and does not merely
    // begin as expected.
    ASSERT_GT(types.size(), pattern.size());
    EXPECT_EQ(types.substr(0, pattern.size()), pattern) << types;
    EXPECT_EQ(types[pattern.size()], 'I') << types;
}

TEST_F(MPEGConfigFormInteropTest, NormalizedSourceEncodesToTheChosenPeak) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is missing";
    const std::string tone = HalfScaleTone(1.0);
    const std::string output = folder.File("normalized.wav");
    LoadJob([&](TMPEGEncodeJob& j) {
        j.MPEG().OutputStreamType = MPEG_OutputStreamType_AudioOnly;
        j.SourceList[0].Audio.SourceFileName = tone;
        j.OutputFileType = MPEGEncodeJob_OutputFileType_WAVE;
        j.OutputConfig_Wave.OutputFileName = output;
    });
    settings.AudioEffect_Normalize = 75;
    ASSERT_EQ(Edit(
                  [&](TMPEGConfigForm& f) {
                      // Each answer is queued before the click that opens its window. The effect
                      // window's answer queues two more, used up in order: the first confirms the
                      // prompt, the second presses nothing.
                      Application->AnswerNextModal([](TForm& effect) {
                          // The prompt offers the remembered 75 %; the analysis runs by itself.
                          Application->AnswerNextModal(
                              [](TForm& prompt) { EXPECT_TRUE(ClickComponent(prompt, "OK")); });
                          Application->AnswerNextModal([](TForm&) {});
                          EXPECT_TRUE(ClickComponent(effect, "NormalizeButton"));
                          EXPECT_TRUE(ClickComponent(effect, "OKButton"));
                      });
                      EXPECT_TRUE(ClickComponent(f, "Audio_AudioEffectButton"));
                      EXPECT_TRUE(f.Audio_EnableAudioEffect->Checked());
                  },
                  "OKButton"),
              mrOk);
    ASSERT_TRUE(job.SourceList[0].Audio.Effect.Enabled);
    ASSERT_EQ(Encode(SaveText("normalize.vdp")), 0) << ReadWholeFile(ProgramFolder() + "/err.txt");
    const std::string stats = folder.File("stats.txt");
    // The stats effect of sox prints to the error stream, hence the 2> redirection.
    ASSERT_EQ(Shell("sox " + Quote(output) + " -n stats 2> " + Quote(stats)), 0);
    std::istringstream lines(ReadWholeFile(stats));
    double peakDb = 0;
    bool found = false;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Pk lev dB", 0) == 0) {
            // The label is nine characters long. stod skips the blanks after it and reads the
            // first column, the overall value, ahead of those of the single channels.
            peakDb = std::stod(line.substr(9));
            found = true;
        }
    ASSERT_TRUE(found) << ReadWholeFile(stats);
    // 75 % of full scale is 20 * log10(0.75) = -2.5 dB. The source's half scale would give -6.0
    // dB, far outside the tolerance, so an effect that was not applied fails here.
    EXPECT_NEAR(peakDb, -2.5, 0.1);
}

TEST_F(MPEGConfigFormInteropTest, PlayWritesTheProcessedSoundFromThePositionAsOneRun) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is missing";
    const std::string tone = HalfScaleTone(1.5);
    LoadJob([&](TMPEGEncodeJob& j) { j.SourceList[0].Audio.SourceFileName = tone; });
    TMPEGConfig_AudioEffectForm effect(nullptr, settings);
    // The form is used without the dialog, so the test sets the source itself. LoadControls must
    // come after that and before the controls are changed.
    effect.FSource = &job.SourceList[0];
    effect.LoadControls();
    ASSERT_TRUE(effect.FAudioAvailable);
    effect.VolumeCheckBox->SetChecked(true);
    effect.VolumeEdit->SetText("80");
    effect.FadeOutCheckBox->SetChecked(true);
    effect.ProgressTrackBar->SetPosition(5);

    const std::string disk = folder.File("disk.raw");
    // SDL's disk driver writes the sound to a file instead of a device. Both variables must be set
    // before Play opens the stream, and they are removed before the first ASSERT so that a failure
    // does not leave them to later tests.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
    effect.PlayButtonClick();
    // Playback ends by itself: the timer sees the stream stop and pauses. The bound only ends a
    // run whose playback never stops (a second of sound, written as fast as the machine goes).
    const bool stopped = PollUntil(
        [&] {
            // The timer that notices the end of the stream fires from the message loop, so without
            // this call playback would not be seen to stop.
            Application->ProcessMessages();
            return !effect.FSoundStream;
        },
        std::chrono::minutes(2), std::chrono::milliseconds(5));
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_TRUE(stopped) << "playback did not end by itself";
    EXPECT_EQ(effect.ProgressTrackBar->Position(), effect.ProgressTrackBar->Max());

    // What the data reader delivers from 0.5 s on, with the dialog's settings.
    TJobWaveStream expected(*effect.FPreviewJob);
    // 0.5 seconds at 48000 Hz are 24000 sample frames, the place that track bar position 5 stands
    // for. With 4 bytes per frame, reading starts at byte 96000.
    const int64_t start = 24000 * int64_t{expected.Format().nBlockAlign};
    std::string wanted(static_cast<size_t>(expected.Size() - start), '\0');
    expected.SetPosition(start);
    ASSERT_EQ(expected.Read(wanted.data(), static_cast<int32_t>(wanted.size())),
              static_cast<int32_t>(wanted.size()));
    const std::string written = ReadWholeFile(disk);
    // The whole expected sound must occur as one unbroken piece. A gap, a repeated block or a
    // wrong start would make the search fail.
    const size_t at = written.find(wanted);
    ASSERT_NE(at, std::string::npos) << "written " << written.size() << " bytes";
    // Only SDL's silence (zero bytes) surrounds the run.
    const auto silent = [](std::string_view part) {
        return part.find_first_not_of('\0') == std::string_view::npos;
    };
    EXPECT_TRUE(silent(std::string_view(written).substr(0, at)));
    EXPECT_TRUE(silent(std::string_view(written).substr(at + wanted.size())));
}

}  // namespace
