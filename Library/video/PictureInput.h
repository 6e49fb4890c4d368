// The video encoder's picture input stage: every source picture passes through it on the
// caller's thread. It is converted to the encoder's YUV format, repeated or dropped to the coded
// rate, given its field flags by the encode mode, typed I, P or B by the GOP rules, and gathered
// in display order into an open batch. A complete batch (about one GOP; it never ends with a B
// picture) is reordered into coded order with its references and handed to the batch handler.
//
// Ownership: the stage owns the open batch, the remembered last reference, the scene-change
// detector, the inverse pull-down object and the reconstruction images. The handler receives
// each coded batch as its owner. Images and records come from the environment's pools, which
// must outlive the stage. The Reconstruction images that coded batches point to belong to the
// stage (two used in turn for references, one scratch image) and live as long as it does. One
// thread at a time; only FedFields may be read from elsewhere.
//
// Errors: a picture of format image_format::kYUVImageObject without an image, and a picture
// format the YUV images cannot load, raise EMPEGVideoEncoderYUVError ($D0613029). Coded MPEG
// input (format 256) is the encoder's to route and is refused here the same way. Failures of the
// handler propagate to the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Library/core/ColorTables.h"
#include "Library/core/VideoImage.h"
#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelPrimitives.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/GOPBatch.h"
#include "Library/video/InversePulldown.h"
#include "Library/video/SceneChange.h"
#include "Library/video/VideoEncodeConfig.h"

class TMBInfoListPool;
class TMotionSearchBufferPool;

// What the stage takes from its encoder.
struct TPictureInputEnvironment {
    TYUVImageSource NewImage;                             // an image of the encoder's YUV format
    const TYUVColorConvertTables* ColorTables = nullptr;  // the encoder's own conversion table
    const TPixelPrimitives* Primitives = nullptr;
    TMBInfoListPool* MBInfoPool = nullptr;
    TMotionSearchBufferPool* SearchBufferPool = nullptr;
};

// Receives each coded batch (coded order, references set).
using TBatchHandler = std::function<void(std::unique_ptr<TMPEGVideoFrameInfoList> batch)>;

class TMPEGVideoPictureInput {
  public:
    // Config is the checked configuration (CheckVideoEncodeConfig); it is copied.
    TMPEGVideoPictureInput(const TMPEGVideoEncoder_DerivedConfig& config,
                           TPictureInputEnvironment environment);
    ~TMPEGVideoPictureInput();
    TMPEGVideoPictureInput(const TMPEGVideoPictureInput&) = delete;
    TMPEGVideoPictureInput& operator=(const TMPEGVideoPictureInput&) = delete;

    // The pass reset: counters, open batch and remembered reference cleared, the scene-change
    // detector and inverse pull-down object dropped, the batch rate record taken from the
    // configuration, motion-search speed from the configuration and weight level 2.
    // ReconstructAll: the analysis pass of two-pass VBR (every picture is reconstructed).
    void ResetPass(bool reconstructAll = false);

    // Feeds one source picture (the body of AnalyzeImage and EncodeImage); with Finish the open
    // batch and any pictures held by the inverse pull-down are flushed (Image is not read) and
    // the last batch is handed on with Final set.
    void FeedImage(const TMPEGVideoEncoder_Image& image, bool finish, const TBatchHandler& handler);

    // Preview frequency and limit given to every batch. With a frequency above 1 and
    // pickPreviews set (outside analysis passes), a countdown running across the batches picks
    // the pictures whose reconstruction is previewed (BuildCodedOrder).
    void SetPreviewSettings(int32_t frequency, int32_t limit, bool pickPreviews = true);
    // The rate record given to the batches from now on (VBR_Manual rate changes replace it).
    void SetBatchRate(const TMPEGVideoBatchRateParams& rate) { batchRate_ = rate; }
    const TMPEGVideoBatchRateParams& BatchRate() const { return batchRate_; }

    // Fields fed so far (2 per coded input picture, counted as they go in).
    int64_t FedFields() const { return fedFields_.load(); }
    int64_t DisplayCounter() const { return displayCounter_; }
    int64_t FieldTotal() const { return fieldTotal_; }
    int64_t BatchSequence() const { return batchSequence_; }
    // The GOP flag of the coding state: true once a closed GOP period has ended.
    bool GOPClosed() const { return gopClosed_; }
    const TMPEGVideoFrameInfoList& OpenBatch() const { return openBatch_; }

  private:
    std::unique_ptr<TMPEGVideo_YUVImage> MakeYUVImage(const TMPEGVideoEncoder_Image& image);
    void InputPicture(const TMPEGVideoEncoder_Image& record, const TMPEGVideo_YUVImage* image,
                      bool finish);
    void MakePicture(const TMPEGVideoEncoder_Image& record,
                     std::unique_ptr<TMPEGVideo_YUVImage> image, const TPictureFieldFlags& flags);
    void DecidePictureType(TMPEGVideoFrameInfo* picture, const TMPEGVideoEncoder_Image& record,
                           bool finish);
    void ApplyRateChange(const TMPEGVideoEncoder_Image& record);
    void EmitBatch(bool endOfPeriod, bool final);
    // Takes the trailing B pictures after the batch's last reference off the open batch, when
    // that reference lies in its second half; appends them to Aside in display order.
    void SetAsideTrailingB(std::vector<TMPEGVideoFrameInfo*>& aside);
    void Restore(const std::vector<TMPEGVideoFrameInfo*>& aside);
    bool BeyondBatchLimit(const TMPEGVideoFrameInfo& picture) const;
    int64_t BatchCutFields() const;  // (L - B) x 2 - 3: about one GOP
    bool Realtime() const;

    TMPEGVideoEncoder_DerivedConfig config_;
    TPictureInputEnvironment env_;
    const TBatchHandler* handler_ = nullptr;

    long double rateAccumulator_ = 0;
    int64_t displayCounter_ = 0;
    int64_t fieldTotal_ = 0;
    int32_t iLeft_ = 0, pLeft_ = 0, bLeft_ = 0;
    int64_t fieldCarry_ = 0;
    uint8_t motionSearchSpeed_ = 0;
    uint8_t weightLevel_ = 2;
    TMPEGVideoFrameInfoList openBatch_;
    TMPEGVideoFrameInfo* lastReference_ = nullptr;  // held
    int64_t batchSequence_ = 0;
    TMPEGVideoBatchRateParams batchRate_{};
    int32_t previewFrequency_ = 0, previewLimit_ = 0;
    bool pickPreviews_ = true;
    int32_t previewCountdown_ = 0;  // pictures until the next preview may be picked
    bool reconstructAll_ = false;
    bool gopClosed_ = false;
    std::atomic<int64_t> fedFields_{0};
    std::unique_ptr<TMPEGVideoEncoder_DetectSceneChange> sceneChange_;
    std::unique_ptr<TMPEGVideoEncoder_InversePulldown> pulldown_;
    TReconstructionImages reconstructions_;
};
