// Multiplexes the input as an existing elementary stream of one kind (VR_FUZZ_KIND) into a
// program stream in memory, and a video input into a SuperVideoCD stream too. Illegal input must
// end in the packetizers' errors, never in a crash or a hang.
#include <cstdint>
#include <exception>

#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeMemoryStream.h"

namespace {

void MultiplexOnce(const uint8_t* data, size_t size, uint8_t type) {
    TLargeMemoryStream source;
    if (size > 0) source.WriteBuffer(data, static_cast<int32_t>(size));
    TLargeMemoryStream out;
    TMPEGSystemEncoder_EncodeConfig config;
    InitSystemEncoderConfig(config);
    config.StreamType = type;
    try {
        TMPEGSystemEncoder encoder(&out, config);
        TMPEGSystemEncoder_StreamInfo info{VR_FUZZ_KIND, 0, 0};
        encoder.AddSourceStream(info, &source);
        encoder.Finish();
    } catch (const std::exception&) {
        // Refused input: the error is the expected outcome.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MultiplexOnce(data, size, MPEGSystemEncoder_StreamType_MPEG2_Program);
    if (VR_FUZZ_KIND == stream_kind::kMPEGVideo)
        MultiplexOnce(data, size, MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR);
    return 0;
}
