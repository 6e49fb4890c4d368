// Parsing: the chunk walk and the header lists.
#include "Library/avi/AVIFileReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Library/avi/AVIByteOrder.h"
#include "Library/stream/LargeFileStream.h"

// The position in this table is the index into Info, so reordering it changes what callers find
// under a number.
const char* const kAVIInfoTags[kAVIInfoTagCount] = {
    "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD", "ICRP", "IDIM", "IDPI", "IENG", "IGNR", "IKEY",
    "ILGT", "IMED", "INAM", "IPLT", "IPRD", "ISBJ", "ISFT", "ISHP", "ISRC", "ISRF", "ITCH"};

using avi_bytes::U32;

namespace {

constexpr uint32_t kRIFF = AVIFourCC("RIFF"), kLIST = AVIFourCC("LIST"), kJUNK = AVIFourCC("JUNK");
// EnterList throws beyond this depth, which bounds the index into Levels however deeply a file
// nests its lists.
constexpr int kMaxDepth = 100;

[[noreturn]] void Illegal() { throw EAVIFileReaderError(u"Illegal AVI file"); }

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t U64(const uint8_t* p) { return U32(p) | uint64_t(U32(p + 4)) << 32; }

// Reads 14 little-endian 32-bit fields, 56 bytes in all. The pointer table is in file order and so
// defines the layout.
TAVIMainHeader ParseMainHeader(const uint8_t* p) {
    TAVIMainHeader h;
    uint32_t* fields[] = {&h.MicroSecPerFrame,
                          &h.MaxBytesPerSec,
                          &h.PaddingGranularity,
                          &h.Flags,
                          &h.TotalFrames,
                          &h.InitialFrames,
                          &h.Streams,
                          &h.SuggestedBufferSize,
                          &h.Width,
                          &h.Height,
                          &h.Reserved[0],
                          &h.Reserved[1],
                          &h.Reserved[2],
                          &h.Reserved[3]};
    for (int i = 0; i < 14; ++i) *fields[i] = U32(p + 4 * i);
    return h;
}

// Needs 56 bytes at p; the caller clears its buffer first, so fields that a shorter header lacks
// read as zero. The rectangle is four signed 16-bit values.
TAVIStreamHeader ParseStreamHeader(const uint8_t* p) {
    TAVIStreamHeader h;
    h.Type = U32(p);
    h.Handler = U32(p + 4);
    h.Flags = U32(p + 8);
    h.Priority = U16(p + 12);
    h.Language = U16(p + 14);
    h.InitialFrames = U32(p + 16);
    h.Scale = U32(p + 20);
    h.Rate = U32(p + 24);
    h.Start = U32(p + 28);
    h.Length = U32(p + 32);
    h.SuggestedBufferSize = U32(p + 36);
    h.Quality = U32(p + 40);
    h.SampleSize = U32(p + 44);
    h.Left = int16_t(U16(p + 48));
    h.Top = int16_t(U16(p + 50));
    h.Right = int16_t(U16(p + 52));
    h.Bottom = int16_t(U16(p + 54));
    return h;
}

// Drops only the zeros at the end; one inside the text stays.
std::string TrimmedText(const std::vector<uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

TAVIFileReader::TAVIFileReader(const WideString& fileName) {
    // Others may read the file, not write it (mode: read, share deny write).
    ownedStream_ = GetLargeFileStreamClass().Create(fileName, 0, 0x20);
    stream_ = ownedStream_.get();
    ParseHeaders();
}

// The stream remains the caller's and must outlive the reader, since samples are read from it on
// demand.
TAVIFileReader::TAVIFileReader(TLargeStream& stream) : stream_(&stream) { ParseHeaders(); }

TAVIFileReader::~TAVIFileReader() = default;

// Moves the shared stream position, so no code may count on it staying put between reads. The
// stream takes 32-bit counts, and a larger one is refused before the conversion could cut it.
void TAVIFileReader::ReadAt(int64_t position, void* buffer, int64_t count) {
    stream_->SetPosition(position);
    if (count > std::numeric_limits<int32_t>::max()) Illegal();
    stream_->ReadBuffer(buffer, int32_t(count));
}

// Moves to the next chunk of the current level, returning to the parent when the level is used up,
// and gives false at the end of the top level. Free is reduced as soon as a chunk is returned, but
// Position moves only on the next call; until then it marks the chunk's header, which the callers
// use to find its data.
bool TAVIFileReader::NextChunk(TAVIChunkWalk& walk) {
    for (;;) {
        TAVIChunkLevel& level = walk.Levels[walk.Depth];
        if (level.HasChunk) {
            // Step over the chunk returned last (its total was already taken from Free).
            level.HasChunk = false;
            // A list's DataSize leaves out its 4-byte type, which is added back here. Chunks are
            // padded to even length: a size of 5 advances by 8 + 5 + 1 = 14 bytes.
            const int64_t size = level.DataSize + (level.HeaderSize == 12 ? 4 : 0);
            level.Position += 8 + size + (size & 1);
        }
        // Fewer than 8 bytes cannot hold another chunk header.
        if (level.Free < 8) {
            if (walk.Depth == 0) return false;
            --walk.Depth;
            continue;
        }
        uint8_t header[12] = {};
        // Set anew each time, because callers read elsewhere in the file between calls.
        stream_->SetPosition(level.Position);
        const int32_t got = stream_->Read(header, 8);
        const uint32_t id = U32(header);
        const int64_t size = U32(header + 4);
        // A short read, or an id beginning with a zero byte, is taken as the end of this level,
        // and the walk goes on in its parent.
        if (got < 8 || (id == 0 && size == 0) || (id & 0xFF) == 0) {
            level.Free = 0;
            continue;
        }
        int64_t total = 8 + size + (size & 1);
        const bool list = id == kRIFF || id == kLIST;
        if (total > level.Free) {
            // A plain chunk that does not fit is dropped; a list cut short (a truncated file)
            // holds what is left, so that its chunks read up to the damage.
            if (!list || level.Free < 12) {
                level.Free = 0;
                continue;
            }
            total = level.Free;
        }
        if (id == kJUNK) {
            level.Free -= total;
            level.Position += total;
            continue;
        }
        level.Free -= total;
        level.HasChunk = true;
        if (list) {
            if (size < 4 || stream_->Read(header + 8, 4) < 4) {
                level.Free = 0;
                level.HasChunk = false;
                continue;
            }
            // RIFF and LIST are reported alike; callers tell them apart by ListType.
            level.Id = kLIST;
            level.HeaderSize = 12;
            // For a list cut short, what is left counts: a stated size of 1000 with 500 bytes free
            // gives a total of 500 and a DataSize of 488. An intact list of size 100 gives 96.
            level.DataSize = std::min<int64_t>(size, total - 8) - 4;
            level.ListType = U32(header + 8);
        } else {
            level.Id = id;
            level.HeaderSize = 8;
            level.DataSize = size;
            level.ListType = 0;
        }
        return true;
    }
}

// Call this only right after NextChunk has returned a list. The parent keeps its chunk marked as
// current, so once the inner level runs out, the walk steps over the whole list. If it is not
// called, the list's contents are skipped.
void TAVIFileReader::EnterList(TAVIChunkWalk& walk) {
    if (walk.Depth + 1 > kMaxDepth) Illegal();
    const TAVIChunkLevel& parent = walk.Levels[walk.Depth];
    TAVIChunkLevel& level = walk.Levels[++walk.Depth];
    level = TAVIChunkLevel{};
    level.Position = parent.Position + 12;
    // A list cut short by the end of the file holds what the file holds.
    level.Free = std::min(parent.DataSize, std::max<int64_t>(0, fileSize_ - level.Position));
    level.Type = parent.ListType;
}

// Copies at most count bytes. A shorter chunk leaves the rest of the buffer as it was, which is
// why callers clear theirs or check DataSize first.
void TAVIFileReader::ReadChunkData(const TAVIChunkWalk& walk, void* buffer, int64_t count) {
    const TAVIChunkLevel& level = walk.Levels[walk.Depth];
    const int64_t n = std::min(level.DataSize, count);
    // Sizes are checked against the file before anything is read or allocated.
    if (level.Position + level.HeaderSize + n > fileSize_) Illegal();
    ReadAt(level.Position + level.HeaderSize, buffer, n);
}

// Turns each entry of the indx chunk into a segment, reading the header of the standard index it
// points to. BlockSize is taken as it stands, so strf is expected ahead of indx in the stream
// list.
void TAVIFileReader::ReadSuperIndex(TAVIFileReader_StreamInfo& s, const TAVIChunkWalk& walk) {
    IsOpenDML = true;
    HasSuperIndex = true;
    const TAVIChunkLevel& level = walk.Levels[walk.Depth];
    if (level.DataSize < 24) Illegal();
    uint8_t h[24];
    ReadChunkData(walk, h, 24);
    const uint16_t longs = U16(h);
    const uint32_t entries = U32(h + 4);
    // Type 0 is an index of indexes. Its entries have an 8-byte offset, a size and a duration, so
    // they need at least four 32-bit units.
    if (longs < 4 || entries == 0 || h[3] != 0) Illegal();
    const int64_t step = 4 * int64_t(longs);
    if (24 + step * entries > level.DataSize) Illegal();
    const int64_t data = level.Position + 8;
    s.StdIndexes.clear();
    s.TotalSamples = 0;
    std::vector<uint8_t> chunk;
    for (uint32_t n = 0; n < entries; ++n) {
        uint8_t e[16];
        ReadAt(data + 24 + n * step, e, 16);
        TAVIIndexSegment seg;
        const uint64_t offset = U64(e);
        const uint32_t size = U32(e + 8);
        // The smallest index is an 8-byte chunk header plus a 24-byte index header. The offset is
        // compared unsigned before it is converted, so a huge value cannot turn negative and slip
        // past the sum.
        if (size < 32 || offset > uint64_t(fileSize_) || int64_t(offset) + size > fileSize_)
            Illegal();
        // The segment starts behind the chunk header, so its first 24 bytes are the index header
        // that StartSegment skips.
        seg.FilePosition = int64_t(offset) + 8;
        seg.ByteSize = size - 8;
        uint8_t ih[24];
        ReadAt(seg.FilePosition, ih, 24);
        seg.LongsPerEntry = U16(ih);
        seg.Entries = U32(ih + 4);
        seg.BaseOffset = int64_t(U64(ih + 12));
        // Type 1 is an index of chunks, with an offset and a size per entry.
        if (seg.LongsPerEntry < 2 || ih[3] != 1) Illegal();
        const int64_t istep = 4 * int64_t(seg.LongsPerEntry);
        // ScanSegments reads entries from the loaded segment without further checks and depends on
        // this one.
        if (24 + istep * seg.Entries > seg.ByteSize) Illegal();
        // In video each entry is one frame, so the header's count is enough. For sound the lengths
        // have to be read and added up in blocks, without the top bit, which is a flag.
        if (s.BlockSize == 0) {
            seg.SampleCount = seg.Entries;
        } else {
            chunk.resize(seg.ByteSize);
            ReadAt(seg.FilePosition, chunk.data(), seg.ByteSize);
            for (uint32_t i = 0; i < seg.Entries; ++i)
                seg.SampleCount += (U32(&chunk[24 + i * istep + 4]) & 0x7FFFFFFF) / s.BlockSize;
        }
        seg.FirstSample = s.TotalSamples;
        s.TotalSamples += seg.SampleCount;
        s.StdIndexes.push_back(seg);
    }
    s.Header.Length = uint32_t(std::min<int64_t>(s.TotalSamples, 0xFFFFFFFF));
}

// Reads everything but the samples in one pass over the file. The movi lists are not entered, only
// stepped over, so opening does not walk through the sample chunks here.
void TAVIFileReader::ParseHeaders() {
    fileSize_ = stream_->GetSize();
    TAVIChunkWalk walk;
    walk.Levels[0].Position = 0;
    walk.Levels[0].Free = std::numeric_limits<int64_t>::max();
    if (!NextChunk(walk) || walk.Levels[0].Id != kLIST ||
        walk.Levels[0].ListType != AVIFourCC("AVI "))
        Illegal();
    EnterList(walk);
    uint32_t strlSeen = 0;
    int current = -1;
    bool seenMovi = false;
    std::vector<uint8_t> bytes;
    while (NextChunk(walk)) {
        const TAVIChunkLevel& level = walk.Levels[walk.Depth];
        if (level.Id == kLIST) {
            const uint32_t type = level.ListType;
            if (type == AVIFourCC("AVI ") || type == AVIFourCC("hdrl") ||
                type == AVIFourCC("INFO") || type == AVIFourCC("odml")) {
                EnterList(walk);
            } else if (type == AVIFourCC("strl")) {
                // A stream list beyond the announced number is counted but not read. With 2
                // announced and 3 present, the count no longer matches and the check at movi
                // rejects the file.
                if (strlSeen < StreamCount) {
                    current = int(strlSeen);
                    TAVIFileReader_StreamInfo& s = Streams[size_t(current)];
                    s.Cursor = s.KeyEntry = s.LastEntry = TAVISampleEntry{};
                    EnterList(walk);
                }
                ++strlSeen;
            } else if (type == AVIFourCC("AVIX")) {
                IsOpenDML = true;
            } else if (type == AVIFourCC("movi")) {
                if (strlSeen != StreamCount) Illegal();
                // Offsets in idx1 normally count from the movi list's type field, 8 bytes into the
                // list; the first such list is the one that matters.
                if (!seenMovi) Idx1Base = level.Position + 8;
                seenMovi = true;
            }
            continue;
        }
        // The list a chunk lies in is the type its level was entered with.
        const uint32_t parentType = walk.Levels[walk.Depth].Type;
        const uint32_t id = level.Id;
        if (id == AVIFourCC("avih")) {
            // Stream lists already read belong to the first main header: another one would
            // renumber them under the list being read.
            if (strlSeen > 0) Illegal();
            uint8_t h[56] = {};
            ReadChunkData(walk, h, 56);
            MainHeader = ParseMainHeader(h);
            // Every stream needs a strl list of at least 84 bytes.
            if (MainHeader.Streams > uint64_t(fileSize_) / 84) Illegal();
            StreamCount = MainHeader.Streams;
            Streams.assign(StreamCount, TAVIFileReader_StreamInfo{});
        } else if (id == AVIFourCC("dmlh")) {
            uint8_t h[4] = {};
            ReadChunkData(walk, h, 4);
            // The OpenDML header counts the frames of the whole file and so replaces the count
            // from avih.
            MainHeader.TotalFrames = U32(h);
        } else if (parentType == AVIFourCC("strl") && current >= 0) {
            TAVIFileReader_StreamInfo& s = Streams[size_t(current)];
            if (id == AVIFourCC("strh")) {
                uint8_t h[56] = {};
                ReadChunkData(walk, h, 56);
                s.Header = ParseStreamHeader(h);
                s.TotalSamples = s.Header.Length;
                // Kept apart because Length and TotalSamples may later be replaced by counts from
                // an index, while CountVariableSound needs the number as stated.
                s.StatedLength = s.Header.Length;
                // Chunk ids start with the stream number in two digits, so video stream 12 gets
                // 12db.
                const char digits[3] = {char('0' + current / 10 % 10), char('0' + current % 10), 0};
                if (s.Header.Type == AVIFourCC("vids"))
                    s.ChunkId = AVIFourCC(digits[0], digits[1], 'd', 'b');
                else if (s.Header.Type == AVIFourCC("auds"))
                    s.ChunkId = AVIFourCC(digits[0], digits[1], 'w', 'b');
                else
                    s.ChunkId = 0;
            } else if (id == AVIFourCC("strf")) {
                // The size comes from the file, so it is checked before that much memory is
                // requested.
                if (level.Position + 8 + level.DataSize > fileSize_) Illegal();
                s.Format.assign(size_t(level.DataSize), 0);
                ReadChunkData(walk, s.Format.data(), level.DataSize);
                // The type comes from strh, which therefore has to precede strf. Bytes 12 and 13
                // of the format are the block align.
                if (s.Header.Type == AVIFourCC("auds") && s.Format.size() >= 14) {
                    const uint16_t tag = U16(s.Format.data());
                    s.BlockSize = U16(s.Format.data() + 12);
                    // Frame-coded sound stored a frame to a chunk (sample size 0) is addressed by
                    // byte: its block align is a frame length, not the size of a chunk's unit.
                    if (s.Header.SampleSize == 0 && tag != 1) s.BlockSize = 1;
                    // Zero would make the lookups treat the stream as video, one sample per chunk.
                    if (s.BlockSize == 0) s.BlockSize = 1;
                    s.Header.SampleSize = s.BlockSize;
                }
            } else if (id == AVIFourCC("strn")) {
                bytes.assign(size_t(std::min<int64_t>(level.DataSize, fileSize_)), 0);
                ReadChunkData(walk, bytes.data(), int64_t(bytes.size()));
                s.Name = TrimmedText(bytes);
            } else if (id == AVIFourCC("indx")) {
                ReadSuperIndex(s, walk);
            }
        } else if (id == AVIFourCC("idx1")) {
            HasIdx1 = true;
            Idx1Position = level.Position + 8;
            // Only the entries the file holds count.
            const int64_t held =
                std::max<int64_t>(0, std::min(level.DataSize, fileSize_ - Idx1Position));
            Idx1Size = uint32_t(held / 16 * 16);
            if (Idx1Size >= 16) {
                uint8_t e[16];
                ReadAt(Idx1Position, e, 16);
                // Some files count idx1 offsets from the start of the file. With the movi list at
                // 2000, Idx1Base is 2008 and the first chunk lies at 2012: a first offset of 4 is
                // relative, while 2012 is absolute and sets the base to 0.
                if (int64_t(U32(e + 8)) == Idx1Base + 4) Idx1Base = 0;
            }
        } else if (parentType == AVIFourCC("INFO")) {
            for (int i = 0; i < kAVIInfoTagCount; ++i) {
                if (id != AVIFourCC(kAVIInfoTags[i][0], kAVIInfoTags[i][1], kAVIInfoTags[i][2],
                                    kAVIInfoTags[i][3]))
                    continue;
                bytes.assign(size_t(std::min<int64_t>(level.DataSize, fileSize_)), 0);
                ReadChunkData(walk, bytes.data(), int64_t(bytes.size()));
                Info[size_t(i)] = TrimmedText(bytes);
            }
        }
    }
    // Must come last: it uses the formats, the choice of method and, for idx1, the index position
    // found above.
    CountVariableSound();
}

TAVIFileReader_StreamInfo& TAVIFileReader::GetStream(uint32_t indexOrType) {
    const int i = IndexOfStream(indexOrType);
    if (i < 0)
        throw EAVIFileReaderError(
            Utf8ToWide("List index is out of range(" + std::to_string(int32_t(indexOrType)) + ")"));
    return Streams[size_t(i)];
}

// A number below StreamCount is an index; anything else is taken as a type code such as vids, and
// the first stream of that type is returned, or -1. GetStream turns that -1 into an exception.
int TAVIFileReader::IndexOfStream(uint32_t indexOrType) const {
    if (indexOrType < StreamCount) return int(indexOrType);
    for (uint32_t i = 0; i < StreamCount; ++i)
        if (Streams[i].Header.Type == indexOrType) return int(i);
    return -1;
}
