// Kernel objects behind HANDLE values: the handle table and the common wait machinery.
//
// A HANDLE is the address of a heap object registered in one process-wide table. Every call looks
// its handle up in the table and holds a shared reference for the duration of the call, so a
// handle closed by another thread (or never valid) yields ERROR_INVALID_HANDLE instead of a
// dangling access.
//
// All waitable state (events, semaphores, thread completion) is guarded by one mutex with one
// condition variable. Waits are rare and coarse in this code base, and a single lock makes waiting
// on several objects at once (all or any) straightforward and free of lock-order problems.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/Windows.h"

namespace win32_detail {

class KernelObject {
  public:
    virtual ~KernelObject() = default;
};

// A waitable object. Both members are called with WaitMutex() held.
class Waitable : public KernelObject {
  public:
    virtual bool IsSignalled() const = 0;
    // Takes what a satisfied wait consumes: resets an auto-reset event, takes a semaphore unit.
    virtual void Consume() {}
};

// An open file. The descriptor is closed, and a delete-on-close file removed, when the last
// reference goes.
class FileObject : public KernelObject {
  public:
    FileObject(int descriptor, std::string name, DWORD rights)
        : fd(descriptor), path(std::move(name)), access(rights) {}
    ~FileObject() override;

    int fd;
    uint64_t device = 0, inode = 0;
    std::string path;
    DWORD access;
    bool noBuffering = false;  // alignment rules apply
    bool directIO = false;     // O_DIRECT was granted
    DWORD sectorSize = 512;    // alignment unit when noBuffering
};

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle);
// Removes a handle from the table; false when it was not there.
bool UnregisterHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> LookUp(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(LookUpHandle(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

std::mutex& WaitMutex();
// Notified (all waiters) whenever any waitable object becomes signalled.
std::condition_variable& WaitCondition();

// Delete-on-close bookkeeping across handles of the same file (device, inode).
void TrackOpenFile(const FileObject& file, bool deleteOnClose);
void ReleaseOpenFile(const FileObject& file);

// The logical block size of a block device (st_dev), 512 when the device is not a block device
// or the size cannot be read.
DWORD LogicalBlockSize(uint64_t device);

}  // namespace win32_detail
