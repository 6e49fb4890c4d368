// Pictures and sequences written by ffmpeg, read through the reader list and checked against
// ffmpeg's own decode (frame checksums) and djpeg's.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "Library/source/GraphicReader.h"
#include "platform/win32/Process.h"
#include "tests/Library/source/SourceTestUtil.h"

namespace {

// Odd sizes bring out padding and partial blocks: a BMP row of 61 * 3 = 183 bytes is padded to
// 184, and neither side is a multiple of 8. The size is also spelled out as 61x47 in the ffmpeg
// arguments and in the PNM header below, so all must change together.
constexpr int kWidth = 61, kHeight = 47, kFrames = 7;

int Spawn(const std::string& program, const std::vector<std::string>& args) {
    return RunProgram(program, args);
}

// The checksum column of an ffmpeg framemd5 file.
std::vector<std::string> FrameSums(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> sums;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Takes the text after the last comma, including any leading blank, which is harmless as
        // both lists compared are cut the same way.
        sums.push_back(line.substr(line.rfind(',') + 1));
    }
    return sums;
}

class GraphicReaderInteropTest : public ::testing::Test {
  protected:
    void SetUp() override { list_.RegisterPluginClass(GraphicReaderClass(), false); }

    // Reads every frame of the source top-down into one raw BGR24 file.
    std::string ReadAll(const std::string& first, int64_t& frames) {
        // Opening the first picture stands for the whole numbered sequence; the frame count tells
        // how many pictures were joined.
        TFsrvFile* file = list_.OpenFile(first, FSRV_STREAM_VIDEO);
        EXPECT_EQ(file->Item().Name(), "GRAPHIC");
        // A reference into the open file, so it is not used after the Close below.
        const TFsrv_VideoStreamInfo& info = file->VideoInfo();
        frames = info.FrameCount;
        std::string raw;
        std::vector<uint8_t> picture(size_t(info.Width) * info.Height * 3);
        for (int64_t f = 0; f < frames; ++f) {
            // The pitch is exactly 183 bytes with no padding, because ffmpeg later reads the
            // result as tightly packed bgr24.
            TFsrv_VideoReadRequest request{sizeof request, f, picture.data(), info.Width * 3};
            EXPECT_EQ(file->ReadData(FSRV_STREAM_VIDEO, &request), FSRV_S_OK) << f;
            raw.append(picture.begin(), picture.end());
        }
        list_.Close(file);
        // Each call overwrites the same file, so a result has to be used before the next call.
        const std::string path = folder_.File("ours.bgr");
        WriteWholeFile(path, raw);
        return path;
    }

    ScopedRegistryStore store_;
    TempFolder folder_;
    // Declared after folder_, whose path its initializer needs.
    TFsrvPluginList list_{folder_.Path()};
};

TEST_F(GraphicReaderInteropTest, SequencesMatchFfmpegFrameByFrame) {
    struct Case {
        const char* ext;
        std::vector<std::string> encode;
    };
    const Case cases[] = {
        {"bmp", {"-pix_fmt", "bgr24"}},
        {"ppm", {"-pix_fmt", "rgb24"}},
        {"tga", {"-pix_fmt", "bgr24", "-rle", "1"}},
        {"tga", {"-pix_fmt", "bgra", "-rle", "1"}},
        {"tga", {"-pix_fmt", "pal8", "-rle", "1"}},
        {"tga", {"-pix_fmt", "bgr24", "-rle", "0"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + c.encode[1]);
        // Four rows write tga files under the same names, so each row gets its own folder;
        // otherwise their pictures would mix.
        const std::string dir = folder_.File("seq" + std::to_string(n++));
        ASSERT_EQ(Spawn("mkdir", {dir}), 0);
        const std::string pattern = dir + "/img%04d." + c.ext;
        std::vector<std::string> args = {"-v",        "error",
                                         "-f",        "lavfi",
                                         "-i",        "testsrc=size=61x47:rate=25",
                                         "-frames:v", std::to_string(kFrames)};
        // The row's options go after the input and before the output name, so ffmpeg applies them
        // to the encoder.
        args.insert(args.end(), c.encode.begin(), c.encode.end());
        args.insert(args.end(), {"-f", "image2", pattern});
        ASSERT_EQ(Spawn("ffmpeg", args), 0);
        const std::string theirs = dir + "/theirs.md5";
        ASSERT_EQ(Spawn("ffmpeg", {"-v", "error", "-i", pattern, "-pix_fmt", "bgr24", "-f",
                                   "framemd5", theirs}),
                  0);

        int64_t frames = 0;
        char first[32];
        std::snprintf(first, sizeof first, "/img0001.%s", c.ext);
        const std::string ours = ReadAll(dir + first, frames);
        EXPECT_EQ(frames, kFrames);
        const std::string oursMd5 = dir + "/ours.md5";
        // Raw data has no header, so format and size are given here. ffmpeg then cuts the file
        // into frames of 61 * 47 * 3 = 8601 bytes.
        ASSERT_EQ(Spawn("ffmpeg", {"-v", "error", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                                   "61x47", "-i", ours, "-f", "framemd5", oursMd5}),
                  0);
        const std::vector<std::string> expected = FrameSums(theirs);
        // Two unreadable checksum files would give two empty, equal lists; the size check rules
        // that out.
        EXPECT_EQ(expected.size(), size_t(kFrames));
        EXPECT_EQ(FrameSums(oursMd5), expected);
    }
}

TEST_F(GraphicReaderInteropTest, JpegMatchesDjpeg) {
    for (const char* format : {"yuvj420p", "yuvj422p", "yuvj444p", "gray"}) {
        SCOPED_TRACE(format);
        const std::string jpeg = folder_.File(std::string("pic_") + format + ".jpg");
        ASSERT_EQ(
            Spawn("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=61x47:rate=25",
                             "-frames:v", "1", "-pix_fmt", format, "-q:v", "3", jpeg}),
            0);
        const std::string ppm = folder_.File("ref.ppm");
        // An exact match depends on these switches: the accurate integer transform, and chroma
        // samples repeated without smoothing.
        ASSERT_EQ(Spawn("djpeg", {"-dct", "int", "-nosmooth", "-pnm", "-outfile", ppm, jpeg}), 0);
        std::string ref = ReadWholeFile(ppm);
        // With -pnm djpeg writes P5 with one byte per pixel for grey pictures and P6 with three
        // for colour.
        const bool gray = ref.compare(0, 2, "P5") == 0;
        const std::string header = std::string(gray ? "P5" : "P6") + "\n61 47\n255\n";
        ASSERT_EQ(ref.compare(0, header.size(), header), 0);
        ref.erase(0, header.size());

        int64_t frames = 0;
        const std::string ours = ReadWholeFile(ReadAll(jpeg, frames));
        EXPECT_EQ(frames, 1);
        ASSERT_EQ(ours.size(), size_t(kWidth) * kHeight * 3);
        size_t mismatches = 0;
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
            // Our bytes run blue, green, red, so c = 0 is compared with ref[i * 3 + 2]. For grey
            // all three are compared with the one sample.
            for (int c = 0; c < 3; ++c) {
                // djpeg writes red, green, blue (or one grey sample).
                const char want = gray ? ref[i] : ref[i * 3 + 2 - c];
                // Counted rather than checked one by one, so a bad decode gives one failure with a
                // total instead of up to 8601.
                if (ours[i * 3 + c] != want) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

}  // namespace
