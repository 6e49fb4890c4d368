// "Ghost reduction": the ordered echo layers of a job's video, each an edge echo, a brightness
// echo or a vertical ghost given as one gain per column, previewed on the current frame. An edge
// or brightness layer can search its best position and strength ("Auto-setting"); a vertical
// ghost layer derives its pattern from a run of frames ("Create pattern").
//
// Use: set FSource, show modally; OK assigns the edited layers to the source's GhostReduction
// (the filter list then switches it on). The dialog edits a private copy. A pattern analysis
// that fails restores the layers, "Enable filter" and the frame position and reports the error
// through the application's error box.
#pragma once

#include <functional>
#include <memory>

#include "Library/filter/VideoFilter.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/mpegsettings/ObjectComboBox.h"
#include "encoder/preview/FilterPreviewForm.h"
#include "platform/forms/CheckLst.h"

// "Create Vertical ghost pattern": how many frames, from the current one, to analyse.
class TMPEGConfig_GhostReduction_EditMapForm : public TForm {
  public:
    explicit TMPEGConfig_GhostReduction_EditMapForm(TComponent* owner);

    int32_t FrameCount = 1;
    TLabel* StartLabel = nullptr;
    TQySpinEdit* AnalyzeFrameCountEdit = nullptr;
    TLabel* FramesLabel = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
};

class TMPEGConfig_GhostReductionForm : public TFilterPreviewForm {
  public:
    TMPEGConfig_GhostReductionForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_GhostReductionForm() override;

    TCheckListBox* CustomList = nullptr;
    TButton* AddButton = nullptr;
    TButton* DeleteButton = nullptr;
    TObjectComboBox* GhostReductionMethod = nullptr;
    TCheckBox* EnableFilter = nullptr;
    TCheckBox* EnableZoomWindow = nullptr;
    TNotebook* Notebook = nullptr;
    TScrollBar* Param1 = nullptr;  // position
    TScrollBar* Param2 = nullptr;  // strength
    TScrollBar* Param3 = nullptr;  // blur
    TQySpinEdit* Param1Edit = nullptr;
    TQySpinEdit* Param2Edit = nullptr;
    TQySpinEdit* Param3Edit = nullptr;
    TButton* LumDefaultButton = nullptr;
    TButton* AutoSettingButton = nullptr;
    TScrollBar* VertScaleScrollBar = nullptr;
    TQySpinEdit* VertScaleEdit = nullptr;
    TDXPaintBox* VertMapView = nullptr;
    TButton* VertDefaultButton = nullptr;
    TButton* CreatePatternButton = nullptr;

    // Asks for the number of frames to analyse; false on Cancel. The pattern dialog by default.
    std::function<bool(int32_t& frames)> AskFrameCount;

    TMPEGEncodeJob_Source_Video_GhostReduction& Layers() { return layers_; }
    // The one-line pattern picture of the selected vertical ghost layer (empty otherwise).
    const TDIB& PatternPicture() const { return patternPicture_; }

    void CustomListClick();
    void AddButtonClick();
    void DeleteButtonClick();
    void MoveSelectedLayer(int index);
    void CustomListClickCheck();
    void GhostReductionMethodChange();
    void ParamChange(int which, bool fromEdit);
    void DefaultButtonClick();
    void AutoSettingClick();
    void CreatePatternClick();
    void ApplyPreview();
    void OKButtonClick();

  protected:
    void LoadControls() override;
    void PreviewSourceOpened() override;
    void ShowCurrentFrame() override;

  private:
    TMPEGEncodeJob_Source_Video_GhostReductionItem* SelectedLayer();
    void RebuildList(int selected);
    void DrawPattern(const TMPEGEncodeJob_Source_Video_GhostReductionItem& layer);
    void AnalysePattern(int32_t frames);

    TMPEGEncodeJob_Source_Video_GhostReduction layers_;
    TDIB sourcePicture_;
    TDIB patternPicture_;
    std::unique_ptr<TVideoFilter> filter_;
};
