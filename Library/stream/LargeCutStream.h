// A stream assembled from literal data and ranges of other streams, so that the cut tool can
// join stretches of MPEG files without copying their coded data.
//
// Writing phase: Write appends literal bytes and AddSourceRange appends a range of a source
// stream (a range that continues the previous one on the same source merges with it). The
// sequence is journalled in a delete-on-close scratch file "cutstrm_N.dat" of the temporary
// folder given. The first Read, or a Seek that moves the position, ends the writing phase for good;
// later writes raise EWriteError "Stream writing error".
//
// Reading phase: the position can be moved anywhere in 0..size (backwards by replaying the
// journal). A range whose source cannot be positioned or read raises EReadError "Stream reading
// error"; data is never made up.
//
// Owns its scratch file; does not own the source streams, which must outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/stream/LargeStream.h"

class TLargeFileStream;
class TLargeCasheFilterStream;

class TLargeCutStream : public TLargeRandomStream {
  public:
    // Literal records hold at most this many bytes.
    static constexpr int32_t kLiteralBufferSize = 16384;

    // tempDir empty or not a folder: the system temporary folder.
    explicit TLargeCutStream(const WideString& tempDir);
    ~TLargeCutStream() override;

    int64_t GetSize() override { return totalSize_; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(uint16_t origin, int64_t offset) override;

    // Appends count bytes of source from sourceOffset; count <= 0 does nothing. Raises
    // EWriteError in the reading phase.
    void AddSourceRange(TLargeStream& source, int64_t count, int64_t sourceOffset);

    // The scratch file's name and the bytes of journal written so far (for diagnostics).
    const WideString& JournalFileName() const;
    int64_t JournalSize() const;

  private:
    enum RecordKind : uint8_t { kNone = 0, kLiteral = 1, kRange = 2, kEnd = 3 };

    void WritePendingRecord();
    void CloseWritingPhase();
    void Rewind();
    void ReadNextRecord();
    // Moves forward by count bytes without delivering them.
    void SkipForward(int64_t count);
    uint32_t SourceIndex(TLargeStream& source);

    std::unique_ptr<TLargeFileStream> journal_;
    std::unique_ptr<TLargeCasheFilterStream> filter_;
    // Sources by the index the journal stores for them.
    std::vector<TLargeStream*> sources_;
    RecordKind recordKind_ = kNone;
    int64_t recordLength_ = 0;
    int64_t recordRemaining_ = 0;
    std::unique_ptr<uint8_t[]> literal_;
    TLargeStream* rangeSource_ = nullptr;
    int64_t rangeOffset_ = 0;
    int64_t position_ = 0;
    bool endReached_ = false;
    bool writingClosed_ = false;
    int64_t totalSize_ = 0;
};
