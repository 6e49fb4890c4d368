// The main window's help, preview sizing, Start and Stop, drops and wait cursor, driven offscreen
// through its own menus, buttons and drops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "Library/app/AppUtl.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/frames/ForcePictAutoForm.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/ProgramMain.h"
#include "encoder/mpegsettings/FrameRateForm.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/SysUtils.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

namespace main_form_steps {

// A language whose table names a help folder, as a translation bringing its pages would.
constexpr uint16_t kLanguageWithHelp = 0x0407;

// The shell's exit status is 0 when it finds the command, so a machine without ffmpeg makes the
// tests that need a clip skip rather than fail.
bool HaveFFmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// What the window shows as its pointer: the override Qt holds, if any.
bool HourglassShown() {
    // Qt returns null while no override is set, so the pointer is tested before its shape. An
    // override with another shape does not count as the hourglass.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// Files dragged from the desktop and dropped on a widget, as the window system delivers them.
void DropFromDesktop(QWidget* target, const std::string& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    // The enter event has to come first: Qt remembers the widget that accepted it and hands the
    // following drop to that widget. A drop with no accepted enter before it would reach nobody.
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Lets the window system's answers arrive until the condition holds (a generous bound).
template <typename Condition>
bool ProcessUntil(Condition condition) {
    // Each of the 2000 rounds handles events for up to about 5 ms, so waiting is bounded at
    // roughly 10 seconds, and less when the queue runs empty early. A condition that already holds
    // runs no events at all.
    for (int i = 0; i < 2000 && !condition(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // The condition is evaluated once more here, so it must be something that can be asked
    // repeatedly without changing the answer.
    return condition();
}

// Gives each test a fresh main window, with exceptions that reach the application gathered in
// errors and requested help pages in opened_. Tests drive the window through its controls and then
// compare these lists with what they expect.
class MainFormStepsTest : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        // Relative paths used during a test resolve here, whatever folder the test program was
        // started from.
        std::filesystem::current_path("/tmp");
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        form_ = std::make_unique<TMainForm>(nullptr, TStartupOptions{}, std::string());
        // The form calls this hook to change its priority; an empty one keeps a test's encode from
        // altering the priority of the test process.
        form_->SetProcessPriorityClass = [](uint32_t) {};
        // Failures inside a click handler arrive here instead of at the test, so a test that
        // expects none has to check that errors is empty.
        Application->OnException = [this](TObject*, const std::exception& e) {
            errors.push_back(e.what());
        };
        // Help pages go to this stand-in, never to a browser.
        SetHtmlHelpOpener([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
    }
    // The opener captures this fixture and is removed first. The language goes back to 0 so that a
    // named help folder does not carry over into the next test, and the form is destroyed before
    // the base class takes down what it set up.
    void TearDown() override {
        SetHtmlHelpOpener(nullptr);
        SetResourceLanguage(0);
        form_.reset();
        FormsTest::TearDown();
    }
    // GoogleTest's ASSERT macros need a function returning void, so a missing caption is reported
    // with EXPECT and the null pointer is still returned to the caller.
    TMenuItem* Menu(std::string_view caption) {
        TMenuItem* item = form_->MainMenu->Items()->Find(caption);
        EXPECT_NE(item, nullptr) << caption;
        return item;
    }
    // Entry 4706 of the table supplies the folder name "help", which is why the pages opened in
    // these tests end in "/help/...". Registering the table does not select it; the language set
    // on the next line decides whether the name is seen.
    static void UseHelpFolder(bool named) {
        RegisterResourceTable(kLanguageWithHelp, {{4706, u"help"}});
        SetResourceLanguage(named ? kLanguageWithHelp : 0);
    }

    TempFolder dir_;
    // Held by pointer so that a test can destroy and rebuild the window part way through, and
    // TearDown can drop it ahead of the base class.
    std::unique_ptr<TMainForm> form_;
    // URLs in the order they were requested. Tests that make several requests clear it between
    // them.
    std::vector<std::string> opened_;
};

// Contents gets its enabled state when the Help menu is opened, so each change of language is
// followed by another click on Help before the state is read.
TEST_F(MainFormStepsTest, ContentsIsEnabledOnlyWhileAHelpFileIsNamed) {
    TMenuItem* help = Menu("&Help");
    TMenuItem* contents = Menu("&Contents");
    // The program as shipped names none: opening the menu leaves Contents off.
    help->Click();
    EXPECT_FALSE(contents->Enabled());

    UseHelpFolder(true);
    help->Click();
    ASSERT_TRUE(contents->Enabled());
    contents->Click();
    ASSERT_EQ(opened_.size(), 1u);
    // "/help/index.html" is 16 characters long. Just the tail is compared, because the part before
    // it depends on where the help folder is located.
    EXPECT_EQ(opened_[0].substr(opened_[0].size() - 16), "/help/index.html");

    UseHelpFolder(false);
    help->Click();
    EXPECT_FALSE(contents->Enabled());
}

// Each request runs twice, without and then with a help folder. The second pass proves that the
// request really gets as far as the opener, so the silence of the first pass means something.
TEST_F(MainFormStepsTest, HelpButtonsAndKeysOpenNothingWithoutAHelpFile) {
    struct Case {
        const char* what;
        // Shows one dialog modally, asks it for help and closes it again, so that it can be
        // repeated for both passes.
        std::function<void()> ask;
        const char* page;  // what a named help folder would open
    };
    const Case cases[] = {
        {"a message box's Help button",
         [] {
             auto box = CreateMessageForm(
                 "Help?", mtInformation, "", 0, 0,
                 {StdMessageButton(mbOK, 0, false), StdMessageButton(mbHelp, 0, false)});
             // The context number becomes the page name padded to four digits: 32 opens 0032.html.
             box->SetHelpContext(32);
             // ShowModal does not return until the box closes, so the answer is arranged
             // beforehand. Help leaves the box open, and the OK click is what ends it.
             Application->AnswerNextModal([](TForm& f) {
                 EXPECT_TRUE(ClickComponent(f, "Help"));
                 EXPECT_TRUE(ClickComponent(f, "OK"));
             });
             box->ShowModal();
         },
         "/help/0032.html"},
        {"F1 in the frame-rate dialog",
         [] {
             TMPEGConfig_FrameRateForm rates(nullptr);
             Application->AnswerNextModal([&rates](TForm& f) {
                 // The key goes to the edit itself rather than to the form, and the page it opens
                 // carries an anchor, "#framerate", on top of the page number.
                 SendKey(*rates.Video_FrameRateEdit, VK_F1);
                 EXPECT_TRUE(ClickComponent(f, "CancelButton"));
             });
             rates.ShowModal();
         },
         "/help/0032.html#framerate"},
        {"F1 on the Start button of the automatic scene-change setting",
         [this] {
             TMPEGConfig_ForcePictTypeAutoForm search(nullptr, form_->Settings);
             Application->AnswerNextModal([&search](TForm& f) {
                 // F1 is sent to the button without clicking it, so the help request is made
                 // without starting a search.
                 SendKey(*search.StartButton, VK_F1);
                 EXPECT_TRUE(ClickComponent(f, "CancelButton"));
             });
             search.ShowModal();
         },
         "/help/0077.html#auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool named : {false, true}) {
            SCOPED_TRACE(named ? "help folder named" : "as shipped");
            UseHelpFolder(named);
            // Cleared for each pass, so the count of exactly one below belongs to this request
            // alone.
            opened_.clear();
            c.ask();
            if (!named) {
                EXPECT_TRUE(opened_.empty());
            } else {
                // The same request reaches the opener once a folder is named.
                ASSERT_EQ(opened_.size(), 1u);
                const std::string page = c.page;
                EXPECT_EQ(opened_[0].substr(opened_[0].size() - page.size()), page);
            }
        }
    }
    EXPECT_TRUE(errors.empty());
}

// The size menu items both set the preview's fixed size and may resize the window around it. The
// table varies one condition at a time to show which of them stop the resizing.
TEST_F(MainFormStepsTest, PreviewSizeResizesTheWindowAboutItsCentreOnlyWhilePreviewsShow) {
    // A fixed screen of 1600x1040 with a work area of 1600x1000 makes the results independent of
    // the machine; the 40 rows at the bottom lie outside the work area.
    Screen->SetGeometryForTesting(Bounds(0, 0, 1600, 1040), Rect(0, 0, 1600, 1000));
    TDXPaintBox& view = *form_->OutputViewBox;
    struct Case {
        const char* what;
        const char* frequencyItem;
        bool autoResize;
        int pictureWidth, pictureHeight;
        const char* sizeItem;
        // With no picture both are 0, even when the fixed 320x240 item is chosen.
        int viewWidth, viewHeight;  // the fixed view size the preview gets
        bool resized;
    };
    const Case cases[] = {
        {"the picture's own size", "Display partially", true, 720, 480,
         "Do not fix the preview size", 720, 480, true},
        {"every frame shown", "Show all frames", true, 720, 480, "Do not fix the preview size", 720,
         480, true},
        {"the fixed size", "Display partially", true, 720, 480, "Fix to 320x240", 320, 240, true},
        {"no previews", "Do not display", true, 720, 480, "Do not fix the preview size", 720, 480,
         false},
        {"no automatic resizing", "Display partially", false, 720, 480,
         "Do not fix the preview size", 720, 480, false},
        {"no picture", "Display partially", true, 0, 0, "Fix to 320x240", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restored for each case because the previous one may have moved the window. The centre is
        // then at 300 + 350 = 650 across and 200 + 300 = 500 down.
        form_->SetBounds(300, 200, 700, 600);
        form_->Settings.PreviewAutoResizeWindow = c.autoResize;
        Menu(c.frequencyItem)->Click();
        // A width of 0 in the table stands for a null image, the state of a preview with nothing
        // loaded.
        view.SetPicture(c.pictureWidth > 0
                            ? QImage(c.pictureWidth, c.pictureHeight, QImage::Format_RGB32)
                            : QImage());
        const TRect before = form_->BoundsRect();
        // Measured before the click, which changes window and view together. The difference
        // between them is what the rest of the window takes up and is expected to stay the same.
        const int chromeWidth = form_->Width() - view.Width(),
                  chromeHeight = form_->Height() - view.Height();
        Menu(c.sizeItem)->Click();
        EXPECT_EQ(view.ViewWidth(), c.viewWidth);
        EXPECT_EQ(view.ViewHeight(), c.viewHeight);
        if (!c.resized) {
            EXPECT_EQ(form_->BoundsRect(), before);
            continue;
        }
        // The view gets the size with 10 pixels each way (never narrower than the window's
        // minimum).
        const int width = std::max(c.viewWidth + chromeWidth + 10, form_->Constraints().MinWidth);
        const int height = c.viewHeight + chromeHeight + 10;
        EXPECT_EQ(form_->Width(), width);
        EXPECT_EQ(form_->Height(), height);
        // When the minimum width wins over the requested one, the view takes up the extra space.
        // Its width is therefore derived from the window's instead of being viewWidth + 10.
        EXPECT_EQ(view.Width(), width - chromeWidth);
        EXPECT_EQ(view.Height(), c.viewHeight + 10);
        // About the old centre.
        EXPECT_EQ(form_->Left(), 300 + 700 / 2 - width / 2);
        EXPECT_EQ(form_->Top(), 200 + 600 / 2 - height / 2);
    }

    // A picture larger than the work area: the window fills it and stays inside.
    form_->SetBounds(1200, 700, 700, 600);
    Menu("Display partially")->Click();
    form_->Settings.PreviewAutoResizeWindow = true;
    // At 1920x1080 the picture exceeds 1600x1000 in both directions, so both the width and the
    // height have to be cut down.
    view.SetPicture(QImage(1920, 1080, QImage::Format_RGB32));
    Menu("Do not fix the preview size")->Click();
    EXPECT_EQ(form_->BoundsRect(), Rect(0, 0, 1600, 1000));
}

TEST_F(MainFormStepsTest, TheSmallestWindowKeepsItsMinimumHeightBelowTheMenuBar) {
    const int bar = form_->MainMenu->BarHeight();
    // With a bar height of 0 the subtraction below would prove nothing about the menu bar being
    // added to the minimum.
    ASSERT_GT(bar, 0);
    // Asks for far less than the minimum in both directions, so the size that results is the limit
    // itself: 635 wide and 346 high plus the bar.
    form_->SetBounds(form_->Left(), form_->Top(), 100, 1);
    EXPECT_EQ(form_->Width(), 635);
    // 287 for the controls and 59 more for the banner strip, with the menu bar on top of both.
    EXPECT_EQ(form_->Height() - bar, 287 + 59);
}

TEST_F(MainFormStepsTest, TheProgramsHintsStayUntilTheMouseLeaves) {
    // The title and the hint pause belong to the application and outlive this window, so both are
    // saved here and put back at the end.
    const std::string title = Application->Title();
    const int pause = Application->HintHidePause();
    // The window is rebuilt after the program's own settings are applied, so that its controls are
    // created under them.
    form_.reset();
    PrepareProgramApplication();
    form_ = std::make_unique<TMainForm>(nullptr, TStartupOptions{}, std::string());
    EXPECT_EQ(Application->Title(), "Vidrune");
    for (TControl* control : {static_cast<TControl*>(form_->OutputStreamType),
                              static_cast<TControl*>(form_->MPEGConfigLoadButton)}) {
        SCOPED_TRACE(control->Name());
        EXPECT_FALSE(control->Widget()->toolTip().isEmpty());
        // This is the largest 32-bit signed integer. Qt counts the duration in milliseconds, which
        // makes it about 24.8 days.
        EXPECT_EQ(control->Widget()->toolTipDuration(), 2147483647);
    }
    form_.reset();
    Application->SetTitle(title);
    Application->SetHintHidePause(pause);
}

TEST_F(MainFormStepsTest, ABatchRunShowsEachItemWhileItRunsAndARefusedRunLeavesTheWindowIdle) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    TBatchEncodeForm* batch = form_->BatchForm();
    TMPEGEncodeJob& project = form_->CurrentJob();
    // The project gets names that differ from those of both batch items, so the edits show which
    // job is in the window at a given moment.
    project.SourceList[0].Audio.SourceFileName = dir_.File("project.wav");
    project.OutputFileName = dir_.File("project.mpg");
    std::vector<std::string> sources;
    for (const char* name : {"first", "second"}) {
        const std::string source = dir_.File(std::string(name) + ".avi");
        // Half a second of test picture and tone is enough for a run that ends quickly but still
        // lets the window handle messages. The -nostdin option keeps ffmpeg from reading the
        // test's input.
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=25 "
                               "-f lavfi -i sine=sample_rate=44100 -t 0.5 -c:v mjpeg -c:a pcm_s16le '" +
                               source + "'").c_str()),
                  0);
        sources.push_back(source);
        TMPEGEncodeJob job;
        job.SourceList[0].Audio.SourceFileName = source;
        // The item writes its sound to the _out.wav file, while the .mpg name set below is the one
        // the window is expected to show during the run.
        job.OutputFileType = MPEGEncodeJob_OutputFileType_WAVE;
        job.OutputConfig_Wave.OutputFileName = dir_.File(std::string(name) + "_out.wav");
        job.OutputFileName = dir_.File(std::string(name) + ".mpg");
        batch->AddJob(job);
    }
    // Run in the batch window while an encode of the project runs is refused, and the batch
    // window stays ready for a run once that encode is over.
    form_->SetEncodingState(true);
    ASSERT_TRUE(ClickComponent(*batch, "RunButton"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Currently encoding");
    EXPECT_TRUE(batch->RunButton->Enabled());
    EXPECT_FALSE(batch->AbortButton->Enabled());
    form_->SetEncodingState(false);
    errors.clear();

    form_->Show();
    // A control can have the focus only in an active window, so the check on the Stop button
    // during the run depends on this and on the wait that follows.
    form_->Widget()->activateWindow();
    ASSERT_TRUE(ProcessUntil([&] { return Screen->ActiveForm() == form_.get(); }));
    // What the window shows at each look at its messages during the run.
    std::vector<std::string> shownSources, shownOutputs;
    bool stopFocused = false;
    // A timer with interval 0 fires whenever the event loop has handled what was waiting, so it
    // gets its turn inside RunBatch each time the run processes messages.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Looks are ignored until an item is really being output; rfind with position 0 tests
        // whether the status begins with this text.
        if (!form_->BatchRunning || form_->StatusText().rfind("Outputting to", 0) != 0) return;
        stopFocused = stopFocused || form_->StopButton->Focused();
        const std::string shown = form_->InputAudioFileNameEdit->Text();
        // A name is recorded only when it differs from the last one, so the lists hold one entry
        // per item however often the timer fires.
        if (shownSources.empty() || shownSources.back() != shown) {
            shownSources.push_back(shown);
            shownOutputs.push_back(form_->OutputFileNameEdit->Text());
        }
    });
    poll.start();
    // Arranged before the run because RunBatch would otherwise stay waiting in the modal log.
    Application->AnswerNextModal([](TForm& log) { log.Close(); });
    form_->RunBatch();
    poll.stop();
    // Comparing whole lists checks the order as well: first.avi, then second.avi, with the
    // project's own name not shown in between.
    EXPECT_EQ(shownSources, sources);
    EXPECT_EQ(shownOutputs, (std::vector<std::string>{dir_.File("first.mpg"), dir_.File("second.mpg")}));
    EXPECT_TRUE(stopFocused);
    // Afterwards the project is back in the controls.
    EXPECT_EQ(form_->InputAudioFileNameEdit->Text(), dir_.File("project.wav"));
    EXPECT_EQ(form_->OutputFileNameEdit->Text(), dir_.File("project.mpg"));
    EXPECT_TRUE(std::filesystem::exists(dir_.File("second_out.wav")));
    EXPECT_TRUE(errors.empty());
    form_->Hide();
}

TEST_F(MainFormStepsTest, StreamTypeHintExplainsEveryItemItOffers) {
    const std::string& hint = form_->OutputStreamType->Hint();
    EXPECT_EQ(hint.rfind("Here you select the output content of the MPEG file you create.\r\n", 0),
              0u);
    // Going through the table itself means that an item added later without an explanation in the
    // hint fails here.
    for (const TStreamTypeItem& item : kStreamTypeItems) {
        // The audio-only system stream is offered only for projects that have it, unexplained.
        if (item.Value == MPEG_OutputStreamType_System_AudioOnly) continue;
        SCOPED_TRACE(item.Caption);
        // An explained item has a line of its own, "<> " and its caption, followed by an empty
        // line.
        EXPECT_NE(hint.find(std::string("\r\n<> ") + item.Caption + "\r\n\r\n"), std::string::npos);
    }
    EXPECT_NE(hint.find("This mode can be used for DVD authoring."), std::string::npos);
}

// Stop asks a question, and the answers differ: Yes requests an abort, CustomButton2 ends a batch
// after the current item, and No goes on as before. The running state is set by hand, so no encode
// is needed.
TEST_F(MainFormStepsTest, StopDisablesBothStopButtonsAndLeavesTheHourglassUntilTheEncodeEnds) {
    TBatchEncodeForm* batch = form_->BatchForm();
    struct Case {
        const char* button;
        bool batchRun;
        // The expected outcome of the answer: AbortRequested, FinishAfterCurrent and whether the
        // hourglass shows afterwards.
        bool abort, finishAfter, hourglass;
    };
    const Case cases[] = {
        {"Yes", true, true, false, true},   {"CustomButton2", true, false, true, true},
        {"No", true, false, false, false},  {"Yes", false, true, false, true},
        {"No", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.batchRun ? " in a batch" : " alone"));
        form_->SetEncodingState(true);
        form_->BatchRunning = c.batchRun;
        batch->ShowRunning();
        // Both requests are cleared for each case, so a flag found set below comes from this
        // answer and not from the one before.
        form_->AbortRequested = false;
        form_->FinishAfterCurrent = false;
        Application->AnswerNextModal([&](TForm& f) { EXPECT_TRUE(ClickComponent(f, c.button)); });
        // The batch window's Stop asks through the main window's.
        (c.batchRun ? batch->AbortButton : form_->StopButton)->Click();
        EXPECT_EQ(form_->AbortRequested.load(), c.abort);
        EXPECT_EQ(form_->FinishAfterCurrent, c.finishAfter);
        // Only an abort disables the buttons. After CustomButton2 they stay enabled, so the user
        // can still change the decision.
        EXPECT_EQ(form_->StopButton->Enabled(), !c.abort);
        EXPECT_EQ(batch->AbortButton->Enabled(), !c.abort);
        EXPECT_EQ(HourglassShown(), c.hourglass);
        form_->BatchRunning = false;
        form_->SetEncodingState(false);
        batch->ShowIdle();
        EXPECT_FALSE(HourglassShown());
    }

    // Going on after an earlier "finish after this" takes its hourglass away again.
    form_->SetEncodingState(true);
    form_->BatchRunning = true;
    batch->ShowRunning();
    // The requests are deliberately not cleared between the two answers: the second must undo what
    // the first one set.
    for (const char* answer : {"CustomButton2", "No"}) {
        Application->AnswerNextModal(
            [answer](TForm& f) { EXPECT_TRUE(ClickComponent(f, answer)); });
        batch->AbortButton->Click();
    }
    EXPECT_FALSE(form_->FinishAfterCurrent);
    EXPECT_FALSE(HourglassShown());
    form_->BatchRunning = false;
    form_->SetEncodingState(false);
}

// The encode runs inside the click on Start, so everything to be seen during it has to be looked
// at from an event that the encode itself processes.
TEST_F(MainFormStepsTest, StartFocusesStopAndAStoppedEncodeRestoresTheCursorAndTheFocus) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string source = dir_.File("clip.avi");
    ASSERT_EQ(
        std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x240:rate=25 "
                     "-t 2 -c:v mjpeg '" +
                     source + "'")
                        .c_str()),
        0);
    TMPEGEncodeJob& job = form_->CurrentJob();
    // The clip is made without sound, so the project asks for a video stream alone.
    job.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoOnly;
    job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG1;
    job.MPEG().Video().Width = 352;
    job.MPEG().Video().Height = 240;
    job.MPEG().Video().FrameRate = 3;
    job.MPEG().Video().CBR_BitRate = 1150000;
    job.SourceList[0].Video.SourceFileName = source;
    job.OutputFileName = dir_.File("clip.m1v");
    form_->Show();
    form_->Widget()->activateWindow();
    ASSERT_TRUE(ProcessUntil([&] { return Screen->ActiveForm() == form_.get(); }));

    // Runs at the encode's first look at the window's messages.
    bool ran = false, stopFocused = false, hourglassBefore = true, hourglassAfter = false;
    // A queued call waits for the next time events are processed. Called directly, this would run
    // before the click on Start, when there is no encode to stop.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            ran = true;
            stopFocused = form_->StopButton->Focused();
            hourglassBefore = HourglassShown();
            // The answer has to be in place before the click, because Stop asks its question
            // modally and waits for it.
            Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "Yes")); });
            form_->StopButton->Click();
            hourglassAfter = HourglassShown();
        },
        Qt::QueuedConnection);
    // Returns once the encode has ended, so the checks after it see the window in its idle state
    // again.
    ASSERT_TRUE(ClickComponent(*form_, "EncodeButton"));
    ASSERT_TRUE(ran) << "the encode never processed its messages";
    EXPECT_TRUE(stopFocused);
    EXPECT_FALSE(hourglassBefore) << "an encode alone shows no hourglass";
    EXPECT_TRUE(hourglassAfter) << "the stop request shows it while the encode winds down";
    // The stop ended the encode with its silent abort; everything is back.
    EXPECT_FALSE(form_->EncodingActive);
    EXPECT_FALSE(HourglassShown());
    // The window comes back to the front after the question (the offscreen platform leaves that
    // to the test); Start has the focus then.
    form_->Widget()->activateWindow();
    EXPECT_TRUE(ProcessUntil([&] { return form_->EncodeButton->Focused(); }));
    EXPECT_TRUE(errors.empty());
    form_->Hide();
}

TEST_F(MainFormStepsTest, ChoosingASourceShowsTheHourglassUntilItIsOpenedOrRefused) {
    if (!HaveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    const std::string clip = dir_.File("clip.avi");
    ASSERT_EQ(
        std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x480:rate=25 "
                     "-t 0.2 -c:v mjpeg '" +
                     clip + "'")
                        .c_str()),
        0);
    WriteWholeFile(dir_.File("junk.avi"), "no video in here");
    // Opening the source previews its first frame, which resizes the window: a moment inside
    // the step that the test can watch.
    std::vector<bool> duringResize;
    form_->OnResize = [&](TObject*) { duringResize.push_back(HourglassShown()); };
    struct Case {
        const char* file;
        bool refused;
    };
    // The readable clip comes first so that the refused file has an earlier source to leave in
    // place.
    for (const Case& c : {Case{"clip.avi", false}, Case{"junk.avi", true}}) {
        SCOPED_TRACE(c.file);
        errors.clear();
        // Setting the bounds can itself raise OnResize, so the record is emptied after this line
        // and not before it.
        form_->SetBounds(100, 100, 700, 500);
        duringResize.clear();
        // Runs while the file dialog is open; returning true stands for the user accepting the
        // chosen name.
        AnswerNextFileDialog([&](TOpenDialog& dialog) {
            EXPECT_FALSE(HourglassShown()) << "not while the user chooses";
            dialog.FileName = dir_.File(c.file);
            return true;
        });
        ASSERT_TRUE(ClickComponent(*form_, "BrowseInputVideoFileButton"));
        EXPECT_FALSE(HourglassShown());
        if (c.refused) {
            // The reader's refusal reaches the error box; the source stays as it was.
            EXPECT_EQ(errors.size(), 1u);
            EXPECT_EQ(form_->CurrentJob().SourceList[0].Video.SourceFileName, clip);
        } else {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(form_->CurrentJob().SourceList[0].Video.SourceFileName, clip);
            // Without this, an empty record would equal the empty vector built below, and the
            // check would pass without having seen anything.
            ASSERT_FALSE(duringResize.empty());
            EXPECT_EQ(duringResize, std::vector<bool>(duringResize.size(), true));
        }
    }
    // The handler refers to a local vector, so it is detached before that vector goes away and the
    // form is torn down.
    form_->OnResize = nullptr;
}

TEST_F(MainFormStepsTest, ADropThatWorkedBringsTheWindowForward) {
    TMPEGEncodeJob project;
    project.OutputFileName = "/out/dropped.mpg";
    const std::string file = dir_.File("p.vdp");
    SaveEncodeJobToFile(project, file, false);
    WriteWholeFile(dir_.File("junk.txt"), "nothing readable");
    form_->Show();
    TBatchEncodeForm* batch = form_->BatchForm();
    batch->Show();
    // The batch window must really be in front first, or the checks below could not tell whether a
    // drop brought the main window forward.
    ASSERT_TRUE(ProcessUntil([&] { return Screen->ActiveForm() == batch; }));

    // A drop that fits nothing leaves the other window in front and no hourglass behind.
    DropFromDesktop(form_->Widget(), dir_.File("junk.txt"));
    // Gives a change of active window that the drop may have caused the chance to arrive before
    // the check that there was none.
    QApplication::processEvents();
    EXPECT_EQ(Screen->ActiveForm(), batch);
    EXPECT_FALSE(HourglassShown());

    DropFromDesktop(form_->Widget(), file);
    // The project is loaded within the drop itself and can be checked at once, whereas activation
    // comes through the window system and has to be waited for.
    EXPECT_EQ(form_->CurrentJob().OutputFileName, "/out/dropped.mpg");
    EXPECT_TRUE(ProcessUntil([&] { return Screen->ActiveForm() == form_.get(); }));
    EXPECT_TRUE(form_->EncodeButton->Focused());
    EXPECT_FALSE(HourglassShown());
    EXPECT_TRUE(errors.empty());
    batch->Hide();
    form_->Hide();
}

}  // namespace main_form_steps
