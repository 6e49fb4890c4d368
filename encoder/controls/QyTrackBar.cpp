/*
 * Wraps a Qt slider as a form control whose fields, not the widget, hold the true state. Setters
 * store a value and push it to the slider; changes that affect its style go through RecreateWnd,
 * which pushes everything again. In the other direction, slider signals reach UserScrolled, which
 * takes over the position and fires the events. The sending_ flag separates the two paths: it is
 * set around each range or value push, so that the program's own changes do not come back as a
 * user's scroll. Painting asks the bar for the selection each time.
 */
#include "encoder/controls/QyTrackBar.h"

#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

#include "platform/forms/Forms.h"

// The slider first paints its parent's background behind the channel and the ticks, so the bar
// sits seamlessly on a themed page (gradients and textures line up with the parent's own); with
// the focus, a focus rectangle keeps the outermost pixel ring. The style then draws the bar, and
// the selection range goes inside the groove last.
class QyTrackBarSlider : public QSlider {
  public:
    // Set by the bar's constructor and cleared by its destructor; while it is null, paintEvent
    // draws no selection.
    TQyTrackBar* owner = nullptr;
    // Carries the scroll code from actionTriggered to the valueChanged that follows it.
    int pendingCode = tbTrack;

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (const QWidget* parent = parentWidget()) {
            // This painter must end with the block, because QSlider::paintEvent opens its own on
            // the same widget.
            QPainter painter(this);
            const bool focusRect = hasFocus();
            const QRect area = focusRect ? rect().adjusted(1, 1, -1, -1) : rect();
            // The parent's brush in the parent's coordinates.
            painter.setBrushOrigin(-pos());
            painter.fillRect(area, parent->palette().brush(parent->backgroundRole()));
            if (focusRect) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                focus.backgroundColor = parent->palette().color(parent->backgroundRole());
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
            }
        }
        QSlider::paintEvent(event);
        if (!owner || !owner->SelectionShown()) return;
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const bool horizontal = orientation() == Qt::Horizontal;
        // The handle's leading edge travels the groove less one handle length, so that is the span
        // values map onto.
        const int span = horizontal ? groove.width() - handle.width()
                                    : groove.height() - handle.height();
        // Gives the handle's centre for a value, counted from the groove's start. With range
        // 0..10, a span of 100 and a handle 10 wide, value 3 gives 30 + 5 = 35. upsideDown mirrors
        // the result just as the style mirrors the handle.
        auto at = [&](int value) {
            return QStyle::sliderPositionFromValue(minimum(), maximum(), value, std::max(span, 0),
                                                   option.upsideDown) +
                   (horizontal ? handle.width() : handle.height()) / 2;
        };
        // The ends are stored unclamped, so they are brought into the range here; otherwise the
        // band could leave the groove.
        const int a = at(std::clamp(owner->SelStart(), minimum(), maximum()));
        const int b = at(std::clamp(owner->SelEnd(), minimum(), maximum()));
        QPainter painter(this);
        const QColor band = palette().color(QPalette::Highlight);
        if (horizontal) {
            const int y = groove.center().y();
            // Either end may be the larger, through a reversed selection or a mirrored slider,
            // hence min and abs. The +1 includes both end pixels: 35 and 65 give a band 31 wide,
            // and equal ends still give one pixel.
            painter.fillRect(QRect(groove.left() + std::min(a, b), y - 2, std::abs(b - a) + 1, 5),
                             band);
        } else {
            const int x = groove.center().x();
            painter.fillRect(QRect(x - 2, groove.top() + std::min(a, b), 5, std::abs(b - a) + 1),
                             band);
        }
    }
};

namespace {

// QSlider starts out vertical; this matches the bar's default of trHorizontal.
QyTrackBarSlider* NewSlider() {
    auto* slider = new QyTrackBarSlider();
    slider->setOrientation(Qt::Horizontal);
    return slider;
}

// Windows' automatic ticks stop above this range; the bar would otherwise draw a solid smear.
constexpr int kAutoTickRange = 10000;

}  // namespace

TQyTrackBar::TQyTrackBar(TComponent* owner)
    : TWinControl(owner, NewSlider()), slider_(static_cast<QyTrackBarSlider*>(Widget())) {
    slider_->owner = this;
    SetBounds(0, 0, 150, 45);
    // Qt emits actionTriggered before the value changes, so the code noted here is ready when
    // valueChanged runs. Add actions raise the value and map to the Down codes, Sub actions to the
    // Up codes.
    QObject::connect(slider_, &QAbstractSlider::actionTriggered, [this](int action) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: slider_->pendingCode = tbLineDown; break;
            case QAbstractSlider::SliderSingleStepSub: slider_->pendingCode = tbLineUp; break;
            case QAbstractSlider::SliderPageStepAdd: slider_->pendingCode = tbPageDown; break;
            case QAbstractSlider::SliderPageStepSub: slider_->pendingCode = tbPageUp; break;
            case QAbstractSlider::SliderToMinimum: slider_->pendingCode = tbTop; break;
            case QAbstractSlider::SliderToMaximum: slider_->pendingCode = tbBottom; break;
            default: slider_->pendingCode = tbTrack; break;
        }
    });
    QObject::connect(slider_, &QAbstractSlider::valueChanged, [this](int value) {
        // A push from the program; the setter that made it fires OnChange itself.
        if (sending_) return;
        const int code = slider_->pendingCode;
        // Reset at once, so that a later change without an action of its own is reported as
        // tbTrack.
        slider_->pendingCode = tbTrack;
        UserScrolled(value, code);
    });
    // Letting go of the handle reports the final value once more: OnChange, OnScroll with
    // tbPosition, then OnScroll with tbEndScroll.
    QObject::connect(slider_, &QAbstractSlider::sliderReleased, [this] {
        UserScrolled(slider_->value(), tbPosition);
        Scroll(tbEndScroll);
    });
    // Replaces Qt's own defaults, such as its 0..99 range, with the fields' values. The counter is
    // then cleared, so this first pass does not count as a rebuild.
    RecreateWnd();
    recreateCount_ = 0;
}

TQyTrackBar::~TQyTrackBar() {
    // The base class is destroyed after this body, so the slider may still exist for a while and
    // must not call back into a half-destroyed bar.
    slider_->owner = nullptr;
    sending_ = true;  // no notifications while the widget goes
}

// Both answers are cached: RecreateWnd works out the tick flag, SendSelection the selection flag.
bool TQyTrackBar::TicksShown() const { return ticksShown_; }
bool TQyTrackBar::SelectionShown() const { return selectionShown_; }

// Rebuilds the window from the properties, in the order the control takes them: thumb length,
// line size, page size, range, selection, position, tick frequency.
void TQyTrackBar::RecreateWnd() {
    // The same QSlider stays in use and is only set up again. It reads nothing but the fields, so
    // callers must store new values first.
    ++recreateCount_;
    sending_ = true;
    slider_->setOrientation(orientation_ == trHorizontal ? Qt::Horizontal : Qt::Vertical);
    // The 64-bit subtraction keeps a range such as -1..2147483647 from overflowing. 0..10000 still
    // gets ticks, 0..10001 does not; tsNone and tsManual show none.
    ticksShown_ = tickStyle_ == tsAuto && static_cast<int64_t>(max_) - min_ <= kAutoTickRange;
    if (!ticksShown_) {
        slider_->setTickPosition(QSlider::NoTicks);
    } else {
        switch (tickMarks_) {
            case tmBottomRight: slider_->setTickPosition(QSlider::TicksBelow); break;
            case tmTopLeft: slider_->setTickPosition(QSlider::TicksAbove); break;
            case tmBoth: slider_->setTickPosition(QSlider::TicksBothSides); break;
        }
    }
    slider_->setSingleStep(lineSize_);
    slider_->setPageStep(pageSize_);
    slider_->setRange(min_, max_);
    sending_ = false;
    SendSelection();
    sending_ = true;
    // Must follow setRange, because the slider bounds a value to its current range: 15000 sent
    // while the range is still 0..10 would end up as 10.
    slider_->setValue(position_);
    slider_->setTickInterval(frequency_);
    slider_->setStyleSheet(sliderVisible_ ? QString()
                                          : QStringLiteral("QSlider::handle { width: 0px; "
                                                           "height: 0px; border: none; }"));
    sending_ = false;
    slider_->update();
}

// The one way for the program to change position or range. The inner max keeps the clamp's bounds
// in order, which std::clamp requires. Changed comes last, when fields and slider agree, so a
// handler may read or set the bar again. With Position 8, setting Max to 5 moves it to 5 and fires
// OnChange once.
void TQyTrackBar::SetPositionMinMax(int position, int min, int max) {
    position = std::clamp(position, min, std::max(min, max));
    if (tickStyle_ == tsAuto) {
        const bool wasAuto = static_cast<int64_t>(max_) - min_ <= kAutoTickRange;
        const bool nowAuto = static_cast<int64_t>(max) - min <= kAutoTickRange;
        // Crossing the tick limit turns the ticks on or off, which takes a full rebuild instead of
        // a plain range push.
        if (wasAuto != nowAuto) {
            min_ = min;
            max_ = max;
            const bool changed = position != position_;
            position_ = position;
            RecreateWnd();
            if (changed) Changed();
            return;
        }
    }
    if (min != min_ || max != max_) {
        min_ = min;
        max_ = max;
        // Narrowing the range can make the slider move its own value and signal it; the flag hides
        // that.
        sending_ = true;
        slider_->setRange(min_, max_);
        sending_ = false;
        SendSelection();
    }
    if (position != position_) {
        position_ = position;
        sending_ = true;
        slider_->setValue(position_);
        sending_ = false;
        Changed();
    }
}

void TQyTrackBar::SetPosition(int value) { SetPositionMinMax(value, min_, max_); }

void TQyTrackBar::SetMin(int value) {
    // Min equal to Max is allowed and leaves a single position.
    if (value > max_) return;
    SetPositionMinMax(position_, value, max_);
}

void TQyTrackBar::SetMax(int value) {
    if (value < min_) return;
    SetPositionMinMax(position_, min_, value);
}

// The slider itself knows nothing of the selection: this refreshes the flag and asks for a
// repaint, and paintEvent reads the ends.
void TQyTrackBar::SendSelection() {
    selectionShown_ = selRangeVisible_ && !(selStart_ == 0 && selEnd_ == 0);
    slider_->update();
}

void TQyTrackBar::SetSelStart(int value) {
    if (value == selStart_) return;
    // Not limited to Min..Max: 15 with Max 10 is drawn at the end of the groove, and shows at its
    // true place once Max grows.
    selStart_ = value;
    SendSelection();
}

void TQyTrackBar::SetSelEnd(int value) {
    if (value == selEnd_) return;
    selEnd_ = value;
    SendSelection();
}

void TQyTrackBar::SetLineSize(int value) {
    lineSize_ = value;
    slider_->setSingleStep(value);
}

void TQyTrackBar::SetPageSize(int value) {
    pageSize_ = value;
    slider_->setPageStep(value);
}

void TQyTrackBar::SetFrequency(int value) {
    frequency_ = value;
    slider_->setTickInterval(value);
}

void TQyTrackBar::SetThumbLength(int value) {
    thumbLength_ = value;
    slider_->update();
}

void TQyTrackBar::SetOrientation(TTrackBarOrientation value) {
    if (value == orientation_) return;
    orientation_ = value;
    // Height and Width are swapped on purpose, so the bar turns about its top left corner: 150 by
    // 45 becomes 45 by 150.
    SetBounds(Left(), Top(), Height(), Width());
    RecreateWnd();
}

void TQyTrackBar::SetTickMarks(TTickMark value) {
    if (value == tickMarks_) return;
    tickMarks_ = value;
    RecreateWnd();
}

void TQyTrackBar::SetTickStyle(TTickStyle value) {
    if (value == tickStyle_) return;
    tickStyle_ = value;
    RecreateWnd();
}

void TQyTrackBar::SetSliderVisible(bool value) {
    if (value == sliderVisible_) return;
    sliderVisible_ = value;
    RecreateWnd();
}

void TQyTrackBar::SetSelRangeVisible(bool value) {
    if (value == selRangeVisible_) return;
    selRangeVisible_ = value;
    RecreateWnd();
}

void TQyTrackBar::Changed() {
    if (OnChange) OnChange(this);
}

void TQyTrackBar::Scroll(int scrollCode) {
    // Keeps the cast below within the enum's values.
    if (scrollCode < tbLineUp || scrollCode > tbEndScroll) return;
    if (OnScroll) OnScroll(this, static_cast<TTrackBarScrollCode>(scrollCode));
}

// Runs inside a Qt signal, and exceptions must not pass through Qt's signal delivery, so they end
// here at the application's handler. If OnChange throws, OnScroll is skipped, but the new position
// stays.
void TQyTrackBar::UserScrolled(int newPosition, int scrollCode) {
    try {
        position_ = std::clamp(newPosition, min_, max_);
        Changed();
        Scroll(scrollCode);
    } catch (...) {
        Application->HandleException(this);
    }
}

// These are the keys that move a slider: arrows, Page Up and Page Down, Home and End.
bool TQyTrackBar::WantsKey(WORD key) const {
    return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN ||
           key == VK_PRIOR || key == VK_NEXT || key == VK_HOME || key == VK_END;
}
