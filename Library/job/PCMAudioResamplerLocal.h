// The Resample library's entries as the resampler binds them; tests bind stand-in libraries.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/Windows.h"

struct ResampleFilterHandle;
struct ResampleFormatParams;

struct ResampleEntryPoints {
    HMODULE Module = nullptr;
    int32_t (*InitFilter)(ResampleFilterHandle*, const ResampleFormatParams*, const void*) = nullptr;
    int32_t (*Flow)(ResampleFilterHandle*, const void*, int32_t*, void*, int32_t*) = nullptr;
    int32_t (*Drain)(ResampleFilterHandle*, void*, int32_t*) = nullptr;
    void* (*GetBufferPtr)(ResampleFilterHandle*) = nullptr;  // bound, never called
    int32_t (*GetBuffer)(ResampleFilterHandle*, void*, int32_t*) = nullptr;
    int32_t (*Stop)(ResampleFilterHandle*) = nullptr;
};

// Loads fileName through LoadLibraryA and binds all six entries into entries; raises
// EPCMAudioResamplerError "Can not load DLL file '<fileName>' ." when the library or any entry
// is missing (entries is then left as it was).
void BindResampleLibrary(const std::string& fileName, ResampleEntryPoints& entries);
