// Pull-down through the whole encoder, checked by ffprobe: 3:2 pull-down flags on film coded at
// the video rate, and inverse pull-down of a source telecined by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/video/VideoEncoder.h"
#include "tests/Library/video/CodingTestUtil.h"
#include "tests/Library/video/VideoEncoderTestUtil.h"

using namespace encoder_test;

namespace {

// Encodes film and telecined video and compares what the stream tells a decoder about field timing
// with what the encoder was asked for or wrote in its log. EncodeFrames turns a list of planar
// frames into stream bytes, TelecinedFrames has ffmpeg make the input for inverse pull-down, and
// ProbeFrames reads one field per decoded frame back through ffprobe. The frames, the config and
// the raw video share the size given here, so a change has to reach all three.
constexpr int32_t kFilmWidth = 176;
constexpr int32_t kFilmHeight = 144;

// Encodes the planar 4:2:0 frames (final pass only) and returns the stream; the encoder's log
// goes to Log when given.
std::vector<uint8_t> EncodeFrames(const TMPEGVideoEncoder_EncodeConfig& config,
                                  const std::vector<std::vector<uint8_t>>& frames,
                                  std::vector<std::u16string>* log = nullptr) {
    // Declared before the block so that it outlives the encoder; the bytes are copied out after
    // the encoder has been destroyed.
    TLargeMemoryStream stream;
    {
        TMPEGVideoEncoder encoder(&stream, config);
        if (log != nullptr)
            encoder.OnLog = [log](TMPEGBaseEncoder*, const WideString& line) {
                // The callback holds the caller's pointer, so the log must stay alive until the
                // encoder is gone, which the enclosing block ensures.
                log->push_back(line);
            };
        encoder.Start();
        for (const std::vector<uint8_t>& pixels : frames) {
            TMPEGVideoEncoder_Image image = PlanarImage(config, pixels.data());
            encoder.EncodeImage(image);
        }
        encoder.Finish();
    }
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

// ffprobe's per-frame field: one value per decoded frame.
std::vector<std::string> ProbeFrames(const std::string& file, const std::string& entry) {
    // Ask for a single field name: commas are dropped during parsing, so the values of two fields
    // would run together into one string.
    const std::string out = coding_test::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries frame=" + entry + " -of csv=p=0 '" +
        file + "' 2>/dev/null");
    std::vector<std::string> values;
    std::string line;
    for (char ch : out) {
        if (ch == '\n') {
            // Blank lines are skipped so that index i stays the i-th decoded frame.
            if (!line.empty()) values.push_back(line);
            line.clear();
        } else if (ch != '\r' && ch != ',') {
            line.push_back(ch);
        }
    }
    // Picks up a last value that has no line end after it.
    if (!line.empty()) values.push_back(line);
    return values;
}

// Four seconds of film telecined by ffmpeg to 29.97 frames/s, as planar 4:2:0 frames.
std::vector<std::vector<uint8_t>> TelecinedFrames() {
    const std::string raw = coding_test::TempPath("telecine") + ".yuv";
    // The scroll keeps the whole picture moving, so fields taken from different film pictures
    // differ. 4 seconds of film are about 96 pictures, which telecine spreads over about 120
    // frames.
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" +
                            std::to_string(kFilmWidth) + "x" + std::to_string(kFilmHeight) +
                            ":rate=24000/1001:duration=4 -vf scroll=h=0.03,telecine "
                            "-pix_fmt yuv420p -f rawvideo '" + raw + "'";
    std::vector<std::vector<uint8_t>> frames;
    // Failure yields an empty list; callers demand at least 100 frames, so it ends the test there.
    if (std::system(cmd.c_str()) != 0) return frames;
    const std::vector<uint8_t> bytes = coding_test::ReadFile(raw);
    std::remove(raw.c_str());
    const size_t frameSize = kFilmWidth * kFilmHeight * 3 / 2;
    // The bound leaves out an incomplete frame at the end of the file.
    for (size_t at = 0; at + frameSize <= bytes.size(); at += frameSize)
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameSize);
    return frames;
}

int PictureCount(const std::vector<uint8_t>& stream) {
    int count = 0;
    // Counts coded pictures by their start code. A picture whose first field is shown again still
    // counts once, as the repetition is a flag in its header.
    for (uint8_t code : StartCodes(stream)) count += code == 0x00;
    return count;
}

// Checks that film is stretched to the video rate by flags alone: 48 pictures go in, 48 come out
// of the decoder, and their flags alternate.
TEST(VideoEncoderPulldownInteropTest, FilmCodedAtVideoRateAlternatesRepeatFlags) {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, kFilmWidth, kFilmHeight);
    config.FrameRate = 1;  // 23.976 film
    config.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 48; ++n) frames.push_back(MakePicture(kFilmWidth, kFilmHeight, n));
    const std::vector<uint8_t> stream = EncodeFrames(config, frames);
    const std::string file = coding_test::TempPath("film") + ".m2v";
    coding_test::WriteFile(file, stream);

    std::string errors;
    // The decoded bytes are ignored here, only the error text counts; frames are counted through
    // ffprobe below.
    coding_test::DecodeWithFFmpeg(file, false, &errors);
    EXPECT_EQ(errors, "");
    const std::vector<std::string> repeats = ProbeFrames(file, "repeat_pict");
    ASSERT_EQ(repeats.size(), frames.size());
    // Every other film picture shows its first field a third time: 5 fields per 2 pictures.
    for (size_t i = 1; i < repeats.size(); ++i) {
        SCOPED_TRACE(i);
        // Compares neighbours rather than fixed values, so the pattern may begin with either a
        // long or a short picture.
        EXPECT_NE(repeats[i], repeats[i - 1]);
    }
    // The sequence header announces 29.97 frames/s (frame_rate_code 4).
    ASSERT_GE(stream.size(), 8u);
    ASSERT_EQ(stream[3], 0xB3);
    // The low four bits of this byte hold the rate code, the high four the aspect ratio. 48 film
    // pictures become 120 fields, or 60 frames at 29.97, which is the same 2 seconds.
    EXPECT_EQ(stream[7] & 0x0F, 4);
    std::remove(file.c_str());
}

// The summary's GOP lengths against the fields a decoder shows: each decoded frame lasts
// 2 + repeat_pict fields, and a GOP runs from one I picture to the next (no B pictures, so
// display order is coded order).
TEST(VideoEncoderPulldownInteropTest, SummaryGOPLengthsMatchTheDecodedFields) {
    struct TCase {
        const char* Name;
        uint32_t FrameRate;
        TMPEGVideoEncoder_VideoEncodeMode Mode;
    };
    const TCase cases[] = {
        {"3:2 pull-down", 1, MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown},
        {"inverse 3:2 pull-down", 4, MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown},
        {"repeat pictures", 0x20003, MPEGVideoEncoder_VideoEncodeMode_Progressive},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, kFilmWidth, kFilmHeight);
        config.FrameRate = c.FrameRate;
        config.VideoEncodeMode = c.Mode;
        config.GOP_I_FrameCount = 1;
        config.GOP_P_FrameCount = 6;
        config.GOP_B_FrameCount = 0;
        config.TopFieldFirst = true;
        std::vector<std::vector<uint8_t>> frames;
        // Inverse pull-down needs input with a real telecine pattern; the other two cases take
        // generated progressive pictures.
        if (c.Mode == MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown) {
            frames = TelecinedFrames();
            ASSERT_GE(frames.size(), 100u);
        } else {
            // 47 is 6 * 7 + 5, so the last GOP is shorter than the rest and the average differs
            // from the maximum.
            for (int n = 0; n < 47; ++n) frames.push_back(MakePicture(kFilmWidth, kFilmHeight, n));
        }
        std::vector<std::u16string> log;
        const std::vector<uint8_t> stream = EncodeFrames(config, frames, &log);
        const std::string file = coding_test::TempPath("gopfields") + ".m2v";
        coding_test::WriteFile(file, stream);
        const std::string out = coding_test::RunCommand(
            "ffprobe -v error -select_streams v:0 -show_entries frame=pict_type,repeat_pict "
            "-of compact=p=0 '" + file + "' 2>/dev/null");
        std::remove(file.c_str());

        std::vector<int> gopFields;
        int withRepeats = 0;
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            // A last line without a line end is still taken, and setting at to end + 1 then ends
            // the loop.
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(at, end - at);
            at = end + 1;
            const size_t type = line.find("pict_type=");
            const size_t repeat = line.find("repeat_pict=");
            if (type == std::string::npos || repeat == std::string::npos) continue;
            if (line[type + 10] == 'I' || gopFields.empty()) gopFields.push_back(0);
            // 12 is the length of the key, as 10 is for the type above. atoi stops at the first
            // character that is not a digit, so a following field does no harm.
            const int extra = std::atoi(line.c_str() + repeat + 12);
            withRepeats += extra > 0;
            // A frame with repeat_pict 1 lasts three fields, one with 0 lasts two.
            gopFields.back() += 2 + extra;
        }
        // Also keeps the division for the average below away from zero.
        ASSERT_GE(gopFields.size(), 3u);
        // The repeat-picture case is exempt because its repeats are coded pictures of their own,
        // which need no repeat flag.
        if (c.Mode != MPEGVideoEncoder_VideoEncodeMode_Progressive) {
            EXPECT_GT(withRepeats, 10);
        }
        int total = 0, longest = 0;
        for (int f : gopFields) {
            total += f;
            longest = std::max(longest, f);
        }
        char expected[96];
        // The text has to match the log line exactly, including the two decimals. For repeat
        // pictures, six GOPs of 28 fields and one of 20 give 188 / 7, printed as 26.86, with a
        // maximum of 28.
        std::snprintf(expected, sizeof expected,
                      "Length of GOP = Average %.2f field(s), MAX %d field(s)",
                      static_cast<double>(total) / static_cast<double>(gopFields.size()), longest);
        EXPECT_TRUE(HasLine(log, Utf8ToWide(expected))) << expected;
    }
}

TEST(VideoEncoderPulldownInteropTest, InversePulldownCodesFourPicturesOfFive) {
    const std::vector<std::vector<uint8_t>> frames = TelecinedFrames();
    ASSERT_GE(frames.size(), 100u);

    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, kFilmWidth, kFilmHeight);
    config.FrameRate = 4;  // 29.97 video
    config.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown;
    // Matches the field order that ffmpeg's telecine filter produces by default.
    config.TopFieldFirst = true;
    const std::vector<uint8_t> stream = EncodeFrames(config, frames);
    const std::string file = coding_test::TempPath("inverse") + ".m2v";
    coding_test::WriteFile(file, stream);

    std::string errors;
    coding_test::DecodeWithFFmpeg(file, false, &errors);
    EXPECT_EQ(errors, "");
    // 4 coded pictures per 5 input frames; the last film picture's third field may come out as
    // one more picture at the end of the pass.
    const int pictures = PictureCount(stream);
    // Multiplies before dividing, so only the final result is rounded down: 120 frames give 96
    // pictures, 119 give 95.
    const int expected = static_cast<int>(frames.size()) * 4 / 5;
    EXPECT_GE(pictures, expected);
    EXPECT_LE(pictures, expected + 1);
    // Repeated first fields only on progressive frames, as an interlaced sequence requires.
    const std::vector<std::string> repeats = ProbeFrames(file, "repeat_pict");
    const std::vector<std::string> interlaced = ProbeFrames(file, "interlaced_frame");
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(repeats.size(), interlaced.size());
    int repeated = 0;
    for (size_t i = 0; i < repeats.size(); ++i) {
        if (repeats[i] != "0") {
            ++repeated;
            EXPECT_EQ(interlaced[i], "0") << i;
        }
    }
    // About half of the film pictures carry a third field; for 96 pictures at least 46 must, the 2
    // being slack for an incomplete pattern at the ends.
    EXPECT_GE(repeated, pictures / 2 - 2);
    std::remove(file.c_str());
}

}  // namespace
