// The numeric entry field of the encoder's settings pages and dialogs: a single-line edit with
// up and down arrows at its right edge.
//
// The value lives in the text. FloatValue reads the trimmed text as a decimal number (text that
// is no number reads 0), lets OnGetValue replace that number and returns it through CheckValue;
// should anything else fail, it reads MinValue. SetFloatValue clamps through CheckValue, writes
// the number in general format (up to 15 significant digits) and lets OnGetText replace the text;
// exceptions raised by either handler are contained and the value or text so far is used. Writing
// a different text fires OnChange.
//
// CheckValue tests MinValue before MaxValue, so with MinValue above MaxValue every value below
// MinValue becomes MinValue and every other one MaxValue. The default range 0 .. 0 with checking
// on holds every value at 0: a form gives MaxValue.
//
// A step (the arrows, the Up and Down keys, the mouse wheel) adds or subtracts Increment; its sign
// gives the direction of "up". With AlignValue a value off the Increment grid (by more than
// 0.00001 of a step) snaps to the next grid value in the step's direction instead. An Increment of
// 0 steps by nothing. A read-only field beeps instead; OnUpClick / OnDownClick fire after every
// step attempt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/forms/StdCtrls.h"

using TQySpinEditGetTextEvent =
    std::function<void(TObject* Sender, long double Value, std::string& Text)>;
using TQySpinEditGetValueEvent =
    std::function<void(TObject* Sender, const std::string& Text, long double& Value)>;
using TQySpinEditIsValidChar = std::function<void(TObject* Sender, char16_t Key, bool& Valid)>;

class TQySpinEdit : public TEdit {
  public:
    explicit TQySpinEdit(TComponent* owner);

    long double FloatValue() const { return GetFloatValue(); }
    long double GetFloatValue() const;
    void SetFloatValue(long double value);
    // FloatValue truncated toward zero (saturated to the 32-bit range).
    int32_t Value() const { return GetValue(); }
    int32_t GetValue() const;
    void SetValue(int32_t value) { SetFloatValue(static_cast<long double>(value)); }

    long double MinValue() const { return minValue_; }
    long double MaxValue() const { return maxValue_; }
    bool MaxMinCheck() const { return maxMinCheck_; }
    // A changed bound or switch re-clamps and rewrites the shown value.
    void SetMinValue(long double value);
    void SetMaxValue(long double value);
    void SetMaxMinCheck(bool value);
    // Stores both bounds without re-clamping, then writes CheckValue(value).
    void SetRange(long double value, long double minValue, long double maxValue);
    long double CheckValue(long double value) const;

    long double Increment() const { return increment_; }
    void SetIncrement(long double value) { increment_ = value; }
    bool AlignValue() const { return alignValue_; }
    void SetAlignValue(bool value) { alignValue_ = value; }
    // Leaving the field rewrites the text as a float when set, else as a whole number.
    bool CanFloatValue() const { return canFloatValue_; }
    void SetCanFloatValue(bool value) { canFloatValue_ = value; }
    // Typing, cutting and pasting allowed.
    bool EditorEnabled() const { return editorEnabled_; }
    void SetEditorEnabled(bool value) { editorEnabled_ = value; }
    // Entering the field (not by a left-button press) selects the whole text.
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool value) { autoSelect_ = value; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);

    virtual void UpClick();
    virtual void DownClick();
    // What the arrows do with a change request: focus the field when it can take the focus, then
    // step down for a negative delta and up for a positive one.
    void ArrowChange(int delta);
    // Whether a typed character is accepted: sign, digits, the decimal separator and control
    // characters other than Enter; then OnIsValidChar; without EditorEnabled nothing printable
    // and no backspace.
    virtual bool IsValidChar(char16_t key);
    // The least height that fits the font; a lower height is raised to it.
    int GetMinHeight() const;

    void SetBounds(int left, int top, int width, int height) override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(char16_t& key) override;
    bool WantsKey(WORD key) const override;
    bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) override;
    void DoEnter() override;
    void DoExit() override;

    TQySpinEditGetTextEvent OnGetText;
    TQySpinEditGetValueEvent OnGetValue;
    TQySpinEditIsValidChar OnIsValidChar;
    TNotifyEvent OnUpClick;
    TNotifyEvent OnDownClick;

  protected:
    virtual void DoGetText(long double value, std::string& text);
    virtual void DoGetValue(const std::string& text, long double& value) const;
    virtual void DoIsValidChar(char16_t key, bool& valid);

  private:
    long double StepResult(bool up) const;
    long double minValue_ = 0;
    long double maxValue_ = 0;
    long double increment_ = 1;
    bool maxMinCheck_ = true;
    bool alignValue_ = false;
    bool canFloatValue_ = false;
    bool editorEnabled_ = true;
    bool autoSelect_ = true;
    TAlignment alignment_ = taLeftJustify;
};

// The number in the general format the field writes: up to 15 significant digits, "." as the
// decimal separator, an exponent only where the plain form would need more digits ("1E20").
std::string FormatSpinNumber(long double value);
// The whole text (surrounding blanks removed) as a number; false when it is no number.
bool ParseSpinNumber(const std::string& text, long double& value);
