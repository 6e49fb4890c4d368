// Converting a job's source audio to the rate, bit depth and channel count the output needs.
//
// A resampler never reads a file: it pulls source sample frames through OnRead at the source
// position it asks for, and serves converted frames by 64-bit output position. Positions and
// lengths count sample frames (one sample of every channel); buffer sizes count bytes.
//
// Two classes share the base:
//  - TPCMAudioResampler_ResampleDLL drives the Resample library ("Resample.dll", found as
//    libResample.so) with its engine kept running across reads. A read at the position that
//    follows the last streams on; a read behind it, or more than 1.5 x the source rate ahead,
//    restarts the engine there; a read a little ahead converts and drops the frames in between.
//  - TPCMAudioResampler_ACM converts rate and bit depth through a PCM conversion stream and
//    converts mono <-> stereo itself; other channel changes are refused at construction.
//
// Errors raise EPCMAudioResamplerError; after one the object can still be freed. One object
// serves one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/wave/WaveExtensibleTypes.h"

VR_DECLARE_WIDE_EXCEPTION(EPCMAudioResamplerError, EWideException);

class TPCMAudioResampler;

// Puts up to Count source frames starting at Position into Buffer and sets Done to how many.
using TPCMAudioResamplerReadEvent =
    std::function<void(TPCMAudioResampler* Sender, int32_t Count, int64_t Position,
                       int32_t BlockAlign, void* Buffer, int32_t& Done)>;

class TPCMAudioResampler {
  public:
    virtual ~TPCMAudioResampler() = default;
    TPCMAudioResampler(const TPCMAudioResampler&) = delete;
    TPCMAudioResampler& operator=(const TPCMAudioResampler&) = delete;

    // Delivers at most Count frames and at most BufferSize / DestFormat.BlockAlign of them,
    // converted, starting at output frame Position; Done gets the frames delivered (fewer at the
    // end of the output or when the source delivers nothing).
    virtual void Read(void* Buffer, int32_t BufferSize, int64_t Position, int64_t Count,
                      int32_t& Done) = 0;

    const WAVEFORMATEX& SourceFormat() const { return sourceFormat_; }
    const WAVEFORMATEX& DestFormat() const { return destFormat_; }
    int64_t SourceLength() const { return sourceLength_; }
    int64_t OutputLength() const { return outputLength_; }

    TPCMAudioResamplerReadEvent OnRead;

  protected:
    TPCMAudioResampler() = default;
    // Done := 0, then OnRead when assigned.
    virtual void DoRead(int32_t Count, int32_t BlockAlign, int64_t Position, void* Buffer,
                        int32_t& Done);

    WAVEFORMATEX sourceFormat_{};
    int64_t sourceLength_ = 0;
    WAVEFORMATEX destFormat_{};
    int64_t outputLength_ = 0;
};

// Loads the Resample library on first use and binds its six entries; later calls return at
// once. Raises "Can not load DLL file '%s' ." when the library or one of the entries is missing.
void LoadResamplerDLL();

struct ResampleFilterHandle;

class TPCMAudioResampler_ResampleDLL : public TPCMAudioResampler {
  public:
    // OutputLength = SourceLength x dest rate div source rate. HighQuality picks the library's
    // sinc mode (2) over the staged one (1). Raises when the library is missing or the engine
    // refuses the formats ("Could not initialize resampling engine.").
    TPCMAudioResampler_ResampleDLL(const WAVEFORMATEX& SourceFormat, int64_t SourceLength,
                                   const WAVEFORMATEX& DestFormat, bool HighQuality);
    ~TPCMAudioResampler_ResampleDLL() override;

    void Read(void* Buffer, int32_t BufferSize, int64_t Position, int64_t Count,
              int32_t& Done) override;

    // How often the engine was restarted by a read (not counting the first start).
    int32_t RestartCount() const { return restartCount_; }

  private:
    void StartEngine();
    void StopEngine();
    void Restart(int64_t position);

    bool highQuality_;
    bool running_ = false;
    std::unique_ptr<ResampleFilterHandle> handle_;
    int64_t sourcePosition_ = 0;
    int64_t outputPosition_ = 0;
    int32_t state_ = 0;  // 0 flowing, 1 drain pending, 2 fetching what remains, 3 finished
    std::vector<uint8_t> inBuffer_;
    int32_t inBytes_ = 0, inFrames_ = 0, inConsumed_ = 0;
    std::vector<uint8_t> outBuffer_;
    int32_t outBytes_ = 0, outFrames_ = 0, outDelivered_ = 0;
    int32_t restartCount_ = 0;
};

class TPCMRateConverter;

class TPCMAudioResampler_ACM : public TPCMAudioResampler {
  public:
    // The rate and depth step works on the source's channel count (IntermediateFormat); this
    // class then makes mono from stereo or stereo from mono. Raises "This audio format is not
    // supported." for any other channel change or a format the conversion stream refuses.
    TPCMAudioResampler_ACM(const WAVEFORMATEX& SourceFormat, int64_t SourceLength,
                           const WAVEFORMATEX& DestFormat);
    ~TPCMAudioResampler_ACM() override;

    void Read(void* Buffer, int32_t BufferSize, int64_t Position, int64_t Count,
              int32_t& Done) override;

    const WAVEFORMATEX& IntermediateFormat() const { return intermediateFormat_; }

  private:
    static constexpr int32_t kWorkBufferSize = 65536;
    WAVEFORMATEX intermediateFormat_{};
    std::unique_ptr<TPCMRateConverter> decoder_;
    std::vector<uint8_t> workBuffer_;
};
