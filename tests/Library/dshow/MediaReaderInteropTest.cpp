// Media files made by ffmpeg read through the reader list: each picture must equal ffmpeg's own
// decode converted with the same scaler flags, and the sound ffmpeg's 16-bit samples over the
// common length, whether read forwards, backwards, by jumps or by ranges. MPEG-1 system and
// MPEG-2 program streams must reach the MPEG readers, everything else the generic one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/dshow/DSGetSample.h"
#include "Library/source/DSReader.h"
#include "Library/source/FsrvPluginList.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Asks the shell to look the tool up, with its output discarded; a zero exit status means that it
// was found.
bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns what the command prints on standard output, or an empty string if the pipe cannot be
// opened. The frame count test would then fail in std::stoll, which throws on text without digits.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
        ::pclose(pipe);
    }
    return text;
}

// A file that cannot be opened gives an empty vector, which the size checks of the callers then
// report.
std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TCase {
    const char* name;
    const char* file;
    std::string encode;  // ffmpeg arguments after the inputs
    const char* reader;  // settings key of the reader that must serve it
};

// 2.4 seconds at 25 frames a second make 60 frames, and at 44100 Hz 105840 samples. The fixed
// positions in the tests rely on this length: frame 35 and sample 60000 + 4096 must exist.
const char kInputs[] =
    "-f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 "
    "-t 2.4";

// The file names must differ, as they also become the test names. The sine source is mono, so -ac
// 2 is what makes every file stereo with 4-byte sample blocks. B frames are stored out of display
// order, which puts the reader's reordering and seeking to work.
const TCase kCases[] = {
    {"H.264 with B frames and AAC in MP4", "a.mp4",
     "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -c:a aac -ac 2", "DSHOW"},
    {"FFV1 and FLAC in Matroska", "a.mkv", "-c:v ffv1 -c:a flac -ac 2", "DSHOW"},
    {"ProRes and PCM in QuickTime", "a.mov", "-c:v prores -c:a pcm_s16le -ac 2", "DSHOW"},
    {"MPEG-1 system stream", "a.mpg", "-c:v mpeg1video -bf 2 -b:v 800k -c:a mp2 -ac 2 -f mpeg",
     "MSMPEG"},
    {"MPEG-2 program stream", "b.mpg", "-c:v mpeg2video -bf 2 -b:v 800k -c:a mp2 -ac 2 -f vob",
     "CLMPEG"},
};

class MediaReaderInterop : public testing::TestWithParam<TCase> {
protected:
    void SetUp() override {
        if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
        RegisterDirectShowReaders();
        const TCase& c = GetParam();
        path_ = dir_.File(c.file);
        Run(std::string(kInputs) + " " + c.encode + " '" + path_ + "'");
        // The reference is decoded from the encoded file, not from the source pattern, so losses
        // of the codec cancel out. Passthrough keeps ffmpeg from repeating or dropping frames, and
        // raw video has no header, so frame f starts at f * frameBytes_.
        Run("-i '" + path_ +
            "' -sws_flags bicubic+accurate_rnd+full_chroma_int -pix_fmt bgr24 -fps_mode "
            "passthrough -f rawvideo '" + dir_.File("ref.bgr") + "'");
        Run("-i '" + path_ + "' -f s16le '" + dir_.File("ref.pcm") + "'");
        pictures_ = Bytes(dir_.File("ref.bgr"));
        sound_ = Bytes(dir_.File("ref.pcm"));
        file_ = FsrvPluginList().OpenFile(path_, FSRV_STREAM_VIDEO | FSRV_STREAM_AUDIO);
        ASSERT_NE(file_, nullptr);
        // Rows are packed without padding: 176 * 144 * 3 = 76032 bytes a picture.
        frameBytes_ = size_t(file_->VideoInfo().Width) * file_->VideoInfo().Height * 3;
    }
    // Also runs after a skipped or failed SetUp, when file_ may still be null.
    void TearDown() override {
        if (file_) FsrvPluginList().Close(file_);
    }

    void Run(const std::string& args) {
        const std::string command = "ffmpeg -nostdin -loglevel error -y " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Reads frame f and compares it with ffmpeg's frame f.
    void ExpectFrame(int64_t f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        std::vector<uint8_t> picture(frameBytes_);
        TFsrv_VideoReadRequest r{sizeof r, f, picture.data(), file_->VideoInfo().Width * 3};
        ASSERT_EQ(file_->ReadData(FSRV_STREAM_VIDEO, &r), FSRV_S_OK);
        // Without this bound std::equal would read past the end of the reference. The assertion
        // leaves only this function, so the calling loop goes on to its next frame.
        ASSERT_LE((f + 1) * int64_t(frameBytes_), int64_t(pictures_.size()));
        EXPECT_TRUE(std::equal(picture.begin(), picture.end(),
                               pictures_.begin() + f * int64_t(frameBytes_)));
    }

    // Reads count samples from start and compares what ffmpeg has of them.
    void ExpectSamples(int64_t start, int32_t count) {
        SCOPED_TRACE("samples from " + std::to_string(start));
        const int32_t align = file_->AudioInfo().BlockAlign;
        std::vector<uint8_t> buffer(size_t(count) * align);
        TFsrv_AudioReadRequest r{sizeof r, start, count, 0, int32_t(buffer.size()), buffer.data()};
        ASSERT_EQ(file_->ReadData(FSRV_STREAM_AUDIO, &r), FSRV_S_OK);
        const int32_t got = r.Result;
        ASSERT_EQ(got, count);
        // The reader and ffmpeg may disagree on the length of the sound, so only the bytes both
        // have are compared. With 4-byte blocks, 4096 samples from 60000 cover bytes 240000 up to
        // 256384, less if the reference ends sooner.
        const int64_t common =
            std::min<int64_t>(int64_t(count) * align, int64_t(sound_.size()) - start * align);
        // A start at or past the end of the reference would compare nothing, or form a range that
        // runs backwards.
        ASSERT_GT(common, 0);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + common,
                               sound_.begin() + start * align));
    }

    TempFolder dir_;
    std::string path_;
    std::vector<uint8_t> pictures_, sound_;
    TFsrvFile* file_ = nullptr;
    size_t frameBytes_ = 0;
};

TEST_P(MediaReaderInterop, ServedByTheRightReaderWithFfprobesFrameCount) {
    EXPECT_EQ(file_->Item().Name(), GetParam().reader);
    const int32_t mask = file_->FileInfo().StreamMask;
    EXPECT_EQ(mask, FSRV_STREAM_VIDEO | FSRV_STREAM_AUDIO);
    // With -count_frames ffprobe decodes the stream and counts, instead of relying on a number in
    // the header.
    const std::string counted = Output(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
        "-of csv=p=0 '" + path_ + "'");
    const int64_t frames = file_->VideoInfo().FrameCount;  // a copy: the record is packed
    EXPECT_EQ(frames, std::stoll(counted));
    EXPECT_EQ(int64_t(pictures_.size()), frames * int64_t(frameBytes_));
}

TEST_P(MediaReaderInterop, FramesForwardsBackwardsAndByJumps) {
    const int64_t n = file_->VideoInfo().FrameCount;
    for (int64_t f = 0; f < n; ++f) ExpectFrame(f);
    // Every third frame from the end, so each read goes back past frames that were skipped: 59,
    // 56, 53 and so on for 60 frames.
    for (int64_t f = n - 1; f >= 0; f -= 3) ExpectFrame(f);
    // Mixes both ends with far and near jumps; for 60 frames the order is 0, 59, 30, 3, 31, 1, 58.
    for (int64_t f : {int64_t(0), n - 1, n / 2, int64_t(3), n / 2 + 1, int64_t(1), n - 2})
        ExpectFrame(f);
    // Ranges as a job lists them: 5-9 then 30-35.
    for (int64_t f = 5; f <= 9; ++f) ExpectFrame(f);
    // The second range starts 21 frames after the last one read, so the reader has to skip
    // forwards.
    for (int64_t f = 30; f <= 35; ++f) ExpectFrame(f);
}

TEST_P(MediaReaderInterop, SoundForwardsAndByJumps) {
    const int64_t n = file_->AudioInfo().SampleCount;
    const uint32_t rate = file_->AudioInfo().Rate;
    const int32_t blockAlign = file_->AudioInfo().BlockAlign;
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(blockAlign, 4);
    // The last block is cut to what is left: 105840 samples make 12 blocks of 8192 and one of
    // 7536. ExpectSamples demands the full count, so asking beyond the end would fail.
    for (int64_t p = 0; p < n; p += 8192) ExpectSamples(p, int32_t(std::min<int64_t>(8192, n - p)));
    // Starts far in, returns to zero, then takes an odd position. The start at n - 5000 still
    // leaves room for the 4096 samples requested.
    for (int64_t p : {int64_t(60000), int64_t(0), int64_t(30001), n - 5000, int64_t(1234)})
        ExpectSamples(p, 4096);
}

INSTANTIATE_TEST_SUITE_P(Files, MediaReaderInterop, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& param) {
                             // Test names may hold only letters, digits and underscores, so a.mp4
                             // becomes a_mp4.
                             std::string name = param.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace

namespace {

class MediaReaderEdges : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        RegisterDirectShowReaders();
    }
    // Uses EXPECT_EQ since ASSERT_EQ cannot be used in a function that returns a value.
    std::string Make(const std::string& name, const std::string& args) {
        const std::string path = dir_.File(name);
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y " + args + " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    TempFolder dir_;
};

TEST_F(MediaReaderEdges, AudioOnlyFileGivesNoVideoSource) {
    const std::string path =
        Make("tone.mka", "-f lavfi -i sine=sample_rate=22050 -t 0.5 -c:a flac");
    // The constructor itself must throw; the line after it is reached only if the file was wrongly
    // opened as video.
    try {
        dshowlib::TDSGetSample video(path, dshowlib::KindBit(dshowlib::kKindRGB24), 0, 2);
        ADD_FAILURE() << "a video source opened";
    } catch (const EDSGetSampleError& e) {
        EXPECT_STREQ(e.what(), "このファイルは扱えません");
    }
    dshowlib::TDSGetSample audio(path, dshowlib::KindBit(dshowlib::kKindPCM), 0, 0);
    EXPECT_EQ(audio.MediaKind(), dshowlib::kKindPCM);
    // One channel of 16 bits gives 2 bytes a block, and half a second at 22050 Hz gives 11025. For
    // sound, FrameCount therefore counts samples.
    EXPECT_EQ(audio.BlockAlign(), 2);
    EXPECT_EQ(audio.FrameCount(), 11025);
}

TEST_F(MediaReaderEdges, FirstRecordAfterSeekingToZeroIsTheFirstFrame) {
    const std::string path = Make(
        "v.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -c:v ffv1");
    // One second at 25 frames a second gives frames 0 to 24, so the later seek to 20 stays inside
    // the file.
    dshowlib::TDSGetSample video(path, dshowlib::KindBit(dshowlib::kKindRGB24), 0, 2);
    video.Seek(0);
    dshowlib::TDSSampleRecord* first = video.TakeSample();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->FirstAfterSeek);
    EXPECT_TRUE(first->IsFirstFrame);
    EXPECT_EQ(video.FirstIndex(), first->Index);
    dshowlib::TDSSampleRecord* second = video.TakeSample();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->FirstAfterSeek);
    EXPECT_FALSE(second->IsFirstFrame);
    EXPECT_EQ(second->Index, first->Index + 1);
    // Both records are held together up to here, so taking the second must not disturb the first.
    // They go back before the next seek.
    video.ReleaseSample(first);
    video.ReleaseSample(second);
    video.Seek(20);
    dshowlib::TDSSampleRecord* later = video.TakeSample();
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->FirstAfterSeek);
    EXPECT_EQ(later->Index, 20);
    video.ReleaseSample(later);
}

TEST_F(MediaReaderEdges, VideoOnlyFileServesNoSound) {
    const std::string path = Make(
        "v.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -c:v ffv1");
    // Both streams are requested, but the mask reports only what the file has.
    TFsrvFile* file = FsrvPluginList().OpenFile(path, FSRV_STREAM_VIDEO | FSRV_STREAM_AUDIO);
    ASSERT_NE(file, nullptr);
    const int32_t mask = file->FileInfo().StreamMask;
    EXPECT_EQ(mask, FSRV_STREAM_VIDEO);
    // Ample room for 100 samples, so the refusal below comes from the missing stream and not from
    // the buffer size.
    std::vector<uint8_t> buffer(4096);
    TFsrv_AudioReadRequest r{sizeof r, 0, 100, 0, int32_t(buffer.size()), buffer.data()};
    EXPECT_NE(file->ReadData(FSRV_STREAM_AUDIO, &r), FSRV_S_OK);
    FsrvPluginList().Close(file);
}

TEST_F(MediaReaderEdges, MpegFilesAreLeftToTheMpegReaders) {
    const std::string mpeg1 = Make(
        "a.mpg", "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine -t 1 -c:v mpeg1video "
                 "-c:a mp2 -f mpeg");
    const std::string mpeg2 = Make(
        "b.mpg", "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine -t 1 -c:v mpeg2video "
                 "-c:a mp2 -f vob");
    const std::string mp4 = Make(
        "c.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -c:v libx264");
    struct TProbeCase {
        const std::string* file;
        int v, a;
        bool video, audio;
    };
    // Each file answers to a single pair of kinds: MPEG-1 to 1/2, MPEG-2 to 7/8 and MP4 to 0/0.
    // The generic pair 0/0 must turn both MPEG files away, or the generic reader would take them
    // from their own readers.
    const TProbeCase cases[] = {
        {&mpeg1, 0, 0, false, false}, {&mpeg1, 1, 2, true, true},  {&mpeg1, 7, 8, false, false},
        {&mpeg2, 0, 0, false, false}, {&mpeg2, 1, 2, false, false}, {&mpeg2, 7, 8, true, true},
        {&mp4, 0, 0, true, true},     {&mp4, 1, 2, false, false},   {&mp4, 13, 14, false, false},
    };
    for (const auto& c : cases) {
        // Names the file and the pair in a failure message, since the rows have no names of their
        // own.
        SCOPED_TRACE(*c.file + " kinds " + std::to_string(c.v) + "/" + std::to_string(c.a));
        const TDSStreamProbe probe = ProbeDSStreams(*c.file, c.v, c.a);
        EXPECT_EQ(probe.Video, c.video);
        EXPECT_EQ(probe.Audio, c.audio);
    }
}

}  // namespace
