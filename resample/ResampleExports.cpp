// The resampler's exported entry points: argument checks, the handle's words and the
// process-wide CPU mode. No exception leaves the library.
#include <ctime>
#include <new>

#include "resample/Resample.h"
#include "resample/ResampleFilter.h"

namespace {

// One mode serves the whole process. Filters receive this variable's address, not a copy of its
// value.
volatile int32_t gCpuMode = 0;

// A null handle and a handle without a filter both come back as null, so callers need a single
// test and answer -9 for either.
resample::ResampleFilter* FilterOf(ResampleFilterHandle* handle) {
    return handle != nullptr ? static_cast<resample::ResampleFilter*>(handle->filter) : nullptr;
}

}  // namespace

extern "C" {

RESAMPLE_API int32_t InitFilter(ResampleFilterHandle* handle, const ResampleFormatParams* params,
                                const void* tuning) {
    if (handle == nullptr || params == nullptr) return -1;
    handle->reserved = nullptr;
    handle->bufferPtr = nullptr;
    auto* filter = new (std::nothrow) resample::ResampleFilter(&gCpuMode);
    if (filter == nullptr) return -1;
    // Stored before Init runs, so when Init fails the handle still owns the object and Stop is
    // needed to release it.
    handle->filter = filter;
    try {
        // The staged engine's plan search is seeded with the time once per conversion, so that
        // both channels get the same chain.
        return filter->Init(*params, tuning, static_cast<uint32_t>(std::time(nullptr)));
    } catch (...) {
        return -1;
    }
}

RESAMPLE_API int32_t Flow(ResampleFilterHandle* handle, const void* input, int32_t* inputBytes,
                          void* output, int32_t* outputBytes) {
    resample::ResampleFilter* filter = FilterOf(handle);
    if (filter == nullptr) return -9;
    if (inputBytes == nullptr || outputBytes == nullptr) return -1;
    // A null pointer is accepted as long as its byte count is zero or negative, since no samples
    // are then touched.
    if ((input == nullptr && *inputBytes > 0) || (output == nullptr && *outputBytes > 0)) return -1;
    try {
        return filter->Flow(input, inputBytes, output, outputBytes);
    } catch (...) {
        return -1;
    }
}

RESAMPLE_API int32_t Drain(ResampleFilterHandle* handle, void* output, int32_t* outputBytes) {
    resample::ResampleFilter* filter = FilterOf(handle);
    if (filter == nullptr) return -9;
    if (outputBytes == nullptr) return 0;
    // Drain reports trouble past this point as zero bytes with result 0, so a caller looping until
    // nothing comes back simply ends.
    if (output == nullptr) {
        *outputBytes = 0;
        return 0;
    }
    try {
        return filter->Drain(output, outputBytes);
    } catch (...) {
        *outputBytes = 0;
        return 0;
    }
}

RESAMPLE_API int32_t GetBuffer(ResampleFilterHandle* handle, void* output, int32_t* outputBytes) {
    return Drain(handle, output, outputBytes);
}

RESAMPLE_API void* GetBufferPtr(ResampleFilterHandle* handle) {
    return handle != nullptr ? handle->bufferPtr : nullptr;
}

RESAMPLE_API int32_t Stop(ResampleFilterHandle* handle) {
    resample::ResampleFilter* filter = FilterOf(handle);
    if (filter == nullptr) return -9;
    // The result is taken before the delete, and clearing the handle afterwards makes a second
    // Stop return -9 instead of freeing twice.
    const int32_t result = filter->Stop();
    delete filter;
    handle->filter = nullptr;
    return result;
}

RESAMPLE_API int32_t SwitchCPUMode(int32_t mode) {
    // Modes 0 to 4 are accepted; a refused value leaves the current mode unchanged.
    if (mode < 0 || mode > 4) return -9;
    gCpuMode = mode;
    return 0;
}

RESAMPLE_API int32_t GetCPUMode() { return gCpuMode; }

}  // extern "C"
