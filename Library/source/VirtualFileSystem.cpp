/*
 * Turns an identifier into a readable stream, choosing by its GUID between a file on disk and a
 * stream already alive in this process. SetNativeFile and SetLargeStream pack a path or a table
 * key into the data bytes, and CreateStream unpacks them. Live streams sit in one mutex-guarded
 * table of plain pointers, so a stream must be registered before its key can be opened.
 */
#include "Library/source/VirtualFileSystem.h"

#include <cstring>
#include <map>
#include <mutex>

#include "Library/stream/LargeFileStream.h"
#include "Library/stream/LargeRangeStream.h"

const TFsrv_GUID kVFSNativeFileGUID = {
    0xE73FC3D0u, 0x435C, 0x4BCB, {0xB2, 0xDA, 0xE6, 0x8F, 0xA8, 0x03, 0x67, 0x30}};
const TFsrv_GUID kVFSLargeStreamGUID = {
    0x4F4FE738u, 0x469F, 0x4D6E, {0x8E, 0xA9, 0x83, 0xD0, 0xCC, 0x1E, 0xCD, 0xF8}};

bool operator==(const TFsrv_GUID& a, const TFsrv_GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace {

struct LiveStreams {
    std::mutex lock;
    std::map<uint32_t, TLargeStream*> streams;
    uint32_t nextKey = 1;
};

LiveStreams& Live() {
    // Built on the first call, so the table exists even when a static initializer registers a
    // stream.
    static LiveStreams live;
    return live;
}

[[noreturn]] void CannotOpen(const std::string& name) {
    throw Exception("Can not open file '" + name + "' .");
}

}  // namespace

uint32_t RegisterLiveStream(TLargeStream* stream) {
    LiveStreams& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    const uint32_t key = live.nextKey++;
    live.streams[key] = stream;
    return key;
}

void UnregisterLiveStream(uint32_t key) {
    LiveStreams& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    live.streams.erase(key);
}

void TVFS_FileAccessIdentifier::Clear() {
    fileSystemGUID_ = TFsrv_GUID{};
    fileName_.clear();
    internalData_.clear();
}

bool TVFS_FileAccessIdentifier::IsAssigned() const { return fileSystemGUID_ != TFsrv_GUID{}; }

// The data bytes count too: two live streams with the same display name but different keys are not
// equal.
bool TVFS_FileAccessIdentifier::Equals(const TVFS_FileAccessIdentifier& other) const {
    return fileName_ == other.fileName_ && fileSystemGUID_ == other.fileSystemGUID_ &&
           internalData_ == other.internalData_;
}

void TVFS_FileAccessIdentifier::SetNativeFile(const std::string& path) {
    // Checked before anything is assigned, so a refused path leaves the identifier as it was. The
    // limit also lets the length fit into the single byte written below.
    if (path.size() > kMaxNativePath) throw EVFSPathTooLong("The file name is too long: " + path);
    fileSystemGUID_ = kVFSNativeFileGUID;
    fileName_ = path;
    // The zero fill makes equal paths give equal blocks for Equals, whatever the identifier held
    // before.
    internalData_.assign(kNativeDataSize, 0);
    internalData_[0] = static_cast<uint8_t>(path.size());
    std::memcpy(internalData_.data() + 1, path.data(), path.size());
}

void TVFS_FileAccessIdentifier::SetLargeStream(uint32_t key, const std::string& displayName) {
    fileSystemGUID_ = kVFSLargeStreamGUID;
    fileName_ = displayName;
    internalData_.resize(4);
    // Low byte first on every host: key 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) internalData_[i] = static_cast<uint8_t>(key >> (8 * i));
}

std::unique_ptr<TLargeStream> TVFS_FileAccessIdentifier::CreateStream() const {
    if (fileSystemGUID_ == kVFSNativeFileGUID) {
        // Data of another size reads as all zero, that is an empty path.
        std::string path;
        // The length byte is at most 255, so the path read here cannot run past the 256-byte
        // block.
        if (internalData_.size() == kNativeDataSize)
            path.assign(reinterpret_cast<const char*>(internalData_.data()) + 1, internalData_[0]);
        // Read access, writing by others denied.
        return std::make_unique<TLargeFileStream>(Utf8ToWide(path), 0, 0x20);
    }
    if (fileSystemGUID_ == kVFSLargeStreamGUID) {
        uint32_t key = 0;
        // Data of another size leaves key at 0, which is not in the table, and the open fails
        // below.
        if (internalData_.size() == 4)
            for (int i = 0; i < 4; ++i) key |= uint32_t{internalData_[i]} << (8 * i);
        LiveStreams& live = Live();
        // Held until the range stream is built, so UnregisterLiveStream on another thread waits
        // and cannot remove the entry between lookup and use. The range gets the size the source
        // has at this moment.
        std::lock_guard<std::mutex> hold(live.lock);
        const auto found = live.streams.find(key);
        if (found == live.streams.end()) CannotOpen(fileName_);
        TLargeStream& source = *found->second;
        return std::make_unique<TLargeRangeStream>(source, 0, source.GetSize());
    }
    CannotOpen(fileName_);
}
