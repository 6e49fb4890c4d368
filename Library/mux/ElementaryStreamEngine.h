// The engine of elementary-stream output: one stream, no system layer. An encoder's stream is
// written straight through (linear PCM through a WAVE convertor unless KeepLinearPCM is set); a
// source stream is copied whole at Finish.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Library/mux/MultiplexEngine.h"

class TLinearPCMStreamToWaveFileConvertor;
class TMultiplexEngine_ElementaryStream;

// The stream an encoder writes into: serialises writes with a lock of its own. Reads answer 0
// bytes and seeks -1.
class TMultiplexEngine_ElementaryStream_LockedLargeStream
    : public TMPEGSystemEncoder_ElementaryStream {
  public:
    TMultiplexEngine_ElementaryStream_LockedLargeStream(TMultiplexEngine_ElementaryStream* engine,
                                                        TLargeStream* inner,
                                                        const TMPEGSystemEncoder_StreamInfo& info);
    // Marks the identifiers used in the engine and clears the engine's references.
    ~TMultiplexEngine_ElementaryStream_LockedLargeStream() override;

    int64_t GetSize() override;
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(uint16_t, int64_t) override { return -1; }

  private:
    TMultiplexEngine_ElementaryStream* engine_;
    TMPEGSystemEncoder_StreamInfo info_;
    std::mutex lock_;
    TLargeStream* inner_;
    int64_t bytesWritten_ = 0;
};

class TMultiplexEngine_ElementaryStream : public TMultiplexEngine {
  public:
    TMultiplexEngine_ElementaryStream(TMPEGSystemEncoder* systemEncoder, TLargeStream* output);
    ~TMultiplexEngine_ElementaryStream() override;

    // Raises kElementaryTooManyStreams for a second stream.
    TMPEGSystemEncoder_ElementaryStream* AddStream(TMPEGSystemEncoder_StreamInfo& info,
                                                   TLargeRandomStream* source) override;
    // Copies the source (if any) into the target, then completes the WAVE file (if any).
    void Multiplex() override;
    int64_t GetOutputSize() override;

  private:
    friend class TMultiplexEngine_ElementaryStream_LockedLargeStream;

    std::unique_ptr<TMultiplexEngine_ElementaryStream_LockedLargeStream> stream_;
    TLargeRandomStream* source_ = nullptr;
    TLargeStream* target_ = nullptr;
    std::unique_ptr<TLinearPCMStreamToWaveFileConvertor> convertor_;
};
