// Converts PCM into a format of the audio compression manager (or passes it through when the two
// formats are equal) and hands the result to an output event; and the helpers the settings
// dialogs use. Formats are WAVEFORMATEX blocks given as bytes.
//
// Errors: EACMEncoderError "Could not open this ACM Codec.\rThis codec can not be used for some
// reason." and "The error occurred when ACM was initialized."; EACMError "An error occurred when
// Wave format select dialogue is displayed." from the chooser. No lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Library/codec/ACMDecoder.h"

struct AcmStream;
class TWaveFileWriter;

class TBaseACMEncoder {
  public:
    // (sample frames, data, block align, position of the first frame)
    using TDataEvent = std::function<void(int64_t, const void*, uint32_t, int64_t)>;
    virtual ~TBaseACMEncoder() = default;

    virtual void Write(const void* data, int64_t sampleFrames) = 0;
    virtual void Flush() = 0;

    TDataEvent OnData;
    const std::vector<uint8_t>& DestFormat() const { return destFormat_; }

  protected:
    virtual void DoWrite(int64_t frames, const void* data, uint32_t blockAlign, int64_t position) {
        if (OnData) OnData(frames, data, blockAlign, position);
    }
    std::vector<uint8_t> destFormat_;
};

class TACMEncoder : public TBaseACMEncoder {
  public:
    // blockSamples <= 0: one second of source a conversion.
    TACMEncoder(const std::vector<uint8_t>& sourceFormat, int32_t blockSamples,
                const std::vector<uint8_t>& destFormat);
    ~TACMEncoder() override;

    void Write(const void* data, int64_t sampleFrames) override;
    void Flush() override;
    int64_t Position() const { return position_; }

  private:
    void Convert(bool final);

    std::vector<uint8_t> sourceFormat_;
    int64_t position_ = 0;
    AcmStream* stream_ = nullptr;
    std::vector<uint8_t> source_, dest_;
    uint32_t sourceFill_ = 0;
};

// A routine that receives an encoder's output with a WAVE writer as its object: (writer, sample
// frames, data, block align, position of the first frame).
using TACMEncoderWriteRoutine = void (*)(TWaveFileWriter& writer, int64_t frames, const void* data,
                                         uint32_t blockAlign, int64_t position);
// An OnData value that calls routine with writer; an empty event for a null routine. The writer
// is not owned and must outlive every call of the event.
TBaseACMEncoder::TDataEvent MakeACMEncoderWriteEvent(TACMEncoderWriteRoutine routine,
                                                     TWaveFileWriter& writer);
// The usual routine: appends frames x block align bytes to the writer's data chunk (its write
// errors pass out).
void WriteACMEncoderData(TWaveFileWriter& writer, int64_t frames, const void* data,
                         uint32_t blockAlign, int64_t position);

// The format an encodable tag gets for PCM of these channels and rate (PCM: 16 bits); empty when
// no encoder makes it. bitRate in bits per second for MPEG audio and AC-3 (0: the usual).
std::vector<uint8_t> MakeACMEncoderFormat(uint16_t tag, uint16_t channels, uint32_t rate,
                                          uint32_t bitRate = 0);
// "PCM, <format>" or "<tag name>, <format>".
std::string GetWaveFormatText(const std::vector<uint8_t>& format);
// max(18 + cbSize, the largest format the manager makes).
uint32_t GetACMFormatBufferSize(const std::vector<uint8_t>& format);
// Runs the installed format chooser from source's first 18 bytes; true with dest chosen, false
// when cancelled.
bool ChooseACMFormat(void* ownerWindow, const std::vector<uint8_t>& source,
                     std::vector<uint8_t>& dest);
