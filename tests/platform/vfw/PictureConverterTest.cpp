// The decompressors' picture conversion: the planar route must give exactly the bytes of the
// single-pass packed conversion, for every kind and size it takes.
// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "platform/vfw/VfwLocal.h"

namespace {

struct FrameDeleter {
    // av_frame_free nulls the pointer it is given, which here is only the deleter's local copy.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Noise with many samples at the ends of the range, where rounding and clipping differ first.
FramePtr NoiseFrame(AVPixelFormat format, int width, int height, AVColorRange range,
                    AVColorSpace space, std::mt19937& rng) {
    FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = width;
    f->height = height;
    f->color_range = range;
    f->colorspace = space;
    // Format, width and height must be set before this call, because they decide the size of the
    // planes; an alignment of 0 leaves the choice to the library.
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    // Walks whole buffers instead of visible rows, so row padding holds noise too. About a quarter
    // of the bytes become 0 or 255 in equal shares, and the rest take any value.
    for (int i = 0; i < AV_NUM_DATA_POINTERS && f->buf[i]; ++i)
        for (size_t k = 0; k < f->buf[i]->size; ++k)
            f->buf[i]->data[k] = rng() % 4 == 0 ? (rng() % 2 ? 0 : 255) : uint8_t(rng());
    return f;
}

TEST(PictureConverter, PlanarRouteGivesThePackedBytes) {
    struct Case {
        AVPixelFormat format;
        int width, height;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUVJ420P, 720, 480}, {AV_PIX_FMT_YUV420P, 352, 288},
        {AV_PIX_FMT_YUV420P, 33, 17},    {AV_PIX_FMT_YUVJ422P, 720, 480},
        {AV_PIX_FMT_YUV422P, 721, 23},   {AV_PIX_FMT_YUV444P, 18, 16},
        {AV_PIX_FMT_YUVJ444P, 64, 31},   {AV_PIX_FMT_YUV411P, 720, 480},
        {AV_PIX_FMT_YUV411P, 37, 19},    {AV_PIX_FMT_YUV420P, 16, 16},
        // Kinds and sizes the planar route leaves to the packed one.
        {AV_PIX_FMT_YUV420P, 40, 8},     {AV_PIX_FMT_YUV410P, 64, 16},
        {AV_PIX_FMT_YUYV422, 50, 20},    {AV_PIX_FMT_GRAY8, 20, 20},
    };
    // A fixed seed makes a failure repeatable. The generator runs on through all cases, so adding
    // or reordering one changes the noise of those after it.
    std::mt19937 rng(2718);
    // The bytes must not depend on the number of scaling threads. The setting outlives the
    // converter, which is why the test sets it to 0 at the end.
    for (const int threads : {1, 3}) {
        vfw::SetThreadScaleThreads(threads);
        // One converter for every case, so that its scalers are remade as the pictures change.
        vfw::TPictureConverter converter;
        for (const Case& c : cases) {
            for (const AVColorRange range : {AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_JPEG, AVCOL_RANGE_MPEG}) {
                // Tying the colour space to the range brings in a second conversion matrix without
                // another loop.
                const AVColorSpace space = range == AVCOL_RANGE_MPEG ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
                SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " +
                             std::to_string(c.width) + "x" + std::to_string(c.height) +
                             " range " + std::to_string(int(range)) + " threads " +
                             std::to_string(threads));
                const FramePtr f = NoiseFrame(c.format, c.width, c.height, range, space, rng);
                // Rows are padded to a multiple of 4 bytes: a width of 33 needs 33 * 3 = 99 bytes
                // and takes 100.
                const size_t size = size_t(vfw::DibStride(c.width, 24)) * size_t(c.height);
                // The row padding starts alike in both, so that a write past a row shows too.
                std::vector<uint8_t> routed(size, 0x5A), direct(size, 0x5A);
                ASSERT_TRUE(converter.ToBGR24(f.get(), c.width, c.height, routed.data()));
                ASSERT_TRUE(converter.ToBGR24Direct(f.get(), c.width, c.height, direct.data()));
                size_t differing = 0;
                // Counting the differences keeps a failure message to one number; a 720x480
                // picture has 1036800 bytes to print otherwise.
                for (size_t i = 0; i < size; ++i) differing += routed[i] != direct[i];
                EXPECT_EQ(0u, differing);
            }
        }
    }
    vfw::SetThreadScaleThreads(0);
}

TEST(PictureConverter, PlanarRouteOnlyForSameSizePlanarPictures) {
    struct Case {
        AVPixelFormat format;
        int frameWidth, frameHeight, width, height;
        bool fits;
    };
    // The accepted and refused cases lie close together: 16x16 fits, while a width of 15 or a
    // height of 8 does not. Scaling 720x480 to 352x240 is refused, as are 4:1:0 chroma, 10-bit
    // samples and NV12, which keeps both chroma components in one plane.
    for (const Case& c : {Case{AV_PIX_FMT_YUVJ420P, 720, 480, 720, 480, true},
                          Case{AV_PIX_FMT_YUV422P, 16, 16, 16, 16, true},
                          Case{AV_PIX_FMT_YUV422P, 15, 480, 15, 480, false},
                          Case{AV_PIX_FMT_YUV420P, 720, 8, 720, 8, false},
                          Case{AV_PIX_FMT_YUV420P, 720, 480, 352, 240, false},
                          Case{AV_PIX_FMT_YUV410P, 720, 480, 720, 480, false},
                          Case{AV_PIX_FMT_YUV420P10LE, 720, 480, 720, 480, false},
                          Case{AV_PIX_FMT_NV12, 720, 480, 720, 480, false}}) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " +
                     std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight));
        // The frame has no picture buffers, so the answer has to come from its description alone,
        // without reading samples.
        AVFrame f{};
        f.format = c.format;
        f.width = c.frameWidth;
        f.height = c.frameHeight;
        EXPECT_EQ(c.fits, vfw::TPictureConverter::PlanarRouteFits(&f, c.width, c.height));
    }
}

TEST(PictureConverter, InterleaveWritesBottomUpRowsAndKeepsPadding) {
    // The pitch of 4 leaves one unused byte after each 3-sample plane row, and the stride of 12
    // leaves three after the 9 bytes of an output row. The zeros in the planes must therefore
    // never reach the output, and the 0xEE filler must survive.
    const int width = 3, height = 2, pitch = 4, stride = vfw::DibStride(width, 24);
    const uint8_t g[] = {1, 2, 3, 0, 4, 5, 6, 0};
    const uint8_t b[] = {11, 12, 13, 0, 14, 15, 16, 0};
    const uint8_t r[] = {21, 22, 23, 0, 24, 25, 26, 0};
    std::vector<uint8_t> bits(size_t(stride) * height, 0xEE);
    vfw::InterleaveGBRToBGR24(g, b, r, pitch, width, height, bits.data(), stride);
    // The top row comes last in a bottom-up picture.
    const std::vector<uint8_t> expected = {14, 4, 24, 15, 5, 25, 16, 6, 26, 0xEE, 0xEE, 0xEE,
                                           11, 1, 21, 12, 2, 22, 13, 3, 23, 0xEE, 0xEE, 0xEE};
    // The first samples of the top row, g 1, b 11 and r 21, appear as 11, 1, 21 at offset 12, the
    // start of the second output row.
    EXPECT_EQ(expected, bits);
}

TEST(PictureConverter, InterleaveMatchesItsReferenceAtEveryWidth) {
    std::mt19937 rng(31);
    // The widths lie on and around multiples of 16, so whole blocks and leftovers both occur, as
    // in 33 = 2 * 16 + 1.
    for (const int width : {1, 5, 15, 16, 17, 31, 32, 33, 47, 48, 63, 720, 721}) {
        SCOPED_TRACE(width);
        // The pitch is the width rounded up to a multiple of 64: 33 gives 64 and 720 gives 768.
        const int height = 3, pitch = (width + 63) / 64 * 64, stride = vfw::DibStride(width, 24);
        std::vector<uint8_t> planes(size_t(3 * pitch * height));
        for (uint8_t& v : planes) v = uint8_t(rng());
        // The planes lie back to back in the order g, b, r. At width 33 each takes 64 * 3 = 192
        // bytes, so they start at 0, 192 and 384.
        const uint8_t* g = planes.data();
        const uint8_t* b = g + pitch * height;
        const uint8_t* r = b + pitch * height;
        // The second buffer is a copy of the first, so both hold the same filler and the
        // comparison covers the row padding as well.
        std::vector<uint8_t> fast(size_t(stride) * height, 0x33), plain(fast);
        vfw::InterleaveGBRToBGR24(g, b, r, pitch, width, height, fast.data(), stride);
        vfw::InterleaveGBRToBGR24Reference(g, b, r, pitch, width, height, plain.data(), stride);
        EXPECT_EQ(plain, fast);
    }
}

}  // namespace
