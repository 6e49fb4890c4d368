// Streams over operating-system files, the class reference through which producers of large
// output create them, and the process-wide switch between cached and unbuffered files.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/stream/LargeStream.h"
#include "platform/win32/Windows.h"

// A stream over a file handle it does not own (never closes it). Seek passes origin and offset
// to the system unclamped and returns -1 when that fails; Read returns 0 at the end of the file;
// failed reads, writes and SetSize raise EOSError.
class TLargeHandleStream : public TLargeRandomStream {
  public:
    explicit TLargeHandleStream(HANDLE handle) : handle_(handle) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(uint16_t origin, int64_t offset) override;
    // Negative sizes raise ELargeStreamError; the file pointer is left at the new size.
    void SetSize(int64_t newSize) override;

    HANDLE Handle() const { return handle_; }

  protected:
    HANDLE handle_;
};

// Modes of TLargeFileStream. Any mode other than the two create modes opens an existing file:
// (mode & 3) is the access (0 read, 1 write, 2 both, 3 none) and ((mode & $F0) >> 4) the sharing
// (0, 1 exclusive; 2 others read; 3 others write; 4 others read and write).
constexpr uint16_t kLargeFileCreate = 0xFFFF;
// Creates a new file exclusively: fails when any entry of that name exists, never follows a
// link, and the file is readable and writable by its owner only. Scratch files use it.
constexpr uint16_t kLargeFileCreateNew = 0xFFFE;

inline bool IsLargeFileCreateMode(uint16_t mode) {
    return mode == kLargeFileCreate || mode == kLargeFileCreateNew;
}

class TLargeFileStreamClass;

// Opens or creates a named file and closes it when freed. Create modes raise EFCreateError
// "Could not create the file %s", open modes EFOpenError "File %s can not be opened.".
// kLargeFileCreate refuses a file that this process has open for reading (the same file through
// any name or link) before truncating anything: EFCreateError "Could not create the file %s: %s is
// the same file as the open input %s" (CheckOutputNotOpenInput).
class TLargeFileStream : public TLargeHandleStream {
  public:
    TLargeFileStream(const WideString& fileName, uint32_t flagsAndAttributes, uint16_t mode);
    ~TLargeFileStream() override;

    // Create mode with FILE_FLAG_DELETE_ON_CLOSE on a name that must not exist yet: the file is
    // removed when the stream is freed (or its creation fails half-way).
    static std::unique_ptr<TLargeFileStream> CreateTemporary(const WideString& fileName);
    // The class reference of this class.
    static const TLargeFileStreamClass& ClassRef();

    const WideString& FileName() const { return fileName_; }

  protected:
    // For classes that open the file themselves.
    struct NoOpen {};
    TLargeFileStream(NoOpen, const WideString& fileName)
        : TLargeHandleStream(nullptr), fileName_(fileName) {}
    // Opens or creates the file as the public constructor does and stores the handle.
    void OpenFile(uint32_t flagsAndAttributes, uint16_t mode);
    void CloseFile();

  private:
    WideString fileName_;
};

// What a class reference of the file stream classes offers: the virtual constructor, so that a
// caller holding only GetLargeFileStreamClass() creates either kind of file stream.
class TLargeFileStreamClass {
  public:
    virtual ~TLargeFileStreamClass() = default;
    virtual std::unique_ptr<TLargeFileStream> Create(const WideString& fileName,
                                                     uint32_t flagsAndAttributes,
                                                     uint16_t mode) const = 0;
    // Create with FILE_FLAG_DELETE_ON_CLOSE in kLargeFileCreateNew mode.
    std::unique_ptr<TLargeFileStream> CreateTemporary(const WideString& fileName) const;
    // A delete-on-close scratch file named like MakeUniqueTempFileName(dir, prefix, ext) and
    // created exclusively; a name taken in the meantime is skipped for the next number.
    // Raises EFCreateError when no name can be created.
    std::unique_ptr<TLargeFileStream> CreateUniqueTemporary(const WideString& dir,
                                                            const WideString& prefix,
                                                            const WideString& ext) const;
};

// The unbuffered class when the process-wide "bypass the system file cache" option is set,
// else TLargeFileStream. The option is off at start; the main window sets it from its
// DisableOSFileCacheMode setting.
const TLargeFileStreamClass& GetLargeFileStreamClass();
void SetDisableOSFileCacheMode(bool disable);
bool GetDisableOSFileCacheMode();
