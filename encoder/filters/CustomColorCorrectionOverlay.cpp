// The custom colour correction dialog's overlay view: the result picture converted to packed
// YUV in the matrix the MPEG settings choose and shown through the video overlay.
#include <algorithm>

#include "Library/core/ColorTables.h"
#include "Library/core/VideoImage.h"
#include "Library/dsp/PixelDispatch.h"
#include "encoder/filters/CustomColorCorrectionForm.h"
#include "platform/forms/DIBDraw.h"

namespace {

// The reference conversions: a preview needs no processor variants, nor the libraries that
// bring some of them.
const TPixelPrimitives& Primitives() {
    // Built on the first call and shared by later ones. The empty initialiser leaves any entry
    // that FillPlainPrimitives does not set at null or zero.
    static const TPixelPrimitives table = [] {
        TPixelPrimitives t{};
        FillPlainPrimitives(t);
        return t;
    }();
    return table;
}

// Describes the picture's own pixel memory without copying it, so the result is usable only while
// the picture lives and keeps that buffer. The format is fixed, so the picture must already be
// 24-bit RGB.
TMPEGVideoEncoder_Image PictureImage(TDIB& picture) {
    TMPEGVideoEncoder_Image image;
    image.Format = image_format::kRGB24;
    image.Width = picture.Width();
    image.Height = picture.Height();
    image.Data = picture.TopPBits();
    image.Pitch = static_cast<int32_t>(picture.NextLine());
    return image;
}

}  // namespace

// Drops both objects together, because ShowOverlayPicture tests only overlay_ before it uses
// overlayImage_. With neither present this does nothing.
void TMPEGConfig_CustomColorCorrectionForm::FreeOverlay() {
    overlay_.reset();
    overlayImage_.reset();
}

void TMPEGConfig_CustomColorCorrectionForm::FormResize() {
    if (!overlay_) return;
    const TRect view = ResultVideoBox->PictureRect();
    // The overlay is placed in screen coordinates, so the picture area is converted from the box's
    // client coordinates.
    const TPoint topLeft = ResultVideoBox->ClientToScreen({view.Left, view.Top});
    overlay_->SetDestRect(
        {topLeft.X, topLeft.Y, topLeft.X + view.Width(), topLeft.Y + view.Height()});
}

void TMPEGConfig_CustomColorCorrectionForm::FitPreview() {
    const bool visible = ResultVideoBox->Visible();
    ResultVideoBox->Show();
    TFilterPreviewForm::FitPreview();
    // Putting the earlier visibility back keeps the box from covering the key colour of a running
    // overlay.
    ResultVideoBox->SetVisible(visible);
    FormResize();
}

void TMPEGConfig_CustomColorCorrectionForm::ShowOverlayPicture() {
    TDIB& picture = ResultPicture();
    // Hiding the box uncovers the panel, whose key colour marks where the overlay shows through.
    ResultVideoBox->Hide();
    PreviewPanel->SetColor(kOverlayColorKey);
    if (!overlay_) {
        TWaitCursor wait;
        overlay_ = std::make_unique<TDirectDrawOverlay>(this);
        overlay_->ColorKey = PreviewPanel->Color();
        FormResize();
        TDDSurfaceDesc desc;
        desc.Flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
        desc.Caps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
        desc.Width = picture.Width();
        desc.Height = picture.Height();
        desc.BackBufferCount = 1;
        desc.FourCC = kFourCC_UYVY;
        // UYVY is tried first and YUY2 only when that fails. A second failure leaves overlay_ set
        // without overlayImage_; UpdateOverlay clears that half-built state.
        try {
            overlay_->CreateSurface(desc);
        } catch (const EDirectDrawError&) {
            desc.FourCC = kFourCC_YUY2;
            overlay_->CreateSurface(desc);
        }
        // 4:2:2 matches both packed surface formats: one chroma pair for two pixels across, at
        // full height, so a 720 x 480 picture has 360 pairs per line.
        TMPEGVideo_YUVFormat format{};
        format.YUVFormat = yuv_format::k422;
        format.LumaWidth = picture.Width();
        format.LumaHeight = picture.Height();
        format.PictureWidth = picture.Width();
        format.PictureHeight = picture.Height();
        overlayImage_ = std::make_unique<TMPEGVideo_YUVImage>(NormalizeYUVFormat(format));
    }
    const TYUVColorConvertTables& tables =
        FYUVBasicYCbCr ? ColorTablesFullRange601 : ColorTables601;
    overlayImage_->LoadFromImage(PictureImage(picture), &tables, Primitives());
    TDirectDrawSurface& surface = overlay_->BackSurface();
    // The surface is unlocked on both the normal and the failing path, and before Flip, since
    // DirectDraw does not flip a locked surface.
    uint8_t* memory = surface.Lock();
    try {
        if (surface.FourCC() == kFourCC_YUY2 || surface.FourCC() == kFourCC_UYVY) {
            TMPEGVideoEncoder_Image target;
            target.Format = surface.ImageFormat();
            target.Width = surface.Width();
            target.Height = surface.Height();
            target.Data = memory;
            target.Pitch = static_cast<int32_t>(surface.Pitch());
            overlayImage_->SaveToImage(target, &tables, Primitives());
        }
    } catch (...) {
        surface.Unlock();
        throw;
    }
    surface.Unlock();
    overlay_->Flip();
}

void TMPEGConfig_CustomColorCorrectionForm::UpdateOverlay() {
    if (EnableDirectDrawOverlay->Checked()) {
        try {
            ShowOverlayPicture();
        } catch (const std::exception&) {
            FreeOverlay();
            {
                // Unticked under the update guard, so the change is not taken for a user's click.
                UpdateGuard guard(*this);
                EnableDirectDrawOverlay->SetChecked(false);
            }
            ResultVideoBox->Show();
            PreviewPanel->SetColor(clBtnFace);
            PaintResult();
            // Thrown last, so the caller gets the error with the plain preview already back.
            throw Exception("Can not use overlay");
        }
        ZoomViewRefresh();
        RefreshFrameInfo();
        return;
    }
    FreeOverlay();
    ResultVideoBox->Show();
    PreviewPanel->SetColor(clBtnFace);
    PaintResult();
}
