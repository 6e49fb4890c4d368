// The main window's and the batch window's file dialogs driven as a user does: the queued file,
// folder and modal answers stand in for the user at each dialog the controls open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Library/app/AppUtl.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/job/MPEGConfigFile.h"
#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/batch/BatchEncodeList.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/main/MainForm.h"
#include "encoder/mpegtool/MPEGToolForm.h"
#include "encoder/notice/InformationNotice.h"
#include "encoder/preview/FilterPreviewForm.h"
#include "encoder/preview/JobPreviewForm.h"
#include "encoder/wizard/JobWizardForm.h"
#include "encoder/wizard/WizardTemplates.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/SysUtils.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Reads in binary mode so the tests can compare saved files byte for byte. A file that can't be
// opened gives an empty string, not an error, so a test that compares two files has to check first
// that one of them isn't empty.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shell's "command -v" exits with 0 when ffmpeg is on the path, and its output is thrown away.
// Tests that need real clips call this first and skip themselves, so a machine without ffmpeg
// shows skips, not failures.
bool HaveFFmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// Makes a clip with ffmpeg from its lavfi inputs and options; false when ffmpeg failed.
bool MakeClip(const std::string& path, const std::string& arguments) {
    // The path is in single quotes so that the shell takes it as one word. "-y" overwrites an
    // earlier clip without asking, and "-nostdin" stops ffmpeg from reading the test's own input,
    // so the call can't wait for a key.
    return std::system(("ffmpeg -nostdin -loglevel error -y " + arguments + " '" + path + "'").c_str()) == 0;
}

// The next file dialog is answered with this name (and filter index); its state is kept.
struct FileAnswer {
    // These hold what the program had put into the dialog when it opened, copied before the answer
    // overwrites the file name and filter index. Until a dialog has used the answer they stay
    // empty and shown stays false.
    std::string filter, proposedName, title;
    int filterIndex = 0;
    bool shown = false;
    FileAnswer(std::string name, int index = 1, std::vector<std::string> files = {}) {
        // The queued answer captures this object's address and writes to its fields later, when
        // the dialog opens. The object must therefore live until the click that opens the dialog
        // has returned, which is why the tests declare it in a block around that click.
        AnswerNextFileDialog([this, name, index, files](TOpenDialog& dialog) {
            shown = true;
            filter = dialog.Filter;
            filterIndex = dialog.FilterIndex;
            proposedName = dialog.FileName;
            title = dialog.Title;
            // An empty name stands for the user pressing Cancel. The test comes after the fields
            // are copied, so a cancelled dialog can still be checked for its filter, title and
            // proposed name.
            if (name.empty()) return false;
            dialog.FileName = name;
            // Files carries a multiple selection, as when two projects are added at once. It is
            // assigned even when empty, so nothing is left there from an earlier use of the same
            // dialog object.
            dialog.Files = files;
            dialog.FilterIndex = index;
            return true;
        });
    }
};

// Gives each test a fresh main window and a temporary folder. Exceptions that reach the
// application's handler are gathered in errors, so most tests end by checking that it is empty.
class MainFormDialogsTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        // The dialogs enter their folders; the test's folder goes away at its end.
        std::filesystem::current_path("/tmp");
        // The readers are registered before the window is made. The Browse filters are built from
        // the reader list, and opening the clips as sources needs a reader that takes them.
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        form_ = std::make_unique<TMainForm>(nullptr, TStartupOptions{}, std::string());
        // Replaced with a function that does nothing, so a test that encodes or picks a priority
        // leaves the priority of the test process alone.
        form_->SetProcessPriorityClass = [](uint32_t) {};
        // Without this handler an error inside a click could pass unseen. It keeps the message
        // text, so a failing test can print the first one.
        Application->OnException = [this](TObject*, const std::exception& e) { errors.push_back(e.what()); };
        ::VideoAudioInputEnableMux = false;
        // The multiplex option is held twice, as a program-wide variable and in the window's
        // settings. Both start off here, so the filters and source names don't depend on which
        // test ran before.
        form_->Settings.VideoAudioInputEnableMux = false;
    }
    void TearDown() override {
        // The window goes first, while the application state that the base class tears down still
        // exists. The program-wide option outlives the window, so it has to be put back
        // separately.
        form_.reset();
        ::VideoAudioInputEnableMux = false;
        FormsTest::TearDown();
    }
    TMenuItem* Menu(std::string_view caption) {
        // The item is looked up by its full caption, including the "&" of its access key. When it
        // isn't found, the failure message names the caption that was asked for.
        TMenuItem* item = form_->MainMenu->Items()->Find(caption);
        EXPECT_NE(item, nullptr) << caption;
        return item;
    }
    // A 352x240 clip with sound (MJPEG and PCM in AVI), made once per test.
    std::string Clip(const std::string& name = "clip.avi", const std::string& size = "352x240",
                     const std::string& rate = "25") {
        const std::string path = dir_.File(name);
        // The "-t 0.4" follows both inputs, so it limits the output file. At 25 frames a second
        // that makes 10 frames, and at 30000/1001 about 12. The codecs are fixed and only the size
        // and rate vary with the arguments.
        EXPECT_TRUE(MakeClip(path, "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate +
                                       " -f lavfi -i sine=sample_rate=44100 -t 0.4 -c:v mjpeg -c:a pcm_s16le"));
        return path;
    }

    // Declared before the window, so it is destroyed after it: the folder is still there for as
    // long as the window may hold names or files in it.
    TempFolder dir_;
    std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormDialogsTest, OpenBrowseAndSaveAProjectThroughItsDialogs) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    // This project is written without the window, so the first open checks reading on its own and
    // doesn't depend on the Save command working.
    TMPEGEncodeJob job;
    job.MPEG().OutputStreamType = MPEG_OutputStreamType_System_VideoAudio;
    job.OutputFileName = dir_.File("out/first.mpg");
    SaveEncodeJobToFile(job, dir_.File("first.vdp"), false);

    {
        FileAnswer open(dir_.File("first.vdp"));
        Menu("&Open project")->Click();
        EXPECT_EQ(open.filter, "Vidrune project(*.vdp)|*.vdp|All files(*.*)|*.*");
    }
    // Only the name is compared. The "out" folder is not created, and nothing in this test encodes
    // into it.
    EXPECT_EQ(form_->OutputFileNameEdit->Text(), dir_.File("out/first.mpg"));

    const std::string clip = Clip();
    {
        FileAnswer browse(clip);
        ASSERT_TRUE(ClickComponent(*form_, "BrowseInputVideoFileButton"));
        // Checked before the captured fields are read: if the dialog had not opened they would be
        // empty, and the failures below would point at the filter instead of at the button.
        ASSERT_TRUE(browse.shown);
        // The reader list's types first, all files last, the first entry chosen.
        EXPECT_EQ(browse.filter.rfind("Compressible video source(", 0), 0u) << browse.filter;
        EXPECT_NE(browse.filter.find("*.avi"), std::string::npos);
        EXPECT_EQ(browse.filter.find("MPEG Video stream"), std::string::npos);  // multiplex option off
        EXPECT_TRUE(browse.filter.ends_with("|All files(*.*)|*.*"));
        EXPECT_EQ(browse.filterIndex, 1);
    }
    // One Browse fills in both sources, because the clip has sound too. The output keeps its
    // folder and extension and takes the clip's base name, so "out/first.mpg" becomes
    // "out/clip.mpg".
    EXPECT_EQ(form_->InputVideoFileNameEdit->Text(), clip);
    EXPECT_EQ(form_->InputAudioFileNameEdit->Text(), clip);
    EXPECT_EQ(form_->OutputFileNameEdit->Text(), dir_.File("out/clip.mpg"));
    // Frame 0 of the new source is the preview.
    EXPECT_EQ(form_->OutputViewBox->Picture().width(), 352);
    EXPECT_EQ(form_->OutputViewBox->Picture().height(), 240);

    {
        // The output is now "out/clip.mpg", so the proposal is its base name with the project
        // extension. No folder is in front of it yet, as this is the first save in this window.
        FileAnswer save(dir_.File("second.vdp"));
        Menu("&Save project")->Click();
        EXPECT_EQ(save.proposedName, "clip.vdp");  // the output's base name
        EXPECT_EQ(save.filter,
                  "Vidrune project(*.vdp)|*.vdp|Vidrune Text project(*.vdp)|*.vdp|All files(*.*)|*.*");
    }
    // The reopened project saved again gives the same bytes; opening shows its first frame.
    form_->OutputViewBox->SetPicture(QImage());
    {
        FileAnswer open(dir_.File("second.vdp"));
        Menu("&Open project")->Click();
    }
    // The picture was emptied just before, so a width of 352 can only come from opening the
    // project and not from the earlier Browse.
    EXPECT_EQ(form_->OutputViewBox->Picture().width(), 352);
    EXPECT_EQ(form_->CurrentJob().SourceList[0].Video.SourceFileName, clip);
    {
        FileAnswer save(dir_.File("third.vdp"));
        Menu("&Save project")->Click();
        // The dialog remembers its folder for the next proposal.
        EXPECT_EQ(save.proposedName, dir_.File("clip.vdp"));
    }
    const std::string second = ReadBytes(dir_.File("second.vdp"));
    // Two files that couldn't be read would both give an empty string and compare equal. This
    // check makes the comparison below mean something.
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(ReadBytes(dir_.File("third.vdp")), second);
    // The text form begins with the word "object " and the first filter must not write it. rfind
    // with position 0 looks at the start of the string only, so it works as a "starts with" test.
    EXPECT_NE(second.rfind("object ", 0), 0u);

    // The second filter writes the text form, which reads back to the same project.
    {
        // Both project filters use the extension ".vdp", so the name can't tell the forms apart.
        // The filter index 2 alone makes this save write text.
        FileAnswer save(dir_.File("text.vdp"), 2);
        Menu("&Save project")->Click();
    }
    EXPECT_EQ(ReadBytes(dir_.File("text.vdp")).rfind("object ", 0), 0u);
    TMPEGEncodeJob reread;
    // The load gets just the path, and the extension is the same for both forms, so the text form
    // has to be recognised from the file's contents.
    LoadEncodeJobFromFile(reread, dir_.File("text.vdp"));
    EXPECT_EQ(reread.SourceList[0].Video.SourceFileName, clip);
    EXPECT_EQ(reread.OutputFileName, dir_.File("out/clip.mpg"));

    // A cancelled dialog changes nothing.
    {
        FileAnswer cancel("");
        Menu("&Open project")->Click();
        // Shows that the dialog did open and was cancelled. Without it, a menu item that did
        // nothing at all would pass the check below as well.
        EXPECT_TRUE(cancel.shown);
    }
    EXPECT_EQ(form_->CurrentJob().SourceList[0].Video.SourceFileName, clip);
    // The streamed part is evaluated only when the check fails, that is when errors has an entry,
    // so front() is not called on an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(MainFormDialogsTest, TemplateSavedAndLoadedIntoAResetProjectGivesTheSameSettings) {
    TMPEGConfig& config = form_->CurrentJob().MPEG();
    // These writes go straight into the job and not through the window's controls. UpdateControls
    // must follow them, or the summary text read below would still describe the old settings.
    config.Video().Width = 480;
    config.Video().Height = 576;
    config.Audio().BitRate = 128000;
    form_->UpdateControls();
    const std::string summary = form_->MPEGConfigInformationText->Text();
    {
        FileAnswer save(dir_.File("mine.mcf"));
        ASSERT_TRUE(ClickComponent(*form_, "MPEGConfigSaveButton"));
        EXPECT_EQ(save.filter, "MPEG setting template(*.mcf)|*.mcf|All files(*.*)|*.*");
    }
    // Saved in the text form.
    EXPECT_EQ(ReadBytes(dir_.File("mine.mcf")).rfind("object ", 0), 0u);

    // The answer has to be queued before the click, because the click doesn't return until the
    // modal window has closed.
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_EQ(f.Caption(), "Reset project");
        EXPECT_TRUE(ClickComponent(f, "OK"));
    });
    Menu("&New project")->Click();
    // Proves that the reset really changed the settings. If the summary were still the same, the
    // equality after loading the template would show nothing.
    EXPECT_NE(form_->MPEGConfigInformationText->Text(), summary);
    {
        FileAnswer load(dir_.File("mine.mcf"));
        ASSERT_TRUE(ClickComponent(*form_, "MPEGConfigLoadButton"));
    }
    EXPECT_EQ(form_->MPEGConfigInformationText->Text(), summary);
    // Checks the job itself besides the summary text, so a template that changed the display alone
    // would not pass.
    EXPECT_EQ(form_->CurrentJob().MPEG().Video().Width, 480);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormDialogsTest, MultiplexOptionAddsTheMPEGStreamsAndADemultiplexedSourceSetsTheSystemType) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string program = dir_.File("program.mpg");
    // No output type is left to the file extension here: "-f vob" forces an MPEG-2 program stream
    // into the ".mpg" file, and the stream type expected after the Browse follows from that.
    ASSERT_TRUE(MakeClip(program, "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                                  "sine=sample_rate=48000 -t 0.5 -c:v mpeg2video -b:v 4M -c:a mp2 -f vob"));
    // Without the option the program file is not offered as MPEG and not taken as one.
    EXPECT_EQ(form_->VideoSourceFilter().find("MPEG Video stream"), std::string::npos);
    EXPECT_EQ(form_->AudioSourceFilter().find("MPEG Audio stream"), std::string::npos);

    // Set in both places that hold the option, the window's settings and the program-wide
    // variable, as SetUp and TearDown do. Changing one alone would leave them in disagreement.
    form_->Settings.VideoAudioInputEnableMux = true;
    ::VideoAudioInputEnableMux = true;
    // The MPEG entry goes in just before the final "All files" entry. The first entry, and so the
    // default choice, stays what it was without the option.
    EXPECT_TRUE(form_->VideoSourceFilter().ends_with(
        "|MPEG Video stream(*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p)|*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p"
        "|All files(*.*)|*.*"));
    EXPECT_TRUE(form_->AudioSourceFilter().ends_with(
        "|MPEG Audio stream(*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.mpg;*.mpeg;*.m2p)|*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.mpg;*.mpeg;*.m2p"
        "|All files(*.*)|*.*"));
    EXPECT_EQ(form_->AudioSourceFilter().rfind("Compressible audio source(", 0), 0u);

    TMPEGEncodeJob& job = form_->CurrentJob();
    // Starts from a different system type than the one expected, so the change to MPEG-2 Program
    // below is seen to come from the chosen file.
    job.MPEG().System().StreamType = MPEGSystemEncoder_StreamType_MPEG1;
    {
        FileAnswer browse(program);
        ASSERT_TRUE(ClickComponent(*form_, "BrowseInputVideoFileButton"));
    }
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(job.SourceList[0].Video.SourceFileName, "mux://" + program);
    EXPECT_EQ(job.SourceList[0].Audio.SourceFileName, "mux://" + program);
    EXPECT_EQ(job.MPEG().OutputStreamType, MPEG_OutputStreamType_System_VideoAudio);
    EXPECT_EQ(job.MPEG().System().StreamType, MPEGSystemEncoder_StreamType_MPEG2_Program);

    // The video alone, from an MPEG-2 elementary stream: System (Video only); a DVD type stays.
    const std::string elementary = dir_.File("video.m2v");
    ASSERT_TRUE(MakeClip(elementary, "-f lavfi -i testsrc2=size=720x480:rate=25 -t 0.3 -c:v mpeg2video"));
    // Set after the first half had changed it to MPEG-2 Program. The elementary stream is MPEG-2
    // as well, so this separates keeping a DVD type from setting the program type again.
    job.MPEG().System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_DVD_VOB;
    form_->AssignVideoSource(elementary);
    EXPECT_EQ(job.SourceList[0].Video.SourceFileName, "mux://" + elementary);
    // The audio source still held the program file from the step above. A source without sound
    // must clear it, or the new video would be encoded with the old sound.
    EXPECT_TRUE(job.SourceList[0].Audio.SourceFileName.empty());
    EXPECT_EQ(job.MPEG().OutputStreamType, MPEG_OutputStreamType_System_VideoOnly);
    EXPECT_EQ(job.MPEG().System().StreamType, MPEGSystemEncoder_StreamType_MPEG2_DVD_VOB);
}

TEST_F(MainFormDialogsTest, ChoosingSourcesFollowsTheInterlaceRuleOutputNamesAndBitRateRange) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    // The two clips come from the same generator and codec and differ in size and frame rate
    // alone. What makes one count as interlaced must therefore follow from those: 720x480 at
    // 30000/1001 does, 352x240 at 25 does not.
    const std::string progressive = Clip("progressive.avi", "352x240", "25");
    const std::string interlaced = Clip("interlaced.avi", "720x480", "30000/1001");
    TMPEGEncodeJob& job = form_->CurrentJob();
    // A reference into the current job, written before each Browse and read after it. It relies on
    // the Browse changing this source in place.
    auto& autoType = job.SourceList[0].Video.DeinterlaceEx.AutoType;

    const struct {
        const char* name;
        // A reference to one of the two strings above, so they have to outlive the table.
        const std::string& file;
        TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType before, after;
        TMPEGVideoEncoder_VideoEncodeMode modeBefore, modeAfter;
    } cases[] = {
        {"interlaced, was 24 progressive", interlaced, MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_NonInterlace,
         MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace, MPEGVideoEncoder_VideoEncodeMode_Progressive,
         MPEGVideoEncoder_VideoEncodeMode_Interlace},
        {"interlaced, other type kept", interlaced, MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_30fps_Interlace,
         MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_30fps_Interlace,
         MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown, MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown},
        {"progressive, any type", progressive, MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_60fps_Simple,
         MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_NonInterlace,
         MPEGVideoEncoder_VideoEncodeMode_Interlace, MPEGVideoEncoder_VideoEncodeMode_Progressive},
        // A 3:2 pull-down encode of a progressive source is progressive already and stays.
        {"progressive, pull-down kept", progressive, MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace,
         MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_NonInterlace,
         MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown, MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole starting state is set again in each round, because the Browse of the round
        // before has changed the types and all four output names.
        autoType = c.before;
        job.MPEG().Video().VideoEncodeMode = c.modeBefore;
        job.OutputConfig_AVI.OutputFileName = dir_.File("avi/old.avi");
        job.OutputConfig_Wave.OutputFileName = dir_.File("wave/old.wav");
        // This folder need not exist. Choosing a source works out new names and writes no output.
        job.OutputConfig_Graphic.OutputFileName = "/pictures/old.bmp";
        // With an output folder set, the MPEG output goes there whatever its old folder was. For
        // the first case that gives "outputs/interlaced.mpg", while the AVI output goes from
        // "avi/old.avi" to "avi/interlaced.avi".
        form_->Settings.OutputFolderName = dir_.File("outputs");
        FileAnswer browse(c.file);
        ASSERT_TRUE(ClickComponent(*form_, "BrowseInputVideoFileButton"));
        EXPECT_EQ(autoType, c.after);
        EXPECT_EQ(job.MPEG().Video().VideoEncodeMode, c.modeAfter);
        const std::string stem = std::filesystem::path(c.file).stem().string();
        // The MPEG output goes to the output folder; the others keep their folders and types.
        EXPECT_EQ(job.OutputFileName, dir_.File("outputs/" + stem + ".mpg"));
        EXPECT_EQ(job.OutputConfig_AVI.OutputFileName, dir_.File("avi/" + stem + ".avi"));
        EXPECT_EQ(job.OutputConfig_Wave.OutputFileName, dir_.File("wave/" + stem + ".wav"));
        EXPECT_EQ(job.OutputConfig_Graphic.OutputFileName, "/pictures/" + stem + ".bmp");
    }
    // Unset other output names stay unset.
    job.OutputConfig_AVI.OutputFileName.clear();
    // Uses the direct call instead of the dialog, so the same rules have to hold on both ways of
    // choosing a source. An empty name must not turn into a bare "progressive.avi".
    form_->AssignVideoSource(progressive);
    EXPECT_TRUE(job.OutputConfig_AVI.OutputFileName.empty());

    // Choosing sound brings the audio bit rate into the range of its stream type.
    const std::string wave = dir_.File("tone.avi");
    // In spite of its extension this clip has no picture, just PCM sound in an AVI container, so
    // it can serve as an audio source alone.
    ASSERT_TRUE(MakeClip(wave, "-f lavfi -i sine=sample_rate=48000 -ac 2 -t 0.3 -c:a pcm_s16le"));
    TMPEGAudioConfig& audio = job.MPEG().Audio();
    audio.StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    // One rate above the range, one below and one inside it: 1000000 comes down to 384000, 8000
    // goes up to 64000, and 224000 stays. The first entry names the pair type and the others take
    // it from there.
    for (const auto& [before, after] : {std::pair{1000000, 384000}, {8000, 64000}, {224000, 224000}}) {
        SCOPED_TRACE(before);
        audio.BitRate = before;
        FileAnswer browse(wave);
        ASSERT_TRUE(ClickComponent(*form_, "BrowseInputAudioFileButton"));
        EXPECT_TRUE(browse.filter.rfind("Compressible audio source(", 0) == 0) << browse.filter;
        EXPECT_EQ(audio.BitRate, after);
    }
    // A locked bit rate is left alone even outside the range. The same 1000000 that became 384000
    // in the loop must come through unchanged here.
    audio.BitRate_ReadOnly = true;
    audio.BitRate = 1000000;
    form_->AssignAudioSource(wave);
    EXPECT_EQ(audio.BitRate, 1000000);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(MainFormDialogsTest, PreviewSizeItemsAndTheirHistory) {
    TMenuItem* preview = Menu("&Preview option");
    TMenuItem* none = Menu("Do not fix the preview size");
    TMenuItem* fixed = Menu("Fix to 320x240");
    TMenuItem* user = Menu("Fix to optional size...");
    // The tests below compare the complete history, so it has to start empty.
    form_->Settings.PreviewSizeHistory.clear();
    // A picture to size: without one the view follows the next picture.
    form_->OutputViewBox->SetPicture(QImage(352, 240, QImage::Format_RGB32));

    // Queues one answer to the size window. The optional second argument is the text expected in
    // the box when it opens; left empty, that check is skipped.
    const auto answerSize = [](const std::string& text, const std::string& expectInitial = "") {
        Application->AnswerNextModal([text, expectInitial](TForm& f) {
            EXPECT_EQ(f.Caption(), "Size setting");
            auto* combo = dynamic_cast<TComboBox*>(f.FindComponent("Combo"));
            ASSERT_NE(combo, nullptr);
            if (!expectInitial.empty()) {
                EXPECT_EQ(combo->Text(), expectInitial);
            }
            // The box opens with the current size in it. It is emptied first so that the typed
            // text replaces that size instead of being added to it.
            combo->SetCaption("");
            SendText(*combo, text);
            EXPECT_TRUE(ClickComponent(f, "OK"));
        });
    };
    // A capital X without spaces is accepted, and the history stores the normal form: "640X480" is
    // kept as "640 x 480".
    answerSize("640X480", "320 x 240");
    user->Click();
    EXPECT_EQ(form_->Settings.PreviewSizeWidth, 640);
    EXPECT_EQ(form_->Settings.PreviewSizeHeight, 480);
    ASSERT_FALSE(form_->Settings.PreviewSizeHistory.empty());
    EXPECT_EQ(form_->Settings.PreviewSizeHistory.front(), "640 x 480");
    EXPECT_EQ(form_->OutputViewBox->ViewWidth(), 640);
    // Clicking the parent menu stands for opening it, which is when the check marks are brought up
    // to date. Reading Checked() without it would show the state of the last opening.
    preview->Click();
    EXPECT_TRUE(user->Checked());

    // Five answers are queued in advance and the five clicks below use them up in order. The
    // spellings vary in their spaces, and all of them must be read as sizes.
    for (const char* size : {"100 x 100", "200x200", " 300 x 300 ", "400 x400", "500x 500"}) answerSize(size);
    for (int i = 0; i < 5; ++i) user->Click();
    // The newest entry comes first. Six sizes were entered in all, counting 640 x 480, and that
    // oldest one has dropped out, so the list holds five.
    EXPECT_EQ(form_->Settings.PreviewSizeHistory,
              (THistoryList{"500 x 500", "400 x 400", "300 x 300", "200 x 200", "100 x 100"}));

    // Something that is not a size fails with the conversion error and changes nothing.
    answerSize("big");
    // The click is called straight from the test, so the exception reaches the test itself and not
    // the application's handler that fills errors.
    EXPECT_THROW(user->Click(), EConvertError);
    // The size is still the last valid one, 500 x 500, and the history has not taken in the bad
    // text. The text must be converted before anything is stored.
    EXPECT_EQ(form_->Settings.PreviewSizeWidth, 500);
    EXPECT_EQ(form_->Settings.PreviewSizeHistory.size(), 5u);

    fixed->Click();
    EXPECT_EQ(form_->Settings.PreviewSizeWidth, 320);
    EXPECT_EQ(form_->Settings.PreviewSizeHeight, 240);
    preview->Click();
    EXPECT_TRUE(fixed->Checked());
    none->Click();
    // A width and height of 0 is how the settings record that the preview size is not fixed.
    EXPECT_EQ(form_->Settings.PreviewSizeWidth, 0);
    EXPECT_EQ(form_->Settings.PreviewSizeHeight, 0);
    preview->Click();
    EXPECT_TRUE(none->Checked());
    EXPECT_FALSE(user->Checked());
}

TEST_F(MainFormDialogsTest, PreferencesOKShowsFrameZeroOfTheSource) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string clip = Clip();
    form_->AssignVideoSource(clip);
    form_->OutputViewBox->SetPicture(QImage());
    // The order matters. The picture is emptied once, and Cancel must leave it empty with width 0
    // before OK fills it with the 352 wide frame. With OK first, the picture would be there
    // already and the Cancel round could not show a difference.
    for (const char* button : {"CancelButton", "OKButton"}) {
        SCOPED_TRACE(button);
        Application->AnswerNextModal([button](TForm& f) {
            EXPECT_EQ(f.Caption(), "Preferences");
            EXPECT_TRUE(ClickComponent(f, button));
        });
        Menu("&Preferences...")->Click();
        EXPECT_EQ(form_->OutputViewBox->Picture().width(), std::string(button) == "OKButton" ? 352 : 0);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormDialogsTest, HiddenOptionsAndTheToolsWorkFolder) {
    TMenuItem* option = Menu("&Option");
    // The caption must match the menu's text exactly, with its spelling and its double space,
    // because the lookup compares captions.
    TMenuItem* reset = form_->MainMenu->Items()->Find(
        "Configuration of MPEG can't automaticly correct, if audio and video source  determined(A).");
    ASSERT_NE(reset, nullptr);
    EXPECT_FALSE(reset->Visible());
    // An invisible item still runs its command when clicked from code. Each click switches the
    // setting over, which is why a second one below brings it back to false.
    reset->Click();
    EXPECT_TRUE(form_->Settings.DisableSourceChangeParamReset);
    // Opening the parent menu updates the check mark from the setting, as with the preview size
    // items.
    option->Click();
    EXPECT_TRUE(reset->Checked());
    reset->Click();
    EXPECT_FALSE(form_->Settings.DisableSourceChangeParamReset);

    // The hidden priority items: one above and one below normal in each group.
    TMenuItem* priority = Menu("&Task priority");
    int hidden = 0;
    for (int i = 0; i < priority->Count(); ++i)
        if (!priority->Items(i)->Visible()) {
            ++hidden;
            EXPECT_TRUE(priority->Items(i)->Tag() == 3 || priority->Items(i)->Tag() == 4);
        }
    // Two items with tag 3 or 4 are hidden in each of two groups, which makes four. The count also
    // guards the loop: with no hidden items, its tag check would never have run.
    EXPECT_EQ(hidden, 4);

    form_->Settings.TempFolderName = dir_.Path();
    // Set inside the modal answer and checked after the click. Without it, a window that never
    // opened would skip all the checks in the answer and the test would still pass.
    bool shown = false;
    Application->AnswerNextModal([&](TForm& f) {
        auto* tools = dynamic_cast<TMPEGToolForm*>(&f);
        ASSERT_NE(tools, nullptr);
        // The tools window holds its folder as wide text and the settings hold UTF-8, so one is
        // converted before they are compared.
        EXPECT_EQ(WideToUtf8(tools->WorkFolder), dir_.Path());
        shown = true;
        f.SetModalResult(mrCancel);
    });
    Menu("MPEG &Tools...")->Click();
    EXPECT_TRUE(shown);
}

TEST_F(MainFormDialogsTest, PreviewOpensOnTheCurrentProjectAndOtherWindowsBrowseWithTheReaderFilter) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    form_->AssignVideoSource(Clip());
    bool shown = false;
    Application->AnswerNextModal([&](TForm& f) {
        auto* preview = dynamic_cast<TJobPreviewForm*>(&f);
        ASSERT_NE(preview, nullptr);
        // Compares addresses: the preview works on the current job itself, not on a copy of it.
        EXPECT_EQ(preview->Job, &form_->CurrentJob());
        EXPECT_NE(preview->Reader(), nullptr);  // the job opened
        shown = true;
        EXPECT_TRUE(ClickComponent(f, "CloseButton"));
    });
    Menu("&Preview...")->Click();
    EXPECT_TRUE(shown);

    // A filter dialog's Browse uses the main window's dialog and gives its filter back.
    form_->OpenInputVideoDialog->Filter = "Mine|*.x";
    // Index 3 differs from the 1 that the Browse must show, and the filter text is made up as
    // well. Both a missing replacement and a missing restore would therefore be noticed.
    form_->OpenInputVideoDialog->FilterIndex = 3;
    std::string picked;
    {
        FileAnswer browse(dir_.File("clip.avi"));
        // This call borrows the main window's dialog object: it puts in its own filter and index,
        // runs the dialog and hands both back. The block keeps the queued answer alive until it
        // returns.
        ASSERT_TRUE(BrowseVideoSourceFile(form_->Settings, picked));
        EXPECT_EQ(browse.filter.rfind("Compressible video source(", 0), 0u);
        EXPECT_TRUE(browse.filter.ends_with("|All files(*.*)|*.*"));
        EXPECT_EQ(browse.filterIndex, 1);
    }
    EXPECT_EQ(picked, dir_.File("clip.avi"));
    EXPECT_EQ(form_->OpenInputVideoDialog->Filter, "Mine|*.x");
    EXPECT_EQ(form_->OpenInputVideoDialog->FilterIndex, 3);
    // The folder of the picked file is stored in the settings passed to the call.
    EXPECT_EQ(form_->Settings.VideoSourceDialogDir, dir_.Path());
}

TEST_F(MainFormDialogsTest, TheOutputBrowseOffersTheFilterOfWhatTheStreamTypeWrites) {
    const struct {
        TMPEGConfig_OutputStreamType type;
        TMPEGSystemEncoder_StreamType system;
        const char* filter;
    } cases[] = {
        {MPEG_OutputStreamType_VideoOnly, MPEGSystemEncoder_StreamType_MPEG1, "MPEG-2 Video stream (*.m2v)|*.m2v"},
        {MPEG_OutputStreamType_AudioOnly, MPEGSystemEncoder_StreamType_MPEG1, "MPEG Audio stream(*.mp2)|*.mp2"},
        {MPEG_OutputStreamType_VideoAudio, MPEGSystemEncoder_StreamType_MPEG1,
         "MPEG-2 Video stream (*.m2v)|*.m2v|MPEG Audio stream(*.mp2)|*.mp2"},
        {MPEG_OutputStreamType_System_VideoAudio, MPEGSystemEncoder_StreamType_MPEG1,
         "MPEG-1 System stream(*.mpg;*.mpeg)|*.mpg;*.mpeg"},
        {MPEG_OutputStreamType_System_VideoOnly, MPEGSystemEncoder_StreamType_MPEG2_Program,
         "MPEG-2 Program stream(*.mpg;*.mpeg;*.m2p)|*.mpg;*.mpeg;*.m2p"},
    };
    // The video and audio stream types stay fixed for all rows, so the filter differs by the
    // output type and the system type alone. Rows that write no system stream ignore their system
    // value.
    TMPEGConfig& c = form_->CurrentJob().MPEG();
    c.Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    c.Audio().StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.filter);
        c.OutputStreamType = k.type;
        c.System().StreamType = k.system;
        // Set again for each row, so every dialog opens from the same output name.
        form_->CurrentJob().OutputFileName = dir_.File("clip.mpg");
        std::string filter;
        int index = 0;
        AnswerNextFileDialog([&](TOpenDialog& d) {
            filter = d.Filter;
            index = d.FilterIndex;
            // Cancels the dialog. The filter and index were copied before this, and the job's
            // output name isn't touched.
            return false;
        });
        ASSERT_TRUE(ClickComponent(*form_, "BrowseOutputFileButton"));
        // The row's own filter comes first and "All files" is added after it. Separate video and
        // audio outputs give two entries, video before audio.
        EXPECT_EQ(filter, std::string(k.filter) + "|All files(*.*)|*.*");
        EXPECT_EQ(index, 1);
    }
}

TEST_F(MainFormDialogsTest, LeavingTheOutputEditGivesTwoStreamsTheSettingsExtension) {
    form_->Show();
    // Focus moves only inside the active window.
    form_->Widget()->activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(Application->Active());
    // With MPEG-2 video and separate streams, the typed ".txt" becomes ".[m2v+mp2]". With a system
    // stream the typed extension stays as it is.
    for (const auto& [type, expected] :
         {std::pair{MPEG_OutputStreamType_VideoAudio, "/v/typed.[m2v+mp2]"}, {MPEG_OutputStreamType_System_VideoAudio, "/v/typed.txt"}}) {
        SCOPED_TRACE(expected);
        form_->CurrentJob().MPEG().OutputStreamType = type;
        form_->CurrentJob().MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
        form_->UpdateControls();
        form_->OutputFileNameEdit->SetFocus();
        // Selects the old text so that the typed name replaces it. In the second round the box
        // still holds the result of the first.
        form_->OutputFileNameEdit->SelectAll();
        SendText(*form_->OutputFileNameEdit, "/v/typed.txt");
        // The job follows the text as it is typed, but the extension is not corrected yet.
        // Changing it at this point would get in the way of someone still typing.
        EXPECT_EQ(form_->CurrentJob().OutputFileName, "/v/typed.txt");
        // Moving the focus to another box is what triggers the correction. ProcessMessages lets
        // any queued part of it run before the results are read.
        form_->InputVideoFileNameEdit->SetFocus();
        Application->ProcessMessages();
        EXPECT_EQ(form_->CurrentJob().OutputFileName, expected);
        EXPECT_EQ(form_->OutputFileNameEdit->Text(), expected);
    }
    form_->Hide();
}

TEST_F(MainFormDialogsTest, WizardFromTheFileMenuBrowsesWithTheWindowsDialogs) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string clip = Clip();
    std::string sourceFilter, outputFilter;
    // This answer runs inside the menu click below, while the wizard is open as a modal window.
    // The file dialogs are queued from within it, each just before the button that opens it.
    Application->AnswerNextModal([&](TForm& wizard) {
        EXPECT_EQ(wizard.Caption(), "Project Wizard (1/5)");
        EXPECT_TRUE(ClickComponent(wizard, "NextButton"));
        AnswerNextFileDialog([&](TOpenDialog& d) {
            // The wizard must use the main window's own dialog object, so that both share its
            // state.
            EXPECT_EQ(&d, form_->OpenInputVideoDialog);
            sourceFilter = d.Filter;
            d.FileName = clip;
            return true;
        });
        EXPECT_TRUE(ClickComponent(wizard, "SourceBrowseVideoFileButton"));
        // The first Next went from page 1 to the source page, and three more lead from page 2 to
        // page 5, where the output name is set.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(ClickComponent(wizard, "NextButton"));
        // The output Browse is the window's own output dialog.
        AnswerNextFileDialog([&](TOpenDialog& d) {
            outputFilter = d.Filter;
            d.FileName = dir_.File("from-wizard.mpg");
            return true;
        });
        EXPECT_TRUE(ClickComponent(wizard, "OutputBrowseFileNameButton"));
        auto* startNow = dynamic_cast<TCheckBox*>(FindComponentDeep(wizard, "OutputAtOnceEncodeCheckBox"));
        ASSERT_NE(startNow, nullptr);
        // With this box off, the last Next fills the current project and closes the wizard. Left
        // on, it would go on to encode.
        startNow->SetChecked(false);
        EXPECT_TRUE(ClickComponent(wizard, "NextButton"));
    });
    Menu("Project Wizard")->Click();
    EXPECT_EQ(sourceFilter.rfind("Compressible video source(", 0), 0u) << sourceFilter;
    // The stream's own filter, then all files.
    EXPECT_TRUE(outputFilter.ends_with("|All files(*.*)|*.*")) << outputFilter;
    EXPECT_NE(outputFilter.find("stream"), std::string::npos) << outputFilter;
    EXPECT_EQ(form_->CurrentJob().SourceList[0].Video.SourceFileName, clip);
    EXPECT_EQ(form_->OutputFileNameEdit->Text(), dir_.File("from-wizard.mpg"));
    EXPECT_EQ(form_->OutputViewBox->Picture().width(), 352);  // the new job's first frame
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Answers the next message box with the named button.
void AnswerMessage(const std::string& button) {
    // The button name is captured by value, because the answer runs later, when the caller's
    // string may be gone.
    Application->AnswerNextModal([button](TForm& dialog) { EXPECT_TRUE(ClickComponent(dialog, button)); });
}

// Inside the modal wizard: one job from the source through its pages to the Output page.
void WizardJobToOutputPage(TForm& wizard, const std::string& source) {
    // The wizard must be on its first page. One Next reaches the source page, and after the source
    // is picked three more reach the Output page, where the caller goes on.
    EXPECT_TRUE(ClickComponent(wizard, "NextButton"));
    AnswerNextFileDialog([source](TOpenDialog& d) {
        d.FileName = source;
        return true;
    });
    EXPECT_TRUE(ClickComponent(wizard, "SourceBrowseVideoFileButton"));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ClickComponent(wizard, "NextButton"));
}

std::string Probe(const std::string& file, const std::string& scratch) {
    // Counting frames makes ffprobe decode the whole stream, so the number is what the file really
    // holds. The result is one line such as "mpeg1video,352,12", sent to the scratch file because
    // system() returns just an exit code.
    const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=codec_name,width,nb_read_frames -of csv=p=0 '" + file + "' > '" + scratch + "'";
    // A missing or broken output file gives an empty string, which matches none of the expected
    // lines, so the caller's comparison fails without a check of its own.
    if (std::system(command.c_str()) != 0) return "";
    return ReadBytes(scratch);
}

TEST_F(MainFormDialogsTest, WizardCommandWaitsForAnOrdinaryEncodeButNotForABatchRun) {
    struct Case {
        const char* name;
        bool batchRunning;
        bool opens;
    } const cases[] = {{"ordinary encode", false, false}, {"batch run", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        form_->CurrentJob().OutputFileName = dir_.File("project.mpg");
        form_->CurrentJob().SourceList[0].Video.SourceFileName = dir_.File("project.avi");
        // No encode runs here. The two states are set by hand to look like an encode in progress,
        // and in the second case like one that belongs to a batch.
        form_->SetEncodingState(true);
        form_->BatchRunning = c.batchRunning;
        bool opened = false, batchMode = false;
        // Queued only when the wizard is expected to open. An answer that nothing used would stay
        // in the queue and go to a later modal window.
        if (c.opens)
            Application->AnswerNextModal([&](TForm& f) {
                opened = true;
                batchMode = dynamic_cast<TJobWizardForm&>(f).Wizard().BatchMode;
                EXPECT_TRUE(ClickComponent(f, "CancelButton"));
            });
        try {
            // The refusal is an exception thrown out of the click. Adding it to errors puts it in
            // the same list as messages from the application's handler, so one comparison covers
            // both ways.
            Menu("Project Wizard")->Click();
        } catch (const Exception& e) {
            errors.push_back(e.what());
        }
        // The states are put back before the checks, so neither the next case nor the closing of
        // the window finds an encode that seems to be running.
        form_->BatchRunning = false;
        form_->SetEncodingState(false);
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(batchMode, c.opens);  // jobs made during a batch run go to its list
        EXPECT_EQ(errors, c.opens ? std::vector<std::string>{} : std::vector<std::string>{"Currently encoding"});
        // Cancelling the wizard and being refused must both leave the project as it was before.
        EXPECT_EQ(form_->CurrentJob().OutputFileName, dir_.File("project.mpg"));
        EXPECT_EQ(form_->CurrentJob().SourceList[0].Video.SourceFileName, dir_.File("project.avi"));
    }
}

TEST_F(MainFormDialogsTest, WizardStartNowWithJobsInTheBatchListRunsTheBatch) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string clip = Clip();
    const std::string first = dir_.File("clip.mpg"), second = dir_.File("second.mpg");
    form_->Settings.UseMultithread = false;
    std::string logCaption;
    Application->AnswerNextModal([&](TForm& wizard) {
        // The first job goes to the batch list, and the wizard starts over for the second.
        WizardJobToOutputPage(wizard, clip);
        auto& w = dynamic_cast<TJobWizardForm&>(wizard);
        // With this box set, Next puts the job into the batch list and goes back to the first
        // page, which PageIndex 0 confirms below.
        w.OutputContinueWizardCheckBox->SetChecked(true);
        AnswerMessage("OK");  // create clip.mpg
        EXPECT_TRUE(ClickComponent(wizard, "NextButton"));
        EXPECT_EQ(w.PageIndex(), 0);
        WizardJobToOutputPage(wizard, clip);
        // The same source would lead to the same output name, "clip.mpg", again. The second job
        // needs its own file, or it would overwrite the first.
        w.OutputFileNameEdit->SetText(second);
        // Because the list already holds a job, starting at once runs the whole batch instead of
        // encoding this job alone.
        w.OutputAtOnceEncodeCheckBox->SetChecked(true);
        AnswerMessage("OK");  // create second.mpg
        // The batch's result log, once both have run.
        Application->AnswerNextModal([&](TForm& log) {
            logCaption = log.Caption();
            log.SetModalResult(mrOk);
        });
        EXPECT_TRUE(ClickComponent(wizard, "NextButton"));
    });
    Menu("Project Wizard")->Click();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(form_->HasBatchList());
    EXPECT_TRUE(form_->BatchForm()->Visible());
    EXPECT_EQ(logCaption, "Result of batch encode");
    const std::vector<std::string>& log = form_->LastBatchLog();
    ASSERT_FALSE(log.empty());
    // The line is matched in full, with its indent, so it appears twice only if both jobs
    // succeeded.
    EXPECT_EQ(std::count(log.begin(), log.end(), "  Result: Succeeded"), 2);
    ASSERT_EQ(form_->BatchList().Count(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(form_->BatchList().Items(i).Encoded);
    for (const std::string& out : {first, second}) {
        SCOPED_TRACE(out);
        // The source has 10 frames in 0.4 seconds, yet 12 are expected: the wizard opened on its
        // NTSC default, and 0.4 seconds at about 29.97 frames a second is 12 frames.
        EXPECT_EQ(Probe(out, dir_.File("probe.txt")), "mpeg1video,352,12\n");
    }
    // The jobs went to the list: the project stays what it was.
    EXPECT_EQ(form_->CurrentJob().SourceList[0].Video.SourceFileName, "");
}

TEST_F(MainFormDialogsTest, WizardStartNowTakesTheOutputMenuPathWithTheShutdownBox) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string clip = Clip();
    const std::string output = dir_.File("clip.mpg");
    form_->Settings.UseMultithread = false;
    bool saveShown = false, boxShownDuringTheEncode = false;
    std::string proposed;
    QTimer watch;
    // An interval of 0 makes the timer fire whenever the event loop has nothing else to do. That
    // lets the test look at the window during the encode, while the menu click has not returned
    // yet.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The timer also fires before the encode has begun. Those rounds do nothing, and the first
        // one during the encode records the box and stops the timer.
        if (!form_->EncodingActive) return;
        boxShownDuringTheEncode = form_->EncodeDoneShutdown->Visible();
        watch.stop();
    });
    Application->AnswerNextModal([&](TForm& wizard) {
        WizardJobToOutputPage(wizard, clip);
        // The wizard starts with this box already checked, and this path depends on it.
        EXPECT_TRUE(dynamic_cast<TJobWizardForm&>(wizard).OutputAtOnceEncodeCheckBox->Checked());
        AnswerMessage("OK");  // create clip.mpg
        // The output menu's save dialog, on the name the wizard confirmed.
        AnswerNextFileDialog([&](TOpenDialog& d) {
            saveShown = true;
            proposed = d.FileName;
            // Started here because the encode follows once this dialog is accepted, so the timer
            // has little idle time to spend before it.
            watch.start();
            return true;
        });
        EXPECT_TRUE(ClickComponent(wizard, "NextButton"));
    });
    Menu("Project Wizard")->Click();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(saveShown);
    EXPECT_EQ(proposed, output);
    EXPECT_TRUE(boxShownDuringTheEncode);
    // The box belongs to the running encode and is hidden again afterwards.
    EXPECT_FALSE(form_->EncodeDoneShutdown->Visible());
    EXPECT_FALSE(form_->EncodingActive);
    // Here the list is empty, so the wizard's job becomes the current project. With jobs in the
    // batch list it would go there and leave the project alone.
    EXPECT_EQ(form_->CurrentJob().SourceList[0].Video.SourceFileName, clip);
    EXPECT_EQ(form_->CurrentJob().OutputFileName, output);
    EXPECT_EQ(Probe(output, dir_.File("probe.txt")), "mpeg1video,352,12\n");
}

// The template the wizard opens on is the program's last template and its category's choice, even
// when the wizard is left at once.
TEST_F(MainFormDialogsTest, TheWizardRecordsTheTemplateItOpensOn) {
    // Categories are written as a path with a "$$" before each level. They serve as keys in the
    // category history looked up below.
    const std::string vcd = "$$VCD\\$$NTSC", dvd = "$$DVD\\$$NTSC";
    const std::string dvdTemplate = "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf";
    struct Case {
        const char* name;
        // The template remembered before the wizard opens, the one it should open on, and the
        // category under which it should be recorded.
        std::string last, opened, category;
    } const cases[] = {
        {"none yet: the default", "", GetDefaultTemplateFileName(vcd), vcd},
        {"the last one", dvdTemplate, dvdTemplate, dvd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // If the default lookup found nothing, the name would be empty and the comparisons below
        // could pass on two empty strings.
        ASSERT_FALSE(c.opened.empty());
        form_->Settings.WizardTemplateFileName = c.last;
        // Cleared so that the entry read at the end must have been written by this opening. The
        // wizard is cancelled at once, so nothing but the opening can have made it.
        form_->Settings.WizardCategoryHistory.clear();
        Application->AnswerNextModal([](TForm& wizard) { EXPECT_TRUE(ClickComponent(wizard, "CancelButton")); });
        Menu("Project Wizard")->Click();
        EXPECT_EQ(form_->Settings.WizardTemplateFileName, c.opened);
        EXPECT_EQ(GetAssociateValue(form_->Settings.WizardCategoryHistory, c.category), c.opened);
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(MainFormDialogsTest, AddToBatchShowsAnMPEGEncodesNoticesBeforeTheSaveDialog) {
    // The notices keep their hidden state in this file. Pointing it into the test's folder keeps
    // the test away from the user's own choices, and the last line undoes it.
    SetNoticeFileName(dir_.File("notices.ini"));
    ResetNoticeRun();
    TMPEGEncodeJob& job = form_->CurrentJob();
    job.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoOnly;
    job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    job.OutputFileName = dir_.File("clip.m2v");
    struct Case {
        const char* name;
        // Serves two purposes: it is the output file type and also the position of the matching
        // item in the batch submenu. The file name below relies on MPEG being 0.
        int kind;
        const char* noticeButton;  // nil: no notice is due
        bool added;
    } const cases[] = {
        {"MPEG, notice cancelled", MPEGEncodeJob_OutputFileType_MPEG, "CancelButton", false},
        {"MPEG, notice continued", MPEGEncodeJob_OutputFileType_MPEG, "OKButton", true},
        {"WAVE", MPEGEncodeJob_OutputFileType_WAVE, nullptr, true},
    };
    TMenuItem* add = Menu("&Add current project to the batch list");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = form_->BatchList().Count();
        std::string noticeCaption;
        if (c.noticeButton)
            Application->AnswerNextModal([&](TForm& notice) {
                noticeCaption = notice.Caption();
                EXPECT_TRUE(ClickComponent(notice, c.noticeButton));
            });
        // The save dialog is answered in every case (cancelled where it must not show).
        FileAnswer save(c.added ? dir_.File(c.kind == 0 ? "batch.m2v" : "batch.wav") : "");
        try {
            add->Items(c.kind)->Click();
        } catch (const EAbort&) {
        }
        EXPECT_EQ(noticeCaption, c.noticeButton ? "Information" : "");
        EXPECT_EQ(save.shown, c.added);
        if (save.shown) {
            EXPECT_EQ(save.title, "Batch encode");
        } else {
            // The dialog didn't open, so its answer is still queued and holds the address of
            // "save", which ends with this round. It is taken out so that the next case's dialog
            // can't use it.
            std::function<bool(TOpenDialog&)> unused;
            TakeFileDialogAnswer(unused);
        }
        EXPECT_EQ(form_->BatchList().Count(), before + (c.added ? 1 : 0));
        // Each notice shows once per start only while it is not hidden; a continued one stays due.
        ResetNoticeRun();
    }
    // Adding to the batch works on a copy of the project. The name chosen in the save dialog went
    // to the list's job and not to the current project.
    EXPECT_EQ(form_->CurrentJob().OutputFileName, dir_.File("clip.m2v"));
    EXPECT_TRUE(errors.empty()) << errors.front();
    SetNoticeFileName("");
}

// ---- the batch window -----------------------------------------------------------------------

class BatchWindowDialogsTest : public MainFormDialogsTest {
  protected:
    TBatchEncodeForm& Window() { return *form_->BatchForm(); }
    // Writes a video-only project with the given output name and returns the project's path, ready
    // for a dialog answer.
    std::string SaveProject(const std::string& output, const std::string& name) {
        TMPEGEncodeJob job;
        job.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoOnly;
        job.OutputFileName = output;
        const std::string path = dir_.File(name);
        SaveEncodeJobToFile(job, path, false);
        return path;
    }
    void Select(std::initializer_list<int> indexes) {
        TListItems& items = Window().JobListBox->Items();
        // Clears every row first, so afterwards exactly the given rows are selected whatever was
        // selected before. An empty list therefore means no selection.
        for (int i = 0; i < items.Count(); ++i) items.Item(i)->SetSelected(false);
        for (int i : indexes) items.Item(i)->SetSelected(true);
    }
    // Opens the pop-up menu as a right click does (its OnPopup sets the items), then closes it.
    void Popup() {
        Window().PopupMenu->Popup(0, 0);
        // The checks need just the state that opening the menu has set. It is closed again so that
        // it doesn't stay open over the window during the clicks that follow.
        if (Window().PopupMenu->Menu()) Window().PopupMenu->Menu()->hide();
    }
    TBatchEncodeItem& Item(int i) { return Window().List().Items(i); }
    // The rows' captions, each row checked to show the list's job at its place.
    std::vector<std::string> Rows() {
        TListItems& rows = Window().JobListBox->Items();
        // A difference in the counts is recorded here and the loop still goes on, so the captions
        // are returned for the caller's comparison.
        EXPECT_EQ(rows.Count(), Window().List().Count());
        std::vector<std::string> captions;
        for (int i = 0; i < rows.Count(); ++i) {
            captions.push_back(rows.Item(i)->Caption());
            // Keeps the lookup inside the list when there are more rows than jobs. The count check
            // above has already reported that case.
            if (i < Window().List().Count()) {
                // The row must point to the very item at its own index, not to one that looks the
                // same. The buttons act on the selected rows, so a stale pointer would hit the
                // wrong job.
                EXPECT_EQ(rows.Item(i)->Data(), &Item(i)) << "row " << i;
            }
        }
        return captions;
    }
    // The output names straight from the list, without the rows. Comparing them with Rows() shows
    // that a deletion took out both the row and its job.
    std::vector<std::string> Jobs() {
        std::vector<std::string> names;
        for (int i = 0; i < Window().List().Count(); ++i) names.push_back(Item(i).Job().OutputFileName);
        return names;
    }
};

// Jobs the wizard adds show as rows at once, after "Create another project(s)" and during a batch
// run alike, and deleting a row takes exactly its own job.
TEST_F(BatchWindowDialogsTest, WizardJobsShowAsRowsAndEachRowDeletesItsOwnJob) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string clip = Clip();
    const std::string a = dir_.File("a.mpg"), b = dir_.File("b.mpg");
    struct Case {
        const char* name;
        bool batchRunning;
    } const cases[] = {{"create another project", false}, {"during a batch run", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is emptied directly, behind the window's back, so FillView has to rebuild the
        // rows. Otherwise the rows of the case before would still point to removed items.
        Window().List().Clear();
        Window().FillView();
        for (const std::string& name : {a, b}) {
            TMPEGEncodeJob job;
            job.OutputFileName = name;
            Window().AddJob(job);
        }
        if (c.batchRunning) {
            // The first job is the one encoding.
            Item(0).Working = true;
            Window().ShowRunning();
            form_->SetEncodingState(true);
            form_->BatchRunning = true;
        }
        // A different name for each case, "made-idle.mpg" or "made-run.mpg", so a row left over
        // from the first case could not pass for the second one's.
        const std::string made = dir_.File(std::string("made-") + (c.batchRunning ? "run" : "idle") + ".mpg");
        Application->AnswerNextModal([&](TForm& wizard) {
            auto& w = dynamic_cast<TJobWizardForm&>(wizard);
            WizardJobToOutputPage(wizard, clip);
            w.OutputFileNameEdit->SetText(made);
            // During a run "Start encoding immediately" hands the job to the run.
            if (!c.batchRunning) w.OutputContinueWizardCheckBox->SetChecked(true);
            AnswerMessage("OK");  // create the file
            EXPECT_TRUE(ClickComponent(wizard, "NextButton"));
            if (!c.batchRunning) {
                // No second job: Cancel on the next job's first page, and Yes to leave.
                EXPECT_EQ(w.PageIndex(), 0);
                // Queued before Cancel, because leaving the wizard opens the question from inside
                // that click.
                AnswerMessage("Yes");
                EXPECT_TRUE(ClickComponent(wizard, "CancelButton"));
            }
        });
        Menu("Project Wizard")->Click();
        EXPECT_TRUE(Window().Visible());
        EXPECT_EQ(Rows(), (std::vector<std::string>{a, b, made}));

        // The middle row, then the wizard's row: each takes its own job.
        Select({1});
        // After this the rows are a and made, so the wizard's job has moved from index 2 to index
        // 1, which the running case uses next.
        AnswerMessage("Yes");
        EXPECT_TRUE(ClickComponent(Window(), "DeleteJobButton"));
        EXPECT_EQ(Rows(), (std::vector<std::string>{a, made}));
        EXPECT_EQ(Jobs(), (std::vector<std::string>{a, made}));
        if (c.batchRunning) {
            // Clear waits for the run; the wizard's row goes by itself.
            EXPECT_FALSE(Window().ClearButton->Enabled());
            Select({1});
            AnswerMessage("Yes");
            EXPECT_TRUE(ClickComponent(Window(), "DeleteJobButton"));
            EXPECT_EQ(Rows(), std::vector<std::string>{a});
            EXPECT_EQ(Jobs(), std::vector<std::string>{a});
            // Undoes the made-up run in full, including the item's mark, before the window returns
            // to its idle view and the next step.
            form_->BatchRunning = false;
            form_->SetEncodingState(false);
            Item(0).Working = false;
            Window().ShowIdle();
        } else {
            // The question of Clear is answered with "OK", while the one for deleting a row has a
            // "Yes" button.
            AnswerMessage("OK");
            EXPECT_TRUE(ClickComponent(Window(), "ClearButton"));
            EXPECT_EQ(Rows(), std::vector<std::string>{});
            EXPECT_EQ(Jobs(), std::vector<std::string>{});
        }
        Window().Hide();
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(BatchWindowDialogsTest, AddOpenAndSaveListsThroughTheirDialogs) {
    const std::string a = SaveProject("/o/a.m1v", "a.vdp");
    const std::string b = SaveProject("/o/b.m1v", "b.vdp");
    {
        // The dialog returns one name and a list of two files. Both projects are added, so the
        // list is used and not just the name.
        FileAnswer add(a, 1, {a, b});
        ASSERT_TRUE(ClickComponent(Window(), "AddButton"));
        EXPECT_EQ(add.title, "Select project file to encode");
        EXPECT_EQ(add.filter,
                  "All Job files(*.vdp;*.vbq)|*.vdp;*.vbq|Vidrune Project(*.vdp)|*.vdp|Batch encode "
                  "list(*.vbq)|*.vbq|All files(*.*)|*.*");
    }
    ASSERT_EQ(Window().List().Count(), 2);
    EXPECT_EQ(Item(1).Job().OutputFileName, "/o/b.m1v");

    {
        FileAnswer save(dir_.File("binary.vbq"));
        ASSERT_TRUE(ClickComponent(Window(), "SaveButton"));
        EXPECT_EQ(save.filter,
                  "Batch encode list(*.vbq)|*.vbq|Batch encode list-text format(*.vbq)|*.vbq|All files(*.*)|*.*");
    }
    {
        // As with projects, both list forms share one extension and the filter index 2 selects the
        // text form.
        FileAnswer save(dir_.File("text.vbq"), 2);
        ASSERT_TRUE(ClickComponent(Window(), "SaveButton"));
    }
    EXPECT_NE(ReadBytes(dir_.File("binary.vbq")).rfind("object ", 0), 0u);
    EXPECT_EQ(ReadBytes(dir_.File("text.vbq")).rfind("object ", 0), 0u);

    // Adding a list appends all its jobs; opening a list replaces the items.
    {
        // No file list is given here, so the single name has to be enough. The two jobs of the
        // list join the two already there, which makes four.
        FileAnswer add(dir_.File("text.vbq"));
        ASSERT_TRUE(ClickComponent(Window(), "AddButton"));
    }
    EXPECT_EQ(Window().List().Count(), 4);
    {
        FileAnswer open(dir_.File("binary.vbq"));
        ASSERT_TRUE(ClickComponent(Window(), "LoadButton"));
        EXPECT_EQ(open.filter, "Batch encode list(*.vbq)|*.vbq|All files(*.*)|*.*");
    }
    // Back from four to two: opening a list drops the earlier items, where adding one keeps them.
    ASSERT_EQ(Window().List().Count(), 2);
    EXPECT_EQ(Window().JobListBox->Items().Item(0)->Caption(), "/o/a.m1v");
    // The old Setting button gave way to the pop-up menu's "&MPEG setting".
    EXPECT_EQ(FindComponentDeep(Window(), "SettingButton"), nullptr);
    EXPECT_TRUE(errors.empty());
}

TEST_F(BatchWindowDialogsTest, PopupMenuItemsEditTheSelectedJobs) {
    // The output folder has to exist, because the folder dialog further down is expected to start
    // in it.
    std::filesystem::create_directories(dir_.File("o"));
    for (const char* name : {"one", "two", "three"}) {
        TMPEGEncodeJob job;
        job.MPEG().OutputStreamType = MPEG_OutputStreamType_System_VideoAudio;
        job.OutputFileName = dir_.File(std::string("o/") + name + ".mpg");
        // A second output name of another kind, used later to show that a folder change moves just
        // the name that belongs to the item's kind.
        job.OutputConfig_Wave.OutputFileName = std::string("/w/") + name + ".wav";
        Window().AddJob(job);
    }
    ASSERT_EQ(Window().JobListBox->PopupMenu(), Window().PopupMenu);

    // Enabled items by selection.
    Select({});
    // The menu is opened again after each new selection, because its items are enabled and checked
    // when it opens, not when the selection changes.
    Popup();
    EXPECT_FALSE(Window().ListEditMPEGConfig->Enabled());
    EXPECT_FALSE(Window().ListEditFinished->Enabled());
    EXPECT_TRUE(Window().ListSelectAll->Enabled());
    Select({0, 1});
    Popup();
    EXPECT_FALSE(Window().ListItemPreview->Enabled());
    // Changing the output kind asks for one file name, so it needs a single selected job. The
    // folder change and Delete work on several.
    EXPECT_FALSE(Window().ListEditOutput->Items(0)->Enabled());
    EXPECT_TRUE(Window().ListEditChangeOutputDir->Enabled());
    EXPECT_TRUE(Window().ListEditDelete->Enabled());
    EXPECT_FALSE(Window().ListEditOutputStreamType->Visible());

    // Output kind: the output dialog in its batch form, then the kind and an unfinished mark.
    Select({1});
    // Marked as finished so that two things can be seen: the menu shows the check mark, and
    // changing the output clears it again.
    Item(1).Encoded = true;
    Popup();
    EXPECT_TRUE(Window().ListEditOutput->Items(2)->Enabled());
    EXPECT_TRUE(Window().ListEditFinished->Checked());
    Window().ListEditOutput->Click();
    EXPECT_TRUE(Window().ListEditOutput->Items(0)->Checked());
    ASSERT_EQ(Window().JobListBox->Selected(), Window().JobListBox->Items().Item(1));
    {
        FileAnswer wave(dir_.File("two.wav"));
        // The submenu position is the value of the output file type. The click opens the output
        // dialog for that kind and stores the kind once the dialog is accepted.
        Window().ListEditOutput->Items(MPEGEncodeJob_OutputFileType_WAVE)->Click();
        EXPECT_EQ(wave.title, "Batch encode");
    }
    EXPECT_EQ(Item(1).Job().OutputFileType, MPEGEncodeJob_OutputFileType_WAVE);
    EXPECT_EQ(Item(1).Job().OutputConfig_Wave.OutputFileName, dir_.File("two.wav"));
    EXPECT_FALSE(Item(1).Encoded);
    // The row's caption must follow the new kind, so it now shows the wave output instead of the
    // MPEG one.
    EXPECT_EQ(Window().JobListBox->Items().Item(1)->Caption(), Item(1).Job().GetOutputFileCaption(2));

    // Change folder to save: each selected item's output by its kind moves.
    Select({0, 1});
    std::filesystem::create_directories(dir_.File("new"));
    std::filesystem::create_directories(dir_.File("other"));
    std::string startFolder;
    // The path goes both ways: it comes in as the folder the dialog would start from and goes out
    // as the user's choice. It is copied before it is overwritten.
    AnswerNextFolderDialog([&](const std::string&, std::string& path) {
        startFolder = path;
        path = dir_.File("new");
        return true;
    });
    Window().ListEditChangeOutputDir->Click();
    // The start folder is that of the first selected item. The second item's wave output is in
    // another folder.
    EXPECT_EQ(startFolder, dir_.File("o"));
    EXPECT_EQ(Item(0).Job().OutputFileName, dir_.File("new/one.mpg"));
    EXPECT_EQ(Item(1).Job().OutputConfig_Wave.OutputFileName, dir_.File("new/two.wav"));
    EXPECT_EQ(Item(1).Job().OutputFileName, dir_.File("o/two.mpg"));  // not its kind: kept
    // A working item refuses, naming itself; the items before it stay changed.
    Item(1).Working = true;
    // A folder different from the last one, so an item that moved can be told from one that was
    // refused.
    AnswerNextFolderDialog([&](const std::string&, std::string& path) {
        path = dir_.File("other");
        return true;
    });
    // The inner catch compares the message and then throws the exception again, so both its text
    // and its type are checked. The outer check fails if nothing is thrown.
    EXPECT_THROW(
        {
            try {
                Window().ListEditChangeOutputDir->Click();
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()),
                          Window().JobListBox->Items().Item(1)->Caption() +
                              " can not be edited because it is currently working.");
                throw;
            }
        },
        Exception);
    // The items are handled in order, and the change is not undone when a later one refuses: the
    // first is already in "other", the second stays in "new".
    EXPECT_EQ(Item(0).Job().OutputFileName, dir_.File("other/one.mpg"));
    EXPECT_EQ(Item(1).Job().OutputConfig_Wave.OutputFileName, dir_.File("new/two.wav"));
    // Cleared so that the later edits of this item are not refused as well.
    Item(1).Working = false;

    // The hidden stream-type items.
    Select({2});
    Popup();
    // The job was made with a system stream of video and audio, and the item at position 5 shows
    // that. Position 0 then sets video only.
    EXPECT_TRUE(Window().ListEditOutputStreamType->Items(5)->Checked());
    Window().ListEditOutputStreamType->Items(0)->Click();
    EXPECT_EQ(Item(2).Job().MPEG().OutputStreamType, MPEG_OutputStreamType_VideoOnly);

    // "&MPEG setting": the settings dialog on the selected job; OK unfinishes it.
    Item(2).Encoded = true;
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "OKButton")); });
    Window().ListEditMPEGConfig->Click();
    EXPECT_FALSE(Item(2).Encoded);

    // "&Finished" sets the marks, and clears them when any selected item was finished.
    Select({0, 2});
    Item(0).Encoded = true;
    // One of the two selected items is finished, so the first click clears both marks. With none
    // finished, the second click sets both. Item 1 is not selected and stays unfinished
    // throughout.
    Window().ListEditFinished->Click();
    EXPECT_FALSE(Item(0).Encoded);
    EXPECT_FALSE(Item(2).Encoded);
    Window().ListEditFinished->Click();
    EXPECT_TRUE(Item(0).Encoded);
    EXPECT_TRUE(Item(2).Encoded);
    EXPECT_FALSE(Item(1).Encoded);

    // The selections.
    Window().ListSelectAll->Click();
    EXPECT_EQ(Window().JobListBox->SelCount(), 3);
    Window().ListSelectAllFinished->Click();
    // The finished items are 0 and 2. All three rows were selected just before, so this command
    // also has to deselect the unfinished one.
    EXPECT_EQ(Window().JobListBox->SelCount(), 2);
    EXPECT_FALSE(Window().JobListBox->Items().Item(1)->Selected());

    // "&Preview..." on the one selected job.
    Select({1});
    bool previewed = false;
    Application->AnswerNextModal([&](TForm& f) {
        auto* preview = dynamic_cast<TJobPreviewForm*>(&f);
        ASSERT_NE(preview, nullptr);
        // The same object and not a copy, as in the main window's preview.
        EXPECT_EQ(preview->Job, &Item(1).Job());
        previewed = true;
        EXPECT_TRUE(ClickComponent(f, "CloseButton"));
    });
    Window().ListItemPreview->Click();
    EXPECT_TRUE(previewed);

    // "&Save project" proposes the output's name with ".vdp" and saves the job.
    {
        // The proposal comes from the item's wave output "new/two.wav", whose base name gives
        // "two.vdp". Filter index 2 asks for the text form.
        FileAnswer save(dir_.File("saved.vdp"), 2);
        Window().ListItemSaveToFile->Click();
        EXPECT_EQ(save.proposedName, "two.vdp");
    }
    TMPEGEncodeJob saved;
    LoadEncodeJobFromFile(saved, dir_.File("saved.vdp"));
    EXPECT_EQ(saved.OutputConfig_Wave.OutputFileName, dir_.File("new/two.wav"));
    EXPECT_EQ(ReadBytes(dir_.File("saved.vdp")).rfind("object ", 0), 0u);

    // "&Delete" asks, then removes the selection.
    Select({0, 1});
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_EQ(f.Caption(), "Delete project");
        EXPECT_TRUE(ClickComponent(f, "Yes"));
    });
    Window().ListEditDelete->Click();
    // The first two jobs are gone and the third has moved up to index 0.
    ASSERT_EQ(Window().List().Count(), 1);
    EXPECT_EQ(Item(0).Job().OutputFileName, dir_.File("o/three.mpg"));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(BatchWindowDialogsTest, AListAddedThroughTheDialogRuns) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string source = dir_.File("clip.avi");
    // Made without sound, as the jobs below encode video only.
    ASSERT_TRUE(MakeClip(source, "-f lavfi -i testsrc2=size=352x240:rate=25 -t 0.4 -c:v mjpeg"));
    for (const char* name : {"a", "b"}) {
        TMPEGEncodeJob job;
        job.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoOnly;
        job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG1;
        job.MPEG().Video().Width = 352;
        job.MPEG().Video().Height = 240;
        job.MPEG().Video().FrameRate = 3;
        job.MPEG().Video().CBR_BitRate = 1150000;
        job.SourceList[0].Video.SourceFileName = source;
        job.OutputFileName = dir_.File(std::string(name) + ".m1v");
        SaveEncodeJobToFile(job, dir_.File(std::string(name) + ".vdp"), false);
    }
    {
        // The projects are first saved to files and then added through the dialog, so the run uses
        // jobs that went through saving and loading.
        FileAnswer add(dir_.File("a.vdp"), 1, {dir_.File("a.vdp"), dir_.File("b.vdp")});
        ASSERT_TRUE(ClickComponent(Window(), "AddButton"));
    }
    form_->Settings.UseMultithread = false;
    std::string resultLog;
    // Queued before Run, because the result window opens from inside that click at the end of the
    // run. Run returns after it closes, so the items can be checked at once.
    Application->AnswerNextModal([&](TForm& f) {
        resultLog = f.Caption();
        f.SetModalResult(mrOk);
    });
    ASSERT_TRUE(ClickComponent(Window(), "RunButton"));
    EXPECT_EQ(resultLog, "Result of batch encode");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Item(i).Encoded);
        const std::string out = Item(i).Job().OutputFileName;
        // Stops here when there is no output, so the failure names the missing file and not an
        // ffprobe error.
        ASSERT_TRUE(std::filesystem::exists(out));
        const std::string probe = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                  "stream=codec_name,width,nb_read_frames -of csv=p=0 '" + out + "' > '" +
                                  dir_.File("probe.txt") + "'";
        ASSERT_EQ(std::system(probe.c_str()), 0);
        // The clip holds 0.4 seconds at 25 frames a second, which is 10 frames, and the encoded
        // stream must hold just as many.
        EXPECT_EQ(ReadBytes(dir_.File("probe.txt")), "mpeg1video,352,10\n");
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
