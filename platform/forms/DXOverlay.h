// The preview's video overlay: a packed YUV surface shown over part of a window.
//
// The desktops we run on have no overlay planes, so the overlay is drawn by the widgets layer
// itself: it accepts "UYVY" and "YUY2" surfaces, hands out their memory and pitch while locked,
// and on Flip converts the back surface to RGB (studio-range BT.601, as a display's overlay
// would) and shows it in a picture box of its own over the destination rectangle. What the user
// sees is therefore the picture after the caller's own RGB -> YUV matrix and the display's way
// back, as with a real overlay.
//
// Failures raise EDirectDrawError: a pixel format other than the two packed ones, a second
// surface, a lock of a surface already locked, and every creation while the test switch
// FailOverlayCreation is on.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/forms/Controls.h"

VR_DECLARE_EXCEPTION(EDirectDrawError, Exception);

// Fuchsia, the colour a panel under the overlay takes.
inline constexpr TColor kOverlayColorKey = 0xFF00FF;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y');
constexpr uint32_t kFourCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');

// Surface description flags and capabilities the preview passes (others are ignored).
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4,
                   DDSD_BACKBUFFERCOUNT = 0x20, DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_FLIP = 0x10, DDSCAPS_OVERLAY = 0x80,
                   DDSCAPS_VIDEOMEMORY = 0x4000;

struct TDDSurfaceDesc {
    uint32_t Size = 108;
    uint32_t Flags = 0;
    uint32_t Caps = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BackBufferCount = 0;
    uint32_t FourCC = 0;
};

// One packed surface: two pixels in four bytes, rows Pitch bytes apart (top row first).
class TDirectDrawSurface {
  public:
    TDirectDrawSurface(int32_t width, int32_t height, uint32_t fourCC);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint32_t FourCC() const { return fourCC_; }
    // The picture format code the YUV image classes use: 6 for "YUY2", 7 for "UYVY".
    int32_t ImageFormat() const { return fourCC_ == kFourCC_YUY2 ? 6 : 7; }
    ptrdiff_t Pitch() const { return pitch_; }
    // The surface memory until Unlock. Raises EDirectDrawError when already locked.
    uint8_t* Lock();
    void Unlock();
    bool Locked() const { return locked_; }
    // The packed pixels as RGB through studio-range BT.601.
    QImage ToImage() const;

  private:
    int32_t width_, height_;
    uint32_t fourCC_;
    ptrdiff_t pitch_;
    std::vector<uint8_t> memory_;
    bool locked_ = false;
};

class TDirectDrawOverlay {
  public:
    // Shows over Window's client area in a picture box owned by Window; free the overlay before
    // its window. Raises EDirectDrawError while FailOverlayCreation is on.
    explicit TDirectDrawOverlay(TWinControl* window);
    ~TDirectDrawOverlay();
    TDirectDrawOverlay(const TDirectDrawOverlay&) = delete;
    TDirectDrawOverlay& operator=(const TDirectDrawOverlay&) = delete;

    // The colour the overlay shows through; kept for the caller, nothing is keyed here.
    TColor ColorKey = kOverlayColorKey;
    // Where the picture is shown, in screen coordinates.
    void SetDestRect(const TRect& screenRect);
    TRect DestRect() const { return destRect_; }

    // Creates the surface and its back buffer. Raises EDirectDrawError (nothing created) for a
    // pixel format other than "UYVY" and "YUY2", a size that is not positive, a second surface,
    // or while FailOverlayCreation is on.
    void CreateSurface(const TDDSurfaceDesc& desc);
    // The surface written between flips; raises EDirectDrawError before CreateSurface.
    TDirectDrawSurface& BackSurface();
    // Shows the back surface converted to RGB. Raises EDirectDrawError before CreateSurface or
    // while the surface is locked.
    void Flip();
    // The last picture Flip showed (null before the first).
    const QImage& Shown() const { return shown_; }
    bool Visible() const;

  private:
    TWinControl* window_;
    TControl* box_ = nullptr;  // owned by window_; freed with the overlay
    std::unique_ptr<TDirectDrawSurface> surface_;
    QImage shown_;
    TRect destRect_{};
};

// Test switch: while on, every overlay creation fails as on a display without overlays.
void SetFailOverlayCreation(bool value);
bool FailOverlayCreation();
