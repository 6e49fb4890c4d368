/*
 * Turns each source picture into zero, one or several typed pictures of the open batch. FeedImage
 * matches the source rate to the coded rate and converts the image at most once; InputPicture
 * settles the field flags or lets the inverse pull-down supply them; MakePicture fills the frame
 * record and passes it to DecidePictureType, which may hand a batch to the handler within the same
 * call. Counters, overrides and the open batch carry over between calls, so pictures must come in
 * display order, a finishing call must flush the last of them, and ResetPass must come before
 * another pass.
 */
#include "Library/video/PictureInput.h"

#include <algorithm>
#include <cmath>

#include "Library/base/Exceptions.h"
#include "Library/core/EncoderTypes.h"
#include "Library/video/FrameInfo.h"

namespace {

// The requests that belong to one coded picture only; a repeated feed does not repeat them.
void ClearOneShotRequests(TMPEGVideoEncoder_Image& record) {
    record.HasForcedType = 0;
    record.NewGOP = 0;
    record.RateChange = 0;
    record.NewMatrices = 0;
    record.NewChromaMatrices = 0;
    record.MotionSearchOverride = 0;
    record.WeightOverride = 0;
}

}  // namespace

// reconstructions_ is built from env_, not from the moved-from parameter; this relies on env_
// being declared before it in the class.
TMPEGVideoPictureInput::TMPEGVideoPictureInput(const TMPEGVideoEncoder_DerivedConfig& config,
                                               TPictureInputEnvironment environment)
    : config_(config), env_(std::move(environment)), reconstructions_(env_.NewImage) {
    ResetPass();
}

TMPEGVideoPictureInput::~TMPEGVideoPictureInput() {
    openBatch_.Clear();
    TMPEGVideoFrameInfo::Release(lastReference_);
}

void TMPEGVideoPictureInput::ResetPass(bool reconstructAll) {
    const TMPEGVideoEncoder_EncodeConfig& c = config_.Config;
    reconstructAll_ = reconstructAll;
    rateAccumulator_ = 0;
    displayCounter_ = 0;
    fieldTotal_ = 0;
    iLeft_ = config_.GOP_I;
    pLeft_ = 0;
    bLeft_ = 0;
    fieldCarry_ = 0;
    motionSearchSpeed_ = static_cast<uint8_t>(c.MotionSearchSpeed);
    weightLevel_ = 2;
    openBatch_.Clear();
    TMPEGVideoFrameInfo::Release(lastReference_);
    // Must be nulled after the release, or the destructor and the next reset would drop the same
    // reference twice.
    lastReference_ = nullptr;
    batchSequence_ = 0;
    // The first I period of a pass has no leading B pictures.
    gopClosed_ = true;
    fedFields_ = 0;
    previewCountdown_ = 0;
    batchRate_ = TMPEGVideoBatchRateParams{};
    batchRate_.Mode = static_cast<uint8_t>(c.RateControlMode);
    batchRate_.MaxRate = c.MaxBitRate;
    batchRate_.MinRate = c.MinBitRate;
    batchRate_.TargetRate = c.AvgBitRate;
    batchRate_.Quality = c.Quality;
    batchRate_.PFactor = c.QualityFactorP;
    batchRate_.BFactor = c.QualityFactorB;
    sceneChange_.reset();
    pulldown_.reset();
}

void TMPEGVideoPictureInput::SetPreviewSettings(int32_t frequency, int32_t limit,
                                                bool pickPreviews) {
    previewFrequency_ = frequency;
    previewLimit_ = limit;
    pickPreviews_ = pickPreviews;
}

bool TMPEGVideoPictureInput::Realtime() const {
    const auto mode = config_.Config.RateControlMode;
    return mode == MPEGVideoEncoder_RateControlMode_Realtime_CBR ||
           mode == MPEGVideoEncoder_RateControlMode_Realtime_CQ;
}

int64_t TMPEGVideoPictureInput::BatchCutFields() const {
    // Length 15 with 2 B pictures gives 23 fields. A first GOP without its leading B pictures has
    // 13 pictures, or 26 fields, and still fills a batch.
    return static_cast<int64_t>(config_.GOPLength - config_.GOP_B) * 2 - 3;
}

std::unique_ptr<TMPEGVideo_YUVImage> TMPEGVideoPictureInput::MakeYUVImage(
    const TMPEGVideoEncoder_Image& image) {
    if (image.Format == image_format::kYUVImageObject) {
        if (image.Data == nullptr) throw EMPEGVideoEncoderYUVError(mpeg_error::kIllegalPicture);
        return TMPEGVideo_YUVImage::CreateShared(*static_cast<TMPEGVideo_YUVImage*>(image.Data));
    }
    auto yuv = env_.NewImage();
    // A table supplied with the picture takes precedence over the encoder's own.
    const auto* tables = image.ConversionTable != nullptr
                             ? static_cast<const TYUVColorConvertTables*>(image.ConversionTable)
                             : env_.ColorTables;
    yuv->LoadFromImage(image, tables, *env_.Primitives);
    return yuv;
}

void TMPEGVideoPictureInput::FeedImage(const TMPEGVideoEncoder_Image& image, bool finish,
                                       const TBatchHandler& handler) {
    // Only the address is kept, for EmitBatch to use during this call; each later call replaces it
    // before a batch can be emitted.
    handler_ = &handler;
    if (finish) {
        InputPicture(image, nullptr, true);
        return;
    }
    if (image.Format == image_format::kCodedMPEG) {
        throw EMPEGVideoEncoderYUVError(mpeg_error::kIllegalPicture);
    }
    const long double rate = config_.InputFrameRate;
    std::unique_ptr<TMPEGVideo_YUVImage> yuv;
    TMPEGVideoEncoder_Image request = image;
    // The accumulator is the source time already covered, in units that make one coded picture
    // worth SourceRate. Source 24 to coded 30: the first picture goes in twice (0, 24, 48) and
    // leaves 18; the next three go in once and leave 12, 6 and 0, so 4 pictures become 5. Source
    // 60 to coded 30: the first leaves 30, the second finds 30 < 30 false and is dropped.
    while (rateAccumulator_ < rate) {
        // Converted on first use, so a dropped picture costs no conversion and a repeated one is
        // converted once.
        if (!yuv) yuv = MakeYUVImage(image);
        InputPicture(request, yuv.get(), false);
        ClearOneShotRequests(request);
        // Counts two fields whatever the repeat flag says, unlike fieldTotal_.
        fedFields_ += 2;
        // Without a source rate the picture goes in once and the accumulator ends where it
        // started, since the same rate is subtracted below.
        if (image.SourceRate == 0) {
            rateAccumulator_ += rate;
            break;
        }
        rateAccumulator_ += image.SourceRate;
    }
    rateAccumulator_ -= rate;
}

void TMPEGVideoPictureInput::InputPicture(const TMPEGVideoEncoder_Image& record,
                                          const TMPEGVideo_YUVImage* image, bool finish) {
    const auto mode = config_.Config.VideoEncodeMode;
    if (finish) {
        // Pictures still held by the pull-down must join the open batch before the final emission;
        // a null image asks for them one at a time until none comes back.
        if (mode == MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown && pulldown_) {
            for (;;) {
                TPictureFieldFlags flags;
                TMPEGVideoEncoder_Image outRecord;
                auto picture =
                    pulldown_->Process(record, nullptr, *env_.Primitives, flags, outRecord);
                if (!picture) break;
                MakePicture(outRecord, std::move(picture), flags);
            }
        }
        DecidePictureType(nullptr, record, true);
        return;
    }
    TPictureFieldFlags flags;
    switch (mode) {
        case MPEGVideoEncoder_VideoEncodeMode_Interlace:
            flags = {0, static_cast<uint8_t>(config_.Config.TopFieldFirst ? 1 : 0), 0};
            break;
        case MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown: {
            // Fields per four pictures: 2, 3, 2, 3.
            const int64_t k = displayCounter_ % 4;
            // Top field first runs 1, 1, 0, 0 and repeat 0, 1, 0, 1. A three-field picture ends on
            // the parity it began with, so the next one starts with the other field and parity
            // alternates without a break: TB, TBT, BT, BTB, ten fields in all.
            flags = {1, static_cast<uint8_t>(k < 2 ? 1 : 0), static_cast<uint8_t>(k % 2)};
            MakePicture(record, TMPEGVideo_YUVImage::CreateShared(*image), flags);
            return;
        }
        case MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown: {
            if (!pulldown_) {
                pulldown_ = std::make_unique<TMPEGVideoEncoder_InversePulldown_32Pulldown>(
                    env_.NewImage, config_.Config.TopFieldFirst ? 1 : 0);
            }
            TMPEGVideoEncoder_Image outRecord;
            // No picture may come back for this input; then nothing is typed or counted for
            // display.
            auto picture = pulldown_->Process(record, image, *env_.Primitives, flags, outRecord);
            if (picture) MakePicture(outRecord, std::move(picture), flags);
            return;
        }
        default:
            flags = {1, 0, 0};
            break;
    }
    // Flags given with the picture override the mode's, but not in the two pull-down modes, which
    // have returned by now.
    if (record.HasFieldFlags) {
        flags = {record.ProgressiveFrame, record.TopFieldFirst, record.RepeatFirstField};
    }
    MakePicture(record, TMPEGVideo_YUVImage::CreateShared(*image), flags);
}

void TMPEGVideoPictureInput::MakePicture(const TMPEGVideoEncoder_Image& record,
                                         std::unique_ptr<TMPEGVideo_YUVImage> image,
                                         const TPictureFieldFlags& flags) {
    auto* picture =
        new TMPEGVideoFrameInfo(*env_.MBInfoPool, std::move(image), *env_.SearchBufferPool);
    picture->AddRef();  // released below: the open batch holds its own reference
    // Drops the local reference on every way out, exceptions included. It has to last through
    // DecidePictureType, which still reads the picture after emitting the batch that may contain
    // it.
    struct TRelease {
        TMPEGVideoFrameInfo* frame;
        ~TRelease() { TMPEGVideoFrameInfo::Release(frame); }
    } release{picture};

    const long double codedRate = config_.CodedFrameRate;
    picture->DisplayNumber = displayCounter_;
    picture->FieldsBefore = fieldTotal_;
    // A field lasts half a coded frame: 50 fields at 25 frames per second give 1 second.
    picture->DisplayTime = codedRate > 0 ? fieldTotal_ / (2 * codedRate) : 0;
    picture->ProgressiveFrame = flags.ProgressiveFrame;
    picture->TopFieldFirst = flags.TopFieldFirst;
    picture->RepeatFirstField = flags.RepeatFirstField;
    picture->QualityWeight = record.QualityWeight <= 0 ? 1.0 : record.QualityWeight;
    picture->NewMatrices = record.NewMatrices;
    if (record.NewMatrices) {
        std::copy(std::begin(record.IntraMatrix), std::end(record.IntraMatrix),
                  picture->IntraMatrix);
        std::copy(std::begin(record.NonIntraMatrix), std::end(record.NonIntraMatrix),
                  picture->NonIntraMatrix);
    }
    picture->NewChromaMatrices = record.NewChromaMatrices;
    if (record.NewChromaMatrices) {
        std::copy(std::begin(record.ChromaIntraMatrix), std::end(record.ChromaIntraMatrix),
                  picture->ChromaIntraMatrix);
        std::copy(std::begin(record.ChromaNonIntraMatrix), std::end(record.ChromaNonIntraMatrix),
                  picture->ChromaNonIntraMatrix);
    }
    // An override stays in force for later pictures until another one or ResetPass replaces it.
    if (record.MotionSearchOverride) motionSearchSpeed_ = record.MotionSearchSpeed;
    if (record.WeightOverride) weightLevel_ = record.WeightLevel;
    picture->MotionSearchSpeed = motionSearchSpeed_;
    picture->WeightLevel = weightLevel_;
    picture->UserData = record.UserData;
    ++displayCounter_;
    // Counted after FieldsBefore and DisplayTime were taken, so both describe the start of this
    // picture.
    fieldTotal_ += 2 + flags.RepeatFirstField;

    const TMPEGVideoEncoder_EncodeConfig& c = config_.Config;
    if (c.SceneChangeDetection && !Realtime()) {
        if (!sceneChange_) sceneChange_ = std::make_unique<TMPEGVideoEncoder_DetectSceneChange>();
        if (sceneChange_->Detect(picture->Image(), *env_.Primitives)) {
            TMPEGVideoEncoder_Image cut = record;
            cut.HasForcedType = 1;
            cut.ForcedType = MPEGVideoEncoder_PictType_I;
            cut.CopyPicture = 0;
            cut.NewGOP = c.SceneChangeNewGOP ? 1 : 0;
            DecidePictureType(picture, cut, false);
            return;
        }
    }
    DecidePictureType(picture, record, false);
}
