/*
 * Converts between a packed frame-rate code and two editable views of it: a base rate with a
 * divisor, and a frames-per-second text. Showing the dialog splits the code into the two pickers,
 * and a change there recomputes the text. Typed text is turned back into picker values later, on
 * leaving the edit or on OK. A nesting counter tells the program's own control changes from the
 * user's.
 */
#include "encoder/mpegsettings/FrameRateForm.h"

#include <cmath>
#include <cstdlib>

#include "Library/app/AppUtl.h"
#include "Library/core/FrameRate.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"

using namespace mpegsettings_local;

// Picks the base rate whose quotient with the typed rate lies closest to a whole number, then
// rounds that quotient to a divisor. Typed 15 gives code 5 with divisor 2: 30 / 15 is exactly 2,
// while code 4 misses 2 by about 0.002. A negative rate counts by its magnitude.
void NearestFrameRateCode(long double framesPerSecond, uint32_t& code, uint32_t& divisor) {
    long double f = std::fabs(framesPerSecond);
    if (f < 0.0001L) f = 0.0001L;
    long double best = 10000;
    uint32_t c = 5;
    for (uint32_t candidate = 1; candidate <= 8; ++candidate) {
        const long double r = GetFrameRate(candidate) / f;
        long double d = r - std::floor(r);
        if (d > 0.5L) d = 1 - d;
        // The margin lets the lower code win a tie: for 15, code 8 (60 / 15 = 4) does not replace
        // code 5.
        if (d + 0.0001L < best) {
            best = d;
            c = candidate;
        }
    }
    // A divisor cannot raise a base rate, so the highest code not above the typed rate is used
    // here: 100 ends as code 8 (60 fps) with divisor 1.
    if (GetFrameRate(c) < f) {
        c = 1;
        for (uint32_t candidate = 8; candidate >= 1; --candidate)
            if (GetFrameRate(candidate) <= f) {
                c = candidate;
                break;
            }
    }
    // Rounds up, but ignores a tiny excess: 1.2 becomes 2, while 2.000001 stays 2.
    long double n = std::nearbyint(GetFrameRate(c) / f + 0.49999L);
    if (n < 1) n = 1;
    code = c;
    divisor = static_cast<uint32_t>(std::min<long double>(n, 4294967295.0L));
}

TMPEGConfig_FrameRateForm::TMPEGConfig_FrameRateForm(TComponent* owner) : TForm(owner) {
    SetName("MPEGConfig_FrameRateForm");
    SetCaption("Framerate setting");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetHelpContext(32);
    SetClientWidth(329);
    SetClientHeight(121);
    const auto keys = [this](TObject*, WORD& key, TShiftState) {
        if (DialogEditKey(key, OKButton, CancelButton)) return;
        if (key == VK_F1) {
            key = 0;
            ShowHtmlHelp("#framerate", 0, 32);
        }
    };
    Video_FrameRate1 = MakeControl<TObjectComboBox>(this, this, "Video_FrameRate1", 12, 24, 80, 21);
    for (uint32_t code = 1; code <= 8; ++code)
        Video_FrameRate1->Add(Format5g(static_cast<double>(GetFrameRate(code))), code);
    MakeControl<TLabel>(this, this, "SlashLabel", 100, 28, 8, 13)->SetCaption("/");
    Video_FrameRate2 = MakeControl<TQySpinEdit>(this, this, "Video_FrameRate2", 114, 24, 70, 21);
    Video_FrameRate2->SetMinValue(1);
    Video_FrameRate2->SetMaxValue(10000);
    Video_FrameRate2->SetIncrement(1);
    Video_FrameRate2->SetValue(1);
    MakeControl<TLabel>(this, this, "EqualLabel", 192, 28, 8, 13)->SetCaption("=");
    Video_FrameRateEdit = MakeControl<TEdit>(this, this, "Video_FrameRateEdit", 206, 24, 80, 21);
    MakeControl<TLabel>(this, this, "FpsLabel", 292, 28, 20, 13)->SetCaption("fps");
    OKButton = MakeControl<TButton>(this, this, "OKButton", 164, 84, 75, 25);
    OKButton->SetCaption("OK");
    OKButton->SetDefault(true);
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", 245, 84, 75, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);

    Video_FrameRate1->OnChange = [this](TObject*) { ResultChange(); };
    Video_FrameRate2->OnChange = [this](TObject*) { ResultChange(); };
    // ResultChange writes this text with FUpdating raised, so the flag marks typing by the user.
    Video_FrameRateEdit->OnChange = [this](TObject*) {
        if (FUpdating == 0) FTextEdited = true;
    };
    Video_FrameRateEdit->OnExit = [this](TObject*) {
        if (FTextEdited) ConvertTypedText();
    };
    Video_FrameRate1->OnKeyDown = keys;
    Video_FrameRate2->OnKeyDown = keys;
    Video_FrameRateEdit->OnKeyDown = keys;
}

void TMPEGConfig_FrameRateForm::DoShow() {
    TForm::DoShow();
    ++FUpdating;
    uint32_t code = 5, divisor = 1;
    if (!SplitFrameRateCode(FFrameRate, code, divisor)) {
        code = 5;
        divisor = 1;
    }
    Video_FrameRate1->SelectObject(code);
    Video_FrameRate2->SetValue(divisor);
    --FUpdating;
    // Has to follow the decrement, because ResultChange returns at once while FUpdating is raised.
    ResultChange();
    FTextEdited = false;
    if (FReadOnly) SetControlsEnabled({Video_FrameRate1, Video_FrameRate2, Video_FrameRateEdit}, false);
}

void TMPEGConfig_FrameRateForm::ResultChange() {
    if (FUpdating > 0) return;
    ++FUpdating;
    const auto code = static_cast<uint32_t>(Video_FrameRate1->SelectedObject(5));
    const long double divisor = std::max<int64_t>(1, Video_FrameRate2->Value());
    Video_FrameRateEdit->SetText(Format5g(static_cast<double>(GetFrameRate(code) / divisor)));
    --FUpdating;
}

void TMPEGConfig_FrameRateForm::ConvertTypedText() {
    FTextEdited = false;
    const std::string text = TrimText(Video_FrameRateEdit->Text());
    char* end = nullptr;
    const long double typed = std::strtold(text.c_str(), &end);
    // The C parser also takes "nan" and "inf", which are no frame rate.
    if (text.empty() || *end != '\0' || !std::isfinite(typed))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    uint32_t code = 5, divisor = 1;
    NearestFrameRateCode(typed, code, divisor);
    // Without the counter, the first picker's change could compute a text from the new base rate
    // and the old divisor. The closing ResultChange replaces the typed text by the rate obtained.
    ++FUpdating;
    Video_FrameRate1->SelectObject(code);
    Video_FrameRate2->SetValue(divisor);
    --FUpdating;
    ResultChange();
}

// Converts pending text first, since OK can be triggered while the edit still has the focus. If
// the text is no number, the exception leaves before FFrameRate or the modal result is set.
void TMPEGConfig_FrameRateForm::OKButtonClick() {
    if (FTextEdited) ConvertTypedText();
    if (FReadOnly) {
        SetModalResult(mrCancel);
        return;
    }
    FFrameRate = MakeFrameRateCode(static_cast<uint32_t>(Video_FrameRate1->SelectedObject(5)),
                                   static_cast<uint32_t>(Video_FrameRate2->Value()));
    SetModalResult(mrOk);
}
