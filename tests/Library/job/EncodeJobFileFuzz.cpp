// Feeds arbitrary bytes to the project loader: it loads or raises one of the class library's
// exceptions, a refused file leaves the job as it was, and what loaded saves and loads again;
// from then on saving and loading changes nothing (a first pass may drop values the format
// cannot hold, such as a zero volume, which reads back as its default).
#include <cstddef>
#include <cstdint>

#include "Library/job/EncodeJobFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int32_t>(size));
    stream.SetPosition(0);
    TMPEGEncodeJob job;
    const TStreamObject before = EncodeJobToStreamObject(job);
    try {
        LoadEncodeJobFromStream(job, stream);
    } catch (const Exception&) {
        if (!(EncodeJobToStreamObject(job) == before)) __builtin_trap();
        return 0;
    }
    if (job.SourceList.empty()) __builtin_trap();
    TMemoryStream saved;
    SaveEncodeJobToStream(job, saved, false);
    saved.SetPosition(0);
    TMPEGEncodeJob again;
    LoadEncodeJobFromStream(again, saved);
    TMemoryStream savedAgain;
    SaveEncodeJobToStream(again, savedAgain, true);
    savedAgain.SetPosition(0);
    TMPEGEncodeJob third;
    LoadEncodeJobFromStream(third, savedAgain);
    if (!(EncodeJobToStreamObject(third) == EncodeJobToStreamObject(again))) __builtin_trap();
    return 0;
}
