// The two-pass statistics reader on arbitrary bytes: counting, reading, the target computation
// and the final pass's reads must end in records or ELargeStreamError, never a crash.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Library/stream/LargeMemoryStream.h"
#include "Library/video/TwoPassVBR.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    auto stream = std::make_unique<TLargeMemoryStream>();
    if (size > 0) stream->WriteBuffer(data, static_cast<int32_t>(size));
    TVBRStatisticsFile file(std::move(stream));
    try {
        file.Rewind();
        file.RecordCount();
    } catch (const ELargeStreamError&) {
    }
    try {
        file.Rewind();
        TVBRStatisticsRecord record;
        while (file.ReadNext(record)) {
        }
    } catch (const ELargeStreamError&) {
    }
    try {
        file.ComputeTargets(4000000, 1000000, 8000000);
        for (int i = 0; i < 4; ++i) file.NextFinalPassTarget(4000000);
    } catch (const ELargeStreamError&) {
    }
    return 0;
}
