// The spin edit the encoder's forms place: an edit for a number with up and down buttons.
//
// FloatValue reads the trimmed text (through OnGetValue when set, else as a decimal number; text
// that is no number reads as MinValue) and writes the value clamped to MinValue .. MaxValue
// (when MaxValue > MinValue) as text (through OnGetText when set, else as a decimal number, whole
// unless CanFloatValue). Writing the text fires OnChange, as typing does. The Up and Down keys
// and the two buttons step by Increment; with AlignValue a value off the Increment grid steps to
// the next grid value instead. Typing accepts digits, one sign, the decimal point when
// CanFloatValue and control keys; OnIsValidChar may accept further characters.
#pragma once

#include <functional>
#include <string>

#include "platform/forms/StdCtrls.h"

class QAction;

using TQyGetTextEvent =
    std::function<void(TObject* Sender, long double Value, std::string& Text)>;
using TQyGetValueEvent =
    std::function<void(TObject* Sender, const std::string& Text, long double& Value)>;
using TQyIsValidCharEvent = std::function<void(TObject* Sender, char16_t Key, bool& Valid)>;

class TQySpinEdit : public TEdit {
  public:
    explicit TQySpinEdit(TComponent* owner);

    long double FloatValue() const;
    void SetFloatValue(long double value);
    // The value rounded to a whole number.
    int64_t Value() const;
    void SetValue(int64_t value) { SetFloatValue(static_cast<long double>(value)); }
    long double MinValue() const { return minValue_; }
    long double MaxValue() const { return maxValue_; }
    // Setting the range limits the value.
    void SetMinValue(long double value);
    void SetMaxValue(long double value);
    long double Increment() const { return increment_; }
    void SetIncrement(long double value) { increment_ = value; }
    bool AlignValue() const { return alignValue_; }
    void SetAlignValue(bool value) { alignValue_ = value; }
    bool CanFloatValue() const { return canFloatValue_; }
    void SetCanFloatValue(bool value) { canFloatValue_ = value; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);

    // One step up (direction 1) or down (-1), as the buttons do.
    void Step(int direction);

    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(char16_t& key) override;
    bool WantsKey(WORD key) const override;

    TQyGetTextEvent OnGetText;
    TQyGetValueEvent OnGetValue;
    TQyIsValidCharEvent OnIsValidChar;

  private:
    long double Clamp(long double value) const;
    long double minValue_ = 0;
    long double maxValue_ = 0;
    long double increment_ = 1;
    bool alignValue_ = false;
    bool canFloatValue_ = false;
    TAlignment alignment_ = taLeftJustify;
};
