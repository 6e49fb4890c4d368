// AC-3 (Dolby Digital) audio through the AC-3 sound plug-in (platform/soundac3/SoundPlugin.h),
// and the process-wide binding of the plug-in.
//
// The plug-in is loaded by file name on first use (the program's folder first, then the system
// search), its entries taken from GetPluginInfo2 (or by export name when it lacks that entry),
// shared under a use count and a lock, and unloaded when the last user releases it or at program
// end. A failed load is remembered: every later acquire fails at once until the program ends.
// Every call into the plug-in runs with the x87 control word and MXCSR saved and restored.
//
// The encoder cuts PCM (silence, 16-bit or float) into frames of 1536 sample frames and writes
// what the plug-in returns; ready AC-3 frames pass straight through. Errors:
// EWvqDolbyAC3AudioEncoderError with 0xD061302C (not AC-3), 0xD061302E (channel mode),
// 0xD061302D (bit rate), 0xD0613030 (request of another format), "Could not initialize Dolby
// Digital encoder." and "An error occurred while encoding." with 0x8000FFFF; the sample rate
// raises EMPEGAudioEncoderError 0xD061302F.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/base/Exceptions.h"
#include "Library/core/BaseEncoder.h"
#include "Library/stream/LargeStream.h"
#include "platform/soundac3/SoundPlugin.h"

VR_DECLARE_MPEG_ERROR(EWvqDolbyAC3AudioEncoderError, EMPEGAudioEncoderError);

// The plug-in built with the program: "VrSoundAC3.dll", found as libVrSoundAC3.so.
extern const char* const kSoundPluginDefaultFileName;

// The twelve entries, in the binding's order.
struct TSoundPluginTable {
    TSoundPluginGetPluginStatus GetPluginStatus;
    TSoundPluginEncodeOpen EncodeOpen;
    TSoundPluginEncode Encode;
    TSoundPluginEncodeGetData EncodeGetData;
    TSoundPluginEncodeClose EncodeClose;
    TSoundPluginDecodeOpen DecodeOpen;
    TSoundPluginGetWaveFormat GetWaveFormat;
    TSoundPluginSetSeekPoint SetSeekPoint;
    TSoundPluginDecode Decode;
    TSoundPluginDecodeClose DecodeClose;
    TSoundPluginDecodePostData DecodePostData;
    TSoundPluginShowAbout ShowAbout;
};

// The plug-in's file name (SoundPluginFileName); kSoundPluginDefaultFileName unless changed.
// A new name takes effect at the next load.
void SetSoundPluginFileName(const std::string& fileName);
std::string GetSoundPluginFileName();

bool LoadSoundPlugin();
void UnloadSoundPlugin();
// False at once after a failed load; otherwise loads when no one holds the plug-in and counts one
// more user.
bool AcquireSoundPlugin();
void ReleaseSoundPlugin();
void GetSoundPluginTable(TSoundPluginTable& table);
// Whether a load has failed (remembered until the program ends), and the users now.
bool SoundPluginFailed();
int32_t SoundPluginUsers();

class TWvqDolbyAC3AudioEncoder : public TMPEGBaseAudioEncoder {
  public:
    // The stream is not owned. Validates Config, acquires the plug-in and opens its encoder.
    TWvqDolbyAC3AudioEncoder(TLargeStream* stream, const TMPEGAudioEncoder_EncodeConfig& config);
    ~TWvqDolbyAC3AudioEncoder() override;

    void Start() override {}
    // Once: at least one frame per stream (a silent one when nothing came), then a flush.
    void Finish() override;
    void GetConfig(TMPEGAudioEncoder_EncodeConfig& config) const override { config = config_; }
    int32_t GetFrameCount() const override { return frameCount_; }
    long double GetFrameRate() const override { return frameRate_; }
    void Encode(const TMPEGAudioEncoder_PCMBufferInfo& data) override;

    static void GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info);

    // The parameters the plug-in encoder is opened with.
    const TSoundPluginEncodeParams& Params() const { return params_; }

  private:
    void Setup(const TMPEGAudioEncoder_EncodeConfig& config);
    void OpenEncoder();
    void CloseEncoder();
    void EncodeFrame();
    void Flush();
    void Release();

    bool holdsPlugin_ = false;
    TSoundPluginTable table_{};
    TSoundPluginHandle handle_ = 0;
    TMPEGAudioEncoder_EncodeConfig config_{};
    TLargeStream* stream_;
    int32_t frameCount_ = 0;
    bool finished_ = false;
    bool pending_ = false;
    int32_t channels_ = 0;
    long double frameRate_ = 0;
    int32_t frameSamples_ = kSoundPluginFrameSamples;
    TSoundPluginEncodeParams params_{};
    std::vector<int16_t> frameBuffer_;  // 1536 x 2 interleaved samples
    int32_t buffered_ = 0;              // sample frames in frameBuffer_
    std::vector<uint8_t> outBuffer_;    // 262144 bytes
};
