// Fitting a source picture into the output frame: edge clipping and masking, the seven placement
// rules over both pixel aspects, centring and the fill colour; and the small aspect-code helpers
// the job model, main window and wizard share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDIB;

enum TMPEGEncodeJob_Source_Video_ImageArrangeType : uint8_t {
    MPEGVideoConfig_ImageArrangeType_Center,
    MPEGVideoConfig_ImageArrangeType_Center_KeepAspectRatio,
    MPEGVideoConfig_ImageArrangeType_Center_ForceImageSize,
    MPEGVideoConfig_ImageArrangeType_FullScreen,
    MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio,
    MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio2,
    MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio3,
};

struct TMPEGEncodeJob_Source_Video_ImageArrange {
    TMPEGEncodeJob_Source_Video_ImageArrangeType ArrangeType =
        MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio;
    int32_t Width = 320;   // Center_ForceImageSize
    int32_t Height = 240;  // Center_ForceImageSize
    uint32_t FillColor = 0;  // red in the low byte, then green, then blue
    void Reset() { *this = {}; }
    bool operator==(const TMPEGEncodeJob_Source_Video_ImageArrange&) const = default;
};

struct TMPEGEncodeJob_Source_Video_Clipping {
    bool Enabled = false;
    int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;  // pixels cut from each edge
    // A masked edge is painted over with the fill colour instead of cut.
    bool LeftMask = false, RightMask = false, TopMask = false, BottomMask = false;
    void Reset() { *this = {}; }
    bool operator==(const TMPEGEncodeJob_Source_Video_Clipping&) const = default;
};

struct TArrangeRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TArrangeRect&) const = default;
};

// What ArrangeSourceImage does with one frame, worked out from sizes alone.
struct TArrangePlan {
    enum Kind : uint8_t { FillOnly, Copy, Resize } Action = FillOnly;
    bool Interlaced = false;  // after the 480-line rule
    TArrangeRect SourceRect;  // Copy and Resize: the part of the source shown
    TArrangeRect DestRect;    // Resize: where it goes in the output
};

// The placement of a sourceWidth x sourceHeight picture in a width x height output. The aspects
// are pixel height over pixel width of each side.
TArrangePlan PlanSourceArrangement(int32_t width, int32_t height,
                                   const TMPEGEncodeJob_Source_Video_Clipping& clipping,
                                   bool clipEnabled,
                                   const TMPEGEncodeJob_Source_Video_ImageArrange& arrange,
                                   double sourceAspect, bool interlaced, int32_t sourceWidth,
                                   int32_t sourceHeight, double destinationAspect);

// Scales source's rectangle into destination's rectangle; interlaced keeps the fields apart.
using TArrangeResizer = std::function<void(TDIB& destination, const TArrangeRect& destRect,
                                           const TDIB& source, const TArrangeRect& sourceRect,
                                           bool interlaced)>;

// A plain nearest-pixel resizer (fields sampled separately when interlaced). The filter kernels
// plug in through the resizer argument of ArrangeSourceImage.
void NearestRectResize(TDIB& destination, const TArrangeRect& destRect, const TDIB& source,
                       const TArrangeRect& sourceRect, bool interlaced);

// Destination becomes a 24-bit width x height picture holding source as the settings place it.
// Masked edges are painted into source itself. With sourceSpent the caller has no further use
// for source: a picture shown whole then changes places with destination instead of being
// copied, and source is left holding destination's old picture.
void ArrangeSourceImage(TDIB& destination, int32_t width, int32_t height,
                        const TMPEGEncodeJob_Source_Video_Clipping& clipping, bool clipEnabled,
                        const TMPEGEncodeJob_Source_Video_ImageArrange& arrange,
                        double sourceAspect, bool interlaced, TDIB& source,
                        double destinationAspect,
                        const TArrangeResizer& resizer = NearestRectResize,
                        bool sourceSpent = false);

// Fills a 24- or 32-bit picture with a colour reference (red low byte).
void FillPicture(TDIB& picture, uint32_t color);

// A rate from supportedRates (an audio encoder's SampleRates, in its order) for a source of
// sourceRate Hz: the smallest that is a whole multiple of the source rate (itself included), else
// the smallest above it, else the nearest (the first of equals); 0 for an empty list.
int32_t ChooseSamplingFrequency(const std::vector<int32_t>& supportedRates, int32_t sourceRate);

// Aspect codes of a video source.
int32_t GetDefaultAspectRatio(int32_t width, int32_t height);
bool IsInterlacedTVFormat(int32_t height, long double frameRate);
long double GetPixelAspectRatio(int32_t width, int32_t height, int32_t aspectCode);
int32_t GetMPEG1AspectRatioCode(int32_t aspectCode);
// lineSystem: 1 for 625 lines, 2 for 525, 0 for none.
int32_t GetMPEG2AspectRatioCode(int32_t aspectCode, int32_t& lineSystem);
std::string GetAspectRatioName(int32_t aspectCode);
std::string GetMPEG1AspectRatioName(int32_t mpeg1Code);
std::string GetMPEG2AspectRatioName(int32_t mpeg2Code);
