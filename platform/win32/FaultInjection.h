// Failure injection for tests: makes the platform layer's file and library calls fail on demand,
// so that the error paths of the units above it (short read, full disk, open failure, missing
// library) can be exercised without a broken disk.
//
// A ScopedFault is active from construction to destruction. While active it affects the next
// `count` matching calls from any thread (count < 0: every matching call). A call matches when its
// kind matches and, if a name filter is given, the file or library name contains the filter.
// Several faults may be active at once; the oldest matching one applies. Cheap when none is
// active (one atomic load per call).
//
//   ScopedFault diskFull(FaultKind::WriteFile, ERROR_DISK_FULL);         // next write fails
//   auto shortRead = ScopedFault::ShortTransfer(FaultKind::ReadFile, 10); // next read gets <= 10
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/Windows.h"

enum class FaultKind {
    CreateFile,   // CreateFileA/W fail with the error before touching the file system
    ReadFile,     // ReadFile fails, or transfers at most the short count and succeeds
    WriteFile,    // WriteFile fails, or writes at most the short count and succeeds
    LoadLibrary,  // LoadLibraryA fails with the error
    DirectIO      // FILE_FLAG_NO_BUFFERING opens are refused direct I/O (the tmpfs case)
};

class ScopedFault {
  public:
    // The matching calls fail with `error` (an errno value) set as the last error.
    ScopedFault(FaultKind kind, DWORD error, int count = 1, std::string nameFilter = {});
    // The matching ReadFile/WriteFile calls transfer at most `maxBytes` and report success. On
    // an unbuffered (FILE_FLAG_NO_BUFFERING) handle the count is cut to whole sectors.
    static ScopedFault ShortTransfer(FaultKind kind, DWORD maxBytes, int count = 1,
                                     std::string nameFilter = {});
    ~ScopedFault();

    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
    ScopedFault(ScopedFault&& other) noexcept;
    ScopedFault& operator=(ScopedFault&&) = delete;

    // How many calls this fault has hit so far.
    int Hits() const;

  private:
    ScopedFault() = default;
    uint64_t id_ = 0;
};

namespace win32_detail {

// What the platform layer asks before a call. `Fail` fails the call with lastError set;
// `Short` limits its transfer to maxBytes.
struct FaultDecision {
    enum Action { None, Fail, Short } action = None;
    DWORD error = 0;
    DWORD maxBytes = 0;
};
FaultDecision CheckFault(FaultKind kind, const std::string& name);

}  // namespace win32_detail
