// The video and audio readers: a source identifier turned into numbered 24-bit frames or PCM
// sample frames over a source range list. A source opens through the reader list (kind 1, read
// through its reader) or, for an MPEG file named "mux://path", through the MPEG demultiplexer
// (kind 2, described only: the multiplexer takes the stream as it is). The video reader keeps a
// cache of four frames when caching is on and builds field pictures for deinterlacing. Each
// reader has its own lock; Close releases the source and the next read reopens it.
//
// Errors: EVideoError / EAudioError "File \"%s\" can not open, or unsupported." when no method
// opens the source (or reopening fails); "The stream does not support reading video." /
// "...audio." for reads of a kind-2 source. A frame that cannot be read gives false, sound that
// cannot be read becomes silence.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Library/filter/Deinterlace.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/source/ImageCache.h"
#include "Library/source/SourceRanges.h"
#include "Library/source/VirtualFileSystem.h"
#include "platform/dxpack/DIB.h"
#include "platform/vcl/SysUtils.h"

class TMPEGDemultiplexerStream;

VR_DECLARE_EXCEPTION(EVideoError, Exception);
VR_DECLARE_EXCEPTION(EAudioError, Exception);

// Unit-wide settings (section Option of the settings file).
extern bool VideoAudioInputEnableMux;  // allows open kind 2; false at start
extern bool EnableSequenceOpenMode;    // native files open through the sequence reader; true

// Creation flags.
constexpr uint8_t kReaderFlagNativeMPEG = 1;  // an MPEG file may open as kind 2 without "mux://"
constexpr uint8_t kReaderFlagNoSequence = 2;  // never through the sequence reader

struct TVideoFormat {
    uint8_t Kind = 0;  // 0 none, 1 plug-in source, 2 MPEG stream
    bool Opened = false;
    bool CanRead = false;
    bool HasAudio = false;
    int32_t Width = 0, Height = 0;
    long double FrameRate = 0;
    uint32_t Rate = 0, Scale = 0;
    int64_t FirstFrame = 0, LastFrame = -1;
    bool IsMPEG2 = false;
    bool IsSequence = false;
    std::vector<std::string> SequenceFiles;
};

struct TAudioFormat {
    uint8_t Kind = 0;
    bool Opened = false;
    bool CanRead = false;
    // PCM wave format: tag 1, channels, rate, bytes per second, block align, bits, extra 0.
    uint16_t FormatTag = 0, Channels = 0;
    uint32_t SamplesPerSec = 0, AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0, BitsPerSample = 0;
    int64_t FirstSample = 0, LastSample = -1;
    bool IsSequence = false;
    std::vector<std::string> SequenceFiles;
};

class TVideoFilter;

class TVideoReader {
public:
    TVideoReader(const TVFS_FileAccessIdentifier& identifier, uint8_t flags);
    // The name is trimmed; empty gives an unopened reader.
    TVideoReader(const std::string& fileName, uint8_t flags);
    ~TVideoReader();
    TVideoReader(const TVideoReader&) = delete;
    TVideoReader& operator=(const TVideoReader&) = delete;

    void Open();
    void Close();
    void SetReadFlag(bool value);
    void SetSourceRangeList(const TVideoReader_SourceRangeList& list);
    // Caching (a four-frame cache): on by the first cached read; off drops the cache.
    void SetCaching(bool value);
    bool Caching() const { return useCache_; }

    bool GetSourceFrameIndex(int64_t index, int64_t& source) const;
    bool GetSourceFieldIndex(int64_t fieldPos, int64_t& sourceField) const;
    bool ReadFrame(TDIB& dest, int64_t index);
    // The cache entry of output frame index with a reference (Empty when unreadable).
    TImageCacheItem* AcquireFrame(int64_t index);
    bool ReadFrameDirect(TDIB& dest, int64_t index);
    // The picture at field position fieldPos (two per frame), deinterlaced by type unless Raw
    // through the reader's own filter (made on first use), which names the neighbouring frames
    // the type needs; only those are read.
    bool ReadFieldFrame(TVideoFilter_DeinterlaceType type, TDIB& dest, bool raw, int64_t fieldPos);

    const TVideoFormat& Format() const { return format_; }
    const TVFS_FileAccessIdentifier& Identifier() const { return identifier_; }
    int64_t TotalFrames() const { return totalFrames_; }
    const TVideoReader_SourceRangeList& Ranges() const { return ranges_; }
    TMPEGDemultiplexerStream* Demux() const { return demux_.get(); }
    bool TopFieldFirst = false;

private:
    void Construct(const TVFS_FileAccessIdentifier& identifier);
    void OpenPlugin(const TVFS_FileAccessIdentifier& identifier);

    TVFS_FileAccessIdentifier identifier_;
    TVideoFormat format_;
    int64_t totalFrames_ = 0;
    bool readFlag_ = true;
    uint8_t flags_;
    TFsrvFile* file_ = nullptr;
    std::unique_ptr<TMPEGDemultiplexerStream> demux_;
    bool useCache_ = false;
    std::unique_ptr<TImageCache> cache_;
    std::unique_ptr<TVideoFilter> filter_;  // ReadFieldFrame's, made on first use
    std::recursive_mutex lock_;
    TVideoReader_SourceRangeList ranges_;
};

class TAudioReader {
public:
    TAudioReader(const TVFS_FileAccessIdentifier& identifier, uint8_t flags);
    TAudioReader(const std::string& fileName, uint8_t flags);
    ~TAudioReader();
    TAudioReader(const TAudioReader&) = delete;
    TAudioReader& operator=(const TAudioReader&) = delete;

    void Open();
    void Close();
    void SetSourceRangeList(const TAudioReader_SourceRangeList& list);
    // Sample frames written from output position start (negative positions are silence).
    int64_t ReadSamples(int64_t start, void* buffer, int64_t bufferSize, int64_t count);

    const TAudioFormat& Format() const { return format_; }
    int64_t TotalSamples() const { return totalSamples_; }
    TMPEGDemultiplexerStream* Demux() const { return demux_.get(); }

private:
    void Construct(const TVFS_FileAccessIdentifier& identifier);
    void OpenPlugin(const TVFS_FileAccessIdentifier& identifier);

    TVFS_FileAccessIdentifier identifier_;
    TAudioFormat format_;
    int64_t totalSamples_ = 0;
    uint8_t flags_;
    TFsrvFile* file_ = nullptr;
    std::unique_ptr<TMPEGDemultiplexerStream> demux_;
    std::recursive_mutex lock_;
    TAudioReader_SourceRangeList ranges_;
};
