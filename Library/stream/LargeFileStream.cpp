/*
 * Wraps system file handles as streams and supplies the factories that create them.
 * TLargeHandleStream passes each call straight to the handle, and TLargeFileStream adds opening by
 * name and closing. Each factory object overrides the virtual Create, on which the temporary-file
 * methods are built, so they yield the kind of stream of the factory they are called on. A
 * process-wide flag decides which factory GetLargeFileStreamClass returns.
 */
#include "Library/stream/LargeFileStream.h"

#include <sys/stat.h>

#include <atomic>

#include "Library/stream/LargeNoBufferingFileStream.h"
#include "Library/stream/LargeStreamLocal.h"
#include "platform/win32/SameFile.h"

using namespace large_stream;

int32_t TLargeHandleStream::Read(void* buffer, int32_t count) {
    // A negative count would turn into a huge unsigned length in the cast below.
    if (count <= 0) return 0;
    DWORD done = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(count), &done, nullptr))
        RaiseLastSystemError();
    return static_cast<int32_t>(done);
}

int32_t TLargeHandleStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    DWORD done = 0;
    if (!WriteFile(handle_, buffer, static_cast<DWORD>(count), &done, nullptr))
        RaiseLastSystemError();
    // May be less than count; the caller has to compare.
    return static_cast<int32_t>(done);
}

int64_t TLargeHandleStream::Seek(uint16_t origin, int64_t offset) {
    // Checked first because origin is handed to the system unchanged as its move method.
    if (origin > kFromEnd) SeekOriginError();
    int64_t position = 0;
    if (!SetFilePointerEx(handle_, offset, &position, origin)) return -1;
    return position;
}

void TLargeHandleStream::SetSize(int64_t newSize) {
    if (newSize < 0) RaiseSizeNotCorrect();
    // SetEndOfFile cuts or extends the file at the file pointer, so the pointer has to be moved
    // there first.
    if (!SetFilePointerEx(handle_, newSize, nullptr, FILE_BEGIN)) RaiseLastSystemError();
    if (!SetEndOfFile(handle_)) RaiseLastSystemError();
}

TLargeFileStream::TLargeFileStream(const WideString& fileName, uint32_t flagsAndAttributes,
                                   uint16_t mode)
    : TLargeHandleStream(nullptr), fileName_(fileName) {
    // The handle stays null until OpenFile has succeeded, so a failed opening leaves nothing in it
    // to close.
    OpenFile(flagsAndAttributes, mode);
}

TLargeFileStream::~TLargeFileStream() { CloseFile(); }

// Resetting the handle makes a second call do nothing. That is needed when a derived destructor
// closes the file early and the destructor of this class then calls it again.
void TLargeFileStream::CloseFile() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
}

// Stores the handle as its last step. The create modes are tested first, since their low bits
// would otherwise be taken for an access: 0xFFFF & 3 is 3.
void TLargeFileStream::OpenFile(uint32_t flagsAndAttributes, uint16_t mode) {
    flagsAndAttributes |= FILE_ATTRIBUTE_NORMAL;
    HANDLE handle;
    if (IsLargeFileCreateMode(mode)) {
        // Creating truncates: never an input this process is reading (an exclusive creation
        // cannot meet an existing file).
        std::string sameFile;
        if (mode == kLargeFileCreate && !CheckOutputNotOpenInput(WideToUtf8(fileName_), &sameFile))
            throw EFCreateError(Format(kCreateError, {WideToUtf8(fileName_)}) + ": " + sameFile);
        // CREATE_NEW fails on an existing name, while CREATE_ALWAYS empties an existing file. Both
        // are opened with sharing 0.
        const DWORD disposition = mode == kLargeFileCreateNew ? CREATE_NEW : CREATE_ALWAYS;
        handle = CreateFileW(fileName_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             disposition, flagsAndAttributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            throw EFCreateError(Format(kCreateError, {WideToUtf8(fileName_)}));
        // Scratch files hold the user's data in a shared folder: the owner's eyes only.
        if (mode == kLargeFileCreateNew) ::fchmod(GetFileDescriptor(handle), 0600);
    } else {
        // Indexed by the low two bits of the mode. Mode 0x22, for example, opens for reading and
        // writing (2) and lets others read (sharing 2).
        static constexpr DWORD kAccess[4] = {GENERIC_READ, GENERIC_WRITE,
                                             GENERIC_READ | GENERIC_WRITE, 0};
        // Sharing values 0, 1 and those above 4 keep this 0, which is exclusive use.
        DWORD share = 0;
        switch ((mode & 0xF0) >> 4) {
            case 2:
                share = FILE_SHARE_READ;
                break;
            case 3:
                share = FILE_SHARE_WRITE;
                break;
            case 4:
                share = FILE_SHARE_READ | FILE_SHARE_WRITE;
                break;
            default:
                break;
        }
        handle = CreateFileW(fileName_.c_str(), kAccess[mode & 3], share, nullptr, OPEN_EXISTING,
                             flagsAndAttributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            throw EFOpenError(Format(kOpenError, {WideToUtf8(fileName_)}));
    }
    handle_ = handle;
}

std::unique_ptr<TLargeFileStream> TLargeFileStream::CreateTemporary(const WideString& fileName) {
    return ClassRef().CreateTemporary(fileName);
}

namespace {

// The factory for ordinary, system-cached files. It has no state, so one shared instance is
// enough.
class TLargeFileStreamClassImpl final : public TLargeFileStreamClass {
  public:
    std::unique_ptr<TLargeFileStream> Create(const WideString& fileName,
                                             uint32_t flagsAndAttributes,
                                             uint16_t mode) const override {
        return std::make_unique<TLargeFileStream>(fileName, flagsAndAttributes, mode);
    }
};

// Relaxed access suffices because the flag guards no other data; a thread merely sees the old or
// the new setting.
std::atomic<bool> gDisableOSFileCache{false};

bool EntryExists(const WideString& name) {
    struct stat st {};
    // lstat looks at the entry itself, so a link whose target is missing still counts as existing.
    return lstat(WideToUtf8(name).c_str(), &st) == 0;
}

// The folder part of a path ("." for a bare name).
WideString FolderOf(const WideString& name) {
    // "/tmp/a.dat" gives "/tmp", "/a.dat" gives "/" and "a.dat" gives ".".
    const size_t slash = name.find_last_of(u'/');
    if (slash == WideString::npos) return u".";
    return slash == 0 ? WideString(u"/") : name.substr(0, slash);
}

}  // namespace

const TLargeFileStreamClass& TLargeFileStream::ClassRef() {
    static const TLargeFileStreamClassImpl instance;
    return instance;
}

std::unique_ptr<TLargeFileStream> TLargeFileStreamClass::CreateTemporary(
    const WideString& fileName) const {
    // Create is virtual, so called on the unbuffered factory this gives an unbuffered scratch
    // file.
    return Create(fileName, FILE_FLAG_DELETE_ON_CLOSE, kLargeFileCreateNew);
}

std::unique_ptr<TLargeFileStream> TLargeFileStreamClass::CreateUniqueTemporary(
    const WideString& dir, const WideString& prefix, const WideString& ext) const {
    // Another process may take a free name between the check and the exclusive creation; such a
    // clash moves on to the next number, anything else is a real failure.
    constexpr int kMaxClashes = 1000;
    // Clashes 0 to 999 are retried and the next failure is passed on, which makes 1001 attempts at
    // most. A failure is also passed on at once when neither the name nor its folder exists, since
    // another number would not help.
    for (int clash = 0;; ++clash) {
        const WideString name = MakeUniqueTempFileName(dir, prefix, ext);
        // An empty name means that no candidate was found, so there is nothing to create or retry.
        if (name.empty()) throw EFCreateError(Format(kCreateError, {WideToUtf8(name)}));
        try {
            return CreateTemporary(name);
        } catch (const EFCreateError&) {
            // The clashing file may already be gone again (another process's delete-on-close
            // scratch file), so a name that no longer exists still counts as a clash while its
            // folder is there.
            if (clash >= kMaxClashes || !(EntryExists(name) || EntryExists(FolderOf(name)))) throw;
        }
    }
}

// The flag is read at each call, so a change affects streams created through later calls and not
// those already open.
const TLargeFileStreamClass& GetLargeFileStreamClass() {
    if (gDisableOSFileCache.load(std::memory_order_relaxed))
        return TLargeNoBufferingFileStream_NonOverlaped::ClassRef();
    return TLargeFileStream::ClassRef();
}

void SetDisableOSFileCacheMode(bool disable) {
    gDisableOSFileCache.store(disable, std::memory_order_relaxed);
}

bool GetDisableOSFileCacheMode() { return gDisableOSFileCache.load(std::memory_order_relaxed); }
