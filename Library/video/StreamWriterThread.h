// A stream that hands what is written to it on to another stream on a thread of its own, in the
// order written and in the same pieces. The video encoder's coding thread writes its finished
// bits through one: the stream behind it (the multiplexer's packetizer, a file) then parses,
// multiplexes and writes beside the coding of the next pictures instead of on the coding thread.
//
// Write copies the bytes and returns at once, unless a bound of bytes is already waiting; it
// raises the failure of an earlier write that the other stream raised (a clone of it, see
// CloneCurrentException), as does every later call. Drain waits until everything written has
// reached the other stream and raises such a failure. Read, Seek, GetSize and SetSize drain first
// and then go to the other stream. The destructor drains without raising. One thread writes at
// a time, as with any stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/stream/LargeStream.h"

class TStreamWriterThread final : public TLargeStream {
  public:
    // The bytes waiting at most before Write waits (one block more may be taken).
    static constexpr size_t kDefaultBound = size_t{1} << 20;

    explicit TStreamWriterThread(TLargeStream& target, size_t bound = kDefaultBound);
    ~TStreamWriterThread() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(uint16_t origin, int64_t offset) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    void Drain();

  private:
    void Loop();
    void RaiseFailure();  // under lock_, when failure_ is set

    TLargeStream& target_;
    const size_t bound_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> queue_;
    std::vector<std::vector<uint8_t>> spare_;  // written blocks, for reuse
    size_t queued_ = 0;    // bytes in queue_ and in the write in progress
    bool writing_ = false;  // the thread is inside the other stream's write
    bool stop_ = false;
    std::unique_ptr<Exception> failure_;
    std::thread thread_;
};
