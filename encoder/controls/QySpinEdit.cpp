#include "encoder/controls/QySpinEdit.h"

#include <QAction>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A small filled triangle pointing up or down, for the step buttons.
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
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

TQySpinEdit::TQySpinEdit(TComponent* owner) : TEdit(owner) {
    auto* edit = static_cast<QLineEdit*>(Widget());
    QAction* down = edit->addAction(ArrowIcon(false), QLineEdit::TrailingPosition);
    QAction* up = edit->addAction(ArrowIcon(true), QLineEdit::TrailingPosition);
    QObject::connect(up, &QAction::triggered, [this] { Step(1); });
    QObject::connect(down, &QAction::triggered, [this] { Step(-1); });
    SetCaption("0");
}

long double TQySpinEdit::Clamp(long double value) const {
    if (maxValue_ > minValue_) {
        if (value < minValue_) return minValue_;
        if (value > maxValue_) return maxValue_;
    }
    return value;
}

long double TQySpinEdit::FloatValue() const {
    const std::string text = Trim(Text());
    long double value = minValue_;
    if (OnGetValue) {
        OnGetValue(const_cast<TQySpinEdit*>(this), text, value);
        return value;
    }
    char* end = nullptr;
    const long double parsed = std::strtold(text.c_str(), &end);
    if (!text.empty() && end != nullptr && *end == '\0') value = parsed;
    return value;
}

void TQySpinEdit::SetFloatValue(long double value) {
    value = Clamp(value);
    std::string text;
    if (OnGetText) {
        OnGetText(this, value, text);
    } else if (canFloatValue_) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15Lg", value);
        text = buffer;
    } else {
        text = std::to_string(std::llround(static_cast<double>(value)));
    }
    SetCaption(text);
}

int64_t TQySpinEdit::Value() const { return std::llround(static_cast<double>(FloatValue())); }

void TQySpinEdit::SetMinValue(long double value) {
    minValue_ = value;
    SetFloatValue(FloatValue());
}

void TQySpinEdit::SetMaxValue(long double value) {
    maxValue_ = value;
    SetFloatValue(FloatValue());
}

void TQySpinEdit::SetAlignment(TAlignment value) {
    alignment_ = value;
    auto* edit = static_cast<QLineEdit*>(Widget());
    edit->setAlignment(value == taCenter        ? Qt::AlignHCenter
                       : value == taRightJustify ? Qt::AlignRight
                                                 : Qt::AlignLeft);
}

void TQySpinEdit::Step(int direction) {
    const long double value = FloatValue();
    long double next = value + direction * increment_;
    if (alignValue_ && increment_ > 0) {
        const long double grid = value / increment_;
        if (grid != std::floor(grid))
            next = (direction > 0 ? std::ceil(grid) : std::floor(grid)) * increment_;
    }
    SetFloatValue(next);
}

void TQySpinEdit::KeyDown(WORD& key, TShiftState shift) {
    TEdit::KeyDown(key, shift);
    if (key == VK_UP || key == VK_DOWN) {
        Step(key == VK_UP ? 1 : -1);
        key = 0;
    }
}

void TQySpinEdit::KeyPress(char16_t& key) {
    bool valid = key < 0x20 || (key >= u'0' && key <= u'9') || key == u'-' || key == u'+' ||
                 (canFloatValue_ && key == u'.');
    if (!valid && OnIsValidChar) OnIsValidChar(this, key, valid);
    if (!valid) {
        key = 0;
        return;
    }
    TEdit::KeyPress(key);
}

bool TQySpinEdit::WantsKey(WORD key) const { return key == VK_UP || key == VK_DOWN; }
