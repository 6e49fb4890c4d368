// Pictures read one after another (converted on the decoder's worker while the next one
// decodes) against pictures read one at a time after a seek (converted at once): the same frames
// with the same bytes, also when the output kind changes between reads and when a seek lands
// while a picture is in flight. And the picture converter against libswscale's own packed
// output for sources of every kind.
// First: the lazy renames must be in force before any of the decoders' declarations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/avlazy/AVLazyNames.h"
#include "platform/dshow/MediaDecoder.h"
#include "platform/dshow/MediaDecoderPicture.h"
#include "tests/platform/win32/TempFolder.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using dshow::TDecodedUnit;
using dshow::TMediaDecoder;
using dshow::TOutputKind;

constexpr int kFrames = 24;

// The converter against libswscale's packed output made directly, which is what ffmpeg gives:
// whichever route a source format takes, the bytes are the same (rows bottom-up).
TEST(TPictureConverter, EqualsThePackedConversion) {
    const AVPixelFormat formats[] = {
        AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P,
        AV_PIX_FMT_NV12,    AV_PIX_FMT_YUYV422,  AV_PIX_FMT_YUV411P,     AV_PIX_FMT_YUVA420P,
        AV_PIX_FMT_GRAY8,   AV_PIX_FMT_PAL8,     AV_PIX_FMT_BGR0,        AV_PIX_FMT_BGRA,
        AV_PIX_FMT_RGB24,   AV_PIX_FMT_GBRP10LE};
    // Odd sizes reach the rows' padding and the chroma's last column; the second output size
    // makes libswscale scale as well (a frame of another size than the stream's).
    constexpr int kWidth = 67, kHeight = 23;
    av_log_set_level(AV_LOG_ERROR);  // full-range formats are reported as deprecated
    uint32_t seed = 1;
    for (const AVPixelFormat format : formats)
        for (const auto& [outWidth, outHeight] : {std::pair{kWidth, kHeight}, std::pair{50, 30}})
            for (const TOutputKind kind : {TOutputKind::RGB24, TOutputKind::RGB32}) {
                SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + " to " +
                             std::to_string(outWidth) +
                             (kind == TOutputKind::RGB24 ? " RGB24" : " RGB32"));
                AVFrame* frame = av_frame_alloc();
                frame->width = kWidth;
                frame->height = kHeight;
                frame->format = format;
                frame->colorspace = AVCOL_SPC_BT709;
                frame->color_range = AVCOL_RANGE_MPEG;
                ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
                // Noise: colours far outside the gamut, so the writers clip.
                const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
                const uint32_t depthMask = (1u << d->comp[0].depth) - 1;
                for (int p = 0; p < AV_NUM_DATA_POINTERS && frame->buf[p]; ++p) {
                    uint8_t* bytes = frame->buf[p]->data;
                    for (size_t i = 0; i < frame->buf[p]->size; ++i) {
                        seed = seed * 1664525u + 1013904223u;
                        bytes[i] = uint8_t(seed >> 24);
                    }
                    if (d->comp[0].depth > 8)
                        for (size_t i = 0; i + 1 < frame->buf[p]->size; i += 2) {
                            const uint32_t v = (bytes[i] | bytes[i + 1] << 8) & depthMask;
                            bytes[i] = uint8_t(v), bytes[i + 1] = uint8_t(v >> 8);
                        }
                }
                dshow::TPictureConverter converter(outWidth, outHeight);
                std::vector<uint8_t> got;
                converter.Convert(frame, kind, got);

                const AVPixelFormat packed =
                    kind == TOutputKind::RGB24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
                SwsContext* sws = sws_alloc_context();
                av_opt_set_int(sws, "srcw", kWidth, 0);
                av_opt_set_int(sws, "srch", kHeight, 0);
                av_opt_set_int(sws, "src_format", format, 0);
                av_opt_set_int(sws, "dstw", outWidth, 0);
                av_opt_set_int(sws, "dsth", outHeight, 0);
                av_opt_set_int(sws, "dst_format", packed, 0);
                av_opt_set_int(sws, "sws_flags",
                               SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
                ASSERT_GE(sws_init_context(sws, nullptr, nullptr), 0);
                int *inverse = nullptr, *table = nullptr;
                int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
                sws_getColorspaceDetails(sws, &inverse, &srcRange, &table, &dstRange, &brightness,
                                         &contrast, &saturation);
                sws_setColorspaceDetails(sws, sws_getCoefficients(AVCOL_SPC_BT709), 0, table,
                                         dstRange, brightness, contrast, saturation);
                AVFrame* expected = av_frame_alloc();
                expected->width = outWidth;
                expected->height = outHeight;
                expected->format = packed;
                ASSERT_EQ(av_frame_get_buffer(expected, 0), 0);
                ASSERT_GE(sws_scale_frame(sws, expected, frame), 0);
                const size_t rowBytes = size_t(outWidth) * (kind == TOutputKind::RGB24 ? 3 : 4);
                const size_t stride = (rowBytes + 3) / 4 * 4;
                ASSERT_EQ(got.size(), stride * size_t(outHeight));
                for (int y = 0; y < outHeight; ++y)
                    ASSERT_EQ(std::memcmp(got.data() + stride * size_t(outHeight - 1 - y),
                                          expected->data[0] + y * expected->linesize[0], rowBytes),
                              0)
                        << "row " << y;
                sws_freeContext(sws);
                av_frame_free(&expected);
                av_frame_free(&frame);
            }
}

class MediaDecoderPictures : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
        // B frames reorder decoding, so the pictures do not come out as the packets go in.
        path_ = temp_.File("clip.mp4");
        ASSERT_EQ(
            std::system(("ffmpeg -v error -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v " +
                         std::to_string(kFrames) + " -c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p '" +
                         path_ + "'")
                            .c_str()),
            0);
        for (TOutputKind kind : {TOutputKind::RGB24, TOutputKind::RGB32}) {
            auto& pictures = kind == TOutputKind::RGB24 ? rgb24_ : rgb32_;
            auto decoder = Open();
            ASSERT_TRUE(decoder);
            for (int i = 0; i < kFrames; ++i) {
                SCOPED_TRACE(i);
                TDecodedUnit unit;
                ASSERT_TRUE(decoder->Seek(i));
                ASSERT_TRUE(decoder->Next(unit, kind));
                ASSERT_EQ(unit.Index, i);
                pictures.push_back(unit.Bytes);
            }
        }
    }

    std::unique_ptr<TMediaDecoder> Open() {
        for (const auto& s : TMediaDecoder::Streams(path_, nullptr))
            if (s.Video) return TMediaDecoder::Open(path_, s.Index, nullptr);
        return nullptr;
    }

    TempFolder temp_;
    std::string path_;
    std::vector<std::vector<uint8_t>> rgb24_, rgb32_;  // picture i read alone after a seek
};

TEST_F(MediaDecoderPictures, StraightReadsEqualSingleReads) {
    // Each row: the output kind of every read, by its position in the stream.
    const struct {
        const char* name;
        TOutputKind (*kindAt)(int);
    } cases[] = {
        {"RGB24", [](int) { return TOutputKind::RGB24; }},
        {"RGB32", [](int) { return TOutputKind::RGB32; }},
        {"alternating", [](int i) { return i % 2 ? TOutputKind::RGB32 : TOutputKind::RGB24; }},
        {"switching once", [](int i) { return i < 10 ? TOutputKind::RGB24 : TOutputKind::RGB32; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = Open();
        ASSERT_TRUE(decoder);
        TDecodedUnit unit;
        for (int i = 0; i < kFrames; ++i) {
            SCOPED_TRACE(i);
            const TOutputKind kind = c.kindAt(i);
            ASSERT_TRUE(decoder->Next(unit, kind));
            ASSERT_EQ(unit.Index, i);
            ASSERT_EQ(unit.Count, 1);
            EXPECT_TRUE(unit.Bytes == (kind == TOutputKind::RGB24 ? rgb24_ : rgb32_)[size_t(i)]);
        }
        EXPECT_FALSE(decoder->Next(unit, TOutputKind::RGB24));
        EXPECT_FALSE(decoder->Next(unit, TOutputKind::RGB24));
    }
}

TEST_F(MediaDecoderPictures, SeeksWhileAPictureIsInFlight) {
    // Each row: frames read straight on, then the seek target and frames read from there.
    const struct {
        int before, target, after;
    } cases[] = {{5, 2, 6}, {3, 20, 4}, {kFrames, 0, 3}, {8, 9, 5}, {2, 13, kFrames - 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.target));
        auto decoder = Open();
        ASSERT_TRUE(decoder);
        TDecodedUnit unit;
        for (int i = 0; i < c.before; ++i) ASSERT_TRUE(decoder->Next(unit, TOutputKind::RGB24));
        ASSERT_TRUE(decoder->Seek(c.target));
        for (int i = c.target; i < c.target + c.after; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(decoder->Next(unit, TOutputKind::RGB24));
            ASSERT_EQ(unit.Index, i);
            EXPECT_TRUE(unit.Bytes == rgb24_[size_t(i)]);
        }
    }
}

// Sources of variable frame rate, read on the grid of the rate the decoder states: grid picture
// n is the last picture whose time, rounded to the nearest grid time, is n / rate or earlier.
// Each picture carries its number in eight blocks across its top.
class MediaDecoderVariableRate : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    }
    // Pictures numbered 0, 1, ... at 30 a second, kept by `select` and timed by `setpts` (in
    // 1/90000 s; PTS keeps each picture at its number / 30), coded with B frames.
    std::string Make(const std::string& name, double seconds, const std::string& select,
                     const std::string& setpts) {
        const std::string path = temp_.File(name);
        const std::string graph = "color=size=176x144:rate=30:duration=" + std::to_string(seconds) +
                                  ",format=yuv420p,geq=lum='if(lt(Y\\,40)\\,if(mod(floor(N/"
                                  "pow(2\\,floor(X/22)))\\,2)\\,220\\,30)\\,"
                                  "128+60*sin((X+5*N)/11))':cb=128:cr=128,select='" +
                                  select + "',settb=1/90000,setpts='" + setpts + "'";
        const std::string command =
            "ffmpeg -v error -f lavfi -i \"" + graph +
            "\" -fps_mode vfr -enc_time_base 1/90000 -video_track_timescale 90000 "
            "-c:v libx264 -bf 2 -crf 10 '" +
            path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    static int Number(const TDecodedUnit& unit) {
        // RGB24 rows bottom-up, each padded to 4 bytes; row 20 from the top, green of each block.
        const size_t stride = (176 * 3 + 3) / 4 * 4;
        const uint8_t* row = unit.Bytes.data() + stride * (143 - 20);
        int number = 0;
        for (int b = 0; b < 8; ++b) number |= (row[(b * 22 + 11) * 3 + 1] > 125) << b;
        return number;
    }
    static std::unique_ptr<TMediaDecoder> OpenVideo(const std::string& path) {
        for (const auto& s : TMediaDecoder::Streams(path, nullptr))
            if (s.Video) return TMediaDecoder::Open(path, s.Index, nullptr);
        return nullptr;
    }
    TempFolder temp_;
};

TEST_F(MediaDecoderVariableRate, PicturesTakeTheGridTimeTheirTimeRoundsTo) {
    const struct {
        const char* name;
        std::string select, setpts;
        double rate, tolerance;  // the rate the decoder must state
        // Straight reads: grid index and picture number of each picture delivered, up to the
        // first `count` of them.
        std::vector<std::pair<int, int>> straight;
        // Seeks: target, and the picture numbers delivered from there.
        std::vector<std::pair<int, std::vector<int>>> seeks;
    } cases[] = {
        // 30 a second, five a second from picture 30 to 60, 30 again: the average is 22 a
        // second, and the stated rate is 30, so that every picture of the fast stretches keeps
        // its time. Between the slow stretch's pictures the grid holds the last one.
        {"drop.mp4",
         "lt(n\\,31)+gte(n\\,60)+not(mod(n\\,6))",
         "PTS",
         30,
         0.001,
         {},
         {{40, {36, 42}}, {54, {54, 60, 61}}, {57, {54, 60}}, {29, {29, 30, 36}}}},
        // 30 a second with picture 3 early, at 2.4 / 30 s: it takes grid time 2 from picture 2,
        // and grid time 3 has no picture of its own (3 holds, and the next one delivered is 4).
        // The rate stated is the average, as the container gives it (30.27 from MP4's guess of
        // the last picture's length), which puts the first pictures at the same grid times.
        {"early.mp4",
         "1",
         "if(eq(N\\,3)\\,2.4*3000\\,N*3000)",
         30,
         0.5,
         {{0, 0}, {1, 1}, {2, 3}, {4, 4}, {5, 5}, {6, 6}},
         {{2, {3, 4}}, {3, {3, 4, 5}}, {1, {1, 3, 4}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double seconds = 3;
        const std::string path = Make(c.name, seconds, c.select, c.setpts);
        auto decoder = OpenVideo(path);
        ASSERT_TRUE(decoder);
        EXPECT_NEAR(decoder->Rate(), c.rate, c.tolerance);
        // Straight on: indices rise, each picture number appears once and in order, and every
        // picture is at the grid time its own time rounds to unless a later one took it.
        TDecodedUnit unit;
        std::vector<std::pair<int, int>> got;
        while (decoder->Next(unit, TOutputKind::RGB24))
            got.emplace_back(int(unit.Index), Number(unit));
        ASSERT_FALSE(got.empty());
        for (size_t i = 0; i < c.straight.size(); ++i) {
            ASSERT_LT(i, got.size());
            EXPECT_EQ(got[i], c.straight[i]) << "delivered " << i;
        }
        for (size_t i = 1; i < got.size(); ++i) {
            EXPECT_LT(got[i - 1].first, got[i].first) << i;
            EXPECT_LT(got[i - 1].second, got[i].second) << i;
        }
        // The last picture of the source is delivered at its own time.
        EXPECT_EQ(got.back().second, 89);
        EXPECT_EQ(got.back().first, std::llround(89 / 30.0 * decoder->Rate()));
        for (const auto& [target, numbers] : c.seeks) {
            SCOPED_TRACE("seek to " + std::to_string(target));
            ASSERT_TRUE(decoder->Seek(target));
            for (size_t i = 0; i < numbers.size(); ++i) {
                ASSERT_TRUE(decoder->Next(unit, TOutputKind::RGB24));
                EXPECT_EQ(Number(unit), numbers[i]) << i;
                // The first picture after a seek is the target's, held or its own.
                if (i == 0) EXPECT_EQ(unit.Index, target);
            }
        }
    }
}

}  // namespace
