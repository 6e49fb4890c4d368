#include "encoder/frames/ForcePictAutoForm.h"

#include <algorithm>

#include "Library/app/AppUtl.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/frames/ForcePictTypeForm.h"
#include "encoder/frames/SceneSearch.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"
#include "platform/win32/Windows.h"


// Assumes the rest goes at the average pace so far: 10 s for 50 of 200 items leaves 10 x 150 / 50
// = 30 s, shown as "Remaining 0:30".
std::string RemainingTimeText(double elapsedSeconds, int64_t done, int64_t count) {
    const int64_t t =
        done > 0 ? static_cast<int64_t>(elapsedSeconds * static_cast<double>(count - done) /
                                        static_cast<double>(done))
                 : 0;
    const int64_t seconds = std::max<int64_t>(t, 0);
    return Format("Remaining %d:%.2d", {seconds / 60, seconds % 60});
}

TMPEGConfig_ForcePictTypeAutoForm::TMPEGConfig_ForcePictTypeAutoForm(TComponent* owner,
                                                                     TMainSettings& settings)
    : TSearchRunForm(owner), settings_(settings) {
    SetName("MPEGConfig_ForcePictTypeAutoForm");
    SetCaption("Automatic setting");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetHelpContext(77);
    SetClientWidth(362);
    SetClientHeight(166);
    MakeProgressRow(170, 184, 346);
    ProgressLabel->SetCaption(Format("%d/%d", {0, 0}));
    auto* group = MakeControl<TGroupBox>(this, this, "SettingGroup", 8, 54, 346, 64);
    group->SetCaption("Setting");
    SensitivityLabel = MakeControl<TLabel>(this, group, "SensitivityLabel", 12, 28, 160, 14);
    SensitivityLabel->SetCaption("Scene change sensitivity:");
    SceneChangeSensitivityEdit =
        MakeControl<TQySpinEdit>(this, group, "SceneChangeSensitivityEdit", 180, 24, 80, 21);
    SceneChangeSensitivityEdit->SetMinValue(1);
    SceneChangeSensitivityEdit->SetMaxValue(150);
    SceneChangeSensitivityEdit->SetIncrement(1);
    BindHelpKeys(SceneChangeSensitivityEdit, "#auto", 77);
    MakeRunButtons(198, 132);
}

void TMPEGConfig_ForcePictTypeAutoForm::DoShow() {
    TForm::DoShow();
    // A stored value outside the edit's limits is brought into 1..150 first.
    SceneChangeSensitivityEdit->SetValue(
        std::clamp(settings_.ForcePictType_SceneChangeSensitivity, 1, 150));
}

void TMPEGConfig_ForcePictTypeAutoForm::StartButtonClick() {
    StartButton->SetEnabled(false);
    SceneChangeSensitivityEdit->SetEnabled(false);
    SensitivityLabel->SetEnabled(false);
    // Must be set before the search, since the progress callback returns it as the go-ahead.
    FBusy = true;
    bool completed = false;
    try {
        completed = RunSceneSearch();
    } catch (...) {
        SceneChangeSensitivityEdit->SetEnabled(true);
        SensitivityLabel->SetEnabled(true);
        FBusy = false;
        throw;
    }
    SceneChangeSensitivityEdit->SetEnabled(true);
    SensitivityLabel->SetEnabled(true);
    FBusy = false;
    // An aborted run closes the form without touching the stored sensitivity, Tag or mrOk.
    if (!completed) {
        Close();
        return;
    }
    settings_.ForcePictType_SceneChangeSensitivity = SceneChangeSensitivityEdit->Value();
    SetTag(1);
    SetModalResult(mrOk);
}

bool TMPEGConfig_ForcePictTypeAutoForm::RunSceneSearch() {
    TWaitCursor wait;
    // FOwnerForm is dereferenced unchecked, so it has to be set before the search starts.
    TMPEGConfig_ForcePictTypeForm& owner = *FOwnerForm;
    const int64_t count = owner.FFrameCount;
    // Each way out after this, including an exception from the search, has to reach EndListUpdate
    // once.
    owner.BeginListUpdate();
    owner.Entries.Clear();
    ProgressGauge->SetMinValue(0);
    ProgressGauge->SetMaxValue(static_cast<int>(count));
    const int32_t sensitivity = SceneChangeSensitivityEdit->Value();
    const uint64_t start = GetTickCount64();
    uint64_t lastUpdate = 0;
    TSceneSearchCallbacks callbacks;
    // The callbacks capture locals by reference and are valid only during this call.
    callbacks.ReadFrame = [&](int64_t frame, TDIB& picture) {
        return owner.ReadFrame(static_cast<int32_t>(frame), picture);
    };
    callbacks.SceneStart = [&](int64_t frame) {
        owner.Entries.SetPictType(static_cast<int32_t>(frame), false, false,
                                  MPEGVideoEncoder_PictType_I);
    };
    callbacks.Progress = [&](int64_t done, int64_t total) {
        const uint64_t now = GetTickCount64();
        // The first frame shows at once, later ones at least 301 ms apart, so that redrawing does
        // not slow the search.
        if (done == 1 || now - lastUpdate >= 301) {
            lastUpdate = now;
            ProgressLabel->SetCaption(Format("%d/%d", {done, total}));
            ProgressGauge->SetProgress(static_cast<int>(done));
            ProgressTimeLabel->SetCaption(RemainingTimeText((now - start) / 1000.0, done, total));
        }
        // Runs on every call, outside the time limit above, so that input is handled promptly;
        // FBusy is read afterwards to catch a change made by a handler.
        Application->ProcessMessages();
        return FBusy;
    };
    bool completed = false;
    try {
        // The leading :: selects the free function; the member of the same name would hide it.
        completed = ::RunSceneSearch(count, sensitivity, callbacks);
    } catch (...) {
        owner.EndListUpdate();
        throw;
    }
    owner.EndListUpdate();
    // Also runs after an abort, showing the first of the entries found so far.
    if (owner.Entries.Count() > 0) {
        owner.SelectFrameEntry(owner.Entries.At(0).FrameNumber);
        owner.GoToFrame(owner.Entries.At(0).FrameNumber);
    }
    return completed;
}
