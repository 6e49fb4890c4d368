// The base of the video encoder: preview and picture-encoded events, preview settings, the
// temporary folder, the buffer-model violation count and a pool of planar YUV picture buffers.
//
// The property accessors take the encoder unit's lock (EncoderLock.h): the encode driver sets
// them before Start, the encoder's threads read them while encoding.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Library/core/BaseEncoder.h"
#include "Library/core/ColorTables.h"
#include "Library/core/VideoImage.h"
#include "Library/core/YUVImage.h"

class TMPEGBaseVideoEncoder : public TMPEGBaseEncoder {
  public:
    // Image may be nil. The handler does not own Image; to keep it, it makes its own reference
    // with TMPEGVideo_YUVImage::CreateShared (which stays valid after the encoder is freed).
    using TPreviewEvent = std::function<void(TMPEGBaseVideoEncoder* sender,
                                             TMPEGVideo_YUVImage* image, int64_t frameNumber)>;
    // Info points to the video encoder's report record of the picture just written.
    using TPictureEncodedEvent =
        std::function<void(TMPEGBaseVideoEncoder* sender, const void* info)>;

    TMPEGBaseVideoEncoder() = default;
    // Frees the pool under the lock; images still alive keep their buffers.
    ~TMPEGBaseVideoEncoder() override;

    TPreviewEvent OnPreview;
    TPictureEncodedEvent OnPictureEncoded;

    // Calls OnPreview when it is set.
    virtual void DoPreview(TMPEGVideo_YUVImage* image, int64_t frameNumber);
    // Calls OnPictureEncoded when it is set.
    virtual void DoPictureEncoded(const void* info);

    virtual void GetConfig(TMPEGVideoEncoder_EncodeConfig& config) const = 0;
    virtual int32_t GetEncodedFrameCount() const = 0;
    virtual long double GetFrameRate() const = 0;
    virtual int32_t GetAnalysedFrameCount() const = 0;
    virtual bool NeedsAnalysisPass() const = 0;
    virtual int32_t GetAnalysisPassCount() const = 0;
    // The (normalised) format of the encoder's YUV pictures.
    virtual void GetImageFormat(TMPEGVideo_YUVFormat& format) const = 0;
    virtual const TYUVColorConvertTables* GetColorConversionTable() const = 0;
    // The most YUV buffers the pool keeps.
    virtual int32_t GetImagePoolSize() const = 0;
    virtual void StartAnalysisPass() = 0;
    virtual void AnalyzeImage(const TMPEGVideoEncoder_Image& image) = 0;
    virtual void FinishAnalysisPass() = 0;
    virtual void EncodeImage(const TMPEGVideoEncoder_Image& image) = 0;

    // A preview every that many pictures; 0 for none.
    int32_t GetPreviewFrequency() const;
    void SetPreviewFrequency(int32_t value);
    // Most previews per batch of pictures; 0 or less for no limit.
    int32_t GetPreviewLimit() const;
    void SetPreviewLimit(int32_t value);
    // Raised by the video encoder each time its buffer model under- or overflows.
    int32_t GetVBVErrorCount() const;
    void SetVBVErrorCount(int32_t value);
    // Where the encoder puts its scratch files; empty for the system's temporary folder.
    WideString GetTempDirectory() const;
    void SetTempDirectory(const WideString& value);

    // A new image in GetImageFormat from the encoder's pool, which is made on first use with
    // limit GetImagePoolSize (0 or less: a pool that keeps every buffer for reuse). The caller
    // owns the image. Raises EOutOfMemory or EMPEGVideoEncoderYUVError (bad format).
    std::unique_ptr<TMPEGVideo_YUVImage> NewYUVImage();

  private:
    std::unique_ptr<TMPEGVideo_YUVImagePool> imagePool_;
    int32_t previewFrequency_ = 0;
    int32_t previewLimit_ = 0;
    int32_t vbvErrorCount_ = 0;
    WideString tempDirectory_;
};
