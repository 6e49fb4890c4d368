// Rate control: how many bits each picture and each macroblock of the video encoder may spend.
//
// One controller object serves one encode and does three jobs:
// 1. allocation: after a batch is analysed, AllocateWeights gives every macroblock a bit weight
//    (TMPEGVideoMBInfo::RateWeight) and every picture the sum of its weights (WeightSum);
// 2. targets: PictureTargets turns a group's bit rate into bit targets per picture type, and
//    EstimateRate turns a quality value into an estimated bit rate (automatic VBR);
// 3. per-macroblock control: between BeginPicture and EndPicture, MacroblockQuant gives each
//    macroblock's quantiser_scale_code from the picture's targets, the bits spent so far and a
//    complexity model that EndPicture updates.
//
// Calling order: create -> Reset; Reset per pass; ResetComplexity whenever quantiser matrices are
// loaded; AllocateWeights per analysed batch; PictureTargets / EstimateRate as the encoder plans;
// per coded picture BeginPicture, MacroblockQuant for every macroblock in coding order, then
// EndPicture with the picture's bit count.
//
// The controller keeps no buffer (VBV) model and no pass counter. It raises nothing: degenerate
// inputs (zero targets, zero weights, zero durations) give the nearest sound value, never a
// division by zero; quantiser codes are always 1..31. One thread at a time.
#pragma once

#include <cstdint>

#include "Library/dsp/PixelPrimitives.h"
#include "Library/video/BatchRateParams.h"

class TMPEGVideoFrameInfo;
class TMPEGVideoFrameInfoList;
struct TMPEGVideoMBInfo;

// Built by the encoder at construction.
struct TRateControlInit {
    int32_t Width = 0;   // coded width in pixels (16 x MBColumns)
    int32_t Height = 0;  // coded height in pixels (16 x MBRows)
    int32_t MBColumns = 0;
    int32_t MBRows = 0;
    int32_t MBCount = 0;
    double FrameRate = 0;           // frames per second of the coded stream
    TPixelPrimitives Primitives{};  // carried, not used by type1
};

// Built by the encoder for each picture.
struct TRateControlPictureParams {
    uint8_t NonLinear = 0;   // MPEG-2 non-linear quantiser scale
    int32_t Bits1 = 0;       // bit target (constant quality: the ceiling)
    int32_t Bits2 = 0;       // bit floor; 0 or less means none
    uint8_t IsCQ = 0;        // constant-quality mode
    double CQIntra = 0;      // constant-quality quantiser scale, intra macroblocks
    double CQInter = 0;      // constant-quality quantiser scale, predicted macroblocks
    uint8_t AdaptiveCQ = 0;  // flat macroblocks lower the constant-quality quantiser
};

// Built by the encoder per group of pictures.
struct TRateControlGOPParams {
    int32_t MaxRate = 0;                     // bit/s
    int32_t MinRate = 0;                     // bit/s; 0 or less means none
    TMPEGVideoBatchRateParams RateParams{};  // Mode and TargetRate are read
    double QualityScale = 0;                 // not read by type1
    int32_t ICount = 0;                      // not read by type1
    int32_t PCount = 0;                      // not read by type1
    int32_t BCount = 0;                      // B pictures between anchors
    uint8_t Closed = 0;                      // not read by type1
    int32_t GOPFrames = 0;
    int32_t NumI = 0;
    int32_t NumP = 0;
    int32_t NumB = 0;
};

class TMPEGVideoEncoder_RateController {
  public:
    explicit TMPEGVideoEncoder_RateController(const TRateControlInit& init);
    virtual ~TMPEGVideoEncoder_RateController() = default;
    TMPEGVideoEncoder_RateController(const TMPEGVideoEncoder_RateController&) = delete;
    TMPEGVideoEncoder_RateController& operator=(const TMPEGVideoEncoder_RateController&) = delete;

    // True when the controller wants the analysis stage's ComplexityWeight measure.
    virtual bool NeedsComplexityWeights() = 0;
    virtual void Reset() = 0;
    // Writes RateWeight of every macroblock and WeightSum of every picture of List.
    virtual void AllocateWeights(TMPEGVideoFrameInfoList& list, double quality) = 0;
    // Estimated bit/s of List coded at Quality (automatic VBR planning).
    virtual int64_t EstimateRate(TMPEGVideoFrameInfoList& list, double quality) = 0;
    // The target (Bits1) and floor (Bits2) of Frame within the group G.
    virtual void PictureTargets(const TMPEGVideoFrameInfo& frame, const TRateControlGOPParams& g,
                                int32_t& bits1, int32_t& bits2) = 0;
    virtual void ResetComplexity() = 0;
    // Stores Frame (not owned; must stay alive until EndPicture) and P.
    virtual void BeginPicture(TMPEGVideoFrameInfo& frame, const TRateControlPictureParams& p);
    // quantiser_scale_code (1..31) of macroblock Index of the current picture; BitsSoFar is what
    // the picture has produced so far.
    virtual int32_t MacroblockQuant(int32_t mbIndex, const TMPEGVideoMBInfo& mb,
                                    int64_t bitsSoFar) = 0;
    // Bits: the size of the picture just coded.
    virtual void EndPicture(int64_t bits);

    const TRateControlInit& Init() const { return init_; }
    TMPEGVideoFrameInfo* CurrentFrame() const { return currentFrame_; }
    const TRateControlPictureParams& PictureParams() const { return pictureParams_; }

  protected:
    TRateControlInit init_;
    TMPEGVideoFrameInfo* currentFrame_ = nullptr;
    TRateControlPictureParams pictureParams_{};
};

// The controller the encoder always instantiates.
class TMPEGVideoEncoder_RateController_type1 final : public TMPEGVideoEncoder_RateController {
  public:
    static constexpr double kStartComplexity = 300.0;

    explicit TMPEGVideoEncoder_RateController_type1(const TRateControlInit& init);

    bool NeedsComplexityWeights() override { return false; }
    void Reset() override {}
    void AllocateWeights(TMPEGVideoFrameInfoList& list, double quality) override;
    int64_t EstimateRate(TMPEGVideoFrameInfoList& list, double quality) override;
    void PictureTargets(const TMPEGVideoFrameInfo& frame, const TRateControlGOPParams& g,
                        int32_t& bits1, int32_t& bits2) override;
    void ResetComplexity() override { complexity_ = kStartComplexity; }
    void BeginPicture(TMPEGVideoFrameInfo& frame, const TRateControlPictureParams& p) override;
    int32_t MacroblockQuant(int32_t mbIndex, const TMPEGVideoMBInfo& mb,
                            int64_t bitsSoFar) override;
    void EndPicture(int64_t bits) override;

    // Model state, for the encoder's log and for tests.
    double Complexity() const { return complexity_; }
    double Scale1() const { return scale1_; }
    double Scale2() const { return scale2_; }
    double Feedback1() const { return feedback1_; }
    double Feedback2() const { return feedback2_; }

  private:
    // sqrt((V - 1) / 50 + 1) with V the picture's mean ErrorMean (at least 1), set by
    // BeginPicture and used again by EndPicture.
    double varianceFactor_ = 1.0;
    double complexity_ = kStartComplexity;
    double scale1_ = 0, scale2_ = 0;
    double avgErrorMin_ = 0;
    double avgWeight_ = 0;
    double weightDone_ = 0;
    double scaleSum_ = 0;
    double fraction_ = 0;
    double feedback1_ = 0.8, feedback2_ = 0.8;
};

// Stretch(b, c) of the adaptive constant-quality quantiser: b (c - 1) + 1 for c >= 1,
// 1 / (b (1/c - 1) + 1) for 0 < c < 1, c otherwise.
double RateControlStretch(double b, double c);
