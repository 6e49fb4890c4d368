// The outside AC-3 encoder library, built over libavcodec's AC-3 encoder.
//
// The caller chooses the sample rate, coding mode and frame-size code of every frame. At
// 44.1 kHz the caller alternates the even code and the odd (one word longer) one; libavcodec
// paces its padding the same way from the start of a stream, and a frame whose length is not the
// one the requested code gives is reported as a failure rather than passed on.
#include "platform/ac3enc/DolbySub.h"

#include <algorithm>
#include <cstring>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace {

// The kbit/s of each pair of frame-size codes (code >> 1).
constexpr int kBitRatesKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kSampleRates[3] = {48000, 44100, 32000};

enum Error : int16_t {
    kOk = 0,
    kBadCommand = 1,
    kBadParameters = 2,
    kEncoderUnavailable = 3,
    kEncodeFailed = 4,
    kWrongFrameSize = 5,
};

// 16-bit words of one frame for a sample-rate code and frame-size code.
int FrameWords(int rateCode, int frameSizeCode) {
    const int kbps = kBitRatesKbps[frameSizeCode >> 1];
    switch (rateCode) {
        case 0:
            return kbps * 2;
        case 2:
            return kbps * 3;
        default:
            return kbps * 1000 * 1536 / (44100 * 16) + (frameSizeCode & 1);
    }
}

struct Settings {
    int rateCode = -1;
    int codingMode = -1;
    bool lowFrequency = false;
    int bitRateIndex = -1;
    bool operator==(const Settings&) const = default;
};

struct Encoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    Settings settings;
    int64_t nextPts = 0;
    // The plane that each channel slot goes to, -1 when the mode has no such channel.
    int planeOfSlot[kDolbySubChannelSlots] = {-1, -1, -1, -1, -1, -1};

    // The library may be unloaded with an encoder open: its resources go with it.
    ~Encoder() { Close(); }

    void Close() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
        settings = Settings{};
        nextPts = 0;
    }

    bool Open(const Settings& s) {
        Close();
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
        if (codec == nullptr) return false;
        context = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (context == nullptr || frame == nullptr || packet == nullptr) return false;

        // libavcodec has no dual-channel (1+1) mode; such input is coded as stereo, with the
        // two channels kept apart (below).
        uint64_t mask = 0;
        std::fill(std::begin(planeOfSlot), std::end(planeOfSlot), -1);
        switch (s.codingMode) {
            case 1:
                mask = AV_CH_LAYOUT_MONO;
                planeOfSlot[ac3_slot::kCentre] = 0;
                break;
            case 0:
            case 2:
                mask = AV_CH_LAYOUT_STEREO;
                planeOfSlot[ac3_slot::kLeft] = 0;
                planeOfSlot[ac3_slot::kRight] = 1;
                break;
            case 7:
                // Planes in libavcodec's order: FL FR FC (LFE) SL SR.
                mask = s.lowFrequency ? AV_CH_LAYOUT_5POINT1 : AV_CH_LAYOUT_5POINT0;
                planeOfSlot[ac3_slot::kLeft] = 0;
                planeOfSlot[ac3_slot::kRight] = 1;
                planeOfSlot[ac3_slot::kCentre] = 2;
                planeOfSlot[ac3_slot::kLeftSurround] = s.lowFrequency ? 4 : 3;
                planeOfSlot[ac3_slot::kRightSurround] = s.lowFrequency ? 5 : 4;
                if (s.lowFrequency) planeOfSlot[ac3_slot::kLowFrequency] = 3;
                break;
            default:
                return false;
        }
        AVChannelLayout layout{};
        if (av_channel_layout_from_mask(&layout, mask) < 0) return false;
        context->sample_rate = kSampleRates[s.rateCode];
        context->bit_rate = int64_t{kBitRatesKbps[s.bitRateIndex]} * 1000;
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        if (av_channel_layout_copy(&context->ch_layout, &layout) < 0) return false;
        if (s.codingMode == 0) {
            // Dual channel carries two programmes: coupling would give each one the other's
            // high bands, and rematrixing would spread one's coding noise into the other.
            // (An encoder without these options codes each channel on its own anyway.)
            av_opt_set_int(context, "channel_coupling", 0, AV_OPT_SEARCH_CHILDREN);
            av_opt_set_int(context, "stereo_rematrixing", 0, AV_OPT_SEARCH_CHILDREN);
        }
        if (avcodec_open2(context, codec, nullptr) < 0) return false;
        if (context->frame_size != kDolbySubSamplesPerFrame) return false;

        frame->nb_samples = kDolbySubSamplesPerFrame;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = context->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &layout) < 0) return false;
        if (av_frame_get_buffer(frame, 0) < 0) return false;
        settings = s;
        return true;
    }
};

Encoder g_encoder;
TDolbySubStatus g_status;

int16_t EncodeFrame(const TDolbySubEncodeParams& params) {
    if (params.Tag != kDolbySubParamsTag || params.Channels == nullptr ||
        params.Strides == nullptr || params.Output == nullptr) {
        return kBadParameters;
    }
    Settings s;
    s.rateCode = params.ModeWord >> 12;
    s.codingMode = params.ModeWord & 7;
    s.lowFrequency = (params.ModeWord & kDolbySubModeLowFrequencyOn) != 0;
    const int frameSizeCode = params.FrameSizeWord >> 8;
    s.bitRateIndex = frameSizeCode >> 1;
    if (s.rateCode > 2 || frameSizeCode > 37 ||
        (s.codingMode != 0 && s.codingMode != 1 && s.codingMode != 2 && s.codingMode != 7)) {
        return kBadParameters;
    }
    if (s.lowFrequency && s.codingMode != 7) return kBadParameters;
    if ((frameSizeCode & 1) && s.rateCode != 1) return kBadParameters;

    if (!(g_encoder.settings == s) || g_encoder.context == nullptr) {
        if (!g_encoder.Open(s)) {
            g_encoder.Close();
            return kEncoderUnavailable;
        }
    }
    if (av_frame_make_writable(g_encoder.frame) < 0) return kEncodeFailed;
    for (int slot = 0; slot < kDolbySubChannelSlots; ++slot) {
        const int plane = g_encoder.planeOfSlot[slot];
        if (plane < 0) continue;
        const double* in = params.Channels[slot];
        const int stride = params.Strides[slot];
        if (in == nullptr || stride < 1) return kBadParameters;
        auto* out = reinterpret_cast<float*>(g_encoder.frame->extended_data[plane]);
        for (int i = 0; i < kDolbySubSamplesPerFrame; ++i) {
            out[i] = static_cast<float>(in[static_cast<ptrdiff_t>(i) * stride]);
        }
    }
    g_encoder.frame->pts = g_encoder.nextPts;
    g_encoder.nextPts += kDolbySubSamplesPerFrame;

    if (avcodec_send_frame(g_encoder.context, g_encoder.frame) < 0) return kEncodeFailed;
    if (avcodec_receive_packet(g_encoder.context, g_encoder.packet) < 0) return kEncodeFailed;
    const int bytes = g_encoder.packet->size;
    const int words = bytes / 2;
    if ((bytes & 1) || words != FrameWords(s.rateCode, frameSizeCode) ||
        words > kDolbySubOutputWords) {
        av_packet_unref(g_encoder.packet);
        return kWrongFrameSize;
    }
    const uint8_t* data = g_encoder.packet->data;
    for (int i = 0; i < words; ++i) {
        params.Output[i] = static_cast<uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
    }
    av_packet_unref(g_encoder.packet);
    g_status.WordCount = static_cast<int16_t>(words);
    return kOk;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dolby_sub(TDolbySubResult* result,
                                                                 TDolbySubCommand command) {
    g_status = TDolbySubStatus{};
    switch (command.Command) {
        case kDolbySubCommandOpen:
            g_encoder.Close();
            break;
        case kDolbySubCommandEncode:
            g_status.Error =
                command.Params == nullptr
                    ? int16_t{kBadParameters}
                    : EncodeFrame(*static_cast<TDolbySubEncodeParams*>(command.Params));
            break;
        default:
            g_status.Error = kBadCommand;
            break;
    }
    if (g_status.Error != kOk) g_status.WordCount = 0;
    if (result != nullptr) {
        std::memset(result, 0, sizeof(*result));
        result->Status = &g_status;
    }
}
