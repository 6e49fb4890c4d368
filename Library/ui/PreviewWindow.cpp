/*
 * Turns a zoom number into a factor, scales the picture by it, and resizes the form and the paint
 * box's view to match. The frame is measured before the form changes size and is taken as
 * constant. A factor of 0 means that none is chosen yet and starts the search against the work
 * area.
 */
#include "Library/ui/PreviewWindow.h"

#include <cstdlib>

#include "Library/ui/DialogUtl.h"

namespace {

constexpr int kMargin = 8;  // pixels around the picture inside the window
constexpr int kMaxZoomedWidth = 720;
constexpr int kMaxZoomedHeight = 576;
constexpr int kZoomSteps = 80;

long double ZoomFactor(int32_t zoom) {
    return zoom >= 0 ? static_cast<long double>(zoom) : 10.0L / std::abs(zoom);
}

}  // namespace

long double FitPreviewWindow(TForm& form, TDXPaintBox& paintBox, int32_t width, int32_t height,
                             int32_t zoom) {
    const int frameWidth = form.Width() - paintBox.Width();
    const int frameHeight = form.Height() - paintBox.Height();
    long double factor = ZoomFactor(zoom);
    if (factor == 0) {
        TRect work;
        GetWorkArea(work);
        for (int z = -kZoomSteps; z <= kZoomSteps; ++z) {
            if (z == 0) continue;
            const long double candidate = ZoomFactor(z);
            const auto w = static_cast<int64_t>(width * candidate);
            const auto h = static_cast<int64_t>(height * candidate);
            // The size limit binds enlargements alone, so a picture above 720 x 576 can still be
            // shown at factor 1 when the work area has room.
            const bool sizeOk = candidate <= 1 || (w <= kMaxZoomedWidth && h <= kMaxZoomedHeight);
            const bool fits = w + frameWidth + kMargin <= work.Width() &&
                              h + frameHeight + kMargin <= work.Height();
            if (sizeOk && fits) factor = candidate;
        }
        // Even the smallest picture does not fit: show it at the smallest factor anyway.
        if (factor == 0) factor = ZoomFactor(-kZoomSteps);
    }
    const auto viewWidth = static_cast<int32_t>(width * factor);
    const auto viewHeight = static_cast<int32_t>(height * factor);
    ResizeFormCentered(form, viewWidth + frameWidth + kMargin, viewHeight + frameHeight + kMargin);
    paintBox.SetViewSize(viewWidth, viewHeight);
    return factor;
}
