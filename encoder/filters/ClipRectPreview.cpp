/*
 * Works out the clipped size and renders the clip view and the output view from a source picture
 * that stays unchanged. The clip view is copied and masked here pixel by pixel, while the output
 * view is left to the job's arrangement code. Both reallocate the result only when its size or
 * depth differs, so a caller can reuse one picture for frame after frame.
 */
#include "encoder/filters/ClipRectPreview.h"

#include <algorithm>
#include <cstring>

#include "Library/job/JobSourceReaders.h"

// A masked margin is painted over, not removed, so it takes nothing off the size. With width 720,
// Left 8 unmasked and Right 16 masked, the result is 712.
void ClippedSize(const TMPEGEncodeJob_Source_Video_Clipping& c, int32_t width, int32_t height,
                 int32_t& clippedWidth, int32_t& clippedHeight) {
    clippedWidth = width - (c.LeftMask ? 0 : c.Left) - (c.RightMask ? 0 : c.Right);
    clippedHeight = height - (c.TopMask ? 0 : c.Top) - (c.BottomMask ? 0 : c.Bottom);
}

namespace {

// Fills columns x0..x1-1 of rows y0..y1-1, each limited to the picture.
void FillRect(TDIB& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color) {
    // A masked margin may be larger than the picture; without these limits the loop would write
    // past the rows. An inverted range simply fills nothing.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, picture.Width());
    y1 = std::min(y1, picture.Height());
    // Turns the colour round into the B, G, R order of the picture: 0x0000FF, pure red, becomes 0,
    // 0, 255.
    const uint8_t bgr[3] = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int32_t x = x0; x < x1; ++x) std::memcpy(row + size_t(x) * 3, bgr, 3);
    }
}

}  // namespace

void DrawClipView(TDIB& result, const TDIB& source,
                  const TMPEGEncodeJob_Source_Video_Clipping& c, uint32_t fillColor) {
    int32_t w = 0, h = 0;
    ClippedSize(c, source.Width(), source.Height(), w, h);
    const int32_t l = c.LeftMask ? 0 : c.Left;
    const int32_t t = c.TopMask ? 0 : c.Top;
    // Negative margins (possible in a job file) would reach outside the source.
    if (w <= 0 || h <= 0 || source.Empty() || l < 0 || t < 0 || l + w > source.Width() ||
        t + h > source.Height()) {
        result.Clear();
        return;
    }
    if (result.Width() != w || result.Height() != h || result.BitCount() != 24)
        result.SetSize(w, h, 24);
    // Any depth other than 24 bits is read as four bytes per pixel, of which the first three are
    // kept.
    const int32_t pixelBytes = source.BitCount() / 8;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* from = source.ScanLine(y + t) + size_t(l) * size_t(pixelBytes);
        uint8_t* to = result.ScanLine(y);
        if (pixelBytes == 3) {
            std::memcpy(to, from, size_t(w) * 3);
        } else {
            for (int32_t x = 0; x < w; ++x) std::memcpy(to + size_t(x) * 3, from + size_t(x) * 4, 3);
        }
    }
    // Painted after the copy, and measured from the edges of the clipped picture, not of the
    // source. Corners covered by two masks get the same colour, so the order of the four does not
    // matter.
    if (c.TopMask) FillRect(result, 0, 0, w, c.Top, fillColor);
    if (c.BottomMask) FillRect(result, 0, h - c.Bottom, w, h, fillColor);
    if (c.LeftMask) FillRect(result, 0, 0, c.Left, h, fillColor);
    if (c.RightMask) FillRect(result, w - c.Right, 0, w, h, fillColor);
}

void DrawOutputView(TDIB& result, const TDIB& source,
                    const TMPEGEncodeJob_Source_Video_Clipping& clipping,
                    const TMPEGEncodeJob_Source_Video_ImageArrange& arrange,
                    const TClipOutputFrame& frame) {
    // The arrangement paints masks into its source: work on a copy.
    TDIB copy;
    copy.Assign(source);
    if (result.Width() != frame.Width || result.Height() != frame.Height ||
        result.BitCount() != 24)
        result.SetSize(frame.Width, frame.Height, 24);
    ArrangeSourceImage(result, frame.Width, frame.Height, clipping, true, arrange,
                       frame.SourceAspect, frame.Interlaced, copy, frame.OutputAspect,
                       JobArrangeResizer);
}
