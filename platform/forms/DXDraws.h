// The preview paint box: shows a picture buffer, drawn at the view size.
//
// The picture is a copy of what the caller hands over (a QImage, or rows of 24- or 32-bit BGR
// pixels with a signed pitch as the picture classes keep them), so the box never depends on the
// picture class's internals. The view size is the size the picture is shown at; by default the
// picture is drawn at the view size, centred in the box; Stretch fills the box and KeepAspect
// keeps the picture's proportions inside it.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>

#include "platform/forms/Controls.h"

class TDXPaintBox : public TControl {
  public:
    explicit TDXPaintBox(TComponent* owner);

    // Copies the picture (any QImage format).
    void SetPicture(const QImage& picture);
    // Copies rows of BGR pixels: bitCount 24 or 32, the first row at `rows`, the next at
    // rows + pitch (negative for bottom-up buffers). Raises EInvalidOperation for other depths.
    void SetPictureBGR(int width, int height, int bitCount, const uint8_t* rows,
                       std::ptrdiff_t pitch);
    const QImage& Picture() const { return picture_; }
    void ClearPicture(TColor color = clBlack);

    int ViewWidth() const { return viewWidth_; }
    int ViewHeight() const { return viewHeight_; }
    void SetViewSize(int width, int height);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    bool KeepAspect() const { return keepAspect_; }
    void SetKeepAspect(bool value);
    // Where the picture lands in the box with the current settings.
    TRect PictureRect() const;

    TCanvas& Canvas() { return canvas_; }
    void Paint(TCanvas& canvas) override;
    // Drawn over the picture.
    TNotifyEvent OnPaint;

  private:
    QImage picture_;
    TCanvas canvas_;
    int viewWidth_ = 0;
    int viewHeight_ = 0;
    bool stretch_ = false;
    bool keepAspect_ = false;
};
