// Merges of ffmpeg-made MPEG-2 program streams through the MPEG tools' own merge run (the units
// the Merge & Cut page calls, without its window), checked by ffmpeg, ffprobe and mpeg2dec: the
// result decodes without error, holds the copied pictures, carries continuous time codes, and
// its audio lasts as long as its video. An output named as one of its inputs is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "Library/core/EncoderTypes.h"
#include "Library/mpegtool/MPEGToolMultiplex.h"
#include "tests/Library/demux/DemuxTestUtil.h"
#include "tests/Library/mpegtool/CutTestUtil.h"

using demux_test::FileBytes;
using demux_test::HaveTool;
using demux_test::Output;

namespace {

class MergeInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveTool("ffmpeg") || !HaveTool("ffprobe") || !HaveTool("mpeg2dec"))
            GTEST_SKIP() << "ffmpeg or mpeg2dec missing";
        ASSERT_TRUE(dir_.Ok());
    }
    // seconds of 25 fps MPEG-2 video in closed groups of 15 pictures, with layer II audio
    // unless withAudio is false.
    std::string Make(const std::string& name, int seconds, bool withAudio) {
        const std::string path = dir_.File(name);
        const std::string d = std::to_string(seconds);
        std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
            "testsrc=size=352x288:rate=25:duration=" +
            d;
        if (withAudio)
            command += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + d +
                       " -c:a mp2 -b:a 192k -ac 2";
        command +=
            " -c:v mpeg2video -b:v 2M -g 15 -bf 0 -flags +cgop -sc_threshold 1000000000"
            " -f vob " +
            path;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    static int VideoFrames(const std::string& file) {
        return std::atoi(Output("ffprobe -v error -count_frames -select_streams v "
                                "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                file)
                             .c_str());
    }
    static double AudioSeconds(const std::string& file) {
        const std::string pcm = Output("ffmpeg -nostdin -loglevel error -i " + file +
                                       " -map 0:a -f s16le -ac 2 -ar 48000 - | wc -c");
        return std::atof(pcm.c_str()) / 4 / 48000;
    }
    // The time codes mpeg2dec reads from the groups, as "H:M:S:P".
    static std::vector<std::string> TimeCodes(const std::string& file) {
        std::istringstream lines(Output("mpeg2dec -s -v -o null " + file + " 2>&1"));
        std::vector<std::string> codes;
        const std::regex gop(R"(GOP.*?(\d+): *(\d+): *(\d+): *(\d+))");
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, gop))
                codes.push_back(m[1].str() + ":" + m[2].str() + ":" + m[3].str() + ":" +
                                m[4].str());
        }
        return codes;
    }
    struct MergeResult {
        long double videoTime = 0;
        int32_t underflows = 0;
    };
    // What the page's Run does once its list is read: open, check, write the program stream.
    static MergeResult Merge(const std::string& out, const std::vector<TMPEGToolMergeEntry>& entries,
                             TMPEGToolProgress& progress) {
        TMPEGToolMergeSources sources;
        TMPEGTool_CutEngine engine;
        sources.Open(entries, engine);
        engine.Check(false);
        MergeResult result;
        result.underflows = MultiplexToFile(
            {out, MPEGSystemEncoder_StreamType_MPEG2_Program, {}, {}, &engine},
            ReportRunTo(progress));
        result.videoTime = engine.VideoTime;
        return result;
    }
    demux_test::ScratchDir dir_;
};

TEST_F(MergeInteropTest, TwoProgramStreamsJoinWithTheSecondCut) {
    const std::string first = Make("first.mpg", 6, true);
    const std::string second = Make("second.mpg", 6, true);
    const std::string out = dir_.File("joined.mpg");
    cut_test::RecordingProgress progress;
    const MergeResult result = Merge(out, {{first, 0, -1}, {second, 2, 4}}, progress);
    EXPECT_EQ(progress.steps,
              (std::vector<AnsiString>{"Producing video stream...", "Producing audio stream...",
                                       "Multiplexing..."}));
    // The cut starts at the group at 2.4 s and ends before the one at 4.2 s.
    EXPECT_NEAR(static_cast<double>(result.videoTime), 6.0 + 1.8, 1e-9);
    EXPECT_EQ(
        std::system(("ffmpeg -nostdin -loglevel error -xerror -i " + out + " -f null -").c_str()),
        0);
    EXPECT_EQ(VideoFrames(out), 150 + 45);
    const std::vector<std::string> codes = TimeCodes(out);
    ASSERT_EQ(codes.size(), 13u);
    EXPECT_EQ(codes[0], "0:0:0:0");
    EXPECT_EQ(codes[1], "0:0:0:15");
    EXPECT_EQ(codes[10], "0:0:6:0");  // the second file's first group: the first file's length
    EXPECT_EQ(codes[12], "0:0:7:5");
    EXPECT_NEAR(AudioSeconds(out), 7.8, 2 * 0.024);
}

TEST_F(MergeInteropTest, CutTimesOnAGroupBoundaryTakeThatGroup) {
    // Groups start every 0.6 s; a range typed exactly on boundaries starts at the group there
    // and ends before the one at its end.
    const std::string source = Make("source.mpg", 6, false);
    struct TCase {
        long double start, end;
        int frames;
    };
    for (const TCase c : {TCase{2.4L, 4.2L, 45}, TCase{0.6L, 1.8L, 30}, TCase{1.2L, -1, 120},
                          TCase{4.8L, 5.4L, 15}}) {
        SCOPED_TRACE(static_cast<double>(c.start));
        const std::string out = dir_.File("cut.mpg");
        std::remove(out.c_str());
        cut_test::RecordingProgress progress;
        Merge(out, {{source, c.start, c.end}}, progress);
        EXPECT_EQ(VideoFrames(out), c.frames);
    }
}

TEST_F(MergeInteropTest, AFileWithoutAudioGetsSilenceForItsWholeLength) {
    const std::string first = Make("silent.mpg", 3, false);
    const std::string second = Make("sound.mpg", 3, true);
    const std::string out = dir_.File("joined.mpg");
    cut_test::RecordingProgress progress;
    const MergeResult result = Merge(out, {{first, 0, -1}, {second, 0, -1}}, progress);
    EXPECT_NEAR(static_cast<double>(result.videoTime), 6.0, 1e-9);
    EXPECT_EQ(
        std::system(("ffmpeg -nostdin -loglevel error -xerror -i " + out + " -f null -").c_str()),
        0);
    EXPECT_EQ(VideoFrames(out), 150);
    EXPECT_NEAR(AudioSeconds(out), 6.0, 2 * 0.024);
}

TEST_F(MergeInteropTest, AnOutputNamedAsAnInputIsRefusedAndTheInputKept) {
    const std::string first = Make("first.mpg", 2, true);
    const std::string second = Make("second.mpg", 2, true);
    const demux_test::Bytes before = FileBytes(second);
    cut_test::RecordingProgress progress;
    EXPECT_THROW(Merge(second, {{first, 0, -1}, {second, 0, -1}}, progress), EFCreateError);
    EXPECT_EQ(FileBytes(second), before);
}

TEST_F(MergeInteropTest, AFileThatIsNoMPEGFileIsNamedBeforeAnyOutputExists) {
    const std::string first = Make("first.mpg", 2, true);
    const std::string notes = dir_.File("notes.txt");
    {
        std::FILE* file = std::fopen(notes.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("not a stream\n", file);
        std::fclose(file);
    }
    const std::string out = dir_.File("joined.mpg");
    cut_test::RecordingProgress progress;
    try {
        Merge(out, {{first, 0, -1}, {notes, 0, -1}}, progress);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "File notes.txt is not MPEG file.");
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(progress.steps.empty());
}

TEST_F(MergeInteropTest, TheBenchmarkModeReportsTheJoinedLengths) {
    const std::string program = std::string(VR_BIN_DIR) + "/encode_bench";
    if (std::system(("test -x " + program).c_str()) != 0) GTEST_SKIP() << "encode_bench not built";
    const std::string first = Make("first.mpg", 6, true);
    const std::string second = Make("second.mpg", 6, true);
    const std::string out = dir_.File("joined.mpg");
    const std::string text = Output(program + " merge " + out + " --type mpeg2 " + first + " " +
                                    second + " --from 2 --to 4 2>/dev/null");
    EXPECT_NE(text.find("video=7.800 audio=7.800 seconds="), std::string::npos) << text;
    EXPECT_EQ(VideoFrames(out), 195);
}

}  // namespace
