/*
 * Writes an AVI file in one forward pass, split into further RIFF parts as it grows. Streams,
 * formats and Info texts come first; the first WriteChunk writes the headers with zero counts, and
 * Finish goes back to fill them in. Both work through SetState, where state_ is 1 before the
 * headers, 2 between RIFF parts, 3 inside one, 4 inside its movi list, 5 with a data chunk open
 * and 0 when finished. Open chunks lie on stack_, while each stream gathers its index entries in
 * memory until a standard index is due.
 */
#include "Library/avi/AVIFileWriter.h"

#include <algorithm>
#include <cstring>

#include "Library/stream/LargeFileStream.h"
#include "platform/vfw/Vfw.h"

namespace {

constexpr uint32_t kDefaultRiffLimit = 0x7EFFFFFF;  // 2,130,706,431
constexpr uint32_t kDefaultStdIndexEntries = 8192;
constexpr uint32_t kSuperIndexEntries = 512;
// Reserved in full in the headers, because the number of standard indexes is known only at the end
// and nothing behind the headers can move. 512 indexes of up to 8,192 entries allow a stream at
// most 4,194,304 index entries.
constexpr uint32_t kSuperIndexBytes = 24 + 16 * kSuperIndexEntries;    // 8,216
constexpr uint32_t kStdIndexBytes = 24 + 8 * kDefaultStdIndexEntries;  // 65,560

uint32_t gRiffLimit = kDefaultRiffLimit;
uint32_t gStdIndexEntries = kDefaultStdIndexEntries;

[[noreturn]] void WriterError(const char16_t* message = u"") { throw EAVIFileWriterError(message); }

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}

// Laid out field by field, so the 56 bytes depend neither on struct padding nor on the machine's
// byte order.
std::vector<uint8_t> StreamHeaderBytes(const TAVIStreamHeader& h) {
    std::vector<uint8_t> b(56);
    uint8_t* p = b.data();
    Put32(p, h.Type);
    Put32(p + 4, h.Handler);
    Put32(p + 8, h.Flags);
    Put16(p + 12, h.Priority);
    Put16(p + 14, h.Language);
    Put32(p + 16, h.InitialFrames);
    Put32(p + 20, h.Scale);
    Put32(p + 24, h.Rate);
    Put32(p + 28, h.Start);
    Put32(p + 32, h.Length);
    Put32(p + 36, h.SuggestedBufferSize);
    Put32(p + 40, h.Quality);
    Put32(p + 44, h.SampleSize);
    Put16(p + 48, uint16_t(h.Left));
    Put16(p + 50, uint16_t(h.Top));
    Put16(p + 52, uint16_t(h.Right));
    Put16(p + 54, uint16_t(h.Bottom));
    return b;
}

}  // namespace

// Zero restores a default. The entry count is capped at 8,192 because a stream's StdIndex buffer
// holds no more. The limits are process-wide and also reach writers already in use.
void TAVIFileWriter::SetLimitsForTests(uint32_t riffLimit, uint32_t stdIndexEntries) {
    gRiffLimit = riffLimit ? riffLimit : kDefaultRiffLimit;
    gStdIndexEntries = stdIndexEntries ? std::min(stdIndexEntries, kDefaultStdIndexEntries)
                                       : kDefaultStdIndexEntries;
}

TAVIFileWriter::TAVIFileWriter(const WideString& fileName) {
    // Create mode refuses a file this process has open as an input (EFCreateError).
    ownedStream_ = GetLargeFileStreamClass().Create(fileName, 0, kLargeFileCreate);
    stream_ = ownedStream_.get();
    // The idx1 chunk follows the movi list, but its entries arise while movi is being written, so
    // they wait in a temporary file.
    idx1File_ = GetLargeFileStreamClass().CreateUniqueTemporary(u"", u"avi", u"tmp");
    // A bottom entry that no CloseChunk removes; it keeps stack_.back() valid and puts an open
    // RIFF at index 1.
    stack_.push_back({0, 0, 0, 0});
}

// The caller keeps ownership of the stream, and writing starts at its current position.
TAVIFileWriter::TAVIFileWriter(TLargeStream& stream) : stream_(&stream) {
    idx1File_ = GetLargeFileStreamClass().CreateUniqueTemporary(u"", u"avi", u"tmp");
    stack_.push_back({0, 0, 0, 0});
}

// Does not finish the file: without Finish the headers keep their zero counts and the chunks still
// open keep their placeholder sizes.
TAVIFileWriter::~TAVIFileWriter() = default;

int64_t TAVIFileWriter::Position() { return stream_->GetPosition(); }

void TAVIFileWriter::Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // The stream takes a signed 32-bit count, so larger blocks go out in pieces of 1 GiB.
        const int32_t step = int32_t(std::min<size_t>(n, 0x40000000));
        stream_->WriteBuffer(p, step);
        p += step;
        n -= size_t(step);
    }
}

void TAVIFileWriter::U32(uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    Bytes(b, 4);
}

void TAVIFileWriter::OpenChunk(uint32_t id) {
    const int64_t pos = Position();
    stack_.push_back({id, pos, pos + 8, 0});
    U32(id);
    U32(0);
}

void TAVIFileWriter::OpenList(uint32_t id, uint32_t type) {
    const int64_t pos = Position();
    stack_.push_back({id, pos, pos + 12, type});
    U32(id);
    // Right for a list that holds nothing but its type; CloseChunk replaces it.
    U32(4);
    U32(type);
}

// Patches the size of the innermost open chunk and returns to the end. The size leaves out the
// 8-byte header and the pad byte: a chunk at 100 with 5 data bytes ends at 113, so 5 is stored at
// 104, a zero goes to 113 and the next chunk starts at 114.
void TAVIFileWriter::CloseChunk() {
    const TChunkEntry top = stack_.back();
    stack_.pop_back();
    const int64_t end = Position();
    stream_->SetPosition(top.Position + 4);
    U32(uint32_t(end - top.Position - 8));
    stream_->SetPosition(end);
    if (end & 1) {
        const uint8_t zero = 0;
        Bytes(&zero, 1);
    }
}

int TAVIFileWriter::AddStream(const AVISTREAMINFOW& info) {
    // Once the headers are written there is no room for another stream.
    if (state_ != 1) WriterError();
    TAVIFileWriter_StreamInfo s;
    s.Number = uint32_t(Streams.size());
    TAVIStreamHeader& h = s.Header;
    h.Type = info.fccType;
    h.Handler = info.fccHandler;
    h.Flags = info.dwFlags;
    h.Priority = info.wPriority;
    h.Language = info.wLanguage;
    h.InitialFrames = info.dwInitialFrames;
    h.Scale = info.dwScale;
    h.Rate = info.dwRate;
    h.Start = info.dwStart;
    h.SuggestedBufferSize = info.dwSuggestedBufferSize;
    h.Quality = info.dwQuality;
    h.SampleSize = info.dwSampleSize;
    h.Left = int16_t(info.rcLeft);
    h.Top = int16_t(info.rcTop);
    h.Right = int16_t(info.rcRight);
    h.Bottom = int16_t(info.rcBottom);
    h.Length = 0;
    // A name may fill all 64 characters without a terminating zero.
    size_t nameLength = 0;
    while (nameLength < 64 && info.szName[nameLength]) ++nameLength;
    s.Name = WideToUtf8(std::u16string_view(info.szName, nameLength));
    // Stream 12 gets "12db" or "12wb" for its data and "ix12" for its standard indexes.
    const char d0 = char('0' + s.Number / 10 % 10), d1 = char('0' + s.Number % 10);
    if (h.Type == AVIFourCC("vids")) s.ChunkId = AVIFourCC(d0, d1, 'd', 'b');
    if (h.Type == AVIFourCC("auds")) s.ChunkId = AVIFourCC(d0, d1, 'w', 'b');
    s.IndexChunkId = AVIFourCC('i', 'x', d0, d1);
    s.SuperIndex.assign(kSuperIndexBytes, 0);
    Put16(&s.SuperIndex[0], 4);  // longs per entry; subtype 0, type 0 (index of indexes)
    Put32(&s.SuperIndex[8], s.ChunkId);
    s.StdIndex.assign(kStdIndexBytes, 0);
    Streams.push_back(std::move(s));
    return int(Streams.size()) - 1;
}

void TAVIFileWriter::SetStreamFormat(int stream, const void* format, int32_t size) {
    if (state_ != 1) WriterError();
    TAVIFileWriter_StreamInfo& s = GetStream(uint32_t(stream));
    // An empty format makes WriteHeaders leave out the strf chunk.
    if (size < 1 || !format)
        s.Format.clear();
    else
        s.Format.assign(static_cast<const uint8_t*>(format),
                        static_cast<const uint8_t*>(format) + size);
}

TAVIFileWriter_StreamInfo& TAVIFileWriter::GetStream(uint32_t indexOrType) {
    if (indexOrType < Streams.size()) return Streams[indexOrType];
    for (auto& s : Streams)
        if (s.Header.Type == indexOrType) return s;
    throw EAVIFileWriterError(
        Utf8ToWide("List index is out of range(" + std::to_string(int32_t(indexOrType)) + ")"));
}

// The first call writes everything and leaves the RIFF open on the stack. The rewrite overwrites
// only parts of fixed size (avih, dmlh, strh, indx) at their remembered positions, so later
// changes to Info would not reach the file.
void TAVIFileWriter::WriteHeaders(bool rewrite) {
    // The main video stream: the vids stream of highest priority (the first on equal).
    const TAVIFileWriter_StreamInfo* main = nullptr;
    uint32_t width = 0, height = 0;
    for (const auto& s : Streams) {
        if (s.Header.Type != AVIFourCC("vids")) continue;
        if (!main || s.Header.Priority > main->Header.Priority) main = &s;
        width = std::max<uint32_t>(width, uint32_t(std::max<int16_t>(s.Header.Right, 0)));
        height = std::max<uint32_t>(height, uint32_t(std::max<int16_t>(s.Header.Bottom, 0)));
    }
    uint8_t avih[56] = {};
    if (main && main->Header.Rate && main->Header.Scale) {
        const double fps = double(main->Header.Rate) / main->Header.Scale;
        // A rate of 30000 over a scale of 1001 gives 33,366.67 microseconds, stored as 33,367.
        Put32(avih, uint32_t(1000000.0 / fps + 0.5));
        // Here only the frames of the first RIFF count; dmlh carries the total over all parts.
        Put32(avih + 16, uint32_t(main->FirstRiffChunks));
    }
    Put32(avih + 12, AVIF_HASINDEX);
    Put32(avih + 24, uint32_t(Streams.size()));
    Put32(avih + 32, width);
    Put32(avih + 36, height);
    const uint32_t totalFrames = main ? uint32_t(main->TotalSamples) : 0;
    if (rewrite) {
        const int64_t end = Position();
        stream_->SetPosition(mainHeaderPosition_);
        Bytes(avih, 56);
        stream_->SetPosition(odmlHeaderPosition_);
        U32(totalFrames);
        for (auto& s : Streams) {
            stream_->SetPosition(s.HeaderPosition);
            Bytes(StreamHeaderBytes(s.Header).data(), 56);
            stream_->SetPosition(s.SuperIndexPosition);
            Put32(&s.SuperIndex[4], s.SuperEntries);
            Bytes(s.SuperIndex.data(), s.SuperIndex.size());
        }
        stream_->SetPosition(end);
        return;
    }
    OpenList(AVIFourCC("RIFF"), AVIFourCC("AVI "));
    riffStackIndex_ = stack_.size() - 1;
    OpenList(AVIFourCC("LIST"), AVIFourCC("hdrl"));
    OpenChunk(AVIFourCC("avih"));
    mainHeaderPosition_ = Position();
    Bytes(avih, 56);
    CloseChunk();
    for (auto& s : Streams) {
        OpenList(AVIFourCC("LIST"), AVIFourCC("strl"));
        OpenChunk(AVIFourCC("strh"));
        s.HeaderPosition = Position();
        Bytes(StreamHeaderBytes(s.Header).data(), 56);
        CloseChunk();
        if (!s.Format.empty()) {
            OpenChunk(AVIFourCC("strf"));
            Bytes(s.Format.data(), s.Format.size());
            CloseChunk();
        }
        if (!s.Name.empty()) {
            OpenChunk(AVIFourCC("strn"));
            Bytes(s.Name.c_str(), s.Name.size() + 1);
            CloseChunk();
        }
        OpenChunk(AVIFourCC("indx"));
        s.SuperIndexPosition = Position();
        Bytes(s.SuperIndex.data(), s.SuperIndex.size());
        CloseChunk();
        CloseChunk();
    }
    OpenList(AVIFourCC("LIST"), AVIFourCC("odml"));
    OpenChunk(AVIFourCC("dmlh"));
    odmlHeaderPosition_ = Position();
    uint8_t dmlh[248] = {};
    Put32(dmlh, totalFrames);
    Bytes(dmlh, sizeof dmlh);
    CloseChunk();
    CloseChunk();
    CloseChunk();  // hdrl
    if (std::any_of(Info.begin(), Info.end(), [](const std::string& t) { return !t.empty(); })) {
        OpenList(AVIFourCC("LIST"), AVIFourCC("INFO"));
        for (int i = 0; i < kAVIInfoTagCount; ++i) {
            if (Info[size_t(i)].empty()) continue;
            OpenChunk(AVIFourCC(kAVIInfoTags[i][0], kAVIInfoTags[i][1], kAVIInfoTags[i][2],
                                kAVIInfoTags[i][3]));
            Bytes(Info[size_t(i)].c_str(), Info[size_t(i)].size() + 1);
            CloseChunk();
        }
        CloseChunk();
    }
}

// Moves step by step: the upward steps are tested first, then the downward ones, and each sets
// state_ so that the next test carries on from it. From 5, a target of 2 thus closes the data
// chunk, the movi list and the RIFF in turn; a later target of 4 opens an AVIX part.
void TAVIFileWriter::SetState(int target) {
    if (state_ == 1 && target > 1) {
        riffCount_ = 1;
        WriteHeaders(false);
        state_ = 3;
    }
    if (state_ == 2 && target > 2) {
        OpenList(AVIFourCC("RIFF"), AVIFourCC("AVIX"));
        ++riffCount_;
        riffStackIndex_ = stack_.size() - 1;
        state_ = 3;
    }
    if (state_ == 3 && target > 3) {
        // movi data starts on a 2,048-byte boundary.
        const int64_t pos = Position();
        // The 12 bytes are the movi list header. At position 10,000 the pad is 228, so the list
        // starts at 10,228 and its data at 10,240. A pad below 8 cannot hold the JUNK header and
        // grows by 2,048.
        int64_t pad = (2048 - (pos + 12) % 2048) % 2048;
        if (pad > 0 && pad < 8) pad += 2048;
        if (pad > 0) {
            U32(AVIFourCC("JUNK"));
            U32(uint32_t(pad - 8));
            const std::vector<uint8_t> zeros(size_t(pad - 8), 0);
            Bytes(zeros.data(), zeros.size());
        }
        OpenList(AVIFourCC("LIST"), AVIFourCC("movi"));
        if (riffCount_ == 1) idx1Base_ = stack_.back().Position + 8;
        state_ = 4;
    }
    if (state_ == 5 && target < 5) {
        CloseChunk();
        // Only after the chunk is closed, since a full standard index is written here and would
        // otherwise land inside the data chunk.
        FlushPendingEntries();
        state_ = 4;
    }
    if (state_ == 4 && target <= 3) {
        // The ix## chunks belong inside movi, so they precede its closing. Starting afresh in each
        // RIFF also keeps their 32-bit offsets small.
        for (auto& s : Streams) WriteStdIndex(s);
        CloseChunk();
        state_ = 3;
    }
    if (state_ == 3 && target <= 2) {
        if (riffCount_ == 1) WriteIdx1();
        CloseChunk();
        state_ = 2;
    }
    if (state_ == 2 && target < 2) {
        WriteHeaders(true);
        state_ = 0;
    }
    state_ = target;
}

// Bytes the open RIFF still needs for its indexes, which WriteChunk reserves before adding data.
// The 2,048 amply cover a pending entry: 16 bytes in idx1, 8 in the standard index and perhaps the
// 32 header bytes of a new one.
int64_t TAVIFileWriter::PendingIndexBytes() {
    int64_t total = 0;
    for (const auto& s : Streams) {
        if (s.StdIndexBytes > 0) total += s.StdIndexBytes + 8;
        if (s.PendingSamples > 0) total += 2048;
    }
    if (riffCount_ == 1) total += idx1Bytes_ + 8;
    return total;
}

// Turns the chunk just closed into index entries. The test is on samples, not bytes, so an empty
// video frame is indexed too.
void TAVIFileWriter::FlushPendingEntries() {
    for (auto& s : Streams) {
        if (s.PendingSamples == 0) continue;
        if (riffCount_ == 1) {
            uint8_t e[16];
            Put32(e, s.ChunkId);
            Put32(e + 4, s.PendingKey ? AVIIF_KEYFRAME : 0);
            // Offsets count from the word "movi" to the chunk header, while a standard index
            // points at the data. With the list at 10,228, a chunk at 10,240 gets 4 here and, as
            // the first of its standard index, 8 there.
            Put32(e + 8, uint32_t(s.PendingPosition - idx1Base_));
            Put32(e + 12, s.PendingBytes);
            idx1File_->WriteBuffer(e, 16);
            idx1Bytes_ += 16;
        }
        if (s.StdIndexEntries >= gStdIndexEntries) WriteStdIndex(s);
        if (s.StdIndexEntries == 0) {
            // Checked when an index is started, so WriteStdIndex cannot run past the last super
            // index slot.
            if (s.StdIndexCount >= kSuperIndexEntries)
                WriterError(u"A stream needs more than 512 standard indexes.");
            s.StdIndexBase = s.PendingPosition;
            ++s.StdIndexCount;
        }
        uint8_t* e = &s.StdIndex[24 + 8 * size_t(s.StdIndexEntries)];
        Put32(e, uint32_t(s.PendingPosition - s.StdIndexBase + 8));
        // The top bit marks a chunk that is not a key frame, leaving 31 bits for the length.
        Put32(e + 4, s.PendingBytes | (s.PendingKey ? 0 : 0x80000000u));
        ++s.StdIndexEntries;
        s.StdIndexSamples += s.PendingSamples;
        s.StdIndexBytes = 24 + 8 * s.StdIndexEntries;
        s.PendingSamples = 0;
        s.PendingBytes = 0;
    }
}

void TAVIFileWriter::WriteStdIndex(TAVIFileWriter_StreamInfo& s) {
    if (s.StdIndexBytes == 0) return;
    // Taken before OpenChunk, because the super index points at the chunk header and its size
    // includes those 8 bytes.
    const int64_t p = Position();
    uint8_t* h = s.StdIndex.data();
    Put16(h, 2);  // longs per entry
    h[2] = 0;
    h[3] = 1;  // index of chunks
    Put32(h + 4, s.StdIndexEntries);
    Put32(h + 8, s.ChunkId);
    Put64(h + 12, uint64_t(s.StdIndexBase));
    Put32(h + 20, 0);
    OpenChunk(s.IndexChunkId);
    Bytes(s.StdIndex.data(), s.StdIndexBytes);
    CloseChunk();
    uint8_t* e = &s.SuperIndex[24 + 16 * size_t(s.SuperEntries)];
    Put64(e, uint64_t(p));
    Put32(e + 8, s.StdIndexBytes + 8);
    Put32(e + 12, uint32_t(s.StdIndexSamples));
    ++s.SuperEntries;
    s.StdIndexEntries = 0;
    s.StdIndexBytes = 0;
    s.StdIndexSamples = 0;
}

void TAVIFileWriter::WriteIdx1() {
    OpenChunk(AVIFourCC("idx1"));
    const int64_t end = idx1File_->GetPosition();
    idx1File_->SetPosition(0);
    if (idx1Bytes_ > 0) {
        // Copied through the writer's stream in pieces.
        std::vector<uint8_t> buffer(1 << 16);
        for (int64_t left = idx1Bytes_; left > 0;) {
            const int32_t n = int32_t(std::min<int64_t>(left, int64_t(buffer.size())));
            idx1File_->ReadBuffer(buffer.data(), n);
            Bytes(buffer.data(), size_t(n));
            left -= n;
        }
    }
    idx1File_->SetPosition(end);
    CloseChunk();
}

// Sound is gathered into chunks of up to SuggestedBufferSize; video gets one chunk per call. With
// 4-byte samples and a limit of 20,480, a first call of 7,500 samples writes chunks of 5,120 and
// 2,380 and returns 2,380, the count of the last piece.
int64_t TAVIFileWriter::WriteChunk(int stream, bool key, uint32_t bytes, const void* data,
                                   int64_t samples) {
    TAVIFileWriter_StreamInfo& s = GetStream(uint32_t(stream));
    if (state_ < 4) SetState(4);
    const uint32_t size = s.Header.SampleSize;
    if (size > 0) {
        // Cuts to whole samples: 1,003 bytes at 4 bytes each give at most 250 samples and 1,000
        // bytes.
        samples = std::min<int64_t>(bytes / size, samples);
        bytes = uint32_t(samples * size);
    } else {
        samples = std::min<int64_t>(samples, 1);
    }
    const auto* p = static_cast<const uint8_t*>(data);
    int64_t remaining = samples, last = 0;
    uint32_t bytesLeft = bytes;
    while (remaining > 0) {
        // Tested before writing, with the indexes and all remaining bytes counted, so that the
        // RIFF can still be closed within the limit. The next piece then opens a new part.
        if (state_ >= 4 &&
            (Position() - stack_[riffStackIndex_].Position) + PendingIndexBytes() + bytesLeft + 8 >
                int64_t(gRiffLimit))
            SetState(2);
        // An open chunk is extended only by sound of the same stream with the same key flag, as
        // one index entry describes the whole chunk.
        if (state_ == 5 && (stack_.back().Id != s.ChunkId || size == 0 ||
                            (s.PendingSamples > 0 && s.PendingKey != key)))
            SetState(4);
        int64_t n;
        uint32_t piece;
        if (size > 0) {
            auto room = [&] {
                return (int64_t(s.Header.SuggestedBufferSize) - s.PendingBytes) / size;
            };
            n = std::min(room(), remaining);
            // The open chunk is full; closing it resets PendingBytes, which frees the whole limit
            // again.
            if (n <= 0 && state_ == 5) {
                SetState(4);
                n = std::min(room(), remaining);
            }
            // Even an empty chunk cannot take one sample, for example when the caller gave a
            // buffer size of 0, so the limit is raised to at least 20,480 bytes or all that is
            // left.
            if (n <= 0) {
                s.Header.SuggestedBufferSize =
                    std::max({20480u, bytesLeft, s.Header.SuggestedBufferSize});
                n = std::min(room(), remaining);
            }
            if (n <= 0) n = remaining;
            piece = uint32_t(std::min<int64_t>(n * size, bytesLeft));
        } else {
            s.Header.SuggestedBufferSize = std::max(bytes, s.Header.SuggestedBufferSize);
            n = 1;
            piece = bytes;
        }
        if (state_ != 5) {
            SetState(4);
            // Set by hand, because SetState has no step that opens a data chunk.
            state_ = 5;
            OpenChunk(s.ChunkId);
        }
        if (piece) Bytes(p, piece);
        s.Header.Length += uint32_t(n);
        s.TotalSamples += n;
        if (riffCount_ == 1) ++s.FirstRiffChunks;
        if (s.PendingSamples == 0) {
            s.PendingKey = key;
            // The position of the chunk header; later pieces added to the same chunk leave it
            // unchanged.
            s.PendingPosition = stack_.back().Position;
            s.PendingBytes = piece;
            s.PendingSamples = uint32_t(n);
        } else {
            s.PendingBytes += piece;
            s.PendingSamples += uint32_t(n);
        }
        remaining -= n;
        bytesLeft -= piece;
        p += piece;
        last = n;
    }
    return last;
}

// Passing through 4 first gives a file without samples its headers and an empty movi list. A
// second call does nothing, as no step starts from 0.
void TAVIFileWriter::Finish() {
    if (state_ == 1) SetState(4);
    SetState(0);
}
