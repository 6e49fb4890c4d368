#include "Library/core/EncoderLock.h"

std::recursive_mutex& MPEGEncoderLock() {
    // Made on first use and never destroyed: images freed by other units' static destructors
    // still find it.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
