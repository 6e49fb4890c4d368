// The compressors and the AVI writer behind the AVI and WAVE drivers, behind an interface that
// takes formats as byte blocks. The codec layer has its own wave-format records, which cannot
// share a translation unit with the job's; everything that touches it lives in AVIOutput.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// PCM (or any format of the audio compression manager) from a PCM source format.
class TAudioCompressor {
  public:
    // dest empty: the source format itself.
    TAudioCompressor(const std::vector<uint8_t>& source, const std::vector<uint8_t>& dest);
    ~TAudioCompressor();
    void Write(const void* data, int64_t sampleFrames);
    void Flush();
    const std::vector<uint8_t>& DestFormat() const;
    // (sample frames, data, block align)
    std::function<void(int64_t, const void*, uint32_t)> OnData;

  private:
    friend class TAVIOutput;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct TAVIVideoSettings {
    int32_t Width = 0, Height = 0;  // height negative for top-down rows
    int32_t BitCount = 24;
    uint32_t SizeImage = 0;
    uint32_t Handler = 0;  // FourCC; 0 = uncompressed
    uint32_t KeyFrameRate = 0, DataRate = 0, Quality = 0;
    std::string State;
    long double FrameRate = 0;
};

// An OpenDML AVI file fed by an optional video compressor and an optional audio compressor.
class TAVIOutput {
  public:
    TAVIOutput(const std::string& fileName, const TAVIVideoSettings* video, TAudioCompressor* audio,
               int32_t interleaveFrames);
    ~TAVIOutput();
    // flags: 2 force a key frame, 4 repeat the previous frame.
    void WriteVideoFrame(const void* bits, uint8_t flags);
    void WriteAudio(const void* pcm, int64_t sampleFrames);
    void Finish();
    // The interleave period the writer uses (0: all video first).
    int32_t InterleaveFrames() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
