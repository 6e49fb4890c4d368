/*
 * Stands in for a large file stream that stays unopened until a write of at least one byte or a
 * SetSize above zero reaches File(). Until then file_ is null, the state every stream method
 * tests, and the object behaves as an empty file. The constructor only probes permissions, so a
 * bad path fails before the run does any work. After Close a further write would open the file
 * again in the same mode.
 */
#include "encoder/main/DeferredOutput.h"

#include <unistd.h>

#include <filesystem>

#include "Library/base/WideText.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"

void CheckOutputWritable(const std::string& fileName) {
    namespace fs = std::filesystem;
    const fs::path path(fileName);
    // A bare name such as "out.avi" has no parent path, so the current folder is tested.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    const bool folderUsable = fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
    const bool fileUsable =
        !fs::exists(path, ec) || (!fs::is_directory(path, ec) && ::access(path.c_str(), W_OK) == 0);
    if (!folderUsable || !fileUsable) throw EFCreateError(Format("Could not create the file %s", {fileName}));
}

TDeferredOutputFile::TDeferredOutputFile(std::string fileName, TMode mode)
    : fileName_(std::move(fileName)), mode_(mode) {
    CheckOutputWritable(fileName_);
}

TDeferredOutputFile::~TDeferredOutputFile() {
    try {
        Close();
    } catch (...) {
    }
}

TLargeFileStream& TDeferredOutputFile::File() {
    if (!file_) {
        std::error_code ec;
        const bool append = mode_ == TMode::Append && std::filesystem::exists(fileName_, ec);
        file_ = GetLargeFileStreamClass().Create(Utf8ToWide(fileName_), 0,
                                                 append ? fmOpenReadWrite : kLargeFileCreate);
        // Appending goes after what the file holds; nothing was positioned before it opened.
        if (append) file_->Seek(kFromEnd, 0);
    }
    return *file_;
}

// Before the first write the file reads as the empty file the run will make.
int32_t TDeferredOutputFile::Read(void* buffer, int32_t count) { return file_ ? file_->Read(buffer, count) : 0; }

int32_t TDeferredOutputFile::Write(const void* buffer, int32_t count) {
    // An empty write must not create the file.
    if (count <= 0 && !file_) return 0;
    return File().Write(buffer, count);
}

// A seek before opening is answered but not remembered, so the first write still starts where
// File() leaves the position.
int64_t TDeferredOutputFile::Seek(uint16_t origin, int64_t offset) {
    if (file_) return file_->Seek(origin, offset);
    return ClampedSeekTarget(origin, offset, 0, 0);
}

void TDeferredOutputFile::SetSize(int64_t newSize) {
    if (newSize <= 0 && !file_) return;
    File().SetSize(newSize);
}

int64_t TDeferredOutputFile::GetSize() { return file_ ? file_->GetSize() : 0; }

void TDeferredOutputFile::Close() {
    if (!file_) return;
    int64_t size = 0;
    try {
        size = file_->GetSize();
    } catch (...) {
    }
    // The stream is released first, so the file is closed before it may be removed.
    file_.reset();
    std::error_code ec;
    if (size == 0) std::filesystem::remove(fileName_, ec);
}
