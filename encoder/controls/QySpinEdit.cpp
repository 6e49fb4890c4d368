/*
 * Gives a single-line edit the behaviour of a number field that keeps no separate number: a read
 * parses the text, and a write clamps a number and formats it back into the text. Arrow actions,
 * the Up and Down keys and the wheel end in UpClick or DownClick, which read the value, let
 * StepResult compute the next one and store it with SetFloatValue. Typed characters are checked
 * one by one, so unfinished text may stand in the field until a step, a changed bound or DoExit
 * rewrites it.
 */
#include "encoder/controls/QySpinEdit.h"

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <charconv>
#include <climits>
#include <cmath>

#include "platform/forms/Forms.h"

namespace {

// A small filled triangle pointing up or down, for the arrows.
QIcon ArrowIcon(bool up) {
    QPixmap pixmap(9, 9);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    if (up)
        painter.drawPolygon(QPolygon({QPoint(0, 7), QPoint(8, 7), QPoint(4, 2)}));
    else
        painter.drawPolygon(QPolygon({QPoint(0, 2), QPoint(8, 2), QPoint(4, 7)}));
    return QIcon(pixmap);
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The decimal separator of the field's numbers; the interface texts are English.
constexpr char16_t kDecimalSeparator = u'.';
// A step counts as on the grid when it is this close to a multiple of the increment, in steps.
constexpr long double kGridTolerance = 0.00001L;
// The height of a window border, in pixels.
constexpr int kBorderHeight = 1;

// Keys are virtual key codes, so the letter compares as uppercase whatever the Shift state.
bool Cut(WORD key, TShiftState shift) {
    return ((shift & ssCtrl) && key == 'X') || ((shift & ssShift) && key == VK_DELETE);
}
bool Paste(WORD key, TShiftState shift) {
    return ((shift & ssCtrl) && key == 'V') || ((shift & ssShift) && key == VK_INSERT);
}

}  // namespace

std::string FormatSpinNumber(long double value) {
    if (value == 0) return "0";  // no "-0"
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    // "1e+20" -> "1E20", "1e-05" -> "1E-5".
    const size_t e = text.find('e');
    if (e == std::string::npos) return text;
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    // Drops leading zeros but keeps the last digit: "05" has its first non-zero at 1 and becomes
    // "5", while "20" stays whole.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return text.substr(0, e) + (negative ? "E-" : "E") + exponent;
}

// On failure the caller's value is left untouched. A number too large for long double also counts
// as a failure.
bool ParseSpinNumber(const std::string& text, long double& value) {
    std::string number = Trim(text);
    // Only a plain decimal number: from_chars would also take "inf" and "nan".
    if (number.empty() ||
        number.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    // from_chars takes a leading minus but no plus, so the sign is handled here. A second sign has
    // to be refused, or "--5" would be parsed as -5 and negated to 5.
    bool negative = false;
    if (number[0] == '+' || number[0] == '-') {
        negative = number[0] == '-';
        number.erase(0, 1);
    }
    if (number.empty() || number[0] == '+' || number[0] == '-') return false;
    long double parsed = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), parsed);
    // Parsing must reach the end of the text; "12-3" stops at the minus and is refused.
    if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return false;
    value = negative ? -parsed : parsed;
    return true;
}

TQySpinEdit::TQySpinEdit(TComponent* owner) : TEdit(owner) {
    // The cast is unchecked, so Widget() has to be a QLineEdit. The lambdas below hold this, so
    // the actions must not fire after the object is gone.
    auto* edit = static_cast<QLineEdit*>(Widget());
    QAction* down = edit->addAction(ArrowIcon(false), QLineEdit::TrailingPosition);
    QAction* up = edit->addAction(ArrowIcon(true), QLineEdit::TrailingPosition);
    QObject::connect(up, &QAction::triggered, [this] { ArrowChange(1); });
    QObject::connect(down, &QAction::triggered, [this] { ArrowChange(-1); });
    SetCaption("0");
}

long double TQySpinEdit::CheckValue(long double value) const {
    if (!maxMinCheck_) return value;
    if (value < minValue_) return minValue_;
    if (value > maxValue_) return maxValue_;
    return value;
}

void TQySpinEdit::DoGetText(long double value, std::string& text) {
    if (OnGetText) OnGetText(this, value, text);
}

void TQySpinEdit::DoGetValue(const std::string& text, long double& value) const {
    // The handler must not ask the field for its value: GetFloatValue calls this method and would
    // recurse without end.
    if (OnGetValue) OnGetValue(const_cast<TQySpinEdit*>(this), text, value);
}

void TQySpinEdit::DoIsValidChar(char16_t key, bool& valid) {
    if (OnIsValidChar) OnIsValidChar(this, key, valid);
}

long double TQySpinEdit::GetFloatValue() const {
    try {
        const std::string text = Text();
        long double value = 0;
        if (!ParseSpinNumber(text, value)) value = 0;
        try {
            // The handler writes straight into value, so an assignment it made before throwing
            // stays in force.
            DoGetValue(text, value);
        } catch (...) {
            // The owner's conversion failed: the number read so far stands.
        }
        return CheckValue(value);
    } catch (...) {
        return minValue_;
    }
}

void TQySpinEdit::SetFloatValue(long double value) {
    value = CheckValue(value);
    std::string text = FormatSpinNumber(value);
    try {
        // The handler receives the clamped number. If it writes something like "5 s", OnGetValue
        // has to read that back, since plain parsing yields 0 for it.
        DoGetText(value, text);
    } catch (...) {
        // The owner's conversion failed: the text so far stands.
    }
    SetCaption(text);
}

int32_t TQySpinEdit::GetValue() const {
    const long double value = std::trunc(GetFloatValue());
    // Written as a negated test so that a NaN lands here too and gives 0. Both range checks come
    // before the cast, which is undefined for values outside the 32-bit range.
    if (!(value >= INT32_MIN)) return value != value ? 0 : INT32_MIN;
    if (value > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}

void TQySpinEdit::SetMinValue(long double value) {
    // An unchanged bound returns early and leaves half-typed text alone.
    if (value == minValue_) return;
    minValue_ = value;
    SetFloatValue(GetFloatValue());
}

void TQySpinEdit::SetMaxValue(long double value) {
    if (value == maxValue_) return;
    maxValue_ = value;
    SetFloatValue(GetFloatValue());
}

void TQySpinEdit::SetMaxMinCheck(bool value) {
    if (value == maxMinCheck_) return;
    maxMinCheck_ = value;
    SetFloatValue(GetFloatValue());
}

// Writes the text once. Going from 0..10 at 8 to 20..30 at 25 with the single setters would first
// show 20, and OnChange would see it.
void TQySpinEdit::SetRange(long double value, long double minValue, long double maxValue) {
    minValue_ = minValue;
    maxValue_ = maxValue;
    SetFloatValue(value);
}

void TQySpinEdit::SetAlignment(TAlignment value) {
    alignment_ = value;
    auto* edit = static_cast<QLineEdit*>(Widget());
    edit->setAlignment(value == taCenter        ? Qt::AlignHCenter
                       : value == taRightJustify ? Qt::AlignRight
                                                 : Qt::AlignLeft);
}

long double TQySpinEdit::StepResult(bool up) const {
    const long double v = GetFloatValue();
    const long double b = std::fabs(increment_);
    // An increment of 0 has no grid: the step adds nothing.
    if (alignValue_ && b > 0) {
        // For 12 with an Increment of 5, q is 2.4 and f is 0.4, so up gives 5 * 3 = 15 and down
        // gives 5 * 2 = 10.
        const long double q = v / b;
        long double f = std::fabs(q - std::trunc(q));
        if (f > 0.5L) f = 1 - f;  // distance to the nearest multiple, in steps
        // Division leaves rounding noise: a quotient of 2.999999 folds to 0.000001 and counts as
        // on the grid, so a full step follows instead of a tiny correction.
        if (f > kGridTolerance) {
            if (up) return b * (increment_ > 0 ? std::ceil(q) : std::trunc(q));
            return b * (increment_ >= 0 ? std::trunc(q) : std::floor(q));
        }
    }
    // The result may lie outside the range; SetFloatValue clamps it.
    return up ? v + increment_ : v - increment_;
}

void TQySpinEdit::UpClick() {
    if (ReadOnly()) {
        MessageBeep(MB_OK);
    } else {
        SetFloatValue(StepResult(true));
        SelectAll();
    }
    // Runs after the write, so a handler reads the stepped value.
    if (OnUpClick) OnUpClick(this);
}

void TQySpinEdit::DownClick() {
    if (ReadOnly()) {
        MessageBeep(MB_OK);
    } else {
        SetFloatValue(StepResult(false));
        SelectAll();
    }
    if (OnDownClick) OnDownClick(this);
}

// Just the sign of delta counts: 5 makes one step, 0 none. Focus is taken first, so the step's
// SelectAll comes last.
void TQySpinEdit::ArrowChange(int delta) {
    if (CanFocus()) SetFocus();
    if (delta < 0)
        DownClick();
    else if (delta > 0)
        UpClick();
}

bool TQySpinEdit::IsValidChar(char16_t key) {
    bool valid = key == kDecimalSeparator || key == u'+' || key == u'-' ||
                 (key >= u'0' && key <= u'9') || (key < 0x20 && key != u'\r');
    DoIsValidChar(key, valid);
    // Comes after the handler, so OnIsValidChar cannot readmit typing while the editor is
    // disabled. Other control characters, such as the one from Ctrl+C, still pass.
    if (!editorEnabled_ && (key == u'\b' || key >= 0x20)) valid = false;
    return valid;
}

int TQySpinEdit::GetMinHeight() const {
    const int fontHeight = QFontMetrics(Widget()->font()).height();
    const int systemHeight = QFontMetrics(QGuiApplication::font()).height();
    // With a field font 16 pixels high and an application font of 13, this is 4 + 16 + 3 + 2 = 25.
    return 4 * kBorderHeight + fontHeight + std::min(fontHeight, systemHeight) / 4 + 2;
}

void TQySpinEdit::SetBounds(int left, int top, int width, int height) {
    TEdit::SetBounds(left, top, width, std::max(height, GetMinHeight()));
}

void TQySpinEdit::KeyDown(WORD& key, TShiftState shift) {
    if (key == VK_UP || key == VK_DOWN) {
        if (key == VK_UP)
            UpClick();
        else
            DownClick();
        // A zeroed key marks the press as used up; the base class does not see it.
        key = 0;
        return;
    }
    if ((Cut(key, shift) || Paste(key, shift)) && (!editorEnabled_ || ReadOnly())) {
        key = 0;
        return;
    }
    TEdit::KeyDown(key, shift);
}

void TQySpinEdit::KeyPress(char16_t& key) {
    // Enter that presses the form's default button never reaches a field as a character.
    const TForm* form = GetParentForm();
    const bool dialogEnter = key == u'\r' && form && form->DefaultButton();
    // Without a default button, Enter goes through IsValidChar, which refuses it unless
    // OnIsValidChar admits it.
    if (!dialogEnter && !IsValidChar(key)) {
        key = 0;
        MessageBeep(MB_OK);
        return;
    }
    TEdit::KeyPress(key);
}

bool TQySpinEdit::WantsKey(WORD key) const { return key == VK_UP || key == VK_DOWN; }

bool TQySpinEdit::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
    if (TEdit::DoMouseWheel(shift, wheelDelta, mousePos)) return true;
    // A read-only field stays silent here, with no beep and no click event, unlike with the keys
    // and arrows. One wheel event makes one step, however large wheelDelta is.
    if (!ReadOnly()) {
        if (wheelDelta < 0)
            DownClick();
        else if (wheelDelta > 0)
            UpClick();
    }
    return true;
}

void TQySpinEdit::DoEnter() {
    // With the left button held, the click itself places the caret, so the text is not selected.
    if (autoSelect_ && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) SelectAll();
    TEdit::DoEnter();
}

void TQySpinEdit::DoExit() {
    // In a 0..10 range, "3.7" becomes "3" when canFloatValue_ is off, and text that is no number
    // becomes "0". The rewrite precedes the base call, so exit handling there finds the final
    // text.
    if (canFloatValue_)
        SetFloatValue(GetFloatValue());
    else
        SetValue(GetValue());
    TEdit::DoExit();
}
