// The AC-3 (Dolby Digital) audio encoder over an outside AC-3 encoder library, and the
// process-wide binding of that library.
//
// The library is a shared object loaded by name (LoadLibraryA) that exports dolby_sub
// (platform/ac3enc/DolbySub.h). Only one encoder uses it at a time: a second encoder that tries to
// open it while the first is open fails with "Dolby Digital encoder is already in use.". The
// library stays loaded while any encoder holds it and is unloaded at program end.
//
// Configuration: stream type AC-3; 48000, 44100 or 32000 Hz; stereo, dual channel, mono, or 5.1
// (channel mode 9, samples in the order L, R, C, LFE, Ls, Rs); a bit rate of the AC-3 table for
// the channel count. Blocks of silence, 16-bit or float samples are gathered into frames of 1536
// sample frames; blocks of ready AC-3 frames (format 256) are written as they are. At 44.1 kHz
// frames alternate between the two sizes of their bit rate so that the average rate is kept.
// Errors: EDolbyAC3AudioEncoderError with the encoder's codes, the sample-rate error as
// EMPEGAudioEncoderError; a frame the library does not produce raises instead of being dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/base/Exceptions.h"
#include "Library/core/BaseEncoder.h"
#include "Library/stream/LargeStream.h"

VR_DECLARE_MPEG_ERROR(EDolbyAC3AudioEncoderError, EMPEGAudioEncoderError);

// The failure code of the library binding (E_FAIL).
constexpr uint32_t kAC3EncoderFailure = 0x80004005;
// The library built with the program (platform/ac3enc): "VrAC3.dll", found as libVrAC3.so.
extern const char* const kAC3EncoderAdapterLibraryName;
// The channel mode of 5.1 (six channels).
constexpr uint8_t kAC3ChannelMode51 = 9;

// Loads the library when no encoder holds it (a later name is ignored while it is loaded) and
// counts one more holder. False, with nothing held, when it cannot be loaded or lacks dolby_sub.
bool AcquireAC3EncoderLibrary(const std::string& name);
// One holder less; the last one unloads the library.
void ReleaseAC3EncoderLibrary();
// The name an encoder created with an empty name uses; empty (the default) means
// kAC3EncoderAdapterLibraryName.
void SetAC3EncoderDefaultLibraryName(const std::string& name);
std::string GetAC3EncoderDefaultLibraryName();

class TDolbyAC3AudioEncoder : public TMPEGBaseAudioEncoder {
  public:
    // Validates the configuration and opens the library (an empty name takes the default). The
    // stream is not owned.
    TDolbyAC3AudioEncoder(TLargeStream* stream, const std::string& libraryName,
                          const TMPEGAudioEncoder_EncodeConfig& config);
    ~TDolbyAC3AudioEncoder() override;

    void Start() override {}
    // Encodes what is buffered (at least one frame per stream) and closes the library.
    void Finish() override;
    void GetConfig(TMPEGAudioEncoder_EncodeConfig& config) const override { config = config_; }
    int32_t GetFrameCount() const override { return frameCount_; }
    long double GetFrameRate() const override { return frameRate_; }
    void Encode(const TMPEGAudioEncoder_PCMBufferInfo& data) override;

    static void GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info);

  private:
    void ApplyConfig(const TMPEGAudioEncoder_EncodeConfig& config);
    void Open();
    void Close();
    void EncodeFrame();
    void FlushPending();
    int32_t NextFrameSizeCode();

    TLargeStream* stream_;
    TMPEGAudioEncoder_EncodeConfig config_{};
    std::string libraryName_;
    int32_t frameCount_ = 0;
    bool finished_ = false;
    bool open_ = false;
    bool dataPending_ = false;
    int32_t channels_ = 0;
    int32_t samplesPerFrame_ = 1536;
    long double frameRate_ = 0;
    int32_t channelMap_[6] = {};
    const double* channelPointers_[6] = {};
    int16_t strides_[6] = {};
    int16_t zeroWords_[6] = {};
    uint16_t codingMode_ = 0;
    bool lowFrequency_ = false;
    int32_t bitRateCode_ = 0;
    int32_t sampleRateCode_ = 0;
    // Padding pace at 44.1 kHz: bits and sample frames written since the library was opened.
    int64_t bitsWritten_ = 0;
    int64_t samplesWritten_ = 0;
    std::vector<uint16_t> output_;  // the library's output words
    std::vector<double> input_;     // 1536 sample frames x 6 slots
    int32_t bufferedFrames_ = 0;
};
