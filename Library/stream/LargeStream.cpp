/*
 * Supplies the behaviour that concrete streams inherit, built on their own Read, Write and Seek,
 * along with the functions that throw the family's errors. The exact transfers turn a short count
 * into an exception, and CopyFrom relies on that to stop. Scratch names are drawn from one atomic
 * counter shared by the whole process and checked against the file system.
 */
#include "Library/stream/LargeStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "Library/base/WideText.h"
#include "Library/stream/LargeStreamLocal.h"
#include "platform/win32/Windows.h"

namespace large_stream {

void RaiseReadError() { throw EReadError(kReadError); }

void RaiseWriteError() { throw EWriteError(kWriteError); }

void RaiseSizeNotCorrect() { throw ELargeStreamError(kSizeNotCorrect); }

void RaiseOSError(uint32_t code) {
    throw EOSError(Format("System error: %d.\r\n%s", {code, SysErrorMessage(code)}), code);
}

void RaiseLastSystemError() { RaiseOSError(GetLastError()); }

}  // namespace large_stream

using namespace large_stream;

int64_t TLargeStream::GetSize() {
    const int64_t position = Seek(kFromCurrent, 0);
    const int64_t size = Seek(kFromEnd, 0);
    // The size query moves the real position, so without this step the next transfer would start
    // at the end.
    Seek(kFromBeginning, position);
    return size;
}

void TLargeStream::GetPositionAndSize(int64_t& position, int64_t& size) {
    position = GetPosition();
    size = GetSize();
}

void TLargeStream::SetSize(int64_t /*newSize*/) { throw ELargeStreamError(kSizeCannotChange); }

void TLargeStream::ReadBuffer(void* buffer, int32_t count) {
    // Read is called once, with no retry, so a partial delivery raises even if more bytes would
    // follow.
    if (count != 0 && Read(buffer, count) < count) RaiseReadError();
}

void TLargeStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) < count) RaiseWriteError();
}

void TLargeStream::CopyFrom(TLargeStream& source, int64_t count) {
    constexpr int32_t kChunk = 4096;
    uint8_t buffer[kChunk];
    if (count > 0) {
        while (count > 0) {
            // A count of 10,000 goes in chunks of 4096, 4096 and 1808 bytes; a failure midway
            // leaves the earlier chunks written.
            const auto n = static_cast<int32_t>(std::min<int64_t>(kChunk, count));
            source.ReadBuffer(buffer, n);
            WriteBuffer(buffer, n);
            count -= n;
        }
    } else if (count < 0) {
        for (;;) {
            const int32_t n = source.Read(buffer, kChunk);
            // A short read is still copied and the loop goes on; it takes a result of 0 or less to
            // end it.
            if (n <= 0) break;
            WriteBuffer(buffer, n);
        }
    }
}

void TLargeStream::SeekOriginError() { AbstractError(); }

int64_t TLargeStream::ClampedSeekTarget(uint16_t origin, int64_t offset, int64_t position,
                                        int64_t size) {
    int64_t target;
    switch (origin) {
        case kFromBeginning:
            target = offset;
            break;
        case kFromCurrent:
            target = position + offset;
            break;
        case kFromEnd:
            target = size + offset;
            break;
        default:
            SeekOriginError();
    }
    // With size 100 and position 90, moving 20 from the current place gives 110, cut to 100. An
    // unknown origin does not get here, as SeekOriginError does not return.
    return std::clamp<int64_t>(target, 0, size);
}

namespace {

// Starts at 0; the first name handed out carries 1.
std::atomic<int32_t> gTempFileCounter{0};

// Any entry counts, including a folder and a dangling link: a scratch file may take none of them.
// Other failures (an unreadable folder) leave the name to fail clearly at creation.
bool NameTaken(const WideString& name) {
    struct stat st {};
    return lstat(WideToUtf8(name).c_str(), &st) == 0;
}

}  // namespace

WideString MakeUniqueTempFileName(const WideString& dir, const WideString& prefix,
                                  const WideString& ext) {
    WideString folder = dir;
    if (!folder.empty() && !WideDirectoryExists(folder)) folder.clear();
    if (folder.empty()) folder = WideGetTempPath();
    folder = WideIncludeTrailingBackslash(folder);
    for (;;) {
        // Wraps like the interlocked increment it stands for; a negative count means exhausted.
        const int32_t number = static_cast<int32_t>(
            static_cast<uint32_t>(gTempFileCounter.fetch_add(1, std::memory_order_relaxed)) + 1u);
        // The unsigned sum takes 2147483647 on to -2147483648 without signed overflow, and the
        // search ends there.
        if (number < 0) return {};
        const WideString name = folder + WideFormat(u"%s_%d.%s", {prefix, number, ext});
        if (!NameTaken(name)) return name;
    }
}
