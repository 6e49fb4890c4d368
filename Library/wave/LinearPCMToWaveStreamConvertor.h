// A write-only stream that takes a linear-PCM elementary stream (LinearPCMFormat.h) and writes
// a WAVE file to its target: the system encoder puts it between a linear-PCM packetizer and an
// elementary-stream output so that linear PCM written alone becomes a playable WAVE file.
//
// The stream header is read from the first 1024 bytes (or from what there is when the convertor
// is destroyed earlier); it must pass CheckLinearPCMStreamHeader and have 16, 20 or 24 bits and
// at most two channels, else Write raises EMPEGSystemEncoderError 0xD061303B. 16-bit streams get
// an 18-byte plain format, 20- and 24-bit streams the 40-byte extensible one with 24-bit
// containers. Samples are converted a chunk (256 frames) at a time. Destruction converts what is
// left (a trailing part of a sample pair is dropped) and finishes the WAVE file; errors at that
// point are swallowed. Past the 4 GB WAVE limit Write raises EWaveFileError "Stream writing
// error".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/stream/LargeStream.h"
#include "Library/wave/LinearPCMFormat.h"
#include "Library/wave/WaveFileWriter.h"

class TLinearPCMStreamToWaveFileConvertor : public TLargeStream {
  public:
    // The target is not owned and must outlive the convertor.
    explicit TLinearPCMStreamToWaveFileConvertor(TLargeStream& target);
    ~TLinearPCMStreamToWaveFileConvertor() override;

    // Bytes accepted so far.
    int64_t GetSize() override { return totalBytes_; }
    // The target stream's position and size.
    void GetPositionAndSize(int64_t& position, int64_t& size) override;
    // Write-only: reads nothing.
    int32_t Read(void*, int32_t) override { return 0; }
    // Takes every byte (returns count) unless a conversion raises.
    int32_t Write(const void* buffer, int32_t count) override;
    // Not positionable: returns -1.
    int64_t Seek(uint16_t, int64_t) override { return -1; }

  private:
    void ConvertStep();
    void ReadStreamHeader();

    TLargeStream* target_;
    std::unique_ptr<TWaveFileWriter> writer_;
    TLinearPCMStreamHeader header_{};
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;
    int32_t bits_ = 0;
    int32_t chunkSampleFrames_ = 0;
    std::vector<uint8_t> input_;  // first the 1024 bytes that hold the header, then one chunk
    int32_t inputFill_ = 0;
    int64_t totalBytes_ = 0;
    bool headerPending_ = true;
    bool finishing_ = false;
    std::vector<int32_t> samples_;
    std::vector<uint8_t> waveBytes_;
};
