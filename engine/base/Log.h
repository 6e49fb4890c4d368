// The process's log file, "appstate.log" beside the executable by default.
//
// The file lives in the executable's folder when that folder is writable, else in
// $XDG_CONFIG_HOME/<program>/ (~/.config when unset). Opening truncates it; texts are written as
// given (callers add their own line ends). No lock guards the file: log from one thread at a time.
#pragma once

#include <cstdint>

#include "engine/base/FundaraApi.h"

class FUNDARA_API CLog {
  public:
    CLog();
    // The last log object flushes and closes the file.
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Opens the log under name; 0xF1210201 when a file is open already (nothing changes),
    // 0x41210101 when it cannot be opened.
    [[nodiscard]] int32_t SetLogFileName(const char* name);
    // Opens "appstate.log" when no file is open (its error code on failure), then writes text.
    // Write errors are not reported.
    int32_t Logging(const char* text);
    // Forces the file's buffers to disk; nothing when no file is open.
    static void Flush();

  private:
    static int32_t Open(const char* name);
    static int32_t Close();

    static void* ms_hFile;
    static int32_t ms_ref;
};

// Writes through a log object made on the first call and kept until the process ends.
FUNDARA_API void Logging(const char* text);
// CLog::Flush.
extern "C" FUNDARA_API void FlushDebugStr();
