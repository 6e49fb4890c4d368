/*
 * Implements the simple visual controls, the timer and the notebook on top of Qt. The setters of
 * the panel and image store a value and call Invalidate, leaving all drawing to Paint, which works
 * only from the stored state. The timer funnels every change through Update, and the notebook
 * funnels page changes through SetPageIndex, so the running QTimer and the visible page stay in
 * step with the fields.
 */
#include "platform/forms/ExtCtrls.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "platform/forms/FormsLocal.h"

using namespace forms_local;

namespace {

PaintWidget* NewControlPaintWidget(bool opaque) { return new PaintWidget(opaque); }

// The cast is unchecked: pass only widgets made by NewControlPaintWidget. The notebook's plain
// QWidget is not one of them.
PaintWidget* AsPaintWidget(QWidget* widget) { return static_cast<PaintWidget*>(widget); }

}  // namespace

// ---- TPanel -----------------------------------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TWinControl(owner, NewControlPaintWidget(true)) {
    AsPaintWidget(Widget())->control = this;
    SetTabStop(false);
    // Keeps a mouse click from giving the panel the focus as well, not just the Tab key.
    Widget()->setFocusPolicy(Qt::NoFocus);
    SetBounds(0, 0, 185, 41);
}

void TPanel::SetCaption(std::string caption) {
    TControl::SetCaption(std::move(caption));
    Invalidate();
}

void TPanel::SetBevelOuter(TPanelBevel bevel) {
    bevelOuter_ = bevel;
    Invalidate();
}

void TPanel::Paint(TCanvas& canvas) {
    const TRect r = ClientRect();
    canvas.Brush.Color = Color();
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(r);
    // Two strokes make the frame. On a raised 185 by 41 panel white runs from (0, 40) up to (0, 0)
    // and across to (184, 0); the shadow colour then continues from that corner to (184, 40) and
    // back to (0, 40). A lowered bevel swaps the colours.
    if (bevelOuter_ != bvNone) {
        const TColor light = clWhite;
        const TColor dark = clBtnShadow;
        canvas.Pen.Color = bevelOuter_ == bvRaised ? light : dark;
        canvas.MoveTo(0, r.Bottom - 1);
        canvas.LineTo(0, 0);
        canvas.LineTo(r.Right - 1, 0);
        canvas.Pen.Color = bevelOuter_ == bvRaised ? dark : light;
        canvas.LineTo(r.Right - 1, r.Bottom - 1);
        canvas.LineTo(0, r.Bottom - 1);
    }
    if (!Caption().empty()) {
        canvas.Font.Assign(Font());
        TRect text = r;
        canvas.DrawText(Caption(), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// ---- system icons -----------------------------------------------------------------------------

QImage SystemIconImage(TSystemIcon icon) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before drawing. siNone returns this
    // clear 32 x 32 picture, not a null one.
    image.fill(Qt::transparent);
    if (icon == siNone) return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    QString symbol;
    switch (icon) {
        case siExclamation:
            fill = QColor(0xF2, 0xC2, 0x00);
            symbol = QStringLiteral("!");
            break;
        case siHand:
            fill = QColor(0xD0, 0x21, 0x1B);
            symbol = QStringLiteral("\u00D7");
            break;
        case siAsterisk:
            fill = QColor(0x1F, 0x5F, 0xC8);
            symbol = QStringLiteral("i");
            break;
        case siQuestion:
            fill = QColor(0x1F, 0x5F, 0xC8);
            symbol = QStringLiteral("?");
            break;
        case siNone:
            break;
    }
    p.setPen(QPen(fill.darker(140), 1.5));
    p.setBrush(fill);
    if (icon == siExclamation) {
        QPainterPath triangle;
        triangle.moveTo(16, 2);
        triangle.lineTo(30.5, 29);
        triangle.lineTo(1.5, 29);
        triangle.closeSubpath();
        p.drawPath(triangle);
    } else {
        // The 1.5 inset leaves room for the outline: half the pen width is 0.75, so it stays
        // within 0.75 to 31.25.
        p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(icon == siHand ? 26 : 20);
    p.setFont(font);
    p.setPen(icon == siExclamation ? Qt::black : Qt::white);
    // The triangle is widest at its foot, so its symbol is centred in a lower box, around y = 19
    // and not 16.
    const QRect box = icon == siExclamation ? QRect(0, 8, 32, 22) : QRect(0, 0, 32, 32);
    p.drawText(box, Qt::AlignCenter, symbol);
    return image;
}

// ---- TImage -----------------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TControl(owner, NewControlPaintWidget(false)) {
    AsPaintWidget(Widget())->control = this;
    SetBounds(0, 0, 105, 105);
}

void TImage::SetPicture(const QImage& picture) {
    picture_ = picture;
    // The picture is no longer a system icon, so SystemIcon() must stop reporting one.
    icon_ = siNone;
    Invalidate();
}

void TImage::SetSystemIcon(TSystemIcon icon) {
    // Sets the fields directly, since SetPicture would reset icon_ to siNone.
    picture_ = SystemIconImage(icon);
    icon_ = icon;
    Invalidate();
}

void TImage::SetStretch(bool value) {
    stretch_ = value;
    Invalidate();
}

void TImage::SetCenter(bool value) {
    center_ = value;
    Invalidate();
}

// Stretch takes precedence over Center. Centring a 32-pixel icon in a 105-pixel control starts it
// at 36; a 205-pixel picture starts at -50, so both sides are cut equally.
void TImage::Paint(TCanvas& canvas) {
    if (picture_.isNull()) return;
    if (stretch_) {
        canvas.StretchDraw(ClientRect(), picture_);
    } else if (center_) {
        canvas.Draw((Width() - picture_.width()) / 2, (Height() - picture_.height()) / 2, picture_);
    } else {
        canvas.Draw(0, 0, picture_);
    }
}

// ---- TPaintBox --------------------------------------------------------------------------------

TPaintBox::TPaintBox(TComponent* owner) : TControl(owner, NewControlPaintWidget(false)) {
    AsPaintWidget(Widget())->control = this;
    // OnPaint passes only the box, so a handler reaches its drawing surface through Canvas(); the
    // widget is given that same canvas.
    AsPaintWidget(Widget())->canvas = &canvas_;
    SetBounds(0, 0, 105, 105);
}

void TPaintBox::Paint(TCanvas& canvas) {
    // Set on every paint, so a handler starts with the control's font whatever the last one left
    // on the canvas.
    canvas.Font.Assign(Font());
    if (OnPaint) OnPaint(this);
}

// ---- TTimer -----------------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(std::make_unique<QTimer>()) {
    // Capturing this is sound because the timer object owns the QTimer, and the connection ends
    // with it.
    QObject::connect(timer_.get(), &QTimer::timeout,
                     [this] { Guarded(this, [this] { Timer(); }); });
    // With the default fields this starts a one-second timer at once, before the caller has set
    // OnTimer.
    Update();
}

TTimer::~TTimer() { timer_->stop(); }

void TTimer::SetEnabled(bool value) {
    enabled_ = value;
    Update();
}

void TTimer::SetInterval(uint32_t milliseconds) {
    interval_ = milliseconds;
    Update();
}

// Always stops first, so setting either property restarts the countdown, even with an unchanged
// value. An interval of 0 must not reach Qt, where it would fire on every pass of the event loop.
void TTimer::Update() {
    timer_->stop();
    // Like the class library, a timer without a handler or interval never ticks.
    if (enabled_ && interval_ > 0) timer_->start(static_cast<int>(interval_));
}

// Does not look at enabled_, so a direct call fires the handler even while the timer is off.
void TTimer::Timer() {
    if (OnTimer) OnTimer(this);
}

// ---- TNotebook --------------------------------------------------------------------------------

TNotebook::TNotebook(TComponent* owner) : TWinControl(owner, new QWidget()) {
    SetTabStop(false);
    SetBounds(0, 0, 150, 150);
}

void TNotebook::SetPages(const std::vector<std::string>& names) {
    // Pointers obtained earlier from Page() are invalid from here on.
    for (TWinControl* page : pages_) delete page;
    pages_.clear();
    names_ = names;
    for (size_t i = 0; i < names.size(); ++i) {
        auto* page = new TPanel(this);
        page->SetBevelOuter(bvNone);
        page->SetCaption("");
        page->SetParent(this);
        page->SetAlign(alClient);
        page->SetVisible(false);
        pages_.push_back(page);
    }
    // Without this reset, SetPageIndex(0) would return early when page 0 was current before, and
    // every new page would stay hidden. An empty list leaves the index at -1.
    pageIndex_ = -1;
    if (!pages_.empty()) SetPageIndex(0);
}

void TNotebook::SetPageIndex(int index) {
    if (index < 0 || index >= PageCount() || index == pageIndex_) return;
    // Stored before the handler runs, so OnPageChanged already sees the new page in PageIndex()
    // and ActivePage().
    pageIndex_ = index;
    for (int i = 0; i < PageCount(); ++i) pages_[static_cast<size_t>(i)]->SetVisible(i == index);
    if (OnPageChanged) OnPageChanged(this);
}

std::string TNotebook::ActivePage() const {
    return pageIndex_ >= 0 ? names_[static_cast<size_t>(pageIndex_)] : std::string();
}

// Names are compared exactly, including case; naming the current page fires no event.
void TNotebook::SetActivePage(const std::string& name) {
    for (int i = 0; i < PageCount(); ++i)
        if (names_[static_cast<size_t>(i)] == name) SetPageIndex(i);
}
