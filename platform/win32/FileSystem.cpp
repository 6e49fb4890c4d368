// Names in the file system: delete, move, folders, attributes, the temporary folder, free space
// and sector size.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/vcl/SysUtils.h"
#include "platform/win32/KernelObjectsLocal.h"

namespace {

bool ReadNumber(const std::string& fileName, unsigned long& value) {
    std::ifstream in(fileName);
    return static_cast<bool>(in >> value);
}

}  // namespace

BOOL DeleteFileA(const char* fileName) {
    struct stat info {};
    // unlink() would also remove a symbolic link to a folder; only files are deleted here.
    if (::lstat(fileName, &info) == 0 && S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(fileName) != 0) {
        SetLastError(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(const char16_t* fileName) {
    return DeleteFileA(WideToUtf8(fileName ? fileName : u"").c_str());
}

namespace {

// Copies what is left of in to out; 0 or the errno value of the failure. The kernel copies
// directly where it can; between file systems of different kinds it refuses, and the data goes
// through a buffer instead.
int CopyContents(int in, int out) {
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
        if (n == 0) return 0;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        break;
    }
    std::vector<char> buffer(size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : ENOSPC;
            done += w;
        }
    }
}

// Moves a regular file to another file system: copy to a new file, then remove the original. A
// failed copy leaves the original untouched and no partial target.
int MoveAcrossFileSystems(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Folders stay on their file system, as on the original.
        const int error = S_ISREG(info.st_mode) || info.st_mode == 0 ? errno : EXDEV;
        ::close(in);
        return error;
    }
    const int out =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    ::fchmod(out, info.st_mode & 07777);  // the mode as it was, whatever the umask
    int error = CopyContents(in, out);
    if (::close(out) != 0 && error == 0) error = errno;
    ::close(in);
    if (error == 0 && ::unlink(from.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(to.c_str());
    return error;
}

}  // namespace

BOOL MoveFileW(const char16_t* existingName, const char16_t* newName) {
    const std::string from = WideToUtf8(existingName ? existingName : u"");
    const std::string to = WideToUtf8(newName ? newName : u"");
    // The original never replaces an existing target.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without RENAME_NOREPLACE: check, then rename.
        struct stat info {};
        if (::lstat(to.c_str(), &info) == 0) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        if (::rename(from.c_str(), to.c_str()) == 0) return TRUE;
        error = errno;
    }
    // Files, unlike folders, move between file systems as on the original.
    if (error == EXDEV) error = MoveAcrossFileSystems(from, to);
    if (error != 0) {
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(const char16_t* pathName, void* /*securityAttributes*/) {
    if (::mkdir(WideToUtf8(pathName ? pathName : u"").c_str(), 0777) != 0) {
        SetLastError(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesA(const char* fileName) {
    struct stat info {};
    if (!fileName || ::stat(fileName, &info) != 0) {
        SetLastError(fileName ? errno : ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Read-only means nobody may write, the mode bits' closest match to the original's flag.
    if (!(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= FILE_ATTRIBUTE_READONLY;
    std::string_view name(fileName);
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (base.size() > 1 && base[0] == '.' && base != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetFileAttributesW(const char16_t* fileName) {
    if (!fileName) return GetFileAttributesA(nullptr);
    return GetFileAttributesA(WideToUtf8(fileName).c_str());
}

std::u16string GetTempPathW() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/') path += '/';
    return Utf8ToWide(path);
}

BOOL GetDiskFreeSpaceExW(const char16_t* directory, uint64_t* freeBytesAvailable,
                         uint64_t* totalBytes, uint64_t* totalFreeBytes) {
    const std::string path = directory && *directory ? WideToUtf8(directory) : ".";
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        SetLastError(errno);
        return FALSE;
    }
    const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    if (freeBytesAvailable) *freeBytesAvailable = uint64_t{info.f_bavail} * unit;
    if (totalBytes) *totalBytes = uint64_t{info.f_blocks} * unit;
    if (totalFreeBytes) *totalFreeBytes = uint64_t{info.f_bfree} * unit;
    return TRUE;
}

DWORD GetDiskSectorSize(const char16_t* path) {
    constexpr DWORD kUnknown = 512;
    std::string name = WideToUtf8(path ? path : u"");
    if (name.empty()) return kUnknown;
    // A file about to be created is on the device of the nearest folder that exists.
    struct stat info {};
    while (::stat(name.empty() ? "/" : name.c_str(), &info) != 0) {
        if (name.empty() || name == ".") return kUnknown;
        while (name.size() > 1 && name.back() == '/') name.pop_back();
        const size_t slash = name.rfind('/');
        name = slash == std::string::npos ? "." : name.substr(0, slash);
    }
    return win32_detail::LogicalBlockSize(info.st_dev);
}

namespace win32_detail {

DWORD LogicalBlockSize(uint64_t device) {
    constexpr DWORD kUnknown = 512;
    const dev_t dev = static_cast<dev_t>(device);
    if (major(dev) == 0) return kUnknown;  // tmpfs, overlay, btrfs subvolumes: no block device
    const std::string node =
        "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    unsigned long size = 0;
    // A whole disk has its queue; a partition's is its parent disk's.
    if (!ReadNumber(node + "/queue/logical_block_size", size) &&
        !ReadNumber(node + "/../queue/logical_block_size", size))
        return kUnknown;
    // Sector sizes are powers of two between 512 and 64 KB; anything else is not believed.
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0) return kUnknown;
    return static_cast<DWORD>(size);
}

}  // namespace win32_detail
