// Writes a RIFF WAVE file: the "fmt " chunk, an optional LIST/INFO chunk of text tags and the
// sample data, kept valid within the 32-bit RIFF size limit.
//
// Calling order: construct -> SetFormatSize and fill Format() (optionally ContentInfo()) ->
// WriteHeader -> WriteData* -> Finish (or destroy, which finishes). Finish patches the sizes and
// may run again after more data. A write that would take the file past 4 GB writes nothing,
// finishes the file (so it stays playable) and raises EWaveFileError "Stream writing error"; so
// does a short write of the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/stream/LargeStream.h"
#include "Library/wave/WaveFile.h"

class TWaveFileWriter {
  public:
    // Writes at the stream's current position; the stream is not owned.
    explicit TWaveFileWriter(TLargeStream& stream);
    // Creates the file through GetLargeFileStreamClass and owns it (EFCreateError on failure,
    // also when the name is a file this process has open for reading, such as the input of the
    // WAVE being written: the message then names both).
    explicit TWaveFileWriter(const WideString& fileName);
    // Finishes the file when its header was written (errors are swallowed).
    ~TWaveFileWriter();
    TWaveFileWriter(const TWaveFileWriter&) = delete;
    TWaveFileWriter& operator=(const TWaveFileWriter&) = delete;

    // Resizes the format block, keeping its contents up to the smaller size (new bytes are 0).
    void SetFormatSize(int32_t size);
    uint8_t* Format() { return format_.data(); }
    int32_t FormatSize() const { return static_cast<int32_t>(format_.size()); }
    TWaveFileContentInfoHeader& ContentInfo() { return contentInfo_; }

    // Writes everything up to the "data" chunk header; acts once.
    void WriteHeader();
    // Appends sample bytes; returns count. Before WriteHeader, past the 4 GB limit or on a short
    // write: EWaveFileError "Stream writing error" (the file is finished first).
    int32_t WriteData(const void* buffer, int32_t count);
    // Patches the RIFF and data sizes and writes the pad byte of odd data; nothing before
    // WriteHeader.
    void Finish();

    int64_t DataSize() const { return dataSize_; }
    // Bytes from the RIFF start to the first sample byte.
    int64_t HeaderLength() const { return headerLength_; }

  private:
    void FinishQuietly() noexcept;

    TLargeStream* stream_;
    std::unique_ptr<TLargeStream> ownedStream_;
    std::vector<uint8_t> format_;
    TWaveFileContentInfoHeader contentInfo_;
    bool headerWritten_ = false;
    int64_t riffStart_ = 0;
    int64_t dataHeaderPosition_ = 0;
    int64_t headerLength_ = 0;
    int64_t dataStart_ = 0;
    int64_t dataSize_ = 0;
};
