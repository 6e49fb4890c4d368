// A read that keeps going over short reads, for the stream probes of this folder.
#pragma once

#include <cstdint>

#include "Library/stream/LargeStream.h"

namespace demux_read {

// Reads until count bytes or the end; answers the bytes read.
inline int32_t ReadUpTo(TLargeStream& stream, uint8_t* buffer, int32_t count) {
    int32_t got = 0;
    while (got < count) {
        const int32_t n = stream.Read(buffer + got, count - got);
        if (n <= 0) break;
        got += n;
    }
    return got;
}

}  // namespace demux_read
