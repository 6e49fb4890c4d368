// The message form: standard and custom buttons, icon and beep by type, automatic answer.
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "Library/ui/DialogUtl.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/win32/Windows.h"

namespace {

VR_RESOURCESTRING(SMsgDlgYes, 4760, u"&Yes");
VR_RESOURCESTRING(SMsgDlgNo, 4761, u"&No");
VR_RESOURCESTRING(SMsgDlgOK, 4762, u"OK");
VR_RESOURCESTRING(SMsgDlgCancel, 4763, u"Cancel");
VR_RESOURCESTRING(SMsgDlgAbort, 4764, u"&Abort");
VR_RESOURCESTRING(SMsgDlgRetry, 4765, u"&Retry");
VR_RESOURCESTRING(SMsgDlgIgnore, 4766, u"&Ignore");
VR_RESOURCESTRING(SMsgDlgAll, 4767, u"&All");
VR_RESOURCESTRING(SMsgDlgNoToAll, 4768, u"No All(&O)");
VR_RESOURCESTRING(SMsgDlgYesToAll, 4769, u"Yes &All");
VR_RESOURCESTRING(SMsgDlgHelp, 4770, u"&Help");
VR_RESOURCESTRING(SMsgDlgWarning, 4771, u"Warning");
VR_RESOURCESTRING(SMsgDlgError, 4772, u"Error");
VR_RESOURCESTRING(SMsgDlgInformation, 4773, u"Information");
VR_RESOURCESTRING(SMsgDlgConfirm, 4774, u"Confirm");

// One row per standard button: the component name, the caption resource and the modal result that
// a click gives the form.
struct StandardButton {
    const char* name;
    PResStringRec caption;
    TModalResult result;
};
// Indexed directly by button kind, so the rows must stay in the order of the kinds, from mbYes to
// mbHelp. Code below tests Kind < mbCustom before it reads a row.
constexpr StandardButton kStandardButtons[] = {
    {"Yes", SMsgDlgYes, mrYes},
    {"No", SMsgDlgNo, mrNo},
    {"OK", SMsgDlgOK, mrOk},
    {"Cancel", SMsgDlgCancel, mrCancel},
    {"Abort", SMsgDlgAbort, mrAbort},
    {"Retry", SMsgDlgRetry, mrRetry},
    {"Ignore", SMsgDlgIgnore, mrIgnore},
    {"All", SMsgDlgAll, mrAll},
    {"NoToAll", SMsgDlgNoToAll, mrNoToAll},
    {"YesToAll", SMsgDlgYesToAll, mrYesToAll},
    {"Help", SMsgDlgHelp, mrNone},
};

// This table, kIcons and kBeeps are indexed by dialog type and must keep the same order. They have
// no entry for mtCustom, hence the type < mtCustom tests.
constexpr PResStringRec kCaptions[] = {SMsgDlgWarning, SMsgDlgError, SMsgDlgInformation,
                                       SMsgDlgConfirm};
constexpr TSystemIcon kIcons[] = {siExclamation, siHand, siAsterisk, siQuestion};
constexpr uint32_t kBeeps[] = {MB_ICONEXCLAMATION, MB_ICONHAND, MB_ICONASTERISK, MB_ICONQUESTION};

// Dialog-unit spacings of the form.
constexpr int kHorzMargin = 8, kVertMargin = 8, kHorzSpacing = 10, kVertSpacing = 10,
              kButtonHeight = 14, kButtonGap = 4, kMinButtonWidth = 50;
constexpr int kButtonTextPadding = 24;  // pixels around a caption
constexpr int kIconSize = 32;

// DT_CALCRECT makes the call measure instead of draw: it widens the empty rectangle to the text,
// so Right is the width in pixels.
int CaptionWidth(TCanvas& canvas, const std::string& caption) {
    TRect r{};
    canvas.DrawText(caption, r, DT_CALCRECT | DT_LEFT | DT_SINGLELINE);
    return r.Right;
}

}  // namespace

TCustomMessageDialogButton MakeMessageButton(uint8_t kind, std::string caption, int32_t value,
                                             bool isDefault) {
    return {kind, std::move(caption), value, isDefault};
}
// The empty caption makes CreateMessageForm load the resource caption of the kind.
TCustomMessageDialogButton StdMessageButton(uint8_t kind, int32_t value, bool isDefault) {
    return MakeMessageButton(kind, std::string(), value, isDefault);
}
TCustomMessageDialogButton CustomMessageButton(std::string caption, int32_t value, bool isDefault) {
    return MakeMessageButton(mbCustom, std::move(caption), value, isDefault);
}

void TMessageForm::DoShow() {
    TForm::DoShow();
    if (defaultButton_ && defaultButton_->CanFocus()) defaultButton_->SetFocus();
    if (dlgType_ < mtCustom) MessageBeep(kBeeps[dlgType_]);
}

// The first tick only starts the clock, so the delay counts from there and not from the creation
// of the form. With a delay of 5000 ms, an elapsed time of exactly 5000 still waits for the next
// tick.
void TMessageForm::AutoCloseTick(TTimer& timer) {
    if (!delayStarted_) {
        autoCloseStart_ = GetTickCount();
        delayStarted_ = true;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 it
    // gives 0x200, which is 512 ms.
    const uint32_t elapsed = GetTickCount() - autoCloseStart_;
    if (elapsed <= static_cast<uint32_t>(autoCloseDelay_)) return;
    // Stopped before the click, so that a tick arriving while the click is handled cannot answer a
    // second time.
    timer.SetEnabled(false);
    // The timer's tag holds the value of the automatic answer and each button's tag its own value;
    // the first match is clicked. Without a match the form just closes.
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* button = dynamic_cast<TButton*>(Components(i));
        if (button && button->Tag() == timer.Tag()) {
            button->Click();
            break;
        }
    }
    Close();
}

// Measures the captions and the text first, sizes the form from them, then places the controls.
// The children are created with the form as owner, and the caller owns the form. After a click on
// a button other than Help, the form's Tag holds that button's value.
std::unique_ptr<TMessageForm> CreateMessageForm(
    const std::string& msg, uint8_t dlgType, const std::string& caption, int32_t autoButtonValue,
    int32_t autoCloseDelay, const std::vector<TCustomMessageDialogButton>& buttons) {
    // A value above mtCustom becomes mtCustom, which keeps it out of the type tables.
    const TMsgDlgType type = dlgType <= mtCustom ? static_cast<TMsgDlgType>(dlgType) : mtCustom;
    auto form = std::make_unique<TMessageForm>(nullptr);
    TMessageForm& f = *form;
    f.dlgType_ = type;
    f.autoCloseDelay_ = autoCloseDelay;
    f.SetBorderStyle(bsDialog);
    f.Font().Assign(Screen->MessageFont());
    f.SetBiDiMode(Application->MainForm() ? Application->MainForm()->BiDiMode() : bdLeftToRight);
    f.SetCaption(!caption.empty()  ? caption
                 : type < mtCustom ? LoadResString(kCaptions[type])
                                   : Application->Title());

    // Spacings scale with the font: 4 horizontal units make an average character's width and 8
    // vertical units its height. With characters of 6 x 13 pixels, the horizontal margin is 8 * 6
    // / 4 = 12 and the vertical one 8 * 13 / 8 = 13.
    const TPoint units = GetAveCharSize(f.Canvas());
    const int horzMargin = MulDiv(kHorzMargin, units.X, 4);
    const int vertMargin = MulDiv(kVertMargin, units.Y, 8);
    const int horzSpacing = MulDiv(kHorzSpacing, units.X, 4);
    const int vertSpacing = MulDiv(kVertSpacing, units.Y, 8);
    const int buttonHeight = MulDiv(kButtonHeight, units.Y, 8);
    const int buttonGap = MulDiv(kButtonGap, units.X, 4);

    // Captions and widths: standard captions set the minimum width of every button.
    const size_t count = buttons.size();
    std::vector<std::string> captions(count);
    std::vector<int> widths(count);
    int minWidth = MulDiv(kMinButtonWidth, units.X, 4);
    for (size_t i = 0; i < count; ++i) {
        const TCustomMessageDialogButton& b = buttons[i];
        // A standard kind with a caption of its own keeps its modal result, but its text does not
        // raise the minimum width.
        const bool standard = b.Kind < mbCustom && b.Caption.empty();
        captions[i] = standard ? LoadResString(kStandardButtons[b.Kind].caption) : b.Caption;
        widths[i] = CaptionWidth(f.Canvas(), captions[i]) + kButtonTextPadding;
        if (standard) minWidth = std::max(minWidth, widths[i]);
    }
    if (count > 0) {
        const int average =
            std::accumulate(widths.begin(), widths.end(), 0) / static_cast<int>(count);
        // Narrow buttons grow to the target and the others gain the average shortfall. Widths 60,
        // 70 and 140 with a minimum of 75 average 90; the shortfall is 30 + 20 = 50 over 2
        // buttons, so extra is 25 and the widths become 90, 90 and 165.
        const int target = std::max(minWidth, average);
        int shortfall = 0, narrow = 0;
        for (int w : widths)
            if (w < target) {
                shortfall += target - w;
                ++narrow;
            }
        const int extra = narrow > 0 ? shortfall / narrow : 0;
        for (int& w : widths) w = w < target ? target : w + extra;
    }
    int buttonGroupWidth = 0;
    for (size_t i = 0; i < count; ++i) buttonGroupWidth += widths[i] + (i ? buttonGap : 0);

    // The message block, word-wrapped in half the screen's width.
    TRect textRect = Rect(0, 0, Screen->Width() / 2, 0);
    // Measures only: the height grows with the wrapped lines, and the width shrinks when the text
    // needs less. DT_NOPREFIX keeps an ampersand in the message as a plain character.
    f.Canvas().DrawText(msg, textRect, DT_EXPANDTABS | DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    const bool hasIcon = type < mtCustom;
    int iconTextWidth = textRect.Right;
    int iconTextHeight = textRect.Bottom;
    if (hasIcon) {
        iconTextWidth += kIconSize + horzSpacing;
        iconTextHeight = std::max(iconTextHeight, kIconSize);
    }
    // The client size comes before the centring, which needs the outer Width and Height that
    // follow from it.
    f.SetClientWidth(std::max(iconTextWidth, buttonGroupWidth) + horzMargin * 2);
    f.SetClientHeight(iconTextHeight + vertSpacing + buttonHeight + vertMargin * 2);
    f.SetBounds(Screen->Width() / 2 - f.Width() / 2, Screen->Height() / 2 - f.Height() / 2,
                f.Width(), f.Height());

    if (hasIcon) {
        auto* image = new TImage(&f);
        image->SetName("Image");
        image->SetBounds(horzMargin, vertMargin, kIconSize, kIconSize);
        image->SetSystemIcon(kIcons[type]);
        image->SetParent(&f);
    }
    auto* message = new TLabel(&f);
    // ShowModalCentered finds the text by this name when nobody can answer.
    message->SetName("Message");
    message->SetParent(&f);
    message->SetAutoSize(false);
    message->SetWordWrap(true);
    message->SetCaption(msg);
    message->SetBiDiRightToLeft(f.BiDiMode() == bdRightToLeft);
    // The difference of the widths is the room taken by icon and spacing, or 0 without an icon.
    // Text lower than the block is centred in it: 13 pixels beside a 32 pixel icon start 9 below
    // the margin.
    message->SetBounds(iconTextWidth - textRect.Right + horzMargin,
                       vertMargin + (iconTextHeight - textRect.Bottom) / 2, textRect.Right,
                       textRect.Bottom);
    if (autoCloseDelay > 0) {
        auto* timer = new TTimer(&f);
        timer->SetName("Timer");
        timer->SetInterval(1000);
        timer->SetTag(autoButtonValue);
        TMessageForm* self = &f;
        timer->OnTimer = [self, timer](TObject*) { self->AutoCloseTick(*timer); };
    }

    // Default: the first marked default, else Yes, OK, Retry. Cancel: Cancel, else No, else the
    // first button.
    int defaultIndex = -1, cancelIndex = -1;
    for (size_t i = 0; i < count && defaultIndex < 0; ++i)
        if (buttons[i].Default) defaultIndex = static_cast<int>(i);
    auto indexOfKind = [&](uint8_t kind) {
        for (size_t i = 0; i < count; ++i)
            if (buttons[i].Kind == kind) return static_cast<int>(i);
        return -1;
    };
    for (uint8_t kind : {mbYes, mbOK, mbRetry})
        if (defaultIndex < 0) defaultIndex = indexOfKind(kind);
    cancelIndex = indexOfKind(mbCancel);
    if (cancelIndex < 0) cancelIndex = indexOfKind(mbNo);
    // With OK alone, the same button is both default and cancel.
    if (cancelIndex < 0 && count > 0) cancelIndex = 0;

    int x = (f.ClientWidth() - buttonGroupWidth) / 2;
    // Leaves exactly the button height and the bottom margin below, as the client height was
    // computed.
    const int y = iconTextHeight + vertMargin + vertSpacing;
    for (size_t i = 0; i < count; ++i) {
        const TCustomMessageDialogButton& b = buttons[i];
        auto* button = new TButton(&f);
        const std::string name = b.Kind < mbCustom ? std::string(kStandardButtons[b.Kind].name)
                                                   : "CustomButton" + std::to_string(i);
        // A kind listed twice keeps its name on the first button only.
        if (!f.FindComponent(name)) button->SetName(name);
        button->SetCaption(captions[i]);
        button->SetTag(b.Value);
        // Custom buttons have no modal result, so their answer reaches the caller through the
        // form's Tag.
        button->SetModalResult(b.Kind < mbCustom ? kStandardButtons[b.Kind].result : mrNone);
        button->SetBounds(x, y, widths[i], buttonHeight);
        button->SetParent(&f);
        x += widths[i] + buttonGap;
        if (static_cast<int>(i) == defaultIndex) {
            button->SetDefault(true);
            f.defaultButton_ = button;
        }
        if (static_cast<int>(i) == cancelIndex) button->SetCancel(true);
        // The handlers keep a plain pointer to the form; it stays valid when the unique_ptr is
        // returned, as the form itself does not move.
        TMessageForm* self = &f;
        // Help leaves the form open and its Tag unchanged.
        if (b.Kind == mbHelp) {
            button->OnClick = [self](TObject*) { Application->HelpContext(self->HelpContext()); };
        } else {
            button->OnClick = [self, button](TObject*) {
                self->SetTag(button->Tag());
                // A button without a modal result would otherwise leave the form open.
                if (self->ModalResult() == mrNone) self->Close();
            };
        }
    }
    if (f.defaultButton_) f.SetActiveControl(f.defaultButton_);
    return form;
}

// Bit n of the set stands for kind n, and the buttons appear in the order of the kinds: 11 (bits
// 0, 1 and 3) gives Yes, No and Cancel. None is marked as default, so CreateMessageForm chooses by
// kind.
int32_t ShowMessageDlg(TForm* owner, const std::string& msg, const std::string& caption,
                       TMsgDlgButtons buttons, uint8_t dlgType) {
    std::vector<TCustomMessageDialogButton> list;
    for (uint8_t kind = mbYes; kind <= mbHelp; ++kind)
        if (buttons & (1u << kind)) list.push_back(StdMessageButton(kind, 0, false));
    std::unique_ptr<TMessageForm> form = CreateMessageForm(msg, dlgType, caption, 0, 0, list);
    form->SetCaption(caption.empty() ? form->Caption() : caption);
    return ShowModalOver(owner, *form);
}

// Turns CR LF and a lone CR into a single LF: "a\r\nb\rc" becomes "a\nb\nc". A CR at the very end
// also becomes LF.
std::string UnattendedMessageText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            shown += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            shown += '\n';
        }
    }
    return shown;
}

void PrintUnattendedMessage(const std::string& caption, const std::string& text, bool information) {
    std::FILE* out = information ? stdout : stderr;
    const std::string line = caption + ": " + UnattendedMessageText(text) + "\n";
    // Written by length, so a percent sign in the message is not taken as a format.
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

// Without an owner, the form is centred over the active form.
int32_t ShowModalOver(TForm* owner, TForm& form) {
    return ShowModalCentered(owner ? owner : Screen->ActiveForm(), form);
}

int32_t ShowModalCentered(TForm* window, TForm& form) {
    if (Application->Unattended()) {
        // Nobody can answer: message forms take their default answer, other forms Cancel.
        auto* message = dynamic_cast<TMessageForm*>(&form);
        if (!message) return mrCancel;
        auto* text = dynamic_cast<TLabel*>(message->FindComponent("Message"));
        // Information belongs with the program's normal output; everything else is a diagnostic.
        PrintUnattendedMessage(message->Caption(), text ? text->Caption() : std::string(),
                               message->DlgType() == mtInformation);
        TButton* answer = message->DefaultMessageButton();
        if (!answer) return mrCancel;
        // Leaves the form as a click would, so callers that read its Tag get the default button's
        // value even when the return value is mrCancel.
        message->SetModalResult(answer->ModalResult());
        message->SetTag(answer->Tag());
        return answer->ModalResult() != mrNone ? answer->ModalResult() : mrCancel;
    }
    if (window && window->Visible() && window->Widget()->isVisible()) {
        TRect work;
        GetWorkArea(work);
        int left = window->Left() + (window->Width() - form.Width()) / 2;
        int top = window->Top() + (window->Height() - form.Height()) / 2;
        // Right and bottom are corrected before left and top, so a form larger than the work area
        // keeps its top left corner visible: at width 1200 in a work area from 0 to 1000, left
        // becomes -200, then 0.
        if (left + form.Width() > work.Right) left = work.Right - form.Width();
        if (top + form.Height() > work.Bottom) top = work.Bottom - form.Height();
        if (left < work.Left) left = work.Left;
        if (top < work.Top) top = work.Top;
        form.SetBounds(left, top, form.Width(), form.Height());
        const TPosition saved = form.Position();
        // Keeps the show from replacing the position just computed.
        form.SetPosition(poDesigned);
        // Puts the old position setting back when ShowModal returns or throws.
        struct Restore {
            TForm& form;
            TPosition position;
            ~Restore() { form.SetPosition(position); }
        } restore{form, saved};
        return form.ShowModal();
    }
    return form.ShowModal();
}
