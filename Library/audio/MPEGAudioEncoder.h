// TMPEGAudioEncoder: the built-in MPEG-1 audio layer I and layer II encoder (constant bit rate).
//
// Accepts blocks of PCM samples at any sample rate, 8 or 16 bits, mono or stereo; converts them
// to the configured sample rate (sample and hold) and channel count; collects frames of 384
// (layer I) or 1152 (layer II) samples per channel with the header's padding sequence, and hands
// each full frame to the layer's frame encoder, whose bytes go through the bit writer onto the
// output stream.
//
// Calling order: construct -> Start -> Encode any number of times -> Finish -> destroy. The
// constructor raises EMPEGAudioEncoderError on a bad configuration; Encode raises it for a block
// it cannot convert (nothing of that block is consumed). Output-stream errors pass through.
// Finish writes at least one frame, and encodes every sample still inside the analysis filter
// bank. The stream is not owned and must outlive the encoder.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/audio/MPEGAudioFrameEncoder.h"
#include "Library/core/BaseEncoder.h"
#include "Library/stream/LargeBitStreamWriter.h"
#include "Library/stream/LargeStream.h"

class TMPEGAudioEncoder : public TMPEGBaseAudioEncoder {
  public:
    TMPEGAudioEncoder(TLargeStream* stream, const TMPEGAudioEncoder_EncodeConfig& config);
    ~TMPEGAudioEncoder() override;

    // Does nothing.
    void Start() override;
    // Encodes the samples still buffered or inside the filter bank (or one silent frame when the
    // encoder got no samples at all) and flushes the writer. Acts once.
    void Finish() override;
    void GetConfig(TMPEGAudioEncoder_EncodeConfig& config) const override;
    int32_t GetFrameCount() const override { return frameCount_; }
    // Frames per second: sample rate / samples per frame.
    long double GetFrameRate() const override { return frameRate_; }
    static void GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info);
    // Consumes one block and encodes every frame that becomes full.
    void Encode(const TMPEGAudioEncoder_PCMBufferInfo& buffer) override;

    // Samples per frame (384 or 1152) and the padding bit of the last frame written.
    int SamplesPerFrame() const { return samplesPerFrame_; }
    bool LastPadding() const { return lastPadding_; }
    // Current conversion step, in 1/1024 of an input sample frame per output sample frame.
    int32_t ConversionStep() const { return step_; }
    // Samples waiting for the next frame, and one of them (channel 0 or 1).
    int32_t BufferedCount() const { return buffered_; }
    int32_t BufferedSample(int ch, int index) const { return samples_[ch][index]; }

  private:
    void ApplyConfig(const TMPEGAudioEncoder_EncodeConfig& config);
    void SetInputRate(int32_t sampleRate);
    template <typename Convert>
    void Resample(int32_t sampleFrames, Convert convert);
    void PutSample(int32_t left, int32_t right);
    void EncodeFrame();

    TMPEGAudioEncoder_EncodeConfig config_;
    TLargeStream* stream_;
    std::unique_ptr<TLargeBitStreamWriter> writer_;
    int32_t frameCount_ = 0;
    bool finished_ = false;
    bool gotSamples_ = false;

    int layer_ = 2;
    int samplesPerFrame_ = 1152;
    int bitsPerSlot_ = 8;
    int channels_ = 2;
    mpeg_audio::TMPEGAudioFrameSetup setup_;

    // Slot timing: average slots per frame = wholeSlots_ + fraction_ / slotDenominator_. The
    // fraction and the slot lag are kept as exact multiples of 1 / slotDenominator_: a float lag
    // decides ties (a lag of exactly 0, every 7th frame at 44.1 kHz and 224 kbit/s) by rounding.
    long double frameRate_ = 0;
    int64_t fraction_ = 0;
    int64_t slotDenominator_ = 1;
    int64_t slotLag_ = 0;
    int32_t wholeSlots_ = 0;
    bool lastPadding_ = false;

    std::unique_ptr<mpeg_audio::TMPEGAudioFrameEncoder> frameEncoder_;
    int32_t samples_[2][1152] = {};
    int32_t buffered_ = 0;

    // Rate conversion: the position in 1/1024 of an input sample frame (64-bit, so that blocks of
    // 2^22 sample frames and more cannot overflow it), the step per output sample frame and the
    // last input rate seen (0 before the first block).
    int64_t position_ = 0;
    int32_t step_ = 0;
    int32_t lastInputRate_ = 0;
};
