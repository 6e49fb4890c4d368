// Inverse-telecine analysis: the interlace and motion measures of every source field, filled only
// where missing and kept in a cache file named after the source (and, optionally, in a memory
// stream the job stores). A 2,090-byte signature of the source guards the cache against a
// changed file; all cache input and output failures are ignored.
//
// Field positions: 2n is output frame n as it is, 2n + 1 the picture woven from frame n's second
// field and frame n + 1's first. The lists are indexed by source field index, 2 x (source frame
// - the stream's first frame) + position parity, so a later analysis under another range list
// reuses every value whose frames stay consecutive in the source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Library/dsp/PixelPrimitives.h"
#include "Library/source/VirtualFileSystem.h"

class TDIB;
class TLargeStream;
class TVideoReader;

// What the analysis needs of a video reader (TVideoReaderTelecineSource adapts the real one).
class ITelecineSource {
  public:
    virtual ~ITelecineSource() = default;
    virtual bool TopFieldFirst() const = 0;
    // The stream's first and last frame.
    virtual int64_t FirstFrame() const = 0;
    virtual int64_t LastFrame() const = 0;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual const TVFS_FileAccessIdentifier& Identifier() const = 0;
    // Output frames (after the range list) in use.
    virtual int64_t FrameCount() const = 0;
    // The source frame of an output frame; false outside the output.
    virtual bool SourceFrame(int64_t outputFrame, int64_t& sourceFrame) const = 0;
    // The 24-bit picture of an output frame; false when it cannot be read.
    virtual bool ReadFrame(int64_t outputFrame, TDIB& dest) = 0;
};

class TVideoReaderTelecineSource final : public ITelecineSource {
  public:
    explicit TVideoReaderTelecineSource(TVideoReader& reader);
    bool TopFieldFirst() const override;
    int64_t FirstFrame() const override;
    int64_t LastFrame() const override;
    int32_t Width() const override;
    int32_t Height() const override;
    const TVFS_FileAccessIdentifier& Identifier() const override;
    int64_t FrameCount() const override;
    bool SourceFrame(int64_t outputFrame, int64_t& sourceFrame) const override;
    bool ReadFrame(int64_t outputFrame, TDIB& dest) override;

  private:
    TVideoReader& reader_;
};

#pragma pack(push, 1)
struct TProcess24fpsSignature {
    uint8_t Version;
    uint8_t Source[2048];
    int64_t Size;
    double Date;
    int64_t FirstFrame;
    int64_t LastFrame;
    int32_t EntryCount;
    uint8_t TopFieldFirst;
    uint32_t ContentCRC;
};
#pragma pack(pop)
static_assert(sizeof(TProcess24fpsSignature) == 2090);

// The CRC-32 register (reflected polynomial EDB88320) carried over data, without the final
// inversion: TelecineCRCRegister(0xFFFFFFFF, d) == zlib crc32(d) ^ 0xFFFFFFFF.
uint32_t TelecineCRCRegister(uint32_t reg, const void* data, size_t size);

using TProcess24fpsProgress =
    std::function<void(void* sender, int32_t position, bool reading, int32_t count)>;

class TProcess24fpsAnalyzeData {
  public:
    // Builds the signature and cache file name from the source, sets every value to -1 and loads
    // what the stream and the cache file hold. cacheStream is not owned and may be null.
    TProcess24fpsAnalyzeData(ITelecineSource& reader, TLargeStream* cacheStream,
                             const std::string& cacheFolder);
    // Saves when an analysis ran since the last save.
    ~TProcess24fpsAnalyzeData();
    TProcess24fpsAnalyzeData(const TProcess24fpsAnalyzeData&) = delete;
    TProcess24fpsAnalyzeData& operator=(const TProcess24fpsAnalyzeData&) = delete;

    // Measures field positions start .. start + count - 1 (motion and interlace per position,
    // -1 where a picture cannot be read), reading only around positions not yet known.
    void Analyze(int32_t start, int32_t count, std::vector<int32_t>& motionOut,
                 std::vector<int32_t>& interlaceOut);

    // The value at a source field index; -1 outside 0 .. EntryCount - 1.
    int32_t GetInterlacePower(int64_t index) const;
    int32_t GetMotionPower(int64_t index) const;

    void SaveToStream(TLargeStream& stream) const;
    // Clears Dirty, writes the cache file (its folder made first) and the cache stream; write
    // failures are ignored.
    void Save();

    ITelecineSource& Reader() const { return reader_; }
    const TProcess24fpsSignature& Signature() const { return signature_; }
    const std::vector<std::string>& CacheFiles() const { return cacheFiles_; }
    int32_t EntryCount() const { return entryCount_; }
    bool Dirty() const { return dirty_; }
    // Frames read by Analyze since creation (a fully cached source reads none).
    int64_t FramesRead() const { return framesRead_; }

    TProcess24fpsProgress OnProgress;

    // The signature and cache file name of a source.
    static TProcess24fpsSignature MakeSignature(ITelecineSource& reader);
    static std::string MakeCacheFileName(ITelecineSource& reader,
                                         const TProcess24fpsSignature& signature,
                                         const std::string& cacheFolder);

  private:
    // Merges a cache's lists; false when it is short or its signature differs.
    bool MergeFrom(const std::vector<uint8_t>& bytes);
    void Load();
    void WriteCacheFile() const;
    void WriteCacheStream() const;
    std::vector<uint8_t> Content() const;
    // True when output frames n - 1, n and n + 1 are three consecutive source frames (or n is
    // the stream's first or last frame and has no output neighbour on that side); the source
    // field index of the position is then returned in index.
    bool StableIndex(int64_t position, int64_t& index) const;
    bool Picture(int64_t outputFrame, TDIB& dest);

    ITelecineSource& reader_;
    TLargeStream* cacheStream_;
    TProcess24fpsSignature signature_{};
    std::vector<std::string> cacheFiles_;
    int32_t entryCount_ = 0;
    std::vector<int32_t> interlace_;
    std::vector<int32_t> motion_;
    bool dirty_ = false;
    int64_t framesRead_ = 0;
    TPixelPrimitives table_{};
};
