// Presents a WAVE file as a linear-PCM elementary stream (LinearPCMFormat.h): the 20-byte stream
// header, then the samples packed in frames, computed chunk by chunk as they are read. The
// demultiplexer wraps every WAVE source in it so that a WAVE file multiplexes like linear PCM.
//
// Accepted sources: integer PCM (plain or extensible) of 16 bits, 20 valid bits in 24, or 24
// bits; 48000 or 96000 Hz; mono without a speaker position or stereo (mask 3). Construction
// raises ELinearPCMAudioEncoderError: 0xD061303B for a format that is not integer PCM or has
// another width, 0xD061303D for 8-bit sources (the stream header has no 8-bit form),
// 0xD061302F for another rate, 0xD061302E for other channels; a source that is not a WAVE file
// raises EWaveFileError. Nothing is read from the source afterwards unless the convertor is read.
//
// The stream ends on a whole linear-PCM frame: a short last frame is completed with silence.
// Reads at any position give the same bytes (each chunk is rebuilt from the source).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/stream/LargeStream.h"
#include "Library/wave/LinearPCMFormat.h"
#include "Library/wave/WaveFileReader.h"

class TWaveFileToLinearPCMStreamConvertor : public TLargeRandomStream {
  public:
    // The source is not owned and must outlive the convertor.
    explicit TWaveFileToLinearPCMStreamConvertor(TLargeStream& source);
    ~TWaveFileToLinearPCMStreamConvertor() override;

    int64_t GetSize() override { return totalSize_; }
    // The source stream's position and size (progress through the file being converted).
    void GetPositionAndSize(int64_t& position, int64_t& size) override;
    int32_t Read(void* buffer, int32_t count) override;
    // Read-only: writes nothing.
    int32_t Write(const void*, int32_t) override { return 0; }
    // Clamped into 0..size.
    int64_t Seek(uint16_t origin, int64_t offset) override;

    int32_t SampleRate() const { return sampleRate_; }
    int32_t Channels() const { return channels_; }
    int32_t BitsPerSample() const { return bits_; }

  private:
    void ConvertChunk(int64_t chunkStart);

    TLargeStream* source_;
    std::unique_ptr<TWaveFileReader> reader_;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;
    int32_t sampleType_ = 0;         // WaveSampleTypes.h code of the source samples
    int32_t sourceBits_ = 0;         // container bits of a source sample
    int32_t bits_ = 0;               // linear-PCM bits
    int32_t chunkSampleFrames_ = 0;  // 256 linear-PCM frames
    int32_t sourceChunkBytes_ = 0;
    int32_t chunkBytes_ = 0;  // linear-PCM bytes of a chunk
    TLinearPCMStreamHeader header_{};
    int64_t totalSize_ = 0;
    int64_t position_ = 0;
    int64_t convertedChunk_ = -1;
    std::vector<uint8_t> sourceChunk_;
    std::vector<int32_t> samples_;
    std::vector<uint8_t> packedChunk_;
};
