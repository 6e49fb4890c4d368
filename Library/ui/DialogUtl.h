// The encoder's own message box and small dialogs, built at run time from the form classes.
//
// Sizes are in dialog units: a quarter of the average character width horizontally and an eighth
// of the character height vertically (GetAveCharSize), so the dialogs follow their font.
// Without a display (Application->Unattended()) modal dialogs are not shown: message forms print
// "caption: text" (information on standard output, every other type on the error stream) and
// answer with their default button; other forms answer Cancel.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

class TTimer;

// Button kinds, in the order of the standard buttons.
enum TMsgDlgBtn : uint8_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbCustom
};
// A set of the kinds mbYes .. mbHelp, one bit per kind.
using TMsgDlgButtons = uint16_t;
constexpr TMsgDlgButtons MsgDlgButtons(std::initializer_list<TMsgDlgBtn> kinds) {
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn kind : kinds) set = static_cast<TMsgDlgButtons>(set | (1u << kind));
    return set;
}

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

struct TCustomMessageDialogButton {
    uint8_t Kind = mbOK;
    std::string Caption;  // empty: the kind's standard caption
    int32_t Value = 0;    // becomes the button's tag
    bool Default = false;
};

TCustomMessageDialogButton MakeMessageButton(uint8_t kind, std::string caption, int32_t value,
                                             bool isDefault);
TCustomMessageDialogButton StdMessageButton(uint8_t kind, int32_t value, bool isDefault);
TCustomMessageDialogButton CustomMessageButton(std::string caption, int32_t value, bool isDefault);

// The message form. Its tag holds the value of the button pressed; its modal result is the
// standard result of that button, or mrCancel for a custom button (which closes the form).
class TMessageForm : public TForm {
  public:
    explicit TMessageForm(TComponent* owner) : TForm(owner) {}
    TMsgDlgType DlgType() const { return dlgType_; }
    TButton* DefaultMessageButton() const { return defaultButton_; }
    int32_t AutoCloseDelay() const { return autoCloseDelay_; }
    void DoShow() override;
    // One tick of the automatic answer (the timer's handler).
    void AutoCloseTick(TTimer& timer);

  private:
    friend std::unique_ptr<TMessageForm> CreateMessageForm(
        const std::string&, uint8_t, const std::string&, int32_t, int32_t,
        const std::vector<TCustomMessageDialogButton>&);
    uint32_t autoCloseStart_ = 0;
    bool delayStarted_ = false;
    TButton* defaultButton_ = nullptr;
    TMsgDlgType dlgType_ = mtCustom;
    int32_t autoCloseDelay_ = 0;
};

// Builds the message form (not shown). AutoCloseDelay > 0 adds the automatic answer: after that
// many milliseconds past the first timer tick, the button whose value is AutoButtonValue is
// pressed.
std::unique_ptr<TMessageForm> CreateMessageForm(
    const std::string& msg, uint8_t dlgType, const std::string& caption, int32_t autoButtonValue,
    int32_t autoCloseDelay, const std::vector<TCustomMessageDialogButton>& buttons);

// The message box used everywhere: one standard button per kind in the set, in kind order.
int32_t ShowMessageDlg(TForm* owner, const std::string& msg, const std::string& caption,
                       TMsgDlgButtons buttons, uint8_t dlgType);

// Shows the form modally over the owner (nil: the active form) and returns its modal result.
int32_t ShowModalOver(TForm* owner, TForm& form);

// The one path of every message printed instead of shown: "caption: text" with the text's line
// breaks ("\r\n" or a lone "\r", as the message texts write them) turned into "\n", so no line
// overwrites another on a terminal; information on standard output, anything else on the error
// stream.
std::string UnattendedMessageText(const std::string& text);
void PrintUnattendedMessage(const std::string& caption, const std::string& text, bool information);
// Centres the form over the window when it is visible, keeps it inside the work area, and shows
// it modally with its position mode set to designed for the duration.
int32_t ShowModalCentered(TForm* window, TForm& form);

// The desktop less the panels: a side is trimmed where the reserved strip is more than 10
// pixels deep.
void GetWorkArea(TRect& rect);
// Resizes a normal form about its centre to at least its minimum constraints, inside the work
// area (a sizeable form is also shrunk to fit). Maximised and minimised forms are left alone.
void ResizeFormCentered(TForm& form, int32_t width, int32_t height);
// (width of "A".."Z" "a".."z" / 52, their height) in the canvas's font.
TPoint GetAveCharSize(const TCanvas& canvas);
// number * numerator / denominator rounded to the nearest: dialog units to pixels.
inline int MulDiv(int number, int numerator, int denominator) {
    return static_cast<int>((static_cast<int64_t>(number) * numerator + denominator / 2) /
                            denominator);
}

// Input dialogs; true when the user pressed OK (Value then holds the answer).
bool ShowInputQuery(TForm* owner, const std::string& caption, const std::string& prompt,
                    std::string& value);
bool InputComboQuery(TForm* owner, const std::string& caption, const std::string& prompt,
                     std::string& value, const std::vector<std::string>& items);
// The forms those dialogs show (components "Prompt", "Edit" or "Combo", "OK", "Cancel").
std::unique_ptr<TForm> CreateInputQueryForm(const std::string& caption, const std::string& prompt,
                                            const std::string& value);
std::unique_ptr<TForm> CreateInputComboForm(const std::string& caption, const std::string& prompt,
                                            const std::string& value,
                                            const std::vector<std::string>& items);

// Enables or disables controls; edits and combo boxes also take the window colour when enabled
// and the button face when disabled.
void SetControlEnabled(TControl* control, bool enabled);
void SetControlsEnabled(std::initializer_list<TControl*> controls, bool enabled);
// The system's default font character set, asked once.
TFontCharset GetDefaultCharset();
// Sets the edit's font character set to GetDefaultCharset; a missing edit raises Exception
// "エラー".
void SetEditCharset(TWinControl* edit);
void SetEditsCharset(std::initializer_list<TWinControl*> edits);

// The folder browser. Option bit 0: rooted at the desktop (else at the file system's root);
// bit 1: with an edit box. Only existing folders can be chosen.
bool BrowseForFolder(TForm* ownerWindow, const std::string& title, uint8_t options,
                     std::string& path);
bool SelectFolder(TForm* ownerWindow, const std::string& title, bool desktopRoot,
                  std::string& path);

// Registers the message form of every type and both input dialogs with the screenshot program.
void RegisterDialogScreenshots();
