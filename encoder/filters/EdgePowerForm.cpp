/*
 * Lets the user tune a source's edge sharpening against its own frames. Two filters split the
 * work: preFilter_ applies ghost reduction once per shown frame and leaves the result in
 * workPicture_, while edgeFilter_ sharpens a copy of that picture on each redraw, so a changed
 * strength needs no new frame read. PreviewSourceOpened creates both filters, and RedrawResult
 * does nothing until then. The controls hold the unsaved values; OKButtonClick is what copies them
 * into FSource.
 */
#include "encoder/filters/EdgePowerForm.h"

#include "encoder/filters/FilterDialogControls.h"

namespace {

constexpr int kEdgeMin = -127;
constexpr int kEdgeMax = 127;

}  // namespace

TMPEGConfig_EdgePowerForm::TMPEGConfig_EdgePowerForm(TComponent* owner, TMainSettings& settings)
    : TFilterPreviewForm(owner, settings) {
    SetName("MPEGConfig_EdgePowerForm");
    SetCaption("Sharpen edge");
    SetHelpContext(67);
    SetBorderStyle(bsSizeable);
    SetClientWidth(626);
    SetClientHeight(453);
    Constraints().MinWidth = 626;
    Constraints().MinHeight = 453;
    PreviewPanel->SetBounds(4, 4, 618, 336);

    BottomPanel = MakeFilterBottomPanel(this, this, 344, 626, 109);

    MakeFilterLabel(this, BottomPanel, "Horizontal:", 8, 10);
    EdgeXScrollBar = MakeFilterScrollBar(this, BottomPanel, "EdgeXScrollBar", kEdgeMin, kEdgeMax,
                                         10, 84, 8, 300);
    EdgeXEdit = MakeFilterSpinEdit(this, BottomPanel, "EdgeXEdit", kEdgeMin, kEdgeMax, 392, 6, 72);
    MakeFilterLabel(this, BottomPanel, "Vertical:", 8, 38);
    EdgeYScrollBar = MakeFilterScrollBar(this, BottomPanel, "EdgeYScrollBar", kEdgeMin, kEdgeMax,
                                         10, 84, 36, 300);
    EdgeYEdit = MakeFilterSpinEdit(this, BottomPanel, "EdgeYEdit", kEdgeMin, kEdgeMax, 392, 34, 72);
    EdgeFieldCheckBox =
        MakeFilterCheckBox(this, BottomPanel, "EdgeFieldCheckBox", "Field base", 84, 62, 140);
    EnableFilter = MakeFilterCheckBox(this, BottomPanel, "EnableFilter", "Enable filter", 8, 86, 140);
    EnableFilter->SetChecked(true);
    DefaultButton = MakeFilterButton(this, BottomPanel, "DefaultButton", "Default", 468, 6);
    OKButton->SetParent(BottomPanel);
    OKButton->SetBounds(464, 78, 75, 25);
    CancelButton->SetParent(BottomPanel);
    CancelButton->SetBounds(544, 78, 75, 25);

    // With the filter off the picture does not depend on the strengths, so a changed value needs
    // no redraw.
    const auto redraw = [this] {
        if (EnableFilter->Checked()) RedrawResult();
    };
    BindSettingPair(EdgeXScrollBar, EdgeXEdit, redraw);
    BindSettingPair(EdgeYScrollBar, EdgeYEdit, redraw);
    EdgeFieldCheckBox->OnClick = [this](TObject*) {
        if (updateCount_ > 0) return;
        JogCommandProcessor->Stop();
        if (EnableFilter->Checked()) RedrawResult();
    };
    // Redraws for both states of the box: switching the filter off has to bring back the
    // unsharpened picture, which the redraw lambda above would skip.
    EnableFilter->OnClick = [this](TObject*) {
        if (edgeFilter_ && updateCount_ == 0) RedrawResult();
    };
    DefaultButton->OnClick = [this](TObject* s) { DefaultButtonClick(s); };
    OKButton->OnClick = [this](TObject* s) { OKButtonClick(s); };
    // The casts give the braced list a single element type; the control classes differ, so it
    // could not be deduced otherwise.
    for (TWinControl* c : {static_cast<TWinControl*>(EdgeXEdit), static_cast<TWinControl*>(EdgeYEdit),
                           static_cast<TWinControl*>(EdgeFieldCheckBox),
                           static_cast<TWinControl*>(EnableFilter), static_cast<TWinControl*>(OKButton),
                           static_cast<TWinControl*>(CancelButton)})
        BindEditKeys(*c);
}

TMPEGConfig_EdgePowerForm::~TMPEGConfig_EdgePowerForm() = default;

void TMPEGConfig_EdgePowerForm::LoadControls() {
    const TMPEGEncodeJob_Source_Video& video = FSource->Video;
    EdgeXScrollBar->SetPosition(video.EdgePowerX);
    EdgeXEdit->SetValue(video.EdgePowerX);
    EdgeYScrollBar->SetPosition(video.EdgePowerY);
    EdgeYEdit->SetValue(video.EdgePowerY);
    EdgeFieldCheckBox->SetChecked(video.EdgePowerField);
}

void TMPEGConfig_EdgePowerForm::PreviewSourceOpened() {
    const TMPEGEncodeJob_Source_Video& video = FSource->Video;
    // Field pictures of the inverse telecine are whole frames.
    const bool interlaced = video.InterlaceImage && !InverseTelecineActive();
    preFilter_ = std::make_unique<TVideoFilter>();
    preFilter_->SetPreviewMode(true);
    preFilter_->SetGhostReductionEnabled(video.EnableGhostReduction);
    TVideoFilter_GhostReductionList ghosts;
    video.GhostReduction.GetFilterList(ghosts);
    preFilter_->SetGhostReductionList(ghosts);
    edgeFilter_ = std::make_unique<TVideoFilter>();
    // Both filters work on the same picture one after the other, so they need the same field
    // layout.
    for (TVideoFilter* f : {preFilter_.get(), edgeFilter_.get()}) {
        f->InterlaceImage = interlaced;
        f->TopFieldFirst = video.TopFieldFirst;
    }
    // Gives RedrawResult something to copy back before the first frame has been read: the content
    // the result picture already has.
    workPicture_.Assign(ResultPicture());
}

// Ghost reduction runs in place on the picture just read, so it is applied once per read. When the
// read fails, the redraw still runs with workPicture_ as it stands.
void TMPEGConfig_EdgePowerForm::ShowCurrentFrame() {
    const int64_t frame = JogCommandProcessor->Position();
    if (ReadPreviewFrame(frame, workPicture_) && preFilter_) {
        TVideoFilter_ProcessRequest request;
        request.Frame = frame;
        preFilter_->Process(workPicture_, request);
    }
    RedrawResult();
}

void TMPEGConfig_EdgePowerForm::RedrawResult() {
    // Without a source there is nothing to show.
    if (!edgeFilter_) return;
    // Each redraw starts from the unsharpened picture; filtering the result picture again would
    // add up the sharpening of successive redraws.
    ResultPicture().Assign(workPicture_);
    if (EnableFilter->Checked()) {
        edgeFilter_->SetPreviewMode(true);
        edgeFilter_->SetEdgePowerX(EdgeXEdit->Value());
        edgeFilter_->SetEdgePowerY(EdgeYEdit->Value());
        edgeFilter_->SetEdgePowerField(EdgeFieldCheckBox->Checked());
        TVideoFilter_ProcessRequest request;
        request.Frame = JogCommandProcessor->Position();
        edgeFilter_->Process(ResultPicture(), request);
    }
    PaintResult();
}

// Resets the two strengths and leaves "Field base" and "Enable filter" as they are. The four
// control changes share one guard, and a single redraw follows once it is released.
void TMPEGConfig_EdgePowerForm::DefaultButtonClick(TObject*) {
    JogCommandProcessor->Stop();
    {
        UpdateGuard guard(*this);
        EdgeXScrollBar->SetPosition(0);
        EdgeXEdit->SetValue(0);
        EdgeYScrollBar->SetPosition(0);
        EdgeYEdit->SetValue(0);
    }
    RedrawResult();
}

// "Enable filter" is not stored: within this dialog it only switches the preview.
void TMPEGConfig_EdgePowerForm::OKButtonClick(TObject*) {
    TMPEGEncodeJob_Source_Video& video = FSource->Video;
    video.EdgePowerX = EdgeXEdit->Value();
    video.EdgePowerY = EdgeYEdit->Value();
    video.EdgePowerField = EdgeFieldCheckBox->Checked();
}
