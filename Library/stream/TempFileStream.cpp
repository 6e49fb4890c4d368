#include "Library/stream/TempFileStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Library/stream/LargeStream.h"
#include "platform/win32/Windows.h"

namespace {

// The file made for the stream being constructed on this thread, for the clean-up of a failure.
thread_local std::string tPendingScratchFile;

// Creates the next free "tmp_N.tmp" exclusively (a name taken meanwhile moves on to the next
// number) and returns its name. The file is then reopened by name: in the sticky system
// temporary folder nobody else can replace it in between.
std::string CreateScratchFile() {
    constexpr int kMaxClashes = 1000;
    for (int clash = 0;; ++clash) {
        const WideString name = MakeUniqueTempFileName(u"", u"tmp", u"tmp");
        const std::string narrow = WideToUtf8(name);
        const HANDLE handle =
            name.empty() ? INVALID_HANDLE_VALUE
                         : CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            ::fchmod(GetFileDescriptor(handle), 0600);
            CloseHandle(handle);
            tPendingScratchFile = narrow;
            return narrow;
        }
        const DWORD error = GetLastError();
        // A name another process held at the creation may already be free again: the clash
        // is told by the error, not by the name still being there.
        if (name.empty() || clash >= kMaxClashes || error != ERROR_FILE_EXISTS) {
            throw EFCreateError(
                Format("Cannot create file \"%s\". %s", {narrow, SysErrorMessage(error)}));
        }
    }
}

}  // namespace

TTempFileStream::TTempFileStream() try
    : TFileStream(CreateScratchFile(), static_cast<uint16_t>(fmOpenReadWrite | fmShareExclusive)) {
} catch (const EFOpenError& e) {
    // The scratch file exists but could not be opened: remove it and report the failure as the
    // creation failure it is.
    ::unlink(tPendingScratchFile.c_str());
    throw EFCreateError(e.Message());
}

TTempFileStream::~TTempFileStream() {
    // Removing the name of an open file is fine here; the base class closes the handle after.
    ::unlink(FileName().c_str());
}
