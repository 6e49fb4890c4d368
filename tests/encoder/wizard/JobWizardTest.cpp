// The wizard's job building driven without a display on sources made by ffmpeg: every built-in
// template gives a job that the program's MPEG driver encodes into files their readers accept,
// and the Source and BitRate pages' rules hold.
#include "encoder/wizard/JobWizard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "Library/job/EncodeJobFile.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/batch/BatchEncodeList.h"
#include "encoder/wizard/FieldOrderCheck.h"
#include "tests/platform/win32/TempFolder.h"
#include "tests/support/CommandOutput.h"
#include "tests/encoder/wizard/WizardTestUtil.h"

namespace fs = std::filesystem;

using wizard_test::Shell;

namespace {

// Wraps a path for the shell commands below, so that spaces and brackets in it stay literal. The
// text must hold no single quote itself, since that would end the quoting.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Fixture for the tests that open clips. The temp folder belongs to the suite and not to one test,
// so a clip encoded for one test is there for the next; each test still builds its own wizard.
class JobWizardTest : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite: both groups of readers are registered before
    // any wizard or probe opens a clip, and the folder exists before Source asks it for a path.
    static void SetUpTestSuite() {
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        dir_ = new TempFolder;
    }
    static void TearDownTestSuite() { delete dir_; }

    // A clip of ffmpeg's test picture with a tone; `filters` may weave it interlaced.
    static std::string Source(const std::string& name, const std::string& size, const std::string& rate,
                              double seconds, const std::string& filters = "", bool audio = true) {
        // A clip is made once and found again by its name alone. Calls that share a name must
        // therefore ask for the same size, rate, length and filters, as the calls for "ntsc.avi"
        // do; otherwise a test would get whichever clip was made first.
        const std::string file = dir_->File(name);
        if (fs::exists(file)) return file;
        // The test picture has no end of its own, so -t must bound it. The interlace filter weaves
        // two input frames into one, which halves the rate: a source at 60000/1001 becomes
        // interlaced video at 30000/1001, and one at 50 becomes 25.
        std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc2=s=" + size + ":r=" + rate +
                              (filters.empty() ? "" : "," + filters) + "' -t " + std::to_string(seconds);
        // ffmpeg applies an option to the file named after it. With a tone, the -t written above
        // limits the tone input and this second one limits the output; without a tone, the first
        // -t limits the output.
        if (audio) command += " -f lavfi -i 'sine=frequency=440:sample_rate=48000' -t " + std::to_string(seconds) +
                              " -c:a pcm_s16le -ac 2";
        // FFV1 is lossless, so the woven fields reach the field order measurement exactly as the
        // filter made them.
        command += " -c:v ffv1 " + Quote(file);
        // The ASSERT macros need a function that returns void, so a failed encode is reported here
        // with its command, and the path is returned all the same.
        EXPECT_EQ(Shell(command), 0) << command;
        return file;
    }

    // Builds a wizard that needs no user. Where the program may ask for a field order check, the
    // callback measures the fields itself, so an interlaced source opens without a dialog.
    std::unique_ptr<TJobWizard> Wizard() {
        auto wizard = std::make_unique<TJobWizard>("", "");
        // The callback's result tells the wizard whether to go on: false abandons the open.
        // topFieldFirst is written only after a successful detection, so a failed one leaves the
        // caller's value alone.
        wizard->FieldOrderCheck = [](TVideoReader& reader, bool& topFieldFirst) {
            TReaderFieldSource fields(reader);
            TFieldOrderResult result;
            if (!DetectFieldOrder(fields, nullptr, result)) return false;
            topFieldFirst = result.TopFieldFirst;
            return true;
        };
        return wizard;
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so it is valid only while the
    // suite runs. Tests that need no clip are plain TESTs and do not touch it.
    static TempFolder* dir_;
};

TempFolder* JobWizardTest::dir_ = nullptr;

// Takes each built-in template through the wizard's steps: choose the template, open a clip, leave
// the Source page, check the bit rate, save the project and encode it with the driver. The result
// is then read by outside tools, chosen by the kind of output.
TEST_F(JobWizardTest, EveryBuiltInTemplateGivesAJobItsReadersAccept) {
    auto wizard = Wizard();
    // This wizard only supplies the list to walk through. The count is asserted because an empty
    // list would let the loop below pass without encoding anything.
    ASSERT_EQ(wizard->Templates.size(), 18u);
    // The three clips match the templates' frame rates, so no template has to convert from another
    // television system.
    const std::string ntsc = Source("ntsc.avi", "720x480", "60000/1001", 1.5, "interlace=scan=tff");
    const std::string film = Source("film.avi", "720x480", "24000/1001", 1.5);
    const std::string pal = Source("pal.avi", "720x576", "50", 1.5, "interlace=scan=tff");
    int index = 0;
    for (const auto& item : wizard->Templates) {
        // A fresh wizard is used per template, so settings changed for one template cannot leak
        // into the next.
        const TMPEGConfig& t = *item->Settings;
        SCOPED_TRACE(item->FileName);
        // Video().FrameRate is a code and not a number of frames: 3 is 25, 1 is 24000/1001 and 4
        // is 30000/1001 frames per second. The same mapping gives the rate expected from ffprobe
        // further down.
        const std::string source = t.Video().FrameRate == 3 ? pal : t.Video().FrameRate == 1 ? film : ntsc;
        auto w = Wizard();
        w->SelectTemplate(w->FindTemplate(item->FileName));
        w->Job().OutputFileName = dir_->File("out" + std::to_string(index++) + ".mpg");
        w->OpenVideoSource(source);
        // Opening the video also takes the file as the audio source, since the clip carries a
        // tone.
        EXPECT_EQ(w->Job().SourceList[0].Audio.SourceFileName, source);
        w->SourceNext();
        // The automatic rate is switched off so that the encode runs at a fixed rate. For a clip
        // this short it would go to the top of the allowed range, as the automatic bit rate test
        // shows.
        w->Job().MPEG().WizardAutoCalcVideoBitRate = false;
        ASSERT_EQ(w->CheckBitRatePage(), TJobWizard::kBitRateOk);
        const TMPEGEncodeJob& job = w->Job();
        // The name is read back from the job, because opening a source puts the source's stem into
        // the output name. The names of the project, the disc image and the elementary streams are
        // derived from it.
        const std::string output = job.OutputFileName;
        const std::string project = fs::path(output).replace_extension(".vdp").string();
        SaveEncodeJobToFile(job, project, true);
        // The driver's two output streams go into one log that is rewritten on each pass. It is
        // read back only when the exit status is not zero, to show the reason with the failure.
        ASSERT_EQ(Shell(Quote(std::string(VR_BIN_DIR) + "/vidrune") + " " + Quote(project) + " -encode -close >" +
                        Quote(dir_->File("log.txt")) + " 2>&1"),
                  0)
            << ReadWholeFile(dir_->File("log.txt"));

        const TMPEGVideoConfig& v = job.MPEG().Video();
        const bool vcd = job.MPEG().System().StreamType == MPEGSystemEncoder_StreamType_MPEG1_VideoCD;
        const bool svcd = job.MPEG().System().StreamType == MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR;
        const bool separate = job.MPEG().OutputStreamType == MPEG_OutputStreamType_VideoAudio;
        // Disc streams are judged by vcdimager, which must accept the file as a track of a VideoCD
        // 2.0 or Super VideoCD image. The continue below skips the ffmpeg checks meant for the
        // other outputs.
        if (vcd || svcd) {
            const std::string cd = fs::path(output).replace_extension("").string();
            EXPECT_EQ(Shell("cd " + Quote(dir_->Path()) + " && vcdimager -t " + (vcd ? "vcd2" : "svcd") + " -c " +
                            Quote(cd + ".cue") + " -b " + Quote(cd + ".bin") + " " + Quote(output) + " >/dev/null 2>&1"),
                      0);
            continue;
        }
        // A multiplexed job leaves one file under the output name. A separate one leaves two,
        // named after the output with the extensions that the video and audio settings give.
        std::string videoFile = output;
        if (separate) {
            std::string ext;
            v.GetFileExtension(ext);
            videoFile = fs::path(output).replace_extension("." + ext).string();
            std::string audioExt;
            job.MPEG().Audio().GetFileExtension(audioExt);
            std::string audioFile = fs::path(output).replace_extension("." + audioExt).string();
            // Linear PCM may be stored under .lpcm instead of the extension the settings give, so
            // that name is tried before the file is declared absent.
            if (!fs::exists(audioFile)) audioFile = fs::path(output).replace_extension(".lpcm").string();
            ASSERT_TRUE(fs::exists(audioFile)) << audioFile;
            // The driver writes the stream as WAVE unless it keeps the stream's own form (a 20-byte
            // header, then 16-bit big-endian samples).
            const bool wave = ReadWholeFile(audioFile).rfind("RIFF", 0) == 0;
            // A stream without a WAVE header tells ffmpeg nothing about its format, so these
            // options must stand before the input name, where they describe the input. Both
            // commands below share the text.
            const std::string input = wave ? Quote(audioFile)
                                           : "-skip_initial_bytes 20 -f s16be -ar 48000 -ac 2 " + Quote(audioFile);
            // Decodes the whole file and throws the result away. With -xerror an error ends ffmpeg
            // with a failing status, where it could otherwise carry on and return zero.
            EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + input + " -f null -"), 0);
            EXPECT_EQ(CommandOutput("ffprobe -v error -show_entries stream=sample_rate,channels -of default=nw=1 " + input),
                      "sample_rate=48000\nchannels=2\n");
            // The built-in templates pair separate output with Linear PCM, so a size test makes
            // sense: one second is 48000 samples of 4 bytes, which with the 20-byte header gives
            // 192020 bytes. The 1.5-second clip holds about 288000, so a stream cut to its first
            // second fails.
            EXPECT_GT(fs::file_size(audioFile), 20u + 48000u * 4u);
        }
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(videoFile) + " -f null -"), 0);
        const std::string probe = CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate -of default=nw=1 " +
                                         Quote(videoFile));
        const std::string rate = v.FrameRate == 3 ? "25/1" : v.FrameRate == 1 ? "24000/1001" : "30000/1001";
        // ffprobe writes one key=value line per entry, so comparing the whole text also catches a
        // missing or extra line.
        EXPECT_EQ(probe, "width=" + std::to_string(v.Width) + "\nheight=" + std::to_string(v.Height) +
                             "\nr_frame_rate=" + rate + "\n");
        // Only a multiplexed file has an audio stream to select here; separate audio was examined
        // above.
        if (!separate) {
            const std::string audio = CommandOutput("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate -of default=nw=1 " +
                                             Quote(videoFile));
            EXPECT_EQ(audio, "codec_name=mp2\nsample_rate=48000\n");
        }
    }
}

// Opening a source must fill in four things: whether the picture is interlaced, which field is
// first, the likely content type and the output name. It also must run the field order check only
// where it is needed.
TEST_F(JobWizardTest, SourcesSetFieldOrderContentAndOutputName) {
    const std::string film = Source("film.avi", "720x480", "24000/1001", 1.5);
    const std::string small = Source("small.avi", "352x240", "30000/1001", 1);
    const std::string interlaced = Source("bff.avi", "720x480", "60000/1001", 1.5, "interlace=scan=bff");
    // checkRan tells whether the callback is expected to be asked. The two progressive clips must
    // open without it and report top field first, while the woven one must be measured as bottom
    // field first.
    struct Case {
        const char* name;
        std::string file;
        bool interlaced, topFirst;
        int content;
        bool checkRan;
    } const cases[] = {
        {"progressive film", film, false, true, kContentFilm, false},
        {"small video", small, false, true, kContentVideo, false},
        {"interlaced, measured", interlaced, true, false, kContentVideo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = Wizard();
        bool ran = false;
        // The callback that measures is copied before it is replaced, and the new one calls the
        // copy. This records that a check took place without changing its result.
        auto measure = w->FieldOrderCheck;
        w->FieldOrderCheck = [&](TVideoReader& r, bool& top) {
            ran = true;
            return measure(r, top);
        };
        w->SelectTemplate(w->FindTemplate("DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf"));
        // Opening a source keeps the folder and the extension and replaces the stem: with film.avi
        // this name becomes "/elsewhere/film.mpg". Nothing is written there, as the test never
        // encodes.
        w->Job().OutputFileName = "/elsewhere/previous.mpg";
        w->OpenVideoSource(c.file);
        const auto& v = w->Job().SourceList[0].Video;
        EXPECT_EQ(v.InterlaceImage, c.interlaced);
        EXPECT_EQ(v.TopFieldFirst, c.topFirst);
        EXPECT_EQ(w->ContentType(), c.content);
        EXPECT_EQ(ran, c.checkRan);
        EXPECT_EQ(w->Job().OutputFileName, "/elsewhere/" + fs::path(c.file).stem().string() + ".mpg");
    }
    // A refused measurement abandons the open and keeps the job's sources.
    auto w = Wizard();
    // A callback that returns false stands for a user who cancels the check. The open must end
    // with EAbort, and the source name must still be empty afterwards.
    w->FieldOrderCheck = [](TVideoReader&, bool&) { return false; };
    EXPECT_THROW(w->OpenVideoSource(interlaced), EAbort);
    EXPECT_EQ(w->Job().SourceList[0].Video.SourceFileName, "");
    EXPECT_THROW(w->OpenVideoSource(dir_->File("missing.avi")), Exception);
}

// Encodes one woven clip into formats that do or do not record a field order, and asks
// ProbeSourceFieldOrder what it can tell from the file alone.
TEST_F(JobWizardTest, FilesThatStateTheirFieldOrderNeedNoMeasurement) {
    const std::string woven = Source("ntsc.avi", "720x480", "60000/1001", 1.5, "interlace=scan=tff");
    // The MPEG-2 files carry the order given by -top, and NTSC DV is bottom field first by its
    // format. The FFV1 file must count as not stating one, so its topFirst value is not compared.
    struct Case {
        const char* name;
        const char* options;
        bool stated, topFirst;
    } const cases[] = {
        {"tff.mpg", "-c:v mpeg2video -flags +ilme+ildct -top 1 -an", true, true},
        {"bff.mpg", "-c:v mpeg2video -flags +ilme+ildct -top 0 -an", true, false},
        {"dv.avi", "-c:v dvvideo -pix_fmt yuv411p -s 720x480 -r 30000/1001 -an", true, false},
        {"plain.avi", "-c:v ffv1 -an", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_->File(c.name);
        ASSERT_EQ(Shell("ffmpeg -nostdin -v error -y -i " + Quote(woven) + " " + c.options + " " + Quote(file)), 0);
        // Starts from the opposite of the expected answer, so a probe that returns true without
        // setting the value fails the test.
        bool topFirst = !c.topFirst;
        EXPECT_EQ(ProbeSourceFieldOrder(file, topFirst), c.stated);
        if (c.stated) {
            EXPECT_EQ(topFirst, c.topFirst);
        }
    }
}

// The choices are a set of bits: 1 for video, 2 for film and 4 for mixed content. A Super VideoCD
// template offers 1 | 2 | 4, which is 7, while a VideoCD template offers just the one its frame
// rate stands for.
TEST_F(JobWizardTest, ContentChoicesFollowTheTemplate) {
    struct Case {
        const char* file;
        int choices;
    } const cases[] = {
        {"VideoCD (NTSC) - MPEG1 352x240 CBR 1150kbps.mcf", 1},
        {"VideoCD (NTSCFilm) - MPEG1 352x240 CBR 1150kbps.mcf", 2},
        {"SuperVideoCD (NTSC) - MPEG2 480x480 CBR.mcf", 1 | 2 | 4},
        {"SuperVideoCD (NTSCFilm) - MPEG2 480x480 CBR.mcf", 1 | 2 | 4},
        {"DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf", 1 | 2},  // never mixed on DVD
        {"DVD (PAL 4_3 Lowres) - MPEG2 352x288 CBR 2Mbps MPA.mcf", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto w = Wizard();
        w->SelectTemplate(w->FindTemplate(c.file));
        EXPECT_EQ(w->ContentChoices(), c.choices);
    }
}

// The chosen content type, together with what the source is, must decide the frame rate, the
// encode mode and deinterlacing once the Source page is left.
TEST_F(JobWizardTest, ContentTypeSetsRateModeAndPulldown) {
    const std::string film = Source("film.avi", "720x480", "24000/1001", 1.5);
    const std::string interlaced = Source("ntsc.avi", "720x480", "60000/1001", 1.5, "interlace=scan=tff");
    // Film always ends at rate code 1 with pull-down on this template, and needs deinterlacing
    // only when the clip is interlaced. Video ends at code 4, interlaced or progressive as the
    // clip is.
    struct Case {
        const char* name;
        std::string source;
        int content;
        int frameRate;
        TMPEGVideoEncoder_VideoEncodeMode mode;
        bool deinterlace;
    } const cases[] = {
        {"video on interlaced", interlaced, kContentVideo, 4, MPEGVideoEncoder_VideoEncodeMode_Interlace, false},
        {"film on interlaced", interlaced, kContentFilm, 1, MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown, true},
        {"film on film", film, kContentFilm, 1, MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown, false},
        {"video on film", film, kContentVideo, 4, MPEGVideoEncoder_VideoEncodeMode_Progressive, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = Wizard();
        w->SelectTemplate(w->FindTemplate("DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf"));
        w->OpenVideoSource(c.source);
        // Opening a source picks a content type by itself, so the choice under test has to come
        // after it. The settings are compared after SourceNext, with the Source page left.
        w->SetContentType(c.content);
        w->SourceNext();
        const TMPEGVideoConfig& v = w->Job().MPEG().Video();
        EXPECT_EQ(v.FrameRate, c.frameRate);
        EXPECT_EQ(v.VideoEncodeMode, c.mode);
        EXPECT_EQ(w->Job().SourceList[0].Video.DeinterlaceEx.Enabled, c.deinterlace);
    }
}

// Follows the bit rate from automatic to chosen by hand: first the automatic rate meets its upper
// limit, then a wanted share of the medium is turned back into a rate.
TEST_F(JobWizardTest, AutomaticBitRateFillsTheMediumWithinTheAllowedRange) {
    const std::string clip = Source("pal.avi", "720x576", "50", 1.5, "interlace=scan=tff");
    auto w = Wizard();
    w->SelectTemplate(w->FindTemplate("SuperVideoCD (PAL) - MPEG2 480x576 CBR.mcf"));
    w->OpenVideoSource(clip);
    w->SourceNext();
    ASSERT_TRUE(w->Job().MPEG().WizardAutoCalcVideoBitRate);
    w->ApplyAutoBitRate();
    int32_t maxRate, minRate, minAvg;
    // The three results come back in the order highest rate, lowest rate, lowest average. They are
    // asked of the job's own settings, so the limit belongs to this template.
    w->Job().MPEG().Video().GetBitRateRange(true, maxRate, minRate, minAvg);
    // A 1.5-second movie cannot fill a CD: the rate stops at the top of its range.
    EXPECT_EQ(w->Job().MPEG().Video().CBR_BitRate, maxRate);
    EXPECT_LT(w->MediaPercent(), 100.0);
    EXPECT_TRUE(w->Job().MPEG().WizardAutoCalcVideoBitRate);
    // Filling a part of the medium picks a rate of whole kbit/s whose size lands on that part.
    w->Job().MPEG().WizardTargetMedia = MPEGConfig_TargetMediaType_CD_74min;
    // The value is a percentage, so 0.1 means a thousandth of the disc, small enough for a
    // 1.5-second clip to reach. Rounding to whole kbit/s is no obstacle to the tolerance: one step
    // changes the video data by only 187.5 bytes.
    w->SetMediaPercent(0.1);
    const int32_t rate = w->Job().MPEG().Video().CBR_BitRate;
    EXPECT_EQ(rate % 1000, 0);
    // A share chosen by hand must switch the automatic rate off, or the next automatic pass would
    // overwrite it.
    EXPECT_FALSE(w->Job().MPEG().WizardAutoCalcVideoBitRate);
    EXPECT_NEAR(w->MediaPercent(), 0.1, 0.002);
    // The GOP follows the new rate.
    const int expectedP = rate >= 2400000 ? 5 : rate >= 2300000 ? 6 : rate >= 2200000 ? 7 : rate >= 2100000 ? 8 : rate >= 2000000 ? 9 : 10;
    // SetMediaPercent must have applied the template's GOP table too. For example, 2150000 bit/s
    // falls in the step from 2100000 and gives 8 P frames, and a rate below 2000000 gives 10.
    EXPECT_EQ(w->Job().MPEG().Video().GOP_P_FrameCount, expectedP);
}

// Drives the bit rate page's check past its limits with long clips and fixed rates, without
// encoding the result.
TEST_F(JobWizardTest, LongMoviesMeetTheLimits) {
    // Three hours are 10800 seconds, so the PCM cases stand 10 seconds to either side. 7700
    // seconds at 4000000 video plus 384000 audio bit/s come to about 4.22 billion bytes before
    // multiplexing, which still fits the DVD. 7000 seconds at 9384000 come to about 8.21 billion:
    // that passes both limits, and the medium is the one reported.
    struct Case {
        const char* name;
        const char* file;
        int seconds;
        int videoRate;
        int expected;  // -1: refused with the PCM message
    } const cases[] = {
        {"PCM under three hours", "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps LPCM.mcf", 10790, 1000000, TJobWizard::kBitRateOk},
        {"PCM over three hours", "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps LPCM.mcf", 10810, 1000000, -1},
        {"under 4 GB", "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf", 5000, 4000000, TJobWizard::kBitRateOk},
        {"over 4 GB", "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf", 7700, 4000000, TJobWizard::kExceeds4GB},
        {"over the medium", "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf", 7000, 9000000, TJobWizard::kExceedsMedia},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Long sources cost little at one small frame per second.
        const std::string source = Source("long" + std::to_string(c.seconds) + ".avi", "16x16", "1", c.seconds, "", false);
        auto w = Wizard();
        w->SelectTemplate(w->FindTemplate(c.file));
        w->OpenVideoSource(source);
        w->SourceNext();
        // Set after SourceNext, so that the check sees this rate and not one chosen while leaving
        // the page.
        w->Job().MPEG().Video().CBR_BitRate = c.videoRate;
        // At one frame per second the length is a count of whole seconds, hence the tolerance of a
        // full second.
        EXPECT_NEAR(w->Duration(), c.seconds, 1.0);
        if (c.expected < 0) {
            // EXPECT_THROW would test only the type. The message is what the user reads, so it is
            // caught and compared, and a check that returns normally is recorded as a failure.
            try {
                w->CheckBitRatePage();
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "The movie is too long to output.\r\rThe file can not exceed 3 hours(180 min) if audio format is Linear PCM.");
            }
        } else {
            EXPECT_EQ(w->CheckBitRatePage(), c.expected) << w->EstimatedSize() << " bytes, " << w->MediaPercent() << "%";
        }
    }
}

// Goes three times through the wizard in one sitting. Finish hands the job to the callback and
// returns whether the wizard goes on with another project.
TEST_F(JobWizardTest, CreateAnotherProjectFillsTheBatchList) {
    const std::string small = Source("small.avi", "352x240", "30000/1001", 1);
    TBatchEncodeList list;
    const TJobWizard::TAddToBatch add = [&](const TMPEGEncodeJob& job) { list.Add().SetJob(job); };
    auto w = Wizard();
    w->SelectTemplate(w->FindTemplate("VideoCD (NTSC) - MPEG1 352x240 CBR 1150kbps.mcf"));
    w->ContinueWizard = true;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Finishing a job that is followed by another clears the source, so each round has to open
        // the clip again.
        w->OpenVideoSource(small);
        w->SourceNext();
        // Set after opening the source, which would otherwise replace the stem: the three jobs
        // share one clip and would all end up with the same name.
        w->Job().OutputFileName = dir_->File("batch" + std::to_string(i) + ".mpg");
        // The last round turns the wish to continue off, so Finish must return false and yet still
        // add the third job.
        if (i == 2) w->ContinueWizard = false;
        EXPECT_EQ(w->Finish(add), i < 2);
        EXPECT_TRUE(w->AddedToBatch);
        EXPECT_EQ(list.Count(), i + 1);
        if (i < 2) {
            // The next job starts from the same template, with no source.
            EXPECT_TRUE(w->BatchMode);
            EXPECT_FALSE(w->StartNow);
            EXPECT_EQ(w->Job().SourceList[0].Video.SourceFileName, "");
            EXPECT_EQ(w->Job().MPEG().Video().Width, 352);
        }
    }
    // Compared only after the loop, when the wizard has moved on: the list must hold jobs of its
    // own that later rounds did not change.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.Items(i).Job().OutputFileName, dir_->File("batch" + std::to_string(i) + ".mpg"));
}

// One edit field serves different rate modes, so both reading and typing must reach the rate that
// the current mode uses.
TEST_F(JobWizardTest, VideoRateEditFollowsTheRateMode) {
    const std::string clip = Source("small.avi", "352x240", "30000/1001", 1);
    auto w = Wizard();
    w->SelectTemplate(w->FindTemplate("DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf"));
    w->OpenVideoSource(clip);
    // A reference into the wizard's own job, so the changes made here are what VideoRateEdit
    // reads, and what SetVideoRate writes can be seen through it.
    TMPEGVideoConfig& v = w->Job().MPEG().Video();
    // Per mode: the rates set, then what the edit shows (-1: the allowed maximum, -2: the
    // allowed minimum average) and where a typed rate lands.
    struct Case {
        // typedInto is a pointer to a member, which lets one loop check a different field of the
        // settings per mode.
        const char* name;
        TMPEGVideoEncoder_RateControlMode mode;
        int32_t avg, max, min;
        bool isAverage;
        int32_t rate, editMin, editMax;
        int32_t TMPEGVideoConfig::*typedInto;
    } const cases[] = {
        // CBR edits the average over the allowed range.
        {"CBR", MPEGVideoEncoder_RateControlMode_CBR, 4000000, 0, 0, true, 4000000, -2, -1, &TMPEGVideoConfig::CBR_BitRate},
        // Two-pass VBR edits its average between its own minimum (at least the allowed minimum
        // average) and its own maximum.
        {"two-pass VBR", MPEGVideoEncoder_RateControlMode_VBR_2PASS, 5000000, 8000000, 0, true, 5000000, -2, 8000000,
         &TMPEGVideoConfig::VBR_AvgBitRate},
        // A quality-driven mode has no average: its maximum is edited.
        {"quality", MPEGVideoEncoder_RateControlMode_CQ, 0, 7000000, 1000000, false, 7000000, 1000000, -1,
         &TMPEGVideoConfig::CQ_MaxBitRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode goes first, so that the rates that follow are given to the mode under test.
        v.RateControlMode = c.mode;
        v.SetBitRates(c.avg, c.max, c.min);
        int32_t maxRate, minRate, minAvg;
        v.GetBitRateRange(true, maxRate, minRate, minAvg);
        // Turns the table's markers into limits, which are known only once the settings have been
        // asked: -1 becomes the highest allowed rate and -2 the lowest average.
        const auto expected = [&](int32_t value) { return value == -1 ? maxRate : value == -2 ? minAvg : value; };
        const TJobWizard::TVideoRateEdit e = w->VideoRateEdit();
        EXPECT_EQ(e.IsAverage, c.isAverage);
        EXPECT_EQ(e.Rate, c.rate);
        EXPECT_EQ(e.Min, expected(c.editMin));
        EXPECT_EQ(e.Max, expected(c.editMax));
        EXPECT_EQ(w->EstimateFileSizes(false).IsAverage, c.isAverage);
        // Switched on again for each mode, so that finding it off afterwards proves that this call
        // of SetVideoRate did it.
        w->Job().MPEG().WizardAutoCalcVideoBitRate = true;
        w->SetVideoRate(6000000);
        EXPECT_EQ(v.*c.typedInto, 6000000);
        EXPECT_FALSE(w->Job().MPEG().WizardAutoCalcVideoBitRate);
        // Too low a rate is raised to 10000 bit/s.
        w->SetVideoRate(5000);
        EXPECT_EQ(v.*c.typedInto, 10000);
    }

    // Without video in the output there is nothing to edit.
    w->Job().MPEG().OutputStreamType = MPEG_OutputStreamType_AudioOnly;
    const TJobWizard::TVideoRateEdit e = w->VideoRateEdit();
    EXPECT_EQ(e.Rate, 0);
    EXPECT_EQ(e.Max, 0);
}

// Typing a file size must work backwards to a rate. The wished sizes are spread over the
// estimate's own range and beyond its upper end.
TEST_F(JobWizardTest, SizeEditSetsTheRateThatGivesTheSize) {
    const std::string clip = Source("small.avi", "352x240", "30000/1001", 1);
    auto w = Wizard();
    w->SelectTemplate(w->FindTemplate("DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf"));
    w->OpenVideoSource(clip);
    const TJobWizard::TSizeEstimate before = w->EstimateFileSizes(false);
    // The three sizes must differ strictly, or the shares below would all ask for the same size
    // and prove nothing.
    ASSERT_LT(before.Lower, before.Size);
    ASSERT_LT(before.Size, before.Upper);
    for (const double share : {0.0, 0.25, 0.5, 0.9, 2.0}) {
        SCOPED_TRACE(share);
        // Share 0 is the smallest estimate and 1 the largest, so 0.25 lies a quarter of the way up
        // and 2.0 lies well above what the rate range allows.
        const double size = static_cast<double>(before.Lower) + share * static_cast<double>(before.Upper - before.Lower);
        w->SetVideoRateForSize(size, false);
        const TJobWizard::TVideoRateEdit e = w->VideoRateEdit();
        EXPECT_EQ(e.Rate % 1000, 0);
        EXPECT_GE(e.Rate, e.Min);
        EXPECT_LE(e.Rate, e.Max);
        // Whole kbit/s rounding keeps the size within one kbit/s of the wish, unless clamped.
        const double oneKbit = w->Duration() * 1000 / 8 * 2048 / 2012 + 1;
        if (share > 0 && share < 1) {
            EXPECT_NEAR(static_cast<double>(w->EstimatedSize()), size, oneKbit);
        }
        if (share >= 1) {
            EXPECT_EQ(e.Rate, e.Max);
        }
    }
}

// After a visit to the expert settings, the wizard must drop just those automatic choices that the
// user's change has overridden.
TEST_F(JobWizardTest, ExpertChangesStopTheAutomaticChoices) {
    // The automatic rate goes when the audio rate, the rate lock or the system stream changes.
    // Changes to the width or the frame rate lock clear both the size and the GOP list, and a
    // change to the GOP clears the GOP list alone.
    struct Case {
        const char* name;
        std::function<void(TMPEGConfig&)> change;
        bool autoRate, sizeList, gopList;  // what stays on
    } const cases[] = {
        {"nothing", [](TMPEGConfig&) {}, true, true, true},
        {"audio rate", [](TMPEGConfig& c) { c.Audio().BitRate += 32000; }, false, true, true},
        {"rate lock", [](TMPEGConfig& c) { c.Video().RateControlMode_ReadOnly ^= true; }, false, true, true},
        {"width", [](TMPEGConfig& c) { c.Video().Width = 704; }, true, false, false},
        {"frame rate lock", [](TMPEGConfig& c) { c.Video().FrameRate_ReadOnly ^= true; }, true, false, false},
        {"GOP", [](TMPEGConfig& c) { c.Video().GOP_P_FrameCount += 1; }, true, true, false},
        {"system stream", [](TMPEGConfig& c) {
             // Moves to the other of two types, so the value differs from the template's whichever
             // type that has.
             c.System().StreamType = c.System().StreamType == MPEGSystemEncoder_StreamType_MPEG1
                                         ? MPEGSystemEncoder_StreamType_MPEG2_Program
                                         : MPEGSystemEncoder_StreamType_MPEG1;
         }, false, true, true},
    };
    const std::string clip = Source("small.avi", "352x240", "30000/1001", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = Wizard();
        w->SelectTemplate(w->FindTemplate("DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf"));
        w->OpenVideoSource(clip);
        TMPEGConfig& m = w->Job().MPEG();
        m.WizardTargetMedia = MPEGConfig_TargetMediaType_Unknown;  // the automatic rate stays put
        ASSERT_TRUE(m.WizardAutoCalcVideoBitRate);
        ASSERT_FALSE(m.WizardAutoChooseList().VideoSize.empty());
        // The template chooses no GOP; give it one to lose.
        m.WizardAutoChooseList().VideoGOP.push_back({0, 1, 4, 2});
        m.WizardAutoChooseList().EnableVideoGOP = true;
        // A copy taken before the change. ExpertSettingsChanged gets it to compare with the job as
        // it now stands, so it must be taken ahead of c.change.
        TMPEGEncodeJob before;
        before.Assign(w->Job());
        c.change(m);
        w->ExpertSettingsChanged(before);
        EXPECT_EQ(m.WizardAutoCalcVideoBitRate, c.autoRate);
        EXPECT_EQ(!m.WizardAutoChooseList().VideoSize.empty(), c.sizeList);
        EXPECT_EQ(!m.WizardAutoChooseList().VideoGOP.empty(), c.gopList);
        if (!c.gopList) {
            EXPECT_FALSE(m.WizardAutoChooseList().EnableVideoGOP);
        }
    }
}

// A separator in the template list cannot be chosen itself, so selecting one has to land on a
// neighbouring entry. No clip is needed, hence a plain TEST.
TEST(WizardRules, SeparatorHandsTheChoiceOn) {
    // Positions count from 0, and -1 stands for no entry, both as the current one and as the
    // answer. With separator 2 and current 0 the choice goes to 3; with current 3 the user came
    // from below, so it goes to 1.
    struct Case {
        int separator, count, current, target;
    } const cases[] = {
        {2, 5, 0, 3},   // moving down: the entry below
        {2, 5, 3, 1},   // the entry below is the current one: the user moved up
        {4, 5, 1, 3},   // the last entry: the one above
        {0, 3, 1, 1},   // at the top: back to the current template
        {0, 3, -1, 1},  // a first separator hands the choice down
        {0, 1, -1, -1}, // a lone separator: nothing to choose
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.separator << " of " << c.count << " current " << c.current);
        EXPECT_EQ(SeparatorChoiceTarget(c.separator, c.count, c.current), c.target);
    }
}

// The files to confirm must be those the encode would write. One output keeps the name as typed,
// even for video alone, while separate video and audio replace its extension.
TEST(WizardRules, ElementaryOutputConfirmsBothFiles) {
    TMPEGEncodeJob job;
    job.OutputFileName = "/out/movie.mpg";
    struct Case {
        TMPEGConfig_OutputStreamType type;
        std::vector<std::string> files;
    } const cases[] = {
        {MPEG_OutputStreamType_System_VideoAudio, {"/out/movie.mpg"}},
        {MPEG_OutputStreamType_VideoOnly, {"/out/movie.mpg"}},
        {MPEG_OutputStreamType_VideoAudio, {"/out/movie.m1v", "/out/movie.mp2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        job.MPEG().OutputStreamType = c.type;
        // The extensions come from the stream types, so both are set here: MPEG-1 video gives .m1v
        // and Layer II audio gives .mp2.
        job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG1;
        job.MPEG().Audio().StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
        EXPECT_EQ(OutputFilesToConfirm(job), c.files);
    }
}

}  // namespace
