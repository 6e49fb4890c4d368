// Inverse 3:2 pull-down: recovers the film pictures of interlaced video that carries film with
// repeated fields.
//
// The source is cut into fields in time order; a field that repeats a field of the picture just
// completed is dropped, and the remaining fields are put together again into pictures. A picture
// followed by a dropped field is handed out with repeat_first_field 1 (so that a decoder shows
// that field again) and the field order of the pictures after it flips. A clean 3:2 cadence gives
// four pictures for every five source pictures; a source without repeated fields one for one.
//
// Field flags: repeat_first_field 1 in a frame picture of an interlaced sequence is allowed only
// with progressive_frame 1, so a picture handed out with a repeated field is marked progressive
// (its two fields come from one film picture); every other picture is marked progressive_frame 0.
//
// Ownership: the caller keeps its input pictures (the object holds a shared handle on the last
// one); a returned picture belongs to the caller. Output pictures come from the image source
// given at construction (the encoder's NewYUVImage). One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Library/core/VideoImage.h"
#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelPrimitives.h"

// Gives a new picture of the encoder's YUV format and size (its pixels are overwritten).
using TYUVImageSource = std::function<std::unique_ptr<TMPEGVideo_YUVImage>()>;

struct TPictureFieldFlags {
    uint8_t ProgressiveFrame = 0;
    uint8_t TopFieldFirst = 0;
    uint8_t RepeatFirstField = 0;
};

class TMPEGVideoEncoder_InversePulldown {
  public:
    // TopFieldFirst: 1 when the source's top field comes first in time.
    TMPEGVideoEncoder_InversePulldown(TYUVImageSource owner, uint8_t topFieldFirst)
        : owner_(std::move(owner)), topFieldFirst_(topFieldFirst ? 1 : 0) {}
    virtual ~TMPEGVideoEncoder_InversePulldown() = default;
    TMPEGVideoEncoder_InversePulldown(const TMPEGVideoEncoder_InversePulldown&) = delete;
    TMPEGVideoEncoder_InversePulldown& operator=(const TMPEGVideoEncoder_InversePulldown&) = delete;

    // Takes one source picture with its per-picture record (Image nil: the end of the pass; call
    // again until nil comes back) and returns at most one output picture. When a picture is
    // returned, Flags and OutRecord receive its field flags and the per-picture settings collected
    // from every source picture whose fields went into it; otherwise they are not written.
    virtual std::unique_ptr<TMPEGVideo_YUVImage> Process(const TMPEGVideoEncoder_Image& record,
                                                         const TMPEGVideo_YUVImage* image,
                                                         const TPixelPrimitives& table,
                                                         TPictureFieldFlags& flags,
                                                         TMPEGVideoEncoder_Image& outRecord) = 0;

    uint8_t TopFieldFirst() const { return topFieldFirst_; }

  protected:
    TYUVImageSource owner_;
    uint8_t topFieldFirst_;
};

class TMPEGVideoEncoder_InversePulldown_32Pulldown : public TMPEGVideoEncoder_InversePulldown {
  public:
    TMPEGVideoEncoder_InversePulldown_32Pulldown(TYUVImageSource owner, uint8_t topFieldFirst);

    std::unique_ptr<TMPEGVideo_YUVImage> Process(const TMPEGVideoEncoder_Image& record,
                                                 const TMPEGVideo_YUVImage* image,
                                                 const TPixelPrimitives& table,
                                                 TPictureFieldFlags& flags,
                                                 TMPEGVideoEncoder_Image& outRecord) override;

    // State, for tests and diagnostics.
    int32_t FieldCount() const { return fieldCount_; }
    uint8_t Phase() const { return phase_; }
    int32_t RunLength() const { return runLength_; }
    int32_t LastState() const { return lastState_; }

    // Collects In's settings into the record of the picture being assembled.
    static void MergeRecord(TMPEGVideoEncoder_Image& out, const TMPEGVideoEncoder_Image& in);

  private:
    std::unique_ptr<TMPEGVideo_YUVImage> FieldStep(const TMPEGVideo_YUVImage& s,
                                                   const TMPEGVideo_YUVImage& o, int32_t parity,
                                                   const TMPEGVideo_YUVImage& n,
                                                   const TPixelPrimitives& table);
    bool DecideDrop(const TMPEGVideo_YUVImage& s, const TMPEGVideo_YUVImage& o, int32_t parity,
                    const TMPEGVideo_YUVImage& n, const TPixelPrimitives& table) const;
    void Emit(TMPEGVideoEncoder_Image& outRecord, TPictureFieldFlags& flags);

    TMPEGVideoEncoder_Image inRecord_;
    std::unique_ptr<TMPEGVideo_YUVImage> prev_;
    std::unique_ptr<TMPEGVideo_YUVImage> pending_;
    TMPEGVideoEncoder_Image outRecord_;
    int32_t fieldCount_ = 0;  // fields already in pending_ (0..2)
    uint8_t phase_;           // 1 when the next output picture shows its top field first
    uint8_t drop_ = 0;        // the current field repeats one of the picture just completed
    int32_t runLength_ = 0;   // consecutive alternations of the keep/drop decision
    int32_t lastState_ = 0;   // 0 no decision yet, 1 kept, 2 dropped
};
