// Drives the decode family through a whole stream, for the decode tests and the fuzz target.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dshow/AudioDecodeGraph.h"
#include "resample/Resample.h"

namespace resample_test {

struct DecodedAudio {
    bool built = false;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t sampleBits = 0;
    std::vector<uint8_t> pcm;
};

// Builds a graph over the first initialBytes of data, runs it, posts the rest in pieces while
// draining PCM, and collects everything until the graph has completed and its output is empty.
inline DecodedAudio DecodeAll(const std::vector<uint8_t>& data, bool mpeg1Audio,
                              size_t initialBytes = SIZE_MAX, size_t postPiece = 16384) {
    DecodedAudio result;
    DecodeContext context{};
    const size_t initial = std::min(initialBytes, data.size());
    const DecodeInitArgs args{&context, data.data(), static_cast<int32_t>(initial), 0,
                              mpeg1Audio ? 1 : 0};
    if (DS_Decode_Init(&args) != 1) return result;
    result.built = true;
    auto* graph = static_cast<dshow::AudioDecodeGraph*>(context.graph);
    size_t posted = initial;
    std::vector<uint8_t> buffer(65536);
    DS_Decode_Run(&context);
    for (;;) {
        while (posted < data.size()) {
            const size_t piece = std::min(postPiece, data.size() - posted);
            int32_t went = 0;
            DS_Decode_PostDataStream(&context, data.data() + posted, static_cast<int32_t>(piece),
                                     &went);
            posted += static_cast<size_t>(went);
            if (went < static_cast<int32_t>(piece)) break;  // input ring full: drain first
        }
        int32_t received = 0;
        if (DS_Decode_GetPCMData(&context, buffer.data(), static_cast<int32_t>(buffer.size()),
                                 &received) == 0) {
            result.pcm.insert(result.pcm.end(), buffer.begin(), buffer.begin() + received);
            continue;
        }
        if (posted >= data.size() && graph->WaitForCompletion(0) &&
            graph->OutputRing().Fill() == 0) {
            break;
        }
        DS_Decode_WaitFor(&context, 20);
    }
    result.channels = DS_Decode_GetChannels(&context);
    result.sampleRate = DS_Decode_GetSampleRate(&context);
    result.sampleBits = DS_Decode_GetSampleBits(&context);
    DS_Decode_Exit(&context, 1);
    return result;
}

}  // namespace resample_test
