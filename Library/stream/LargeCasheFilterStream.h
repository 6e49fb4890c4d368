// One 65,536-byte read and write buffer over another stream, so that many small transfers become
// few 64 KB source calls (the class name is spelled so). Does not own the source; the buffer is
// written back by Seek outside it, by reading past it and by the destructor (whose failures are
// ignored: call Flush first when they matter).
#pragma once

#include <cstdint>
#include <memory>

#include "Library/stream/LargeStream.h"

class TLargeCasheFilterStream : public TLargeRandomStream {
  public:
    static constexpr int32_t kBufferSize = 65536;

    explicit TLargeCasheFilterStream(TLargeStream& source);
    ~TLargeCasheFilterStream() override;

    // The larger of the source's size when created (or last written) and the buffer's end.
    int64_t GetSize() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // Clamped into 0..GetSize.
    int64_t Seek(uint16_t origin, int64_t offset) override;

    // Writes the buffer to the source when it holds unwritten data, then empties it.
    void Flush();

  private:
    void Fill();

    TLargeStream& source_;
    std::unique_ptr<uint8_t[]> buffer_;
    int32_t bufferOffset_ = 0;
    int32_t validBytes_ = 0;
    int64_t bufferStart_ = 0;  // source position of the buffer's first byte
    bool dirty_ = false;
    bool atEnd_ = false;
    int64_t position_ = 0;
    int64_t knownSize_ = 0;
};
