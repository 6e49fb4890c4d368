// Fuzz target of the elementary-stream readers: any bytes, read as every kind (video strictly and
// leniently), give a record or the kind's own error, never a crash; the frame-run validators
// never read outside the block.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/demux/ElementaryStreamInfo.h"
#include "Library/stream/LargeMemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    // An exact-size copy, so that a read past the end is caught by the sanitizer.
    const std::vector<uint8_t> block(data, data + size);
    IsMPEGAudioFrameRun(block.data(), static_cast<int32_t>(block.size()));
    IsDolbyAC3FrameRun(block.data(), static_cast<int32_t>(block.size()));

    TLargeMemoryStream stream;
    if (size > 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
    static constexpr uint32_t kCodes[] = {0xD061300E, 0xD061300F, 0xD0613010, 0xD061303B,
                                          0xD061303C};
    for (uint8_t kind = 0; kind <= 4; ++kind) {
        for (const bool lenient : {false, true}) {
            try {
                const TMPEGElementaryStreamInfo info = AnalyseElementaryStream(kind, stream, lenient);
                if (info.Kind != kind) std::abort();
                if (kind == 0 && (info.Video.HorizontalSize <= 0 || info.Video.VerticalSize <= 0))
                    std::abort();
                if (kind == 1 && (info.Audio.SamplingFrequency <= 0 || info.Audio.BitRate <= 0))
                    std::abort();
            } catch (const EMPEGSystemEncoderError& e) {
                if (e.ErrorCode() != kCodes[kind]) std::abort();
            }
        }
    }
    return 0;
}
