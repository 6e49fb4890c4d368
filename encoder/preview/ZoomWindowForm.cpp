/*
 * Draws an enlarged detail of a dialog's picture in a tool window that snaps to square sizes.
 * Resizing leads through Snap to new bounds, and each change of size, scale or centre ends in
 * ZoomViewRefresh, which cuts the detail out at natural size and lets the paint box stretch it.
 * The snapping_ flag keeps the window's own size changes from starting another snap.
 */
#include "encoder/preview/ZoomWindowForm.h"

#include <algorithm>
#include <cstring>

#include "platform/forms/DIBDraw.h"
#include "platform/forms/ToolWindow.h"

namespace {

constexpr int32_t kStep = 128;
constexpr int32_t kMaxSteps = 4;
constexpr uint8_t kMidGrey = 128;

int32_t ValidScale(int32_t scale) { return scale == 2 || scale == 4 || scale == 6 ? scale : 2; }

}  // namespace

int32_t ZoomWindowSteps(int32_t width, int32_t height, int32_t marginX, int32_t marginY) {
    // Floor division, so a window smaller than its margins still gives one step.
    auto steps = [](int32_t extent) {
        // An extent of 300 gives 364 / 128 = 2 steps, and 320 gives 3. An extent of -200 gives v =
        // -136 and so -2, which the clamp below raises to 1.
        const int32_t v = extent + kStep / 2;
        return v >= 0 ? v / kStep : -((-v + kStep - 1) / kStep);
    };
    return std::clamp(std::max(steps(width - marginX), steps(height - marginY)), 1, kMaxSteps);
}

void DrawZoomDetail(TDIB& zoom, const TDIB& source, int32_t centerX, int32_t centerY) {
    if (zoom.Empty()) return;
    // The grey goes down first, so areas beyond the picture's edge do not keep the detail drawn
    // before.
    for (int32_t y = 0; y < zoom.Height(); ++y)
        std::memset(zoom.ScanLine(y), kMidGrey, static_cast<size_t>(zoom.Width()) * 3);
    if (source.Empty() || source.BitCount() != 24 || zoom.BitCount() != 24) return;
    // Zoom pixel (x, y) shows source pixel (x - offsetX, y - offsetY).
    const int64_t offsetX = zoom.Width() / 2 - int64_t{centerX};
    const int64_t offsetY = zoom.Height() / 2 - int64_t{centerY};
    // With a zoom 64 wide, a source 100 wide and centerX 10, offsetX is 22: columns 0 to 21 stay
    // grey and columns 22 to 63 show source columns 0 to 41.
    const int64_t x0 = std::max<int64_t>(0, offsetX);
    const int64_t x1 = std::min<int64_t>(zoom.Width(), source.Width() + offsetX);
    const int64_t y0 = std::max<int64_t>(0, offsetY);
    const int64_t y1 = std::min<int64_t>(zoom.Height(), source.Height() + offsetY);
    // A negative width would turn into a huge byte count in the copy. The rows need no such test,
    // because their loop then does not run.
    if (x0 >= x1) return;
    for (int64_t y = y0; y < y1; ++y)
        std::memcpy(zoom.ScanLine(static_cast<int32_t>(y)) + x0 * 3,
                    source.ScanLine(static_cast<int32_t>(y - offsetY)) + (x0 - offsetX) * 3,
                    static_cast<size_t>(x1 - x0) * 3);
}

TMPEGConfig_ZoomWindowForm::TMPEGConfig_ZoomWindowForm(TForm& owner, TMainSettings& settings,
                                                       const TDIB& picture, TCheckBox& checkBox)
    : TForm(&owner), settings_(settings), picture_(picture), checkBox_(checkBox) {
    SetName("MPEGConfig_ZoomWindowForm");
    SetCaption("Zoom view");
    SetBorderStyle(bsSizeToolWin);
    SetClientWidth(144);
    SetClientHeight(163);
    SetHelpContext(75);
    SetKeyPreview(true);

    ScalePanel = new TPanel(this);
    ScalePanel->SetName("ScalePanel");
    ScalePanel->SetParent(this);
    ScalePanel->SetCaption("");
    ScalePanel->SetBevelOuter(bvNone);
    ScalePanel->SetAlign(alBottom);
    ScalePanel->SetHeight(22);
    PreviewBox = new TDXPaintBox(this);
    PreviewBox->SetName("PreviewBox");
    PreviewBox->SetParent(this);
    PreviewBox->SetAlign(alClient);
    PreviewBox->SetStretch(true);

    // Stored settings may hold any number, so both values are brought into range before the
    // buttons and the window size use them.
    zoomScale_ = ValidScale(settings.ZoomWindow_ZoomScale);
    windowSize_ = std::clamp(settings.ZoomWindow_WindowSize, 1, kMaxSteps);
    TRadioButton** buttons[] = {&Scale2Button, &Scale4Button, &Scale6Button};
    const char* names[] = {"Scale2Button", "Scale4Button", "Scale6Button"};
    const char* captions[] = {"2 x", "4 x", "6 x"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new TRadioButton(this);
        b->SetName(names[i]);
        b->SetParent(ScalePanel);
        b->SetCaption(captions[i]);
        b->SetBounds(4 + 46 * i, 3, 44, 17);
        b->SetTag(2 + 2 * i);
        // The initial check is set before OnClick is assigned, so building the buttons does not
        // call SetZoomScale.
        b->SetChecked(b->Tag() == zoomScale_);
        b->OnClick = [this, b](TObject*) {
            if (b->Checked()) SetZoomScale(static_cast<int32_t>(b->Tag()));
        };
        *buttons[i] = b;
    }
    OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        if (key != VK_ESCAPE) return;
        // Zero marks the key as handled, so Escape has no further effect after hiding the window.
        key = 0;
        Hide();
    };
    centerX_ = picture.Width() / 2;
    centerY_ = picture.Height() / 2;
    SetToolWindowOwner(*this, &owner);
}

TMPEGConfig_ZoomWindowForm::~TMPEGConfig_ZoomWindowForm() {
    settings_.ZoomWindow_ZoomScale = zoomScale_;
    settings_.ZoomWindow_WindowSize = windowSize_;
}

void TMPEGConfig_ZoomWindowForm::SetZoomScale(int32_t scale) {
    zoomScale_ = ValidScale(scale);
    // A button that is already checked is left alone, so a call coming from its own click does not
    // set it again.
    for (TRadioButton* b : {Scale2Button, Scale4Button, Scale6Button})
        if (b->Tag() == zoomScale_ && !b->Checked()) b->SetChecked(true);
    ZoomViewRefresh();
}

void TMPEGConfig_ZoomWindowForm::DoShow() {
    // Margins are what the window has besides its picture; the frame may still change once the
    // window system has placed it, so every snap measures them again.
    snapping_ = true;
    // Outer size minus picture box size is the margin, so a windowSize_ of 2 asks for a picture
    // area of 256 x 256 whatever the frame and the button panel take.
    SetBounds(Left(), Top(), Width() - PreviewBox->Width() + windowSize_ * kStep,
              Height() - PreviewBox->Height() + windowSize_ * kStep);
    snapping_ = false;
    shown_ = true;
    TForm::DoShow();
    ZoomViewRefresh();
}

void TMPEGConfig_ZoomWindowForm::SetVisible(bool visible) {
    TForm::SetVisible(visible);
    // The test on the box matters when clearing the box is what hid the window: it is then not
    // cleared a second time.
    if (!visible && checkBox_.Checked()) checkBox_.SetChecked(false);
    if (visible) ZoomViewRefresh();
}

void TMPEGConfig_ZoomWindowForm::Resize() {
    TForm::Resize();
    // Size changes before the first show, while hidden, or made by DoShow and Snap themselves must
    // not snap.
    if (!snapping_ && shown_ && Visible()) Snap();
}

void TMPEGConfig_ZoomWindowForm::Snap() {
    const int32_t marginX = Width() - PreviewBox->Width();
    const int32_t marginY = Height() - PreviewBox->Height();
    const int32_t steps = ZoomWindowSteps(Width(), Height(), marginX, marginY);
    snapping_ = true;
    TForm::SetBounds(Left(), Top(), marginX + steps * kStep, marginY + steps * kStep);
    snapping_ = false;
    // The step count is taken from the width the box really got, rounded to the nearest step: 250
    // pixels still count as (250 + 64) / 128 = 2.
    windowSize_ = (PreviewBox->Width() + kStep / 2) / kStep;
    ZoomViewRefresh();
}

void TMPEGConfig_ZoomWindowForm::ZoomViewCenterOn(int32_t x, int32_t y) {
    centerX_ = x;
    centerY_ = y;
    ZoomViewRefresh();
}

void TMPEGConfig_ZoomWindowForm::ZoomViewRefresh() {
    if (!Visible() || picture_.Empty()) return;
    // The detail holds one pixel per source pixel: a box of 256 at scale 6 needs 256 / 6 = 42. The
    // lower limit of 1 keeps a collapsed box from asking for an empty picture.
    const int32_t w = std::max(1, PreviewBox->Width() / zoomScale_);
    const int32_t h = std::max(1, PreviewBox->Height() / zoomScale_);
    if (zoomPicture_.Width() != w || zoomPicture_.Height() != h) zoomPicture_.SetSize(w, h, 24);
    DrawZoomDetail(zoomPicture_, picture_, centerX_, centerY_);
    SetPaintBoxDIB(*PreviewBox, zoomPicture_);
    PreviewBox->Repaint();
}
