// File access by name for the whole game family: "archive.ipf+member" and "archive.pak+member"
// reach archive members through the multimedia file I/O procedure that InstallIPFProc puts in
// place; every other name is a file read by game name. Members stored as "Z0" containers are
// unpacked when they are opened, so readers see the plain data; a member whose container cannot
// be unpacked is delivered as stored.
#pragma once

#include <cstdint>

#include "engine/base/FundaraApi.h"
#include "engine/base/memory/CMem.h"
#include "platform/kivo/Mmio.h"

// The private message that loads a whole member into the CMem passed as param1; the answer is
// the number of bytes delivered, 0 when the caller must read the usual way.
constexpr UINT kMmioLoadWholeMember = MMIOM_USER + 1;

extern "C" {
// Counted per process; the first call installs the procedure for 'IPF ' and 'PAK ' and answers
// nonzero only when both were installed; later calls answer 1.
FUNDARA_API int InstallIPFProc();
// The call matching the first install removes the procedure and drops every cached archive.
FUNDARA_API void UnInstallIPFProc();
// Loads a whole file or member into out. 0; 0x411100FF cannot open (out untouched); 0x411100FE
// size unknown; 0x311100FD empty or no memory; 0x411100FC read failed or fell short. A loose file
// that begins with 'Z' is replaced by its unpacked data when it is a valid container.
FUNDARA_API uint32_t LoadToCMem(const char* name, CMem* out);
// The I/O procedure itself (exported for tests and for hosts that route names themselves).
FUNDARA_API LRESULT IPFProc(char* mmioInfo, UINT message, LPARAM param1, LPARAM param2);
// For tests: the number of archives in the procedure's cache.
FUNDARA_API int IPFCachedArchiveCount();
}

namespace Fundara {
// The folder of the module (null: the program) with its trailing '/', into buffer; its length,
// or 0 when the path cannot be had or does not fit.
FUNDARA_API uint32_t GetModuleFilePath(void* module, char* buffer, uint32_t capacity);
}  // namespace Fundara
