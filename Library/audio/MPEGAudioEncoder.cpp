/*
 * Takes blocks of 8-bit or 16-bit PCM or silence, converts their rate by sample and hold, and
 * collects the result in a frame buffer per channel. Whenever that buffer is full, the frame
 * encoder builds a frame and its bytes go to the stream. The constructor checks the configuration
 * and prepares the frame encoder; Encode may then be called repeatedly, since the resampling
 * position and the partly filled frame carry over. Finish pushes out the filter delay and the last
 * partial frame, so it must come last.
 */
#include "Library/audio/MPEGAudioEncoder.h"

#include <climits>
#include <cstring>
#include <string>

#include "Library/audio/MPEGAudioFrameEncoderLayer1.h"
#include "Library/audio/MPEGAudioTables.h"
#include "Library/base/Exceptions.h"

namespace {

// Zero samples fed after the last real one in Finish, so that every input sample reaches the
// subband samples that are sent: the window spans 512 samples, and a decoder needs one more
// block of 32 to put the last one out.
constexpr int kFilterBankTail = 512 + 32;

[[noreturn]] void RaiseSampleFormat(const std::string& detail) {
    throw EMPEGAudioEncoderError(Utf8ToWide("Illegal sample format: " + detail),
                                 mpeg_error::kIllegalSampleFormat2);
}

}  // namespace

TMPEGAudioEncoder::TMPEGAudioEncoder(TLargeStream* stream,
                                     const TMPEGAudioEncoder_EncodeConfig& config)
    : stream_(stream), writer_(std::make_unique<TLargeBitStreamWriter>(stream)) {
    ApplyConfig(config);
}

// Does not call Finish: samples still waiting in the frame buffer are lost unless the caller
// finished first.
TMPEGAudioEncoder::~TMPEGAudioEncoder() = default;

void TMPEGAudioEncoder::ApplyConfig(const TMPEGAudioEncoder_EncodeConfig& config) {
    config_ = config;
    // The comparison also refuses any stream type numbered above layer III.
    if (config.StreamType >= MPEGAudioEncoder_StreamType_MPEG1_Layer3) {
        throw EMPEGAudioEncoderError(mpeg_error::kLayer3NotSupported);
    }
    if (config.StreamType == MPEGAudioEncoder_StreamType_MPEG1_Layer1) {
        // Frame length is counted in slots: 4 bytes each in layer I, one byte in layer II.
        layer_ = 1;
        samplesPerFrame_ = 384;
        bitsPerSlot_ = 32;
    } else {
        layer_ = 2;
        samplesPerFrame_ = 1152;
        bitsPerSlot_ = 8;
    }
    frameRate_ = static_cast<long double>(config.SampleRate) / samplesPerFrame_;

    const int rateCode = mpeg_audio::SampleRateCode(config.SampleRate);
    if (rateCode < 0) throw EMPEGAudioEncoderError(mpeg_error::kIllegalSampleFormat);
    if (config.ChannelMode >= 4) throw EMPEGAudioEncoderError(mpeg_error::kInvalidChannelMode);
    channels_ = GetAudioChannelCount(config.ChannelMode);

    TMPEGAudioEncoder_StreamTypeInfo_BitRateList rates;
    GetAudioBitRateList(static_cast<TMPEGAudioEncoder_StreamType>(config.StreamType),
                        config.SampleRate, config.ChannelMode, config.BitsPerSample, rates);
    int bitRateIndex = -1;
    // The position in the list becomes the index given to the frame encoder, so the order of the
    // list matters. Entries below 1 cannot match, which also refuses a configured bit rate of 0.
    for (size_t i = 0; i < rates.size(); ++i) {
        if (rates[i] >= 1 && rates[i] == config.BitRate) {
            bitRateIndex = static_cast<int>(i);
            break;
        }
    }
    if (bitRateIndex < 0) throw EMPEGAudioEncoderError(mpeg_error::kIllegalBitrate);

    // These are the two-bit codes of the MPEG audio header, where 2 is reserved; an emphasis not
    // listed here falls back to 0.
    int emphasisCode = 0;
    if (config.Emphasis == audio_emphasis::k50_15us) emphasisCode = 1;
    if (config.Emphasis == audio_emphasis::kCCITTJ17) emphasisCode = 3;

    // Slots per frame = bit rate x samples per frame / (bits per slot x sample rate).
    const int64_t slotNumerator = int64_t{config.BitRate} * samplesPerFrame_;
    slotDenominator_ = int64_t{bitsPerSlot_} * config.SampleRate;
    // Layer II at 128000 bit/s and 44100 Hz: 147456000 / 352800 gives 417 whole slots and a
    // remainder of 338400, which EncodeFrame spreads over the frames as padding slots.
    wholeSlots_ = static_cast<int32_t>(slotNumerator / slotDenominator_);
    fraction_ = slotNumerator % slotDenominator_;
    // The lag stays above -slotDenominator_ and at most 0; EncodeFrame keeps it in that range.
    slotLag_ = -fraction_;

    setup_.Layer = layer_;
    setup_.SampleRate = config.SampleRate;
    setup_.BitRate = config.BitRate;
    setup_.SampleRateCode = rateCode;
    setup_.BitRateIndex = bitRateIndex;
    setup_.CRC = config.CRC;
    setup_.Private = config.Private;
    setup_.Copyright = config.Copyright;
    setup_.Original = config.Original;
    setup_.EmphasisCode = emphasisCode;
    setup_.Channels = channels_;
    setup_.ChannelMode = config.ChannelMode;
    // The channel buffers are handed over once, here. EncodeFrame later passes only padding and
    // size, so PutSample has to fill these same arrays.
    const int32_t* buffers[2] = {samples_[0], samples_[1]};
    frameEncoder_ = mpeg_audio::CreateFrameEncoder(setup_, buffers);
}

void TMPEGAudioEncoder::Start() {}

void TMPEGAudioEncoder::GetConfig(TMPEGAudioEncoder_EncodeConfig& config) const {
    config = config_;
}

void TMPEGAudioEncoder::GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info) {
    info = TMPEGAudioEncoder_SupportInfo();
    // StreamTypes and ChannelModes are bit sets in which bit n stands for value n; they have to
    // agree with what ApplyConfig accepts.
    info.StreamTypes = (1u << MPEGAudioEncoder_StreamType_MPEG1_Layer1) |
                       (1u << MPEGAudioEncoder_StreamType_MPEG1_Layer2);
    info.SampleRates = {32000, 44100, 48000};
    info.ChannelModes = 0x0F;  // stereo, joint stereo, dual channel, mono
    info.CRCMode = info.OriginalMode = info.CopyrightMode = info.PrivateMode =
        audio_flag_mode::kUser;
    info.EmphasisTypes = 0x07;
}

// Sets the input advance per output sample in units of 1/1024: 22050 Hz into 44100 Hz gives a step
// of 512, so each input sample is used twice. Repeating the previous rate keeps position_, so the
// fraction left by the last block carries on; a new rate starts again at 0.
void TMPEGAudioEncoder::SetInputRate(int32_t sampleRate) {
    if (sampleRate == lastInputRate_ && step_ > 0) return;
    // A step of 0 would never move through the block.
    const int64_t step = sampleRate > 0 ? int64_t{sampleRate} * 1024 / config_.SampleRate : 0;
    // Also catches very low rates: 43 Hz into 44100 Hz is 44032 / 44100, which truncates to 0. The
    // members change only after this check, so a refused rate leaves the previous state intact.
    if (step <= 0 || step > INT32_MAX) {
        RaiseSampleFormat("a block at " + std::to_string(sampleRate) +
                          " Hz cannot be converted to " + std::to_string(config_.SampleRate) +
                          " Hz");
    }
    lastInputRate_ = sampleRate;
    position_ = 0;
    step_ = static_cast<int32_t>(step);
}

// Both channel buffers are filled even for mono. Between calls buffered_ stays below
// samplesPerFrame_, because a full frame is encoded at once; Finish relies on this when it pads
// the rest.
void TMPEGAudioEncoder::PutSample(int32_t left, int32_t right) {
    samples_[0][buffered_] = left;
    samples_[1][buffered_] = right;
    gotSamples_ = true;
    if (++buffered_ == samplesPerFrame_) {
        EncodeFrame();
        buffered_ = 0;
    }
}

// Sample and hold: output sample frame n takes input sample frame position div 1024; the
// fraction left at the end of the block carries into the next.
template <typename Convert>
void TMPEGAudioEncoder::Resample(int32_t sampleFrames, Convert convert) {
    // With a step of 1114, a block of 2 frames ends at 2048: positions 0 and 1114 take input
    // frames 0 and 1, then 2228 stops the loop and 180 is carried over.
    const int64_t end = int64_t{sampleFrames} * 1024;
    while (position_ < end) {
        int32_t left;
        int32_t right;
        convert(position_ >> 10, left, right);
        PutSample(left, right);
        position_ += step_;
    }
    position_ -= end;
}

void TMPEGAudioEncoder::Encode(const TMPEGAudioEncoder_PCMBufferInfo& buffer) {
    const int32_t frames = buffer.SampleFrames > 0 ? buffer.SampleFrames : 0;
    const bool mono = channels_ == 1;
    // Handled before the null check because silence needs no data. It still runs through the
    // resampler, so it keeps its duration in the output.
    if (buffer.SampleFormat == pcm_format::kSilence) {
        SetInputRate(buffer.SampleRate);
        Resample(frames, [](int64_t, int32_t& l, int32_t& r) { l = r = 0; });
        return;
    }
    if (buffer.Data == nullptr) return;
    const bool knownFormat =
        buffer.SampleFormat == pcm_format::kUInt8 || buffer.SampleFormat == pcm_format::kInt16;
    if (!knownFormat || (buffer.Channels != 1 && buffer.Channels != 2)) {
        RaiseSampleFormat("format " + std::to_string(buffer.SampleFormat) + " with " +
                          std::to_string(buffer.Channels) + " channels");
    }
    // Comes after the format check, so a refused format does not disturb the resampling position.
    SetInputRate(buffer.SampleRate);

    if (buffer.SampleFormat == pcm_format::kUInt8) {
        const uint8_t* p = static_cast<const uint8_t*>(buffer.Data);
        if (buffer.Channels == 1) {
            Resample(frames, [p](int64_t i, int32_t& l, int32_t& r) {
                // Unsigned 8-bit samples are centred on 128: 0 becomes -32768 and 255 becomes
                // 32512.
                l = r = (int32_t{p[i]} - 128) * 256;
            });
        } else if (mono) {
            Resample(frames, [p](int64_t i, int32_t& l, int32_t& r) {
                // Averages both channels on the 16-bit scale in one step: 255 and 129 give (384 -
                // 256) * 128 = 16384.
                l = r = (int32_t{p[2 * i]} + p[2 * i + 1] - 256) * 128;
            });
        } else {
            Resample(frames, [p](int64_t i, int32_t& l, int32_t& r) {
                l = (int32_t{p[2 * i]} - 128) * 256;
                r = (int32_t{p[2 * i + 1]} - 128) * 256;
            });
        }
        return;
    }
    // 16-bit little-endian samples, read byte by byte: the block need not be aligned.
    const uint8_t* p = static_cast<const uint8_t*>(buffer.Data);
    // The cast through int16_t restores the sign: bytes FF FF form 65535 and become -1.
    auto at = [p](int64_t index) {
        return static_cast<int32_t>(static_cast<int16_t>(p[2 * index] | (p[2 * index + 1] << 8)));
    };
    if (buffer.Channels == 1) {
        Resample(frames, [at](int64_t i, int32_t& l, int32_t& r) { l = r = at(i); });
    } else if (mono) {
        // Integer division truncates toward zero, as the mix-down must.
        Resample(frames, [at](int64_t i, int32_t& l, int32_t& r) {
            l = r = (at(2 * i) + at(2 * i + 1)) / 2;
        });
    } else {
        Resample(frames, [at](int64_t i, int32_t& l, int32_t& r) {
            l = at(2 * i);
            r = at(2 * i + 1);
        });
    }
}

void TMPEGAudioEncoder::EncodeFrame() {
    bool padding = false;
    // Padding makes the average frame length match the bit rate. When the slots divide evenly, no
    // frame is padded.
    if (fraction_ != 0) {
        // With a fraction of 338400 and a denominator of 352800, the first frame tests -338400 -
        // 338400 + 352800 = -324000. That is not above 0, so the frame gets a padding slot and
        // -324000 becomes the new lag.
        if (slotLag_ - fraction_ + slotDenominator_ > 0) {
            slotLag_ -= fraction_;
        } else {
            padding = true;
            slotLag_ = slotLag_ - fraction_ + slotDenominator_;
        }
    }
    lastPadding_ = padding;
    const int frameBits = (wholeSlots_ + (padding ? 1 : 0)) * bitsPerSlot_;
    frameEncoder_->EncodeFrame(padding, frameBits);

    const uint8_t* data = frameEncoder_->FrameData();
    const int bytes = frameEncoder_->FrameBytes();
    int i = 0;
    // The first byte goes into the top bits of the word; the loop below writes the up to three
    // bytes left over.
    for (; i + 4 <= bytes; i += 4) {
        writer_->WriteBits((uint32_t{data[i]} << 24) | (uint32_t{data[i + 1]} << 16) |
                               (uint32_t{data[i + 2]} << 8) | data[i + 3],
                           32);
    }
    for (; i < bytes; ++i) writer_->WriteBits(data[i], 8);

    ++frameCount_;
    writer_->FlushBuffer();
    DoProgress();
}

void TMPEGAudioEncoder::Finish() {
    if (finished_) return;
    // Set before any encoding, so a second call does nothing even when a write below throws.
    finished_ = true;
    if (!gotSamples_) {
        // Every stream holds at least one frame: one zero sample, the rest filled with zeros.
        samples_[0][0] = samples_[1][0] = 0;
        buffered_ = 1;
    } else {
        // These zeros go through PutSample and may complete whole frames on the way; in layer I,
        // with 384 samples per frame, they complete at least one.
        int tail = kFilterBankTail;
        if (layer_ == 1) tail += mpeg_audio::TMPEGAudioFrameEncoder_Layer1::kHistoryLag;
        for (int i = 0; i < tail; ++i) PutSample(0, 0);
    }
    // When the tail ends exactly on a frame boundary, nothing is buffered and no extra frame is
    // written.
    if (buffered_ > 0) {
        for (int ch = 0; ch < 2; ++ch) {
            // Beyond buffered_ the arrays still hold samples of the previous frame, which would
            // otherwise be encoded again.
            std::memset(samples_[ch] + buffered_, 0,
                        (samplesPerFrame_ - buffered_) * sizeof(int32_t));
        }
        EncodeFrame();
        buffered_ = 0;
    }
    writer_->Flush();
}
