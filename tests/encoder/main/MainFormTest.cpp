// The main window and the batch window driven offscreen: stream-type items, dropped files, the
// Stop choices, and the batch list's order, marks and commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "Library/app/IniFileEx.h"
#include "Library/app/Language.h"
#include "Library/app/ProgramFiles.h"
#include "Library/job/JobDataReader.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/job/MPEGConfigFile.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/dialogs/AVISaveDialog.h"
#include "encoder/dialogs/GraphicSaveDialog.h"
#include "encoder/dialogs/LogForms.h"
#include "encoder/dialogs/ShutdownWarning.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutsideTools.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Menus.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Files dragged from the desktop and dropped on a widget, as the window system delivers them.
bool DropFromDesktop(QWidget* target, const std::vector<std::string>& files) {
    // The mime data lives on the stack here and both events hold just a pointer to it, so it has
    // to outlive the two sendEvent calls.
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& f : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that does not take the enter event gets no drop, as on a real desktop. False
    // therefore means that the files were refused before any of them was looked at.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Acceptance says that the widget took the drop, not that the files were of use: a window that
    // is encoding accepts the drop and then reports an error.
    return drop.isAccepted();
}

// Gives each test a main window of its own, a temporary folder and two records to check: the
// priority classes the window asked for, and the messages of exceptions that ended up in the
// application's handler. Tests call the window's methods directly or click its controls, then
// compare the current job, the controls and these records.
class MainFormTest : public FormsTest {
  protected:
    // The base fixture is set up first and torn down last, so the window is created and destroyed
    // while it is in place. The source readers are registered before the window exists, so the
    // tests can open AVI and WAVE files from the start.
    void SetUp() override {
        FormsTest::SetUp();
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        // No settings file, last project or batch file: the test's window stands alone.
        form_ = std::make_unique<TMainForm>(nullptr, TStartupOptions{}, std::string());
        // The test process keeps its own priority: the window's changes are recorded instead.
        form_->SetProcessPriorityClass = [this](uint32_t c) { priorities_.push_back(c); };
        // A handler run by the application has no caller in the test that could catch its
        // exception. Collecting the texts lets a test demand one exact message, or an empty list
        // to show that nothing was reported.
        Application->OnException = [this](TObject*, const std::exception& e) { errors.push_back(e.what()); };
    }
    // The window's priority callback writes into priorities_, which is declared after form_ and so
    // is destroyed before it. Resetting form_ here ends the window while that vector still exists.
    void TearDown() override {
        form_.reset();
        FormsTest::TearDown();
    }

    // Captions in button order, so that one comparison checks number, order and wording together.
    std::vector<std::string> StreamTypeCaptions() const {
        std::vector<std::string> captions;
        for (TRadioButton* b : form_->StreamTypeButtons) captions.push_back(b->Caption());
        return captions;
    }
    // Writes a project whose stream type and output name differ from a new job's, and returns its
    // path. The output name is just stored in the project; opening the project needs no such file,
    // so names like "/out/x.mpg" will do.
    std::string SaveProject(TMPEGConfig_OutputStreamType type, const std::string& output,
                            const std::string& name) {
        TMPEGEncodeJob job;
        job.MPEG().OutputStreamType = type;
        job.OutputFileName = output;
        const std::string path = dir_.File(name);
        SaveEncodeJobToFile(job, path, false);
        return path;
    }

    TempFolder dir_;
    std::unique_ptr<TMainForm> form_;
    // Priority classes in the order the window asked for them. Tests clear this right before the
    // step they check, since SetEncodingState adds entries as well.
    std::vector<uint32_t> priorities_;
};

// Walks one window through two projects. The first needs the sixth item, which goes in at index 4
// and moves "System (Video+Audio)" from 4 to 5; the second does not need it, yet the item stays
// and the indexes keep their shifted meaning.
TEST_F(MainFormTest, SystemAudioOnlyItemAppearsOnlyOnceAProjectNeedsItAndThenStays) {
    const std::vector<std::string> five = {"ES (Video only)", "ES (Audio only)", "ES (Video+Audio)",
                                           "System (Video only)", "System (Video+Audio)"};
    EXPECT_EQ(StreamTypeCaptions(), five);
    form_->OpenProject(SaveProject(MPEG_OutputStreamType_System_AudioOnly, "/tmp/a.mpg", "a.vdp"));
    // An assertion that ends the test, because index 4 would name another item and index 5 would
    // be out of range with five buttons.
    ASSERT_EQ(form_->StreamTypeButtons.size(), 6u);
    EXPECT_EQ(form_->StreamTypeButtons[4]->Caption(), "System (Audio only)");
    EXPECT_TRUE(form_->StreamTypeButtons[4]->Checked());
    form_->OpenProject(SaveProject(MPEG_OutputStreamType_VideoOnly, "/tmp/b.m1v", "b.vdp"));
    // The count stays at six although an ES project is open now, so the list grows but does not
    // shrink again.
    EXPECT_EQ(form_->StreamTypeButtons.size(), 6u);
    EXPECT_TRUE(form_->StreamTypeButtons[0]->Checked());

    // Clicking an item stores its value and gives a named output the settings' extension.
    form_->StreamTypeButtons[5]->SetChecked(true);
    EXPECT_EQ(form_->CurrentJob().MPEG().OutputStreamType, MPEG_OutputStreamType_System_VideoAudio);
    // The project named "/tmp/b.m1v"; choosing a system stream replaces the ending alone and gives
    // "/tmp/b.mpg".
    EXPECT_EQ(form_->CurrentJob().OutputFileName, "/tmp/b.mpg");
}

// One window takes the drops one after another, and each step relies on the state the step before
// left: the output "/out/x.mpg" comes from the project, survives the template and the junk file,
// and lends its folder to the source's output name at the end.
TEST_F(MainFormTest, DropTriesProjectTemplateAndSourcesInTurn) {
    // A project replaces the current one.
    form_->DropFiles({SaveProject(MPEG_OutputStreamType_System_VideoOnly, "/out/x.mpg", "p.vdp"), "/ignored"});
    // The second name does not exist. That the drop still succeeds shows that the files after the
    // first are not opened once a project has been read.
    EXPECT_EQ(form_->CurrentJob().OutputFileName, "/out/x.mpg");
    EXPECT_EQ(form_->OutputFileNameEdit->Text(), "/out/x.mpg");

    // A settings template changes the settings and keeps the project.
    TMPEGConfig config;
    // Both values are meant to be seen later: the width proves that the template was applied, and
    // the stream type without sound is what the AVI source has to change.
    config.Video().Width = 480;
    config.OutputStreamType = MPEG_OutputStreamType_System_VideoOnly;
    SaveMPEGConfigToFile(config, dir_.File("t.mcf"), false);
    form_->DropFiles({dir_.File("t.mcf")});
    EXPECT_EQ(form_->CurrentJob().MPEG().Video().Width, 480);
    EXPECT_EQ(form_->CurrentJob().OutputFileName, "/out/x.mpg");

    // Something that fits none of the four changes nothing and says nothing.
    WriteWholeFile(dir_.File("junk.txt"), "nothing readable");
    form_->DropFiles({dir_.File("junk.txt")});
    EXPECT_EQ(form_->CurrentJob().OutputFileName, "/out/x.mpg");
    // DropFiles is called directly here, so an exception would also have ended the test at the
    // call itself.
    EXPECT_TRUE(errors.empty());

    // A video source with sound sets both sources, the output beside the old one, and the size.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const std::string source = dir_.File("clip.avi");
    // A clip of 320x240 with a mono tone, 0.4 seconds long. The size differs from the template's
    // width of 480, so a width of 320 afterwards must come from the source.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
                           "-f lavfi -i sine=sample_rate=44100 -t 0.4 -c:v mjpeg -c:a pcm_s16le '" +
                           source + "'")
                              .c_str()),
              0);
    form_->DropFiles({source});
    const TMPEGEncodeJob& job = form_->CurrentJob();
    EXPECT_EQ(job.SourceList[0].Video.SourceFileName, source);
    EXPECT_EQ(job.SourceList[0].Audio.SourceFileName, source);
    EXPECT_EQ(job.MPEG().Video().Width, 320);
    EXPECT_EQ(job.MPEG().Video().Height, 240);
    // The folder is that of the old output and the name that of the source: "/out/x.mpg" and
    // "clip.avi" give "/out/clip.mpg".
    EXPECT_EQ(job.OutputFileName, "/out/clip.mpg");
    // The template had set System_VideoOnly; a source with sound turns it into video and audio.
    EXPECT_EQ(job.MPEG().OutputStreamType, MPEG_OutputStreamType_System_VideoAudio);

    form_->SetEncodingState(true);
    // Called directly, the refusal reaches the caller as an exception. The same refusal after a
    // desktop drop goes to the application's handler instead.
    EXPECT_THROW(form_->DropFiles({source}), Exception);
    EXPECT_FALSE(form_->EncodeButton->Enabled());
    EXPECT_TRUE(form_->StopButton->Enabled());
    EXPECT_FALSE(form_->OutputStreamType->Enabled());
    form_->SetEncodingState(false);
    EXPECT_TRUE(form_->EncodeButton->Enabled());
}

TEST_F(MainFormTest, DesktopDropsReachTheWindow) {
    // The two projects differ in type and output name, so the job shows at once which of them was
    // opened.
    const std::string first = SaveProject(MPEG_OutputStreamType_System_VideoOnly, "/out/first.mpg", "1.vdp");
    const std::string second = SaveProject(MPEG_OutputStreamType_VideoOnly, "/out/second.m1v", "2.vdp");
    form_->Show();
    // Over the output edit: the window takes the files, the edit does not paste them.
    ASSERT_TRUE(DropFromDesktop(form_->OutputFileNameEdit->Widget(), {first, second}));
    EXPECT_EQ(form_->CurrentJob().OutputFileName, "/out/first.mpg");  // only the first counts
    EXPECT_EQ(form_->OutputFileNameEdit->Text(), "/out/first.mpg");

    // While encoding the drop is refused with the message.
    form_->SetEncodingState(true);
    // The window takes the event even while it encodes, hence true; the refusal follows as an
    // exception that the application's handler records. The job still holds the first project.
    EXPECT_TRUE(DropFromDesktop(form_->Widget(), {second}));
    EXPECT_EQ(errors, std::vector<std::string>{"Currently encoding"});
    EXPECT_EQ(form_->CurrentJob().OutputFileName, "/out/first.mpg");
    form_->SetEncodingState(false);
    form_->Hide();
}

// The window picks a priority from three inputs: whether an encode runs, whether an outside
// program runs, and whether the application is in front. Going to the background acts at once,
// coming forward waits for a timer, and each block below changes one of these inputs and reads the
// recorded classes.
TEST_F(MainFormTest, PriorityFollowsActivationOnlyDuringAnEncode) {
    // Two settings far apart, so a mix-up of active and inactive shows: 2 is expected to give the
    // high class 0x80, and 0 the idle class 0x40.
    form_->Settings.TaskPriority_Active = 2;
    form_->Settings.TaskPriority_NonActive = 0;
    constexpr uint32_t kIdle = 0x40, kNormal = 0x20, kHigh = 0x80;

    // No encode: normal whatever the settings, and at once.
    priorities_.clear();
    // Both calls give normal and leave the timer off, although the settings ask for high and idle.
    form_->ApplyActivePriority();
    form_->ApplyInactivePriority();
    EXPECT_EQ(priorities_, (std::vector<uint32_t>{kNormal, kNormal}));
    EXPECT_FALSE(form_->TaskPriorityTimer->Enabled());

    form_->SetEncodingState(true);  // the test's window is not in front: inactive priority
    // Just the last entry counts, because starting an encode may record more than one change.
    EXPECT_EQ(priorities_.back(), kIdle);

    // Coming forward during an encode: the active priority waits for the 3 s timer ...
    priorities_.clear();
    form_->ApplyActivePriority();
    // Nothing is recorded yet: the call only starts the timer, so a short visit to the window does
    // not raise the priority.
    EXPECT_TRUE(priorities_.empty());
    EXPECT_TRUE(form_->TaskPriorityTimer->Enabled());
    EXPECT_EQ(form_->TaskPriorityTimer->Interval(), 3000u);
    // ... and going away in the meantime stops it and drops to idle at once.
    form_->ApplyInactivePriority();
    // A timer left running would raise the priority after the window has gone to the background
    // again.
    EXPECT_FALSE(form_->TaskPriorityTimer->Enabled());
    EXPECT_EQ(priorities_, std::vector<uint32_t>{kIdle});

    // The window really in front when the timer runs out: high priority.
    form_->Show();
    form_->Widget()->activateWindow();
    QApplication::processEvents();
    // The timer's handler is expected to choose by whether the application is active, so the check
    // for high below would mean nothing if the activation had not arrived.
    ASSERT_TRUE(Application->Active());
    form_->TaskPriorityTimer->SetEnabled(false);  // the activation started it
    priorities_.clear();
    // Calls the handler directly in place of waiting three seconds. The timer was stopped above,
    // so the last check shows that the handler does not start it again.
    form_->TaskPriorityTimerTimer();
    EXPECT_EQ(priorities_, std::vector<uint32_t>{kHigh});
    EXPECT_FALSE(form_->TaskPriorityTimer->Enabled());

    // An outside program runs at normal priority.
    form_->OutsideProgramRunning = true;
    // The encode is still running and the inactive setting still asks for idle; the flag for the
    // outside program overrides both.
    priorities_.clear();
    form_->ApplyInactivePriority();
    EXPECT_EQ(priorities_, std::vector<uint32_t>{kNormal});
    form_->OutsideProgramRunning = false;

    // The application's events drive it (the offscreen platform never loses the focus, so the
    // deactivation is the event the desktop would send).
    priorities_.clear();
    // Calling an empty std::function would throw, so the test first makes sure that the window has
    // attached its handler.
    ASSERT_TRUE(Application->OnDeactivate);
    Application->OnDeactivate();
    EXPECT_EQ(priorities_, std::vector<uint32_t>{kIdle});
    Application->OnActivate();
    // Activation through the event takes the same delayed path as the direct call: the timer
    // starts rather than the priority changing at once.
    EXPECT_TRUE(form_->TaskPriorityTimer->Enabled());
    form_->Hide();
    form_->SetEncodingState(false);
    // The end of the encode brings back normal, so the process does not stay at idle afterwards.
    EXPECT_EQ(priorities_.back(), kNormal);
}

// Outside programs run at normal priority, and the encode takes its own priority back when they
// end, whichever way: the resampler, an encoder whose description gives no command line, and an
// encoder that leaves no output.
TEST_F(MainFormTest, OutsideProgramsRunAtNormalPriorityAndTheEncodeTakesItsOwnBack) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    constexpr uint32_t kIdle = 0x40, kNormal = 0x20;
    // The programs' descriptions beside a program of the test's own.
    WriteWholeFile(dir_.File("vidrune.acf"),
                   "[info]\nresample=resample\nnocommand=nocommand\nnooutput=nooutput\n"
                   "[resample:info]\nSupportMethod=resample\nResample.SupportInput=44100\n"
                   "Resample.SupportOutput=48000\nResample.SupportChannels=1,2\n"
                   "Resample.InterfaceType=CommandLine\n"
                   "[resample:resample:param]\n\"%s \":SrcFileName\n\"%s\":DestFileName\n"
                   "[nocommand:info]\nSupportMethod=encode\nEncode.SupportTypes=layer2\n"
                   "Encode.InterfaceType=CommandLine\n"
                   "[nooutput:info]\nSupportMethod=encode\nEncode.SupportTypes=layer2\n"
                   "Encode.InterfaceType=CommandLine\n"
                   "[nooutput:encode:param]\n\"%s \":SrcFileName\n\"%s\":DestFileName\n");
    // Writes a shell script and makes it executable for its owner, since a file written normally
    // could not be started as a program. Returns the path for use as a program name.
    const auto script = [&](const std::string& name, const std::string& body) {
        WriteWholeFile(dir_.File(name), "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(dir_.File(name), std::filesystem::perms::owner_all);
        return dir_.File(name);
    };
    // The description passes the source first and the destination second, which are $1 and $2
    // here. Copying is enough: the test needs a new file to appear, not sound that was really
    // converted.
    const std::string resampler = script("resample", "cp \"$1\" \"$2\"");
    // The description has an info section for this name but no parameter section, so there is no
    // command line to build and the script's body has no bearing on the result.
    script("nocommand", "exit 0");
    // The exit code reports success while no file is written, so the failure has to be noticed by
    // the absence of the output.
    const std::string noOutput = script("nooutput", "exit 0");
    // The description file is found beside the program, so the program's name is pointed into the
    // temporary folder, where vidrune.acf was written.
    SetProgramFileName(dir_.File("vidrune"));
    // The program's name is global to the process. The destructor resets it on each way out of the
    // test, including an ASSERT that returns early, so later tests do not read from this folder.
    struct RestoreProgram {
        ~RestoreProgram() { SetProgramFileName(""); }
    } restore;

    const std::string tone = dir_.File("tone.wav");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=sample_rate=44100 -t 0.2 '" +
                           tone + "'").c_str()),
              0);
    TMPEGEncodeJob& job = form_->CurrentJob();
    job.MPEG().OutputStreamType = MPEG_OutputStreamType_AudioOnly;
    job.MPEG().Audio().StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    // The tone has 44100 Hz and the job asks for 48000, exactly the input and output rates that
    // the resampler's description supports, so the conversion is called for.
    job.MPEG().Audio().SamplingFrequency = 48000;
    job.SourceList[0].Audio.SourceFileName = tone;
    form_->Settings.TempFolderName = dir_.Path();
    // With 0 for the inactive state, idle is the class the encode has to take back after each
    // program.
    form_->Settings.TaskPriority_NonActive = 0;

    struct Case {
        const char* name;
        std::function<void()> run;
    } const cases[] = {
        {"resampler",
         [&] {
             form_->Settings.UseResampler = true;
             form_->Settings.ResamplerFileName = resampler;
             auto copy = form_->PrepareEncodeJob(job, false, true, MPEGEncodeJob_OutputFileType_MPEG);
             // A source name other than the original's shows that the prepared job reads the
             // resampler's file.
             EXPECT_NE(copy->SourceList[0].Audio.SourceFileName, tone);  // the converted file
         }},
        {"encoder without a command line",
         [&] {
             TMPEGEncodeJob copy;
             // The encoder cases work on copies, so the job in the window stays as it was set up
             // for the other cases.
             copy.Assign(job);
             TMPEGEncodeJob_DataReader reader(copy, MPEGEncodeJob_OutputFileType_MPEG, kDataReaderAudio);
             // Null is the answer when no command line can be made; unlike the missing output
             // below, it is not an error.
             EXPECT_EQ(form_->RunOutsideAudioEncoder(copy, reader, dir_.File("nocommand")), nullptr);
         }},
        {"encoder that leaves no output",
         [&] {
             TMPEGEncodeJob copy;
             copy.Assign(job);
             TMPEGEncodeJob_DataReader reader(copy, MPEGEncodeJob_OutputFileType_MPEG, kDataReaderAudio);
             // The exception must not skip the steps that restore the priority. The checks after
             // this call, shared with the other cases, show that.
             EXPECT_THROW(form_->RunOutsideAudioEncoder(copy, reader, noOutput), Exception);
         }},
    };
    form_->SetEncodingState(true);  // the test's window is not in front: idle
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting the encode has already recorded an idle entry; cleared here, the record holds
        // just what this case adds.
        priorities_.clear();
        c.run();
        // The exact list matters: normal when the program takes over and idle when it has ended,
        // with nothing before, between or after.
        EXPECT_EQ(priorities_, (std::vector<uint32_t>{kNormal, kIdle}));
        EXPECT_FALSE(form_->OutsideProgramRunning);
    }
    form_->SetEncodingState(false);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Builds its own window with a settings file, as the fixture's window has none to store the choice
// in. The first half checks the items the Option menu makes, the second the path of a choice: from
// the click to the current language, the file, and the mark shown when the menu opens next.
TEST_F(MainFormTest, LanguageMenuListsTheTranslationsAndStoresTheChoice) {
    // Translations in two known languages and one the locale names do not know.
    RegisterResourceTable(0x0411, {{65000, u"\u8a2d\u5b9a"}});
    RegisterResourceTable(0x0407, {{65000, u"Einstellung"}});
    RegisterResourceTable(0x7F01, {{65000, u"?"}});
    const std::string settings = dir_.File("vidrune.ini");
    TMainForm form(nullptr, TStartupOptions{}, settings);
    // The fixture replaced this function in its own window alone; a second window needs it as
    // well, or it could change the test process's priority.
    form.SetProcessPriorityClass = [](uint32_t) {};
    TMenuItem* root = form.MainMenu->Items();
    TMenuItem* option = root->Find("&Option");
    TMenuItem* language = root->Find("&Language");
    ASSERT_NE(language, nullptr);
    EXPECT_FALSE(language->Visible());  // hidden until the Option menu lists the languages
    option->Click();
    // The languages are listed when the menu opens, so opening it twice must not append them
    // again: the count below stays at four.
    option->Click();  // listed once only
    EXPECT_TRUE(language->Visible());

    struct Expected {
        const char* caption;
        intptr_t tag;
    };
    // "Automatic" comes first, then the translations in an order other than that of their
    // registration. An identifier without a known locale name is shown as its four hexadecimal
    // digits.
    const Expected expected[] = {{"Automatic", 0},
                                 {"German (Germany)", 0x0407},
                                 {"Japanese (Japan)", 0x0411},
                                 {"Language 7F01", 0x7F01}};
    ASSERT_EQ(language->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].caption);
        EXPECT_EQ(language->Items(i)->Caption(), expected[i].caption);
        // The tag carries the language identifier, which is what a click stores; 0 stands for the
        // automatic choice.
        EXPECT_EQ(language->Items(i)->Tag(), expected[i].tag);
        EXPECT_TRUE(language->Items(i)->RadioItem());
        // Radio items in one group exclude each other, so one language is marked at a time.
        EXPECT_EQ(language->Items(i)->GroupIndex(), 15);
    }

    // The language is global to the process. It is set to 0 first, the tag of "Automatic", so that
    // the mark is known to start on item 0.
    SetLanguageIDIn("", 0);
    language->Click();
    EXPECT_TRUE(language->Items(0)->Checked());

    // Choosing another language stores it at once and tells to restart.
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_EQ(f.Caption(), "Switch language");
        EXPECT_TRUE(ClickComponent(f, "OK"));
    });
    language->Items(2)->Click();
    EXPECT_EQ(GetLanguageID(), 0x0411);
    // Reads the file through a new object while the window still exists, which shows that the
    // choice was written at once and not when the window closes.
    EXPECT_EQ(TMemIniFileEx(settings).ReadInteger("System", "LanguageID", 0), 0x0411);
    // Opening the menu is what moves the marks, so it is clicked again before they are checked.
    language->Click();
    EXPECT_TRUE(language->Items(2)->Checked());
    EXPECT_FALSE(language->Items(0)->Checked());
    // The same language again: nothing to tell (an unexpected box would fail the test).
    language->Items(2)->Click();
    // Both language settings outlive this window and are put back so that later tests start
    // without a translation.
    SetLanguageIDIn("", 0);
    SetResourceLanguage(0);
}

// Each row gives the button pressed, whether a batch is running, and the two flags expected
// afterwards. "Yes" aborts, "No" carries on, and the third button, looked for in a batch, lets the
// current encode end normally and stops after it.
TEST_F(MainFormTest, StopOffersTheBatchChoicesAndTheirEffects) {
    const struct {
        const char* button;
        bool batch;
        bool abort;
        bool finishAfter;
    } cases[] = {{"Yes", true, true, false},
                 {"No", true, false, false},
                 {"CustomButton2", true, false, true},
                 {"Yes", false, true, false},
                 {"No", false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.batch ? " in a batch" : " alone"));
        form_->SetEncodingState(true);
        // Set after SetEncodingState and together with fresh flags, so that nothing is left over
        // from the row before.
        form_->BatchRunning = c.batch;
        form_->AbortRequested = false;
        form_->FinishAfterCurrent = false;
        Application->AnswerNextModal([&](TForm& f) {
            EXPECT_EQ(f.Caption(), "Abort");
            if (c.batch) {
                // In the batch rows the button is looked up before any click, as its wording tells
                // the user that the current encode will still be finished.
                auto* finish = dynamic_cast<TButton*>(f.FindComponent("CustomButton2"));
                ASSERT_NE(finish, nullptr);
                EXPECT_EQ(finish->Caption(), "Finish encoding after this encoding process.");
            }
            EXPECT_TRUE(ClickComponent(f, c.button));
        });
        form_->StopButton->Click();
        EXPECT_EQ(form_->AbortRequested.load(), c.abort);
        EXPECT_EQ(form_->FinishAfterCurrent, c.finishAfter);
        // After an abort request the button is disabled, so the question cannot come a second
        // time; with the other answers the encode goes on and Stop stays usable.
        EXPECT_EQ(form_->StopButton->Enabled(), !c.abort);
        form_->BatchRunning = false;
        form_->SetEncodingState(false);
    }
}

// Runs the same encode twice, with preview frequency 0 and then 1, and tells the two apart by the
// width of the picture left in the output view.
TEST_F(MainFormTest, EncodeShowsPreviewsOnlyWhenAFrequencyIsSet) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const std::string source = dir_.File("clip.avi");
    // 0.6 seconds at 25 pictures a second are 15 pictures, the total that the progress label has
    // to show at the end.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x240:rate=25 "
                           "-t 0.6 -c:v mjpeg '" + source + "'").c_str()),
              0);
    for (const int frequency : {0, 1}) {
        SCOPED_TRACE(frequency);
        TMPEGEncodeJob& job = form_->CurrentJob();
        job.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoOnly;
        job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG1;
        job.MPEG().Video().Width = 352;
        job.MPEG().Video().Height = 240;
        job.MPEG().Video().FrameRate = 3;
        job.MPEG().Video().CBR_BitRate = 1150000;
        job.SourceList[0].Video.SourceFileName = source;
        job.SourceList[0].Audio.SourceFileName.clear();
        // A name of its own for each round, "clip0.m1v" and "clip1.m1v", so the size check cannot
        // be met by the file from the round before.
        job.OutputFileName = dir_.File("clip" + std::to_string(frequency) + ".m1v");
        form_->Settings.PreviewFrequency = frequency;
        // With analysis threads or the pipeline the encoder previews every 10th picture only.
        form_->Settings.UseMultithread = false;
        // Empties the view in each round, so a picture 352 wide afterwards was put there by this
        // encode.
        form_->OutputViewBox->ClearPicture(clBlack);
        // RunEncode is called without the Encode button, so the test itself switches the window
        // into the encoding state and back around it.
        form_->SetEncodingState(true);
        form_->RunEncode(job, MPEGEncodeJob_OutputFileType_MPEG);
        form_->SetEncodingState(false);
        EXPECT_GT(std::filesystem::file_size(job.OutputFileName), 1000u);
        EXPECT_EQ(form_->StreamProgressLabel->Caption(), "15/15");
        // One comparison covers both rounds: with 0 the width must not be 352, with 1 it must be.
        EXPECT_EQ(form_->OutputViewBox->Picture().width() == 352, frequency == 1);
    }
}

// The statistics matter during the encode, so looking at the folder afterwards would not be
// enough. A timer looks while the encode runs, and the test asks that a matching file was seen at
// least once.
TEST_F(MainFormTest, AMultipassEncodeKeepsItsStatisticsInTheTemporaryFolder) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const std::string source = dir_.File("clip.avi");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x240:rate=25 "
                           "-t 0.6 -c:v mjpeg '" + source + "'").c_str()),
              0);
    // A folder of its own keeps the clip and the output out of the search, which would otherwise
    // walk through them too.
    const std::string work = dir_.File("work");
    std::filesystem::create_directory(work);
    form_->Settings.TempFolderName = work;
    TMPEGEncodeJob& job = form_->CurrentJob();
    job.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoOnly;
    job.MPEG().Video().Width = 352;
    job.MPEG().Video().Height = 240;
    job.MPEG().Video().FrameRate = 3;
    job.MPEG().Video().RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
    job.SourceList[0].Video.SourceFileName = source;
    job.SourceList[0].Audio.SourceFileName.clear();
    job.OutputFileName = dir_.File("clip.m1v");
    // What the temporary folder holds at each look at the window's messages during the encode.
    bool statisticsSeen = false;
    // An interval of 0 makes the timer fire whenever events are processed. The encode therefore
    // has to process messages on this thread while it works, or the slot would not run before
    // RunEncode returns.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        std::error_code ec;
        // With the error code a folder that cannot be opened gives an empty loop and no exception
        // inside the slot. The search at position 0 matches names that begin with "vbr", not names
        // that merely contain it.
        for (const auto& entry : std::filesystem::directory_iterator(work, ec))
            if (entry.path().filename().string().rfind("vbr", 0) == 0) statisticsSeen = true;
    });
    poll.start();
    form_->SetEncodingState(true);
    form_->RunEncode(job, MPEGEncodeJob_OutputFileType_MPEG);
    form_->SetEncodingState(false);
    poll.stop();
    EXPECT_GT(std::filesystem::file_size(job.OutputFileName), 1000u);
    EXPECT_TRUE(statisticsSeen);
    EXPECT_TRUE(errors.empty());
}

// Runs four encodes: AVI and images, each with preview frequency 0 and 1. The job is set up once;
// output names, frequency and the emptied view change with each round.
TEST_F(MainFormTest, AVIAndImageOutputsPreviewTheFramesTheyWrite) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const std::string source = dir_.File("clip.avi");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x240:rate=25 "
                           "-f lavfi -i sine=sample_rate=48000 -t 0.6 -c:v mjpeg -c:a pcm_s16le '" + source + "'")
                              .c_str()),
              0);
    TMPEGEncodeJob& job = form_->CurrentJob();
    job.SourceList[0].Video.SourceFileName = source;
    job.SourceList[0].Audio.SourceFileName = source;
    job.MPEG().Video().Width = 352;
    job.MPEG().Video().Height = 240;
    job.MPEG().Video().FrameRate = 3;
    job.OutputConfig_AVI.EnableVideo = true;
    job.OutputConfig_AVI.EnableAudio = true;
    job.OutputConfig_AVI.InterleaveFrames = 0;  // all the video, then all the sound
    job.OutputConfig_Graphic.OutputType = MPEGEncodeJob_OutputGraphicConfig_OutputType_BMP;
    // The clip has 0.6 x 25 = 15 frames. The images count these alone; the AVI with its sound
    // written after the video counts 15 more for the sound and ends at 30.
    const struct {
        int kind;
        const char* done;  // the frames counted, the sound's sweep of an AVI too
    } outputs[] = {{MPEGEncodeJob_OutputFileType_AVI, "30/30"}, {MPEGEncodeJob_OutputFileType_Graphic, "15/15"}};
    for (const auto& output : outputs) {
        for (const int frequency : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "kind " << output.kind << ", frequency " << frequency);
            // Kind and frequency both go into the name, so the four encodes write to different
            // files.
            const std::string stem = "out" + std::to_string(output.kind) + "_" + std::to_string(frequency);
            job.OutputConfig_AVI.OutputFileName = dir_.File(stem + ".avi");
            job.OutputConfig_Graphic.OutputFileName = dir_.File(stem + ".bmp");
            form_->Settings.PreviewFrequency = frequency;
            // A null image has width 0, so no picture from an earlier round can pass for a preview
            // of this one.
            form_->OutputViewBox->SetPicture(QImage());
            form_->SetEncodingState(true);
            form_->RunEncode(job, output.kind);
            form_->SetEncodingState(false);
            EXPECT_EQ(form_->StreamProgressLabel->Caption(), output.done);
            const QImage& shown = form_->OutputViewBox->Picture();
            EXPECT_EQ(shown.width() == 352 && shown.height() == 240, frequency == 1);
            if (frequency == 1) {
                // The last frame written, not a black stand-in.
                EXPECT_NE(shown.pixelColor(shown.width() / 4, shown.height() / 2), QColor(Qt::black));
            }
        }
    }
    EXPECT_TRUE(errors.empty());
}

// The first part needs no encoder and runs everywhere. The second drives a complete WAVE output
// through its menu item, from the file dialog to the finished file.
TEST_F(MainFormTest, MenuItemsAreInPlaceAndOutputToFileEncodes) {
    TMenuItem* root = form_->MainMenu->Items();
    ASSERT_NE(root->Find("Project Wizard"), nullptr);
    EXPECT_TRUE(root->Find("Project Wizard")->Enabled());
    ASSERT_NE(root->Find("&Contents"), nullptr);
    EXPECT_FALSE(root->Find("&Contents")->Enabled());  // no help file is named
    EXPECT_FALSE(root->Find("Display CPU meter")->Visible());
    TMenuItem* addToBatch = root->Find("&Add current project to the batch list");
    ASSERT_EQ(addToBatch->Count(), 4);
    EXPECT_EQ(addToBatch->Items(2)->ShortCut(), "Ctrl+Alt+W");

    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const std::string source = dir_.File("tone.avi");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=25 "
                           "-f lavfi -i sine=sample_rate=48000 -t 0.5 -c:v mjpeg -c:a pcm_s16le '" +
                           source + "'").c_str()),
              0);
    TMPEGEncodeJob& job = form_->CurrentJob();
    job.MPEG().OutputStreamType = MPEG_OutputStreamType_AudioOnly;
    job.MPEG().Audio().SamplingFrequency = 48000;
    job.SourceList[0].Audio.SourceFileName = source;
    job.OutputFileName = dir_.File("tone.mp2");
    // The answer is registered before the click, since the dialog opens inside it. Returning true
    // accepts the dialog with the name set here.
    AnswerNextFileDialog([&](TOpenDialog& dialog) {
        EXPECT_EQ(dialog.FileName, "tone.wav");  // the MPEG output's name with ".wav"
        EXPECT_EQ(dialog.Filter, "Wave file(*.wav)|*.wav|All files(*.*)|*.*");
        dialog.FileName = dir_.File("out.wav");
        return true;
    });
    // The output type's value serves as the index into the submenu, so the order of the items has
    // to match these constants.
    root->Find("O&utput to file")->Items(MPEGEncodeJob_OutputFileType_WAVE)->Click();
    EXPECT_TRUE(std::filesystem::exists(dir_.File("out.wav")));
    EXPECT_EQ(job.OutputConfig_Wave.OutputFileName, dir_.File("out.wav"));
    // The WAVE name went into its own configuration; the MPEG output's name must not be
    // overwritten by it.
    EXPECT_EQ(job.OutputFileName, dir_.File("tone.mp2"));
    // The click returns after the encode has ended, so the file and the state can be checked
    // without waiting.
    EXPECT_FALSE(form_->EncodingActive);
    EXPECT_TRUE(errors.empty());
}

// Ticks the same box twice, first ending with Cancel and then with OK. If the setting was false
// before, it has to be false after the first round and true after the second.
TEST_F(MainFormTest, PreferencesChangeTheSettingsOnlyOnOK) {
    TMenuItem* item = form_->MainMenu->Items()->Find("&Preferences...");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Enabled());
    const bool before = form_->Settings.VideoAudioInputEnableMux;
    // Cancel comes first: a change that slipped through in spite of it would be seen at once and
    // would also turn round the result of the OK round.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        Application->AnswerNextModal([ok](TForm& window) {
            EXPECT_EQ(window.Caption(), "Preferences");
            EXPECT_TRUE(ClickComponent(window, "EnableMuxMode"));
            EXPECT_TRUE(ClickComponent(window, ok ? "OKButton" : "CancelButton"));
        });
        item->Click();
        EXPECT_EQ(form_->Settings.VideoAudioInputEnableMux, ok ? !before : before);
    }
    EXPECT_TRUE(errors.empty());
}

// The log window is reached through a global pointer that has to follow the window's life: null
// before the first showing, null again after closing or deleting. Lines are kept up to a limit,
// and a new window starts empty.
TEST_F(MainFormTest, EncodeLogWindowCollectsLinesAndOpensFreshAfterClosing) {
    TMenuItem* show = form_->MainMenu->Items()->Find("Display encode &log");
    ASSERT_NE(show, nullptr);
    form_->EncoderLog(nullptr, "before the window");  // nothing to show it yet
    // Logging without a window must neither fail nor create one.
    ASSERT_EQ(MPEGEncodeLogForm, nullptr);
    show->Click();
    ASSERT_NE(MPEGEncodeLogForm, nullptr);
    EXPECT_TRUE(MPEGEncodeLogForm->Visible());
    for (int i = 0; i < 305; ++i) form_->EncoderLog(nullptr, "line " + std::to_string(i));
    const TStringList lines = MPEGEncodeLogForm->Memo->Lines();
    ASSERT_EQ(lines.Count(), 301);
    EXPECT_EQ(lines[0], "line 4");
    EXPECT_EQ(lines[300], "line 304");

    MPEGEncodeLogForm->Close();
    Application->ProcessMessages();  // the closed window is freed once its event is done
    EXPECT_EQ(MPEGEncodeLogForm, nullptr);
    show->Click();
    ASSERT_NE(MPEGEncodeLogForm, nullptr);
    EXPECT_EQ(MPEGEncodeLogForm->Memo->Text(), "");
    // Deleting the window directly, without Close, has to clear the global pointer too, or the
    // next log line would reach a freed window.
    delete MPEGEncodeLogForm;
    EXPECT_EQ(MPEGEncodeLogForm, nullptr);
}

// Follows the choices in both directions: job and settings fill the dialog's panel, the answer
// changes the panel, and accepting writes the result into the job's configuration and into the
// settings that the next dialog starts from.
TEST_F(MainFormTest, AVIAndImageOutputDialogsStartFromTheSettingsAndStoreTheChoices) {
    TMPEGEncodeJob& job = form_->CurrentJob();
    job.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoOnly;
    job.OutputFileName = "/v/clip.mpg";
    form_->Settings.AVIInterleaveFrames = 7;
    form_->Settings.AVISaveDialogDir = dir_.Path();
    AnswerNextFileDialog([&](TOpenDialog& d) {
        // A cast to a reference throws if another kind of dialog opened, so the rest cannot run on
        // the wrong panel.
        auto& dialog = dynamic_cast<TAVISaveDialog&>(d);
        // The suggestion drops the folder and changes the ending: "/v/clip.mpg" becomes
        // "clip.avi".
        EXPECT_EQ(dialog.FileName, "clip.avi");
        TAVISaveDialogForm& panel = *dialog.Panel();
        EXPECT_TRUE(panel.EnableVideo->Checked());   // the stream type has video
        EXPECT_FALSE(panel.EnableAudio->Checked());  // and no audio
        EXPECT_TRUE(panel.EnableAudio->Enabled());   // which can still be added
        EXPECT_EQ(panel.InterleaveFrameEdit->Value(), 7);
        EXPECT_TRUE(ClickComponent(panel, "EnableAudio"));
        panel.InterleaveFrameEdit->SetValue(12);
        EXPECT_TRUE(ClickComponent(panel, "EnableForceKeyFrame"));
        d.FileName = dir_.File("out.avi");
        return true;
    });
    // The answer above runs inside this call, which returns once the dialog has been accepted and
    // its values stored.
    form_->ChooseOutputFile(job, MPEGEncodeJob_OutputFileType_AVI, 0);
    const TMPEGEncodeJob_OutputConfig_AVI& avi = job.OutputConfig_AVI;
    EXPECT_EQ(avi.OutputFileName, dir_.File("out.avi"));
    EXPECT_TRUE(avi.EnableVideo);
    EXPECT_TRUE(avi.EnableAudio);
    EXPECT_EQ(avi.InterleaveFrames, 12);
    EXPECT_TRUE(avi.VideoEnableForceKeyFrame);
    // The number of frames is kept twice: in the job for this output and in the settings as the
    // next starting value, 12 in place of 7.
    EXPECT_EQ(form_->Settings.AVIInterleaveFrames, 12);
    EXPECT_TRUE(form_->Settings.AVIEnableForceKeyFrame);

    form_->Settings.BMPSaveDialogJPEGQuality = 70;
    AnswerNextFileDialog([&](TOpenDialog& d) {
        auto& dialog = dynamic_cast<TGraphicSaveDialog&>(d);
        // The images' suggestion has no ending, as the chosen format adds it: "frames" with JPEG
        // becomes "frames.jpg" below.
        EXPECT_EQ(dialog.FileName, "clip");
        TQySpinEdit& quality = *dialog.Panel()->JPEGCompressionQuality;
        EXPECT_EQ(quality.Value(), 70);
        EXPECT_FALSE(quality.Enabled());  // BMP shown first
        // Choosing the fourth filter is what selects JPEG. The quality field becomes usable with
        // it, and the stored output type follows it too.
        dialog.DialogWindow()->SelectFilterIndex(4);
        EXPECT_TRUE(quality.Enabled());
        quality.SetValue(90);
        d.FileName = dir_.File("frames");
        return true;
    });
    form_->ChooseOutputFile(job, MPEGEncodeJob_OutputFileType_Graphic, 0);
    const TMPEGEncodeJob_OutputConfig_Graphic& images = job.OutputConfig_Graphic;
    EXPECT_EQ(images.OutputType, MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG);
    EXPECT_EQ(images.OutputFileName, dir_.File("frames.jpg"));
    EXPECT_EQ(images.JPEGCompressionQuality, 90);
    EXPECT_EQ(form_->Settings.BMPSaveDialogJPEGQuality, 90);
}

// ShowShutdownCountdown returns true when the countdown ends by itself and false when the user
// steps in; both endings are played through.
TEST_F(MainFormTest, ShutDownWaitsForTheCountdownToRunOut) {
    for (const bool runOut : {false, true}) {
        SCOPED_TRACE(runOut ? "ran out" : "key pressed");
        Application->AnswerNextModal([runOut](TForm& f) {
            auto& warning = dynamic_cast<TShutdownWarningForm&>(f);
            // Stops the real timer, so the countdown moves only by the direct calls and the test
            // does not wait for seconds to pass.
            warning.Timer->SetEnabled(false);
            warning.TimerTimer();
            // One tick has passed when the key arrives, so the countdown is interrupted on its way
            // and not before its start.
            if (!runOut) return SendKey(warning, 'X');
            // Together with the tick above these are 61, enough for the countdown to reach its
            // end.
            for (int i = 0; i < 60; ++i) warning.TimerTimer();
        });
        EXPECT_EQ(form_->ShowShutdownCountdown(), runOut);
    }
}

// Adds the batch window that belongs to the main window, with helpers to fill its list, read it
// back and select a row.
class BatchEncodeFormTest : public MainFormTest {
  protected:
    // Asks the main window each time; the main window owns the batch window, so no test deletes
    // it.
    TBatchEncodeForm& Window() { return *form_->BatchForm(); }
    void AddThree() {
        for (const char* name : {"/o/one.mpg", "/o/two.mpg", "/o/three.mpg"}) {
            TMPEGEncodeJob job;
            job.OutputFileName = name;
            Window().AddJob(job);
        }
    }
    // Returns the output names in list order and checks on the way that each row of the view shows
    // the same name, so a reordering that changed only one of the two would fail.
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (int i = 0; i < Window().List().Count(); ++i) {
            names.push_back(Window().List().Items(i).Job().OutputFileName);
            EXPECT_EQ(Window().JobListBox->Items().Item(i)->Caption(), names.back());
        }
        return names;
    }
    // Sets the state of each row, not just the wanted one, so a selection left by an earlier step
    // is cleared.
    void Select(int index) {
        for (int i = 0; i < Window().JobListBox->Items().Count(); ++i)
            Window().JobListBox->Items().Item(i)->SetSelected(i == index);
    }
};

TEST_F(BatchEncodeFormTest, DesktopDropAddsEveryReadableFile) {
    const std::string a = SaveProject(MPEG_OutputStreamType_VideoOnly, "/o/a.m1v", "a.vdp");
    const std::string b = SaveProject(MPEG_OutputStreamType_VideoOnly, "/o/b.m1v", "b.vdp");
    WriteWholeFile(dir_.File("junk.txt"), "nothing readable");
    Window().Show();
    // The unreadable file stands between two good ones: the drop has to pass over it silently and
    // still add the one after it.
    ASSERT_TRUE(DropFromDesktop(Window().JobListBox->Widget(), {a, dir_.File("junk.txt"), b}));
    EXPECT_EQ(Order(), (std::vector<std::string>{"/o/a.m1v", "/o/b.m1v"}));
    EXPECT_TRUE(errors.empty());
    Window().Hide();
}

// Moves the first item to the end and back again through DropOnItem, then saves the list and reads
// it into a separate one.
TEST_F(BatchEncodeFormTest, DragMovesTheItemAndTheSavedListFollows) {
    AddThree();
    Select(0);
    // The dragged row takes the place of the row it is dropped on: item 0 dropped on item 2 ends
    // at index 2, and the two others move up by one.
    Window().DropOnItem(Window().JobListBox->Items().Item(2));
    EXPECT_EQ(Order(), (std::vector<std::string>{"/o/two.mpg", "/o/three.mpg", "/o/one.mpg"}));
    // The selection goes with the moved item, so the next move can start from its new place.
    EXPECT_TRUE(Window().JobListBox->Items().Item(2)->Selected());
    Select(2);
    Window().DropOnItem(Window().JobListBox->Items().Item(0));
    EXPECT_EQ(Order(), (std::vector<std::string>{"/o/one.mpg", "/o/two.mpg", "/o/three.mpg"}));

    Window().SaveList(dir_.File("l.vbq"), true);
    TBatchEncodeList saved;
    saved.LoadFromFile(dir_.File("l.vbq"));
    ASSERT_EQ(saved.Count(), 3);
    EXPECT_EQ(saved.Items(0).Job().OutputFileName, "/o/one.mpg");
    EXPECT_EQ(saved.Items(2).Job().OutputFileName, "/o/three.mpg");
}

TEST_F(BatchEncodeFormTest, MouseDragOntoAnItemReorders) {
    AddThree();
    Window().Show();
    TListView& view = *Window().JobListBox;
    // Both rectangles are taken before the drag, because the rows change places during it.
    const TRect first = view.ItemRect(view.Items().Item(0));
    const TRect third = view.ItemRect(view.Items().Item(2));
    Select(0);
    // The points lie 20 pixels inside the left edge and halfway down each row, so the press and
    // the release both hit an item.
    DragBetween(view, {first.Left + 20, (first.Top + first.Bottom) / 2}, view,
                {third.Left + 20, (third.Top + third.Bottom) / 2});
    EXPECT_EQ(Order(), (std::vector<std::string>{"/o/two.mpg", "/o/three.mpg", "/o/one.mpg"}));
    Window().Hide();
}

TEST_F(BatchEncodeFormTest, ClearKeepsTheWorkingItemAndRunNeedsAProject) {
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the message and throws on, so that EXPECT_THROW around
                // it can still check the type.
                Window().RunButtonClick();
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "No project has registered.");
                throw;
            }
        },
        Exception);
    AddThree();
    Window().List().Items(1).Working = true;
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "OK")); });
    Window().ClearList();
    // The item marked as working survives the clearing and moves from index 1 to index 0, where
    // the next steps find it.
    EXPECT_EQ(Order(), std::vector<std::string>{"/o/two.mpg"});

    // Every item finished: Run asks before encoding everything again; No stops silently.
    Window().List().Items(0).Working = false;
    Window().List().Items(0).Encoded = true;
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_EQ(f.Caption(), "Encode again");
        EXPECT_TRUE(ClickComponent(f, "No"));
    });
    // EAbort is the exception for a silent stop. The mark checked next is still there because "No"
    // must leave the items as they are.
    EXPECT_THROW(Window().RunButtonClick(), EAbort);
    EXPECT_TRUE(Window().List().Items(0).Encoded);
}

// The command looks at the whole selection: with item 0 finished and item 1 not, it clears both;
// with neither finished, the second call marks both. Item 2 is not selected and keeps its state.
TEST_F(BatchEncodeFormTest, FinishedMarkClearsWhenAnySelectedItemWasFinished) {
    AddThree();
    Window().List().Items(0).Encoded = true;
    Window().JobListBox->Items().Item(0)->SetSelected(true);
    Window().JobListBox->Items().Item(1)->SetSelected(true);
    Window().ToggleFinished();
    EXPECT_FALSE(Window().List().Items(0).Encoded);
    EXPECT_FALSE(Window().List().Items(1).Encoded);
    Window().ToggleFinished();
    EXPECT_TRUE(Window().List().Items(0).Encoded);
    EXPECT_TRUE(Window().List().Items(1).Encoded);
    EXPECT_FALSE(Window().List().Items(2).Encoded);
    EXPECT_EQ(Window().JobListBox->Items().Item(0)->ImageIndex(), 0);
}

// The picture a row shows before its caption: "none", or the colour its strokes are drawn in.
std::string RowPicture(TListView& view, int row) {
    // The cast relies on the list view being built on a QTreeWidget; the icon is read from the
    // first column of the row.
    const QIcon icon = static_cast<QTreeWidget*>(view.Widget())->topLevelItem(row)->icon(0);
    if (icon.isNull()) return "none";
    const QImage image = icon.pixmap(16, 16).toImage();
    int green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels less than half opaque are skipped, so the background and the soft edges of
            // the strokes do not count as a colour.
            if (c.alpha() < 128) continue;
            // A pixel counts as green when green leads both other channels by more than 60: (40,
            // 160, 60) counts, (100, 130, 90) does not. Blue is judged the same way.
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 60) ++green;
            if (c.blue() > c.red() + 60 && c.blue() > c.green() + 60) ++blue;
        }
    // More than 8 pixels of one colour and none of the other are needed. A mixed or pale picture
    // gives "other", which matches none of the expected names.
    return green > 8 && blue == 0 ? "green" : blue > 8 && green == 0 ? "blue" : "other";
}

TEST_F(BatchEncodeFormTest, FinishedAndEncodingItemsShowTheirPictures) {
    AddThree();
    Window().List().Items(0).Encoded = true;
    Window().List().Items(1).Working = true;
    Window().List().Items(1).Encoded = true;  // encoding again: the running picture wins
    // The marks were set on the list's items directly, which does not redraw the rows; UpdateItem
    // brings each row in line with its item.
    for (int i = 0; i < 3; ++i) Window().UpdateItem(Window().JobListBox->Items().Item(i));
    TListView& view = *Window().JobListBox;
    EXPECT_EQ(RowPicture(view, 0), "green");
    EXPECT_EQ(RowPicture(view, 1), "blue");
    EXPECT_EQ(RowPicture(view, 2), "none");
    // "&Finished" on the finished row takes its mark away.
    Window().JobListBox->Items().Item(0)->SetSelected(true);
    Window().ListEditFinishedClick();
    EXPECT_EQ(RowPicture(view, 0), "none");
}

// AddFile takes a list or a project. The counts show the difference: 3 jobs plus the saved 3 are
// 6, and one project makes 7, with the new job at index 6.
TEST_F(BatchEncodeFormTest, AddingAListAppendsAllItsJobsAndAProjectOne) {
    AddThree();
    Window().SaveList(dir_.File("three.vbq"), false);
    Window().AddFile(dir_.File("three.vbq"));
    EXPECT_EQ(Window().List().Count(), 6);
    Window().AddFile(SaveProject(MPEG_OutputStreamType_VideoOnly, "/o/p.m2v", "p.vdp"));
    ASSERT_EQ(Window().List().Count(), 7);
    EXPECT_EQ(Window().List().Items(6).Job().OutputFileName, "/o/p.m2v");
    WriteWholeFile(dir_.File("junk"), "junk");
    // Added by itself, an unreadable file raises an exception, whereas a desktop drop passes over
    // it. The count after it shows that nothing was appended before the failure.
    EXPECT_ANY_THROW(Window().AddFile(dir_.File("junk")));
    EXPECT_EQ(Window().List().Count(), 7);
}

}  // namespace
