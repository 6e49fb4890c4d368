// The part of the Windows kernel interface that the encoder's units call, on POSIX.
//
// Names, argument orders and semantics follow the kernel calls the units were written against, so
// that the units read as they were designed; only what they use is here. Errors are reported the
// same way: a failing call returns its failure value and sets the thread's last error, which is an
// errno value here (GetLastError / SetLastError / SysErrorMessage).
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

using BOOL = int;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using LONG = int32_t;
using UINT = uint32_t;
using HANDLE = void*;
using HMODULE = void*;
using FARPROC = void*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(-1);

// Error codes a caller may test for (errno values).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = ENOENT, ERROR_PATH_NOT_FOUND = ENOENT,
                ERROR_ACCESS_DENIED = EACCES, ERROR_INVALID_HANDLE = EBADF,
                ERROR_NOT_ENOUGH_MEMORY = ENOMEM, ERROR_INVALID_PARAMETER = EINVAL,
                ERROR_FILE_EXISTS = EEXIST, ERROR_ALREADY_EXISTS = EEXIST,
                ERROR_DISK_FULL = ENOSPC, ERROR_HANDLE_DISK_FULL = ENOSPC,
                ERROR_MOD_NOT_FOUND = ENOENT, ERROR_PROC_NOT_FOUND = ENOSYS,
                ERROR_BAD_EXE_FORMAT = ENOEXEC, ERROR_TOO_MANY_POSTS = EOVERFLOW,
                ERROR_DIR_NOT_EMPTY = ENOTEMPTY, ERROR_NOT_SAME_DEVICE = EXDEV,
                ERROR_INSUFFICIENT_BUFFER = ENOBUFS;
// Reading at or past the end of a file succeeds with 0 bytes here, as it does for synchronous
// reads on the original system; the code exists so that callers' checks for it compile.
constexpr DWORD ERROR_HANDLE_EOF = ENODATA;

DWORD GetLastError();
void SetLastError(DWORD error);
// The system's text for an error code, without a trailing line break.
std::string SysErrorMessage(DWORD error);

// ---- Files ------------------------------------------------------------------------------------
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1, FILE_SHARE_WRITE = 0x2, FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1, CREATE_ALWAYS = 2, OPEN_EXISTING = 3, OPEN_ALWAYS = 4,
                TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1, FILE_ATTRIBUTE_HIDDEN = 0x2,
                FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_ARCHIVE = 0x20,
                FILE_ATTRIBUTE_NORMAL = 0x80, FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// The file is removed when its last handle is closed, or when the process exits normally with
// the handle still open (an abnormal end leaves it behind).
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
// No system caching: reads and writes must be whole sectors at sector-aligned file offsets from
// sector-aligned buffers. Where the file system refuses direct I/O the file is opened normally and
// the same alignment rules are still enforced, so callers behave alike everywhere. The sector is
// GetDiskSectorSize of the file's device (raised to the file system's own direct-I/O alignment
// where that is larger); misaligned calls fail with ERROR_INVALID_PARAMETER.
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2;

// Names are UTF-8 paths. Sharing modes are accepted and not enforced (POSIX has no share-deny
// locks); CREATE_NEW is exclusive (O_EXCL) and never follows a symbolic link. A successful
// CREATE_ALWAYS or OPEN_ALWAYS sets the last error to ERROR_ALREADY_EXISTS when the file was there
// and to ERROR_SUCCESS otherwise. Folders cannot be opened. FILE_ATTRIBUTE_READONLY on a new file
// makes it read-only for later opens. Reads stop short only at the end of the file (which is
// success with 0 bytes); a handle without the access fails with ERROR_ACCESS_DENIED.
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                   void* securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileW(const char16_t* fileName, DWORD desiredAccess, DWORD shareMode,
                   void* securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               void* overlapped);
BOOL SetFilePointerEx(HANDLE file, int64_t distance, int64_t* newPosition, DWORD moveMethod);
BOOL GetFileSizeEx(HANDLE file, int64_t* size);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// Closes files, events, threads and every other handle of this layer.
BOOL CloseHandle(HANDLE handle);
// Removes files only; a folder gives ERROR_ACCESS_DENIED.
BOOL DeleteFileA(const char* fileName);
BOOL DeleteFileW(const char16_t* fileName);
// Never replaces an existing target (ERROR_ALREADY_EXISTS). A file moves to another file system
// by copy and delete; a folder cannot (ERROR_NOT_SAME_DEVICE).
BOOL MoveFileW(const char16_t* existingName, const char16_t* newName);
BOOL CreateDirectoryW(const char16_t* pathName, void* securityAttributes);
DWORD GetFileAttributesA(const char* fileName);
DWORD GetFileAttributesW(const char16_t* fileName);
// The temporary folder ($TMPDIR or /tmp) with its trailing "/".
std::u16string GetTempPathW();
// Free and total bytes of the file system holding the path.
BOOL GetDiskFreeSpaceExW(const char16_t* directory, uint64_t* freeBytesAvailable,
                         uint64_t* totalBytes, uint64_t* totalFreeBytes);
// The logical sector size of the device that holds the path (512 when unknown).
DWORD GetDiskSectorSize(const char16_t* path);
// True when direct (uncached) I/O was granted for this handle; false when the file system
// refused it and the handle fell back to cached I/O.
bool IsDirectIOHandle(HANDLE file);
// The POSIX descriptor behind a file handle, or -1.
int GetFileDescriptor(HANDLE file);

// ---- Synchronisation --------------------------------------------------------------------------
// A critical section is recursive: the owning thread may enter it again.
struct CRITICAL_SECTION {
    void* impl = nullptr;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0, WAIT_TIMEOUT = 258, WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Manual-reset events stay signalled until reset; auto-reset events release one waiter and reset.
HANDLE CreateEventW(void* securityAttributes, BOOL manualReset, BOOL initialState,
                    const char16_t* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphoreW(void* securityAttributes, LONG initialCount, LONG maximumCount,
                        const char16_t* name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
// Waits on an event, a semaphore or a thread (signalled when it has ended).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                             DWORD milliseconds);

LONG InterlockedIncrement(volatile LONG* addend);
LONG InterlockedDecrement(volatile LONG* addend);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedExchangeAdd(volatile LONG* addend, LONG value);
LONG InterlockedCompareExchange(volatile LONG* destination, LONG exchange, LONG comparand);

// ---- Threads and time -------------------------------------------------------------------------
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
constexpr DWORD CREATE_SUSPENDED = 0x4;
// GetExitCodeThread's answer while the thread is still running.
constexpr DWORD STILL_ACTIVE = 259;
HANDLE CreateThread(void* securityAttributes, size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetCurrentThreadId();
void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
uint64_t GetTickCount64();
BOOL QueryPerformanceCounter(int64_t* count);
BOOL QueryPerformanceFrequency(int64_t* frequency);

struct SYSTEM_INFO {
    DWORD dwNumberOfProcessors;
    uintptr_t dwActiveProcessorMask;
    DWORD dwPageSize;
};
void GetSystemInfo(SYSTEM_INFO* info);
BOOL GetProcessAffinityMask(HANDLE process, uintptr_t* processMask, uintptr_t* systemMask);
BOOL SetProcessAffinityMask(HANDLE process, uintptr_t mask);
HANDLE GetCurrentProcess();
// Process priority classes: applied to every thread of the process as a nice value (idle 19,
// below normal 10, normal 0, above normal -5, high -10, realtime -20). Raising the priority needs
// privileges; without them the call fails with ERROR_ACCESS_DENIED and nothing changes.
constexpr DWORD IDLE_PRIORITY_CLASS = 0x40, BELOW_NORMAL_PRIORITY_CLASS = 0x4000,
                NORMAL_PRIORITY_CLASS = 0x20, ABOVE_NORMAL_PRIORITY_CLASS = 0x8000,
                HIGH_PRIORITY_CLASS = 0x80, REALTIME_PRIORITY_CLASS = 0x100;
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
// The class whose nice value is nearest to the calling thread's; 0 on failure.
DWORD GetPriorityClass(HANDLE process);

// ---- Memory -----------------------------------------------------------------------------------
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;  // percent of physical memory in use
    size_t dwTotalPhys;
    size_t dwAvailPhys;  // what can be had without swapping (MemAvailable)
    size_t dwTotalPageFile;
    size_t dwAvailPageFile;
    size_t dwTotalVirtual;
    size_t dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);

constexpr DWORD MEM_COMMIT = 0x1000, MEM_RESERVE = 0x2000, MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_NOACCESS = 0x01, PAGE_READONLY = 0x02, PAGE_READWRITE = 0x04,
                PAGE_EXECUTE = 0x10, PAGE_EXECUTE_READ = 0x20, PAGE_EXECUTE_READWRITE = 0x40;
// Whole zero-filled pages at a system-chosen address (address must be null: placement is not
// supported). Release with VirtualFree(address, 0, MEM_RELEASE).
void* VirtualAlloc(void* address, size_t size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(void* address, size_t size, DWORD freeType);

// ---- Shared libraries -------------------------------------------------------------------------
// LoadLibraryA("Name.dll") loads "libName.so": first from the folder of the module holding this
// code (the program, or a plug-in carrying its own copy), then through
// the system's library path; never from the current folder. A name with a "/" is loaded as given.
// GetProcAddress takes the plain export name.
HMODULE LoadLibraryA(const char* fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
// The file name LoadLibraryA looks for: "Name.dll" -> "libName.so"; other names unchanged.
std::string SharedLibraryFileName(const std::string& fileName);
// The folder of the running program, with a trailing "/".
std::string GetProgramFolder();
// The full path of a loaded library (null: the program) into fileName, cut to size - 1 bytes
// and terminated; returns the length written. A cut name sets ERROR_INSUFFICIENT_BUFFER and
// returns size.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);
// The full path of the program or shared library whose code or data holds the address: how a
// library finds its own file. Empty when no loaded file holds it.
std::string GetModuleFileNameOfAddress(const void* address);

// ---- Debugger output --------------------------------------------------------------------------
// Messages meant for an attached debugger. There is none to receive them here, so they are
// dropped unless the environment variable KIVO_DEBUG_OUTPUT is set to a non-empty value other
// than "0"; then they are written to standard error as given (no newline is added).
void OutputDebugStringA(const char* text);
