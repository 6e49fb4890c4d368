// The rate-control dialog: the parameters of the rate-control mode the MPEG settings already
// selected (bit rates, qualities, padding and P/B spoilages), one notebook page per mode. It
// never changes the mode itself.
//
// Use: create, set Job (not owned) and ReadOnly, call LoadRateControls, show modally. OK writes
// every page's values into the job's video settings unless the mode is locked or ReadOnly is set;
// a value is written only when its control changed from what loading put there, so values a
// control cannot show (fractional spoilages, a multipass algorithm the list lacks) survive.
#pragma once

#include <map>

#include "Library/job/EncodeJob.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/mpegsettings/ObjectComboBox.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

struct TMainSettings;

class TMPEGConfig_RateControlForm : public TForm {
  public:
    TMPEGConfig_RateControlForm(TComponent* owner, TMainSettings& settings);

    TMPEGEncodeJob* Job = nullptr;
    bool ReadOnly = false;
    int FUpdating = 0;

    void LoadRateControls();
    void OKButtonClick();
    void NotebookPageChanged();
    void VBR_PassModeChange();

    TNotebook* Notebook = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
    TQySpinEdit* CBR_BitRate = nullptr;
    TQySpinEdit* VBR_AvgBitRate = nullptr;
    TQySpinEdit* VBR_MaxBitRate = nullptr;
    TQySpinEdit* VBR_MinBitRate = nullptr;
    TObjectComboBox* VBR_PassMode = nullptr;
    TCheckBox* VBR_Padding = nullptr;
    TQySpinEdit* VBR_Quality_P = nullptr;
    TQySpinEdit* VBR_Quality_B = nullptr;
    TLabel* VBR_Quality_PLabel = nullptr;
    TLabel* VBR_Quality_BLabel = nullptr;
    TQySpinEdit* MVBR_MaxBitRate = nullptr;
    TQySpinEdit* MVBR_MinBitRate = nullptr;
    TCheckBox* MVBR_Padding = nullptr;
    TQySpinEdit* MVBR_CQ_Quality_P = nullptr;
    TQySpinEdit* MVBR_CQ_Quality_B = nullptr;
    TScrollBar* AVBR_Quality = nullptr;
    TQySpinEdit* AVBR_QualityEdit = nullptr;
    TQySpinEdit* AVBR_MaxBitRate = nullptr;
    TQySpinEdit* AVBR_MinBitRate = nullptr;
    TCheckBox* AVBR_Padding = nullptr;
    TScrollBar* CQ_Quality = nullptr;
    TQySpinEdit* CQ_QualityEdit = nullptr;
    TQySpinEdit* CQ_MaxBitRate = nullptr;
    TQySpinEdit* CQ_MinBitRate = nullptr;
    TCheckBox* CQ_Padding = nullptr;
    TQySpinEdit* CQ_Quality_P = nullptr;
    TQySpinEdit* CQ_Quality_B = nullptr;

  private:
    TQySpinEdit* BitRateEdit(TWinControl* page, const char* name, const char* caption, int top);
    TQySpinEdit* SpoilageEdit(TWinControl* page, const char* name, const char* caption, int top,
                              TLabel** label = nullptr);
    TCheckBox* PaddingBox(TWinControl* page, const char* name, int top);
    void EditKeyDown(WORD& key);
    TMainSettings& settings_;
    std::vector<TLabel*> unitLabels_;
    std::vector<TQySpinEdit*> bitRateEdits_;
    std::map<const TQySpinEdit*, long double> shown_;
    int64_t shownPassMode_ = 0;
};
