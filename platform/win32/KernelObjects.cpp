// The handle table, the last error and the bookkeeping of open files.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/win32/KernelObjectsLocal.h"

namespace {

thread_local DWORD tLastError = 0;

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<win32_detail::KernelObject>> objects;
};

HandleTable& Table() {
    // Never destroyed: handles may still be closed from other static destructors.
    static auto* table = new HandleTable;
    return *table;
}

// Files opened through this layer, by (device, inode): how many handles are open and whether
// one of them asked for deletion on close, with the name to remove.
struct OpenFile {
    int handles = 0;
    bool deletePending = false;
    std::string path;
};

struct OpenFiles {
    std::mutex mutex;
    std::map<std::pair<uint64_t, uint64_t>, OpenFile> files;
};

OpenFiles& Files() {
    // Never destroyed, so that handles closed from static destructors still find it.
    static auto* files = new OpenFiles;
    return *files;
}

// A process that ends without closing its delete-on-close files still removes them, as the
// original system does when it closes a dying process's handles.
struct RemovePendingFilesAtExit {
    ~RemovePendingFilesAtExit() {
        OpenFiles& files = Files();
        std::lock_guard lock(files.mutex);
        for (auto& [key, file] : files.files)
            if (file.deletePending) ::unlink(file.path.c_str());
    }
} gRemovePendingFilesAtExit;

}  // namespace

DWORD GetLastError() { return tLastError; }
// errno follows, so that code reading errno right after a failed call (RaiseLastOSError without
// a code) sees the same value.
void SetLastError(DWORD error) {
    tLastError = error;
    errno = static_cast<int>(error);
}

std::string SysErrorMessage(DWORD error) {
    char buffer[256];
    // The GNU strerror_r returns either the buffer or a static string.
    const char* text = strerror_r(static_cast<int>(error), buffer, sizeof buffer);
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

BOOL CloseHandle(HANDLE handle) {
    if (!win32_detail::UnregisterHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace win32_detail {

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
    HANDLE handle = object.get();
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.objects.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(handle);
    return it == table.objects.end() ? nullptr : it->second;
}

bool UnregisterHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;  // released outside the lock: closing may take time
    HandleTable& table = Table();
    {
        std::lock_guard lock(table.mutex);
        auto it = table.objects.find(handle);
        if (it == table.objects.end()) return false;
        object = std::move(it->second);
        table.objects.erase(it);
    }
    return true;
}

std::mutex& WaitMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::condition_variable& WaitCondition() {
    static auto* condition = new std::condition_variable;
    return *condition;
}

void TrackOpenFile(const FileObject& file, bool deleteOnClose) {
    OpenFiles& files = Files();
    std::lock_guard lock(files.mutex);
    OpenFile& entry = files.files[{file.device, file.inode}];
    ++entry.handles;
    if (deleteOnClose) {
        entry.deletePending = true;
        entry.path = file.path;
        // Removal happens later, perhaps after the current folder has changed.
        if (entry.path.front() != '/') {
            if (char* cwd = ::getcwd(nullptr, 0)) {
                entry.path = std::string(cwd) + "/" + entry.path;
                ::free(cwd);
            }
        }
    }
}

void ReleaseOpenFile(const FileObject& file) {
    OpenFiles& files = Files();
    std::lock_guard lock(files.mutex);
    auto it = files.files.find({file.device, file.inode});
    if (it == files.files.end()) return;
    if (--it->second.handles > 0) return;
    if (it->second.deletePending) ::unlink(it->second.path.c_str());
    files.files.erase(it);
}

FileObject::~FileObject() {
    // Remove before closing: the inode cannot be reused by another file while fd is open.
    ReleaseOpenFile(*this);
    if (fd >= 0) ::close(fd);
}

}  // namespace win32_detail
