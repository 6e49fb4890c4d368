// TMPEGConfig_ZoomWindowForm, "Zoom view": a small sizeable tool window beside a preview dialog
// showing a magnified square detail of the dialog's result picture around a centre point.
//
// The dialog creates it once (on the first check of its "Zoom view" box), owns it and frees it.
// It reads the dialog's picture (not a copy) at each refresh, so the picture must outlive it.
// Checking the box shows the window, clearing it hides it; hiding the window any way (Escape
// too) clears the box. The magnification (2, 4 or 6; any other value becomes 2) and the size in
// steps of 128 pixels come from the main window's settings at creation and go back to them when
// the window is freed. The picture area is always a square of 128, 256, 384 or 512 pixels.
#pragma once

#include <cstdint>

#include "encoder/main/MainSettings.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

// The number of 128-pixel steps a window resized to width x height snaps to, with margins
// around the picture area: the larger of the two directions, rounded to the nearest step and
// limited to 1..4.
int32_t ZoomWindowSteps(int32_t width, int32_t height, int32_t marginX, int32_t marginY);
// Fills zoom with mid grey (byte 128) and copies the part of source that lands on it when the
// point (centerX, centerY) of source goes to the middle of zoom. Only pixels inside both
// pictures are touched; both are 24-bit.
void DrawZoomDetail(TDIB& zoom, const TDIB& source, int32_t centerX, int32_t centerY);

class TMPEGConfig_ZoomWindowForm : public TForm {
  public:
    TMPEGConfig_ZoomWindowForm(TForm& owner, TMainSettings& settings, const TDIB& picture,
                               TCheckBox& checkBox);
    ~TMPEGConfig_ZoomWindowForm() override;

    TDXPaintBox* PreviewBox;
    TPanel* ScalePanel;
    TRadioButton* Scale2Button;
    TRadioButton* Scale4Button;
    TRadioButton* Scale6Button;

    int32_t ZoomScale() const { return zoomScale_; }
    void SetZoomScale(int32_t scale);
    int32_t WindowSize() const { return windowSize_; }
    int32_t CenterX() const { return centerX_; }
    int32_t CenterY() const { return centerY_; }
    // The detail last drawn (picture size / magnification).
    const TDIB& ZoomPicture() const { return zoomPicture_; }

    // Stores the centre point (in picture pixels) and refreshes.
    void ZoomViewCenterOn(int32_t x, int32_t y);
    // Draws the detail when the window is visible and has a picture.
    void ZoomViewRefresh();

    void DoShow() override;
    void SetVisible(bool visible) override;
    // Every resize while shown snaps to a square picture area.
    void Resize() override;

  private:
    void Snap();

    TMainSettings& settings_;
    const TDIB& picture_;
    TCheckBox& checkBox_;
    TDIB zoomPicture_;
    int32_t zoomScale_ = 2;
    int32_t windowSize_ = 2;
    int32_t centerX_ = 0, centerY_ = 0;
    bool shown_ = false;
    bool snapping_ = false;
};
