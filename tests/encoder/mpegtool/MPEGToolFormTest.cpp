// The MPEG tools window end to end, offscreen, on files made by ffmpeg: every page's run with
// its dialogs answered as a user would, the results checked by ffmpeg and ffprobe; the
// confirmations, the underflow warning, the refusal of an output that is an input.
#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/mpegtool/MPEGToolForm.h"
#include "platform/forms/FormsTesting.h"
#include "tests/Library/demux/DemuxTestUtil.h"

using demux_test::FileBytes;
using demux_test::Output;

namespace {

class ApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { Application->SetTitle("Vidrune"); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Errors that reach the application's error box.
class ErrorBoxWatch {
  public:
    ErrorBoxWatch() {
        Application->OnException = [this](TObject*, const std::exception& e) {
            messages.push_back(e.what());
        };
    }
    ~ErrorBoxWatch() { Application->OnException = nullptr; }
    std::vector<std::string> messages;
};

// Answers the next message box with a button and records its caption and text.
struct MessageAnswer {
    explicit MessageAnswer(const char* button) {
        Application->AnswerNextModal([this, button](TForm& dialog) {
            caption = dialog.Caption();
            if (auto* text = dynamic_cast<TLabel*>(FindComponentDeep(dialog, "Message")))
                message = text->Caption();
            EXPECT_TRUE(ClickComponent(dialog, button));
        });
    }
    std::string caption, message;
};

void AnswerFiles(std::vector<std::string> files) {
    AnswerNextFileDialog([files](TOpenDialog& dialog) {
        dialog.FileName = files.front();
        dialog.Files = files;
        return true;
    });
}

class MPEGToolFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!demux_test::HaveTool("ffmpeg") || !demux_test::HaveTool("ffprobe"))
            GTEST_SKIP() << "ffmpeg or ffprobe missing";
        ASSERT_TRUE(dir_.Ok());
        form_ = std::make_unique<TMPEGToolForm>(nullptr);
        form_->Show();  // the handlers focus the edit they report on
    }
    void TearDown() override {
        Application->ClearModalAnswers();
        form_->Hide();
    }

    std::string Ffmpeg(const std::string& name, const std::string& arguments) {
        const std::string path = dir_.File(name);
        const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " " + path;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    static std::string Video(int seconds, const char* size = "352x288") {
        return "-f lavfi -i testsrc=size=" + std::string(size) +
               ":rate=25:duration=" + std::to_string(seconds);
    }
    static std::string Sine(int seconds) {
        return " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
               std::to_string(seconds);
    }
    // A program stream of 25 fps MPEG-2 video in closed groups of 15, with layer II audio.
    std::string ProgramStream(const std::string& name, int seconds,
                              const char* size = "352x288") {
        return Ffmpeg(name, Video(seconds, size) + Sine(seconds) +
                                " -c:a mp2 -b:a 192k -ac 2 -c:v mpeg2video -b:v 2M -g 15 -bf 0"
                                " -flags +cgop -sc_threshold 1000000000 -f vob");
    }
    static bool Decodes(const std::string& file) {
        return std::system(("ffmpeg -nostdin -loglevel error -xerror -i " + file +
                            " -f null - 2>/dev/null")
                               .c_str()) == 0;
    }
    static int VideoFrames(const std::string& file) {
        return std::atoi(Output("ffprobe -v error -count_frames -select_streams v "
                                "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                file)
                             .c_str());
    }
    void Run() { ASSERT_TRUE(ClickComponent(*form_, "OKButton")); }
    TMPEGListItem& Record(TListView* list, int index) {
        return *static_cast<TMPEGListItem*>(list->Items()[index]->Data());
    }

    demux_test::ScratchDir dir_;
    std::unique_ptr<TMPEGToolForm> form_;
};

}  // namespace

TEST_F(MPEGToolFormTest, OpensWithEveryTypeBoxOnItsFirstEntry) {
    const std::vector<std::string> names = {
        "MPEG-1 System (automatic)", "MPEG-1 System (VBR)",  "MPEG-1 Video-CD",
        "MPEG-1 Video-CD (non-standard)", "MPEG-2 Program (VBR)", "MPEG-2 Super VideoCD (VBR)"};
    for (TComboBox* box :
         {form_->Multiplexor_StreamType, form_->MultiplexorEx_StreamType, form_->Bind_StreamType}) {
        SCOPED_TRACE(box->Name());
        ASSERT_EQ(box->ItemCount(), 6);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(box->Items(i), names[static_cast<size_t>(i)]);
        EXPECT_EQ(TMPEGToolForm::SelectedStreamType(box), 1);
    }
    EXPECT_EQ(form_->PageControl->ActivePageIndex(), 0);
    EXPECT_EQ(form_->Caption(), "MPEG Tools (original)");
    EXPECT_TRUE(form_->IsKindMultiplexable(2));
    EXPECT_FALSE(form_->IsKindMultiplexable(4));
}

TEST_F(MPEGToolFormTest, SimpleMultiplexThenSimpleDemultiplexBack) {
    const std::string m2v = Ffmpeg("clip.m2v", Video(2) + " -c:v mpeg2video -b:v 2M -f mpeg2video");
    const std::string mp2 = Ffmpeg("clip.mp2", Sine(2) + " -c:a mp2 -b:a 192k -ac 2 -f mp2");
    // Choosing the MPEG-2 video finds the audio beside it and switches the type.
    AnswerFiles({m2v});
    ASSERT_TRUE(ClickComponent(*form_, "Multiplexor_VideoButton"));
    EXPECT_EQ(form_->Multiplexor_Audio->Text(), mp2);
    EXPECT_EQ(form_->Multiplexor_StreamType->Items(form_->Multiplexor_StreamType->ItemIndex()),
              "MPEG-2 Program (VBR)");
    EXPECT_EQ(form_->Multiplexor_Output->Text(), dir_.File("clip.mpg"));
    Run();
    const std::string mpg = dir_.File("clip.mpg");
    ASSERT_TRUE(std::filesystem::exists(mpg));
    EXPECT_TRUE(Decodes(mpg));
    EXPECT_EQ(VideoFrames(mpg), 50);

    form_->PageControl->SetActivePage(form_->DemultiplexorTab);
    AnswerFiles({mpg});
    ASSERT_TRUE(ClickComponent(*form_, "Demultiplexor_InputButton"));
    EXPECT_EQ(form_->Demultiplexor_OutputVideo->Text(), dir_.File("clip.m2v"));
    EXPECT_EQ(form_->Demultiplexor_OutputAudio->Text(), dir_.File("clip.mp2"));
    form_->Demultiplexor_OutputVideo->SetText(dir_.File("back.m2v"));
    form_->Demultiplexor_OutputAudio->SetText(dir_.File("back.mp2"));
    Run();
    EXPECT_EQ(FileBytes(dir_.File("back.m2v")), FileBytes(m2v));
    EXPECT_EQ(FileBytes(dir_.File("back.mp2")), FileBytes(mp2));
}

TEST_F(MPEGToolFormTest, MissingNamesAndRefusedInputs) {
    ErrorBoxWatch errors;
    Run();  // both inputs empty
    form_->Multiplexor_Video->SetText(ProgramStream("a.mpg", 1));
    form_->Multiplexor_Output->SetText("");
    Run();
    AnswerFiles({dir_.File("a.mpg")});
    ASSERT_TRUE(ClickComponent(*form_, "Demultiplexor_InputButton"));
    form_->PageControl->SetActivePage(form_->DemultiplexorTab);
    form_->Demultiplexor_OutputVideo->SetText("");
    form_->Demultiplexor_OutputAudio->SetText("");
    Run();
    form_->PageControl->SetActivePage(form_->DemultiplexorExTab);
    Run();
    form_->PageControl->SetActivePage(form_->BindTabSheet);
    Run();
    EXPECT_EQ(errors.messages,
              (std::vector<std::string>{
                  "No input file name is specified.", "No output file name is specified.",
                  "No output file name is specified.",
                  "Double click on stream which you want to save to file.",
                  "No source file is selected."}));
}

TEST_F(MPEGToolFormTest, OverwriteCancelAbortAndOutputThatIsAnInput) {
    ErrorBoxWatch errors;
    const std::string source = ProgramStream("a.mpg", 2);
    form_->Multiplexor_Video->SetText(source);
    form_->Multiplexor_Audio->SetText(source);
    const std::string out = dir_.File("out.mpg");
    demux_test::WriteFile(out, {1, 2, 3});
    form_->Multiplexor_Output->SetText(out);
    {
        MessageAnswer answer("Cancel");
        Run();
        EXPECT_EQ(answer.caption, "Overwrite");
        EXPECT_EQ(answer.message,
                  "File \"" + out + "\" already exists.\rDo you want to overwrite?");
    }
    EXPECT_EQ(FileBytes(out), (demux_test::Bytes{1, 2, 3}));

    // Aborted in the progress window before anything was written: no file is left.
    std::filesystem::remove(out);
    Application->AnswerNextModal(
        [](TForm& progress) { EXPECT_TRUE(ClickComponent(progress, "AbortButton")); });
    MessageAnswer yes("Yes");
    Run();
    EXPECT_FALSE(std::filesystem::exists(out));

    // An output that is one of the inputs is refused before the input is touched.
    const auto before = FileBytes(source);
    form_->Multiplexor_Output->SetText(source);
    MessageAnswer overwrite("OK");
    Run();
    EXPECT_EQ(FileBytes(source), before);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find("is the same file as the open input"), std::string::npos);
}

TEST_F(MPEGToolFormTest, UnderflowWarningAfterTheProgressWindow) {
    // A video far above the VideoCD rate cannot be delivered in time.
    const std::string m1v =
        Ffmpeg("fast.m1v", Video(2) + " -c:v mpeg1video -b:v 8M -minrate 8M -maxrate 8M "
                                      "-bufsize 1835008 -f mpeg1video");
    AnswerFiles({m1v});
    ASSERT_TRUE(ClickComponent(*form_, "Multiplexor_VideoButton"));
    TMPEGToolForm::SelectStreamType(form_->Multiplexor_StreamType, 3);
    form_->Multiplexor_Output->SetText(dir_.File("fast.mpg"));
    Application->AnswerNextModal([](TForm&) {});  // the progress window runs on its own
    MessageAnswer warning("OK");
    Run();
    EXPECT_EQ(warning.caption, "Warning");
    EXPECT_NE(warning.message.find(" s packets cause buffer underflow.\r\rThe MPEG file might"),
              std::string::npos)
        << warning.message;
}

TEST_F(MPEGToolFormTest, MultiplexListOfAProgramStreamWithThreeStreams) {
    const std::string source = Ffmpeg(
        "three.mpg", Video(2) + Sine(2) +
                         " -map 0:v -map 1:a -map 1:a -c:v mpeg2video -b:v 2M -c:a:0 mp2 "
                         "-b:a:0 192k -c:a:1 ac3 -b:a:1 192k -ac 2 -f vob");
    form_->PageControl->SetActivePage(form_->MultiplexorExTab);
    AnswerFiles({source});
    ASSERT_TRUE(ClickComponent(*form_, "MultiplextorEx_AddListButton"));
    TListView* list = form_->MultiplextorEx_List;
    ASSERT_EQ(list->Items().Count(), 3);
    const uint8_t kinds[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Record(list, i).Kind, kinds[i]);
        EXPECT_EQ(list->Items()[i]->Caption(), "three.mpg");
    }
    EXPECT_EQ(form_->MultiplexorEx_StreamType->Items(form_->MultiplexorEx_StreamType->ItemIndex()),
              "MPEG-2 Program (VBR)");
    EXPECT_EQ(form_->MultiplexorEx_Output->Text(), dir_.File("three.mpg"));
    form_->MultiplexorEx_Output->SetText(dir_.File("remux.mpg"));
    Run();
    const std::string out = dir_.File("remux.mpg");
    EXPECT_TRUE(Decodes(out));
    const std::string codecs =
        Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + out);
    for (const char* codec : {"mpeg2video", "mp2", "ac3"})
        EXPECT_NE(codecs.find(codec), std::string::npos) << codec;
}

TEST_F(MPEGToolFormTest, DemultiplexListNamesProposalsAndSaving) {
    const std::string source = Ffmpeg(
        "movie.mpg", Video(2) + Sine(2) +
                         " -map 0:v -map 1:a -map 1:a -c:v mpeg2video -b:v 2M -c:a mp2 -b:a 192k"
                         " -ac 2 -f vob");
    form_->PageControl->SetActivePage(form_->DemultiplexorExTab);
    AnswerFiles({source});
    ASSERT_TRUE(ClickComponent(*form_, "DemultiplexorEx_InputButton"));
    TListView* list = form_->DemultiplextorEx_List;
    struct Expected {
        const char* name;
        const char* proposal;
        bool checked;
    };
    std::vector<Expected> expected = {{"video_stream 0x00", "movie.m2v", true},
                                      {"audio_stream 0x00", "movie.mp2", true},
                                      {"audio_stream 0x01", "movie-01.mp2", true}};
    int padding = -1;
    for (int i = 0; i < list->Items().Count(); ++i)
        if (list->Items()[i]->Caption() == "padding_stream") padding = i;
    ASSERT_GE(list->Items().Count(), 3);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        TListItem* item = list->Items()[static_cast<int>(i)];
        EXPECT_EQ(item->Caption(), expected[i].name);
        EXPECT_EQ(Record(list, static_cast<int>(i)).FileName, expected[i].proposal);
        EXPECT_EQ(item->Checked(), expected[i].checked);
        item->SetChecked(!item->Checked());  // the marks are fixed
        EXPECT_EQ(item->Checked(), expected[i].checked);
    }
    if (padding >= 0) {
        EXPECT_EQ(Record(list, padding).FileName, "movie-0xBE.dat");
        EXPECT_FALSE(list->Items()[padding]->Checked());
    }

    // Double click on the second audio stream saves it.
    list->SetItemIndex(2);
    std::string title, proposed;
    AnswerNextFileDialog([&](TOpenDialog& dialog) {
        title = dialog.Title;
        proposed = dialog.FileName;
        dialog.FileName = dir_.File("second.mp2");
        return true;
    });
    list->DblClick();
    EXPECT_EQ(title, "Save \"audio_stream 0x01\" stream");
    EXPECT_EQ(proposed, "movie-01.mp2");
    auto stream = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(source), false, 1, 1);
    EXPECT_EQ(FileBytes(dir_.File("second.mp2")), demux_test::ReadToEnd(*stream));
}

TEST_F(MPEGToolFormTest, MergeOfTwoCutFilesAndCorrection) {
    const std::string first = ProgramStream("first.mpg", 4);
    const std::string second = ProgramStream("second.mpg", 4);
    form_->PageControl->SetActivePage(form_->BindTabSheet);
    AnswerFiles({first, second});
    ASSERT_TRUE(ClickComponent(*form_, "Bind_AddListButton"));
    TListView* list = form_->Bind_List;
    ASSERT_EQ(list->Items().Count(), 2);
    EXPECT_EQ(list->Items()[0]->SubItems(), (std::vector<std::string>{"00:00.00"}));
    EXPECT_EQ(form_->Bind_StreamType->Items(form_->Bind_StreamType->ItemIndex()),
              "MPEG-2 Program (VBR)");
    // The first file's range through the edit window: typed times, then OK.
    list->SetItemIndex(0);
    Application->AnswerNextModal([](TForm& edit) {
        auto& spin = *dynamic_cast<TWinControl*>(FindComponentDeep(edit, "StartTimeEdit"));
        spin.SetText("00:01.20");
        dynamic_cast<TWinControl*>(FindComponentDeep(edit, "EndTimeEdit"))->SetText("00:03.00");
        EXPECT_TRUE(ClickComponent(edit, "OKButton"));
    });
    ASSERT_TRUE(ClickComponent(*form_, "Bind_EditItemButton"));
    EXPECT_EQ(list->Items()[0]->SubItems(), (std::vector<std::string>{"00:01.20", "00:03.00"}));
    Record(list, 1).StartTime = 2.4;
    form_->RefreshMergeListItem(list->Items()[1]);
    const std::string out = dir_.File("joined.mpg");
    form_->Bind_Output->SetText(out);
    Run();
    EXPECT_TRUE(Decodes(out));
    // Both files were cut: fewer pictures than the two whole files hold.
    EXPECT_GT(VideoFrames(out), 0);
    EXPECT_LT(VideoFrames(out), 200);

    // A third file of another picture size: Run refuses it, Correct removes it.
    ErrorBoxWatch errors;
    AnswerFiles({ProgramStream("small.mpg", 2, "176x144")});
    ASSERT_TRUE(ClickComponent(*form_, "Bind_AddListButton"));
    MessageAnswer overwrite("OK");
    Run();
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "File small.mpg is not compatible with other MPEG file.");
    Application->ClearModalAnswers();
    MessageAnswer correct("OK");
    ASSERT_TRUE(ClickComponent(*form_, "Bind_AutoCorrectButton"));
    EXPECT_EQ(correct.caption, "Auto-correct");
    ASSERT_EQ(list->Items().Count(), 2);
    EXPECT_EQ(Record(list, 0).FileName, first);
    EXPECT_EQ(Record(list, 1).FileName, second);
}

TEST_F(MPEGToolFormTest, DraggingTheThirdEntryOntoTheFirstPutsItFirst) {
    form_->PageControl->SetActivePage(form_->BindTabSheet);
    AnswerFiles({"/nonexistent/a.mpg", "/nonexistent/b.mpg", "/nonexistent/c.mpg"});
    ASSERT_TRUE(ClickComponent(*form_, "Bind_AddListButton"));
    TListView* list = form_->Bind_List;
    list->SetItemIndex(2);
    form_->Bind_ListDragDrop(list, list, 5, list->ItemRect(list->Items()[0]).Top + 2);
    ASSERT_EQ(list->Items().Count(), 3);
    EXPECT_EQ(Record(list, 0).FileName, "/nonexistent/c.mpg");
    EXPECT_EQ(Record(list, 1).FileName, "/nonexistent/a.mpg");
    EXPECT_EQ(Record(list, 2).FileName, "/nonexistent/b.mpg");
    EXPECT_EQ(list->ItemIndex(), 0);
}

TEST(MPEGToolApplicationTest, RunsAsTheMainFormUntilClosed) {
    bool shown = false;
    QTimer::singleShot(300, [&] {
        TForm* main = Application->MainForm();
        shown = main != nullptr && main->Visible() &&
                dynamic_cast<TMPEGToolForm*>(main) != nullptr;
        if (main) main->Close();
    });
    char name[] = "vidrune";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunMPEGToolApplication(1, argv), 0);
    EXPECT_TRUE(shown);
}
