// Fuzz target: arbitrary bytes spliced as a coded MPEG piece into a small MPEG-2 encoder (CBR
// and a variable-rate mode); the splice must neither crash nor read outside the piece.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/core/VideoImage.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/video/CodedMPEGInput.h"
#include "Library/video/VideoEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A private copy, so that reads past the end are caught by the sanitizers.
    std::vector<uint8_t> piece(data, data + size);
    (void)SplitCodedMPEGUnits(piece.data(), piece.size());
    for (const bool constantRate : {true, false}) {
        TMPEGVideoEncoder_EncodeConfig config;
        config.Width = 64;
        config.Height = 64;
        config.FrameRate = 3;
        config.AvgBitRate = 500000;
        config.MaxBitRate = 1000000;
        config.RateControlMode = constantRate ? MPEGVideoEncoder_RateControlMode_CBR
                                              : MPEGVideoEncoder_RateControlMode_VBR_Manual;
        TLargeMemoryStream stream;
        TMPEGVideoEncoder encoder(&stream, config);
        encoder.Start();
        TMPEGVideoEncoder_Image image;
        image.Format = image_format::kCodedMPEG;
        image.Data = piece.data();
        image.Size = static_cast<int32_t>(piece.size());
        encoder.EncodeImage(image);
        encoder.EncodeImage(image);
        encoder.Finish();
    }
    return 0;
}
