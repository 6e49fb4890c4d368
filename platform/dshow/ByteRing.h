// A bounded byte ring shared by one writer thread and one reader thread, with time-outs on both
// sides: the decode graph's input (compressed bytes) and output (PCM) queues.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace dshow {

class ByteRing {
  public:
    ByteRing(size_t size, uint32_t writeTimeoutMs, uint32_t readTimeoutMs);

    // Copies n bytes in, waiting up to the write time-out each time the ring is full. Returns 0
    // when everything went in, 1 on a time-out or cancellation; *written says how much went in.
    // cancel (optional) ends a wait early when it becomes true (see Wake).
    int Write(const uint8_t* data, size_t n, size_t* written,
              const std::atomic<bool>* cancel = nullptr);
    // Copies up to n bytes out, waiting up to the read time-out when empty. 0 with bytes, 1 when
    // none came. A read stops at the end of the buffer; the next one continues from the start.
    int Read(uint8_t* out, size_t n, size_t* got);
    // True at once when bytes are held; else waits up to ms for a write.
    bool WaitForData(uint32_t ms);
    // Wakes every waiter so that it re-checks its cancel flag.
    void Wake();

    size_t Fill() const;
    size_t Size() const { return buffer_.size(); }

  private:
    mutable std::mutex lock_;
    std::condition_variable spaceFreed_;
    std::condition_variable dataWritten_;
    std::vector<uint8_t> buffer_;
    size_t readPos_ = 0;
    size_t fill_ = 0;
    uint64_t writes_ = 0;
    uint32_t writeTimeoutMs_;
    uint32_t readTimeoutMs_;
};

}  // namespace dshow
