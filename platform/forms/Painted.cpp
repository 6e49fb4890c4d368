// The painted controls: speed button, gauge and the preview paint box.
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "platform/forms/Buttons.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/FormsLocal.h"
#include "platform/forms/Gauges.h"

using namespace forms_local;

namespace {

// The canvas may be null: a control calls this while initialising its base, before its own members
// exist. TDXPaintBox fills in its canvas_ afterwards.
PaintWidget* NewCanvasPaintWidget(TCanvas* canvas = nullptr) {
    auto* widget = new PaintWidget(false);
    widget->canvas = canvas;
    return widget;
}

// The cast holds only for controls whose widget came from NewCanvasPaintWidget.
void Bind(TControl* control) { static_cast<PaintWidget*>(control->Widget())->control = control; }

}  // namespace

// ---- TSpeedButton -----------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner, NewCanvasPaintWidget()) {
    Bind(this);
    SetBounds(0, 0, 23, 22);
}

void TSpeedButton::SetCaption(std::string caption) {
    TControl::SetCaption(std::move(caption));
    Invalidate();
}

// Keeps at most one button of a group down among the children of one parent, and at least one
// unless allowAllUp_ is set. With A down and B up in group 1, A.SetDown(false) finds no other
// button down and returns; B.SetDown(true) puts B down and then releases A. A request outside a
// group (index 0) is treated as false.
void TSpeedButton::SetDown(bool value) {
    if (groupIndex_ == 0) value = false;
    if (value == down_) return;
    if (!value && !allowAllUp_) {
        // The last button down in a group stays down unless the group allows all up.
        bool otherDown = false;
        if (Parent())
            for (int i = 0; i < Parent()->ControlCount(); ++i) {
                auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
                if (b && b != this && b->groupIndex_ == groupIndex_ && b->down_) otherDown = true;
            }
        if (!otherDown) return;
    }
    down_ = value;
    if (down_ && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i) {
            auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
            if (b && b != this && b->groupIndex_ == groupIndex_ && b->down_) {
                // Written directly, without the last-button check of SetDown, because this button
                // has already taken over.
                b->down_ = false;
                b->Invalidate();
            }
        }
    Invalidate();
}

void TSpeedButton::SetFlat(bool value) {
    flat_ = value;
    Invalidate();
}

void TSpeedButton::SetGlyph(const QImage& glyph) {
    glyph_ = glyph;
    Invalidate();
}

// The state changes before TControl::Click, so whatever that runs sees the new Down. Clicking a
// button that must stay down still counts as a click.
void TSpeedButton::Click() {
    if (groupIndex_ != 0) {
        if (!down_)
            SetDown(true);
        else if (allowAllUp_)
            SetDown(false);
    }
    TControl::Click();
}

// pressed_ affects only the drawing, and only for the left button on an enabled control. Down
// itself changes in Click.
void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbLeft && Enabled()) {
        pressed_ = true;
        Invalidate();
    }
    TControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    pressed_ = false;
    Invalidate();
    TControl::MouseUp(button, shift, x, y);
}

void TSpeedButton::Paint(TCanvas& canvas) {
    QPainter* p = canvas.Painter();
    if (!p) return;
    QStyleOptionButton option;
    option.initFrom(Widget());
    option.rect = QRect(0, 0, Width(), Height());
    option.state |= (down_ || pressed_) ? QStyle::State_Sunken : QStyle::State_Raised;
    // A flat button gets its bevel only while down or pressed; otherwise just the glyph and
    // caption are drawn.
    if (!flat_ || down_ || pressed_)
        Widget()->style()->drawControl(QStyle::CE_PushButtonBevel, &option, p, Widget());
    // Moves the glyph and caption one pixel right and down so that the button looks pushed in.
    const int shift = (down_ || pressed_) ? 1 : 0;
    int textLeft = 0;
    if (!glyph_.isNull()) {
        // A glyph alone is centred: 16 pixels wide in a 23 pixel button, it starts at 3. With a
        // caption it starts at 4, and the text is centred in what remains to the right of pixel
        // 20.
        const int gx = Caption().empty() ? (Width() - glyph_.width()) / 2 : 4;
        p->drawImage(gx + shift, (Height() - glyph_.height()) / 2 + shift, glyph_);
        textLeft = gx + glyph_.width();
    }
    if (!Caption().empty()) {
        canvas.Font.Assign(Font());
        if (!Enabled()) canvas.Font.SetColor(clGrayText);
        TRect r = Rect(textLeft + shift, shift, Width() + shift, Height() + shift);
        canvas.DrawText(Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// ---- TGauge -----------------------------------------------------------------------------------

TGauge::TGauge(TComponent* owner) : TControl(owner, NewCanvasPaintWidget()) {
    Bind(this);
    SetBounds(0, 0, 100, 100);
}

// Raises the maximum when needed, because the clamp in SetProgress requires min <= max. With a
// range of 0 to 100, SetMinValue(150) makes both ends 150 and the progress 150. SetMaxValue
// mirrors this by lowering the minimum.
void TGauge::SetMinValue(int value) {
    minValue_ = value;
    maxValue_ = std::max(maxValue_, minValue_);
    SetProgress(progress_);
}

void TGauge::SetMaxValue(int value) {
    maxValue_ = value;
    minValue_ = std::min(maxValue_, minValue_);
    SetProgress(progress_);
}

void TGauge::SetProgress(int value) {
    const int clamped = std::clamp(value, minValue_, maxValue_);
    if (clamped == progress_) return;
    progress_ = clamped;
    Invalidate();
}

// Works in 64 bits, since the span of two ints and the product with 100 can overflow an int. The
// result is truncated: 2 of a range 0 to 3 gives 200 / 3 = 66. An empty range gives 0 instead of
// dividing by zero.
int TGauge::PercentDone() const {
    const int64_t range = static_cast<int64_t>(maxValue_) - minValue_;
    if (range <= 0) return 0;
    return static_cast<int>((static_cast<int64_t>(progress_) - minValue_) * 100 / range);
}

void TGauge::SetKind(TGaugeKind kind) {
    kind_ = kind;
    Invalidate();
}
void TGauge::SetForeColor(TColor color) {
    foreColor_ = color;
    Invalidate();
}
void TGauge::SetBackColor(TColor color) {
    backColor_ = color;
    Invalidate();
}
void TGauge::SetShowText(bool value) {
    showText_ = value;
    Invalidate();
}

void TGauge::Paint(TCanvas& canvas) {
    const TRect r = ClientRect();
    canvas.Pen.Color = clBlack;
    canvas.Brush.Color = backColor_;
    canvas.Rectangle(r);
    // Leaves the one-pixel frame uncovered. In a gauge 100 wide the bar has 98 pixels, so progress
    // 50 of 0 to 100 fills 98 * 50 / 100 = 49. A vertical bar grows up from the bottom.
    const TRect inner = Rect(1, 1, r.Right - 1, r.Bottom - 1);
    const int64_t range = static_cast<int64_t>(maxValue_) - minValue_;
    const int64_t done = range > 0 ? static_cast<int64_t>(progress_) - minValue_ : 0;
    canvas.Brush.Color = foreColor_;
    if (kind_ == gkHorizontalBar && range > 0) {
        canvas.FillRect(Rect(inner.Left, inner.Top,
                             inner.Left + static_cast<int>(inner.Width() * done / range),
                             inner.Bottom));
    } else if (kind_ == gkVerticalBar && range > 0) {
        canvas.FillRect(Rect(inner.Left,
                             inner.Bottom - static_cast<int>(inner.Height() * done / range),
                             inner.Right, inner.Bottom));
    }
    if (showText_) {
        canvas.Font.Assign(Font());
        canvas.Font.SetColor(kind_ == gkText ? clBlack : clGray);
        TRect text = r;
        canvas.DrawText(Format("%d%%", {PercentDone()}), text,
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

// ---- TDXPaintBox ------------------------------------------------------------------------------

TDXPaintBox::TDXPaintBox(TComponent* owner) : TControl(owner, NewCanvasPaintWidget()) {
    Bind(this);
    static_cast<PaintWidget*>(Widget())->canvas = &canvas_;
    // Tells Qt not to erase the background first, which holds only as long as Paint fills the
    // whole client area itself.
    static_cast<PaintWidget*>(Widget())->setAttribute(Qt::WA_OpaquePaintEvent, true);
    SetBounds(0, 0, 105, 105);
}

void TDXPaintBox::SetPicture(const QImage& picture) {
    picture_ = picture.convertToFormat(QImage::Format_RGB32);
    Invalidate();
}

// Copies rows stored as blue, green, red, with a fourth byte skipped at 32 bits. Row y starts at
// rows + y * pitch, so pitch must include any row padding, and a negative pitch reads bottom-up
// data when rows points at the top line. The caller must supply width pixels in each of height
// rows.
void TDXPaintBox::SetPictureBGR(int width, int height, int bitCount, const uint8_t* rows,
                                std::ptrdiff_t pitch) {
    if (bitCount != 24 && bitCount != 32)
        throw EInvalidOperation(Format("Unsupported picture depth %d", {bitCount}));
    QImage image(std::max(0, width), std::max(0, height), QImage::Format_RGB32);
    const int bytes = bitCount / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = rows + y * pitch;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, src += bytes) dst[x] = qRgb(src[2], src[1], src[0]);
    }
    // Replaced only once the copy is complete; an unsupported depth throws earlier and leaves the
    // old picture in place.
    picture_ = std::move(image);
    Invalidate();
}

// Keeps the picture's size and recolours its pixels; with no picture there is nothing to fill.
void TDXPaintBox::ClearPicture(TColor color) {
    picture_.fill(ToQColor(color));
    Invalidate();
}

// Zero in either direction means the picture's own size in that direction. PictureRect reads these
// only when stretching is off.
void TDXPaintBox::SetViewSize(int width, int height) {
    viewWidth_ = std::max(0, width);
    viewHeight_ = std::max(0, height);
    Invalidate();
}

void TDXPaintBox::SetStretch(bool value) {
    stretch_ = value;
    Invalidate();
}

void TDXPaintBox::SetKeepAspect(bool value) {
    keepAspect_ = value;
    Invalidate();
}

TRect TDXPaintBox::PictureRect() const {
    if (picture_.isNull()) return {};
    if (stretch_) {
        if (!keepAspect_) return ClientRect();
        // Largest box of the picture's proportions that fits, centred.
        const int64_t pw = picture_.width(), ph = picture_.height();
        // Tries the full width first and falls back to the full height. A 640x480 picture in a
        // 105x105 box gets 105 by 105 * 480 / 640 = 78; a 480x640 one would need a height of 140,
        // so it becomes 78 by 105.
        int w = Width(), h = static_cast<int>(Width() * ph / pw);
        if (h > Height()) {
            h = Height();
            w = static_cast<int>(Height() * pw / ph);
        }
        return Bounds((Width() - w) / 2, (Height() - h) / 2, w, h);
    }
    const int w = viewWidth_ > 0 ? viewWidth_ : picture_.width();
    const int h = viewHeight_ > 0 ? viewHeight_ : picture_.height();
    // A picture larger than the box gets a negative origin, so its middle part is what shows.
    return Bounds((Width() - w) / 2, (Height() - h) / 2, w, h);
}

// The black fill covers whatever the picture leaves free, or the whole box without one. OnPaint
// comes last so that its drawing lies on top.
void TDXPaintBox::Paint(TCanvas& canvas) {
    canvas.Brush.Color = clBlack;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(ClientRect());
    if (!picture_.isNull()) canvas.StretchDraw(PictureRect(), picture_);
    if (OnPaint) OnPaint(this);
}
