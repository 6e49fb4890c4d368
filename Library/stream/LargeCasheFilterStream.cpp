/*
 * Keeps one contiguous window of the source in a buffer for both reading and writing. After a
 * completed call position_ equals bufferStart_ + bufferOffset_, and validBytes_ tells how much of
 * the window holds data. Fill moves the window on, Flush saves it and empties it at the current
 * position, and Seek stays inside it where possible. atEnd_ records that the source had nothing
 * more to give, so appending needs no further reads.
 */
#include "Library/stream/LargeCasheFilterStream.h"

#include <algorithm>
#include <cstring>

#include "Library/stream/LargeStreamLocal.h"

using namespace large_stream;

TLargeCasheFilterStream::TLargeCasheFilterStream(TLargeStream& source)
    : source_(source), buffer_(std::make_unique<uint8_t[]>(kBufferSize)) {
    knownSize_ = source_.GetSize();
}

TLargeCasheFilterStream::~TLargeCasheFilterStream() {
    try {
        Flush();
    } catch (...) {
    }
}

int64_t TLargeCasheFilterStream::GetSize() {
    // Unsaved bytes may reach past the source's last known end.
    return std::max(bufferStart_ + validBytes_, knownSize_);
}

// Empties the buffer even when nothing is dirty, so the next transfer loads from the source again.
void TLargeCasheFilterStream::Flush() {
    if (dirty_) {
        if (source_.Seek(kFromBeginning, bufferStart_) != bufferStart_) RaiseWriteError();
        source_.WriteBuffer(buffer_.get(), validBytes_);
        knownSize_ = std::max(knownSize_, bufferStart_ + validBytes_);
    }
    dirty_ = false;
    // The next transfer starts at the current position, wherever it lay in the buffer.
    bufferStart_ = position_;
    bufferOffset_ = 0;
    validBytes_ = 0;
    atEnd_ = false;
}

void TLargeCasheFilterStream::Fill() {
    // Only called with the offset at the buffer's end: the data that follows the buffer is next.
    if (dirty_) {
        Flush();
    } else {
        bufferStart_ += validBytes_;
        bufferOffset_ = 0;
        validBytes_ = 0;
    }
    // Reached with atEnd_ set when the buffer was clean; it is now empty, which Read takes as the
    // end. Flush clears the flag, so after a dirty buffer the source is asked again.
    if (atEnd_) return;
    if (source_.Seek(kFromBeginning, bufferStart_) != bufferStart_) {
        atEnd_ = true;
        return;
    }
    validBytes_ = std::max(0, source_.Read(buffer_.get(), kBufferSize));
    if (validBytes_ == 0) atEnd_ = true;
}

int32_t TLargeCasheFilterStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        if (bufferOffset_ == validBytes_) {
            Fill();
            if (bufferOffset_ == validBytes_) break;
        }
        const int32_t n = std::min(count - done, validBytes_ - bufferOffset_);
        std::memcpy(out + done, buffer_.get() + bufferOffset_, static_cast<size_t>(n));
        bufferOffset_ += n;
        position_ += n;
        done += n;
    }
    return done;
}

int32_t TLargeCasheFilterStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        if (bufferOffset_ == kBufferSize) {
            if (atEnd_) {
                Flush();
                // Flush has just cleared the flag; restoring it lets appending go on without
                // trying to read past the end.
                atEnd_ = true;
            } else {
                Fill();
            }
        } else if (bufferOffset_ == validBytes_ && !atEnd_) {
            // Loads what the source holds here before overwriting, so the bytes behind the new
            // ones are right for later reads.
            Fill();
        }
        // Bounded by the buffer's capacity, not validBytes_, so a write may extend the valid part.
        const int32_t n = std::min(count - done, kBufferSize - bufferOffset_);
        std::memcpy(buffer_.get() + bufferOffset_, in + done, static_cast<size_t>(n));
        dirty_ = true;
        bufferOffset_ += n;
        validBytes_ = std::max(validBytes_, bufferOffset_);
        position_ += n;
        done += n;
    }
    return done;
}

int64_t TLargeCasheFilterStream::Seek(uint16_t origin, int64_t offset) {
    const int64_t target = ClampedSeekTarget(origin, offset, position_, GetSize());
    // The end of the valid bytes counts as outside: with 100 bytes from 0, a seek to 100 flushes.
    if (target < bufferStart_ || target >= bufferStart_ + validBytes_) {
        // Must be set before Flush, which writes at the old bufferStart_ and then restarts the
        // window at position_.
        position_ = target;
        Flush();
    } else {
        bufferOffset_ = static_cast<int32_t>(target - bufferStart_);
        position_ = target;
    }
    atEnd_ = false;
    return position_;
}
