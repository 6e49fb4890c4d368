// Inverse-telecine pattern detection: the interlace and motion measures of a run of field
// positions turned into a decision per position (keep it as an output picture, how to
// deinterlace it, whether it repeats the previous picture). The search goes period by period
// over the cadences of the chosen telecine type with a look-ahead and a penalty for changing
// phase, then optionally moves marks to less combed neighbours and picks deinterlacing for
// pictures that still look interlaced.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Library/filter/Deinterlace.h"
#include "Library/job/DeinterlaceExList.h"

class TProcess24fpsAnalyzeData;

#pragma pack(push, 1)
struct TProcess24fpsEntry {
    uint8_t Marked;           // the position is an output picture
    uint8_t DeinterlaceType;  // TVideoFilter_DeinterlaceType
    uint8_t Repeat;           // 1: repeats the previous picture
};
#pragma pack(pop)
static_assert(sizeof(TProcess24fpsEntry) == 3);

struct TPulldownInfo {
    int32_t FrameRate1, FrameRate2;
    int32_t Period;
    int32_t MinGap, MaxGap;
    float Factor;
    std::array<const char*, 5> Patterns;  // "0"/"1" per column; unused slots empty
    std::array<float, 5> Weights;
    int32_t LookAhead;
    bool FrameMode, Refine, FillRest;
};

// The table, indexed by TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType.
const TPulldownInfo& PulldownInfo(TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType type);

struct TProcess24fpsSettings {
    int32_t Start = 0;
    int32_t FieldCount = 0;
    TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType TelecineType =
        MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace;
    TMPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_DeinterlaceType AutoDeinterlaceType =
        MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Force;
    TVideoFilter_DeinterlaceType ForceDeinterlaceType = VideoFilter_Deinterlace_None;
    int32_t InterlaceThreshold = 600;  // percent of the frame area
};

using TProcess24fpsDataProgress = std::function<void(void* sender, int32_t position,
                                                     int32_t progressLength, int32_t furthest,
                                                     int32_t total, bool reading)>;

class TProcess24fpsData {
  public:
    // Resizes the entries (new ones zero); Count grows to at least n.
    void SetLength(int32_t n);
    // Makes room for n entries and uses exactly n.
    void SetCount(int32_t n);
    int32_t Length() const { return static_cast<int32_t>(entries_.size()); }
    int32_t Count() const { return count_; }
    TProcess24fpsEntry& Entry(int32_t i) { return entries_.at(static_cast<size_t>(i)); }
    const TProcess24fpsEntry& Entry(int32_t i) const { return entries_.at(static_cast<size_t>(i)); }

    // Analyses Start .. Start + FieldCount - 1 with analyzeData (its measures and the reader's
    // frame size) and decides those entries; entries outside the run keep their values. The
    // entries grow to cover the run.
    void Setup(const TProcess24fpsSettings& settings, TProcess24fpsAnalyzeData& analyzeData);

    // The decision from given measures (interlace[p], motion[p] for p = 0 .. FieldCount - 1;
    // motion -1 where unknown), written to entries Start ... Used by Setup after the analysis.
    void Detect(const TProcess24fpsSettings& settings, const std::vector<int32_t>& interlace,
                const std::vector<int32_t>& motion, int32_t frameWidth, int32_t frameHeight);

    int32_t FrameRate1 = 4;
    int32_t FrameRate2 = 5;
    TProcess24fpsDataProgress OnProgress;

  private:
    void Report();

    std::vector<TProcess24fpsEntry> entries_;
    int32_t count_ = 0;
    int32_t position_ = 0, progressLength_ = 0, furthest_ = 0, total_ = 0;
    bool reading_ = false;
    int32_t analysisLength_ = 0;
};
