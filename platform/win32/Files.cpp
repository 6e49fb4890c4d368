// File handles: open with the kernel's creation dispositions, read, write, seek, truncate.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/vcl/SysUtils.h"
#include "platform/win32/FaultInjection.h"
#include "platform/win32/KernelObjectsLocal.h"

using win32_detail::FaultDecision;
using win32_detail::FileObject;

namespace {

// One read() or write() moves at most this much on Linux; larger requests are looped.
constexpr size_t kMaxTransfer = 0x40000000;

// Adds nothing for OPEN_EXISTING, which lands in the default case, so a missing file makes open()
// fail. Read and write access with CREATE_ALWAYS gives O_CLOEXEC | O_RDWR | O_CREAT | O_TRUNC;
// access with neither bit still opens read-only. Unbuffered access is left out here, because
// CreateFileA switches it on after the open.
int OpenFlags(DWORD access, DWORD disposition, DWORD flags) {
    int result = O_CLOEXEC;
    const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
    result |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW:
            result |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            result |= O_CREAT | O_TRUNC;
            break;
        case OPEN_ALWAYS:
            result |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            result |= O_TRUNC;
            break;
        default:
            break;
    }
    if (flags & FILE_FLAG_WRITE_THROUGH) result |= O_DSYNC;
    return result;
}

// The alignment unit of direct I/O on this descriptor: the device's logical sector, raised to
// what the file system itself demands where it says so.
DWORD DirectIOAlignment(int fd, uint64_t device) {
    // This value stands alone when the headers lack STATX_DIOALIGN or the file system does not
    // report it.
    DWORD alignment = win32_detail::LogicalBlockSize(device);
#ifdef STATX_DIOALIGN
    struct statx info {};
    // The empty name with AT_EMPTY_PATH queries the descriptor itself. The mask must be tested
    // too: statx() succeeds even when it could not fill in the alignment fields.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 &&
        (info.stx_mask & STATX_DIOALIGN)) {
        // IsAligned applies one unit to address, length and position, so the strictest wins: a
        // 512-byte sector with an offset alignment of 4096 gives 4096.
        alignment =
            std::max({alignment, DWORD{info.stx_dio_offset_align}, DWORD{info.stx_dio_mem_align}});
    }
#else
    (void)fd;
#endif
    return alignment;
}

// Meant for handles with noBuffering set, since CreateFileA fills in sectorSize for those and it
// is the divisor here. With a unit of 512, a count of 1024 passes and 1000 fails; so does any
// transfer from position 100.
bool IsAligned(const FileObject& file, const void* buffer, DWORD count) {
    const DWORD unit = file.sectorSize;
    if (reinterpret_cast<uintptr_t>(buffer) % unit != 0 || count % unit != 0) return false;
    // Seeking by 0 from the current position reads the position without moving it.
    const off_t position = ::lseek(file.fd, 0, SEEK_CUR);
    return position >= 0 && position % unit == 0;
}

// An injected short transfer; on an unbuffered handle it stays whole sectors, as a device's
// short transfer would.
size_t ShortCount(const FileObject& file, size_t wanted, DWORD maxBytes) {
    size_t count = std::min<size_t>(wanted, maxBytes);
    // With wanted 4096, maxBytes 1000 and 512-byte sectors, 1000 loses its remainder of 488 and
    // 512 is left. A maxBytes below one sector gives 0.
    if (file.noBuffering) count -= count % file.sectorSize;
    return count;
}

}  // namespace

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   void* /*securityAttributes*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    const std::string path = fileName ? fileName : "";
    // Asked before the arguments are checked, so an injected failure wins over the errors below
    // and touches no file.
    const FaultDecision fault = win32_detail::CheckFault(FaultKind::CreateFile, path);
    if (fault.action == FaultDecision::Fail) {
        SetLastError(fault.error);
        return INVALID_HANDLE_VALUE;
    }
    // The range test relies on the dispositions being consecutive, from CREATE_NEW to
    // TRUNCATE_EXISTING.
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && !(desiredAccess & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    const bool mayExist =
        creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    // Has to be looked up before open(), which may create the file and so hide the answer. The
    // other dispositions either demand an existing file or refuse one.
    const bool existed = mayExist && ::access(path.c_str(), F_OK) == 0;
    // Matters only when open() creates the file, and the umask still applies. A file created as
    // 0444 can be written through this very descriptor.
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int fd;
    do {
        fd = ::open(path.c_str(), OpenFlags(desiredAccess, creationDisposition, flagsAndAttributes),
                    mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastError(errno);
        return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    // open() accepts a folder for reading, so folders are turned away here. Since info starts
    // zeroed, a failed fstat() does not look like a folder and its errno is reported, saved before
    // close() can change it.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }

    // From here on the FileObject owns fd and its destructor closes it.
    auto file = std::make_shared<FileObject>(fd, path, desiredAccess);
    file->device = info.st_dev;
    file->inode = info.st_ino;
    // Device and inode must be set first: they are the key under which the open handles of a file
    // are counted, and the destructor looks up the same pair. Deletion on close waits for the last
    // of those handles.
    win32_detail::TrackOpenFile(*file, flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE);

    if (flagsAndAttributes & FILE_FLAG_NO_BUFFERING) {
        file->noBuffering = true;
        // Asked for after opening, so that a refusal (tmpfs and the like answer EINVAL) leaves
        // an open, ordinary descriptor instead of a half-created file to retry on.
        const bool refused =
            win32_detail::CheckFault(FaultKind::DirectIO, path).action != FaultDecision::None;
        // F_SETFL replaces the changeable status flags as a whole, so the current ones are read
        // and O_DIRECT is added to them.
        const int statusFlags = ::fcntl(fd, F_GETFL);
        file->directIO =
            !refused && statusFlags >= 0 && ::fcntl(fd, F_SETFL, statusFlags | O_DIRECT) == 0;
        // Set even when direct I/O was refused, because ReadFile and WriteFile enforce alignment
        // by noBuffering, not by directIO.
        file->sectorSize = file->directIO ? DirectIOAlignment(fd, info.st_dev)
                                          : win32_detail::LogicalBlockSize(info.st_dev);
    }
    // Length 0 covers the file to its end. The sequential hint wins if both flags are given, and a
    // failure is ignored because the advice does not affect the data.
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    else if (flagsAndAttributes & FILE_FLAG_RANDOM_ACCESS)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

    // As on the original system, a successful "always" open tells whether the file was there.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return win32_detail::RegisterHandle(std::move(file));
}

HANDLE CreateFileW(const char16_t* fileName, DWORD desiredAccess, DWORD shareMode,
                   void* securityAttributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE templateFile) {
    const std::string name = WideToUtf8(fileName ? fileName : u"");
    return CreateFileA(name.c_str(), desiredAccess, shareMode, securityAttributes,
                       creationDisposition, flagsAndAttributes, templateFile);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
              void* /*overlapped*/) {
    // Cleared first, so that each early failure below reports zero bytes.
    if (bytesRead) *bytesRead = 0;
    auto object = win32_detail::LookUp<FileObject>(file);
    if (!object) return FALSE;
    if (!(object->access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (object->noBuffering && !IsAligned(*object, buffer, bytesToRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const FaultDecision fault = win32_detail::CheckFault(FaultKind::ReadFile, object->path);
    if (fault.action == FaultDecision::Fail) {
        SetLastError(fault.error);
        return FALSE;
    }
    size_t wanted = bytesToRead;
    // An injected short read lowers the target itself, so the call still succeeds, with a smaller
    // count.
    if (fault.action == FaultDecision::Short) wanted = ShortCount(*object, wanted, fault.maxBytes);

    // A file read returns all that was asked unless the end of the file comes first.
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < wanted) {
        // Continues after a partial read: a request of 0x60000000 bytes is asked for as 0x40000000
        // and then 0x20000000.
        const ssize_t n = ::read(object->fd, out + done, std::min(wanted - done, kMaxTransfer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(errno);
            // Bytes read before the error are reported along with the failure, as the file
            // position has already moved past them.
            if (bytesRead) *bytesRead = static_cast<DWORD>(done);
            return FALSE;
        }
        // The end of the file is a success: a read starting there gives TRUE with a count of 0.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (bytesRead) *bytesRead = static_cast<DWORD>(done);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               void* /*overlapped*/) {
    if (bytesWritten) *bytesWritten = 0;
    auto object = win32_detail::LookUp<FileObject>(file);
    if (!object) return FALSE;
    if (!(object->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (object->noBuffering && !IsAligned(*object, buffer, bytesToWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const FaultDecision fault = win32_detail::CheckFault(FaultKind::WriteFile, object->path);
    if (fault.action == FaultDecision::Fail) {
        SetLastError(fault.error);
        return FALSE;
    }
    size_t wanted = bytesToWrite;
    // Unlike a full disk, an injected short write ends in TRUE, so the caller can notice it only
    // by comparing the count.
    if (fault.action == FaultDecision::Short) wanted = ShortCount(*object, wanted, fault.maxBytes);

    size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < wanted) {
        const ssize_t n = ::write(object->fd, in + done, std::min(wanted - done, kMaxTransfer));
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure as well; going on would repeat the same write without progress.
        // If 300 of 1000 bytes fit, the first pass writes 300, the next fails, and the caller gets
        // FALSE with a count of 300.
        if (n <= 0) {
            // A full disk shows as a short write followed by ENOSPC.
            SetLastError(n < 0 ? errno : ERROR_DISK_FULL);
            if (bytesWritten) *bytesWritten = static_cast<DWORD>(done);
            return FALSE;
        }
        done += static_cast<size_t>(n);
    }
    if (bytesWritten) *bytesWritten = static_cast<DWORD>(done);
    return TRUE;
}

// Moves the descriptor's own position, which ReadFile, WriteFile and SetEndOfFile then start from.
// A target past the end is accepted and does not grow the file by itself. Alignment is not checked
// here but at the next transfer on an unbuffered handle.
BOOL SetFilePointerEx(HANDLE file, int64_t distance, int64_t* newPosition, DWORD moveMethod) {
    auto object = win32_detail::LookUp<FileObject>(file);
    if (!object) return FALSE;
    int whence;
    switch (moveMethod) {
        case FILE_BEGIN:
            whence = SEEK_SET;
            break;
        case FILE_CURRENT:
            whence = SEEK_CUR;
            break;
        case FILE_END:
            whence = SEEK_END;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    const off_t position = ::lseek(object->fd, static_cast<off_t>(distance), whence);
    if (position < 0) {
        SetLastError(errno);  // EINVAL for a target before the start, as the original
        return FALSE;
    }
    if (newPosition) *newPosition = position;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, int64_t* size) {
    auto object = win32_detail::LookUp<FileObject>(file);
    if (!object) return FALSE;
    struct stat info {};
    // Takes the size from the descriptor instead of seeking to the end, which leaves the position
    // alone.
    if (::fstat(object->fd, &info) != 0) {
        SetLastError(errno);
        return FALSE;
    }
    if (size) *size = info.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    auto object = win32_detail::LookUp<FileObject>(file);
    if (!object) return FALSE;
    // Tested up front because ftruncate() on a read-only descriptor would report EINVAL rather
    // than denied access.
    if (!(object->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const off_t position = ::lseek(object->fd, 0, SEEK_CUR);
    // Cuts or extends to the current position: in a 10000-byte file, position 4096 shortens it to
    // 4096, and position 20000 extends it with zeros. The position itself stays put.
    if (position < 0 || ::ftruncate(object->fd, position) != 0) {
        SetLastError(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto object = win32_detail::LookUp<FileObject>(file);
    if (!object) return FALSE;
    if (::fsync(object->fd) != 0) {
        SetLastError(errno);
        return FALSE;
    }
    return TRUE;
}

bool IsDirectIOHandle(HANDLE file) {
    auto object = win32_detail::LookUp<FileObject>(file);
    // Tells whether O_DIRECT really took effect; an unbuffered handle whose file system refused it
    // gives false, as does an unknown handle.
    return object && object->directIO;
}

// The descriptor stays owned by the handle: closing it elsewhere would break later calls, and
// seeking on it moves the handle's position.
int GetFileDescriptor(HANDLE file) {
    auto object = win32_detail::LookUp<FileObject>(file);
    return object ? object->fd : -1;
}
