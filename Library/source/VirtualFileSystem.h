// What names a source: TVFS_FileAccessIdentifier holds a file name for display and comparison,
// the GUID of the file system that opens it and that file system's own bytes. Two file systems
// exist: native files (a length-prefixed path of at most 255 bytes) and this process's live large
// streams (a 32-bit key into the table of registered streams, never an address, so an
// identifier read back from a project file cannot point into memory).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Library/source/FsrvPlugin.h"
#include "Library/stream/LargeStream.h"
#include "platform/vcl/SysUtils.h"

// A path longer than an identifier holds.
VR_DECLARE_EXCEPTION(EVFSPathTooLong, Exception);

bool operator==(const TFsrv_GUID& a, const TFsrv_GUID& b);
inline bool operator!=(const TFsrv_GUID& a, const TFsrv_GUID& b) { return !(a == b); }

extern const TFsrv_GUID kVFSNativeFileGUID;   // {E73FC3D0-435C-4BCB-B2DA-E68FA8036730}
extern const TFsrv_GUID kVFSLargeStreamGUID;  // {4F4FE738-469F-4D6E-8EA9-83D0CC1ECDF8}

class TVFS_FileAccessIdentifier {
  public:
    // Bytes of a native file's data: a length byte and up to 255 path bytes.
    static constexpr size_t kNativeDataSize = 256;
    static constexpr size_t kMaxNativePath = 255;

    TVFS_FileAccessIdentifier() = default;
    TVFS_FileAccessIdentifier(const TVFS_FileAccessIdentifier&) = default;
    TVFS_FileAccessIdentifier& operator=(const TVFS_FileAccessIdentifier&) = default;

    void Clear();
    void Assign(const TVFS_FileAccessIdentifier& source) { *this = source; }
    // True unless the GUID is all zero.
    bool IsAssigned() const;
    // Same FileName (exact), GUID and data bytes.
    bool Equals(const TVFS_FileAccessIdentifier& other) const;

    // Names a native file. A path longer than 255 bytes raises EVFSPathTooLong "The file name is
    // too long: %s" rather than silently naming a shorter, other file.
    void SetNativeFile(const std::string& path);
    // Names a stream of the live-stream table (key from RegisterLiveStream).
    void SetLargeStream(uint32_t key, const std::string& displayName);

    bool IsNativeFile() const { return fileSystemGUID_ == kVFSNativeFileGUID; }
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    const TFsrv_GUID& FileSystemGUID() const { return fileSystemGUID_; }
    void SetFileSystemGUID(const TFsrv_GUID& guid) { fileSystemGUID_ = guid; }
    const std::vector<uint8_t>& InternalData() const { return internalData_; }
    // As read back from a stored form: the block takes the stored size.
    void SetInternalData(const uint8_t* data, size_t size) {
        internalData_.assign(data, data + size);
    }

    // A new read-only stream owned by the caller. No file system for the GUID, or an unknown
    // live-stream key, raises Exception "Can not open file '%s' ."; a missing native file raises
    // the file stream's open error.
    std::unique_ptr<TLargeStream> CreateStream() const;

  private:
    TFsrv_GUID fileSystemGUID_{};
    std::string fileName_;
    std::vector<uint8_t> internalData_;
};

// The table of live streams that large-stream identifiers name. The caller keeps the stream alive
// until it unregisters it; keys are never reused within a process (0 is never a key).
uint32_t RegisterLiveStream(TLargeStream* stream);
void UnregisterLiveStream(uint32_t key);
