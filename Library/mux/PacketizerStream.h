// The stream an elementary encoder writes into when its output goes into a system stream, and
// the reader of an existing elementary stream. Incoming bytes are queued in 16384-byte chunks;
// the kind's subclass cuts them into access units (pictures, audio frames) with time stamps one
// chunk behind the writer, looking up to 32 bytes into the following chunk. The engine takes
// payload bytes and models the stream's share of the decoder buffer here. In deferred mode the
// stream is spooled to a scratch file and read back at Finish.
//
// Writes, GetSize and everything the scheduler does run under the engine's lock. Parser errors
// (EMPEGSystemEncoderError with the kind's illegal-stream code) leave Write and so reach the
// encoder that wrote; the packetizer is then unusable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/core/EncoderTypes.h"
#include "Library/mux/SystemEncoder.h"

class TMultiplexEngine_MultiplexorBase;

constexpr int32_t kChunkDataBytes = 16384;
constexpr int32_t kChunkLookAhead = 32;

struct TPacketizerChunk {
    TPacketizerChunk* Next = nullptr;
    // Fill data bytes, then room for a copy of the next chunk's first bytes. Grows when a parser
    // inserts bytes.
    std::vector<uint8_t> Data = std::vector<uint8_t>(kChunkDataBytes + kChunkLookAhead);
    int32_t ReadPos = 0;  // bytes handed out
    int32_t Fill = 0;
    bool Parsed = false;
    bool Delimited = false;  // every byte belongs to a closed access unit
    bool Last = false;       // last chunk of the stream
};

struct TAccessUnit {
    TAccessUnit* Next = nullptr;
    int32_t Index = 0;
    int32_t Size = 0;
    int32_t Sent = 0;
    int64_t PTS = 0;  // 90 kHz
    int64_t PTSEnd = 0;
    int64_t DTS = 0;
    uint8_t TimestampType = 0;  // 1 PTS only, 2 PTS and DTS
    bool Last = false;
    bool Closed = false;  // Size is final
    bool Timed = false;   // time stamps are final
    bool RandomAccess = false;
    bool HasSequenceEnd = false;
    int32_t PictureType = 0;      // 1 I, 2 P, 3 B
    int32_t PictureOffset = 0;    // header bytes before the picture start code
    int32_t ScanInfoOffset = 0;   // SuperVideoCD scan-information block inside the unit
    bool TimestampsSent = false;
    bool ScanIndexed = false;  // its SuperVideoCD scan-index entry is written
    TAccessUnit* NextSameReference = nullptr;
};

struct TBufferEntry {
    TBufferEntry* Next = nullptr;
    int32_t Size = 0;
    int64_t RemovalTime = 0;  // 90 kHz
};

class TMPEGPacketizerStream : public TMPEGSystemEncoder_ElementaryStream {
  public:
    // Registers with the engine, marks the identifier used, resets; spools at once when
    // Deferred; with a Source loads its first chunks.
    TMPEGPacketizerStream(TMultiplexEngine_MultiplexorBase* engine, bool deferred,
                          TLargeRandomStream* source, const TMPEGSystemEncoder_StreamInfo& info);
    // Subclasses call Construct at the end of their constructor (Reset and the first reads need
    // the subclass's parser).
    void Construct(bool deferred);
    ~TMPEGPacketizerStream() override;

    int64_t GetSize() override;
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(uint16_t, int64_t) override { return -1; }
    void GetPositionAndSize(int64_t& position, int64_t& size) override;
    void EndOfStream() override;

    virtual void ClearQueues();
    virtual void Reset();
    // Reads the whole Source for AvgBitRate, MaxBitRate and IsVBR.
    virtual void Prescan() = 0;
    virtual void ParseChunk(TPacketizerChunk& chunk, TPacketizerChunk* next) = 0;
    virtual int32_t AlignPayload(int32_t count) { return count; }
    virtual int32_t GetSubstreamHeaderSize() { return 0; }
    virtual void WriteSubstreamHeader(const uint8_t* payload, int32_t count, uint8_t* header);

    bool HasPacketData();
    // Unread bytes of the first chunk plus all bytes of the second.
    int32_t QueuedBytes() const;
    // Raises EMPEGSystemEncoderError 0x8000FFFF when fewer bytes are queued.
    void CopyPayload(uint8_t* dest, int32_t count);
    void Refill(bool all);
    void NextChunk();
    void ReadToEnd();
    void SpoolAll();
    void ReopenFromSpool();
    bool HasSource() const { return Source != nullptr; }
    bool HoldsChunks() const { return Chunks != nullptr; }
    TPacketizerChunk* FirstChunkQueued() const { return Chunks; }

    TAccessUnit* NewUnit();
    void CloseUnit(TPacketizerChunk& chunk, int32_t bytes);
    void DropUnit();
    void AddBufferEntry(int32_t size, int64_t removalTime);
    void ReleaseBufferEntries(int64_t time);
    int32_t FreeBufferSpace() const { return BufferBytes - BufferFullness; }

    TMultiplexEngine_MultiplexorBase* Engine;
    TLargeRandomStream* Source = nullptr;
    TLargeRandomStream* Spool = nullptr;
    bool OwnsSpool = false;
    bool Spooling = false;
    uint8_t Kind = 0, StreamId = 0, SubstreamId = 0;
    long double Time = 0;  // seconds: the next access unit (audio kinds)
    int64_t TotalBytes = 0;
    bool Ended = false;
    int64_t Size = 0;  // bytes received or the source's size; -1 while unknown
    int32_t AvgBitRate = 0, MaxBitRate = 0;
    bool IsVBR = false;
    uint8_t TimestampMode = 1;  // 2: packets may carry PTS and DTS

    TPacketizerChunk* Chunks = nullptr;
    TPacketizerChunk* ChunksLast = nullptr;
    TPacketizerChunk* FillChunk = nullptr;
    TPacketizerChunk* FreeChunks = nullptr;
    TPacketizerChunk* MarkChunk = nullptr;
    int32_t UnitCount = 0;
    int32_t PendingBytes = 0;
    TAccessUnit* Units = nullptr;
    TAccessUnit* UnitsLast = nullptr;
    TAccessUnit* FreeUnits = nullptr;
    TBufferEntry* BufferEntries = nullptr;
    TBufferEntry* BufferEntriesLast = nullptr;
    TBufferEntry* FreeEntries = nullptr;
    int32_t BufferFullness = 0;
    int32_t BufferBytes = 0;
    int64_t TimeOffset = 0;  // 90 kHz, added to every time stamp
    int32_t PayloadCapacity = 0;
    int32_t MaxPayloadCapacity = 0;
    uint8_t BufferScale = 0;
    int32_t BufferSizeBound = 0;
    bool Started = false;
    bool StdSent = false;
    bool EndCodeWritten = false;

  protected:
    // Copies up to 32 bytes of Next behind Chunk's data; answers the count.
    static int32_t CopyLookAhead(TPacketizerChunk& chunk, TPacketizerChunk* next);
    // Copies the (changed) look-ahead bytes back into Next.
    static void CopyLookAheadBack(TPacketizerChunk& chunk, TPacketizerChunk* next, int32_t count);
    // The common end of a parse: Parsed, TotalBytes, PendingBytes.
    void EndParse(TPacketizerChunk& chunk, int32_t lastUnitStart);

  private:
    void QueueChunk(TPacketizerChunk* chunk);
    TPacketizerChunk* TakeChunk();
    void FreeChunk(TPacketizerChunk* chunk);
    void FreeList(TPacketizerChunk*& list);

    std::unique_ptr<TLargeRandomStream> ownedSpool_;
};
