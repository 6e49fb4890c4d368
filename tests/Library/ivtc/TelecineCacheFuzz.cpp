// Feeds arbitrary bytes as the analysis cache a project carries: a cache is taken only whole and
// with the source's own signature, every value reads back as -1 or a measure, and analysing
// afterwards neither crashes nor reports a value below -1. The cache folder cannot be created,
// so the write-back fails quietly as it must.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/ivtc/Process24fpsAnalyze.h"
#include "Library/stream/LargeMemoryStream.h"
#include "tests/Library/ivtc/TelecineFakeSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A missing file: its signature has size 0, date 0 and the untouched CRC register, so seeds
    // can be built without it.
    TelecineFakeSource source("/nonexistent-ivtc-source/film.avi", TelecineFakeSource::PullDown32(10));
    TLargeMemoryStream stream;
    if (size > 0) stream.Write(data, static_cast<int32_t>(size));
    TProcess24fpsAnalyzeData analysis(source, &stream, "/proc/nonexistent-ivtc-cache");
    for (int64_t i = -1; i <= analysis.EntryCount(); ++i) {
        if (analysis.GetMotionPower(i) < -1 || analysis.GetInterlacePower(i) < -1) __builtin_trap();
    }
    std::vector<int32_t> motion, interlace;
    analysis.Analyze(0, 19, motion, interlace);
    if (motion.size() != 19 || interlace.size() != 19) __builtin_trap();
    for (size_t p = 0; p < 19; ++p) {
        if (motion[p] < -1 || interlace[p] < -1) __builtin_trap();
    }
    return 0;
}
