// MPEG-1 audio layer III through the outside MPEG audio encoder library (the MPGE_ interface of
// platform/mpge/MPGE.h), and the process-wide binding of that library.
//
// The library is loaded by name on first use (LoadLibraryA: the program's folder first, then the
// system search), shared under a use count and a lock, and unloaded when the last user releases
// it or at program end. Its routines reach the one current encoder, so only one
// TGogoMPEGAudioEncoder can exist at a time. Every call into the library runs with the x87 control
// word and MXCSR saved and restored.
//
// Errors: invalid settings raise EMPEGAudioEncoderError with the encoder codes (0xD061302C stream
// type, 0xD061302F sample rate, 0xD061302E channel mode, 0xD061302D bit rate); a missing,
// incomplete or refusing library "Could not initialize Gogo engine.", a second encoder the in-use
// message, coding failures "An error occurred while encoding.", all EGogoMPEGAudioEncoderError
// with E_UNEXPECTED; input of another format 0xD0613030.
#pragma once

#include <cstdint>
#include <string>

#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/base/Exceptions.h"
#include "Library/core/BaseEncoder.h"
#include "Library/stream/LargeStream.h"

VR_DECLARE_MPEG_ERROR(EGogoMPEGAudioEncoderError, EMPEGAudioEncoderError);

constexpr uint32_t kEUnexpected = 0x8000FFFF;
// The library built with the program (platform/mpge): "VrMPGE.dll", found as libVrMPGE.so.
extern const char* const kMPGEAdapterLibraryName;

// Loads the library named by the last acquire; false (nothing loaded) when it does not load or
// lacks one of the nine entries.
bool LoadMPEGAudioEncoderDLL();
// Loads LibraryName when no one holds the library (a different name has no effect while it is
// loaded) and counts one more user.
bool AcquireMPEGAudioEncoderDLL(const std::string& libraryName);
// One user less; the last one unloads the library.
void ReleaseMPEGAudioEncoderDLL();
void UnloadMPEGAudioEncoderDLL();
// Users of the library now (for tests and diagnostics).
int32_t MPEGAudioEncoderLibraryUseCount();

class TGogoMPEGAudioEncoder : public TMPEGBaseAudioEncoder {
  public:
    // The stream is not owned. Validates Config, takes the engine and configures the library.
    TGogoMPEGAudioEncoder(TLargeStream* outputStream, const std::string& libraryName,
                          const TMPEGAudioEncoder_EncodeConfig& config);
    ~TGogoMPEGAudioEncoder() override;

    void Start() override {}
    // Codes what is buffered (the last frame padded with silence) and closes the coder; once.
    void Finish() override;
    void GetConfig(TMPEGAudioEncoder_EncodeConfig& config) const override { config = config_; }
    // Frames are counted by the library, not here: always 0.
    int32_t GetFrameCount() const override { return frameCount_; }
    long double GetFrameRate() const override { return framesPerSecond_; }
    // Accepts 16-bit PCM (or silence) of the configured rate and channels in pieces of any
    // length; the library is asked for frames while at least 128 KiB wait.
    void Encode(const TMPEGAudioEncoder_PCMBufferInfo& data) override;

    static void GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info);

    // The library's routines; they act for the current encoder.
    static int32_t GogoReadPCM(void* buffer, int32_t length);
    static int32_t GogoWriteFrames(const void* buffer, int32_t length);

  private:
    void Configure(const TMPEGAudioEncoder_EncodeConfig& config);
    // Gives the engine back (closing and ending the coder, releasing the library) and frees the
    // ring.
    void Cleanup();
    int32_t ReadPCM(void* buffer, int32_t length);
    int32_t WriteFrames(const void* buffer, int32_t length);

    TLargeStream* outputStream_;
    TMPEGAudioEncoder_EncodeConfig config_{};
    std::string libraryName_;
    bool coderOpen_ = false;
    bool ownsEngine_ = false;
    int32_t channels_ = 0;
    int32_t samplesPerFrame_ = 0;
    long double framesPerSecond_ = 0;
    int32_t frameCount_ = 0;
    bool finished_ = false;
    uint8_t* ring_ = nullptr;
    int32_t ringSize_ = 0;
    int32_t readPos_ = 0;
    int32_t writePos_ = 0;
    int32_t buffered_ = 0;
    std::string outputBuffer_;
};
