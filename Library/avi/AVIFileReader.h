// Reads RIFF AVI files without the system's AVI library: plain AVI 1.0 files with an idx1
// index, OpenDML files (AVIX extensions, indx super indexes over ix## standard indexes) and files
// without any index (read by walking their movi lists). Each stream is addressed by sample number;
// the index is never loaded whole (64 KiB idx1 segments and one ix## chunk per stream at a time,
// with key-frame checkpoints per segment so that seeking back does not rescan from the start).
//
// Parsing happens in the constructor and raises EAVIFileReaderError "Illegal AVI file" for a file
// that is not an AVI, nests lists deeper than 100, has a movi list before all of its stream
// headers, or whose index headers or sizes do not fit their chunk and the file. Short reads of
// headers raise the stream's EReadError. Read, FindSample and GetSampleEntry report failure by
// result and raise only on read errors. No lock: callers serialise.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/stream/LargeStream.h"

VR_DECLARE_WIDE_EXCEPTION(EAVIFileReaderError, EWideException);

struct IAVIStream;

constexpr uint32_t AVIFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t AVIFourCC(const char (&s)[5]) { return AVIFourCC(s[0], s[1], s[2], s[3]); }

// avih, field by field.
struct TAVIMainHeader {
    uint32_t MicroSecPerFrame = 0, MaxBytesPerSec = 0, PaddingGranularity = 0, Flags = 0,
             TotalFrames = 0, InitialFrames = 0, Streams = 0, SuggestedBufferSize = 0, Width = 0,
             Height = 0;
    uint32_t Reserved[4] = {};
};

// strh, field by field.
struct TAVIStreamHeader {
    uint32_t Type = 0, Handler = 0, Flags = 0;
    uint16_t Priority = 0, Language = 0;
    uint32_t InitialFrames = 0, Scale = 0, Rate = 0, Start = 0, Length = 0,
             SuggestedBufferSize = 0, Quality = 0, SampleSize = 0;
    int16_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The 23 INFO texts, in this tag order (the writer uses the same record).
constexpr int kAVIInfoTagCount = 23;
extern const char* const kAVIInfoTags[kAVIInfoTagCount];
using TAVIFileContentInfoHeader = std::array<std::string, kAVIInfoTagCount>;

struct TAVISampleEntry {
    int64_t Index = -1;  // first sample; -1 unset
    int64_t ByteSize = 0;
    int64_t SampleCount = 0;
    int64_t FileOffset = 0;  // of the sample data
};

struct TAVIIndexSegment {
    int64_t FilePosition = 0;
    uint32_t ByteSize = 0;
    int64_t SampleCount = 0;
    int64_t FirstSample = 0;  // samples of the stream before the segment
    bool Checkpointed = false;
    TAVISampleEntry KeyCheckpoint, LastCheckpoint;  // the caches when the segment starts
    // ix## only
    uint16_t LongsPerEntry = 2;
    uint32_t Entries = 0;
    int64_t BaseOffset = 0;
};

struct TAVIChunkLevel {
    uint32_t Id = 0;
    uint32_t HeaderSize = 8;
    int64_t DataSize = 0;
    int64_t Position = 0;
    uint32_t ListType = 0;  // of the list chunk returned last
    int64_t Free = 0;
    uint32_t Type = 0;  // list type of this level itself
    bool HasChunk = false;  // a chunk of this level was returned and is stepped over next
};

struct TAVIChunkWalk {
    int Depth = 0;
    TAVIChunkLevel Levels[102];
};

struct TAVIFileReader_StreamInfo {
    TAVIStreamHeader Header;
    std::vector<uint8_t> Format;
    std::string Name;
    int64_t TotalSamples = 0;
    uint32_t StatedLength = 0;  // strh's own length
    uint32_t ChunkId = 0;
    // Bytes of one sample: the format's block align for sound (1 for frame-coded sound in
    // frame chunks, whose chunks are addressed by byte), 0 for video (a chunk is a frame).
    uint32_t BlockSize = 0;
    TAVISampleEntry Cursor, KeyEntry, LastEntry;
    // Segments of the index method in use (idx1 pieces or ix## chunks), built on first use.
    std::vector<TAVIIndexSegment> Segments;
    bool SegmentsBuilt = false;
    int CurrentSegment = -1;   // loaded into SegmentBuffer
    int ScanSegment = -1;      // segment of the scan position
    uint32_t ScanOffset = 0;   // bytes of it walked
    int64_t ScanNext = 0;      // sample number of the next entry
    bool ScanValid = false;    // the scan position exists
    bool ScanContinuous = false;  // key and last entries are complete for the scan position
    bool ScanSeenInSegment = false;
    std::vector<uint8_t> SegmentBuffer;
    TAVIChunkWalk Walk;
    // OpenDML super index
    std::vector<TAVIIndexSegment> StdIndexes;
};

class TAVIFileReader {
  public:
    // Opens the file for reading (others may read, not write) and parses it.
    explicit TAVIFileReader(const WideString& fileName);
    // Parses a stream that the caller keeps.
    explicit TAVIFileReader(TLargeStream& stream);
    ~TAVIFileReader();
    TAVIFileReader(const TAVIFileReader&) = delete;
    TAVIFileReader& operator=(const TAVIFileReader&) = delete;

    // By index 0..StreamCount-1, else the first stream of that type ("vids", "auds", ...);
    // EAVIFileReaderError "List index is out of range(%d)" for neither.
    TAVIFileReader_StreamInfo& GetStream(uint32_t indexOrType);
    int IndexOfStream(uint32_t indexOrType) const;

    // Samples from start into buffer (at most count samples and bufferSize bytes); without a
    // buffer the byte size and sample count of the entry at start. A video frame never splits:
    // one that does not fit the buffer fails. True when samples were read.
    bool Read(int stream, int64_t start, int64_t count, void* buffer, int32_t bufferSize,
              int64_t& bytes, int64_t& samples);
    // Kind 0: previous key frame; 1: next key frame; 2: previous non-empty frame.
    bool FindSample(int stream, int kind, int64_t& position);
    bool GetSampleEntry(int stream, int64_t target, TAVISampleEntry& entry);
    // A new IAVIStream over the stream (reference count 1; the reader must outlive it).
    IAVIStream* CreateStreamInterface(uint32_t indexOrType);

    TAVIMainHeader MainHeader;
    TAVIFileContentInfoHeader Info;
    uint32_t StreamCount = 0;
    std::vector<TAVIFileReader_StreamInfo> Streams;
    bool IsOpenDML = false;
    bool HasIdx1 = false;
    int64_t Idx1Position = 0;
    uint32_t Idx1Size = 0;
    int64_t Idx1Base = 0;
    bool HasSuperIndex = false;

  private:
    enum class TMethod { Idx1, SuperIndex, Scan };

    void ParseHeaders();
    bool NextChunk(TAVIChunkWalk& walk);
    void EnterList(TAVIChunkWalk& walk);
    void ReadChunkData(const TAVIChunkWalk& walk, void* buffer, int64_t count);
    void ReadAt(int64_t position, void* buffer, int64_t count);
    void ReadSuperIndex(TAVIFileReader_StreamInfo& s, const TAVIChunkWalk& walk);
    TMethod Method() const;
    bool LocateSample(TAVIFileReader_StreamInfo& s, int64_t target, bool wantKey);
    void BuildSegments(TAVIFileReader_StreamInfo& s);
    void LoadSegment(TAVIFileReader_StreamInfo& s, int index);
    void StartSegment(TAVIFileReader_StreamInfo& s, int index, bool withCheckpoints);
    bool ScanSegments(TAVIFileReader_StreamInfo& s, int64_t target, int lastSegment);
    bool LocateByScan(TAVIFileReader_StreamInfo& s, int64_t target);
    // One entry of the stream met while scanning; true when it holds target.
    bool TakeEntry(TAVIFileReader_StreamInfo& s, int64_t target, uint32_t length, bool key,
                   int64_t fileOffset, bool firstKeyOnly);
    void CountVariableSound();

    TLargeStream* stream_ = nullptr;
    std::unique_ptr<TLargeStream> ownedStream_;
    int64_t fileSize_ = 0;
};
