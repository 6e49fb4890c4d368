// Encode previews: the video encoder's pictures, handed over by its threads one at a time and
// drawn by the window's thread, and the sizing of the preview area.
#include <mutex>
#include <thread>
#include <vector>

#include "Library/core/ColorTables.h"
#include "Library/core/VideoImage.h"
#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelDispatch.h"
#include "encoder/main/MainForm.h"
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

void TMainForm::ApplyPreviewSize(bool keepWindow, int32_t outputWidth, int32_t outputHeight) {
    // A fixed size from the settings, else the output picture's own.
    const int32_t width = Settings.PreviewSizeWidth > 0 ? Settings.PreviewSizeWidth : outputWidth;
    const int32_t height = Settings.PreviewSizeHeight > 0 ? Settings.PreviewSizeHeight : outputHeight;
    if (width <= 0 || height <= 0) return;
    OutputViewBox->SetViewSize(width, height);
    const int needed = OutputViewBox->Top() + height + StatusBar->Height() + 8;
    if (!keepWindow && Settings.PreviewAutoResizeWindow && ClientHeight() < needed) SetClientHeight(needed);
    OutputViewBox->SetBounds(OutputViewBox->Left(), OutputViewBox->Top(), std::max(width, OutputViewBox->Width()),
                             std::max(height, ClientHeight() - OutputViewBox->Top() - StatusBar->Height() - 8));
}
