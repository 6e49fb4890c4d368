// Fuzz target of the CD-XA view: any image, complete or truncated, is read whole, in chunks and
// at random positions without a crash, and every byte read is the image's user data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Library/stream/LargeCDXAExtractDataStream.h"
#include "Library/stream/LargeMemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    TLargeMemoryStream source;
    if (size > 0) source.WriteBuffer(data, static_cast<int32_t>(size));
    TLargeCDXAExtractDataStream view(source);
    const int64_t viewSize = view.GetSize();
    if (viewSize != static_cast<int64_t>(size / 2352 * 2324)) std::abort();

    std::vector<uint8_t> buffer(static_cast<size_t>(viewSize) + 16);
    // The first bytes choose chunk sizes and positions, so the fuzzer steers the reads too.
    const uint32_t chunk = size > 0 ? 1 + data[0] * 37u : 1;
    int64_t position = 0;
    while (position < viewSize) {
        const int32_t got = view.Read(buffer.data() + position, static_cast<int32_t>(chunk));
        if (got <= 0 || got > static_cast<int32_t>(chunk)) std::abort();
        position += got;
    }
    if (view.Read(buffer.data(), 1) != 0) std::abort();
    for (int64_t p = 0; p < viewSize; ++p) {
        const size_t raw = static_cast<size_t>(p / 2324 * 2352 + 24 + p % 2324);
        if (buffer[static_cast<size_t>(p)] != data[raw]) std::abort();
    }
    for (size_t i = 1; i + 4 <= size && i < 64; i += 4) {
        const int64_t target = (int64_t{data[i]} << 16 | data[i + 1] << 8 | data[i + 2]) - 1000;
        const int64_t landed = view.Seek(TLargeStream::kFromBeginning, target);
        if (landed < 0 || landed > viewSize) std::abort();
        view.Read(buffer.data(), data[i + 3] * 50);
    }
    if (view.Write(data, static_cast<int32_t>(size)) != 0) std::abort();
    return 0;
}
