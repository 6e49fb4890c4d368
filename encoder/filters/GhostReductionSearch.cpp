// The ghost reduction dialog's searches: the automatic position and strength of an edge or
// brightness layer, and the vertical ghost pattern of a layer from a run of frames.

#include "Library/ui/DialogUtl.h"
#include "encoder/filters/ColorDialogsLocal.h"
#include "encoder/filters/GhostAnalysis.h"
#include "encoder/filters/GhostReductionForm.h"

using namespace colordlg_local;

namespace {

// Builds a throwaway filter entry from a layer's method and data id, with position, strength and
// blur supplied by the caller, so a trial value never has to be written into the layer. The entry
// starts enabled; a caller that must respect the layer's own switch sets Enabled afterwards.
TVideoFilter_GhostReduction SearchEntry(const TMPEGEncodeJob_Source_Video_GhostReductionItem& layer,
                                        int32_t offset, int32_t scale, int32_t blur) {
    TVideoFilter_GhostReduction entry;
    entry.Enabled = true;
    entry.Method = layer.Method();
    entry.Offset = offset;
    entry.Scale = scale;
    entry.Blur = blur;
    entry.DataID = layer.DataID();
    return entry;
}

}  // namespace

void TMPEGConfig_GhostReductionForm::AutoSettingClick() {
    TMPEGEncodeJob_Source_Video_GhostReductionItem* layer = SelectedLayer();
    if (updateCount_ > 0 || !layer) return;
    JogCommandProcessor->Stop();
    if (ShowMessageDlg(this, "Enable auto-setting? (This may take time.)", "Auto-setting",
                       MsgDlgButtons({mbOK, mbCancel}), mtConfirmation) != mrOk)
        return;
    if (!filter_ || sourcePicture_.Empty()) return;
    try {
        TWaitCursor wait;
        const int selected = CustomList->ItemIndex();
        TDIB working;
        working.Assign(sourcePicture_);
        TVideoFilter search;
        search.SetPreviewMode(true);
        search.SetGhostReductionEnabled(true);
        search.InterlaceImage = filter_->InterlaceImage;
        search.TopFieldFirst = filter_->TopFieldFirst;
        // With index 2 selected, layers 0 and 1 are applied once to the working copy, so the
        // trials differ only in what the selected layer does. For index 0 the copy stays the plain
        // source picture.
        if (selected > 0) {
            // The layers above, as they stand, without blur or pattern.
            TVideoFilter_GhostReductionList above;
            for (int i = 0; i < selected; ++i) {
                const auto& l = layers_.Items(i);
                TVideoFilter_GhostReduction entry = SearchEntry(l, l.Offset(), l.Scale(), 0);
                entry.Enabled = l.Enabled();
                above.push_back(entry);
            }
            search.SetGhostReductionList(above);
            ProcessAlone(search, working);
        }
        layer->SetEnabled(true);
        // Each trial starts again from the working copy; filtering the previous result would pile
        // one trial's correction onto the next. The trial stays in ResultPicture, ready for the
        // callback that paints during the search.
        const auto measure = [&](int32_t position, int32_t strength) {
            search.SetGhostReductionList({SearchEntry(*layer, position, strength, layer->Blur())});
            ResultPicture().Assign(working);
            ProcessAlone(search, ResultPicture());
            return GhostEchoMeasure(ResultPicture());
        };
        const TGhostSearchResult best = SearchGhostLayer(measure, [this] { PaintResult(); });
        // The layer receives new values only after the search has returned, so an exception during
        // it leaves the old position and strength.
        layer->SetOffset(best.Offset);
        layer->SetScale(best.Scale);
        CustomList->SetChecked(selected, true);
    } catch (...) {
        CustomListClick();
        ApplyPreview();
        throw;
    }
    CustomListClick();
    ApplyPreview();
}

void TMPEGConfig_GhostReductionForm::CreatePatternClick() {
    if (updateCount_ > 0 || !SelectedLayer() || !PreviewReader()) return;
    JogCommandProcessor->Stop();
    int32_t frames = 1;
    if (!AskFrameCount || !AskFrameCount(frames)) return;
    // Brings the answer into 1 to 100: 0 becomes 1 and 250 becomes 100.
    AnalysePattern(std::clamp(frames, 1, 100));
}

void TMPEGConfig_GhostReductionForm::AnalysePattern(int32_t frames) {
    const int selected = CustomList->ItemIndex();
    const int64_t position = JogCommandProcessor->Position();
    const bool filterEnabled = EnableFilter->Enabled();
    // The whole list is saved because the loop below deletes the selected layer and those after
    // it. Both exits put it back before the controls are refreshed.
    TMPEGEncodeJob_Source_Video_GhostReduction saved = layers_;
    std::vector<float> gains;
    try {
        TWaitCursor wait;
        // The analysed frames carry the layers above this one only.
        for (int i = layers_.Count() - 1; i >= selected; --i) layers_.Delete(i);
        EnableFilter->SetEnabled(true);
        TVerticalGhostAnalysis analysis;
        const int64_t last = JogCommandProcessor->FrameCount() - 1;
        // Stops at the last frame: from position 95 of 100 frames, a request for 10 analyses 95 to
        // 99. Each frame has to be made current first, as the analysis reads the preview's
        // ResultPicture.
        for (int32_t f = 0; f < frames && position + f <= last; ++f) {
            JogCommandProcessor->SetPosition(position + f);
            if (sourcePicture_.Empty()) break;
            analysis.AddFrame(ResultPicture());
        }
        gains = analysis.Gains();
    } catch (const std::exception&) {
        layers_ = saved;
        EnableFilter->SetEnabled(filterEnabled);
        JogCommandProcessor->SetPosition(position);
        CustomListClick();
        Application->HandleException(this);
        return;
    }
    layers_ = saved;
    // Empty gains leave the layer's existing pattern alone. The index is valid here only because
    // the saved list is back in place.
    if (!gains.empty()) layers_.Items(selected).SetVerticalLineMap(gains);
    EnableFilter->SetEnabled(filterEnabled);
    JogCommandProcessor->SetPosition(position);
    CustomListClick();
    ApplyPreview();
}
