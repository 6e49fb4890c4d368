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

// Errors that reach the application's error box.
class ErrorBoxWatch {
  public:
    // The handler captures this and appends to messages, so the watch has to stay alive and in
    // place while errors may be raised. Messages are kept in the order they arrive, which lets a
    // test compare the whole list at once.
    ErrorBoxWatch() {
        Application->OnException = [this](TObject*, const std::exception& e) {
            messages.push_back(e.what());
        };
    }
    // The hook is set to null, not back to an earlier handler, so watches do not nest: the end of
    // an inner one would leave an outer one without errors.
    ~ErrorBoxWatch() { Application->OnException = nullptr; }
    std::vector<std::string> messages;
};

// Answers the next message box with a button and records its caption and text.
struct MessageAnswer {
    // The queued answer keeps this and the button pointer until a dialog takes it. The object must
    // therefore outlive that dialog or a ClearModalAnswers call, and button should be a string
    // literal. Create it before the action that opens the dialog.
    explicit MessageAnswer(const char* button) {
        Application->AnswerNextModal([this, button](TForm& dialog) {
            caption = dialog.Caption();
            // A dialog without a label named Message leaves the text empty, so the test fails on
            // its comparison and not on a null pointer.
            if (auto* text = dynamic_cast<TLabel*>(FindComponentDeep(dialog, "Message")))
                message = text->Caption();
            EXPECT_TRUE(ClickComponent(dialog, button));
        });
    }
    std::string caption, message;
};

// Queue this before the click that opens the dialog, since the dialog is answered while the click
// is still being handled. files must not be empty because front() is read. Both FileName and Files
// are filled, for handlers that take one name and for those that take several. The list is
// captured by value, so the caller's vector may be gone by then.
void AnswerFiles(std::vector<std::string> files) {
    AnswerNextFileDialog([files](TOpenDialog& dialog) {
        dialog.FileName = files.front();
        dialog.Files = files;
        return true;
    });
}

// Each test gets a fresh form and a scratch directory of its own, and the inputs are generated
// there by ffmpeg. Tests drive the form through its buttons, queueing the answers to the dialogs
// beforehand.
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
        // An answer that no dialog took may still point to a MessageAnswer local to the test body,
        // which is gone by now, so it must not reach a later dialog.
        Application->ClearModalAnswers();
        form_->Hide();
    }

    // Makes a file in the scratch directory and returns its full path. A failing ffmpeg is
    // recorded as a test failure but the path is returned all the same. Arguments and path go to
    // the shell unquoted, so names must have no spaces or shell characters.
    std::string Ffmpeg(const std::string& name, const std::string& arguments) {
        const std::string path = dir_.File(name);
        const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " " + path;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    // The rate is fixed at 25 pictures a second, and the picture counts expected below rest on it:
    // 2 seconds give 50 pictures.
    static std::string Video(int seconds, const char* size = "352x288") {
        return "-f lavfi -i testsrc=size=" + std::string(size) +
               ":rate=25:duration=" + std::to_string(seconds);
    }
    // The leading space lets this be appended directly to Video(), as a second input of the same
    // command.
    static std::string Sine(int seconds) {
        return " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
               std::to_string(seconds);
    }
    // A program stream of 25 fps MPEG-2 video in closed groups of 15, with layer II audio.
    std::string ProgramStream(const std::string& name, int seconds,
                              const char* size = "352x288") {
        // The huge scene-change threshold keeps the encoder from starting extra groups, so with -g
        // 15 a closed group begins every 0.6 s. The merge test computes its cut points from this.
        // Without B pictures, coding order is also display order.
        return Ffmpeg(name, Video(seconds, size) + Sine(seconds) +
                                " -c:a mp2 -b:a 192k -ac 2 -c:v mpeg2video -b:v 2M -g 15 -bf 0"
                                " -flags +cgop -sc_threshold 1000000000 -f vob");
    }
    // With -xerror ffmpeg stops with a failing exit code at an error, where it would otherwise
    // carry on. The null output discards the decoded data, so only the exit code matters.
    static bool Decodes(const std::string& file) {
        return std::system(("ffmpeg -nostdin -loglevel error -xerror -i " + file +
                            " -f null - 2>/dev/null")
                               .c_str()) == 0;
    }
    // Frames are counted by decoding, not read from a header. If ffprobe prints no number atoi
    // yields 0, which shows up as a wrong count.
    static int VideoFrames(const std::string& file) {
        return std::atoi(Output("ffprobe -v error -count_frames -select_streams v "
                                "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                file)
                             .c_str());
    }
    // The same OKButton serves every page, so the active page decides which job runs. A failed
    // assertion here only leaves this helper; the calling test goes on.
    void Run() { ASSERT_TRUE(ClickComponent(*form_, "OKButton")); }
    // The cast is unchecked: index must be a valid row, and the list one whose entries carry a
    // TMPEGListItem in Data().
    TMPEGListItem& Record(TListView* list, int index) {
        return *static_cast<TMPEGListItem*>(list->Items()[index]->Data());
    }

    // Declared before form_ so that the form is destroyed first, while the directory with its
    // files still exists.
    demux_test::ScratchDir dir_;
    std::unique_ptr<TMPEGToolForm> form_;
};

TEST_F(MPEGToolFormTest, OpensWithEveryTypeBoxOnItsFirstEntry) {
    const std::vector<std::string> names = {
        "MPEG-1 System (automatic)", "MPEG-1 System (VBR)",  "MPEG-1 Video-CD",
        "MPEG-1 Video-CD (non-standard)", "MPEG-2 Program (VBR)", "MPEG-2 Super VideoCD (VBR)"};
    // Stream types count from 1 while the box entries count from 0. Entry 0 is type 1, and "MPEG-2
    // Program (VBR)" at entry 4 is type 5, the number used in the tests further down.
    for (TComboBox* box :
         {form_->Multiplexor_StreamType, form_->MultiplexorEx_StreamType, form_->Bind_StreamType}) {
        SCOPED_TRACE(box->Name());
        ASSERT_EQ(box->ItemCount(), 6);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(box->Items(i), names[static_cast<size_t>(i)]);
        EXPECT_EQ(TMPEGToolForm::SelectedStreamType(box), 1);
    }
    EXPECT_EQ(form_->PageControl->ActivePageIndex(), 0);
    EXPECT_EQ(form_->Caption(), "MPEG Tools (original)");
    // Kinds 0, 1 and 2 are the ones that the multiplex list test finds for MPEG video, MPEG audio
    // and AC-3. From 3 on the form must say no.
    for (uint8_t kind = 0; kind < 9; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(form_->IsKindMultiplexable(kind), kind <= 2);
    }
}

TEST_F(MPEGToolFormTest, SimpleMultiplexThenSimpleDemultiplexBack) {
    const std::string m2v = Ffmpeg("clip.m2v", Video(2) + " -c:v mpeg2video -b:v 2M -f mpeg2video");
    // The audio has the video's base name, clip, and lies in the same directory; that is what lets
    // the form find it.
    const std::string mp2 = Ffmpeg("clip.mp2", Sine(2) + " -c:a mp2 -b:a 192k -ac 2 -f mp2");
    // Choosing the MPEG-2 video finds the audio beside it and switches the type.
    AnswerFiles({m2v});
    ASSERT_TRUE(ClickComponent(*form_, "Multiplexor_VideoButton"));
    EXPECT_EQ(form_->Multiplexor_Audio->Text(), mp2);
    EXPECT_EQ(form_->Multiplexor_StreamType->Items(form_->Multiplexor_StreamType->ItemIndex()),
              "MPEG-2 Program (VBR)");
    EXPECT_EQ(form_->Multiplexor_Output->Text(), dir_.File("clip.mpg"));
    // No answer is queued because clip.mpg does not exist yet, so no overwrite question comes up.
    Run();
    const std::string mpg = dir_.File("clip.mpg");
    ASSERT_TRUE(std::filesystem::exists(mpg));
    EXPECT_TRUE(Decodes(mpg));
    // 2 seconds at 25 pictures a second make 50, so no picture was lost or doubled.
    EXPECT_EQ(VideoFrames(mpg), 50);

    form_->PageControl->SetActivePage(form_->DemultiplexorTab);
    AnswerFiles({mpg});
    ASSERT_TRUE(ClickComponent(*form_, "Demultiplexor_InputButton"));
    EXPECT_EQ(form_->Demultiplexor_OutputVideo->Text(), dir_.File("clip.m2v"));
    EXPECT_EQ(form_->Demultiplexor_OutputAudio->Text(), dir_.File("clip.mp2"));
    // The proposed names are those of the original clip files. Other names keep the originals
    // unchanged for the comparison below.
    form_->Demultiplexor_OutputVideo->SetText(dir_.File("back.m2v"));
    form_->Demultiplexor_OutputAudio->SetText(dir_.File("back.mp2"));
    Run();
    // The round trip has to be exact to the byte: multiplexing wraps the elementary streams in
    // packets and must not alter their contents.
    EXPECT_EQ(FileBytes(dir_.File("back.m2v")), FileBytes(m2v));
    EXPECT_EQ(FileBytes(dir_.File("back.mp2")), FileBytes(mp2));
}

TEST_F(MPEGToolFormTest, MissingNamesAndRefusedInputs) {
    ErrorBoxWatch errors;
    const std::string wav = Ffmpeg("tone.wav", Sine(1) + " -c:a pcm_s16le");
    Run();  // both inputs empty
    form_->Multiplexor_Video->SetText(ProgramStream("a.mpg", 1));
    // Cleared explicitly, so that this run gets past the check for inputs and fails on the output
    // name.
    form_->Multiplexor_Output->SetText("");
    Run();
    AnswerFiles({wav});
    ASSERT_TRUE(ClickComponent(*form_, "Multiplexor_AudioButton"));
    // The refused file must not be left in the edit, or the next run would use it.
    EXPECT_EQ(form_->Multiplexor_Audio->Text(), "");
    form_->PageControl->SetActivePage(form_->MultiplexorExTab);
    AnswerFiles({wav});
    ASSERT_TRUE(ClickComponent(*form_, "MultiplextorEx_AddListButton"));  // silently nothing
    EXPECT_EQ(form_->MultiplextorEx_List->Items().Count(), 0);
    form_->PageControl->SetActivePage(form_->DemultiplexorTab);
    AnswerFiles({dir_.File("a.mpg")});
    ASSERT_TRUE(ClickComponent(*form_, "Demultiplexor_InputButton"));
    // With both names empty there is nothing to write. The run has to report that, though its
    // input is valid.
    form_->Demultiplexor_OutputVideo->SetText("");
    form_->Demultiplexor_OutputAudio->SetText("");
    Run();
    form_->PageControl->SetActivePage(form_->DemultiplexorExTab);
    Run();
    form_->PageControl->SetActivePage(form_->BindTabSheet);
    Run();
    // Six messages in the order of the steps above: no input, no output, the PCM file refused at
    // its choice, the de-multiplexing without outputs, the empty stream list and the empty merge
    // list. Adding the wave file to the multiplex list adds none. The text is compared exactly,
    // including the two spaces before "system".
    EXPECT_EQ(errors.messages,
              (std::vector<std::string>{
                  "No input file name is specified.", "No output file name is specified.",
                  "Multiplexing Linear PCM stream to  system stream is not supported.",
                  "No output file name is specified.",
                  "Double click on stream which you want to save to file.",
                  "No source file is selected."}));
}

TEST_F(MPEGToolFormTest, OverwriteCancelAbortAndOutputThatIsAnInput) {
    ErrorBoxWatch errors;
    const std::string source = ProgramStream("a.mpg", 2);
    form_->Multiplexor_Video->SetText(source);
    // One program stream serves as both inputs; the video is taken from it for one and the audio
    // for the other.
    form_->Multiplexor_Audio->SetText(source);
    const std::string out = dir_.File("out.mpg");
    // Any existing file brings up the overwrite question. Three known bytes are enough to show
    // later that Cancel left it alone.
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
    // Answers are used in the order the dialogs open. The progress window comes first and has its
    // abort button clicked, then the question this raises gets the Yes queued below. The output
    // was removed above, because an overwrite question would otherwise take the first answer.
    Application->AnswerNextModal(
        [](TForm& progress) { EXPECT_TRUE(ClickComponent(progress, "AbortButton")); });
    MessageAnswer yes("Yes");
    Run();
    EXPECT_FALSE(std::filesystem::exists(out));

    // An output that is one of the inputs is refused before the input is touched.
    const auto before = FileBytes(source);
    form_->Multiplexor_Output->SetText(source);
    // The source exists, so the overwrite question comes first even here. Agreeing to it must
    // still not let the file be overwritten.
    MessageAnswer overwrite("OK");
    Run();
    EXPECT_EQ(FileBytes(source), before);
    // Only the refusal counts as an error. Neither the cancelled overwrite nor the abort may reach
    // the error box, or the size would be larger.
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
    // Type 3 is "MPEG-1 Video-CD", the third entry. It is set after the video has been chosen,
    // since choosing a file can change the type.
    TMPEGToolForm::SelectStreamType(form_->Multiplexor_StreamType, 3);
    form_->Multiplexor_Output->SetText(dir_.File("fast.mpg"));
    // The empty answer uses up the progress window's turn in the queue; without it the OK meant
    // for the warning would go to the progress window.
    Application->AnswerNextModal([](TForm&) {});  // the progress window runs on its own
    MessageAnswer warning("OK");
    Run();
    EXPECT_EQ(warning.caption, "Warning");
    // The text in front of " s packets" is left out of the comparison, and the whole message is
    // printed if the search fails.
    EXPECT_NE(warning.message.find(" s packets cause buffer underflow.\r\rThe MPEG file might"),
              std::string::npos)
        << warning.message;
}

TEST_F(MPEGToolFormTest, MultiplexListOfAProgramStreamWithThreeStreams) {
    // The one sine input is mapped twice, giving two audio streams of different codecs: layer II
    // as the first and AC-3 as the second.
    const std::string source = Ffmpeg(
        "three.mpg", Video(2) + Sine(2) +
                         " -map 0:v -map 1:a -map 1:a -c:v mpeg2video -b:v 2M -c:a:0 mp2 "
                         "-b:a:0 192k -c:a:1 ac3 -b:a:1 192k -ac 2 -f vob");
    form_->PageControl->SetActivePage(form_->MultiplexorExTab);
    AnswerFiles({source});
    ASSERT_TRUE(ClickComponent(*form_, "MultiplextorEx_AddListButton"));
    TListView* list = form_->MultiplextorEx_List;
    // One chosen file yields an entry for each of its streams, so a single name gives three rows
    // with the same caption, told apart by Kind.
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
    // The proposed output is the source file itself, as the line above shows, and an output that
    // is an input is refused. Another name is needed for the run to succeed.
    form_->MultiplexorEx_Output->SetText(dir_.File("remux.mpg"));
    Run();
    const std::string out = dir_.File("remux.mpg");
    EXPECT_TRUE(Decodes(out));
    const std::string codecs =
        Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + out);
    // Each codec is only searched for in the probe's output, so the order of the streams in the
    // new file does not matter.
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
    // The first stream of a kind gets the plain base name, and a further one has its number added
    // so that the two do not collide: audio stream 1 becomes movie-01.mp2.
    std::vector<Expected> expected = {{"video_stream 0x00", "movie.m2v", true},
                                      {"audio_stream 0x00", "movie.mp2", true},
                                      {"audio_stream 0x01", "movie-01.mp2", true}};
    // Whether a padding stream is listed depends on what the multiplexer wrote, so the row is
    // looked up by caption and its checks are skipped when there is none.
    int padding = -1;
    for (int i = 0; i < list->Items().Count(); ++i)
        if (list->Items()[i]->Caption() == "padding_stream") padding = i;
    // Guards the indexing of the first three rows below.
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
    // The title and proposed name are copied before FileName is replaced with the test's own path.
    // Capturing by reference works because the dialog is answered inside DblClick.
    AnswerNextFileDialog([&](TOpenDialog& dialog) {
        title = dialog.Title;
        proposed = dialog.FileName;
        dialog.FileName = dir_.File("second.mp2");
        return true;
    });
    list->DblClick();
    EXPECT_EQ(title, "Save \"audio_stream 0x01\" stream");
    EXPECT_EQ(proposed, "movie-01.mp2");
    // The expected bytes are read straight from the demultiplexer library, for stream 1 of kind 1,
    // which is the second MPEG audio stream. The saved file must match without the form being
    // involved in the reference.
    auto stream = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(source), false, 1, 1);
    EXPECT_EQ(FileBytes(dir_.File("second.mp2")), demux_test::ReadToEnd(*stream));
}

TEST_F(MPEGToolFormTest, MergeOfTwoCutFilesAndCorrection) {
    // Both files have 100 pictures, with groups starting at 0, 0.6, 1.2 seconds and so on.
    const std::string first = ProgramStream("first.mpg", 4);
    const std::string second = ProgramStream("second.mpg", 4);
    form_->PageControl->SetActivePage(form_->BindTabSheet);
    AnswerFiles({first, second});
    ASSERT_TRUE(ClickComponent(*form_, "Bind_AddListButton"));
    TListView* list = form_->Bind_List;
    ASSERT_EQ(list->Items().Count(), 2);
    // An entry without a range shows its start only. The second column appears once an end time is
    // set, as after the edit below.
    EXPECT_EQ(list->Items()[0]->SubItems(), (std::vector<std::string>{"00:00.00"}));
    EXPECT_EQ(form_->Bind_StreamType->Items(form_->Bind_StreamType->ItemIndex()),
              "MPEG-2 Program (VBR)");
    // The first file's range through the edit window: typed times, then OK.
    list->SetItemIndex(0);
    Application->AnswerNextModal([](TForm& edit) {
        auto& spin = *dynamic_cast<TWinControl*>(FindComponentDeep(edit, "StartTimeEdit"));
        spin.SetText("00:01.00");
        dynamic_cast<TWinControl*>(FindComponentDeep(edit, "EndTimeEdit"))->SetText("00:02.90");
        EXPECT_TRUE(ClickComponent(edit, "OKButton"));
    });
    ASSERT_TRUE(ClickComponent(*form_, "Bind_EditItemButton"));
    EXPECT_EQ(list->Items()[0]->SubItems(), (std::vector<std::string>{"00:01.00", "00:02.90"}));
    // The second entry is cut by writing to its record directly, so the row has to be refreshed by
    // hand. No end time is set, so it runs to the end of the file.
    Record(list, 1).StartTime = 2.1;
    form_->RefreshMergeListItem(list->Items()[1]);
    const std::string out = dir_.File("joined.mpg");
    form_->Bind_Output->SetText(out);
    Run();
    EXPECT_TRUE(Decodes(out));
    // Cuts fall on the groups of 15 pictures at or after each time: 1.2 s to 3.0 s of the
    // first file (45 pictures), 2.4 s to the end of the second (40).
    EXPECT_EQ(VideoFrames(out), 45 + 40);

    // A third file of another picture size: Run refuses it, Correct removes it.
    ErrorBoxWatch errors;
    AnswerFiles({ProgramStream("small.mpg", 2, "176x144")});
    // The list accepts the file although its picture size differs; the mismatch is reported only
    // when the merge is run.
    ASSERT_TRUE(ClickComponent(*form_, "Bind_AddListButton"));
    // joined.mpg exists from the first run, so this run asks about overwriting before it gets to
    // the files.
    MessageAnswer overwrite("OK");
    Run();
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "File small.mpg is not compatible with other MPEG file.");
    // Empties the queue in case the refused run left its answer unused, so that the next one meets
    // the auto-correct message.
    Application->ClearModalAnswers();
    MessageAnswer correct("OK");
    ASSERT_TRUE(ClickComponent(*form_, "Bind_AutoCorrectButton"));
    EXPECT_EQ(correct.caption, "Auto-correct");
    ASSERT_EQ(list->Items().Count(), 2);
    // The two matching files must be the ones that stay, in their old order.
    EXPECT_EQ(Record(list, 0).FileName, first);
    EXPECT_EQ(Record(list, 1).FileName, second);
}

TEST_F(MPEGToolFormTest, DraggingTheThirdEntryOntoTheFirstPutsItFirst) {
    form_->PageControl->SetActivePage(form_->BindTabSheet);
    // The paths lead nowhere on purpose: entries are added even if the files cannot be read, and
    // reordering needs only the list.
    AnswerFiles({"/nonexistent/a.mpg", "/nonexistent/b.mpg", "/nonexistent/c.mpg"});
    ASSERT_TRUE(ClickComponent(*form_, "Bind_AddListButton"));
    TListView* list = form_->Bind_List;
    list->SetItemIndex(2);
    const TRect third = list->ItemRect(list->Items()[2]);
    const TRect first = list->ItemRect(list->Items()[0]);
    // Both points lie 20 to the right and 3 below the top of their rows, inside the row and near
    // its upper edge. The rectangles were taken before the drag because the rows move with it.
    DragBetween(*list, {third.Left + 20, third.Top + 3}, *list, {first.Left + 20, first.Top + 3});
    ASSERT_EQ(list->Items().Count(), 3);
    // The dragged entry is inserted, not swapped: a, b, c becomes c, a, b.
    EXPECT_EQ(Record(list, 0).FileName, "/nonexistent/c.mpg");
    EXPECT_EQ(Record(list, 1).FileName, "/nonexistent/a.mpg");
    EXPECT_EQ(Record(list, 2).FileName, "/nonexistent/b.mpg");
    // The selection follows the dragged entry from row 2 to row 0.
    EXPECT_EQ(list->ItemIndex(), 0);
}

// Does not use the fixture, because the application call creates its own main form.
TEST(MPEGToolApplicationTest, RunsAsTheMainFormUntilClosed) {
    bool shown = false;
    // The application call below blocks until its main form closes, so the check and the close
    // have to come from a timer queued beforehand. The locals captured by reference are still
    // alive then for the same reason.
    QTimer::singleShot(300, [&] {
        TForm* main = Application->MainForm();
        shown = main != nullptr && main->Visible() &&
                dynamic_cast<TMPEGToolForm*>(main) != nullptr;
        if (main) main->Close();
    });
    // The arguments are shaped as main receives them: a writable name and a null pointer after the
    // last one.
    char name[] = "vidrune";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunMPEGToolApplication(1, argv), 0);
    EXPECT_TRUE(shown);
}

TEST_F(MPEGToolFormTest, DeleteClearAndTheEditKeys) {
    form_->PageControl->SetActivePage(form_->BindTabSheet);
    AnswerFiles({"/nonexistent/a.mpg", "/nonexistent/b.mpg", "/nonexistent/c.mpg"});
    ASSERT_TRUE(ClickComponent(*form_, "Bind_AddListButton"));
    TListView* list = form_->Bind_List;
    list->SetItemIndex(1);
    // The handler takes the key by reference and sets it to 0 to mark it as handled, so it needs a
    // variable here and is checked afterwards.
    WORD key = VK_DELETE;
    form_->Bind_ListKeyDown(list, key, 0);
    EXPECT_EQ(key, 0);
    ASSERT_EQ(list->Items().Count(), 2);
    EXPECT_EQ(Record(list, 1).FileName, "/nonexistent/c.mpg");
    EXPECT_EQ(list->ItemIndex(), 1);  // the entry now at the deleted one's place
    {
        // The inner scope keeps this answer apart from the later one: Cancel must leave both
        // entries, and only then is the same question answered with OK.
        MessageAnswer cancel("Cancel");
        ASSERT_TRUE(ClickComponent(*form_, "Bind_ClearListButton"));
        EXPECT_EQ(cancel.caption, "Clear");
        EXPECT_EQ(cancel.message, "Clear the list?");
    }
    EXPECT_EQ(list->Items().Count(), 2);
    MessageAnswer ok("OK");
    ASSERT_TRUE(ClickComponent(*form_, "Bind_ClearListButton"));
    EXPECT_EQ(list->Items().Count(), 0);

    // Enter in an edit runs the page; Escape closes the window.
    ErrorBoxWatch errors;
    // The list was just cleared, so the error for an empty list is the proof that Enter started
    // the page's run.
    SendKey(*form_->Bind_Output, VK_RETURN);
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"No source file is selected."}));
    SendKey(*form_->Bind_Output, VK_ESCAPE);
    EXPECT_FALSE(form_->Visible());
}

TEST_F(MPEGToolFormTest, SimpleDemultiplexOfAFileWithoutAudio) {
    ErrorBoxWatch errors;
    const std::string source =
        Ffmpeg("silent.mpg", Video(1) + " -c:v mpeg2video -b:v 1M -f vob");
    form_->PageControl->SetActivePage(form_->DemultiplexorTab);
    AnswerFiles({source});
    ASSERT_TRUE(ClickComponent(*form_, "Demultiplexor_InputButton"));
    // Without an audio stream no audio name is proposed, so the run below writes the video alone
    // and raises no error.
    EXPECT_EQ(form_->Demultiplexor_OutputAudio->Text(), "");
    Run();
    EXPECT_TRUE(std::filesystem::exists(dir_.File("silent.m2v")));
    EXPECT_TRUE(errors.messages.empty());
    // Asking for audio the file does not have fails before any file is made.
    std::filesystem::remove(dir_.File("silent.m2v"));
    form_->Demultiplexor_OutputAudio->SetText(dir_.File("silent.mp2"));
    Run();
    // The missing audio must be noticed before the outputs are created. Otherwise an empty or
    // needless video file would be left behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("silent.m2v")));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("silent.mp2")));
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "Illegal MPEG audiostream");  // code 0xD061300F
}

TEST_F(MPEGToolFormTest, TheStreamTypeFollowsTheChosenVideo) {
    const std::string m1v = Ffmpeg("one.m1v", Video(1) + " -c:v mpeg1video -f mpeg1video");
    const std::string m2v = Ffmpeg("two.m2v", Video(1) + " -c:v mpeg2video -f mpeg2video");
    const std::string mpg = ProgramStream("both.mpg", 1);
    struct Case {
        std::string file;
        uint8_t before, after;
        std::string audio;
    };
    // MPEG-2 video moves type 1 to 5, and MPEG-1 video moves type 6 back to 1 but leaves the
    // VideoCD type 3 as it is. A program stream holding both is also entered as the audio. The
    // elementary files have no audio of the same name beside them, so their audio stays empty.
    for (const Case& c : {Case{m2v, 1, 5, ""}, Case{m1v, 6, 1, ""}, Case{m1v, 3, 3, ""},
                          Case{mpg, 1, 5, mpg}}) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.before));
        // Cleared for each case, so that the audio found afterwards comes from this choice alone.
        form_->Multiplexor_Audio->SetText("");
        TMPEGToolForm::SelectStreamType(form_->Multiplexor_StreamType, c.before);
        AnswerFiles({c.file});
        ASSERT_TRUE(ClickComponent(*form_, "Multiplexor_VideoButton"));
        EXPECT_EQ(TMPEGToolForm::SelectedStreamType(form_->Multiplexor_StreamType), c.after);
        EXPECT_EQ(form_->Multiplexor_Audio->Text(), c.audio);
    }
    // MPEG audio is acceptable to Super VideoCD: adding it to the list keeps the type.
    const std::string mp2 = Ffmpeg("tone.mp2", Sine(1) + " -c:a mp2 -f mp2");
    form_->PageControl->SetActivePage(form_->MultiplexorExTab);
    TMPEGToolForm::SelectStreamType(form_->MultiplexorEx_StreamType, 6);
    AnswerFiles({mp2});
    ASSERT_TRUE(ClickComponent(*form_, "MultiplextorEx_AddListButton"));
    EXPECT_EQ(form_->MultiplextorEx_List->Items().Count(), 1);
    EXPECT_EQ(TMPEGToolForm::SelectedStreamType(form_->MultiplexorEx_StreamType), 6);
    EXPECT_EQ(form_->MultiplexorEx_Output->Text(), dir_.File("tone.mpg"));
}

TEST_F(MPEGToolFormTest, MoreStreamsOfAKindThanIdentifiersAndAnOutputThatIsAnInput) {
    ErrorBoxWatch errors;
    const std::string mp2 = Ffmpeg("tone.mp2", Sine(1) + " -c:a mp2 -f mp2");
    form_->PageControl->SetActivePage(form_->MultiplexorExTab);
    // MPEG audio has 16 stream identifiers.
    AnswerFiles(std::vector<std::string>(17, mp2));
    ASSERT_TRUE(ClickComponent(*form_, "MultiplextorEx_AddListButton"));
    ASSERT_EQ(form_->MultiplextorEx_List->Items().Count(), 17);
    form_->MultiplexorEx_Output->SetText(dir_.File("many.mpg"));
    Run();
    EXPECT_FALSE(std::filesystem::exists(dir_.File("many.mpg")));  // empty, so deleted

    // Merge & Cut refuses to write over one of its inputs.
    const std::string first = ProgramStream("first.mpg", 1);
    const auto before = FileBytes(first);
    form_->PageControl->SetActivePage(form_->BindTabSheet);
    AnswerFiles({first});
    ASSERT_TRUE(ClickComponent(*form_, "Bind_AddListButton"));
    form_->Bind_Output->SetText(first);
    MessageAnswer overwrite("OK");
    Run();
    EXPECT_EQ(FileBytes(first), before);
    // One error from each page, in the order of the runs: the seventeenth stream first, then the
    // output that is an input.
    ASSERT_EQ(errors.messages.size(), 2u);
    EXPECT_EQ(errors.messages[0], "Can not add stream any more.");
    EXPECT_NE(errors.messages[1].find("is the same file as the open input"), std::string::npos);
}

}  // namespace
