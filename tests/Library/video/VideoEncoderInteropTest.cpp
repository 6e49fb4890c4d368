// Whole encodes checked by outside decoders: ffmpeg (-xerror), ffprobe and mpeg2dec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Library/video/VideoEncoder.h"
#include "tests/Library/video/CodingTestUtil.h"
#include "tests/Library/video/VideoEncoderTestUtil.h"

using namespace encoder_test;

namespace {

// Runs small 176x144 encodes end to end and hands the resulting elementary stream to separate
// decoders, so a stream that only this encoder understands would not pass. A test fills a config,
// feeds pictures through Encode or an encoder it drives by hand, writes the bytes to a temporary
// file and compares error text and decoded size with the number of pictures expected. Where the
// encoder is driven by hand, it is destroyed before the memory stream is read. Some tests go on to
// check picture types, bit rate, header bits or picture quality.
constexpr int32_t kFrames = 300;
// 300 pictures at 25 per second last 12 seconds; both bit-rate checks divide by this, so the
// content they encode has to run at 25.
constexpr double kSeconds = kFrames / 25.0;

// Picture types in display order as ffprobe reports them.
std::string ProbeTypes(const std::string& file) {
    // The path is put between single quotes for the shell, so it must not contain one itself.
    // Error output is discarded, and a failed probe shows up as too few types in the caller's size
    // check.
    const std::string out = coding_test::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" + file +
        "' 2>/dev/null");
    std::string types;
    // Keeping just the three type letters drops line ends and separators, so index i of the result
    // is the i-th displayed picture.
    for (char ch : out)
        if (ch == 'I' || ch == 'P' || ch == 'B') types.push_back(ch);
    return types;
}

struct InteropCase {
    // Serves as trace label and as stem of the temporary file, so it has to be usable as a file
    // name.
    const char* name;
    bool mpeg2;
    bool interlaced;
};

}  // namespace

// Encodes the same 300 pictures as MPEG-1, progressive MPEG-2 and interlaced MPEG-2, then checks
// each stream for clean decoding, picture pattern and size.
TEST(TMPEGVideoEncoderInteropTest, CBRStreamsDecodeWithFrameCountGOPsAndRate) {
    const InteropCase cases[] = {{"mpeg1", false, false},
                                 {"mpeg2_progressive", true, false},
                                 {"mpeg2_interlaced", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMPEGVideoEncoder_EncodeConfig config = SmallConfig(c.mpeg2, 176, 144);
        if (c.interlaced) config.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Interlace;
        // Average and maximum are set equal so that the stream has one constant target, which the
        // rate check at the end measures.
        config.AvgBitRate = config.MaxBitRate = 800000;
        const TEncodeResult r = Encode(config, kFrames);
        const std::string file = coding_test::TempPath(c.name) + (c.mpeg2 ? ".m2v" : ".m1v");
        coding_test::WriteFile(file, r.Stream);

        std::string errors;
        const std::vector<uint8_t> decoded = coding_test::DecodeWithFFmpeg(file, false, &errors);
        EXPECT_EQ(errors, "");
        // A 4:2:0 picture takes 176 * 144 * 3 / 2 = 38016 bytes, so 300 of them give 11404800; a
        // dropped or doubled picture changes the total.
        EXPECT_EQ(decoded.size(), static_cast<size_t>(kFrames) * 176 * 144 * 3 / 2);
        // The second decoder is compared by output size alone, since two decoders may round the
        // inverse transform differently.
        const std::vector<uint8_t> viaMpeg2dec = coding_test::DecodeWithMpeg2dec(file, 176, 144);
        EXPECT_EQ(viaMpeg2dec.size(), decoded.size());

        // Open GOPs of 15: I B B P B B P ... in display order, every I at a multiple of 15
        // (the first GOP lacks the two leading B pictures).
        const std::string types = ProbeTypes(file);
        // Fatal on mismatch, because the pattern below is tied to the index and would report a
        // shifted mess after one missing picture.
        ASSERT_EQ(types.size(), static_cast<size_t>(kFrames));
        for (size_t i = 0; i < types.size(); ++i) {
            SCOPED_TRACE(i);
            // The test for 15 must come before the test for 3, as multiples of 15 are also
            // multiples of 3: 15 gives I, 16 and 17 give B, 18 gives P.
            const char expected = i % 15 == 0 ? 'I' : i % 3 == 0 ? 'P' : 'B';
            // The last picture is exempt. Index 299 would be a B by the pattern, but no later
            // picture follows that it could be predicted from, so its type may differ.
            if (i + 1 < types.size()) {
                EXPECT_EQ(types[i], expected);
            }
        }

        const double rate = static_cast<double>(r.Stream.size()) * 8.0 / kSeconds;
        // Three percent allows 776000 to 824000 bits/s, which over 12 seconds is 1200000 bytes
        // give or take 36000.
        EXPECT_NEAR(rate, 800000.0, 800000.0 * 0.03);
        std::remove(file.c_str());
    }
}

// Drives both passes by hand over identical pictures and measures whether the final stream lands
// on the requested average, well below the allowed peak.
TEST(TMPEGVideoEncoderInteropTest, TwoPassVBRReachesItsAverage) {
    // Camera-like content from ffmpeg's test source: detail and motion that use the bits.
    const std::string raw = coding_test::TempPath("vbr2_src") + ".yuv";
    // The exit status must be 0, so a missing ffmpeg fails here. -nostdin keeps it from reading
    // the test's own input, and -y lets it overwrite a leftover file.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i "
                           "'testsrc2=size=176x144:rate=25,format=yuv420p' -frames:v 300 "
                           "-f rawvideo '" + raw + "'").c_str()),
              0);
    const std::vector<uint8_t> source = coding_test::ReadFile(raw);
    std::remove(raw.c_str());
    const size_t frameBytes = 176 * 144 * 3 / 2;
    // The feed below addresses picture n at offset n * 38016 without a bounds check, so a short
    // file must stop the test here.
    ASSERT_EQ(source.size(), frameBytes * kFrames);

    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, 176, 144);
    config.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
    config.AvgBitRate = 600000;
    config.MaxBitRate = 1500000;
    // Stream and log are declared outside the block because the encoder holds a pointer to the one
    // and its callback a reference to the other; both must outlive it.
    TLargeMemoryStream stream;
    std::vector<std::u16string> log;
    {
        TMPEGVideoEncoder encoder(&stream, config);
        encoder.OnLog = [&](TMPEGBaseEncoder*, const WideString& line) { log.push_back(line); };
        // One lambda serves both passes, so the final pass sees the same pictures in the same
        // order as those the statistics were gathered from.
        auto feed = [&](bool analysis) {
            for (int32_t n = 0; n < kFrames; ++n) {
                TMPEGVideoEncoder_Image image = PlanarImage(config, source.data() + frameBytes * n);
                analysis ? encoder.AnalyzeImage(image) : encoder.EncodeImage(image);
            }
        };
        // The order matters: the encoder asks for analysis until FinishAnalysisPass has run, and
        // Start opens the final pass that spends the bits by those statistics.
        ASSERT_TRUE(encoder.NeedsAnalysisPass());
        encoder.StartAnalysisPass();
        feed(true);
        encoder.FinishAnalysisPass();
        EXPECT_FALSE(encoder.NeedsAnalysisPass());
        encoder.Start();
        feed(false);
        encoder.Finish();
    }
    EXPECT_TRUE(HasLine(log, u"---- 2 pass (number of pass attempted)"));
    const std::vector<uint8_t> bytes(stream.Memory(), stream.Memory() + stream.GetSize());
    const std::string file = coding_test::TempPath("vbr2") + ".m2v";
    coding_test::WriteFile(file, bytes);
    std::string errors;
    const std::vector<uint8_t> decoded = coding_test::DecodeWithFFmpeg(file, false, &errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(decoded.size(), frameBytes * kFrames);
    const double rate = static_cast<double>(bytes.size()) * 8.0 / kSeconds;
    // Five percent allows 570000 to 630000 bits/s, or about 855000 to 945000 bytes for the 12
    // seconds.
    EXPECT_NEAR(rate, 600000.0, 600000.0 * 0.05);
    std::remove(file.c_str());
}

TEST(TMPEGVideoEncoderInteropTest, SplicedPieceBetweenEncodedPicturesDecodes) {
    // The piece: a whole stream of the same format, spliced between two runs of pictures.
    const TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, 176, 144);
    // Uses the same config as the surrounding encoder, so size and format agree at both joins.
    const std::vector<uint8_t> piece = Encode(config, 20).Stream;
    TLargeMemoryStream stream;
    {
        TMPEGVideoEncoder encoder(&stream, config);
        encoder.Start();
        auto feed = [&](int32_t count) {
            for (int32_t n = 0; n < count; ++n) {
                // These pixels die at the end of each iteration, so the test relies on EncodeImage
                // being done with them when it returns.
                std::vector<uint8_t> pixels = MakePicture(config.Width, config.Height, n);
                TMPEGVideoEncoder_Image image = PlanarImage(config, pixels.data());
                encoder.EncodeImage(image);
            }
        };
        // 17 is no multiple of the 15-picture GOP, so the piece arrives in the middle of a GOP and
        // not at a natural boundary.
        feed(17);
        TMPEGVideoEncoder_Image coded;
        coded.Format = image_format::kCodedMPEG;
        // The cast is needed because piece is const while Data is not. For this format Size is the
        // length of the coded bytes, not of a picture.
        coded.Data = const_cast<uint8_t*>(piece.data());
        coded.Size = static_cast<int32_t>(piece.size());
        encoder.EncodeImage(coded);
        // The counter starts again at 0, so this run repeats the first 13 pictures of the run
        // before the piece.
        feed(13);
        encoder.Finish();
        // The single call with the piece counts for its 20 pictures: 17 + 20 + 13 = 50, although
        // EncodeImage was called just 31 times.
        EXPECT_EQ(encoder.GetEncodedFrameCount(), 50);
    }
    const std::vector<uint8_t> bytes(stream.Memory(), stream.Memory() + stream.GetSize());
    const std::string file = coding_test::TempPath("splice") + ".m2v";
    coding_test::WriteFile(file, bytes);
    std::string errors;
    const std::vector<uint8_t> decoded = coding_test::DecodeWithFFmpeg(file, false, &errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(decoded.size(), static_cast<size_t>(50) * 176 * 144 * 3 / 2);
    EXPECT_EQ(coding_test::DecodeWithMpeg2dec(file, 176, 144).size(), decoded.size());
    std::remove(file.c_str());
}

TEST(TMPEGVideoEncoderInteropTest, EveryRateModeGivesADecodableStream) {
    // Two-pass VBR is left out of this list; TwoPassVBRReachesItsAverage covers it.
    const TMPEGVideoEncoder_RateControlMode modes[] = {
        MPEGVideoEncoder_RateControlMode_CBR,          MPEGVideoEncoder_RateControlMode_VBR_Manual,
        MPEGVideoEncoder_RateControlMode_VBR_Auto,     MPEGVideoEncoder_RateControlMode_CQ,
        MPEGVideoEncoder_RateControlMode_Realtime_CBR, MPEGVideoEncoder_RateControlMode_Realtime_CQ};
    for (const auto mode : modes) {
        for (const bool mpeg2 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " MPEG-"
                                            << (mpeg2 ? 2 : 1));
            TMPEGVideoEncoder_EncodeConfig config = SmallConfig(mpeg2, 176, 144);
            config.RateControlMode = mode;
            config.AvgBitRate = 700000;
            // The two constant-rate modes get a maximum equal to the average, the other four get
            // headroom up to 1500000.
            config.MaxBitRate = mode == MPEGVideoEncoder_RateControlMode_CBR ||
                                        mode == MPEGVideoEncoder_RateControlMode_Realtime_CBR
                                    ? 700000
                                    : 1500000;
            const TEncodeResult r = Encode(config, 40);
            EXPECT_EQ(r.EncodedFrames, 40);
            // The same name serves all twelve encodes, so the file is removed at the end of each
            // round.
            const std::string file = coding_test::TempPath("mode") + ".mpv";
            coding_test::WriteFile(file, r.Stream);
            std::string errors;
            const std::vector<uint8_t> decoded = coding_test::DecodeWithFFmpeg(file, false, &errors);
            EXPECT_EQ(errors, "");
            EXPECT_EQ(decoded.size(), static_cast<size_t>(40) * 176 * 144 * 3 / 2);
            std::remove(file.c_str());
        }
    }
}

TEST(TMPEGVideoEncoderInteropTest, HalfRateSourceIsFilledWithRepeatPictures) {
    for (const bool mpeg2 : {false, true}) {
        SCOPED_TRACE(mpeg2 ? "MPEG-2" : "MPEG-1");
        TMPEGVideoEncoder_EncodeConfig config = SmallConfig(mpeg2, 176, 144);
        config.FrameRate = 0x20003;  // 12.5 pictures/s: coded at 25 with every picture shown twice
        const TEncodeResult r = Encode(config, 40);
        const std::string file = coding_test::TempPath("repeat") + ".mpv";
        coding_test::WriteFile(file, r.Stream);
        std::string errors;
        const std::vector<uint8_t> decoded = coding_test::DecodeWithFFmpeg(file, false, &errors);
        EXPECT_EQ(errors, "");
        // 40 pictures go in and 80 come out, because a repeat is a coded picture of its own and
        // not a display flag. That makes 80 * 38016 = 3041280 bytes.
        EXPECT_EQ(decoded.size(), static_cast<size_t>(80) * 176 * 144 * 3 / 2);
        EXPECT_EQ(coding_test::DecodeWithMpeg2dec(file, 176, 144).size(), decoded.size());
        std::remove(file.c_str());
    }
}

TEST(TMPEGVideoEncoderInteropTest, NewMatricesOfAnIPictureAreAnnouncedInItsSequenceHeader) {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, 176, 144);
    // Puts a sequence header before each GOP; the second GOP needs one to carry its new matrices.
    config.GOP_SeqHeaderInterval = 1;
    TLargeMemoryStream stream;
    {
        TMPEGVideoEncoder encoder(&stream, config);
        encoder.Start();
        for (int32_t n = 0; n < 30; ++n) {
            std::vector<uint8_t> pixels = MakePicture(config.Width, config.Height, n);
            TMPEGVideoEncoder_Image image = PlanarImage(config, pixels.data());
            // The image is built afresh for each picture, so the request for new matrices is made
            // once, yet pictures 22 and 29 below must be coded with them too.
            if (n == 15) {  // the second GOP's I picture
                image.NewMatrices = 1;
                std::fill(image.IntraMatrix, image.IntraMatrix + 64, uint8_t{32});
                // MPEG-2 requires 8 as the first value of an intra matrix; the non-intra matrix
                // has no such rule.
                image.IntraMatrix[0] = 8;
                std::fill(image.NonIntraMatrix, image.NonIntraMatrix + 64, uint8_t{24});
            }
            encoder.EncodeImage(image);
        }
        encoder.Finish();
    }
    const std::vector<uint8_t> bytes(stream.Memory(), stream.Memory() + stream.GetSize());
    // load_intra_quantiser_matrix is bit 1 of the eighth byte after the sequence header code.
    std::vector<int> loadIntra;
    // The bound keeps the read at i + 11 inside the buffer. Between start code and flag lie 12 +
    // 12 + 4 + 4 + 18 + 1 + 10 + 1 = 62 bits, which is 7 bytes and 6 bits, hence byte i + 11
    // shifted right by 1.
    for (size_t i = 0; i + 12 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3)
            loadIntra.push_back((bytes[i + 11] >> 1) & 1);
    }
    // 30 pictures in GOPs of 15 make two headers. The first must not load a matrix, as the change
    // comes with picture 15.
    ASSERT_EQ(loadIntra.size(), 2u);
    EXPECT_EQ(loadIntra[0], 0);
    EXPECT_EQ(loadIntra[1], 1);
    const std::string file = coding_test::TempPath("matrices") + ".m2v";
    coding_test::WriteFile(file, bytes);
    std::string errors;
    const std::vector<uint8_t> decoded = coding_test::DecodeWithFFmpeg(file, false, &errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(decoded.size(), static_cast<size_t>(30) * 176 * 144 * 3 / 2);
    // The pictures coded with the new matrices must look like their sources: a decoder that
    // used other matrices than the coder would show gross errors.
    for (const int32_t n : {15, 22, 29}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> source = MakePicture(176, 144, n);
        // Decoded pictures lie in display order, each starting with its 25344 luma bytes; the loop
        // below compares those and leaves chroma out.
        const uint8_t* picture = decoded.data() + static_cast<size_t>(n) * 176 * 144 * 3 / 2;
        double sse = 0;
        for (size_t i = 0; i < 176 * 144; ++i) {
            const double diff = static_cast<double>(picture[i]) - source[i];
            sse += diff * diff;
        }
        // The floor of 1e-9 avoids a division by zero when the pictures are identical; the result
        // is then about 138 dB.
        const double psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(sse / (176 * 144), 1e-9));
        // 28 dB corresponds to a mean squared error of about 103, or roughly 10 levels per pixel.
        EXPECT_GT(psnr, 28.0);
    }
    std::remove(file.c_str());
}
