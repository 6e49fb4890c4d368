/*
 * Queues one elementary stream as chunks of bytes and, in parallel, as a list of access units that
 * tells where those bytes divide. Data arrives through Write or is pulled from Source by Refill. A
 * chunk is parsed only when its successor is queued or the stream ends, so the parser can look
 * across the boundary. The scheduler asks HasPacketData whether a packet can be built, takes the
 * bytes with CopyPayload and retires units and buffer entries as time passes. While Spooling is
 * set the data bypasses the queues, and ReopenFromSpool later starts the stream over from its
 * first byte. Chunks, units and entries are recycled through free lists.
 */
#include "Library/mux/PacketizerStream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Library/base/Exceptions.h"
#include "Library/mux/MultiplexScheduler.h"
#include "Library/stream/LargeFileStream.h"

namespace {

constexpr uint32_t kPayloadUnderrun = 0x8000FFFF;  // E_UNEXPECTED: the scheduler over-asked

template <typename T>
void FreeAll(T*& list) {
    while (list) {
        T* next = list->Next;
        delete list;
        list = next;
    }
}

}  // namespace

TMPEGPacketizerStream::TMPEGPacketizerStream(TMultiplexEngine_MultiplexorBase* engine,
                                             bool /*deferred*/, TLargeRandomStream* source,
                                             const TMPEGSystemEncoder_StreamInfo& info)
    : Engine(engine), Source(source), Kind(info.Kind), StreamId(info.StreamId),
      SubstreamId(info.SubstreamId) {}

void TMPEGPacketizerStream::Construct(bool deferred) {
    Engine->RegisterPacketizer(this);
    // Streams with identifier 0xBD share it and differ only by SubstreamId, so they are marked in
    // their own table.
    if (StreamId == 0xBD)
        Engine->UsedSubstreamIds[SubstreamId] = true;
    else
        Engine->UsedStreamIds[StreamId] = true;
    Reset();
    if (deferred) SpoolAll();
    if (Source) {
        Source->Seek(kFromBeginning, 0);
        // Marks the size as not asked for yet; GetSize queries the source on first use.
        Size = -1;
        if (!Spooling) NextChunk();
    }
}

TMPEGPacketizerStream::~TMPEGPacketizerStream() {
    TMPEGPacketizerStream::ClearQueues();
    ownedSpool_.reset();
    if (StreamId == 0xBD)
        Engine->UsedSubstreamIds[SubstreamId] = false;
    else
        Engine->UsedStreamIds[StreamId] = false;
    Engine->UnregisterPacketizer(this);
}

int64_t TMPEGPacketizerStream::GetSize() {
    std::lock_guard<std::recursive_mutex> guard(Engine->Mutex());
    if (Source && Size < 0) Size = Source->GetSize();
    return Size;
}

void TMPEGPacketizerStream::GetPositionAndSize(int64_t& position, int64_t& size) {
    // Progress through the source being read.
    if (Source) {
        Source->GetPositionAndSize(position, size);
    } else {
        // TotalBytes grows in EndParse, so this is what has been parsed, which lags behind the
        // bytes received.
        position = TotalBytes;
        size = Size;
    }
}

void TMPEGPacketizerStream::FreeList(TPacketizerChunk*& list) { FreeAll(list); }

TPacketizerChunk* TMPEGPacketizerStream::TakeChunk() {
    TPacketizerChunk* chunk = FreeChunks;
    if (chunk) {
        FreeChunks = chunk->Next;
        const size_t base = kChunkDataBytes + kChunkLookAhead;
        // CopyLookAhead may have enlarged a recycled chunk, so it is brought back to the standard
        // size.
        if (chunk->Data.size() != base) chunk->Data.assign(base, 0);
    } else {
        chunk = new TPacketizerChunk;
    }
    chunk->Next = nullptr;
    chunk->ReadPos = chunk->Fill = 0;
    chunk->Parsed = chunk->Delimited = chunk->Last = false;
    return chunk;
}

void TMPEGPacketizerStream::FreeChunk(TPacketizerChunk* chunk) {
    // CloseUnit starts its walk at MarkChunk, which must not point into the free list. Null makes
    // it start at the front of the queue.
    if (MarkChunk == chunk) MarkChunk = nullptr;
    chunk->Next = FreeChunks;
    FreeChunks = chunk;
}

void TMPEGPacketizerStream::QueueChunk(TPacketizerChunk* chunk) {
    chunk->Next = nullptr;
    if (ChunksLast)
        ChunksLast->Next = chunk;
    else
        Chunks = chunk;
    ChunksLast = chunk;
}

// Collects pushed bytes into FillChunk and queues it whenever it is full. Each newly queued chunk
// lets the one before it be parsed, so the newest chunk stays unparsed until more data or
// EndOfStream arrives.
int32_t TMPEGPacketizerStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    std::lock_guard<std::recursive_mutex> guard(Engine->Mutex());
    Size += count;
    if (Spooling) return Spool->Write(buffer, count);
    const uint8_t* src = static_cast<const uint8_t*>(buffer);
    int32_t remaining = count;
    bool parsed = false;
    while (remaining > 0) {
        if (!FillChunk) FillChunk = TakeChunk();
        const int32_t n = std::min(kChunkDataBytes - FillChunk->Fill, remaining);
        std::memcpy(FillChunk->Data.data() + FillChunk->Fill, src, static_cast<size_t>(n));
        FillChunk->Fill += n;
        src += n;
        remaining -= n;
        if (FillChunk->Fill == kChunkDataBytes) {
            TPacketizerChunk* previous = ChunksLast;
            TPacketizerChunk* chunk = FillChunk;
            // Cleared before the chunk is queued; otherwise a SpoolAll during parsing would queue
            // the same chunk twice.
            FillChunk = nullptr;
            QueueChunk(chunk);
            if (previous && !previous->Parsed) {
                ParseChunk(*previous, chunk);
                parsed = true;
            }
            // Spooling was off on entry, so parsing must have switched it on. SpoolAll has already
            // written the queued chunks, and the rest of the buffer follows them in order.
            if (Spooling) {
                if (remaining > 0) Spool->WriteBuffer(src, remaining);
                return count;
            }
        }
    }
    // Called only after the whole buffer has been taken in, so a switch to spooling at start-up
    // finds all of it in the queue or in FillChunk.
    if (parsed && HasPacketData()) Engine->MultiplexAvailable();
    return count;
}

void TMPEGPacketizerStream::EndOfStream() {
    std::lock_guard<std::recursive_mutex> guard(Engine->Mutex());
    // ReadToEnd calls this after Refill may already have done so; the second call must not add
    // PendingBytes again.
    if (Ended) return;
    Ended = true;
    if (FillChunk) {
        if (FillChunk->Fill > 0)
            QueueChunk(FillChunk);
        else
            FreeChunk(FillChunk);
        FillChunk = nullptr;
    }
    // Set before the remaining chunks are parsed, so that the flag is already there for the
    // parser.
    if (ChunksLast) ChunksLast->Last = true;
    for (TPacketizerChunk* c = Chunks; c; c = c->Next) {
        if (!c->Parsed) ParseChunk(*c, c->Next);
        // No later unit start will come to delimit these chunks, so the end of the stream does it.
        c->Delimited = true;
    }
    if (UnitsLast) {
        // The last unit has no successor to close it, so the bytes carried over from parsed chunks
        // are added here.
        UnitsLast->Size += PendingBytes;
        UnitsLast->Last = true;
    }
    PendingBytes = 0;
    for (TAccessUnit* u = Units; u; u = u->Next) u->Closed = u->Timed = true;
}

void TMPEGPacketizerStream::ClearQueues() {
    if (FillChunk) FreeChunk(FillChunk);
    FillChunk = nullptr;
    while (Chunks) {
        TPacketizerChunk* next = Chunks->Next;
        FreeChunk(Chunks);
        Chunks = next;
    }
    ChunksLast = nullptr;
    MarkChunk = nullptr;
    // Must follow the loop above, which moves the queued chunks to this free list.
    FreeAll(FreeChunks);
    FreeAll(Units);
    UnitsLast = nullptr;
    FreeAll(FreeUnits);
    FreeAll(BufferEntries);
    BufferEntriesLast = nullptr;
    FreeAll(FreeEntries);
}

// Returns the stream to its start without touching Size, the spool or the Spooling flag, so it
// serves both the first set-up and the second pass.
void TMPEGPacketizerStream::Reset() {
    ClearQueues();
    Time = 0;
    TotalBytes = 0;
    Ended = false;
    UnitCount = 0;
    PendingBytes = 0;
    BufferFullness = 0;
    Started = StdSent = EndCodeWritten = false;
}

void TMPEGPacketizerStream::WriteSubstreamHeader(const uint8_t*, int32_t, uint8_t*) {}

bool TMPEGPacketizerStream::HasPacketData() {
    const TPacketizerChunk* first = Chunks;
    const TAccessUnit* unit = Units;
    // Closed means the unit's size is final and Delimited means that units up to the chunk's end
    // are closed; without both, sizes could still change under the scheduler.
    if (!first || !first->Delimited || !unit || !unit->Closed || !unit->Timed) return false;
    // Unless the stream ends here, a second chunk and a second unit must be ready too: QueuedBytes
    // counts two chunks, and ChooseTimestamps looks at the next unit.
    if (!first->Last) {
        const TPacketizerChunk* second = first->Next;
        if (!second || !second->Delimited) return false;
        if (!unit->Next || !unit->Next->Closed || !unit->Next->Timed) return false;
    }
    const int32_t threshold = Engine->PacketThreshold;
    int64_t sum = 0;
    bool endReached = false;
    const TPacketizerChunk* chunk = first;
    int32_t pos = first->ReadPos;
    for (const TAccessUnit* u = unit; u && chunk; u = u->Next) {
        const int32_t unsent = u->Size - u->Sent;
        if (unsent <= 0 || !u->Closed || !u->Timed || sum >= threshold) break;
        sum += unsent;
        if (u->Last) endReached = true;
        int64_t skip = unsent;
        // Walks the chunks in step with the units to learn whether the counted bytes reach the
        // last chunk's end.
        while (skip > 0 && chunk) {
            const int32_t avail = chunk->Fill - pos;
            if (skip < avail) {
                pos += static_cast<int32_t>(skip);
                skip = 0;
            } else {
                skip -= avail;
                if (chunk->Last) endReached = true;
                chunk = chunk->Next;
                pos = 0;
            }
        }
    }
    // With a threshold of 2048, units of 1500 and 700 unsent bytes suffice. 1500 alone suffice
    // only if the end of the stream has been reached.
    return sum >= threshold || (sum > 0 && endReached);
}

int32_t TMPEGPacketizerStream::QueuedBytes() const {
    if (!Chunks) return 0;
    int32_t bytes = Chunks->Fill - Chunks->ReadPos;
    // Stops at two chunks, the span that HasPacketData has checked.
    if (Chunks->Next) bytes += Chunks->Next->Fill;
    return bytes;
}

void TMPEGPacketizerStream::CopyPayload(uint8_t* dest, int32_t count) {
    while (count > 0) {
        TPacketizerChunk* chunk = Chunks;
        // NextChunk refills only from a source, so a request for more than is queued ends here.
        if (!chunk) throw EMPEGSystemEncoderError(kPayloadUnderrun);
        const int32_t n = std::min(count, chunk->Fill - chunk->ReadPos);
        std::memcpy(dest, chunk->Data.data() + chunk->ReadPos, static_cast<size_t>(n));
        chunk->ReadPos += n;
        dest += n;
        count -= n;
        // Moves on as soon as the front chunk is used up, even when count has just reached 0, so
        // that QueuedBytes and HasPacketData start at unread data.
        if (chunk->ReadPos >= chunk->Fill) NextChunk();
    }
}

// Reads chunks from the source until a packet can be built, or to the end if all is set. Does
// nothing for streams fed by Write, which have no source.
void TMPEGPacketizerStream::Refill(bool all) {
    // A spooled stream is read only after it has been reopened.
    if (!Source || Ended || Spooling) return;
    while (all || !HasPacketData()) {
        TPacketizerChunk* chunk = TakeChunk();
        int32_t got = 0;
        // A read may return less than asked for, so it is repeated until the chunk is full or the
        // source has no more. A partly filled chunk is still queued, and the next round then reads
        // 0 bytes and ends the stream.
        while (got < kChunkDataBytes) {
            const int32_t n = Source->Read(chunk->Data.data() + got, kChunkDataBytes - got);
            if (n <= 0) break;
            got += n;
        }
        if (got == 0) {
            FreeChunk(chunk);
            EndOfStream();
            return;
        }
        chunk->Fill = got;
        TPacketizerChunk* previous = ChunksLast;
        QueueChunk(chunk);
        if (previous && !previous->Parsed) ParseChunk(*previous, chunk);
    }
}

// Also used on an empty queue to load the first chunk, after Construct and ReopenFromSpool.
void TMPEGPacketizerStream::NextChunk() {
    if (Chunks) {
        TPacketizerChunk* first = Chunks;
        Chunks = first->Next;
        if (!Chunks) ChunksLast = nullptr;
        FreeChunk(first);
    }
    Refill(false);
}

void TMPEGPacketizerStream::ReadToEnd() {
    Refill(false);
    // Gives the engine a chance to start before the whole source is queued. If it switches to
    // spooling here, the following Refill returns without reading.
    if (Source) Engine->MultiplexAvailable();
    Refill(true);
    EndOfStream();
    Engine->MultiplexAvailable();
}

void TMPEGPacketizerStream::SpoolAll() {
    if (!Spool) {
        if (Source) {
            Source->Seek(kFromBeginning, 0);
            // A source can be read again, so it serves as its own spool and nothing is copied.
            Spool = Source;
        } else {
            ownedSpool_ = GetLargeFileStreamClass().CreateUniqueTemporary(
                Engine->SystemEncoder()->WorkFolder, u"mplx", u"dat");
            Spool = ownedSpool_.get();
            OwnsSpool = true;
        }
    }
    Spooling = true;
    if (!Source) {
        // The partly filled chunk holds the newest bytes and must be written last.
        if (FillChunk) {
            QueueChunk(FillChunk);
            FillChunk = nullptr;
        }
        while (Chunks) {
            TPacketizerChunk* chunk = Chunks;
            Chunks = chunk->Next;
            // Writes each chunk from its first byte, whatever ReadPos says, because the second
            // pass needs the complete stream.
            if (chunk->Fill > 0) Spool->WriteBuffer(chunk->Data.data(), chunk->Fill);
            FreeChunk(chunk);
        }
        ChunksLast = nullptr;
    }
}

void TMPEGPacketizerStream::ReopenFromSpool() {
    // From here on a stream that was fed by Write is read like one with a source.
    if (!Source) Source = Spool;
    if (AvgBitRate == 0 && Engine->PrescanAllowed()) {
        Source->Seek(kFromBeginning, 0);
        Prescan();
    }
    Source->Seek(kFromBeginning, 0);
    // Refill returns at once while Spooling or Ended is set, so this and Reset must come before
    // NextChunk.
    Spooling = false;
    Reset();
    NextChunk();
}

TAccessUnit* TMPEGPacketizerStream::NewUnit() {
    TAccessUnit* unit = FreeUnits;
    if (unit) {
        FreeUnits = unit->Next;
        *unit = TAccessUnit{};
    } else {
        unit = new TAccessUnit;
    }
    unit->Index = UnitCount++;
    if (UnitsLast)
        UnitsLast->Next = unit;
    else
        Units = unit;
    UnitsLast = unit;
    return unit;
}

// Ends the newest unit, with bytes as its share of this chunk. A parser must call it before
// NewUnit, or it would close the unit just opened.
void TMPEGPacketizerStream::CloseUnit(TPacketizerChunk& chunk, int32_t bytes) {
    if (UnitsLast) {
        UnitsLast->Size += bytes + PendingBytes;
        UnitsLast->Closed = true;
    }
    PendingBytes = 0;
    // The next unit begins in this chunk, so the chunks before it hold only closed units.
    // MarkChunk saves walking over them again.
    for (TPacketizerChunk* c = MarkChunk ? MarkChunk : Chunks; c && c != &chunk; c = c->Next)
        c->Delimited = true;
    MarkChunk = &chunk;
}

void TMPEGPacketizerStream::DropUnit() {
    TAccessUnit* unit = Units;
    if (!unit) return;
    Units = unit->Next;
    if (!Units) UnitsLast = nullptr;
    unit->Next = FreeUnits;
    FreeUnits = unit;
}

void TMPEGPacketizerStream::AddBufferEntry(int32_t size, int64_t removalTime) {
    // Parts of one unit sent in successive packets share a removal time and merge: 1000 and 500
    // bytes due at 3600 become one entry of 1500.
    if (BufferEntriesLast && BufferEntriesLast->RemovalTime == removalTime) {
        BufferEntriesLast->Size += size;
    } else {
        TBufferEntry* entry = FreeEntries;
        if (entry)
            FreeEntries = entry->Next;
        else
            entry = new TBufferEntry;
        entry->Next = nullptr;
        entry->Size = size;
        entry->RemovalTime = removalTime;
        if (BufferEntriesLast)
            BufferEntriesLast->Next = entry;
        else
            BufferEntries = entry;
        BufferEntriesLast = entry;
    }
    BufferFullness += size;
}

void TMPEGPacketizerStream::ReleaseBufferEntries(int64_t time) {
    // Stops at the first entry still in the future, so entries are expected in order of removal
    // time. One due exactly now is released.
    while (BufferEntries && BufferEntries->RemovalTime <= time) {
        TBufferEntry* entry = BufferEntries;
        BufferEntries = entry->Next;
        if (!BufferEntries) BufferEntriesLast = nullptr;
        BufferFullness -= entry->Size;
        entry->Next = FreeEntries;
        FreeEntries = entry;
    }
}

// Appends the start of the next chunk behind this one's data, so that the parser sees a code split
// across the boundary in one piece. Answers the bytes copied, which may be fewer than
// kChunkLookAhead if the next chunk is short.
int32_t TMPEGPacketizerStream::CopyLookAhead(TPacketizerChunk& chunk, TPacketizerChunk* next) {
    if (!next) return 0;
    const int32_t n = std::min(next->Fill, kChunkLookAhead);
    if (chunk.Data.size() < static_cast<size_t>(chunk.Fill + kChunkLookAhead))
        chunk.Data.resize(static_cast<size_t>(chunk.Fill + kChunkLookAhead));
    std::memcpy(chunk.Data.data() + chunk.Fill, next->Data.data(), static_cast<size_t>(n));
    return n;
}

void TMPEGPacketizerStream::CopyLookAheadBack(TPacketizerChunk& chunk, TPacketizerChunk* next,
                                              int32_t count) {
    // Carries changes the parser made in the look-ahead bytes back to the chunk that owns them;
    // otherwise they would be lost.
    if (next && count > 0)
        std::memcpy(next->Data.data(), chunk.Data.data() + chunk.Fill, static_cast<size_t>(count));
}

void TMPEGPacketizerStream::EndParse(TPacketizerChunk& chunk, int32_t lastUnitStart) {
    chunk.Parsed = true;
    TotalBytes += chunk.Fill;
    // Keeps the tail of an unfinished unit for CloseUnit. If a unit starts at 900 in a chunk of
    // 1000 bytes, 100 are pending; when the next unit starts at 40 in the following chunk, the
    // size becomes 140.
    PendingBytes += chunk.Fill - lastUnitStart;
}
