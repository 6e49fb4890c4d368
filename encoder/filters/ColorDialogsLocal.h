// Helpers shared by the colour, ghost and deinterlace dialogs' sources.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Library/filter/VideoFilter.h"
#include "Library/job/EncodeJob.h"
#include "encoder/controls/QySpinEdit.h"
#include "platform/forms/CheckLst.h"
#include "platform/forms/Controls.h"

namespace colordlg_local {

// Keeps the dialog's own controls beside the preview when the preview resizes the window: every
// control placed directly on the form, other than the preview panel and the OK and Cancel
// buttons, follows the right edge.
inline void AnchorBesidePreview(TWinControl& form, const TControl* panel) {
    for (int i = 0; i < form.ComponentCount(); ++i) {
        auto* control = dynamic_cast<TControl*>(form.Components(i));
        if (!control || control == panel || control->Parent() != &form) continue;
        if (control->Anchors() == (akRight | akBottom)) continue;  // OK and Cancel
        control->SetAnchors(akRight | akTop);
    }
}

// Lets the user drag a line of the list onto another of its lines; moveTo gets the line dropped
// on (the dragged one is the list's selection).
inline void BindDragReorder(TCheckListBox* list, std::function<void(int)> moveTo) {
    list->OnDragOver = [list](TObject*, TObject* source, int x, int y, TDragState, bool& accept) {
        accept = source == list && list->ItemAtPos({x, y}, true) >= 0;
    };
    list->OnDragDrop = [list, moveTo = std::move(moveTo)](TObject*, TObject* source, int x, int y) {
        const int index = list->ItemAtPos({x, y}, true);
        if (source == list && index >= 0) moveTo(index);
    };
}

// The filters that run before colour correction in the preview: the job's ghost reduction and,
// when switched on, its edge power; interlace and field order from the job. The ghost entries
// point into the job's layers, which outlive the dialog.
inline void SetupEarlierFilters(const TMPEGEncodeJob_Source_Video& video, TVideoFilter& filter) {
    filter.SetGhostReductionEnabled(video.EnableGhostReduction);
    TVideoFilter_GhostReductionList ghosts;
    video.GhostReduction.GetFilterList(ghosts);
    filter.SetGhostReductionList(ghosts);
    if (video.EnableEdgePower) {
        filter.SetEdgePowerX(video.EdgePowerX);
        filter.SetEdgePowerY(video.EdgePowerY);
        filter.SetEdgePowerField(video.EdgePowerField);
    }
    filter.InterlaceImage = video.InterlaceImage;
    filter.TopFieldFirst = video.TopFieldFirst;
}

// Fresh preview filters for a newly opened source: the earlier ones as the job has them, and the
// colour filter with the job's interlace and field order.
inline void MakeColorPreviewFilters(const TMPEGEncodeJob_Source_Video& video,
                                    std::unique_ptr<TVideoFilter>& earlier,
                                    std::unique_ptr<TVideoFilter>& color) {
    earlier = std::make_unique<TVideoFilter>();
    color = std::make_unique<TVideoFilter>();
    SetupEarlierFilters(video, *earlier);
    color->InterlaceImage = video.InterlaceImage;
    color->TopFieldFirst = video.TopFieldFirst;
}

// A step record ready for a filter list: zero-filled, since lists compare byte-wise.
inline TVideoFilter_ColorCorrection ZeroedColorStep() {
    TVideoFilter_ColorCorrection step;
    std::memset(static_cast<void*>(&step), 0, sizeof step);
    return step;
}

inline std::string FormatFixed2(long double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2Lf", value);
    return text;
}

// Runs the filter over the picture without neighbours (a zeroed request).
inline void ProcessAlone(TVideoFilter& filter, TDIB& picture) {
    TVideoFilter_ProcessRequest request;
    filter.Process(picture, request);
}

// The step a parameter edit belongs to: colour space and method, or false when none is chosen.
using TStepOf = std::function<bool(TVideoFilter_ColorCorrection_ColorSpace&,
                                   TVideoFilter_ColorCorrection_Method&)>;

// While rawValues() is false, the edit of parameter Index shows the filter's own parameter
// ("%.2f" of the converted value, unlimited) and converts typed text back.
inline void BindParamDisplay(TQySpinEdit& edit, int index, std::function<bool()> rawValues,
                             TStepOf stepOf) {
    edit.OnGetText = [index, rawValues, stepOf](TObject*, long double value, std::string& text) {
        TVideoFilter_ColorCorrection_ColorSpace space;
        TVideoFilter_ColorCorrection_Method method;
        if (rawValues() || !stepOf(space, method)) return;
        long double values[5] = {}, params[5] = {};
        values[index] = value;
        ColorCorrectionValuesToParams(space, method, values, params, false);
        text = FormatFixed2(params[index]);
    };
    edit.OnGetValue = [index, rawValues, stepOf](TObject*, const std::string& text,
                                                 long double& value) {
        TVideoFilter_ColorCorrection_ColorSpace space;
        TVideoFilter_ColorCorrection_Method method;
        if (rawValues() || !stepOf(space, method)) return;
        long double params[5] = {}, values[5] = {};
        params[index] = std::strtold(text.c_str(), nullptr);
        ColorCorrectionParamsToValues(space, method, params, values);
        value = values[index];
    };
}

}  // namespace colordlg_local
