// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include <tmmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "platform/vfw/VfwLocal.h"

namespace vfw {

namespace {

// Accurate conversion is the costliest step of reading a source; slices of one picture convert
// on up to four threads, each output row computed exactly as a single pass computes it.
thread_local int threadScaleThreads = 0;

// An override set for the calling thread wins when positive. Otherwise the processor count is
// used, looked up once and held to 1 to 4; the lower bound matters because hardware_concurrency
// may return 0.
int ScaleThreads() {
    static const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    return threadScaleThreads > 0 ? threadScaleThreads : threads;
}

// The scaler warns about the full-range "yuvj" formats: it is given the plain format with the
// source range set instead, which converts the same.
int PlainPixelFormat(int format, bool& fullRange) {
    // Set before the switch so that each full-range case can return at once; the default case
    // takes it back.
    fullRange = true;
    switch (format) {
        case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
        default: fullRange = false; return format;
    }
}

// The options go in before sws_init_context, which builds the filters from them. The caller owns
// the result and gets null when allocation or initialisation fails.
SwsContext* MakeScaler(const AVFrame* f, int width, int height, int dst) {
    SwsContext* sws = sws_alloc_context();
    if (!sws) return nullptr;
    bool fullRange = false;
    av_opt_set_int(sws, "srcw", f->width, 0);
    av_opt_set_int(sws, "srch", f->height, 0);
    av_opt_set_int(sws, "src_format", PlainPixelFormat(f->format, fullRange), 0);
    if (fullRange) av_opt_set_int(sws, "src_range", 1, 0);
    av_opt_set_int(sws, "dstw", width, 0);
    av_opt_set_int(sws, "dsth", height, 0);
    av_opt_set_int(sws, "dst_format", dst, 0);
    av_opt_set_int(sws, "sws_flags", kScaleFlags, 0);
    av_opt_set_int(sws, "threads", ScaleThreads(), 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) sws_freeContext(sws), sws = nullptr;
    return sws;
}

// Runs sws over f into dst's planes on the scaler's slice threads, then frees dst.
bool ScaleInto(SwsContext* sws, const AVFrame* f, AVFrame* dst) {
    // Without buf[0] the scaler would allocate its own buffer and the picture would never reach
    // the caller's bytes, so that case counts as failure. dst is freed on either outcome, but only
    // the local pointer is cleared: callers must not touch theirs afterwards.
    const bool ok = dst->buf[0] && sws_scale_frame(sws, dst, f) >= 0;
    av_frame_free(&dst);
    return ok;
}

// A frame over bytes the caller owns (a buffer that frees nothing).
AVFrame* BorrowedFrame(uint8_t* bytes, size_t size, int width, int height, int format) {
    // The plane pointers and row sizes are left for the caller to fill, since the planar and the
    // bottom-up packed layouts differ. The bytes must outlive the frame.
    AVFrame* dst = av_frame_alloc();
    if (!dst) return nullptr;
    dst->buf[0] = av_buffer_create(bytes, int(size), [](void*, uint8_t*) {}, nullptr, 0);
    dst->width = width;
    dst->height = height;
    dst->format = format;
    return dst;
}

}  // namespace

// Negative counts become 0, the default. A scaler already cached keeps the thread count it was
// made with, because TScaler::For does not compare it.
void SetThreadScaleThreads(int threads) { threadScaleThreads = std::max(threads, 0); }

AVCodecID VideoCodecId(uint32_t fourcc) {
    if (fourcc == MakeFourCC('C', 'D', 'V', 'C') || fourcc == MakeFourCC('c', 'd', 'v', 'c'))
        return AV_CODEC_ID_DVVIDEO;
    // The list ends with null because av_codec_get_id walks it until it meets one.
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    return av_codec_get_id(tables, fourcc);
}

// format must point to at least formatSize readable bytes. The caller owns the returned context
// and frees it with avcodec_free_context.
AVCodecContext* OpenDecoder(AVCodecID id, const BITMAPINFOHEADER* format, uint32_t formatSize) {
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec || !format || formatSize < sizeof(BITMAPINFOHEADER)) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    ctx->width = format->biWidth;
    // A negative biHeight only marks top-down rows; the decoder needs the plain size.
    ctx->height = std::abs(format->biHeight);
    ctx->codec_tag = format->biCompression;
    ctx->bits_per_coded_sample = format->biBitCount;
    ctx->thread_count = 1;
    // Codec data follows the header inside biSize (HuffYUV tables, FFV1 parameters, ...).
    const uint32_t extra = std::min(format->biSize, formatSize);
    // The smaller of the two sizes bounds the copy: with biSize 60 and formatSize 56, extra is 56
    // and 16 bytes are copied. With biSize 40, bytes after the header are not taken as codec data.
    if (extra > sizeof(BITMAPINFOHEADER)) {
        const uint32_t n = extra - uint32_t(sizeof(BITMAPINFOHEADER));
        // libavcodec requires zeroed padding after the data, because its bit readers may run past
        // the end. The padding is not counted in extradata_size, and the context frees the block.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
        if (ctx->extradata) {
            std::memcpy(ctx->extradata, reinterpret_cast<const uint8_t*>(format + 1), n);
            ctx->extradata_size = int(n);
        }
    }
    // avcodec_free_context also sets ctx to null, so a failed open returns null below.
    if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

TPictureConverter::TScaler::~TScaler() { sws_freeContext(sws); }

// Returns the cached scaler while the picture's size, format, matrix, range and the output size
// stay the same. dst is not compared, so each TScaler must serve a single output format: packed_
// is asked for BGR24 and planar_ for GBRP. The scaler stays owned here and the pointer lasts until
// the next rebuild.
SwsContext* TPictureConverter::TScaler::For(const AVFrame* f, int width, int height, int dst) {
    if (sws && w == f->width && h == f->height && fmt == f->format && space == f->colorspace &&
        range == f->color_range && outW == width && outH == height)
        return sws;
    sws_freeContext(sws);
    sws = MakeScaler(f, width, height, dst);
    // The key is stored even when MakeScaler failed; sws is null then, so the next call tries
    // again.
    w = f->width;
    h = f->height;
    fmt = f->format;
    space = f->colorspace;
    range = f->color_range;
    outW = width;
    outH = height;
    if (sws) {
        // As the scale filter does: the frame's matrix, and its range when it gives one.
        int *inv = nullptr, *table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        // The setter takes all the settings at once, so the current ones are read first and handed
        // back, apart from the source matrix and range.
        sws_getColorspaceDetails(sws, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation);
        // An unspecified range keeps what MakeScaler chose: a YUVJ420P picture stays at 1, while a
        // YUV420P picture marked JPEG goes from 0 to 1.
        if (f->color_range != AVCOL_RANGE_UNSPECIFIED) srcRange = f->color_range == AVCOL_RANGE_JPEG;
        sws_setColorspaceDetails(sws, sws_getCoefficients(f->colorspace), srcRange, table,
                                 dstRange, brightness, contrast, saturation);
    }
    return sws;
}

TPictureConverter::~TPictureConverter() { av_free(planes_); }

bool TPictureConverter::PlanarRouteFits(const AVFrame* f, int width, int height) {
    switch (f->format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUV411P:
            break;
        default:
            return false;
    }
    return f->width == width && f->height == height && width >= 16 && height >= 16;
}

// Falls back to the direct route when the picture does not fit or no planar scaler can be made.
// Once that scaler exists, a failed allocation or scale returns false instead.
bool TPictureConverter::ToBGR24(const AVFrame* f, int width, int height, uint8_t* bits) {
    if (!PlanarRouteFits(f, width, height)) return ToBGR24Direct(f, width, height, bits);
    SwsContext* sws = planar_.For(f, width, height, AV_PIX_FMT_GBRP);
    if (!sws) return ToBGR24Direct(f, width, height, bits);
    // Rows are padded to 64 bytes: a 720 x 576 picture has a pitch of 768, planes of 442368 bytes
    // and a buffer of 1327104.
    const int pitch = FFALIGN(width, 64);
    const size_t plane = size_t(pitch) * size_t(height), size = 3 * plane;
    // The buffer only grows and is reused between pictures. Its old contents are not needed, so it
    // is freed before the new allocation; a failure records size 0 so that the next call allocates
    // again.
    if (planesSize_ < size) {
        av_free(planes_);
        planes_ = static_cast<uint8_t*>(av_malloc(size));
        planesSize_ = planes_ ? size : 0;
        if (!planes_) return false;
    }
    AVFrame* dst = BorrowedFrame(planes_, size, width, height, AV_PIX_FMT_GBRP);
    if (!dst) return false;
    // GBRP keeps green, blue and red in planes 0, 1 and 2, the order in which the interleaver
    // takes them below.
    for (int i = 0; i < 3; ++i) {
        dst->data[i] = planes_ + size_t(i) * plane;
        dst->linesize[i] = pitch;
    }
    if (!ScaleInto(sws, f, dst)) return false;
    InterleaveGBRToBGR24(planes_, planes_ + plane, planes_ + 2 * plane, pitch, width, height, bits,
                         DibStride(width, 24));
    return true;
}

bool TPictureConverter::ToBGR24Direct(const AVFrame* f, int width, int height, uint8_t* bits) {
    SwsContext* sws = packed_.For(f, width, height, AV_PIX_FMT_BGR24);
    if (!sws) return false;
    const int stride = DibStride(width, 24);
    // Bottom-up rows through a frame over the caller's bytes, so that the slice threads write
    // in place.
    const size_t size = size_t(stride) * size_t(height);
    AVFrame* dst = BorrowedFrame(bits, size, width, height, AV_PIX_FMT_BGR24);
    if (!dst) return false;
    // Starting at the last row with a negative step turns the picture over. With width 5 and
    // height 4 the stride is 16, so picture row 0 lands at byte 48 and row 3 at byte 0.
    dst->data[0] = bits + size_t(stride) * size_t(height - 1);
    dst->linesize[0] = -stride;
    return ScaleInto(sws, f, dst);
}

void InterleaveGBRToBGR24Reference(const uint8_t* g, const uint8_t* b, const uint8_t* r, int pitch,
                                   int width, int height, uint8_t* bits, int stride) {
    for (int y = 0; y < height; ++y) {
        const size_t in = size_t(y) * size_t(pitch);
        // The top picture row goes to the last output row, as a bottom-up DIB needs.
        uint8_t* out = bits + size_t(height - 1 - y) * size_t(stride);
        for (int x = 0; x < width; ++x) {
            out[3 * x] = b[in + size_t(x)];
            out[3 * x + 1] = g[in + size_t(x)];
            out[3 * x + 2] = r[in + size_t(x)];
        }
    }
}

namespace {

// Sixteen pixels at a time: each 16-byte piece of the 48 output bytes gathers its blue, green
// and red bytes with one shuffle each.
__attribute__((target("ssse3"))) void InterleaveSsse3(const uint8_t* g, const uint8_t* b,
                                                      const uint8_t* r, int pitch, int width,
                                                      int height, uint8_t* bits, int stride) {
    // Output byte at belongs to channel at % 3 (blue, green, red) of pixel at / 3. Byte 0 of piece
    // 1 is at 16, so it takes green from pixel 5. The entry -128 has its top bit set, which makes
    // the shuffle write zero, so the three results can be merged with OR.
    alignas(16) static const auto masks = [] {
        std::array<std::array<std::array<int8_t, 16>, 3>, 3> m{};  // [piece][channel][byte]
        for (int piece = 0; piece < 3; ++piece)
            for (int i = 0; i < 16; ++i) {
                const int at = piece * 16 + i;
                for (int channel = 0; channel < 3; ++channel)
                    m[size_t(piece)][size_t(channel)][size_t(i)] =
                        at % 3 == channel ? int8_t(at / 3) : int8_t(-128);
            }
        return m;
    }();
    const auto mask = [&](int piece, int channel) {
        // This load needs 16-byte alignment, which the alignas on masks and the 16-byte rows
        // provide.
        return _mm_load_si128(reinterpret_cast<const __m128i*>(masks[size_t(piece)][size_t(channel)].data()));
    };
    const __m128i m[3][3] = {{mask(0, 0), mask(0, 1), mask(0, 2)},
                             {mask(1, 0), mask(1, 1), mask(1, 2)},
                             {mask(2, 0), mask(2, 1), mask(2, 2)}};
    // Only full groups of 16 take the shuffles: width 725 gives 720 here and 5 pixels for the tail
    // loop. Loads and stores therefore end within the row's pixels and leave the padding alone.
    const int whole = width & ~15;
    for (int y = 0; y < height; ++y) {
        const size_t in = size_t(y) * size_t(pitch);
        uint8_t* out = bits + size_t(height - 1 - y) * size_t(stride);
        for (int x = 0; x < whole; x += 16) {
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + in + size_t(x)));
            const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + in + size_t(x)));
            const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + in + size_t(x)));
            for (int piece = 0; piece < 3; ++piece) {
                const __m128i v = _mm_or_si128(
                    _mm_or_si128(_mm_shuffle_epi8(vb, m[piece][0]), _mm_shuffle_epi8(vg, m[piece][1])),
                    _mm_shuffle_epi8(vr, m[piece][2]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * size_t(x) + 16 * size_t(piece)), v);
            }
        }
        for (int x = whole; x < width; ++x) {
            out[3 * x] = b[in + size_t(x)];
            out[3 * x + 1] = g[in + size_t(x)];
            out[3 * x + 2] = r[in + size_t(x)];
        }
    }
}

}  // namespace

void InterleaveGBRToBGR24(const uint8_t* g, const uint8_t* b, const uint8_t* r, int pitch,
                          int width, int height, uint8_t* bits, int stride) {
    // Checked once, on the first call. InterleaveSsse3 is built for SSSE3 and must not run on a
    // processor without it.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        InterleaveSsse3(g, b, r, pitch, width, height, bits, stride);
    } else {
        InterleaveGBRToBGR24Reference(g, b, r, pitch, width, height, bits, stride);
    }
}

bool ToRepeatedYUY2(const AVFrame* f, int width, int height, uint8_t* bits) {
    int shiftX, shiftY;
    switch (f->format) {
        case AV_PIX_FMT_YUV411P:
            shiftX = 2;
            shiftY = 0;
            break;
        case AV_PIX_FMT_YUV420P:
            shiftX = 1;
            shiftY = 1;
            break;
        case AV_PIX_FMT_YUV422P:
            shiftX = 1;
            shiftY = 0;
            break;
        default:
            return false;
    }
    // A larger picture is cropped to its top left part; a smaller one would be read past its
    // planes.
    if (f->width < width || f->height < height) return false;
    // Rounding the stride to 4 bytes leaves room for the last pair of an odd width: 5 pixels give
    // 12 bytes, three groups of four.
    const int stride = DibStride(width, 16);
    for (int y = 0; y < height; ++y) {
        const uint8_t* ys = f->data[0] + ptrdiff_t(y) * f->linesize[0];
        // With 4:2:0, rows 0 and 1 both read chroma row 0; with the other layouts each row has its
        // own.
        const uint8_t* us = f->data[1] + ptrdiff_t(y >> shiftY) * f->linesize[1];
        const uint8_t* vs = f->data[2] + ptrdiff_t(y >> shiftY) * f->linesize[2];
        uint8_t* out = bits + ptrdiff_t(y) * stride;
        // Each pass writes Y, U, Y, V for two pixels. With 4:1:1, x = 0 and x = 2 both read chroma
        // sample 0 and x = 4 reads sample 1. An odd width repeats its last luma sample.
        for (int x = 0; x < width; x += 2) {
            out[0] = ys[x];
            out[1] = us[x >> shiftX];
            out[2] = x + 1 < width ? ys[x + 1] : ys[x];
            out[3] = vs[x >> shiftX];
            out += 4;
        }
    }
    return true;
}

}  // namespace vfw
