/*
 * Collects 16-bit or float PCM into frames of fixed length, converts them to integers and writes
 * them in the packed linear-PCM layout. Encode stores samples as floats in frameSamples_ and calls
 * EncodeFrame when the frame is full; EncodeFrame writes the stream header once, then scales,
 * limits, rounds and packs. Finish pads and writes what is left. ApplyConfig must have sized the
 * buffers first, which the constructor sees to.
 */
#include "Library/wave/LinearPCMAudioEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/base/CPUFeatures.h"

namespace {

constexpr int32_t kRate = 48000;

// Largest and smallest sample of a width, as scale factors of a float sample.
struct Range {
    long double scale;
    long double low;
    long double high;
};
// The upper limit is one below the scale because two's complement has no positive counterpart to
// its lowest value: 16 bits run from -32768 to 32767.
Range RangeOf(int32_t bits) {
    switch (bits) {
        case 20:
            return {524288.0L, -524288.0L, 524287.0L};
        case 24:
            return {8388608.0L, -8388608.0L, 8388607.0L};
        default:
            return {32768.0L, -32768.0L, 32767.0L};
    }
}

}  // namespace

TLinearPCMAudioEncoder::TLinearPCMAudioEncoder(TLargeStream* stream, const WideString&,
                                               const TMPEGAudioEncoder_EncodeConfig& config)
    : stream_(stream), config_(config) {
    ApplyConfig(config);
}

TLinearPCMAudioEncoder::~TLinearPCMAudioEncoder() = default;

void TLinearPCMAudioEncoder::GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info) {
    info = TMPEGAudioEncoder_SupportInfo{};
    info.StreamTypes = 1u << MPEGAudioEncoder_StreamType_LinearPCM;
    info.SampleRates = {kRate};
    info.ChannelModes = (1u << audio_channel_mode::kStereo) | (1u << audio_channel_mode::kMono);
    info.BitsPerSample = {16};
    info.CRCMode = info.OriginalMode = info.CopyrightMode = info.PrivateMode =
        audio_flag_mode::kForcedOff;
    info.EmphasisTypes = 0;
}

// All checks come before the buffers are sized, so a refused configuration raises out of the
// constructor with nothing allocated for frames.
void TLinearPCMAudioEncoder::ApplyConfig(const TMPEGAudioEncoder_EncodeConfig& config) {
    config_ = config;
    headerPending_ = true;
    if (config.StreamType != MPEGAudioEncoder_StreamType_LinearPCM) {
        throw ELinearPCMAudioEncoderError(mpeg_error::kLayer3NotSupported);
    }
    if (config.SampleRate != kRate) {
        throw ELinearPCMAudioEncoderError(mpeg_error::kIllegalSampleFormat);
    }
    if (config.ChannelMode != audio_channel_mode::kStereo &&
        config.ChannelMode != audio_channel_mode::kMono) {
        throw ELinearPCMAudioEncoderError(mpeg_error::kInvalidChannelMode);
    }
    if (config.BitsPerSample != 16) {
        throw ELinearPCMAudioEncoderError(mpeg_error::kInvalidQuantizationBits);
    }
    TMPEGAudioEncoder_StreamTypeInfo_BitRateList rates;
    GetAudioBitRateList(MPEGAudioEncoder_StreamType_LinearPCM, config.SampleRate,
                        config.ChannelMode, config.BitsPerSample, rates);
    // The bit rate follows from the other settings and is no free choice: the list must hold
    // exactly one entry, and the configuration must name it.
    if (rates.size() != 1 || rates[0] != config.BitRate) {
        throw ELinearPCMAudioEncoderError(mpeg_error::kIllegalBitrate);
    }

    channels_ = GetAudioChannelCount(config.ChannelMode);
    bitsPerSample_ = config.BitsPerSample;
    // At 1/600 second per frame, 48000 Hz gives 80 sample frames and a frame rate of 600. Stereo
    // then needs 160 samples and 480 bytes of packing space, of which 16-bit samples fill 320.
    samplesPerFrame_ = LinearPCMFrameSampleFrames(config.SampleRate);
    frameRate_ = static_cast<long double>(config.SampleRate) / samplesPerFrame_;
    const size_t samples = static_cast<size_t>(samplesPerFrame_) * channels_;
    frameSamples_.assign(samples, 0.0f);
    frameIntegers_.assign(samples, 0);
    framePacked_.assign(samples * 3, 0);
    header_ = MakeLinearPCMStreamHeader(static_cast<uint8_t>(bitsPerSample_),
                                        static_cast<uint32_t>(config.SampleRate),
                                        static_cast<uint8_t>(channels_));
}

// A wrong rate or channel count raises even for an empty block, whereas the sample format is
// looked at only once the block is known to hold data. Since all checks precede the loop, a
// refused block leaves the buffer untouched.
void TLinearPCMAudioEncoder::Encode(const TMPEGAudioEncoder_PCMBufferInfo& data) {
    if (data.SampleRate != config_.SampleRate || data.Channels != channels_) {
        throw ELinearPCMAudioEncoderError(mpeg_error::kIllegalSampleFormat2);
    }
    if (data.SampleFrames <= 0) return;
    // A block without samples is ignored, as the MPEG audio encoder does.
    if (data.Data == nullptr) return;
    if (data.SampleFormat != pcm_format::kInt16 && data.SampleFormat != pcm_format::kFloat32) {
        throw ELinearPCMAudioEncoderError(mpeg_error::kIllegalSampleFormat2);
    }
    for (int32_t frame = 0; frame < data.SampleFrames; ++frame) {
        float* out = frameSamples_.data() + static_cast<size_t>(bufferedFrames_) * channels_;
        const size_t first = static_cast<size_t>(frame) * channels_;
        if (data.SampleFormat == pcm_format::kInt16) {
            const auto* in = static_cast<const int16_t*>(data.Data) + first;
            // Dividing by a power of two is exact in float, so scaling by 32768 in EncodeFrame
            // brings back the same 16-bit value.
            for (int32_t c = 0; c < channels_; ++c) out[c] = in[c] / 32768.0f;
        } else {
            const auto* in = static_cast<const float*>(data.Data) + first;
            std::copy(in, in + channels_, out);
        }
        // The count restarts before the frame is written, so that an output error cannot
        // leave the buffer overfull.
        if (++bufferedFrames_ == samplesPerFrame_) {
            bufferedFrames_ = 0;
            EncodeFrame();
        }
    }
}

void TLinearPCMAudioEncoder::EncodeFrame() {
    // The flag is cleared after the write, so if the stream raises, the header is still due before
    // the next frame.
    if (headerPending_) {
        stream_->WriteBuffer(header_.data(), kLinearPCMHeaderSize);
        headerPending_ = false;
    }
    const Range range = RangeOf(bitsPerSample_);
    for (size_t i = 0; i < frameSamples_.size(); ++i) {
        // A NaN sample (float input is taken as given) becomes silence rather than undefined.
        const float sample = std::isnan(frameSamples_[i]) ? 0.0f : frameSamples_[i];
        // At 16 bits, 0.5 gives 16384, and 1.0 gives 32768, which is limited to 32767. NaN has to
        // be gone by now, because clamp would let it through.
        const long double x = std::clamp(sample * range.scale, range.low, range.high);
        frameIntegers_[i] = RoundOff(x);
    }
    // Packing works on pairs of sample frames, so samplesPerFrame_ must be even for the whole
    // frame to be written.
    const int32_t bytes = PackLinearPCMSamples(frameIntegers_.data(), samplesPerFrame_, channels_,
                                               bitsPerSample_, framePacked_.data());
    stream_->WriteBuffer(framePacked_.data(), bytes);
    // Counted after the write, so a frame the stream refused is not included.
    ++frameCount_;
}

void TLinearPCMAudioEncoder::Finish() {
    if (finished_) return;
    // Set before anything is written, so a second call does nothing even if the last frame raised
    // an error.
    finished_ = true;
    // One silent sample frame is enough here; the padding below fills the rest and EncodeFrame
    // adds the header.
    if (frameCount_ == 0 && bufferedFrames_ == 0) {
        std::fill_n(frameSamples_.begin(), channels_, 0.0f);
        bufferedFrames_ = 1;
    }
    if (bufferedFrames_ > 0) {
        // Clears what the previous frame left behind the buffered samples: with 50 of 80 sample
        // frames buffered, 50 to 79 become silence.
        std::fill(frameSamples_.begin() + static_cast<ptrdiff_t>(bufferedFrames_) * channels_,
                  frameSamples_.end(), 0.0f);
        bufferedFrames_ = 0;
        EncodeFrame();
    }
}
