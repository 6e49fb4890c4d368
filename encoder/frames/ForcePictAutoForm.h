// "Automatic setting": replaces the forced-picture dialog's list with forced I pictures at frame 0
// and at every scene change of the video, with progress, remaining time and an abort question.
//
// Use: set FOwnerForm (a dialog with an open video), show modally over it. After a completed
// search the sensitivity is stored in the settings, Tag becomes 1 and the form closes. An abort
// leaves the entries found so far; the previous list is gone once the search has started.
#pragma once

#include <cstdint>

#include "encoder/controls/QySpinEdit.h"
#include "encoder/frames/SearchRunForm.h"

class TMPEGConfig_ForcePictTypeForm;
struct TMainSettings;

class TMPEGConfig_ForcePictTypeAutoForm : public TSearchRunForm {
  public:
    TMPEGConfig_ForcePictTypeAutoForm(TComponent* owner, TMainSettings& settings);

    TMPEGConfig_ForcePictTypeForm* FOwnerForm = nullptr;

    void DoShow() override;
    void StartButtonClick() override;
    // Runs over every frame of the owner's video; false when aborted.
    bool RunSceneSearch();

    TLabel* SensitivityLabel = nullptr;
    TQySpinEdit* SceneChangeSensitivityEdit = nullptr;

  private:
    TMainSettings& settings_;
};

// "Remaining %d:%.2d" for elapsed seconds over done of count items, never below 0.
std::string RemainingTimeText(double elapsedSeconds, int64_t done, int64_t count);
