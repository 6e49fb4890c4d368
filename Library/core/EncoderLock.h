// The encoder unit's process-wide lock.
//
// It guards every YUV buffer reference count and attach, the image pools' lists when buffers are
// taken or handed back, and the base video encoder's preview, violation-count and folder
// properties that the encoder threads and the interface thread share. It is recursive, as the
// critical sections the encoder was written for: a holder may call code that takes it again.
// Hold it only briefly; never wait on another thread while holding it.
#pragma once

#include <mutex>

// The one lock; valid for the whole life of the process, including static destruction.
std::recursive_mutex& MPEGEncoderLock();

// Holds the encoder lock for a scope.
class TMPEGEncoderLockGuard {
  public:
    TMPEGEncoderLockGuard() : guard_(MPEGEncoderLock()) {}

  private:
    std::lock_guard<std::recursive_mutex> guard_;
};
