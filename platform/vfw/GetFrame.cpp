// The frame decompressor: decodes a stream read through its IAVIStream with any libavcodec
// decoder, also those that reorder frames. Frame n is the n-th picture the decoder gives out
// when fed from the stream's start; after a jump, decoding restarts at the key frame at or before
// n and counts from there (a decoder drops what refers to pictures before its first key frame).
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/vfw/VfwLocal.h"

namespace {

class TGetFrame final : public IGetFrame {
  public:
    explicit TGetFrame(IAVIStream* stream) : stream_(stream) { stream_->AddRef(); }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    bool Open();
    void* GetFrame(LONG pos) override;

  private:
    ~TGetFrame() override {
        avcodec_free_context(&ctx_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        stream_->Release();
    }
    void Restart(LONG from);
    // Feeds the next sample; false at the end of the stream (the decoder is then drained).
    bool Feed();

    uint32_t refs_ = 1;
    IAVIStream* stream_;
    AVISTREAMINFOW info_{};
    std::vector<uint8_t> format_;
    std::vector<uint8_t> dib_;  // BITMAPINFOHEADER + bottom-up BGR24 bits
    std::vector<uint8_t> data_;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    vfw::TPictureConverter convert_;
    bool raw_ = false;
    bool topDown_ = false;  // raw rows stored top-down
    int width_ = 0, height_ = 0;
    LONG feed_ = 0;         // next sample to feed
    std::deque<LONG> fed_;  // non-empty samples fed whose pictures are still to come
    LONG last_ = -1;        // sample of the last picture out of the decoder
    bool started_ = false;
    LONG held_ = -1;  // picture in dib_
    bool drained_ = false;
};

}  // namespace

bool TGetFrame::Open() {
    if (stream_->Info(&info_, sizeof info_) != AVIERR_OK || info_.fccType != streamtypeVIDEO)
        return false;
    LONG size = 0;
    if (stream_->ReadFormat(0, nullptr, &size) != AVIERR_OK ||
        size < LONG(sizeof(BITMAPINFOHEADER)))
        return false;
    format_.resize(size_t(size));
    if (stream_->ReadFormat(0, format_.data(), &size) != AVIERR_OK) return false;
    BITMAPINFOHEADER bi;
    std::memcpy(&bi, format_.data(), sizeof bi);
    width_ = bi.biWidth;
    height_ = std::abs(bi.biHeight);
    if (width_ <= 0 || height_ <= 0 || width_ > 16384 || height_ > 16384) return false;
    raw_ = bi.biCompression == BI_RGB && bi.biBitCount == 24;
    topDown_ = bi.biHeight < 0;
    if (!raw_) {
        AVCodecID id = vfw::VideoCodecId(bi.biCompression);
        if (id == AV_CODEC_ID_NONE) id = vfw::VideoCodecId(info_.fccHandler);
        ctx_ = vfw::OpenDecoder(id, reinterpret_cast<const BITMAPINFOHEADER*>(format_.data()),
                                uint32_t(format_.size()));
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!ctx_ || !frame_ || !packet_) return false;
    }
    BITMAPINFOHEADER out{};
    out.biSize = sizeof out;
    out.biWidth = width_;
    out.biHeight = height_;
    out.biPlanes = 1;
    out.biBitCount = 24;
    out.biSizeImage = uint32_t(vfw::DibStride(width_, 24) * height_);
    dib_.assign(sizeof out + out.biSizeImage, 0);
    std::memcpy(dib_.data(), &out, sizeof out);
    return true;
}

void TGetFrame::Restart(LONG from) {
    avcodec_flush_buffers(ctx_);
    feed_ = from;
    fed_.clear();
    last_ = from - 1;
    started_ = true;
    drained_ = false;
}

bool TGetFrame::Feed() {
    while (feed_ < LONG(info_.dwLength)) {
        LONG bytes = 0, samples = 0;
        if (stream_->Read(feed_, 1, nullptr, 0, &bytes, &samples) != AVIERR_OK) return false;
        ++feed_;
        if (bytes <= 0) continue;
        fed_.push_back(feed_ - 1);
        data_.resize(size_t(bytes) + AV_INPUT_BUFFER_PADDING_SIZE);
        std::fill(data_.begin() + bytes, data_.end(), 0);
        if (stream_->Read(feed_ - 1, 1, data_.data(), bytes, &bytes, &samples) != AVIERR_OK)
            return false;
        packet_->data = data_.data();
        packet_->size = bytes;
        // A packet the decoder rejects is passed over; the pictures counted come from the rest.
        avcodec_send_packet(ctx_, packet_);
        return true;
    }
    if (!drained_) {
        drained_ = true;
        avcodec_send_packet(ctx_, nullptr);
        return true;
    }
    return false;
}

void* TGetFrame::GetFrame(LONG pos) {
    if (pos < 0 || pos >= LONG(info_.dwLength)) return nullptr;
    if (pos == held_) return dib_.data();
    uint8_t* bits = dib_.data() + sizeof(BITMAPINFOHEADER);
    if (raw_) {
        LONG bytes = 0, samples = 0;
        const LONG want = LONG(dib_.size() - sizeof(BITMAPINFOHEADER));
        if (stream_->Read(pos, 1, nullptr, 0, &bytes, &samples) != AVIERR_OK || bytes < want)
            return nullptr;
        data_.resize(size_t(bytes));
        if (stream_->Read(pos, 1, data_.data(), bytes, &bytes, &samples) != AVIERR_OK)
            return nullptr;
        if (topDown_) {
            const size_t stride = size_t(vfw::DibStride(width_, 24));
            for (int r = 0; r < height_; ++r)
                std::memcpy(bits + stride * size_t(height_ - 1 - r),
                            data_.data() + stride * size_t(r), stride);
        } else {
            std::memcpy(bits, data_.data(), size_t(want));
        }
        held_ = pos;
        return dib_.data();
    }
    // An empty chunk shows the picture before it.
    const LONG shown = stream_->FindSample(pos, FIND_ANY | FIND_PREV);
    if (shown < 0) return nullptr;
    if (shown == held_) return dib_.data();
    pos = shown;
    if (!started_ || pos <= last_ || pos > last_ + 64) {
        LONG key = stream_->FindSample(pos, FIND_KEY | FIND_PREV);
        if (key < 0) key = 0;
        if (!started_ || pos <= last_ || key > last_) Restart(key);
    }
    for (;;) {
        const int got = avcodec_receive_frame(ctx_, frame_);
        if (got == AVERROR(EAGAIN)) {
            if (!Feed()) return nullptr;
            continue;
        }
        if (got < 0) return nullptr;
        // Pictures come out in display order; a decoder that reorders gives one a sample, so
        // the k-th picture belongs to the k-th sample fed.
        if (fed_.empty()) {
            ++last_;
        } else {
            last_ = fed_.front();
            fed_.pop_front();
        }
        if (last_ >= pos) {
            const bool ok = convert_.ToBGR24(frame_, width_, height_, bits);
            av_frame_unref(frame_);
            if (!ok) return nullptr;
            held_ = last_;
            return dib_.data();
        }
        av_frame_unref(frame_);
    }
}

IGetFrame* AVIStreamGetFrameOpen(IAVIStream* stream, const BITMAPINFOHEADER* wanted) {
    if (!stream) return nullptr;
    if (wanted && (wanted->biCompression != BI_RGB || wanted->biBitCount != 24)) return nullptr;
    auto* g = new TGetFrame(stream);
    if (!g->Open()) {
        g->Release();
        return nullptr;
    }
    return g;
}

HRESULT AVIStreamGetFrameClose(IGetFrame* getFrame) {
    if (getFrame) getFrame->Release();
    return AVIERR_OK;
}
