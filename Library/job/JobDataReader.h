// TMPEGEncodeJob_DataReader: a job's first source as the two streams an output driver consumes.
//
// Video: frames numbered 0..OutputFrameCount-1 at the output rate, each the source frame the
// rate mapping names (woven for 3:2 pull-down, a field picture for field-rate deinterlacing or
// inverse telecine), filtered by the job's chain unless Flags bit 4 is set, placed into the
// output picture size, with the per-frame hints of the forced-picture list and scene changes.
// Audio: PCM in OutputWaveFormat, OutputSampleCount frames, resampled when the source differs,
// with volume and fades applied; what cannot be read is silence, a frame that cannot be read is
// black.
//
// Contract for drivers: create, StartReading, read, StopReading; the job outlives the reader.
// ReadVideoFrame is called with increasing indexes when prefetching (any other index raises
// "Can not read video"); without prefetch any order works. Every read takes ReadingLock, so
// frames are produced one at a time whatever thread asks; StartReading/StopPrefetch must not
// run while another thread reads. Errors raise EMPEGEncodeJobDataReaderError (settings that
// cannot be combined, an unsupported audio format, a prefetch worker's failure with its
// message) or what the readers, filters and resamplers raise.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Library/base/Exceptions.h"
#include "Library/core/EncoderTypes.h"
#include "Library/core/YUVImage.h"
#include "Library/filter/VideoFilter.h"
#include "Library/job/EncodeJob.h"
#include "Library/job/PCMAudioResampler.h"
#include "Library/source/ImageCache.h"
#include "Library/source/MediaReaders.h"
#include "Library/video/VideoEncodeConfig.h"
#include "platform/dxpack/DIB.h"

VR_DECLARE_EXCEPTION(EMPEGEncodeJobDataReaderError, Exception);

class TMPEGVideo_YUVImage;
class TMPEGBaseVideoEncoder;
class TVideoThreadReader;
class TMPEGDemultiplexerStream;

// Program-wide: the resampler uses the Resample library when on, the conversion stream when off.
extern bool ResamplerInternalHighQualityMode;

// Creation flags.
inline constexpr uint8_t kDataReaderForEncoder = 1;    // frames for the MPEG video encoder
inline constexpr uint8_t kDataReaderSceneChange = 2;   // scene-change detection may run
inline constexpr uint8_t kDataReaderVideo = 4;         // video wanted
inline constexpr uint8_t kDataReaderAudio = 8;         // audio wanted
inline constexpr uint8_t kDataReaderFiltersOff = 16;   // set on an open reader by the preview

struct TMPEGEncodeJob_DataReader_FrameRecord {
    int64_t FrameIndex = 0;
    TDIB* Picture = nullptr;  // the filtered 24-bit picture; not owned
    std::unique_ptr<TMPEGVideo_YUVImage> Image;  // set instead when the prefetch converted it
    bool ForcePictType = false;
    TMPEGVideoEncoder_PictType PictType = MPEGVideoEncoder_PictType_I;
    bool StillImage = false;
    double FrameQuality = 1.0;
    bool NewGroup = false;
    bool ChangeRate = false;
    uint8_t RateMode = 0;  // a TMPEGVideoEncoder_RateControlMode
    double AvgBitRate = 0;
    double MaxBitRate = 0;
    bool ForceQualityPB = false;
    double QualityFactorP = 0;
    double QualityFactorB = 0;
    bool ForceMinBitRate = false;
    int32_t MinBitRate = 0;
    bool ForceQuantizeMatrix = false;
    std::array<uint8_t, 64> QuantizeMatrix_Intra{};
    std::array<uint8_t, 64> QuantizeMatrix_NonIntra{};
    bool ForceMotionSearchType = false;
    uint8_t MotionSearchType = 0;
    int32_t DiffStats[3] = {-1, -1, 0};  // difference to previous, to next, cell area

    TMPEGEncodeJob_DataReader_FrameRecord();
    ~TMPEGEncodeJob_DataReader_FrameRecord();
    TMPEGEncodeJob_DataReader_FrameRecord(TMPEGEncodeJob_DataReader_FrameRecord&&) noexcept;
    TMPEGEncodeJob_DataReader_FrameRecord& operator=(TMPEGEncodeJob_DataReader_FrameRecord&&) noexcept;
    // Everything back to the zeroed state (the image is freed).
    void Reset();
    // Copies every field but Picture and Image.
    void CopyHintsFrom(const TMPEGEncodeJob_DataReader_FrameRecord& other);
};

class TMPEGEncodeJob_DataReader {
  public:
    // OutputType 0 MPEG, 1 AVI, 2 WAVE, 3 images: chooses the audio output format only.
    TMPEGEncodeJob_DataReader(TMPEGEncodeJob& Job, uint8_t OutputType, uint8_t Flags);
    ~TMPEGEncodeJob_DataReader();
    TMPEGEncodeJob_DataReader(const TMPEGEncodeJob_DataReader&) = delete;
    TMPEGEncodeJob_DataReader& operator=(const TMPEGEncodeJob_DataReader&) = delete;

    // Opens both readers; with Prefetch and VideoFetchSize > 0 starts the prefetch thread at
    // StartFrame (CheckMemory keeps a free-memory reserve; Encoder, when given, has frames
    // converted to its YUV pictures on the worker). AudioFetchSize has no effect.
    void StartReading(bool Prefetch, int32_t VideoFetchSize, int64_t StartFrame, bool CheckMemory,
                      int32_t AudioFetchSize, TMPEGBaseVideoEncoder* Encoder);
    void StopPrefetch();
    void StopReading();

    // Fills Record for output frame FrameIndex. Picture receives the frame; with none, Record's
    // Picture points at a picture of the reader's that stays valid until the next read.
    void ReadVideoFrame(TDIB* Picture, TMPEGEncodeJob_DataReader_FrameRecord& Record,
                        int64_t FrameIndex);
    // Fills Record (its FrameIndex and Picture set by the caller); the prefetch worker's entry.
    // With Shared, a frame that would be the reader's own cached picture unchanged may be lent
    // instead of copied: *Shared is then that cache entry, with a reference the caller releases
    // (TImageCacheItem::Release) once done reading it, and Record's Picture is left empty.
    // Nobody writes a lent picture; the entry is released before the reader is destroyed.
    void ReadFrameRecord(TMPEGEncodeJob_DataReader_FrameRecord& Record,
                         TImageCacheItem** Shared = nullptr);
    // Sample frames written at output position Position (at most Count and BufferSize bytes).
    int64_t ReadAudio(int64_t Count, void* Buffer, int64_t BufferSize, int64_t Position);

    // Raises "This audio format is not supported." unless PCM, 1-2 channels, 8 or 16 bits and
    // consistent sizes; then rebuilds the resampler and the fade positions.
    void SetOutputWaveFormat(const WAVEFORMATEX& Format);
    void SetOutputWaveFormat(uint32_t SampleRate, uint16_t Channels);
    void DisableSceneChangeDetect();

    // Output frame to source frame of the delivered timeline.
    int64_t MapOutputFrame(int64_t outputFrame) const;

    TMPEGEncodeJob& Job() const { return job_; }
    uint8_t Flags() const { return flags_.load(); }
    // Only bit 4 is meant to change on an open reader; the next frame read follows it.
    void SetFlags(uint8_t value) { flags_.store(value); }
    int64_t SourceFrameCount() const { return sourceFrameCount_; }
    int64_t VideoFrameCount() const { return videoFrameCount_; }
    long double SourceFrameRate() const { return sourceFrameRate_; }
    int64_t OutputFrameCount() const { return outputFrameCount_; }
    long double OutputFrameRate() const { return outputFrameRate_; }
    int64_t OutputSampleCount() const { return outputSampleCount_; }
    int64_t CurrentSourceFrame() const { return currentSourceFrame_; }
    int64_t FadeInLength() const { return fadeInLength_; }
    int64_t FadeOutStart() const { return fadeOutStart_; }
    int32_t FadeOutLength() const { return fadeOutLength_; }
    const WAVEFORMATEX& SourceWaveFormat() const { return sourceWaveFormat_; }
    const WAVEFORMATEX& OutputWaveFormat() const { return outputWaveFormat_; }
    const TMPEGVideoEncoder_EncodeConfig& VideoConfig() const { return videoConfig_; }
    const TMPEGSystemEncoder_EncodeConfig& SystemConfig() const { return systemConfig_; }
    const TMPEGAudioEncoder_EncodeConfig& AudioConfig() const { return audioConfig_; }
    TVideoReader* VideoReader() const { return videoReader_.get(); }
    TAudioReader* AudioReader() const { return audioReader_.get(); }
    TMPEGDemultiplexerStream* VideoDemux() const { return videoDemux_; }
    TMPEGDemultiplexerStream* AudioDemux() const { return audioDemux_; }
    TVideoFilter* Filter() const { return filter_.get(); }
    TPCMAudioResampler* Resampler() const { return resampler_.get(); }
    bool Prefetching() const { return prefetchThread_ != nullptr; }
    TVideoThreadReader* PrefetchThread() const { return prefetchThread_.get(); }

  private:
    bool ReadSource(TDIB& picture, int64_t s, bool& interlaced);
    bool ReadFiltered(TDIB& destination, int64_t s, bool& interlaced, int32_t diffStats[3],
                      TImageCacheItem** shared = nullptr);
    void ReadPulldown(TMPEGEncodeJob_DataReader_FrameRecord& record, int64_t s);
    void ApplyHints(TMPEGEncodeJob_DataReader_FrameRecord& record, int64_t o, int64_t s);
    void ApplyEffects(uint8_t* buffer, int64_t frames, int64_t position) const;

    std::recursive_mutex prefetchLock_;
    std::recursive_mutex readingLock_;
    TMPEGEncodeJob& job_;
    std::atomic<uint8_t> flags_;
    int64_t sourceFrameCount_ = 0;
    int64_t videoFrameCount_ = 0;
    long double sourceFrameRate_ = 0;
    int64_t outputFrameCount_ = 0;
    long double outputFrameRate_ = 0;
    TMPEGSystemEncoder_EncodeConfig systemConfig_{};
    TMPEGVideoEncoder_EncodeConfig videoConfig_{};
    TMPEGAudioEncoder_EncodeConfig audioConfig_{};
    std::unique_ptr<TVideoReader> videoReader_;
    std::unique_ptr<TAudioReader> audioReader_;
    TMPEGDemultiplexerStream* videoDemux_ = nullptr;
    TMPEGDemultiplexerStream* audioDemux_ = nullptr;
    std::unique_ptr<TVideoFilter> filter_;
    TVideoFilter_SceneChangeState sceneState_{};
    std::unique_ptr<TVideoThreadReader> prefetchThread_;
    std::unique_ptr<TImageCache> scratchCache_;
    std::unique_ptr<TImageCache> workCache_;
    int64_t currentSourceFrame_ = 0;
    std::unique_ptr<TImageCache> neighbourCache_;
    std::unique_ptr<TImageCache> pulldownCache_;
    int64_t fadeInLength_ = 0;
    int64_t fadeOutStart_ = 0;
    int32_t fadeOutLength_ = 0;
    int64_t outputSampleCount_ = 0;
    std::unique_ptr<TPCMAudioResampler> resampler_;
    WAVEFORMATEX sourceWaveFormat_{};
    WAVEFORMATEX outputWaveFormat_{};
};
