// Writes AVI files of any size. Every file is an OpenDML 1.02 file: the first RIFF carries an idx1
// index for old readers, every stream an indx super index over ix## standard indexes, and data
// past the RIFF limit continues in further AVIX RIFFs. Index entries live in fixed buffers per
// stream (8,192 entries a standard index, 512 standard indexes) and the idx1 entries go to a
// scratch file, so memory does not grow with the file.
//
// Errors: EAVIFileWriterError (empty message) for a stream or format change after the first data;
// "A stream needs more than 512 standard indexes." when a stream outgrows its super index;
// "List index is out of range(%d)" for an unknown stream; the stream's EWriteError for failed
// writes (the file is then incomplete). Creating a file that is an open input of this process
// raises EFCreateError. No lock: one thread drives a writer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/avi/AVIFileReader.h"
#include "Library/base/Exceptions.h"
#include "Library/stream/LargeStream.h"

VR_DECLARE_WIDE_EXCEPTION(EAVIFileWriterError, EWideException);

struct AVISTREAMINFOW;

struct TAVIFileWriter_StreamInfo {
    uint32_t Number = 0;
    TAVIStreamHeader Header;
    std::string Name;
    std::vector<uint8_t> Format;
    int64_t TotalSamples = 0;
    int64_t FirstRiffChunks = 0;
    uint32_t ChunkId = 0, IndexChunkId = 0;
    int64_t HeaderPosition = 0, SuperIndexPosition = 0;
    std::vector<uint8_t> SuperIndex;  // 24-byte header + 512 entries of 16 bytes
    uint32_t SuperEntries = 0;
    std::vector<uint8_t> StdIndex;  // 24-byte header + 8,192 entries of 8 bytes
    uint32_t StdIndexBytes = 0, StdIndexEntries = 0, StdIndexCount = 0;
    int64_t StdIndexSamples = 0;
    int64_t StdIndexBase = 0;
    bool PendingKey = false;
    int64_t PendingPosition = 0;
    uint32_t PendingBytes = 0, PendingSamples = 0;
};

class TAVIFileWriter {
  public:
    // Creates the file (through GetLargeFileStreamClass) and owns it.
    explicit TAVIFileWriter(const WideString& fileName);
    // Writes to a caller's stream; the first RIFF starts at position 0.
    explicit TAVIFileWriter(TLargeStream& stream);
    ~TAVIFileWriter();
    TAVIFileWriter(const TAVIFileWriter&) = delete;
    TAVIFileWriter& operator=(const TAVIFileWriter&) = delete;

    // Only before the first data. Returns the stream's index.
    int AddStream(const AVISTREAMINFOW& info);
    void SetStreamFormat(int stream, const void* format, int32_t size);
    // Samples of the last piece written. Video: one frame a call; sound: whole blocks.
    int64_t WriteChunk(int stream, bool key, uint32_t bytes, const void* data, int64_t samples);
    void Finish();
    TAVIFileWriter_StreamInfo& GetStream(uint32_t indexOrType);

    TAVIFileContentInfoHeader Info;
    std::vector<TAVIFileWriter_StreamInfo> Streams;

    // Test hooks: a lower RIFF limit (bytes) and fewer entries a standard index; 0 restores.
    static void SetLimitsForTests(uint32_t riffLimit, uint32_t stdIndexEntries);

  private:
    struct TChunkEntry {
        uint32_t Id;
        int64_t Position;
        int64_t DataPosition;
        uint32_t ListType;
    };

    void OpenChunk(uint32_t id);
    void OpenList(uint32_t id, uint32_t type);
    void CloseChunk();
    void SetState(int target);
    void WriteHeaders(bool rewrite);
    void FlushPendingEntries();
    void WriteStdIndex(TAVIFileWriter_StreamInfo& s);
    void WriteIdx1();
    int64_t PendingIndexBytes();
    void U32(uint32_t v);
    void Bytes(const void* data, size_t n);
    int64_t Position();

    TLargeStream* stream_ = nullptr;
    std::unique_ptr<TLargeStream> ownedStream_;
    std::vector<TChunkEntry> stack_;
    int state_ = 1;
    int riffCount_ = 0;
    size_t riffStackIndex_ = 0;
    int64_t idx1Base_ = 0;
    int64_t mainHeaderPosition_ = 0;
    int64_t odmlHeaderPosition_ = 0;
    std::unique_ptr<TLargeStream> idx1File_;
    int64_t idx1Bytes_ = 0;
};

class TVFWVideoEncoder;
class TACMEncoder;

// A writer with an optional video compressor and an optional audio compressor whose output
// events it routes into chunks. The compressors are not owned and must outlive this object;
// destroying it clears their events and frees the writer without finishing the file.
class TAVIEncoder_OpenDMLVersion {
  public:
    TAVIEncoder_OpenDMLVersion(const WideString& fileName, const TAVIFileContentInfoHeader& info,
                               TACMEncoder* audio, TVFWVideoEncoder* video,
                               int32_t interleaveFrames);
    TAVIEncoder_OpenDMLVersion(const WideString& fileName, TACMEncoder* audio,
                               TVFWVideoEncoder* video, int32_t interleaveFrames);
    ~TAVIEncoder_OpenDMLVersion();

    void WriteVideoFrame(const void* frame, uint8_t flags);
    void WriteAudio(const void* pcm, int64_t sampleFrames);
    void Finish();

    TAVIFileWriter& Writer() { return *writer_; }
    int32_t InterleaveFrames = 0;
    int32_t InterleaveFrames2 = 0;
    int VideoStreamIndex = -1;
    int AudioStreamIndex = -1;

  private:
    std::unique_ptr<TAVIFileWriter> writer_;
    TVFWVideoEncoder* video_;
    TACMEncoder* audio_;
};
