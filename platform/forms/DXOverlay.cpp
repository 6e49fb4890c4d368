/*
 * Emulates a video overlay in software. A caller creates the surface, locks it, writes packed YUV
 * rows, unlocks it and calls Flip, which converts the memory to RGB and hands the result to a
 * stretched paint box inside the window. There is a single buffer behind all this, so after a flip
 * BackSurface still holds the frame just shown.
 */
#include "platform/forms/DXOverlay.h"

#include <algorithm>

#include "platform/forms/DXDraws.h"

namespace {

// Shared by all overlays and read only at the two creation steps, so an overlay that already has
// its surface goes on flipping.
bool failCreation = false;

uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

void SetFailOverlayCreation(bool value) { failCreation = value; }
bool FailOverlayCreation() { return failCreation; }

// An odd width is rounded up to a whole pair: width 5 needs 3 pairs, 12 bytes, and gets a pitch of
// 16; width 10 needs 20 bytes and gets 32.
TDirectDrawSurface::TDirectDrawSurface(int32_t width, int32_t height, uint32_t fourCC)
    : width_(width), height_(height), fourCC_(fourCC) {
    // Two pixels share four bytes; rows are kept a multiple of 16 bytes, as video memory is.
    pitch_ = ((ptrdiff_t(width + 1) / 2) * 4 + 15) & ~ptrdiff_t(15);
    // Zero bytes are not black in YUV: a surface flipped before anything is written converts to
    // the green (0, 136, 0).
    memory_.assign(size_t(pitch_) * size_t(height), 0);
}

uint8_t* TDirectDrawSurface::Lock() {
    if (locked_) throw EDirectDrawError("Lock overlay surface: the surface is already locked");
    locked_ = true;
    return memory_.data();
}

void TDirectDrawSurface::Unlock() { locked_ = false; }

QImage TDirectDrawSurface::ToImage() const {
    QImage image(width_, height_, QImage::Format_RGB32);
    const bool yuy2 = fourCC_ == kFourCC_YUY2;
    // Byte offsets of Y0, U, Y1, V inside a pair of pixels.
    const int y0 = yuy2 ? 0 : 1, u = yuy2 ? 1 : 0, y1 = yuy2 ? 2 : 3, v = yuy2 ? 3 : 2;
    for (int32_t row = 0; row < height_; ++row) {
        const uint8_t* src = memory_.data() + ptrdiff_t(row) * pitch_;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int32_t x = 0; x < width_; ++x) {
            // Both pixels of a pair read the same U and V; only the Y offset depends on whether x
            // is odd.
            const uint8_t* pair = src + (x / 2) * 4;
            // Studio-range BT.601 in 16.16 fixed point: 1.164 (Y - 16), 1.596 Cr, 0.391 Cb,
            // 0.813 Cr, 2.018 Cb.
            const int c = 76309 * (int(pair[x & 1 ? y1 : y0]) - 16);
            // Adding 32768, half of 65536, rounds before the shift. With neutral chroma Y = 16
            // gives 0 and Y = 235 gives 255; values beyond that range are clamped.
            const int d = int(pair[u]) - 128, e = int(pair[v]) - 128;
            const uint8_t r = Clamp255((c + 104597 * e + 32768) >> 16);
            const uint8_t g = Clamp255((c - 25675 * d - 53279 * e + 32768) >> 16);
            const uint8_t b = Clamp255((c + 132201 * d + 32768) >> 16);
            dst[x] = qRgb(r, g, b);
        }
    }
    return image;
}

TDirectDrawOverlay::TDirectDrawOverlay(TWinControl* window) : window_(window) {
    if (failCreation) throw EDirectDrawError("Create overlay: the display has no overlay");
}

TDirectDrawOverlay::~TDirectDrawOverlay() { delete box_; }

void TDirectDrawOverlay::SetDestRect(const TRect& screenRect) {
    destRect_ = screenRect;
    // Before the first Flip there is no box, so the rectangle is only remembered and Flip applies
    // it.
    if (!box_ || !window_) return;
    const TPoint topLeft = window_->ScreenToClient({screenRect.Left, screenRect.Top});
    box_->SetBounds(topLeft.X, topLeft.Y, screenRect.Width(), screenRect.Height());
}

// All checks come before the allocation, so a refused call leaves the overlay unchanged. Only the
// size and FourCC of the description are read.
void TDirectDrawOverlay::CreateSurface(const TDDSurfaceDesc& desc) {
    if (failCreation) throw EDirectDrawError("Create overlay surface: the display has no overlay");
    if (surface_) throw EDirectDrawError("Create overlay surface: the overlay has a surface");
    if (desc.FourCC != kFourCC_UYVY && desc.FourCC != kFourCC_YUY2)
        throw EDirectDrawError("Create overlay surface: pixel format not supported");
    if (desc.Width <= 0 || desc.Height <= 0)
        throw EDirectDrawError("Create overlay surface: the size is not positive");
    surface_ = std::make_unique<TDirectDrawSurface>(desc.Width, desc.Height, desc.FourCC);
}

TDirectDrawSurface& TDirectDrawOverlay::BackSurface() {
    if (!surface_) throw EDirectDrawError("Overlay surface: no surface was created");
    return *surface_;
}

void TDirectDrawOverlay::Flip() {
    TDirectDrawSurface& surface = BackSurface();
    if (surface.Locked()) throw EDirectDrawError("Flip overlay: the surface is locked");
    // Converted even without a window, so Shown() works for an overlay that has nowhere to draw.
    shown_ = surface.ToImage();
    if (!window_) return;
    if (!box_) {
        auto* box = new TDXPaintBox(window_);
        box->SetParent(window_);
        box->SetStretch(true);
        box_ = box;
        SetDestRect(destRect_);
    }
    static_cast<TDXPaintBox*>(box_)->SetPicture(shown_);
    box_->Show();
    box_->BringToFront();
    box_->Invalidate();
}

bool TDirectDrawOverlay::Visible() const { return box_ && box_->Visible() && !shown_.isNull(); }
