// Reads a RIFF WAVE file (or any large stream holding one): the "fmt " block, the INFO text tags
// and the sample data by 64-bit position.
//
// The header is parsed by the constructor. Chunks may come in any order and are read up to the end
// of the stream (the RIFF size is not used). A stream that is not RIFF/WAVE, has no format or no
// non-empty data chunk, or ends inside a chunk the reader needs raises EWaveFileError "Illegal
// WAVE file". Sizes that a damaged header declares are checked against the stream before anything
// is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/stream/LargeStream.h"
#include "Library/wave/WaveFile.h"

class TWaveFileReader {
  public:
    // Parses from the stream's current position; the stream is not owned and must outlive the
    // reader.
    explicit TWaveFileReader(TLargeStream& stream);
    // Opens the file for reading (others may read, not write) through GetLargeFileStreamClass and
    // owns it. Raises EFOpenError when it cannot be opened.
    explicit TWaveFileReader(const WideString& fileName);
    ~TWaveFileReader();
    TWaveFileReader(const TWaveFileReader&) = delete;
    TWaveFileReader& operator=(const TWaveFileReader&) = delete;

    // Up to count bytes of sample data from position bytes after the data offset; returns the
    // bytes read (0 for a position outside the data or count <= 0; fewer at the end of the file,
    // when the data chunk claims more than the file holds). Sequential reads do not seek.
    int32_t ReadData(void* buffer, int32_t count, int64_t position);

    // The bytes of the "fmt " chunk (typically a WAVEFORMATEX or WAVEFORMATEXTENSIBLE).
    const uint8_t* Format() const { return format_.data(); }
    int32_t FormatSize() const { return static_cast<int32_t>(format_.size()); }
    const TWaveFileContentInfoHeader& ContentInfo() const { return contentInfo_; }
    // Absolute stream position of the first sample byte.
    int64_t DataOffset() const { return dataOffset_; }
    // Bytes of sample data as the data chunk declares them.
    int64_t DataSize() const { return dataSize_; }
    // What a data chunk cut short (a copy interrupted half way) lacks: the declared bytes past
    // the end of the stream, and the whole sample frames (of the format's block alignment) that
    // the declared size holds and the stream does not; both 0 for a complete file. Frames are 0
    // when the format gives no block alignment. ReadData still reads what is there.
    int64_t MissingDataBytes() const { return missingDataBytes_; }
    int64_t MissingSampleFrames() const { return missingSampleFrames_; }

  private:
    void Parse();
    void ParseInfo(int64_t remaining);
    void ReadExactly(void* buffer, int64_t count);
    void Skip(int64_t count);

    TLargeStream* stream_;
    std::unique_ptr<TLargeStream> ownedStream_;
    std::vector<uint8_t> format_;
    TWaveFileContentInfoHeader contentInfo_;
    int64_t dataOffset_ = 0;
    int64_t dataSize_ = 0;
    int64_t missingDataBytes_ = 0;
    int64_t missingSampleFrames_ = 0;
    int64_t streamSize_ = 0;
    int64_t position_ = 0;       // parsing position
    int64_t readPosition_ = -1;  // where the next ReadData continues without a seek
};
