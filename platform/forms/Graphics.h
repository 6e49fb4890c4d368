// The class library's graphics unit: colours, points and rectangles, fonts, pens, brushes and the
// canvas that paint handlers draw on.
//
// A canvas measures text at any time (from its font alone) and draws only while a painter is
// attached: inside a control's paint handler, or over a picture with TCanvas(QImage&). Font sizes
// are points at 96 pixels per inch, the resolution the windows were laid out for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QFont;
class QImage;
class QPainter;
class QColor;

// 0x00BBGGRR; values with the top byte 0xFF name a system colour by its index.
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The system colours resolved to RGB (a fixed light scheme, so pictures do not depend on the
// desktop theme).
TColor ColorToRGB(TColor color);

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and Bottom are exclusive.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool Contains(TPoint p) const {
        return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
    }
    friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {left, top, right, bottom};
}
inline TRect Bounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    return {left, top, left + width, top + height};
}

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;
using TFontCharset = uint8_t;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;

inline constexpr int kPixelsPerInch = 96;

// A font description. Owners listen to OnChange to re-apply it to their widget.
class TFont {
  public:
    TFont();
    const std::string& Name() const { return name_; }
    void SetName(std::string name);
    int Size() const { return size_; }  // points
    void SetSize(int points);
    int Height() const;  // negative pixel height, as the class library reports it
    void SetHeight(int height);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);
    TFontCharset Charset() const { return charset_; }
    void SetCharset(TFontCharset charset);
    void Assign(const TFont& source);

    QFont ToQFont() const;
    std::function<void()> OnChange;

  private:
    void Changed();
    std::string name_;
    int size_ = 8;
    TColor color_ = clWindowText;
    TFontStyles style_ = 0;
    TFontCharset charset_ = DEFAULT_CHARSET;
};

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psClear };
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};
enum TBrushStyle : uint8_t { bsSolid, bsClear };
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// DrawText flags (the subset the dialogs use).
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;

class TCanvas {
  public:
    TCanvas();
    // Draws on the picture for the canvas's lifetime.
    explicit TCanvas(QImage& image);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TFont Font;
    TPen Pen;
    TBrush Brush;

    int TextWidth(std::string_view text) const;
    int TextHeight(std::string_view text) const;
    TPoint TextExtent(std::string_view text) const;
    // Measures (DT_CALCRECT: widens or heightens rect to the text) or draws text. Returns the
    // text's height. '&' marks the next character as an accelerator unless DT_NOPREFIX.
    int DrawText(std::string_view text, TRect& rect, uint32_t format);

    void TextOut(int x, int y, std::string_view text);
    void FillRect(const TRect& rect);
    void Rectangle(const TRect& rect);
    void Ellipse(const TRect& rect);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Draw(int x, int y, const QImage& picture);
    void StretchDraw(const TRect& rect, const QImage& picture);

    // The painter while one is attached (nil otherwise), for drawing beyond these calls.
    QPainter* Painter() const { return painter_; }
    // Attaches the painter of a paint event; the caller keeps it alive until EndPaint.
    void BeginPaint(QPainter* painter);
    void EndPaint();

  private:
    void ApplyPen() const;
    void ApplyBrush() const;
    QPainter* painter_ = nullptr;
    std::unique_ptr<QPainter> ownPainter_;
    TPoint penPos_;
};

// Qt's colour of a TColor (system colours resolved).
QColor ToQColor(TColor color);
