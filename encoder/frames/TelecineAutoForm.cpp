/*
 * Lets the user choose how inverse telecine is set up, then either searches the owner dialog's
 * pattern at once or leaves the choices in the owner for encoding. The constructor restores the
 * last choices from the settings, and DoShow replaces them with the owner's automatic setting if
 * that is active. Request turns the controls into search parameters for both ways. During a search
 * the pattern's progress callback leads to Progress, which updates the display, lets window
 * messages through and throws EAbort once FBusy has been cleared.
 */
#include "encoder/frames/TelecineAutoForm.h"

#include <algorithm>

#include "Library/app/AppUtl.h"
#include "Library/filter/VideoFilter.h"
#include "Library/ivtc/Process24fpsAnalyze.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/frames/TelecineForm.h"
#include "encoder/frames/TelecinePattern.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"
#include "platform/win32/Windows.h"


TMPEGConfig_24fpsAutoForm::TMPEGConfig_24fpsAutoForm(TComponent* owner, TMainSettings& settings)
    : TSearchRunForm(owner), settings_(settings) {
    SetName("MPEGConfig_24fpsAutoForm");
    SetCaption("Auto-setting");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetHelpContext(60);
    SetClientWidth(391);
    SetClientHeight(196);
    MakeProgressRow(180, 200, 375);
    auto* group = MakeControl<TGroupBox>(this, this, "SettingGroup", 8, 52, 375, 104);
    group->SetCaption("Setting");
    MakeControl<TLabel>(this, group, "TelecineTypeLabel", 10, 22, 130, 14)->SetCaption("Setting Method:");
    TelecineTypeComboBox =
        MakeControl<TObjectComboBox>(this, group, "TelecineTypeComboBox", 150, 18, 215, 21);
    TelecineTypeComboBox->SetStyle(csDropDownList);
    static const char* const kTypes[] = {"24 fps (Flicker prioritized)",
                                         "24 fps (Motion prioritized)",
                                         "24 fps (progressive source)",
                                         "30 fps (Flicker prioritized)",
                                         "60 fps (Simple)",
                                         "60 fps (24/30fps mixed source)"};
    // The item object equals the list index and Request casts it straight to the automatic type,
    // so the order of the texts has to follow that enumeration.
    for (int t = 0; t < 6; ++t) TelecineTypeComboBox->Add(kTypes[t], t);
    MakeControl<TLabel>(this, group, "DeinterlaceTypeLabel", 10, 48, 130, 14)->SetCaption("Deinterlace:");
    DeinterlaceTypeComboBox =
        MakeControl<TObjectComboBox>(this, group, "DeinterlaceTypeComboBox", 150, 44, 215, 21);
    DeinterlaceTypeComboBox->SetStyle(csDropDownList);
    DeinterlaceTypeComboBox->SetDropDownCount(16);
    // None is the forced type 0, object 1024. The named types further down get 1025 to 1040, which
    // leaves the small numbers to the automatic kinds.
    DeinterlaceTypeComboBox->Add("None", kForcedDeinterlaceObject);
    DeinterlaceTypeComboBox->Add("Automatic", 1);
    DeinterlaceTypeComboBox->Add("Automatic (adaptation)", 2);
    DeinterlaceTypeComboBox->Add("Automatic (animation adaptation)", 3);
    DeinterlaceTypeComboBox->Add("Automatic (animation adaptation 2)", 4);
    for (int t = 1; t <= 16; ++t)
        DeinterlaceTypeComboBox->Add(
            DeinterlaceTypeName(static_cast<TVideoFilter_DeinterlaceType>(t)),
            kForcedDeinterlaceObject + t);
    DeinterlaceTypeComboBox->OnChange = [this](TObject*) { DeinterlaceTypeComboBoxChange(); };
    DeinterlaceLimitLabel = MakeControl<TLabel>(this, group, "DeinterlaceLimitLabel", 10, 74, 130, 14);
    DeinterlaceLimitLabel->SetCaption("Deinterlace threshold:");
    DeinterlaceLimitEdit = MakeControl<TQySpinEdit>(this, group, "DeinterlaceLimitEdit", 150, 70, 90, 21);
    DeinterlaceLimitEdit->SetMinValue(0);
    DeinterlaceLimitEdit->SetMaxValue(10000);
    DeinterlaceLimitEdit->SetIncrement(100);
    // The run buttons do not exist yet, which is fine because the key handler reads the button
    // members only when a key is pressed.
    BindHelpKeys(DeinterlaceLimitEdit, "", 60);
    EnableButton = MakeControl<TButton>(this, this, "EnableButton", 8, 164, 130, 25);
    EnableButton->SetCaption("Enable when encoding");
    EnableButton->OnClick = [this](TObject*) { EnableButtonClick(); };
    MakeRunButtons(227, 164);
    SetActiveControl(StartButton);
    // The settings hold list indexes, not item objects, so inserting an entry changes what a
    // stored choice means. The clamp keeps an index beyond the list from being used.
    TelecineTypeComboBox->SetItemIndex(
        std::clamp(settings_.Telecine_TelecineType, 0, TelecineTypeComboBox->Count() - 1));
    DeinterlaceTypeComboBox->SetItemIndex(
        std::clamp(settings_.Telecine_DeinterlaceType, 0, DeinterlaceTypeComboBox->Count() - 1));
    DeinterlaceLimitEdit->SetValue(settings_.Telecine_DeinterlaceLimit);
    DeinterlaceTypeComboBoxChange();
}

void TMPEGConfig_24fpsAutoForm::DoShow() {
    TForm::DoShow();
    // Two field positions make a frame and the last frame has only one, hence the rounding up: 119
    // positions are 60 frames.
    ProgressLabel->SetCaption(Format("%d/%d", {0, (FCount + 1) / 2}));
    if (FOwnerForm && FOwnerForm->Auto.AutoProcess) {
        const TTelecineAutoSettings& a = FOwnerForm->Auto;
        TelecineTypeComboBox->SelectObject(a.AutoType);
        // The owner keeps the automatic kind and the forced type apart, and kind 0 means a forced
        // type. Kind 2 selects object 2; kind 0 with forced type 3 selects object 1027.
        DeinterlaceTypeComboBox->SelectObject(
            a.AutoDeinterlaceType != 0 ? int64_t(a.AutoDeinterlaceType)
                                       : kForcedDeinterlaceObject + a.AutoForceDeinterlaceType);
        DeinterlaceLimitEdit->SetValue(a.AutoDeinterlaceThreshold);
    }
    DeinterlaceTypeComboBoxChange();
}

// The threshold can be edited for every choice except None.
void TMPEGConfig_24fpsAutoForm::DeinterlaceTypeComboBoxChange() {
    const bool on = DeinterlaceTypeComboBox->SelectedObject(kForcedDeinterlaceObject) !=
                    kForcedDeinterlaceObject;
    DeinterlaceLimitEdit->SetEnabled(on);
    DeinterlaceLimitLabel->SetEnabled(on);
}

// Reads the controls without changing anything, so both buttons can use it. Start and count are
// field positions, not frames.
TProcess24fpsSettings TMPEGConfig_24fpsAutoForm::Request() const {
    TProcess24fpsSettings r;
    r.Start = FStart;
    r.FieldCount = FCount;
    r.TelecineType = static_cast<TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType>(
        std::clamp<int64_t>(TelecineTypeComboBox->SelectedObject(0), 0, 5));
    // This undoes the packing into one object: 1027 gives automatic kind 0 and forced type 3,
    // while 2 gives kind 2 and forced type 0. None leaves both at 0.
    const int64_t object = DeinterlaceTypeComboBox->SelectedObject(kForcedDeinterlaceObject);
    r.AutoDeinterlaceType =
        static_cast<TMPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_DeinterlaceType>(
            object < kForcedDeinterlaceObject ? object : 0);
    r.ForceDeinterlaceType = static_cast<TVideoFilter_DeinterlaceType>(
        object >= kForcedDeinterlaceObject ? object - kForcedDeinterlaceObject : 0);
    r.InterlaceThreshold = DeinterlaceLimitEdit->Value();
    return r;
}

void TMPEGConfig_24fpsAutoForm::StoreChoices() {
    settings_.Telecine_TelecineType = TelecineTypeComboBox->ItemIndex();
    settings_.Telecine_DeinterlaceType = DeinterlaceTypeComboBox->ItemIndex();
    settings_.Telecine_DeinterlaceLimit = DeinterlaceLimitEdit->Value();
}

void TMPEGConfig_24fpsAutoForm::SetChoicesEnabled(bool enabled) {
    TelecineTypeComboBox->SetEnabled(enabled);
    DeinterlaceTypeComboBox->SetEnabled(enabled);
    EnableButton->SetEnabled(enabled);
    // Enabling goes through the change handler, so the threshold stays disabled when None is
    // selected.
    if (enabled)
        DeinterlaceTypeComboBoxChange();
    else
        DeinterlaceLimitEdit->SetEnabled(false);
}

// Needs FOwnerForm. It leaves the pattern entries alone and records only the rate and the choices.
void TMPEGConfig_24fpsAutoForm::EnableButtonClick() {
    StoreChoices();
    // The owner refreshes its list with this flag after the dialog closes; false keeps the
    // automatic setting made below from being cleared again.
    FSearchRun = false;
    const TProcess24fpsSettings r = Request();
    int32_t rate1 = 4, rate2 = 5;
    telecine::TelecineTypeRate(r.TelecineType, rate1, rate2);
    FOwnerForm->SetTargetRate(rate1, rate2);
    // This has to follow SetTargetRate, which switches AutoProcess off through
    // RefreshOutputList(true). The refresh after it passes false for the same reason.
    FOwnerForm->Auto = {true, r.TelecineType, r.AutoDeinterlaceType, r.ForceDeinterlaceType,
                        r.InterlaceThreshold};
    FOwnerForm->RefreshOutputList(false);
    SetTag(1);
    SetModalResult(mrOk);
}

void TMPEGConfig_24fpsAutoForm::Progress(int32_t unit, bool newPhase, int32_t positions,
                                         int32_t furthest, int32_t total) {
    const uint64_t now = GetTickCount64();
    // The estimate starts afresh with each phase, so the pace of one does not distort the time
    // shown for the other.
    if (newPhase) {
        phaseStart_ = unit;
        phaseTime_ = now;
    }
    // The length of the work is first known from the search's own report, so the gauge range is
    // set here and not before the start.
    if (firstCall_) {
        firstCall_ = false;
        ProgressGauge->SetMaxValue(std::max(total / 2, 1));
    }
    // The display changes at most about three times a second, but the first and last units always
    // get through.
    if (unit == 0 || now - lastUpdate_ > 300 || unit >= total - 1) {
        lastUpdate_ = now;
        ProgressLabel->SetCaption(Format("%d/%d", {furthest / 2 + 1, positions / 2}));
        ProgressGauge->SetProgress(unit / 2 + 1);
        // Units are halved into frames, and h is at least 1, so the division holds. With 120 units
        // from phase start 0, unit 38 gives h = 20 and l = 60; after 10 seconds the estimate is 10
        // * 40 / 20 = 20 seconds.
        const int64_t h = std::max(unit - phaseStart_, 0) / 2 + 1;
        const int64_t l = std::max(total - phaseStart_, 1) / 2;
        const double elapsed = (now - phaseTime_) / 1000.0;
        const int64_t remaining = std::max<int64_t>(static_cast<int64_t>(elapsed * (l - h) / h), 0);
        ProgressTimeLabel->SetCaption(
            Format("Remaining %d:%.2d", {remaining / 60, remaining % 60}));
    }
    // The search runs on the window's own thread, so Cancel can be pressed only while messages are
    // handled here. The flag is tested right after, and the exception unwinds the search.
    Application->ProcessMessages();
    if (!FBusy) throw EAbort("");
}

void TMPEGConfig_24fpsAutoForm::StartButtonClick() {
    // The analysis exists only while the owner has a video open; without it the click does
    // nothing.
    TProcess24fpsAnalyzeData* analysis = FOwnerForm ? FOwnerForm->Analysis() : nullptr;
    if (!analysis) return;
    StoreChoices();
    FSearchRun = true;
    FBusy = true;
    StartButton->SetEnabled(false);
    SetChoicesEnabled(false);
    TProcess24fpsData& pattern = FOwnerForm->Pattern;
    // The callback below captures local variables by reference, so the former handler has to be
    // back before this method returns on any path.
    const TProcess24fpsDataProgress saved = pattern.OnProgress;
    bool lastReading = false;
    firstCall_ = true;
    pattern.OnProgress = [&](void*, int32_t unit, int32_t length, int32_t furthest, int32_t total,
                             bool reading) {
        // A phase begins with the first report and whenever the search changes between reading and
        // not reading.
        const bool phase = firstCall_ || reading != lastReading;
        lastReading = reading;
        // The names cross over here: the callback's total is passed as positions, and its length
        // as the total.
        Progress(unit, phase, total, furthest, length);
    };
    const auto restore = [&] {
        pattern.OnProgress = saved;
        SetChoicesEnabled(true);
        FBusy = false;
    };
    try {
        pattern.Setup(Request(), *analysis);
        analysis->Save();
    } catch (const EAbort&) {
        // FBusy has to be clear before Close, or the close guard would ask the abort question
        // again.
        restore();
        Close();
        return;
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // The search chooses the output rate itself, so the owner's rate list follows the pattern.
    // This also ends the owner's automatic mode.
    FOwnerForm->SetTargetRate(pattern.FrameRate1, pattern.FrameRate2);
    SetTag(1);
    SetModalResult(mrOk);
}
