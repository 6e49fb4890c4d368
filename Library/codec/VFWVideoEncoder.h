// Compresses frames with a codec of the codec manager (or passes them through uncompressed) and
// hands each result to an output event. Codec calls run with the floating-point state saved and
// restored.
//
// Errors: EVFWVideoEncoderError "Could not initialize VFW Codec.\rThis codec can not be used for
// some reason." (the codec does not open or refuses the format) and "An error occurred when video
// was encoded." (a restart or a frame fails). No lock: one thread drives an encoder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Library/base/Exceptions.h"

VR_DECLARE_WIDE_EXCEPTION(EVFWVideoEncoderError, EWideException);

struct BITMAPINFOHEADER;
struct VcmCodec;

struct TVFWVideoEncoder_CodecInfo {
    uint32_t Handler = 0;  // FourCC; 0 = no compression
    uint32_t KeyFrameRate = 0;
    uint32_t DataRate = 0;
    uint32_t Quality = 0;  // 0..10000
    std::string State;     // the codec's state bytes (its options as text)
};

// Rate and scale of a frame rate: n/1 for whole rates, n*1000/1001 where one of those lies
// closer than the rate to 4 decimals, else rate*10000/10000.
void VFWFrameRateToRateScale(long double frameRate, uint32_t& rate, uint32_t& scale);

class TVFWVideoEncoder {
  public:
    // (data, size, flags (AVIIF_KEYFRAME), frame number)
    using TDataEvent = std::function<void(const void*, uint32_t, uint32_t, int64_t)>;
    static constexpr uint8_t kForceKey = 1, kRestartBeforeKey = 2, kRepeatPrevious = 4;

    // inputFormat: BITMAPINFOHEADER (with any palette) of inputFormatSize bytes.
    TVFWVideoEncoder(const void* inputFormat, const TVFWVideoEncoder_CodecInfo& codecInfo,
                     long double frameRate, int32_t inputFormatSize);
    virtual ~TVFWVideoEncoder();
    TVFWVideoEncoder(const TVFWVideoEncoder&) = delete;
    TVFWVideoEncoder& operator=(const TVFWVideoEncoder&) = delete;

    virtual void EncodeFrame(const void* frame, uint8_t flags);

    TDataEvent OnData;
    const TVFWVideoEncoder_CodecInfo& CodecInfo() const { return codecInfo_; }
    const std::vector<uint8_t>& OutputFormat() const { return outputFormat_; }
    const std::vector<uint8_t>& InputFormat() const { return inputFormat_; }
    uint32_t MaxFrameSize() const { return maxFrameSize_; }
    uint32_t Rate() const { return rate_; }
    uint32_t Scale() const { return scale_; }
    int64_t FrameNumber() const { return frameNumber_; }

  protected:
    virtual void DoWrite(const void* data, uint32_t size, uint32_t flags, int64_t frameNumber);

  private:
    TVFWVideoEncoder_CodecInfo codecInfo_;
    VcmCodec* compressor_ = nullptr;
    bool compressing_ = false;
    std::vector<uint8_t> inputFormat_, outputFormat_, outputBuffer_;
    int64_t frameNumber_ = 0;
    uint32_t maxFrameSize_ = 0;
    int32_t keyCountdown_ = 0;
    long double frameRate_ = 0;
    uint32_t rate_ = 0, scale_ = 1;
};

// "No compression, %dx%d %dbit", "unknown format, %dx%d %dbit" or "%s, %dx%d %dbit" with the
// codec's short name and its output size and depth.
std::string GetVideoCodecFormatText(const void* inputFormat, const TVFWVideoEncoder_CodecInfo& info);
