/*
 * Turns video pictures into the cells of a thumbnail strip. MakeThumbnail does the costly scaling
 * once so that a caller can cache the result, and DrawThumbnail converts and centres it. Cells are
 * addressed by their index from the left edge of the canvas, not by frame number. Later calls
 * paint over earlier ones, so the fill comes first, then thumbnail and text, and the dotted frame
 * last.
 */
#include "encoder/frames/StripDrawing.h"

#include <QGuiApplication>

#include <algorithm>

#include "Library/filter/Resizer.h"

namespace frames_strip {

QImage ToImage(const TDIB& picture) {
    if (picture.Empty() || picture.BitCount() != 24) return {};
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.Height(); ++y) {
        const uint8_t* src = picture.ScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The source holds blue, green and red in that order, so red is read from offset 2.
        for (int x = 0; x < picture.Width(); ++x)
            dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
    }
    return image;
}

void MakeThumbnail(const TDIB& source, TDIB& thumbnail, bool fine, bool widenTall) {
    const double w = source.Width(), h = source.Height();
    // Clearing makes DrawThumbnail skip the cell, and returning here keeps zero sizes out of the
    // divisions below.
    if (source.Empty()) {
        thumbnail.Clear();
        return;
    }
    const bool tall = source.Width() < source.Height();
    // The tighter of the two limits sets the scale. A 320 x 240 picture gets min(0.375, 0.4) and
    // becomes 120 x 90. A 160 x 256 one gets 0.375 and becomes 60 x 96, or 120 x 96 with
    // widenTall.
    const double scale = std::min((tall ? 120.0 / (2 * w) : 120.0 / w), 96.0 / h);
    // Extreme shapes could round down to nothing, so each side keeps at least one pixel.
    const int tw = std::max(1, static_cast<int>((tall && widenTall ? 2 * w : w) * scale));
    const int th = std::max(1, static_cast<int>(h * scale));
    thumbnail.SetSize(tw, th, 24);
    filter::ResizeDIBRect(thumbnail, source, {0, 0, tw, th}, false, fine,
                          {0, 0, source.Width(), source.Height()});
}

void FillCell(TCanvas& canvas, int cell, TColor color) {
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = color;
    canvas.FillRect(Bounds(cell * kCellWidth, 0, kCellWidth, kPictureHeight));
}

void DrawThumbnail(TCanvas& canvas, int cell, const TDIB& thumbnail) {
    if (thumbnail.Empty()) return;
    canvas.Draw(cell * kCellWidth + (kCellWidth - thumbnail.Width()) / 2,
                (kPictureHeight - thumbnail.Height()) / 2, ToImage(thumbnail));
}

void DrawCellText(TCanvas& canvas, int cell, int y, const std::string& text, bool bold) {
    canvas.Brush.Style = bsClear;
    canvas.Font.SetColor(clBlack);
    canvas.Font.SetStyle(bold ? fsBold : 0);
    const int x = cell * kCellWidth + (kCellWidth - canvas.TextWidth(text)) / 2;
    canvas.TextOut(x, y, text);
    // The canvas keeps its font, so bold is taken back before the next text.
    canvas.Font.SetStyle(0);
}

void DrawCurrentFrame(TCanvas& canvas, int cell, int height) {
    canvas.Brush.Style = bsClear;
    canvas.Pen.Color = clGray;
    canvas.Pen.Style = psDot;
    canvas.Rectangle(Bounds(cell * kCellWidth, 0, kCellWidth, height));
    canvas.Pen.Style = psSolid;
}

void DoubleStepsWithShift(TScrollBar& bar, std::function<bool()> shiftHeld) {
    bar.OnScroll = [&bar, shiftHeld = std::move(shiftHeld)](TObject*, TScrollCode code,
                                                            int& position) {
        // Dragging the thumb names an absolute position, so only line and page steps are doubled.
        if (code != scLineUp && code != scLineDown && code != scPageUp && code != scPageDown)
            return;
        if (!shiftHeld || !shiftHeld()) return;
        const int from = bar.Position();
        // A bar up to 118 with a page size of 5 can start its last page at 114.
        const int last = std::max(bar.Min(), bar.Max() - std::max(0, bar.PageSize() - 1));
        // The bar still holds the old position here: a step from 10 to 11 becomes 12, and a page
        // from 10 to 5 becomes 0.
        position = std::clamp(from + 2 * (position - from), bar.Min(), last);
    };
}

bool ShiftKeyHeld() {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

}  // namespace frames_strip
