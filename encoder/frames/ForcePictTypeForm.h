// "Force picture type setting": the per-frame instructions of a job's first source edited on a
// strip of thumbnails, a list of the frames that carry instructions and a preview of one frame.
//
// Use: set FSource, FConfig and FConfigForm (the settings dialog whose matrix grids and sequence
// header interval are read; may be null, then the default matrices and an interval of 1 apply),
// then ShowModal. The dialog edits a private copy; only OK writes it back into the source's
// ForceIPict (sorted). Frame commands do nothing while no frame is shown (no video open).
// A video that does not open leaves the dialog usable without strip and preview.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "Library/job/EncodeJob.h"
#include "encoder/frames/ForcePictEntries.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/TreeView.h"

class TImageCache;
class TMPEGConfigForm;
class TVideoReader;
struct TMainSettings;

class TMPEGConfig_ForcePictTypeForm : public TForm {
  public:
    TMPEGConfig_ForcePictTypeForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_ForcePictTypeForm() override;

    TMPEGEncodeJob_Source* FSource = nullptr;
    TMPEGConfig* FConfig = nullptr;
    TMPEGConfigForm* FConfigForm = nullptr;
    // Draws 0 .. 4 for the pattern character "R"; replaceable for tests.
    std::function<int()> RandomSource;
    // Whether Shift is held (the scroll bar's steps double then); replaceable for tests.
    std::function<bool()> ShiftHeld;

    TForcePictEntries Entries;
    int32_t FCurrentFrame = -1;
    int32_t FFrameCount = 0;
    bool FMatrixWarningChecked = false;

    void DoShow() override;
    // Opens the source's video; raises EVideoError "Invalid video source" when it does not open.
    void OpenVideo();
    bool VideoOpen() const { return reader_ != nullptr; }
    // Reads frame f in the dialog's numbering (after an active inverse telecine).
    bool ReadFrame(int32_t f, TDIB& picture);
    void ShowPreviewFrame(int32_t f);
    void DrawThumbnails();
    // Scrolls so that the frame is the third cell, draws it as current and previews it.
    void GoToFrame(int32_t f);
    void BeginListUpdate();
    void EndListUpdate();
    // Selects the frame's item in the list (none when it has no entry).
    void SelectFrameEntry(int32_t f);

    // ---- commands on the current frame ----
    void PictTypeCommand(int tag);  // 0 I, 1 P, 2 B, 3 P copy, 4 B copy, -1 none
    void SetBitRateCommand();
    void SetFrameQualityCommand();
    void SetQuantizeMatrixCommand();
    void NewGroupCommand();
    void MotionSearchCommand(int tag);
    void VBRQualityCommand(int tag);
    void ClearAfterCommand();
    void PatternCommand();
    void FrameStep(int delta);
    void BitRateFrameStep(int direction, int count);
    void SwitchSelectCommand();
    void SwitchTypeCommand(bool next);
    void StripClick(TMouseButton button, TShiftState shift, int x, int y);
    // The frame of the selected list item, previewed.
    void ListClick();

    void AddButtonClick();
    void DeleteButtonClick();
    void ClearButtonClick();
    void AutoButtonClick();
    void BitRateInfoButtonClick();
    void LoadButtonClick();
    void SaveButtonClick();
    void OKButtonClick();

    // The matrices the settings dialog's grids hold (defaults without a dialog).
    void BaseMatrices(TForcePictEntries::Matrix& intra, TForcePictEntries::Matrix& nonIntra) const;

    TDXPaintBox* ViewBox = nullptr;
    TScrollBar* VideoScrollBar = nullptr;
    TLabel* DoubleClickLabel = nullptr;
    TDXPaintBox* PreviewBox = nullptr;
    TListBox* PictTypeList = nullptr;
    TButton* AddButton = nullptr;
    TButton* DeleteButton = nullptr;
    TButton* ClearButton = nullptr;
    TButton* AutoButton = nullptr;
    TButton* BitRateInfoButton = nullptr;
    TButton* LoadButton = nullptr;
    TButton* SaveButton = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
    TOpenDialog* OpenDialog = nullptr;
    TSaveDialog* SaveDialog = nullptr;
    TPopupMenu* PopupMenu = nullptr;
    TPopupMenu* PreviewPopupMenu = nullptr;
    std::vector<TMenuItem*> PictTypeItems;  // I, P, B, P copy, B copy, None
    TMenuItem* SetBitRateItem = nullptr;
    TMenuItem* FrameQualityItem = nullptr;
    TMenuItem* QuantizeMatrixItem = nullptr;
    TMenuItem* NewGroupItem = nullptr;
    TMenuItem* MotionSearchMenu = nullptr;
    TMenuItem* VBRQualityMenu = nullptr;
    TMenuItem* FineZoomItem = nullptr;
    TMenuItem* ResizeItem = nullptr;

  private:
    void CreateControls();
    void CreateMenus();
    void PopupMenuPopup();
    void RefreshList();
    int StripCells() const;
    void KeepVisible(int32_t f);
    void MoveTo(int32_t f);

    TMainSettings& settings_;
    std::unique_ptr<TVideoReader> reader_;
    std::unique_ptr<TImageCache> thumbnails_;
    TDIB preview_;
    bool updating_ = false;
    bool loaded_ = false;
    int listUpdate_ = 0;
    std::mt19937 random_{std::random_device{}()};
};

// Shows the dialog over the settings dialog for the settings dialog's job; true on OK.
bool EditForcePictType(TMPEGConfigForm& configForm, TMPEGEncodeJob_Source& source,
                       TMPEGConfig& config);
