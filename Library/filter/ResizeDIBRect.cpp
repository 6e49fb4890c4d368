// Copying or scaling a rectangle of one 24-bit picture into a rectangle of another.
#include <cstring>

#include "Library/filter/Resizer.h"
#include "platform/dxpack/DIB.h"

namespace filter {
namespace {

// Empty rectangles pass this test; the size check in ResizeDIBRect stops them afterwards.
bool InsideDst(const TResizeRect& r, const TDIB& dib) {
    return r.Left >= 0 && r.Top >= 0 && r.Right <= dib.Width() && r.Bottom <= dib.Height() &&
           r.Right >= r.Left && r.Bottom >= r.Top;
}

bool InsideSrc(const TResizeRect& r, const TDIB& dib) {
    return r.Left >= 0 && r.Top >= 0 && r.Right <= dib.Width() && r.Bottom <= dib.Height();
}

}  // namespace

void ResizeDIBRect(TDIB& dst, const TDIB& src, const TResizeRect& dstRect, bool fieldSeparate,
                   bool smooth, const TResizeRect& srcRect) {
    if (!InsideDst(dstRect, dst) || !InsideSrc(srcRect, src)) return;
    const int32_t dw = dstRect.Right - dstRect.Left, dh = dstRect.Bottom - dstRect.Top;
    const int32_t sw = srcRect.Right - srcRect.Left, sh = srcRect.Bottom - srcRect.Top;
    if (dw <= 0 || dh <= 0) return;
    uint8_t* dBits = dst.ScanLine(dstRect.Top) + ptrdiff_t(dstRect.Left) * 3;
    // The source is only read; the buffer description has one pointer type for both sides.
    uint8_t* sBits = const_cast<uint8_t*>(src.ScanLine(srcRect.Top)) + ptrdiff_t(srcRect.Left) * 3;
    // Row distances are signed, so the same arithmetic serves rows stored in either direction.
    const ptrdiff_t dPitch = dst.NextLine(), sPitch = src.NextLine();
    // Copying whole rows gives the same result with or without field separation, so this comes
    // first. memcpy requires that the two rows do not overlap.
    if (dw == sw && dh == sh) {
        for (int32_t y = 0; y < dh; ++y) {
            std::memcpy(dBits + y * dPitch, sBits + y * sPitch, size_t(dw) * 3);
        }
        return;
    }
    // Bilinear reads at most 2 x 2 source pixels and would skip some when shrinking, whereas
    // Triangle widens with the reduction. Going from 100 x 50 to 200 x 40 shrinks one direction
    // and so takes Triangle.
    const int kernel = !smooth ? kResizeNearest
                               : (dw >= sw && dh >= sh ? kResizeBilinear : kResizeTriangle);
    TResizeImage& resizer = GlobalResizeImage();
    if (fieldSeparate) {
        for (int field = 0; field < 2; ++field) {
            // A field is every second row: start at row 0 or 1 and double the pitch. With dh = 5
            // the fields write rows 0, 2 and 1, 3. Both have the same geometry, so the second
            // reuses the weight tables of the first.
            const TResizeImageBuffer d{0, dw, dh / 2, dBits + field * dPitch, dPitch * 2};
            const TResizeImageBuffer s{0, sw, sh / 2, sBits + field * sPitch, sPitch * 2};
            resizer.Resize(d, s, ResizeFilter(kernel));
        }
    } else {
        resizer.Resize(TResizeImageBuffer{0, dw, dh, dBits, dPitch},
                       TResizeImageBuffer{0, sw, sh, sBits, sPitch}, ResizeFilter(kernel));
    }
}

}  // namespace filter
