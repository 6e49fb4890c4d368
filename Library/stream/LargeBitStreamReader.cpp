#include "Library/stream/LargeBitStreamReader.h"

#include <bit>
#include <cstring>

TLargeBitStreamReader::TLargeBitStreamReader(TLargeStream& source)
    : source_(source), words_(std::make_unique<uint32_t[]>(kBufferWords)) {
    Fill();
}

void TLargeBitStreamReader::Fill() {
    constexpr int32_t kLast = kBufferWords - 1;
    words_[0] = words_[kLast];
    const int32_t first = carry_;
    auto* bytes = reinterpret_cast<uint8_t*>(words_.get() + first);
    const int32_t wanted = (kBufferWords - first) * 4;
    // A source may deliver less than asked before its end (a pipe, a range cut at a sector);
    // only a read of nothing ends the chunk, so that no zero padding lands mid-stream.
    int32_t got = 0;
    while (got < wanted) {
        const int32_t n = source_.Read(bytes + got, wanted - got);
        if (n <= 0) break;
        got += n;
    }
    if (got % 4 != 0) std::memset(bytes + got, 0, static_cast<size_t>(4 - got % 4));

    index_ = 0;
    const int32_t count = first + (got + 3) / 4;
    if (count < kBufferWords) {
        carry_ = 0;
        validWords_ = count;
        if (count == 0) endOfStream_ = true;
        // A peek past the last word reads zeros.
        words_[count] = 0;
    } else {
        carry_ = 1;
        validWords_ = kLast;
    }
    if constexpr (std::endian::native == std::endian::little) {
        for (int32_t i = first; i < count; ++i) words_[i] = __builtin_bswap32(words_[i]);
    }
}
