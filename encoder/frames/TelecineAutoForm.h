// "Auto-setting" of inverse telecine: a telecine type, a deinterlace choice and a threshold,
// then either the pattern search over a range of the owner dialog's field positions ("Start") or,
// with "Enable when encoding", only the choices, so the search runs when the job is encoded.
//
// Use: set FOwnerForm, FStart and FCount (and EnableButton's visibility), show modally over the
// owner. FSearchRun tells afterwards whether a search ran (also one that failed or was aborted).
#pragma once

#include <cstdint>

#include "Library/ivtc/Process24fps.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/frames/SearchRunForm.h"
#include "encoder/mpegsettings/ObjectComboBox.h"

class TMPEGConfig_24fpsForm;
struct TMainSettings;

// Item objects of the deinterlace list: below 1024 an automatic kind, 1024 + t a forced type t.
inline constexpr int64_t kForcedDeinterlaceObject = 1024;

class TMPEGConfig_24fpsAutoForm : public TSearchRunForm {
  public:
    TMPEGConfig_24fpsAutoForm(TComponent* owner, TMainSettings& settings);

    TMPEGConfig_24fpsForm* FOwnerForm = nullptr;
    int32_t FStart = 0;
    int32_t FCount = 0;
    bool FSearchRun = false;

    void DoShow() override;
    // The request of the current choices.
    TProcess24fpsSettings Request() const;
    void DeinterlaceTypeComboBoxChange();
    void EnableButtonClick();
    void StartButtonClick() override;
    // The search's progress report (see TProcess24fpsDataProgress); raises EAbort once busy has
    // been cleared.
    void Progress(int32_t unit, bool newPhase, int32_t positions, int32_t furthest, int32_t total);

    TObjectComboBox* TelecineTypeComboBox = nullptr;
    TObjectComboBox* DeinterlaceTypeComboBox = nullptr;
    TLabel* DeinterlaceLimitLabel = nullptr;
    TQySpinEdit* DeinterlaceLimitEdit = nullptr;
    TButton* EnableButton = nullptr;

  private:
    void StoreChoices();
    void SetChoicesEnabled(bool enabled);
    TMainSettings& settings_;
    int32_t phaseStart_ = 0;
    uint64_t phaseTime_ = 0, lastUpdate_ = 0;
    bool firstCall_ = true;
};
