/*
 * Implements colours, fonts and the canvas on top of QPainter and QFontMetrics. Text is measured
 * from the canvas's Font alone, while drawing goes to painter_, which is either borrowed between
 * BeginPaint and EndPaint or owned for a picture; without one the drawing calls paint nothing.
 * Pen, Brush and Font are plain state that is turned into Qt objects at each call, so a change
 * takes effect with the next drawing. Every colour passes through ToQColor, which resolves system
 * colours first.
 */
#include "platform/forms/Graphics.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// A fixed light scheme, indexed by the system colour number.
TColor SystemColorRGB(int index) {
    switch (index) {
        case 5:
            return 0xFFFFFF;  // window
        case 8:
            return 0x000000;  // window text
        case 13:
            // The bytes run blue, green, red from the top: red 0x0A, green 0x24, blue 0x6A, a dark
            // blue.
            return 0x6A240A;  // highlight
        case 14:
            return 0xFFFFFF;  // highlight text
        case 15:
            return 0xD8E9EC;  // button face
        case 16:
            return 0x99A8AC;  // button shadow
        case 17:
            return 0x808080;  // grey text
        case 18:
            return 0x000000;  // button text
        default:
            return 0xC0C0C0;
    }
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "&x" marks x as the accelerator and is drawn as x; "&&" is a literal ampersand.
QString StripMnemonics(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the mark and copies what follows without looking at it, so "A&&B" gives "A&B" and
        // the second ampersand is not taken for a new mark. A lone '&' at the end has nothing to
        // mark and is kept.
        if (text[i] == QChar('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

}  // namespace

TColor ColorToRGB(TColor color) {
    // clBtnFace is 0xFF00000F, so its top byte matches and its low byte, 15, is the index. The
    // unsigned cast keeps the comparison clear of the sign bit.
    if ((static_cast<uint32_t>(color) & 0xFF000000u) == 0xFF000000u)
        return SystemColorRGB(color & 0xFF);
    // The top bytes of these two are 0x1F and 0x20, so the test above misses them. The mask below
    // would turn clDefault into black.
    if (color == clNone || color == clDefault) return clWhite;
    return color & 0xFFFFFF;
}

QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    // Red is the lowest byte: clNavy, 0x800000, becomes red 0, green 0, blue 128.
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TFont::TFont() : name_("DejaVu Sans") {}

void TFont::Changed() {
    // Setters store the value before coming here, so a listener reads the new state. They do not
    // compare with the old value, so setting the same one notifies as well.
    if (OnChange) OnChange();
}
void TFont::SetName(std::string name) {
    name_ = std::move(name);
    Changed();
}
void TFont::SetSize(int points) {
    size_ = points;
    Changed();
}
// Adding 36, half of 72, rounds to the nearest pixel: 8 points give (768 + 36) / 72 = 11, reported
// as -11.
int TFont::Height() const { return -((size_ * kPixelsPerInch + 36) / 72); }
void TFont::SetHeight(int height) {
    // The sign is dropped, so -11 and 11 both give (792 + 48) / 96 = 8 points. Only whole points
    // are stored, so a height need not read back unchanged: 10 also becomes 8 points, which
    // reports -11.
    SetSize((std::abs(height) * 72 + kPixelsPerInch / 2) / kPixelsPerInch);
}
void TFont::SetColor(TColor color) {
    color_ = color;
    Changed();
}
void TFont::SetStyle(TFontStyles style) {
    style_ = style;
    Changed();
}
void TFont::SetCharset(TFontCharset charset) {
    charset_ = charset;
    Changed();
}
// Copies the description but not OnChange, so the target keeps its own listener, which is called
// once after all the fields are in place.
void TFont::Assign(const TFont& source) {
    name_ = source.name_;
    size_ = source.size_;
    color_ = source.color_;
    style_ = source.style_;
    charset_ = source.charset_;
    Changed();
}

// The pixel size is held to at least 1 because Qt does not accept zero or less; a size of 0 points
// would otherwise give 0.
QFont TFont::ToQFont() const {
    QFont font(QString::fromStdString(name_));
    // Pixel sizes keep layouts independent of the screen's reported resolution.
    font.setPixelSize(std::max(1, -Height()));
    font.setBold(style_ & fsBold);
    font.setItalic(style_ & fsItalic);
    font.setUnderline(style_ & fsUnderline);
    font.setStrikeOut(style_ & fsStrikeOut);
    return font;
}

TCanvas::TCanvas() = default;

// The picture must outlive the canvas, since the owned painter stays active on it until the
// destructor ends it.
TCanvas::TCanvas(QImage& image) : ownPainter_(std::make_unique<QPainter>(&image)) {
    painter_ = ownPainter_.get();
}

TCanvas::~TCanvas() {
    if (ownPainter_) ownPainter_->end();
}

void TCanvas::BeginPaint(QPainter* painter) { painter_ = painter; }
// Goes back to the picture's painter if the canvas owns one, otherwise to null, so the borrowed
// pointer is not kept past the paint event.
void TCanvas::EndPaint() { painter_ = ownPainter_.get(); }

int TCanvas::TextWidth(std::string_view text) const { return TextExtent(text).X; }
int TCanvas::TextHeight(std::string_view text) const { return TextExtent(text).Y; }

TPoint TCanvas::TextExtent(std::string_view text) const {
    const QFontMetrics metrics(Font.ToQFont());
    // The height is that of one line of the font whatever the text, so empty text has a height but
    // no width.
    return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

int TCanvas::DrawText(std::string_view text, TRect& rect, uint32_t format) {
    const QFontMetrics metrics(Font.ToQFont());
    int flags = 0;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    if (format & DT_SINGLELINE) flags |= Qt::TextSingleLine;
    if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    flags |= (format & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic;
    flags |= (format & DT_CENTER)  ? Qt::AlignHCenter
             : (format & DT_RIGHT) ? Qt::AlignRight
                                   : Qt::AlignLeft;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    QString qtext = ToQString(text);
    // The pairs must be replaced first; turning each '\r' into '\n' beforehand would make two line
    // breaks out of one "\r\n".
    qtext.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    qtext.replace(QChar('\r'), QChar('\n'));
    // A rectangle with Right before Left or Bottom before Top counts as empty, not as one of
    // negative size.
    const QRect box(rect.Left, rect.Top, std::max(0, rect.Width()), std::max(0, rect.Height()));
    if (format & DT_CALCRECT) {
        if (!(format & DT_WORDBREAK)) {
            // Unwrapped lines measure by their advance, as TextWidth does.
            const QString plain = (format & DT_NOPREFIX) ? qtext : StripMnemonics(qtext);
            int width = 0;
            const QStringList lines =
                (format & DT_SINGLELINE) ? QStringList{plain} : plain.split(QChar('\n'));
            for (const QString& line : lines)
                width = std::max(width, metrics.horizontalAdvance(line));
            // Empty text still splits into one empty line, so the result is zero wide and one line
            // high. Three lines at 15 pixels each give a height of 45.
            rect.Right = rect.Left + (text.empty() ? 0 : width);
            rect.Bottom = rect.Top + metrics.height() * static_cast<int>(lines.size());
            return rect.Height();
        }
        // Word-wrapped text keeps to the width and grows in height.
        const QRect used =
            metrics.boundingRect(QRect(box.left(), box.top(), std::max(1, box.width()), 1 << 20),
                                 flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter),
                                 qtext, 8 * metrics.horizontalAdvance(QChar(' ')));
        // The measuring box above is 1 << 20 pixels high, so only its width limits the text. Its
        // centre and right alignment flags are removed because only the size is wanted, and rect
        // then grows from its own Left and Top.
        const int height = text.empty() ? metrics.height() : used.height();
        rect.Right = rect.Left + (text.empty() ? 0 : used.width());
        rect.Bottom = rect.Top + height;
        return height;
    }
    // Without a painter nothing is drawn, but the height is still measured and returned.
    if (painter_) {
        painter_->setFont(Font.ToQFont());
        painter_->setPen(ToQColor(Font.Color()));
        painter_->drawText(box, flags, qtext);
    }
    return metrics.boundingRect(box, flags, qtext).height();
}

// Uses painter_ unchecked, so callers must test it first. ApplyBrush has the same precondition.
void TCanvas::ApplyPen() const {
    if (Pen.Style == psClear) {
        painter_->setPen(Qt::NoPen);
        return;
    }
    QPen pen(ToQColor(Pen.Color));
    pen.setWidth(Pen.Width);
    pen.setStyle(Pen.Style == psDash  ? Qt::DashLine
                 : Pen.Style == psDot ? Qt::DotLine
                                      : Qt::SolidLine);
    painter_->setPen(pen);
}

void TCanvas::ApplyBrush() const {
    if (Brush.Style == bsClear)
        painter_->setBrush(Qt::NoBrush);
    else
        painter_->setBrush(ToQColor(Brush.Color));
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
    if (!painter_) return;
    painter_->setFont(Font.ToQFont());
    const QFontMetrics metrics(painter_->font());
    const QString qtext = ToQString(text);
    if (Brush.Style != bsClear)
        painter_->fillRect(QRect(x, y, metrics.horizontalAdvance(qtext), metrics.height()),
                           ToQColor(Brush.Color));
    painter_->setPen(ToQColor(Font.Color()));
    // Qt places text by its baseline while y is the top of the line, so the ascent is added.
    painter_->drawText(x, y + metrics.ascent(), qtext);
}

void TCanvas::FillRect(const TRect& rect) {
    if (!painter_ || Brush.Style == bsClear) return;
    painter_->fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()),
                       ToQColor(Brush.Color));
}

void TCanvas::Rectangle(const TRect& rect) {
    if (!painter_) return;
    ApplyPen();
    ApplyBrush();
    // The class library's rectangle covers Right - 1 and Bottom - 1 with its outline.
    painter_->drawRect(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
}

void TCanvas::Ellipse(const TRect& rect) {
    if (!painter_) return;
    ApplyPen();
    ApplyBrush();
    // As in Rectangle, one is taken off because Qt's outline reaches a pixel further: with a pen
    // one pixel wide, 0 to 10 passes a width of 9 and covers pixels 0 to 9.
    painter_->drawEllipse(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
}

void TCanvas::MoveTo(int x, int y) { penPos_ = {x, y}; }

void TCanvas::LineTo(int x, int y) {
    if (painter_) {
        ApplyPen();
        painter_->drawLine(penPos_.X, penPos_.Y, x, y);
    }
    // The position advances even when nothing is drawn, so a chain of LineTo calls keeps its
    // corners.
    penPos_ = {x, y};
}

void TCanvas::Draw(int x, int y, const QImage& picture) {
    if (painter_) painter_->drawImage(x, y, picture);
}

void TCanvas::StretchDraw(const TRect& rect, const QImage& picture) {
    if (painter_)
        painter_->drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), picture);
}
