// The linear-PCM audio encoder: turns blocks of PCM samples into a linear-PCM elementary stream
// (LinearPCMFormat.h): the 20-byte stream header before the first frame, then frames of 1/600
// second.
//
// Configuration: stream type linear PCM, 48000 Hz, stereo or mono, 16 bits, the bit rate
// rate x bits x channels; anything else raises ELinearPCMAudioEncoderError with the encoder's
// code (stream type 0xD061302C, rate 0xD061302F, channel mode 0xD061302E, bits 0xD061303D, bit
// rate 0xD061302D). Encode takes 16-bit and float blocks of the configured rate and channel
// count; other blocks raise 0xD0613030 and are not consumed. Finish pads the last frame with
// silence; a stream without input still gets the header and one silent frame. The output stream
// is not owned; its errors pass through.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/base/Exceptions.h"
#include "Library/core/BaseEncoder.h"
#include "Library/stream/LargeStream.h"
#include "Library/wave/LinearPCMFormat.h"

VR_DECLARE_MPEG_ERROR(ELinearPCMAudioEncoderError, EMPEGAudioEncoderError);

class TLinearPCMAudioEncoder : public TMPEGBaseAudioEncoder {
  public:
    // The stream is not owned; name is not used (the factory passes an empty one).
    TLinearPCMAudioEncoder(TLargeStream* stream, const WideString& name,
                           const TMPEGAudioEncoder_EncodeConfig& config);
    ~TLinearPCMAudioEncoder() override;

    void Start() override {}
    void Finish() override;
    void GetConfig(TMPEGAudioEncoder_EncodeConfig& config) const override { config = config_; }
    int32_t GetFrameCount() const override { return frameCount_; }
    long double GetFrameRate() const override { return frameRate_; }
    void Encode(const TMPEGAudioEncoder_PCMBufferInfo& data) override;

    static void GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info);

  private:
    void ApplyConfig(const TMPEGAudioEncoder_EncodeConfig& config);
    void EncodeFrame();

    TLargeStream* stream_;
    TMPEGAudioEncoder_EncodeConfig config_;
    int32_t frameCount_ = 0;
    bool finished_ = false;
    bool headerPending_ = true;
    int32_t channels_ = 0;
    int32_t samplesPerFrame_ = 0;
    long double frameRate_ = 0;
    int32_t bitsPerSample_ = 0;
    TLinearPCMStreamHeader header_{};
    std::vector<float> frameSamples_;     // interleaved, one frame
    std::vector<int32_t> frameIntegers_;  // the same, converted
    std::vector<uint8_t> framePacked_;    // 3 bytes per sample at most
    int32_t bufferedFrames_ = 0;          // sample frames in frameSamples_
};
