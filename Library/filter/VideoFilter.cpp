/*
 * Turns one source's settings into a step program and applies it to pictures in place. Setters
 * only mark the program stale; Process and KeepsPixels rebuild it before relying on it. Process
 * runs the steps first, then deinterlaces, then measures differences on the resulting pixels. It
 * remembers the last measured request so that the following frame can take over a difference
 * instead of computing it again. The scene-change decision is a separate function that works only
 * from such differences and a state held by its caller.
 */
#include "Library/filter/VideoFilter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Library/base/CPUFeatures.h"

namespace {

filter::TFilterImage ViewOf(TDIB& dib) {
    return filter::TFilterImage{dib.TopPBits(), dib.Width(), dib.Height(), dib.NextLine()};
}

// A neighbour of another size or depth is treated as absent, since the filters walk it with the
// picture's own coordinates.
bool Usable(const TDIB* dib, const TDIB& like) {
    return dib && dib->BitCount() == 24 && dib->Width() == like.Width() &&
           dib->Height() == like.Height() && !dib->Empty();
}

// LineMap is compared by address, so new contents at the same address count as a change only if
// another field, such as DataID, differs.
bool SameGhostEntry(const TVideoFilter_GhostReduction& a, const TVideoFilter_GhostReduction& b) {
    return a.Enabled == b.Enabled && a.Method == b.Method && a.Offset == b.Offset &&
           a.Scale == b.Scale && a.Blur == b.Blur && a.LineMap == b.LineMap &&
           a.LineCount == b.LineCount && a.DataID == b.DataID;
}

TVideoFilter_ColorCorrection FilterStep(TVideoFilter_ColorCorrection_Method method, long double a,
                                        long double b = 0, long double c = 0) {
    TVideoFilter_ColorCorrection s;
    // Zeroing the whole struct leaves Values[3], Values[4] and the line fields at zero unless the
    // caller fills them in afterwards.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.Enabled = true;
    s.ColorSpace = VideoFilter_ColorCorrection_ColorSpace_Filter;
    s.Method = method;
    s.Values[0] = a;
    s.Values[1] = b;
    s.Values[2] = c;
    return s;
}

// Top and Bottom variants exchanged, for pictures whose bottom field comes first.
TVideoFilter_DeinterlaceType SwapFields(TVideoFilter_DeinterlaceType t) {
    // Relies on the four Top types and the four Bottom types standing 4 apart in the same order.
    // Types outside both blocks come back unchanged.
    if (t >= VideoFilter_Deinterlace_TopField && t <= VideoFilter_Deinterlace_TopFieldEx_Anime2)
        return TVideoFilter_DeinterlaceType(t + 4);
    if (t >= VideoFilter_Deinterlace_BottomField && t <= VideoFilter_Deinterlace_BottomFieldEx_Anime2)
        return TVideoFilter_DeinterlaceType(t - 4);
    return t;
}

}  // namespace

TVideoFilter::TVideoFilter() { lastRequest_.Frame = -1; }

void TVideoFilter::SetColorCorrectionList(const TVideoFilter_ColorCorrectionList& list) {
    if (SameColorCorrectionList(list, colorCorrectionList_)) return;
    colorCorrectionList_ = list;
    dirty_ = true;
}

void TVideoFilter::SetGhostReductionList(const TVideoFilter_GhostReductionList& list) {
    if (list.size() == ghostReductionList_.size() &&
        std::equal(list.begin(), list.end(), ghostReductionList_.begin(), SameGhostEntry))
        return;
    ghostReductionList_ = list;
    dirty_ = true;
}

void TVideoFilter::GetNeighbourNeeds(TVideoFilter_ProcessRequest& request) const {
    const bool needs = MeasureDifferences || noiseReduction3D_ > 0 ||
                       IsAdaptiveDeinterlace(request.Deinterlace);
    request.NeedsPrevious = needs;
    request.NeedsNext = needs;
}

int32_t TVideoFilter::GetPrevFrameCount() const {
    return MeasureDifferences || noiseReduction3D_ > 0 || IsAdaptiveDeinterlace(Deinterlace) ? 1 : 0;
}

int32_t TVideoFilter::GetNextFrameCount() const { return GetPrevFrameCount(); }

// Steps are added in a fixed order: ghost reduction, noise reduction, temporal noise reduction,
// edge sharpening, then the colour corrections in list order. Settings at zero add no step, so a
// neutral filter leaves the machine empty and KeepsPixels can answer true.
void TVideoFilter::Compile() {
    machine_.PreviewMode = previewMode_;
    machine_.Clear();
    if (ghostReductionEnabled_) {
        for (const TVideoFilter_GhostReduction& g : ghostReductionList_) {
            if (!g.Enabled) continue;
            if (g.Method == VideoFilter_GhostReduction_VerticalLine) {
                // The vertical-line method carries its strength in LinePower and its map in the
                // line fields, not in Values; Offset and Blur are not used for it.
                auto s = FilterStep(VideoFilter_ColorCorrection_Method_Filter_GhostReduction_VerticalLine, 0);
                s.LinePower = g.Scale;
                s.LineMap = g.LineMap;
                s.LineCount = g.LineCount;
                machine_.AddStep(s);
            } else {
                machine_.AddStep(FilterStep(g.Method == VideoFilter_GhostReduction_Edge
                                                ? VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Edge
                                                : VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Lum,
                                            g.Offset, g.Scale, g.Blur));
            }
        }
    }
    if (noiseReduction_ > 0)
        machine_.AddStep(FilterStep(VideoFilter_ColorCorrection_Method_Filter_NoiseReduction,
                                    noiseReduction_, noiseReductionRange_));
    if (noiseReduction3D_ > 0)
        machine_.AddStep(FilterStep(VideoFilter_ColorCorrection_Method_Filter_NoiseReduction3D,
                                    noiseReduction3D_, noiseReduction3DHiCQ_ ? 1 : 0));
    if (edgePowerX_ != 0 || edgePowerY_ != 0)
        machine_.AddStep(FilterStep(VideoFilter_ColorCorrection_Method_Filter_EdgePower, edgePowerX_,
                                    edgePowerY_, edgePowerField_ ? 1 : 0));
    if (colorCorrectionEnabled_) {
        // Each entry is copied so that the stored list keeps the user's values;
        // SetColorCorrectionList compares against those, not against converted parameters.
        for (TVideoFilter_ColorCorrection s : colorCorrectionList_) {
            long double params[5];
            ColorCorrectionValuesToParams(s.ColorSpace, s.Method, s.Values, params, true);
            std::copy(params, params + 5, s.Values);
            machine_.AddStep(s);
        }
    }
    machine_.Compile();
    // Cleared last, so an exception while building leaves the chain dirty and the next call builds
    // it again.
    dirty_ = false;
}

void TVideoFilter::Process(TDIB& picture, TVideoFilter_ProcessRequest& request) {
    if (dirty_) Compile();
    // Reset before the early returns, so a caller never reads differences left in a reused
    // request.
    request.DiffPrevious = request.DiffNext = -1;
    if (picture.BitCount() != 24 || picture.Empty()) {
        lastRequest_ = request;
        lastRequest_.Frame = -1;
        return;
    }
    const filter::TFilterImage view = ViewOf(picture);
    filter::TFilterImage prevView{}, nextView{};
    const filter::TFilterImage* prev = nullptr;
    const filter::TFilterImage* next = nullptr;
    if (Usable(request.Previous, picture)) prevView = ViewOf(*request.Previous), prev = &prevView;
    if (Usable(request.Next, picture)) nextView = ViewOf(*request.Next), next = &nextView;

    if (machine_.HasSteps()) {
        machine_.OnProgress = MachineEvent;
        machine_.Run(view, prev, next, int32_t(request.Frame), InterlaceImage);
    }

    // The request's type wins over the filter's own, and the field swap comes after that choice,
    // so it applies to either source.
    TVideoFilter_DeinterlaceType type =
        request.Deinterlace != VideoFilter_Deinterlace_None ? request.Deinterlace : Deinterlace;
    if (!TopFieldFirst) type = SwapFields(type);
    const uint8_t flags = ActiveCPUFlags();
    filter::DeinterlaceImage(type, view, prev, next, TopFieldFirst, filter::DeinterlaceKernelSet(flags));

    if (!MeasureDifferences) {
        // Forgets the last measurement, so that a difference from before measuring was switched
        // off is not taken over later.
        lastRequest_.Frame = -1;
        return;
    }
    const filter::TKernelSet set = filter::DeinterlaceKernelSet(flags);
    if (prev) {
        // After frame 10, frame 11 finds its difference to the previous picture already measured
        // as frame 10's DiffNext. CellArea is copied with it because the skipped call would have
        // filled it in.
        if (lastRequest_.Frame + 1 == request.Frame) {
            request.DiffPrevious = lastRequest_.DiffNext;
            request.CellArea = lastRequest_.CellArea;
        } else {
            request.DiffPrevious = filter::ImageDifference(view, *prev, set, &request.CellArea);
        }
    }
    if (next) request.DiffNext = filter::ImageDifference(view, *next, set, &request.CellArea);
    lastRequest_ = request;
}

bool TVideoFilter::KeepsPixels(const TVideoFilter_ProcessRequest& request) {
    // HasSteps describes the built program, so pending setting changes must be compiled in first.
    // This call may therefore modify the filter.
    if (dirty_) Compile();
    const TVideoFilter_DeinterlaceType type =
        request.Deinterlace != VideoFilter_Deinterlace_None ? request.Deinterlace : Deinterlace;
    return !machine_.HasSteps() && type == VideoFilter_Deinterlace_None;
}

bool DetectSceneChange(int32_t frame, const TVideoFilter_SceneChangeStats& stats,
                       int32_t sensitivity, TVideoFilter_SceneChangeState& state) {
    const int64_t p = stats.DiffPrevious, n = stats.DiffNext, a = stats.CellArea;
    // Eight times an unmeasurable difference (MaxInt) stays at MaxInt rather than wrapping.
    if (state.LastFrame == 0 || state.LastFrame >= frame) {
        // Starting at eight times p keeps a restart from reporting a change by itself: for p of 0
        // or more, p > 8p * 5.5 is false.
        state.Average = int32_t(std::clamp<int64_t>(p * 8, INT32_MIN, INT32_MAX));
        state.Spare = int32_t(n);
    }
    state.LastFrame = frame;
    const long double s = std::clamp(sensitivity, 0, 150);
    // Sensitivity 0, 50 and 150 give area factors 6, 4 and 0. With p = 5000, n = 500, a = 2000,
    // Average = 600 and sensitivity 50, the tests 5000 > 3300, 9500 > 8000 and 5000 > 1700 all
    // hold, so it is a change. An unmeasured n of -1 rules one out.
    const bool change = n >= 0 && p > state.Average * 5.5L &&
                        (long double)(2 * p - n) > (6 - 4 * s / 100) * a && p > n * 3.4L;
    // Must follow the decision, which compares p with the earlier average. The average fades by a
    // fifth per call but jumps up to p at once: 600 fades to 480, then p = 5000 raises it to 5000,
    // and the next frame must exceed 27500.
    state.Average = int32_t(state.Average * 0.8L);
    if (state.Average < p) state.Average = int32_t(p);
    return change;
}
