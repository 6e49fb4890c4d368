// An output file that is created (or opened to append) only when its first byte is written, so
// that a run failing before it writes anything leaves an existing file of that name as it was.
#pragma once

#include <memory>
#include <string>

#include "Library/stream/LargeFileStream.h"

// Raises EFCreateError "Could not create the file %s" when the file could not be created or
// replaced: its folder is missing or not writable, or the file itself is not writable.
void CheckOutputWritable(const std::string& fileName);

class TDeferredOutputFile final : public TLargeRandomStream {
  public:
    enum class TMode { Replace, Append };
    // Raises EFCreateError "Could not create the file %s" at once when the file could not be
    // written later: its folder is missing or not writable, or the file is read-only.
    TDeferredOutputFile(std::string fileName, TMode mode = TMode::Replace);
    ~TDeferredOutputFile() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(uint16_t origin, int64_t offset) override;
    void SetSize(int64_t newSize) override;
    int64_t GetSize() override;

    // Whether the file was created (or opened) by a write.
    bool Created() const { return file_ != nullptr; }
    // Closes the file; one that was created and stayed empty is deleted.
    void Close();
    const std::string& FileName() const { return fileName_; }

  private:
    TLargeFileStream& File();

    std::string fileName_;
    TMode mode_;
    std::unique_ptr<TLargeFileStream> file_;
};
