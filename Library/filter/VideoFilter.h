// TVideoFilter: one source's filter settings applied to a 24-bit picture: the colour-correction
// program (which also carries ghost reduction, noise reduction, temporal noise reduction and
// edge sharpening as steps of the colour-correction machine), then deinterlacing, then an
// optional measurement of the picture's difference to its neighbours for scene-change
// detection. Setters mark the chain dirty; the next Process rebuilds the machine's program.
//
// The unit also holds the vocabulary of methods, colour spaces and deinterlace types with their
// display names and parameter ranges, and the scene-change decision DetectSceneChange.
// A filter is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/filter/ColorCorrection.h"
#include "Library/filter/ColorCorrectionMachine.h"
#include "Library/filter/Deinterlace.h"
#include "platform/dxpack/DIB.h"

enum TVideoFilter_GhostReduction_Method : uint8_t {
    VideoFilter_GhostReduction_Edge = 0,
    VideoFilter_GhostReduction_Lum = 1,
    VideoFilter_GhostReduction_VerticalLine = 2,
};

struct TVideoFilter_GhostReduction {
    bool Enabled = false;
    TVideoFilter_GhostReduction_Method Method = VideoFilter_GhostReduction_Edge;
    int32_t Offset = 0;  // shown as "Position"
    int32_t Scale = 0;   // shown as "Power"
    int32_t Blur = 0;
    const float* LineMap = nullptr;  // the item's vertical-line map
    int32_t LineCount = 0;           // at most 4096
    int32_t DataID = 0;
};
using TVideoFilter_GhostReductionList = std::vector<TVideoFilter_GhostReduction>;

struct TVideoFilter_ProcessRequest {
    int64_t Frame = 0;
    TVideoFilter_DeinterlaceType Deinterlace = VideoFilter_Deinterlace_None;  // None: the filter's own
    bool NeedsPrevious = false;
    bool NeedsNext = false;
    TDIB* Previous = nullptr;  // frame - 1, or null
    TDIB* Next = nullptr;      // frame + 1, or null
    int32_t DiffPrevious = -1;  // out: -1 when not measured
    int32_t DiffNext = -1;
    int32_t CellArea = 0;
};

struct TVideoFilter_ColorCorrection_ParamInfo {
    int32_t Min = 0;
    int32_t Max = 0;
    double Default = 0;
    std::string Name;
};

struct TVideoFilter_ColorCorrection_ParamsInfo {
    int32_t Count = 0;
    TVideoFilter_ColorCorrection_ParamInfo Params[5];
};

struct TVideoFilter_SceneChangeStats {
    int32_t DiffPrevious = -1;
    int32_t DiffNext = -1;
    int32_t CellArea = 0;
};

struct TVideoFilter_SceneChangeState {
    int64_t LastFrame = 0;
    int32_t Average = 0;
    int32_t Spare = 0;
};

class TVideoFilter {
public:
    TVideoFilter();

    bool PreviewMode() const { return previewMode_; }
    void SetPreviewMode(bool value) { Set(previewMode_, value); }
    bool ColorCorrectionEnabled() const { return colorCorrectionEnabled_; }
    void SetColorCorrectionEnabled(bool value) { Set(colorCorrectionEnabled_, value); }
    bool GhostReductionEnabled() const { return ghostReductionEnabled_; }
    void SetGhostReductionEnabled(bool value) { Set(ghostReductionEnabled_, value); }
    int32_t NoiseReduction() const { return noiseReduction_; }
    void SetNoiseReduction(int32_t value) { Set(noiseReduction_, value); }
    int32_t NoiseReductionRange() const { return noiseReductionRange_; }
    void SetNoiseReductionRange(int32_t value) { Set(noiseReductionRange_, value); }
    int32_t NoiseReduction3D() const { return noiseReduction3D_; }
    void SetNoiseReduction3D(int32_t value) { Set(noiseReduction3D_, value); }
    bool NoiseReduction3DHiCQ() const { return noiseReduction3DHiCQ_; }
    void SetNoiseReduction3DHiCQ(bool value) { Set(noiseReduction3DHiCQ_, value); }
    int32_t EdgePowerX() const { return edgePowerX_; }
    void SetEdgePowerX(int32_t value) { Set(edgePowerX_, value); }
    int32_t EdgePowerY() const { return edgePowerY_; }
    void SetEdgePowerY(int32_t value) { Set(edgePowerY_, value); }
    bool EdgePowerField() const { return edgePowerField_; }
    void SetEdgePowerField(bool value) { Set(edgePowerField_, value); }
    // Lists are stored (and the chain marked dirty) only when they differ from the current one.
    const TVideoFilter_ColorCorrectionList& ColorCorrectionList() const { return colorCorrectionList_; }
    void SetColorCorrectionList(const TVideoFilter_ColorCorrectionList& list);
    const TVideoFilter_GhostReductionList& GhostReductionList() const { return ghostReductionList_; }
    void SetGhostReductionList(const TVideoFilter_GhostReductionList& list);
    bool Dirty() const { return dirty_; }

    // Plain settings, read at the next Process.
    TVideoFilter_DeinterlaceType Deinterlace = VideoFilter_Deinterlace_None;
    bool InterlaceImage = false;
    bool TopFieldFirst = false;
    bool MeasureDifferences = false;
    // Handed to the machine before each run; not set by any caller of this system.
    TColorCorrectionMachine_ProgressEvent MachineEvent;

    TColorCorrectionMachine& Machine() { return machine_; }

    void GetNeighbourNeeds(TVideoFilter_ProcessRequest& request) const;
    int32_t GetPrevFrameCount() const;
    int32_t GetNextFrameCount() const;
    // Filters Picture (24 bits a pixel; other depths pass unchanged) in place and fills the
    // request's differences. Kernel exceptions pass out.
    void Process(TDIB& picture, TVideoFilter_ProcessRequest& request);
    // Whether Process with this request leaves every pixel as it is (it only measures), so
    // that it may run on a picture others read at the same time.
    bool KeepsPixels(const TVideoFilter_ProcessRequest& request);

private:
    template <typename T>
    void Set(T& field, T value) {
        if (field != value) {
            field = value;
            dirty_ = true;
        }
    }
    void Compile();

    bool previewMode_ = false;
    int32_t noiseReduction_ = 0, noiseReductionRange_ = 0, noiseReduction3D_ = 0;
    bool noiseReduction3DHiCQ_ = false;
    int32_t edgePowerX_ = 0, edgePowerY_ = 0;
    bool edgePowerField_ = false;
    TColorCorrectionMachine machine_;
    bool colorCorrectionEnabled_ = false;
    TVideoFilter_ColorCorrectionList colorCorrectionList_;
    bool ghostReductionEnabled_ = false;
    TVideoFilter_GhostReductionList ghostReductionList_;
    bool dirty_ = true;
    TVideoFilter_ProcessRequest lastRequest_;
};

// Display names (the types' and methods' resource texts).
std::string DeinterlaceTypeName(TVideoFilter_DeinterlaceType type);
std::string ColorSpaceName(TVideoFilter_ColorCorrection_ColorSpace space);
std::string ColorCorrectionMethodName(TVideoFilter_ColorCorrection_Method method);
// Whether a deinterlace type needs the previous and the next frame.
bool IsAdaptiveDeinterlace(TVideoFilter_DeinterlaceType type);

void GetColorCorrectionParamsInfo(TVideoFilter_ColorCorrection_ColorSpace space,
                                  TVideoFilter_ColorCorrection_Method method,
                                  TVideoFilter_ColorCorrection_ParamsInfo& info);
// User values to machine parameters: v / 255 (plus 1 for gamma values); filter methods pass
// unchanged. Clamp first limits each value to its parameter's range.
void ColorCorrectionValuesToParams(TVideoFilter_ColorCorrection_ColorSpace space,
                                   TVideoFilter_ColorCorrection_Method method,
                                   const long double values[5], long double params[5], bool clamp);
void ColorCorrectionParamsToValues(TVideoFilter_ColorCorrection_ColorSpace space,
                                   TVideoFilter_ColorCorrection_Method method,
                                   const long double params[5], long double values[5]);

// Whether frame Frame starts a new scene, from its differences to its neighbours. State belongs
// to the caller and restarts itself on a step back. Sensitivity is clamped to 0..150.
bool DetectSceneChange(int32_t frame, const TVideoFilter_SceneChangeStats& stats,
                       int32_t sensitivity, TVideoFilter_SceneChangeState& state);
