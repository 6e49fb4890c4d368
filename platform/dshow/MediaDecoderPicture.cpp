// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include "platform/dshow/MediaDecoderPicture.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/dshow/MediaDecoderInterleave.h"

namespace dshow {

namespace {

// The fixed conversion flags of decoded pictures.
constexpr int kScaleFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

// Conversion runs in horizontal slices on this many threads (the decoder keeps its own
// setting); slice threading gives the same bytes as one thread.
int ScaleThreads() {
    static const int threads = [] {
        const unsigned n = std::thread::hardware_concurrency();
        return int(std::clamp(n, 1u, 4u));
    }();
    return threads;
}

// Whether libswscale's planar GBR output gives the very bytes of its packed output for frames
// of this format, at a fraction of the cost (the packed full-chroma writer has no vector code).
// True for colour YUV sources of any subsampling, depth and packing; not for RGB, grey or
// paletted sources, which take other routes, nor (for RGB32) for sources with alpha, whose alpha
// the packed writer keeps in the fourth byte where the planar route would put 255.
bool PlanarRouteFits(int format, TOutputKind kind) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(format));
    if (!d || d->nb_components < 3) return false;
    const uint64_t other = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                           AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT;
    if (d->flags & other) return false;
    return kind == TOutputKind::RGB24 || !(d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// Planar G, B, R rows into packed B, G, R (and 255) rows, bottom-up.
void InterleaveRows(const AVFrame* planes, bool rgb32, int32_t width, int32_t height, size_t stride,
                    uint8_t* bytes) {
    static const TInterleaveKernels kernels = InterleaveKernels();
    const TInterleaveRow row = rgb32 ? kernels.Bgr32 : kernels.Bgr24;
    for (int32_t y = 0; y < height; ++y) {
        row(planes->data[0] + ptrdiff_t(y) * planes->linesize[0],
            planes->data[1] + ptrdiff_t(y) * planes->linesize[1],
            planes->data[2] + ptrdiff_t(y) * planes->linesize[2],
            bytes + stride * size_t(height - 1 - y), width);
    }
}

// The scaler warns about the full-range "yuvj" formats: it is given the plain format with the
// source range set instead, which converts the same.
int PlainPixelFormat(int format, bool& fullRange) {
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

}  // namespace

TPictureConverter::~TPictureConverter() {
    sws_freeContext(sws_);
    av_frame_free(&planes_);
}

void TPictureConverter::Prepare(const AVFrame* f, TOutputKind kind) {
    const int packed = kind == TOutputKind::RGB32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
    const int out = PlanarRouteFits(f->format, kind) ? AV_PIX_FMT_GBRP : packed;
    if (sws_ && w_ == f->width && h_ == f->height && format_ == f->format && out_ == out &&
        space_ == f->colorspace && range_ == f->color_range)
        return;
    sws_freeContext(sws_);
    sws_ = sws_alloc_context();
    if (sws_) {
        bool fullRange = false;
        av_opt_set_int(sws_, "srcw", f->width, 0);
        av_opt_set_int(sws_, "srch", f->height, 0);
        av_opt_set_int(sws_, "src_format", PlainPixelFormat(f->format, fullRange), 0);
        if (fullRange) av_opt_set_int(sws_, "src_range", 1, 0);
        av_opt_set_int(sws_, "dstw", scaleW_, 0);
        av_opt_set_int(sws_, "dsth", scaleH_, 0);
        av_opt_set_int(sws_, "dst_format", out, 0);
        av_opt_set_int(sws_, "sws_flags", kScaleFlags, 0);
        av_opt_set_int(sws_, "threads", ScaleThreads(), 0);
        if (sws_init_context(sws_, nullptr, nullptr) < 0) {
            sws_freeContext(sws_);
            sws_ = nullptr;
        }
    }
    w_ = f->width;
    h_ = f->height;
    format_ = f->format;
    out_ = out;
    space_ = f->colorspace;
    range_ = f->color_range;
    if (!sws_) return;
    // As the scale filter does: the frame's matrix, and its range when it gives one.
    int *inv = nullptr, *table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(sws_, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                             &saturation);
    if (f->color_range != AVCOL_RANGE_UNSPECIFIED) srcRange = f->color_range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(sws_, sws_getCoefficients(f->colorspace), srcRange, table, dstRange,
                             brightness, contrast, saturation);
}

void TPictureConverter::ConvertUpright(const AVFrame* f, TOutputKind kind, std::vector<uint8_t>& bytes) {
    const bool rgb32 = kind == TOutputKind::RGB32;
    Prepare(f, kind);
    const int bits = rgb32 ? 32 : 24;
    const int stride = (bits * scaleW_ + 31) / 32 * 4;
    bytes.resize(size_t(stride) * size_t(scaleH_));
    bool converted = false;
    if (sws_ && out_ == AV_PIX_FMT_GBRP) {
        if (!planes_) {
            planes_ = av_frame_alloc();
            if (planes_) {
                planes_->width = scaleW_;
                planes_->height = scaleH_;
                planes_->format = AV_PIX_FMT_GBRP;
                if (av_frame_get_buffer(planes_, 0) < 0) av_frame_free(&planes_);
            }
        }
        converted = planes_ && sws_scale_frame(sws_, planes_, f) >= 0;
        if (converted)
            InterleaveRows(planes_, rgb32, scaleW_, scaleH_, size_t(stride), bytes.data());
    } else if (sws_) {
        const AVPixelFormat out = AVPixelFormat(out_);
        // Bottom-up rows through a frame over the caller's bytes (a buffer that frees nothing),
        // so that the slice threads write in place.
        AVFrame* dst = av_frame_alloc();
        if (dst) {
            dst->buf[0] = av_buffer_create(
                bytes.data(), int(bytes.size()), [](void*, uint8_t*) {}, nullptr, 0);
            dst->data[0] = bytes.data() + size_t(stride) * size_t(scaleH_ - 1);
            dst->linesize[0] = -stride;
            dst->width = scaleW_;
            dst->height = scaleH_;
            dst->format = out;
            converted = dst->buf[0] && sws_scale_frame(sws_, dst, f) >= 0;
            av_frame_free(&dst);
        }
    }
    if (!converted) std::fill(bytes.begin(), bytes.end(), uint8_t(0));
}

namespace {

// Bottom-up rows of `from` (w x h pixels of bpp bytes, rows padded to 4 bytes) turned clockwise
// by turn degrees into `to`, also bottom-up and padded.
void TurnPicture(const uint8_t* from, int32_t w, int32_t h, int bpp, int turn, uint8_t* to) {
    const size_t fromStride = size_t(bpp * w + 3) / 4 * 4;
    const int32_t tw = turn == 180 ? w : h, th = turn == 180 ? h : w;
    const size_t toStride = size_t(bpp * tw + 3) / 4 * 4;
    for (int32_t y = 0; y < th; ++y) {  // y and x count from the top-left of the turned picture
        uint8_t* row = to + toStride * size_t(th - 1 - y);
        for (int32_t x = 0; x < tw; ++x) {
            int32_t sx, sy;  // the same pixel in the upright picture, from its top-left
            if (turn == 90) {
                sx = y;
                sy = h - 1 - x;
            } else if (turn == 270) {
                sx = w - 1 - y;
                sy = x;
            } else {
                sx = w - 1 - x;
                sy = h - 1 - y;
            }
            const uint8_t* px = from + fromStride * size_t(h - 1 - sy) + size_t(sx) * bpp;
            std::copy(px, px + bpp, row + size_t(x) * bpp);
        }
    }
}

}  // namespace

TPictureConverter::TPictureConverter(int32_t width, int32_t height, int turn)
    : width_(width),
      height_(height),
      turn_(turn),
      scaleW_(turn == 90 || turn == 270 ? height : width),
      scaleH_(turn == 90 || turn == 270 ? width : height) {}

void TPictureConverter::Convert(const AVFrame* f, TOutputKind kind, std::vector<uint8_t>& bytes) {
    if (turn_ == 0) {
        ConvertUpright(f, kind, bytes);
        return;
    }
    ConvertUpright(f, kind, upright_);
    const int bpp = kind == TOutputKind::RGB32 ? 4 : 3;
    bytes.resize(size_t(bpp * width_ + 3) / 4 * 4 * size_t(height_));
    TurnPicture(upright_.data(), scaleW_, scaleH_, bpp, turn_, bytes.data());
}

TPicturePipeline::TPicturePipeline(int32_t width, int32_t height, int turn)
    : width_(width), height_(height), turn_(turn), converter_(width, height, turn), frame_(av_frame_alloc()) {}

TPicturePipeline::~TPicturePipeline() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    av_frame_free(&frame_);
}

void TPicturePipeline::ConvertNow(const AVFrame* frame, TOutputKind kind,
                                  std::vector<uint8_t>& bytes) {
    converter_.Convert(frame, kind, bytes);
}

void TPicturePipeline::Submit(AVFrame* frame, int64_t index, TOutputKind kind) {
    av_frame_unref(frame_);
    av_frame_move_ref(frame_, frame);
    index_ = index;
    kind_ = kind;
    busy_ = true;
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    {
        std::lock_guard guard(lock_);
        queued_ = true;
        done_ = false;
    }
    wake_.notify_all();
}

void TPicturePipeline::Wait() {
    std::unique_lock guard(lock_);
    wake_.wait(guard, [this] { return done_; });
}

void TPicturePipeline::Take(TDecodedUnit& unit, TOutputKind kind) {
    Wait();
    busy_ = false;
    if (kind != kind_) converter_.Convert(frame_, kind, bytes_);
    // The unit's old bytes become the next picture's buffer: no allocation while streaming.
    unit.Bytes.swap(bytes_);
    unit.Index = index_;
    unit.Count = 1;
    av_frame_unref(frame_);
}

void TPicturePipeline::Cancel() {
    if (!busy_) return;
    Wait();
    busy_ = false;
    av_frame_unref(frame_);
}

void TPicturePipeline::Work() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return queued_ || quit_; });
        if (quit_) return;
        queued_ = false;
        guard.unlock();
        // The caller leaves frame_, bytes_ and the converter alone until done_.
        converter_.Convert(frame_, kind_, bytes_);
        guard.lock();
        done_ = true;
        wake_.notify_all();
    }
}

}  // namespace dshow
