#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "platform/vfw/VfwLocal.h"

namespace vfw {

namespace {

// Accurate conversion is the costliest step of reading a source; slices of one picture convert
// on up to four threads, each output row computed exactly as a single pass computes it.
thread_local int threadScaleThreads = 0;

int ScaleThreads() {
    static const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    return threadScaleThreads > 0 ? threadScaleThreads : threads;
}

SwsContext* MakeScaler(const AVFrame* f, int width, int height) {
    SwsContext* sws = sws_alloc_context();
    if (!sws) return nullptr;
    av_opt_set_int(sws, "srcw", f->width, 0);
    av_opt_set_int(sws, "srch", f->height, 0);
    av_opt_set_int(sws, "src_format", f->format, 0);
    av_opt_set_int(sws, "dstw", width, 0);
    av_opt_set_int(sws, "dsth", height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGR24, 0);
    av_opt_set_int(sws, "sws_flags", kScaleFlags, 0);
    av_opt_set_int(sws, "threads", ScaleThreads(), 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) sws_freeContext(sws), sws = nullptr;
    return sws;
}

}  // namespace

void SetThreadScaleThreads(int threads) { threadScaleThreads = std::max(threads, 0); }

AVCodecID VideoCodecId(uint32_t fourcc) {
    if (fourcc == MakeFourCC('C', 'D', 'V', 'C') || fourcc == MakeFourCC('c', 'd', 'v', 'c'))
        return AV_CODEC_ID_DVVIDEO;
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    return av_codec_get_id(tables, fourcc);
}

AVCodecContext* OpenDecoder(AVCodecID id, const BITMAPINFOHEADER* format, uint32_t formatSize) {
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec || !format || formatSize < sizeof(BITMAPINFOHEADER)) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    ctx->width = format->biWidth;
    ctx->height = std::abs(format->biHeight);
    ctx->codec_tag = format->biCompression;
    ctx->bits_per_coded_sample = format->biBitCount;
    ctx->thread_count = 1;
    // Codec data follows the header inside biSize (HuffYUV tables, FFV1 parameters, ...).
    const uint32_t extra = std::min(format->biSize, formatSize);
    if (extra > sizeof(BITMAPINFOHEADER)) {
        const uint32_t n = extra - uint32_t(sizeof(BITMAPINFOHEADER));
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
        if (ctx->extradata) {
            std::memcpy(ctx->extradata, reinterpret_cast<const uint8_t*>(format + 1), n);
            ctx->extradata_size = int(n);
        }
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

TPictureConverter::~TPictureConverter() { sws_freeContext(sws_); }

bool TPictureConverter::ToBGR24(const AVFrame* f, int width, int height, uint8_t* bits) {
    if (!sws_ || w_ != f->width || h_ != f->height || fmt_ != f->format ||
        space_ != f->colorspace || range_ != f->color_range || outW_ != width || outH_ != height) {
        sws_freeContext(sws_);
        sws_ = MakeScaler(f, width, height);
        w_ = f->width;
        h_ = f->height;
        fmt_ = f->format;
        space_ = f->colorspace;
        range_ = f->color_range;
        outW_ = width;
        outH_ = height;
        if (sws_) {
            // As the scale filter does: the frame's matrix, and its range when it gives one.
            int *inv = nullptr, *table = nullptr;
            int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
            sws_getColorspaceDetails(sws_, &inv, &srcRange, &table, &dstRange, &brightness,
                                     &contrast, &saturation);
            if (f->color_range != AVCOL_RANGE_UNSPECIFIED)
                srcRange = f->color_range == AVCOL_RANGE_JPEG;
            sws_setColorspaceDetails(sws_, sws_getCoefficients(f->colorspace), srcRange, table,
                                     dstRange, brightness, contrast, saturation);
        }
    }
    if (!sws_) return false;
    const int stride = DibStride(width, 24);
    // Bottom-up rows through a frame over the caller's bytes (a buffer that frees nothing), so
    // that the slice threads write in place.
    AVFrame* dst = av_frame_alloc();
    if (!dst) return false;
    const size_t size = size_t(stride) * size_t(height);
    dst->buf[0] = av_buffer_create(bits, int(size), [](void*, uint8_t*) {}, nullptr, 0);
    dst->data[0] = bits + size_t(stride) * size_t(height - 1);
    dst->linesize[0] = -stride;
    dst->width = width;
    dst->height = height;
    dst->format = AV_PIX_FMT_BGR24;
    const bool ok = dst->buf[0] && sws_scale_frame(sws_, dst, f) >= 0;
    av_frame_free(&dst);
    return ok;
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
    if (f->width < width || f->height < height) return false;
    const int stride = DibStride(width, 16);
    for (int y = 0; y < height; ++y) {
        const uint8_t* ys = f->data[0] + ptrdiff_t(y) * f->linesize[0];
        const uint8_t* us = f->data[1] + ptrdiff_t(y >> shiftY) * f->linesize[1];
        const uint8_t* vs = f->data[2] + ptrdiff_t(y >> shiftY) * f->linesize[2];
        uint8_t* out = bits + ptrdiff_t(y) * stride;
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
