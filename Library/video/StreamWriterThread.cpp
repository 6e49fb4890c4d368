/*
 * Passes written blocks on to a second stream from a background thread. Write copies the caller's
 * bytes into queue_, and Loop takes the blocks out in order and writes each with the lock
 * released. Drain waits for an empty queue and no write in progress before a read, seek or size
 * call touches the target. One condition variable serves both sides, so wakeups use notify_all.
 */
#include "Library/video/StreamWriterThread.h"

#include <cstring>
#include <utility>

TStreamWriterThread::TStreamWriterThread(TLargeStream& target, size_t bound)
    : target_(target), bound_(bound) {
    thread_ = std::thread([this] { Loop(); });
}

TStreamWriterThread::~TStreamWriterThread() {
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return queue_.empty() && !writing_; });
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TStreamWriterThread::RaiseFailure() {
    // A clone is raised so that failure_ stays set for later calls; the caller's guard releases
    // the lock during unwinding.
    std::unique_ptr<Exception> copy = CloneException(*failure_);
    copy->Raise();
}

int32_t TStreamWriterThread::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    std::vector<uint8_t> block;
    {
        std::unique_lock guard(lock_);
        // The bound is tested before the new block is counted: with a bound of 100 and 99 bytes
        // queued, a block of 50 is still taken, making 149.
        changed_.wait(guard, [this] { return failure_ || queued_ < bound_; });
        if (failure_) RaiseFailure();
        if (!spare_.empty()) {
            block = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Copied outside the lock: the thread may be writing the block before.
    block.resize(static_cast<size_t>(count));
    std::memcpy(block.data(), buffer, block.size());
    {
        std::lock_guard guard(lock_);
        queued_ += block.size();
        queue_.push_back(std::move(block));
    }
    changed_.notify_all();
    return count;
}

void TStreamWriterThread::Drain() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return queue_.empty() && !writing_; });
    if (failure_) RaiseFailure();
}

int32_t TStreamWriterThread::Read(void* buffer, int32_t count) {
    Drain();
    return target_.Read(buffer, count);
}

int64_t TStreamWriterThread::Seek(uint16_t origin, int64_t offset) {
    Drain();
    return target_.Seek(origin, offset);
}

int64_t TStreamWriterThread::GetSize() {
    Drain();
    return target_.GetSize();
}

void TStreamWriterThread::SetSize(int64_t newSize) {
    Drain();
    target_.SetSize(newSize);
}

void TStreamWriterThread::Loop() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything is written
        std::vector<uint8_t> block = std::move(queue_.front());
        queue_.pop_front();
        // Set before the lock is released: the block has already left queue_, so only this flag
        // keeps Drain waiting for it.
        writing_ = true;
        guard.unlock();
        std::unique_ptr<Exception> failed;
        try {
            target_.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
        } catch (...) {
            // An exception that left the thread function would end the process, so it is kept as a
            // clone.
            failed = CloneCurrentException();
        }
        guard.lock();
        writing_ = false;
        queued_ -= block.size();
        if (failed && !failure_) {
            failure_ = std::move(failed);
            // Nothing after a failed write reaches the stream.
            for (const std::vector<uint8_t>& left : queue_) queued_ -= left.size();
            queue_.clear();
        }
        spare_.push_back(std::move(block));
        changed_.notify_all();
    }
}
