// PCM at any sample position of a compressed (or PCM) sound whose bytes are pulled block by block
// through a read event. Reading straight on converts each source block once; a jump back, or
// more than 0.1 s ahead, restarts conversion 0.4 s before the target so that the codec has warmed
// up. Reading past the source's end yields silence up to TotalSamples.
//
// Formats are WAVEFORMATEX blocks (18 + cbSize bytes) given as bytes; the decoder keeps copies.
// Errors: EACMDecoderError "The error occurred when ACM was initialized." (no stream converts the
// pair) and "An error occurred when audio was decoded." (a conversion failed or used nothing).
// No lock: callers serialise.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Library/base/Exceptions.h"

VR_DECLARE_WIDE_EXCEPTION(EACMError, EWideException);
VR_DECLARE_WIDE_EXCEPTION(EACMEncoderError, EACMError);
VR_DECLARE_WIDE_EXCEPTION(EACMDecoderError, EACMError);

struct AcmStream;

class TACMDecoder {
  public:
    // (blocks wanted, block align, buffer, first block index) -> blocks delivered.
    using TReadEvent =
        std::function<int64_t(int64_t blocks, uint32_t blockAlign, void* buffer, int64_t index)>;

    // Decodes to destFormat (equal formats: reads pass straight through).
    TACMDecoder(const std::vector<uint8_t>& sourceFormat, int64_t sourceSize,
                const std::vector<uint8_t>& destFormat);
    // PCM passes through; anything else decodes to the PCM format the manager suggests.
    TACMDecoder(const std::vector<uint8_t>& sourceFormat, int64_t sourceSize);
    virtual ~TACMDecoder();
    TACMDecoder(const TACMDecoder&) = delete;
    TACMDecoder& operator=(const TACMDecoder&) = delete;

    // Up to count frames from position into buffer (at most bufferBytes); got = frames delivered.
    bool ReadSamples(void* buffer, int32_t bufferBytes, int64_t& got, int64_t count,
                     int64_t position);

    TReadEvent OnRead;
    const std::vector<uint8_t>& DestFormat() const { return destFormat_; }
    const std::vector<uint8_t>& SourceFormat() const { return sourceFormat_; }
    int64_t TotalSamples() const { return totalSamples_; }
    // Output: channels, rate, bits, block align.
    uint16_t Channels() const;
    uint32_t SampleRate() const;
    uint16_t BitsPerSample() const;
    uint16_t BlockAlign() const;

  protected:
    virtual int64_t DoRead(int64_t blocks, uint32_t blockAlign, void* buffer, int64_t index);

  private:
    void Init(int64_t sourceSize);
    void OpenStream();
    void CloseStream();

    std::vector<uint8_t> sourceFormat_, destFormat_;
    int64_t sourceSize_ = 0;
    int64_t totalSamples_ = 0;
    AcmStream* stream_ = nullptr;
    std::vector<uint8_t> source_, dest_;
    uint32_t sourceCapacity_ = 0, destCapacity_ = 0;
    int64_t sourcePosition_ = 0;
    int64_t windowStart_ = 0;
    int64_t windowCount_ = 0;
    bool converted_ = false;
};
