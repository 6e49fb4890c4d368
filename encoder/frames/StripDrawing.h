// The thumbnail strips of the per-frame dialogs: cells of 128 pixels, a 128 x 104 picture area
// with the thumbnail centred, caption lines below it and a dotted frame around the current cell.
#pragma once

#include <QImage>
#include <functional>
#include <string>

#include "platform/dxpack/DIB.h"
#include "platform/forms/Graphics.h"
#include "platform/forms/StdCtrls.h"

namespace frames_strip {

inline constexpr int kCellWidth = 128;
inline constexpr int kPictureHeight = 104;      // rows a click selects the picture in
inline constexpr TColor kCopyColor = 0xFF8000;  // RGB(0, 128, 255)
inline constexpr TColor kTealColor = 0x808000;  // RGB(0, 128, 128)

// A 32-bit copy of a 24-bit picture (an empty image for an empty picture).
QImage ToImage(const TDIB& picture);
// Scales source into 120 x 96 at most, keeping its shape; a picture taller than wide is taken at
// half width (widenTall: and then shown twice as wide, as a field picture). fine picks the
// smoothing kernel.
void MakeThumbnail(const TDIB& source, TDIB& thumbnail, bool fine, bool widenTall);
void FillCell(TCanvas& canvas, int cell, TColor color);
void DrawThumbnail(TCanvas& canvas, int cell, const TDIB& thumbnail);
// Black text, transparent background, centred in the cell at row y.
void DrawCellText(TCanvas& canvas, int cell, int y, const std::string& text, bool bold);
void DrawCurrentFrame(TCanvas& canvas, int cell, int height);
// Makes the bar's line and page steps go twice as far while shiftHeld() is true, within the
// bar's range (its last page start at most).
void DoubleStepsWithShift(TScrollBar& bar, std::function<bool()> shiftHeld);
// Whether Shift is held now.
bool ShiftKeyHeld();

}  // namespace frames_strip
