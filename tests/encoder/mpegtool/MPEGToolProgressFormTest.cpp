// The MPEG tools' progress windows, offscreen: a Merge & Cut run shows its steps in order; the
// abort question from the button, the Escape key and the close box lets the run go on after No
// and stops it silently after Yes; the remaining-time estimate; the de-multiplex windows' files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Library/demux/MPEGDemultiplexer.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/mpegtool/MPEGTool_DemuxForm.h"
#include "encoder/mpegtool/MPEGTool_MuxForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/Library/mpegtool/CutTestUtil.h"

using namespace cut_test;

namespace {

// Errors that reach the application's error box.
class ErrorBoxWatch {
  public:
    // Errors raised inside a modal window end up here and not at the caller of ShowModal, so the
    // tests read them from messages after the window has closed.
    ErrorBoxWatch() {
        Application->OnException = [this](TObject*, const std::exception& e) {
            messages.push_back(e.what());
        };
    }
    ~ErrorBoxWatch() { Application->OnException = nullptr; }
    std::vector<std::string> messages;
};

// A Merge & Cut run of two in-memory files into a memory output, inside the window.
struct MergeRun {
    // Sets up the engine, encoder and window and links them by plain pointers. The RunStep handler
    // captures this, so a MergeRun must not be copied or moved. A test may replace RunStep before
    // it calls ShowModal.
    MergeRun() {
        h.AddFile("a.mpg", MakeVideo(Clip{}), LayerIIFrames(100));
        h.AddFile("b.mpg", MakeVideo(Clip{.firstNumber = 100}), LayerIIFrames(100));
        h.engine.Check(false);
        TMPEGSystemEncoder_EncodeConfig config;
        InitSystemEncoderConfig(config);
        config.StreamType = MPEGSystemEncoder_StreamType_MPEG2_Program;
        encoder = std::make_unique<TMPEGSystemEncoder>(&output, config);
        form = std::make_unique<TMPEGTool_MuxForm>(nullptr);
        form->SystemEncoder = encoder.get();
        form->RunStep = [this](TObject*) { h.engine.Run(); };
        h.engine.ProgressWindow = form.get();
        h.engine.SystemEncoder = encoder.get();
    }
    // The engine outlives the window and the encoder, so its pointers to them are cleared first.
    // The window then goes before the encoder, to which it also holds a pointer.
    ~MergeRun() {
        h.engine.ProgressWindow = nullptr;
        h.engine.SystemEncoder = nullptr;
        form.reset();
        encoder.reset();
    }
    // Only visible lines are collected, so the size of the result tells how many steps the run has
    // begun.
    std::vector<std::string> StepTexts() const {
        std::vector<std::string> texts;
        for (TLabel* label : form->ListLabels)
            if (label->Visible()) texts.push_back(label->Caption());
        return texts;
    }
    // Members are destroyed in reverse order, so the engine and the output stay valid until the
    // encoder and the window are gone.
    Harness h;
    TLargeMemoryStream output;
    std::unique_ptr<TMPEGSystemEncoder> encoder;
    std::unique_ptr<TMPEGTool_MuxForm> form;
};

// Compares the pictures shown, since the image controls themselves are always different objects
// here.
bool SamePicture(const TImage* a, const TImage* b) { return a->Picture() == b->Picture(); }

// Windows need the application object; every test runs in a process of its own.
class ApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { Application->SetTitle("Vidrune"); }
};
// Registration has to happen before the tests are started, which the initialization of a global
// ensures. GoogleTest takes ownership of the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

TEST(ProgressEstimateTest, RemainingTimeGaugeAndTicks) {
    struct Case {
        uint32_t elapsed;
        int64_t done, total;
        const char* text;
        int gauge;
    };
    // Elapsed time is in milliseconds. In the first case 10 of 40 MB took 20 s, so the other 30
    // need 60 s and the gauge is at a quarter of 1000. In the second, 1 of 126 MB took 1 s,
    // leaving 125 s or 2:05; the gauge would be 7.9 and is cut to 7.
    for (const Case& c : {
             Case{20000, 10485760, 41943040, "Remaining 1:00", 250},
             Case{1000, 1048576, 1048576 * 126, "Remaining 2:05", 7},
             Case{5000, 0, 41943040, "", 0},  // nothing done yet: no estimate
             Case{5000, 1048576, 0, "", 0},   // no total: no estimate, empty gauge
             Case{0, 41943040, 41943040, "Remaining 0:00", 1000},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RemainingTimeText(c.elapsed, c.done, c.total), c.text);
        EXPECT_EQ(GaugePosition(c.done, c.total, 1000), c.gauge);
    }
    // A megabyte is 1048576 bytes here, so 1572864 bytes make 1.50.
    EXPECT_EQ(OutputSizeText(3 * 1048576 / 2), "Output size: 1.50 MB");
    // The result is the larger value minus the smaller, not the 0x200 ticks that lie between them
    // when the counter wraps.
    EXPECT_EQ(TickDistance(0xFFFFFF00u, 0x100u), 0xFFFFFE00u);  // absolute difference
    EXPECT_EQ(TickDistance(1000, 300), 700u);
}

TEST(MuxFormTest, AMergeRunShowsItsStepsInOrder) {
    ErrorBoxWatch errors;
    MergeRun run;
    // The run takes place inside ShowModal, which returns once the window has closed, so
    // everything below looks at the final state.
    run.form->ShowModal();
    EXPECT_FALSE(run.form->Aborted);
    EXPECT_TRUE(errors.messages.empty());
    const std::vector<std::string> steps = run.StepTexts();
    ASSERT_EQ(steps.size(), 3u);
    // The total covers both files together. For the audio, 200 layer II frames of 1152 samples are
    // 4.80 s at 48 kHz.
    EXPECT_EQ(steps[0], "Producing video stream...Total 4.80 sec");
    EXPECT_EQ(steps[1], "Producing audio stream...Total 4.80 sec");
    EXPECT_EQ(steps[2], "Multiplexing...");
    // A step gets the finished picture when the next one starts. The last has no successor, so it
    // still shows the running picture at the end.
    EXPECT_TRUE(SamePicture(run.form->ListImages[0], run.form->FinishImage));
    EXPECT_TRUE(SamePicture(run.form->ListImages[1], run.form->FinishImage));
    EXPECT_TRUE(SamePicture(run.form->ListImages[2], run.form->RunningImage));
    EXPECT_FALSE(run.form->ListImages[3]->Visible());
    EXPECT_EQ(run.form->ProgressGauge->Progress(), 1000);
    EXPECT_GT(run.output.GetSize(), 0);
    // The window must unhook itself from the encoder, which lives on after it and would otherwise
    // call into a closed window.
    EXPECT_FALSE(run.encoder->OnProgress);
}

TEST(MuxFormTest, TheAbortQuestionFromButtonEscapeAndCloseBox) {
    enum Trigger { kButton, kEscape, kCloseBox };
    struct Case {
        Trigger trigger;
        bool yes;
    };
    for (const Case c : {Case{kButton, false}, Case{kButton, true}, Case{kEscape, false},
                         Case{kEscape, true}, Case{kCloseBox, false}, Case{kCloseBox, true}}) {
        SCOPED_TRACE(std::to_string(c.trigger) + (c.yes ? " yes" : " no"));
        ErrorBoxWatch errors;
        MergeRun run;
        std::string question, caption;
        // Replaces the handler set by MergeRun so that the question is raised from within the
        // running step, before the engine starts. The captured locals outlive the call, because
        // ShowModal does not return before the step is over.
        run.form->RunStep = [&](TObject*) {
            // Queued before the trigger, since the question is modal and is answered before the
            // triggering call returns.
            Application->AnswerNextModal([&](TForm& dialog) {
                caption = dialog.Caption();
                if (auto* text = dynamic_cast<TLabel*>(FindComponentDeep(dialog, "Message")))
                    question = text->Caption();
                EXPECT_TRUE(ClickComponent(dialog, c.yes ? "Yes" : "No"));
            });
            switch (c.trigger) {
                case kButton:
                    EXPECT_TRUE(ClickComponent(*run.form, "AbortButton"));
                    break;
                case kEscape:
                    // The key is sent to the button, a child control, and the window has to react
                    // to it all the same.
                    SendKey(*run.form->AbortButton, VK_ESCAPE);
                    break;
                case kCloseBox:
                    run.form->Close();
                    break;
            }
            // Runs after either answer. After Yes the engine is expected to stop by itself at its
            // first progress call, so it needs no check here.
            run.h.engine.Run();
        };
        run.form->ShowModal();
        // No answer left over means that the question was really asked, whichever way it was
        // triggered.
        EXPECT_EQ(Application->PendingModalAnswers(), 0u);
        EXPECT_EQ(question, "Abort now?");
        EXPECT_EQ(caption, "Abort");
        EXPECT_EQ(run.form->Aborted, c.yes);
        // The window is closing at the end in both cases: at once after Yes, and after No when the
        // run has finished.
        EXPECT_TRUE(run.form->Closing);
        EXPECT_TRUE(errors.messages.empty());  // the abort is silent
        if (c.yes) {
            // Stopped at the next progress call: nothing was multiplexed.
            EXPECT_EQ(run.output.GetSize(), 0);
            EXPECT_EQ(run.StepTexts().size(), 1u);
        } else {
            EXPECT_EQ(run.StepTexts().size(), 3u);
            EXPECT_GT(run.output.GetSize(), 0);
        }
        // If a check failed with the answer still queued, it would refer to locals of this pass
        // and be given to a dialog of the next.
        Application->ClearModalAnswers();
    }
}

TEST(MuxFormTest, AnErrorOfTheRunClosesTheWindowAndReachesTheErrorBox) {
    ErrorBoxWatch errors;
    MergeRun run;
    // Fails before the engine does anything, standing for any error of the run. It must close the
    // window and be reported, while ShowModal returns normally.
    run.form->RunStep = [](TObject*) {
        throw EMPEGCutError("File b.mpg is not compatible with other MPEG file.");
    };
    run.form->ShowModal();
    // An error is not an abort: the flag stays false, so the two endings can be told apart.
    EXPECT_FALSE(run.form->Aborted);
    EXPECT_EQ(errors.messages,
              (std::vector<std::string>{"File b.mpg is not compatible with other MPEG file."}));
    EXPECT_FALSE(run.encoder->OnProgress);
}

TEST(MuxFormTest, ASixthStepHasNoLine) {
    TMPEGTool_MuxForm form(nullptr);
    // The window has five lines. The sixth step is still counted, but it has no label, so
    // CurrentStepLabel becomes null.
    for (int i = 1; i <= 6; ++i) form.AddStep("step " + std::to_string(i));
    // With no current label the text has nowhere to go. The call must do nothing, and in
    // particular must not overwrite the fifth line, which is checked below.
    form.SetStepText("changed");
    EXPECT_EQ(form.StepCount, 6);
    EXPECT_EQ(form.CurrentStepLabel, nullptr);
    EXPECT_EQ(form.ListLabels[4]->Caption(), "step 5");
    EXPECT_TRUE(SamePicture(form.ListImages[4], form.FinishImage));
}

class DemuxFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!demux_test::HaveTool("ffmpeg") || !demux_test::HaveTool("soxi"))
            GTEST_SKIP() << "ffmpeg or soxi missing";
        ASSERT_TRUE(dir_.Ok());
    }
    // audio holds the codec options for the sound; if it is empty the file gets no audio input at
    // all. The length is fixed at 2 seconds, on which the sample count in the last test depends.
    std::string Make(const std::string& name, const std::string& audio) {
        const std::string path = dir_.File(name);
        std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
            "testsrc=size=176x144:rate=25:duration=2";
        if (!audio.empty())
            command +=
                " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 " + audio;
        command += " -c:v mpeg2video -b:v 1M -f vob " + path;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    demux_test::ScratchDir dir_;
};

// Reads the first stream of the given kind directly through the library, as the reference for what
// the windows write.
demux_test::Bytes StreamBytes(const std::string& file, uint8_t kind) {
    auto stream = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(file), false, 0, kind);
    return ReadAll(*stream);
}

TEST_F(DemuxFormTest, VideoAndAudioGoToTheirFiles) {
    const std::string source = Make("av.mpg", "-c:a mp2 -b:a 192k");
    auto video = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(source), false, 0, 0);
    auto audio = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(source), false, 0, 1);
    const std::string videoName = dir_.File("out.m2v"), audioName = dir_.File("out.mp2");
    {
        // The inner scope closes both files before they are read back below. The window is
        // declared after them and so is destroyed before the streams it points to.
        TLargeFileStream videoOut(Utf8ToWide(videoName), 0, kLargeFileCreate);
        TLargeFileStream audioOut(Utf8ToWide(audioName), 0, kLargeFileCreate);
        TMPEGTool_DemuxForm form(nullptr);
        form.VideoSource = video.get();
        form.VideoOutput = &videoOut;
        form.AudioSource = audio.get();
        form.AudioOutput = &audioOut;
        form.ShowModal();
        EXPECT_EQ(form.VideoProgressTimeLabel->Caption(), "Complete");
        EXPECT_EQ(form.AudioProgressTimeLabel->Caption(), "Complete");
        EXPECT_EQ(form.AudioProgressGauge->Progress(), 1000);
    }
    EXPECT_EQ(demux_test::FileBytes(videoName), StreamBytes(source, 0));
    EXPECT_EQ(demux_test::FileBytes(audioName), StreamBytes(source, 1));
}

TEST_F(DemuxFormTest, AFileWithVideoOnlyLeavesTheAudioLineUntouched) {
    const std::string source = Make("v.mpg", "");
    auto video = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(source), false, 0, 0);
    const std::string videoName = dir_.File("out.m2v");
    TLargeFileStream videoOut(Utf8ToWide(videoName), 0, kLargeFileCreate);
    // Only the video pair is set. The audio line must then stay empty with its gauge at 0, and
    // must not be reported as complete.
    TMPEGTool_DemuxForm form(nullptr);
    form.VideoSource = video.get();
    form.VideoOutput = &videoOut;
    form.ShowModal();
    EXPECT_EQ(form.VideoProgressTimeLabel->Caption(), "Complete");
    EXPECT_EQ(form.AudioProgressTimeLabel->Caption(), "");
    EXPECT_EQ(form.AudioProgressLabel->Caption(), "");
    EXPECT_EQ(form.AudioProgressGauge->Progress(), 0);
    EXPECT_GT(videoOut.GetSize(), 0);
}

TEST_F(DemuxFormTest, OneStreamAsWaveAsElementaryOrAsRawPayloads) {
    const std::string source = Make("lpcm.mpg", "-c:a pcm_s16be");
    struct Case {
        const char* name;
        uint8_t kind;
        uint16_t key;
        bool raw;
    };
    // Kind 3 is the PCM sound, which is written as a wave file. The video is saved once as an
    // elementary stream and once as raw payloads.
    for (const Case c : {Case{"out.wav", 3, 0xBDA0, false}, Case{"out.m2v", 0, 0xE000, false},
                         Case{"raw.m2v", 0, 0xE000, true}}) {
        SCOPED_TRACE(c.name);
        const std::string outName = dir_.File(c.name);
        {
            // Each case opens the source anew, so no read position carries over from the case
            // before.
            TMPEGDemultiplexer demultiplexer(Utf8ToWide(source));
            TLargeFileStream out(Utf8ToWide(outName), 0, kLargeFileCreate);
            TMPEGTool_DemuxExForm form(nullptr);
            form.Demultiplexer = &demultiplexer;
            form.Kind = c.kind;
            form.StreamKey = c.key;
            form.RawStream = c.raw;
            form.Output = &out;
            form.ShowModal();
            EXPECT_EQ(form.ProgressTimeLabel->Caption(), "Complete");
            EXPECT_EQ(form.ProgressGauge->Progress(), 1000);
        }
        if (c.kind == 3) {
            EXPECT_EQ(demux_test::Output("soxi -r " + outName), "48000\n");
            EXPECT_EQ(demux_test::Output("soxi -c " + outName), "2\n");
            // soxi counts samples per channel: 2 seconds at 48000 make 96000, whatever the number
            // of channels.
            EXPECT_EQ(demux_test::Output("soxi -s " + outName), "96000\n");
        } else {
            // For MPEG video the packet payloads are the elementary stream itself, so the raw and
            // the normal case must give the same bytes.
            EXPECT_EQ(demux_test::FileBytes(outName), StreamBytes(source, 0));
        }
    }
}

}  // namespace
