// The AC-3 sound plug-in over libavcodec's AC-3 encoder: every 1536 sample frames of interleaved
// 16-bit PCM become one AC-3 frame. libavcodec has no dual-channel (1+1) coding, so dual channel
// is coded as stereo, each channel on its own. The decoding entries are not offered and report
// failure.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/soundac3/SoundPlugin.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

// Offers an AC-3 encoder as C functions working on opaque handles. EncodeOpen sets up an Encoder
// and records it in a locked set; Encode collects PCM until a frame is full, then converts and
// compresses it into a byte queue, which EncodeGetData drains. EncodeClose takes the handle out of
// the set and deletes the object. GetPluginInfo2 hands the entry points to the host in one record.
// The macro gives the functions unmangled names and keeps them visible in the shared library.
#define VR_SOUND_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Negative, so callers can tell it from a valid count of 0 bytes.
constexpr int32_t kFailure = -1;
constexpr int kSampleRates[3] = {48000, 44100, 32000};

class Encoder {
  public:
    // The libav free functions accept null pointers, so this also cleans up after an Open that
    // stopped halfway.
    ~Encoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }

    // Meant to be called once per object. On false, whatever was already allocated stays in the
    // members for the destructor.
    bool Open(const TSoundPluginEncodeParams& p) {
        // These ranges keep the lookups in the sample-rate and bit-rate tables below within
        // bounds.
        if (p.SampleRateCode < 0 || p.SampleRateCode > 2 || p.BitRateIndex < 0 ||
            p.BitRateIndex > 15 || p.OutputBufferSize < 1) {
            return false;
        }
        int kbps = 0;
        uint64_t mask = 0;
        switch (p.ChannelCoding) {
            case 1:
                kbps = kSoundPluginAC3BitRatesKbps[0][p.BitRateIndex];
                mask = AV_CH_LAYOUT_MONO;
                channels_ = 1;
                break;
            case 0:
            case 2:
                kbps = kSoundPluginAC3BitRatesKbps[1][p.BitRateIndex];
                mask = AV_CH_LAYOUT_STEREO;
                channels_ = 2;
                break;
            default:
                return false;
        }
        // A zero in the table marks a rate not offered for that channel count: index 4 is 64
        // kbit/s in mono but refused for two channels.
        if (kbps == 0) return false;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
        if (codec == nullptr) return false;
        context_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) return false;
        AVChannelLayout layout{};
        if (av_channel_layout_from_mask(&layout, mask) < 0) return false;
        context_->sample_rate = kSampleRates[p.SampleRateCode];
        context_->bit_rate = int64_t{kbps} * 1000;
        // Planar float: one separate plane per channel, which is how EncodeFrame fills the frame.
        context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        if (av_channel_layout_copy(&context_->ch_layout, &layout) < 0) return false;
        if (p.ChannelCoding == 0) {
            // Dual channel carries two programmes: coupling would give each one the other's
            // high bands, and rematrixing would spread one's coding noise into the other.
            av_opt_set_int(context_, "channel_coupling", 0, AV_OPT_SEARCH_CHILDREN);
            av_opt_set_int(context_, "stereo_rematrixing", 0, AV_OPT_SEARCH_CHILDREN);
        }
        if (avcodec_open2(context_, codec, nullptr) < 0) return false;
        // EncodeFrame submits exactly this many samples per channel, so an encoder wanting another
        // size cannot be used.
        if (context_->frame_size != kSoundPluginFrameSamples) return false;
        frame_->nb_samples = kSoundPluginFrameSamples;
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = context_->sample_rate;
        if (av_channel_layout_copy(&frame_->ch_layout, &layout) < 0) return false;
        // The buffer size is derived from the sample count, format and layout, so those must be
        // set first.
        if (av_frame_get_buffer(frame_, 0) < 0) return false;
        pcm_.reserve(static_cast<size_t>(kSoundPluginFrameSamples) * channels_);
        return true;
    }

    // Takes whole samples only; a trailing odd byte is not consumed.
    int32_t Encode(const void* data, int32_t bytes) {
        if (bytes < 0 || (data == nullptr && bytes > 0)) return kFailure;
        const int32_t samples = bytes / 2;
        const auto* in = static_cast<const uint8_t*>(data);
        // Counts values over all channels: 3072 for stereo, which is 12288 bytes of input per
        // frame.
        const size_t frameValues = static_cast<size_t>(kSoundPluginFrameSamples) * channels_;
        for (int32_t i = 0; i < samples; ++i) {
            int16_t v;
            // Copying the two bytes avoids requiring the caller's buffer to be aligned for
            // int16_t.
            std::memcpy(&v, in + 2 * static_cast<size_t>(i), 2);
            pcm_.push_back(v);
            // Samples short of a full frame wait in pcm_ for the next call. If a frame fails, the
            // output of frames finished earlier in the call stays queued.
            if (pcm_.size() == frameValues && !EncodeFrame()) return kFailure;
        }
        // Seven input bytes hold three whole samples, so 6 is returned.
        return samples * 2;
    }

    int32_t GetData(void* buffer, int32_t size) {
        if (buffer == nullptr || size < 0) return kFailure;
        // The size was checked for being negative above, so its conversion to size_t cannot turn
        // into a huge value.
        const int32_t n = static_cast<int32_t>(std::min<size_t>(output_.size(), size));
        std::copy_n(output_.begin(), n, static_cast<uint8_t*>(buffer));
        // Bytes handed out leave the queue, and frame boundaries are not kept: with 1000 bytes
        // waiting, reads of 600 return 600 and then 400.
        output_.erase(output_.begin(), output_.begin() + n);
        return n;
    }

  private:
    bool EncodeFrame() {
        // The encoder may still hold a reference to the previous frame's buffer; this gives the
        // frame its own copy in that case. It must come before the plane pointers are taken.
        if (av_frame_make_writable(frame_) < 0) return false;
        for (int ch = 0; ch < channels_; ++ch) {
            auto* plane = reinterpret_cast<float*>(frame_->extended_data[ch]);
            for (int i = 0; i < kSoundPluginFrameSamples; ++i) {
                // Picks one channel out of the interleaved samples: in stereo, i = 1 and ch = 1
                // reads value 3. The division maps -32768 to -1.0 and 32767 to just under 1.0.
                plane[i] = pcm_[static_cast<size_t>(i) * channels_ + ch] / 32768.0f;
            }
        }
        // Emptied before anything can fail in the encoder: Encode tests for an exact size, so a
        // buffer left full would grow past it and never match again.
        pcm_.clear();
        // Timestamps count sample frames: 0, 1536, 3072 and so on.
        frame_->pts = nextPts_;
        nextPts_ += kSoundPluginFrameSamples;
        if (avcodec_send_frame(context_, frame_) < 0) return false;
        // One frame in, one frame out: the AC-3 encoder holds nothing back.
        if (avcodec_receive_packet(context_, packet_) < 0) return false;
        // The packet's bytes must be copied before the unref, which releases them.
        output_.insert(output_.end(), packet_->data, packet_->data + packet_->size);
        av_packet_unref(packet_);
        return true;
    }

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int channels_ = 0;
    int64_t nextPts_ = 0;
    std::vector<int16_t> pcm_;
    std::deque<uint8_t> output_;
};

// Live handles: anything else handed in is refused rather than followed.
std::mutex g_lock;
// Owns the encoders between EncodeOpen and EncodeClose.
std::set<Encoder*> g_encoders;

// The lock covers only the lookup, so different handles can encode at the same time. The returned
// pointer stays valid only until EncodeClose, which is why one handle belongs to one thread.
Encoder* Find(TSoundPluginHandle handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto* e = reinterpret_cast<Encoder*>(handle);
    return g_encoders.count(e) != 0 ? e : nullptr;
}

}  // namespace

VR_SOUND_EXPORT int32_t GetPluginStatus(int32_t) { return kFailure; }

VR_SOUND_EXPORT TSoundPluginHandle EncodeOpen(uintptr_t, const TSoundPluginEncodeParams* params,
                                              int32_t paramsSize, uintptr_t) {
    // The size must match exactly, which rejects a caller built with another parameter layout.
    if (params == nullptr || paramsSize != static_cast<int32_t>(sizeof *params)) return 0;
    auto encoder = std::make_unique<Encoder>();
    if (!encoder->Open(*params)) return 0;
    // Locked only once Open has succeeded, so setting up a codec does not hold up calls on other
    // handles.
    std::lock_guard<std::mutex> guard(g_lock);
    Encoder* e = encoder.release();
    g_encoders.insert(e);
    return reinterpret_cast<TSoundPluginHandle>(e);
}

VR_SOUND_EXPORT int32_t Encode(TSoundPluginHandle handle, const void* pcm, int32_t bytes) {
    Encoder* e = Find(handle);
    return e != nullptr ? e->Encode(pcm, bytes) : kFailure;
}

VR_SOUND_EXPORT int32_t EncodeGetData(TSoundPluginHandle handle, void* buffer, int32_t size) {
    Encoder* e = Find(handle);
    return e != nullptr ? e->GetData(buffer, size) : kFailure;
}

// Erasing and deleting happen under one lock, so a second close of the same handle gets kFailure.
// Find cannot be called here while the guard is held, because it locks the same non-recursive
// mutex.
VR_SOUND_EXPORT int32_t EncodeClose(TSoundPluginHandle handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto* e = reinterpret_cast<Encoder*>(handle);
    if (g_encoders.erase(e) == 0) return kFailure;
    delete e;
    return 0;
}

// 0 is the "no handle" value, matching a failed EncodeOpen.
VR_SOUND_EXPORT TSoundPluginHandle DecodeOpen(const char*, uintptr_t) { return 0; }
VR_SOUND_EXPORT int32_t GetWaveFormat(TSoundPluginHandle, void*, int32_t) { return kFailure; }
VR_SOUND_EXPORT int32_t SetSeekPoint(TSoundPluginHandle, int64_t) { return kFailure; }
VR_SOUND_EXPORT int32_t Decode(TSoundPluginHandle, void*, int32_t) { return kFailure; }
VR_SOUND_EXPORT int32_t DecodeClose(TSoundPluginHandle) { return kFailure; }
VR_SOUND_EXPORT int32_t DecodePostData(TSoundPluginHandle, const void*, int32_t) {
    return kFailure;
}
VR_SOUND_EXPORT int32_t ShowAbout(uintptr_t) { return kFailure; }

VR_SOUND_EXPORT int32_t GetPluginInfo2(TSoundPluginInfo2* info) {
    // The caller states its record size, checked before any slot is written so that a differently
    // sized record is left untouched.
    if (info == nullptr || info->Size != kSoundPluginInfoSize) return kFailure;
    info->Version = 2;
    info->GetPluginStatus = GetPluginStatus;
    info->DecodeOpen = DecodeOpen;
    info->GetWaveFormat = GetWaveFormat;
    info->DecodePostData = DecodePostData;
    info->SetSeekPoint = SetSeekPoint;
    info->Decode = Decode;
    info->DecodeClose = DecodeClose;
    info->EncodeOpen = EncodeOpen;
    info->EncodeGetData = EncodeGetData;
    info->Encode = Encode;
    info->EncodeClose = EncodeClose;
    return 0;
}
