// Encode previews: the video encoder's pictures, handed over by its threads one at a time and
// drawn by the window's thread, and the sizing of the preview area.
#include <QImage>

#include <mutex>
#include <thread>
#include <vector>

#include "Library/core/ColorTables.h"
#include "Library/core/VideoImage.h"
#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelDispatch.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/main/MainForm.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"

namespace {

const std::thread::id kWindowThread = std::this_thread::get_id();

const TYUVColorConvertTables& BT601Tables() {
    static const TYUVColorConvertTables tables = [] {
        TYUVColorConvertTables t{};
        BuildColorConvertTables(ColorMatrix601, t);
        return t;
    }();
    return tables;
}

}  // namespace

void TMainForm::EncoderPreview(TMPEGBaseVideoEncoder*, TMPEGVideo_YUVImage* image, int64_t) {
    if (!image) return;
    if (std::this_thread::get_id() == kWindowThread) {
        DrawPreview(*image);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(logLock_);
    // One picture waits at most: a slow window never holds the encoder up by more than a copy.
    if (!pendingPreview_) pendingPreview_ = TMPEGVideo_YUVImage::CreateShared(*image);
}

void TMainForm::FlushPreview() {
    std::unique_ptr<TMPEGVideo_YUVImage> picture;
    {
        std::lock_guard<std::recursive_mutex> lock(logLock_);
        picture = std::move(pendingPreview_);
    }
    if (picture) DrawPreview(*picture);
}

void TMainForm::DrawPreview(const TMPEGVideo_YUVImage& image) {
    const TMPEGVideo_YUVFormat& format = image.Format();
    const int32_t width = format.PictureWidth, height = format.PictureHeight;
    if (width <= 0 || height <= 0) return;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    TMPEGVideoEncoder_Image picture;
    picture.Format = image_format::kRGB24;
    picture.Width = width;
    picture.Height = height;
    picture.Pitch = width * 3;
    picture.Data = pixels.data();
    TPixelPrimitives primitives{};
    SelectPixelPrimitives(primitives);
    image.SaveToImage(picture, &BT601Tables(), primitives);
    OutputViewBox->SetPictureBGR(width, height, 24, pixels.data(), width * 3);
    OutputViewBox->Invalidate();
    if (EncodePreviewImageStateLabel->Visible()) EncodePreviewImageStateLabel->Invalidate();
}

void TMainForm::ApplyPreviewSize(bool keepWindow, int32_t pictureWidth, int32_t pictureHeight) {
    // Without a picture there is nothing to size: the view follows whatever comes next.
    int32_t width = 0, height = 0;
    if (pictureWidth > 0 && pictureHeight > 0) {
        const bool fixed = Settings.PreviewSizeWidth > 0 && Settings.PreviewSizeHeight > 0;
        width = fixed ? Settings.PreviewSizeWidth : pictureWidth;
        height = fixed ? Settings.PreviewSizeHeight : pictureHeight;
    }
    OutputViewBox->SetViewSize(width, height);
    OutputViewBox->Invalidate();
    // The view follows the window's size, so growing the window by the difference gives it the
    // picture plus a 10-pixel margin; a window that never previews keeps its size.
    if (Settings.PreviewFrequency > 0 && Settings.PreviewAutoResizeWindow && width > 0 && height > 0 &&
        !keepWindow)
        ResizeFormCentered(*this, width + Width() - OutputViewBox->Width() + 10,
                           height + Height() - OutputViewBox->Height() + 10);
}

void TMainForm::PrepareOutputPreview(int32_t width, int32_t height, bool keepWindow) {
    // Nobody sees the window of an unattended run.
    if (Application->Unattended() || width <= 0 || height <= 0) return;
    QImage black(width, height, QImage::Format_RGB888);
    black.fill(Qt::black);
    OutputViewBox->SetPicture(black);
    ApplyPreviewSize(keepWindow, width, height);
}

void TMainForm::ShowOutputFramePreview(const TDIB& picture, int64_t frame) {
    const int32_t frequency = Settings.PreviewFrequency;
    if (frequency <= 0 || frame % frequency != 0 || Application->Unattended()) return;
    if (picture.Width() <= 0 || picture.Height() <= 0) return;
    const std::ptrdiff_t pitch =
        picture.Height() > 1 ? picture.ScanLine(1) - picture.ScanLine(0) : picture.WidthBytes();
    OutputViewBox->SetPictureBGR(picture.Width(), picture.Height(), picture.BitCount(), picture.TopPBits(), pitch);
    OutputViewBox->Invalidate();
}
