#include "encoder/filters/ClipRectForm.h"

#include <algorithm>
#include <cstdio>

#include "Library/core/EncoderTypes.h"
#include "Library/job/JobSourceReaders.h"
#include "Library/ui/DialogUtl.h"
#include "Library/ui/PreviewWindow.h"
#include "encoder/filters/ClipRectPreview.h"
#include "encoder/filters/SourceRangeClipLocal.h"
#include "encoder/main/MainSettings.h"
#include "encoder/preview/FilterPreviewForm.h"
#include "platform/forms/ColorDialog.h"
#include "platform/forms/DIBDraw.h"

using namespace srcrange_local;

namespace {

const char* const kArrangeTexts[7] = {"Center",
                                      "Center (keep aspect ratio)",
                                      "Center (custom size)",
                                      "Full screen",
                                      "Full screen (keep aspect ratio)",
                                      "Full screen (keep aspect ratio 2)",
                                      "No margin (keep aspect ratio)"};

std::string SizeText(int32_t w, int32_t h, const std::string& suffix) {
    char text[128];
    std::snprintf(text, sizeof text, "%dx%d%s", w, h, suffix.c_str());
    return text;
}

}  // namespace

TMPEGConfig_ClipRectForm::TMPEGConfig_ClipRectForm(TComponent* owner, TMainSettings& settings)
    : TForm(owner), settings_(settings) {
    SetName("MPEGConfig_ClipRectForm");
    SetCaption("Clipping");
    SetBorderStyle(bsDialog);
    SetClientWidth(649);
    SetClientHeight(443);
    Constraints().MinWidth = 657;
    Constraints().MinHeight = 470;
    SetHelpContext(71);
    SetKeyPreview(true);
    SetPosition(poScreenCenter);
    BuildControls();
    for (int i = 0; i < 7; ++i) Video_ImageArrange->Add(kArrangeTexts[i], i);
    ClipPreviewCheckBox->SetChecked(settings_.Clipping_ClipPreviewResizedImage);
}

TMPEGConfig_ClipRectForm::~TMPEGConfig_ClipRectForm() {
    JogCommandProcessor->FreeTimer();
    settings_.Clipping_ClipPreviewResizedImage = ClipPreviewCheckBox->Checked();
}

void TMPEGConfig_ClipRectForm::BuildControls() {
    PreviewPanel = Make<TPanel>(this, this, "PreviewPanel", 4, 4, 380, 405);
    PreviewPanel->SetCaption("");
    PreviewPanel->SetBevelOuter(bvLowered);
    PreviewPanel->SetAnchors(akLeft | akTop | akRight | akBottom);
    FrameInfoLabel = Make<TLabel>(this, PreviewPanel, "FrameInfoLabel", 0, 0, 380, 16);
    FrameInfoLabel->SetAutoSize(false);
    FrameInfoLabel->SetCaption("");
    FrameInfoLabel->SetAlign(alTop);
    VideoScrollBar = Make<TScrollBar>(this, PreviewPanel, "VideoScrollBar", 0, 388, 380, 17);
    VideoScrollBar->SetAlign(alBottom);
    VideoScrollBar->SetEnabled(false);
    ResultVideoBox = Make<TDXPaintBox>(this, PreviewPanel, "ResultVideoBox", 0, 16, 380, 372);
    ResultVideoBox->SetAlign(alClient);
    ResultVideoBox->SetStretch(true);
    ResultVideoBox->SetKeepAspect(true);
    DoubleClickLabel = Make<TLabel>(this, PreviewPanel, "DoubleClickLabel", 40, 180, 300, 16);
    DoubleClickLabel->SetCaption("Double click here to select video source to display.");

    PageControl = Make<TPageControl>(this, this, "PageControl", 390, 4, 255, 300);
    PageControl->SetAnchors(akTop | akRight);
    auto page = [this](const char* name, const char* caption) {
        auto* p = new TTabSheet(this);
        p->SetName(name);
        p->SetPageControl(PageControl);
        p->SetCaption(caption);
        return p;
    };
    ClipRectTabSheet = page("ClipRectTabSheet", "Clip frame");
    ImageArrangeTabSheet = page("ImageArrangeTabSheet", "Position");
    FillColorTabSheet = page("FillColorTabSheet", "Mask Color setting");
    auto label = [this](TWinControl* parent, const char* name, const char* caption, int left,
                        int top, int width) {
        auto* l = Make<TLabel>(this, parent, name, left, top, width, 16);
        l->SetCaption(caption);
        return l;
    };
    auto spin = [this](TWinControl* parent, const char* name, int left, int top, int minValue,
                       int maxValue, int step) {
        auto* e = Make<TQySpinEdit>(this, parent, name, left, top, 80, 21);
        e->SetMaxMinCheck(true);
        e->SetRange(minValue, minValue, maxValue);
        e->SetIncrement(step);
        return e;
    };
    auto check = [this](TWinControl* parent, const char* name, const char* caption, int left,
                        int top) {
        auto* c = Make<TCheckBox>(this, parent, name, left, top, 110, 17);
        c->SetCaption(caption);
        return c;
    };
    TTabSheet* clip = ClipRectTabSheet;
    label(clip, "TopLabel", "Top:", 8, 12, 62);
    Video_ClipRect_Top = spin(clip, "Video_ClipRect_Top", 70, 8, 0, 10000, 1);
    Video_Mask_Top = check(clip, "Video_Mask_Top", "Top mask", 156, 10);
    label(clip, "LeftLabel", "Left:", 8, 40, 62);
    Video_ClipRect_Left = spin(clip, "Video_ClipRect_Left", 70, 36, 0, 10000, 1);
    Video_Mask_Left = check(clip, "Video_Mask_Left", "Left Mask", 156, 38);
    label(clip, "BottomLabel", "Bottom:", 8, 68, 62);
    Video_ClipRect_Bottom = spin(clip, "Video_ClipRect_Bottom", 70, 64, 0, 10000, 1);
    Video_Mask_Bottom = check(clip, "Video_Mask_Bottom", "Bottom Mask", 156, 66);
    label(clip, "RightLabel", "Right:", 8, 96, 62);
    Video_ClipRect_Right = spin(clip, "Video_ClipRect_Right", 70, 92, 0, 10000, 1);
    Video_Mask_Right = check(clip, "Video_Mask_Right", "Right Mask", 156, 94);
    TLabel* sizeCaption = label(clip, "ClipSizeCaption", "Size after clipping:", 8, 130, 110);
    ClipSizeLabel = label(clip, "ClipSizeLabel", "----", sizeCaption->Left() + 110 + 16, 130, 100);
    ClipPreviewCheckBox = check(clip, "ClipPreviewCheckBox", "Show resized picture", 8, 156);
    ClipPreviewCheckBox->SetWidth(200);

    TTabSheet* arrange = ImageArrangeTabSheet;
    label(arrange, "ImageArrangeLabel", "Arrange Method:", 8, 12, 200);
    Video_ImageArrange = Make<TObjectComboBox>(this, arrange, "Video_ImageArrange", 8, 30, 230, 21);
    Video_ImageArrange->SetStyle(csDropDownList);
    Video_ImageArrangeWidth = spin(arrange, "Video_ImageArrangeWidth", 8, 60, 1, 999999, 2);
    label(arrange, "ImageArrangeXLabel", "x", 92, 64, 10);
    Video_ImageArrangeHeight = spin(arrange, "Video_ImageArrangeHeight", 104, 60, 1, 999999, 2);
    label(arrange, "ImageArrangePixelsLabel", "pixels", 190, 64, 40);
    TLabel* in = label(arrange, "InputFormatCaption", "Input size:", 8, 100, 80);
    TLabel* out = label(arrange, "OutputFormatCaption", "Output size:", 8, 122, 80);
    const int right = std::max(in->Left() + in->Width(), out->Left() + out->Width()) + 16;
    InputFormatLabel = label(arrange, "InputFormatLabel", "----", right, 100, 140);
    OutputFormatLabel = label(arrange, "OutputFormatLabel", "----", right, 122, 140);

    FillColorPanel = Make<TPanel>(this, FillColorTabSheet, "FillColorPanel", 8, 8, 100, 60);
    FillColorPanel->SetCaption("");
    FillColorButton = Make<TButton>(this, FillColorTabSheet, "FillColorButton", 120, 26, 90, 25);
    FillColorButton->SetCaption("Edit Color");

    DefaultButton = Make<TButton>(this, this, "DefaultButton", 390, 310, 75, 25);
    DefaultButton->SetCaption("Default");
    DefaultButton->SetAnchors(akTop | akRight);
    OKButton = Make<TButton>(this, this, "OKButton", 488, 414, 75, 25);
    OKButton->SetCaption("OK");
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);
    OKButton->SetAnchors(akRight | akBottom);
    CancelButton = Make<TButton>(this, this, "CancelButton", 568, 414, 75, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);
    CancelButton->SetAnchors(akRight | akBottom);

    PopupMenu1 = MakePreviewMenu(this, [this](int32_t z) { SetZoom(z); }, [this] { CopyToClipboard(); });
    PreviewPanel->SetPopupMenu(PopupMenu1);

    JogCommandProcessor = new TJogCommandProcessor(this);
    JogCommandProcessor->SetName("JogCommandProcessor");
    JogCommandProcessor->OnDisplayFrame = [this](TObject*) { DisplayFrame(); };

    for (TQySpinEdit* e : {Video_ClipRect_Top, Video_ClipRect_Left, Video_ClipRect_Bottom,
                           Video_ClipRect_Right})
        e->OnChange = [this](TObject*) { ClipRectChange(); };
    for (TCheckBox* c : {Video_Mask_Top, Video_Mask_Bottom, Video_Mask_Left, Video_Mask_Right})
        c->OnClick = [this](TObject*) { ClipRectChange(); };
    Video_ImageArrange->OnChange = [this](TObject*) { ImageArrangeChange(); };
    for (TQySpinEdit* e : {Video_ImageArrangeWidth, Video_ImageArrangeHeight})
        e->OnChange = [this](TObject*) {
            if (updating_ > 0) return;
            JogCommandProcessor->Stop();
            arrange_.Width = Video_ImageArrangeWidth->Value();
            arrange_.Height = Video_ImageArrangeHeight->Value();
            RedrawClipPreview();
        };
    auto refit = [this](TObject*) {
        if (updating_ > 0) return;
        JogCommandProcessor->Stop();
        RedrawClipPreview();
        FitPreview();
    };
    PageControl->OnChange = refit;
    ClipPreviewCheckBox->OnClick = refit;
    FillColorButton->OnClick = [this](TObject*) { FillColorButtonClick(); };
    FillColorPanel->OnDblClick = [this](TObject*) { FillColorButtonClick(); };
    DefaultButton->OnClick = [this](TObject*) { DefaultButtonClick(); };
    OKButton->OnClick = [this](TObject*) {
        if (!Source) return;
        Source->Video.Clipping = clipping_;
        Source->Video.ImageArrange = arrange_;
    };
    const auto editKeys = [this](TObject*, WORD& key, TShiftState) {
        if (key == VK_RETURN) {
            key = 0;
            OKButton->Click();
        } else if (key == VK_ESCAPE) {
            key = 0;
            CancelButton->Click();
        }
    };
    for (TQySpinEdit* e : {Video_ClipRect_Top, Video_ClipRect_Left, Video_ClipRect_Bottom,
                           Video_ClipRect_Right, Video_ImageArrangeWidth, Video_ImageArrangeHeight})
        e->OnKeyDown = editKeys;

    VideoScrollBar->OnChange = [this](TObject*) {
        if (updating_ == 0) JogCommandProcessor->SetPosition(VideoScrollBar->Position());
    };
    VideoScrollBar->OnKeyDown = [this](TObject* s, WORD& key, TShiftState shift) {
        JogCommandProcessor->ScrollBarKeyDown(s, key, shift);
    };
    auto focusBar = [this] {
        if (VideoScrollBar->Enabled() && VideoScrollBar->CanFocus()) VideoScrollBar->SetFocus();
    };
    ResultVideoBox->OnClick = [focusBar](TObject*) { focusBar(); };
    ResultVideoBox->OnMouseWheel = [focusBar](TObject*, TShiftState, int, TPoint, bool&) {
        focusBar();
    };
    VideoScrollBar->OnMouseWheel = [this](TObject*, TShiftState, int delta, TPoint, bool& handled) {
        JogCommandProcessor->SetPosition(JogCommandProcessor->Position() + (delta < 0 ? 1 : -1));
        handled = true;
    };
    OnKeyDown = [this](TObject* s, WORD& key, TShiftState shift) {
        JogCommandProcessor->FormKeyDown(s, key, shift);
    };
    OnKeyPress = [this](TObject* s, char16_t& key) { JogCommandProcessor->FormKeyPress(s, key); };
    OnKeyUp = [this](TObject* s, WORD& key, TShiftState shift) {
        JogCommandProcessor->FormKeyUp(s, key, shift);
    };
    // Another file for the preview only; a file that does not open raises, the preview stays.
    const auto browse = [this](TObject*) {
        JogCommandProcessor->Stop();
        std::string fileName;
        if (BrowseVideoSourceFile(settings_, fileName)) OpenPreviewSource(fileName);
    };
    ResultVideoBox->OnDblClick = browse;
    PreviewPanel->OnDblClick = browse;
    DoubleClickLabel->OnDblClick = browse;
    OnShow = [this](TObject*) { FormShow(); };
}

void TMPEGConfig_ClipRectForm::FormShow() {
    JogCommandProcessor->SetFrameInfo(30.0L, 0, 0);
    {
        Updating u(updating_);
        JogCommandProcessor->BeginUpdate();
        if (Source) {
            clipping_ = Source->Video.Clipping;
            arrange_ = Source->Video.ImageArrange;
        }
        LoadClipControls();
        if (Source && !Source->Video.SourceFileName.empty()) {
            try {
                OpenPreviewSource();
            } catch (const std::exception&) {
                // No picture; every setting can still be edited and stored.
            }
        }
        JogCommandProcessor->EndUpdate();
    }
    JogCommandProcessor->Refresh();
    RedrawClipPreview();
    FitPreview();
}

void TMPEGConfig_ClipRectForm::LoadClipControls() {
    Updating u(updating_);
    Video_ClipRect_Top->SetValue(clipping_.Top);
    Video_ClipRect_Left->SetValue(clipping_.Left);
    Video_ClipRect_Bottom->SetValue(clipping_.Bottom);
    Video_ClipRect_Right->SetValue(clipping_.Right);
    Video_Mask_Top->SetChecked(clipping_.TopMask);
    Video_Mask_Left->SetChecked(clipping_.LeftMask);
    Video_Mask_Bottom->SetChecked(clipping_.BottomMask);
    Video_Mask_Right->SetChecked(clipping_.RightMask);
    Video_ImageArrange->SelectObject(arrange_.ArrangeType);
    Video_ImageArrangeWidth->SetValue(arrange_.Width);
    Video_ImageArrangeHeight->SetValue(arrange_.Height);
    ImageArrangeChange();
    FillColorPanel->SetColor(static_cast<TColor>(arrange_.FillColor));
}

void TMPEGConfig_ClipRectForm::OpenPreviewSource(const std::string& fileName) {
    const TMPEGEncodeJob_Source_Video& v = Source->Video;
    std::unique_ptr<TVideoReader> reader =
        fileName.empty() ? CreateVideoReader(v) : std::make_unique<TVideoReader>(fileName, 0);
    if (!reader || !reader->Format().Opened) throw EVideoError("Invalid video source");
    reader_ = std::move(reader);
    readerIsJobs_ = fileName.empty();
    reader_->TopFieldFirst = v.TopFieldFirst;
    DoubleClickLabel->SetVisible(false);
    long double rate = reader_->Format().FrameRate == 0 ? 30.0L : reader_->Format().FrameRate;
    int64_t count = reader_->TotalFrames();
    if (readerIsJobs_ && v.DeinterlaceEx.IsActive() && v.DeinterlaceEx.FrameRate2 != 0) {
        rate = rate * v.DeinterlaceEx.FrameRate1 / v.DeinterlaceEx.FrameRate2;
        count = v.DeinterlaceEx.Count();
    }
    {
        Updating u(updating_);
        JogCommandProcessor->BeginUpdate();
        JogCommandProcessor->SetFrameInfo(rate, 0, count);
        JogCommandProcessor->EndUpdate();
        const int max = static_cast<int>(std::max<int64_t>(0, count - 1));
        VideoScrollBar->SetParams(0, 0, max);
        VideoScrollBar->SetPageSize(std::min(1, max));
        VideoScrollBar->SetEnabled(max > 0);
    }
    if (VideoScrollBar->Enabled() && VideoScrollBar->CanFocus()) VideoScrollBar->SetFocus();
    source_.Clear();
    ResultVideoBox->SetVisible(false);
    JogCommandProcessor->Refresh();
    FitPreview();
}

void TMPEGConfig_ClipRectForm::DisplayFrame() {
    if (!reader_ || updating_ > 0) return;
    const int64_t frame = JogCommandProcessor->Position();
    {
        Updating u(updating_);
        VideoScrollBar->SetPosition(static_cast<int>(frame));
    }
    const TMPEGEncodeJob_Source_Video& v = Source->Video;
    if (readerIsJobs_ && v.DeinterlaceEx.IsActive())
        ReadDeinterlaceExFrame(v.DeinterlaceEx, *reader_, source_, false, frame);
    else
        reader_->ReadFrame(source_, frame);
    RedrawClipPreview();
}

bool TMPEGConfig_ClipRectForm::OutputView() const {
    return PageControl->ActivePage() != ClipRectTabSheet || ClipPreviewCheckBox->Checked();
}

void TMPEGConfig_ClipRectForm::RedrawClipPreview() {
    if (!reader_ || !Source) return;
    const int32_t W = source_.Width(), H = source_.Height();
    int32_t w = 0, h = 0;
    ClippedSize(clipping_, W, H, w, h);
    const int32_t oldW = result_.Width(), oldH = result_.Height();
    const TMPEGVideoConfig* video = Job ? &Job->MPEG().Video() : nullptr;
    if (OutputView() && video && video->Width > 0 && video->Height > 0 && !source_.Empty()) {
        const bool mpeg2 = video->StreamType == MPEGVideoEncoder_StreamType_MPEG2;
        TClipOutputFrame frame;
        frame.Width = video->Width;
        frame.Height = video->Height;
        frame.OutputAspect = static_cast<double>(
            mpeg2 ? MPEG2PixelAspectRatio(video->Width, video->Height, video->AspectRatio)
                  : MPEG1PixelAspectRatio(video->Width, video->Height, video->AspectRatio));
        frame.SourceAspect = static_cast<double>(
            GetPixelAspectRatio(W, H, static_cast<int32_t>(Source->Video.AspectRatio)));
        frame.Interlaced = Source->Video.InterlaceImage && !(readerIsJobs_ && Source->Video.DeinterlaceEx.IsActive());
        DrawOutputView(result_, source_, clipping_, arrange_, frame);
        displayWidth_ = result_.Width();
        displayHeight_ = result_.Height();
    } else {
        DrawClipView(result_, source_, clipping_, static_cast<uint32_t>(FillColorPanel->Color()));
        displayWidth_ = W;
        displayHeight_ = H;
    }
    ResultVideoBox->SetViewSize(static_cast<int>(result_.Width() * magnification_),
                                static_cast<int>(result_.Height() * magnification_));
    ResultVideoBox->SetVisible(true);
    SetPaintBoxDIB(*ResultVideoBox, result_);
    if (oldW != result_.Width() || oldH != result_.Height())
        ResultVideoBox->Invalidate();
    ResultVideoBox->Repaint();

    FrameInfoLabel->SetCaption(PreviewFrameInfoText(result_.Width(), result_.Height(),
                                             JogCommandProcessor->FrameRate(),
                                             JogCommandProcessor->Position()));
    ClipSizeLabel->SetCaption(SizeText(w, h, " pixels"));
    InputFormatLabel->SetCaption(
        SizeText(W, H, " / " + GetAspectRatioName(static_cast<int32_t>(Source->Video.AspectRatio))));
    if (video) {
        const bool mpeg2 = video->StreamType == MPEGVideoEncoder_StreamType_MPEG2;
        OutputFormatLabel->SetCaption(SizeText(
            video->Width, video->Height,
            " / " + (mpeg2 ? GetMPEG2AspectRatioName(video->AspectRatio)
                           : GetMPEG1AspectRatioName(video->AspectRatio))));
    }
}

void TMPEGConfig_ClipRectForm::FitPreview() {
    if (!reader_) return;
    if (displayWidth_ <= 0 || displayHeight_ <= 0) {
        magnification_ = 1.0L;
    } else {
        magnification_ =
            FitPreviewWindow(*this, *ResultVideoBox, displayWidth_, displayHeight_, zoom_);
    }
    ResultVideoBox->SetViewSize(static_cast<int>(result_.Width() * magnification_),
                                static_cast<int>(result_.Height() * magnification_));
}

void TMPEGConfig_ClipRectForm::SetZoom(int32_t zoom) {
    zoom_ = zoom;
    FitPreview();
}

void TMPEGConfig_ClipRectForm::CopyToClipboard() { ClipboardSetDIB(result_); }

void TMPEGConfig_ClipRectForm::ClipRectChange() {
    if (updating_ > 0) return;
    JogCommandProcessor->Stop();
    clipping_.Top = Video_ClipRect_Top->Value();
    clipping_.Left = Video_ClipRect_Left->Value();
    clipping_.Bottom = Video_ClipRect_Bottom->Value();
    clipping_.Right = Video_ClipRect_Right->Value();
    clipping_.TopMask = Video_Mask_Top->Checked();
    clipping_.LeftMask = Video_Mask_Left->Checked();
    clipping_.BottomMask = Video_Mask_Bottom->Checked();
    clipping_.RightMask = Video_Mask_Right->Checked();
    RedrawClipPreview();
}

void TMPEGConfig_ClipRectForm::ImageArrangeChange() {
    const bool custom =
        Video_ImageArrange->SelectedObject(0) == MPEGVideoConfig_ImageArrangeType_Center_ForceImageSize;
    SetControlEnabled(Video_ImageArrangeWidth, custom);
    SetControlEnabled(Video_ImageArrangeHeight, custom);
    if (updating_ > 0) return;
    JogCommandProcessor->Stop();
    arrange_.ArrangeType =
        static_cast<TMPEGEncodeJob_Source_Video_ImageArrangeType>(Video_ImageArrange->SelectedObject(0));
    RedrawClipPreview();
}

void TMPEGConfig_ClipRectForm::FillColorButtonClick() {
    JogCommandProcessor->Stop();
    TColorDialog dialog(nullptr);
    dialog.Color = static_cast<TColor>(arrange_.FillColor);
    if (!dialog.Execute()) return;
    arrange_.FillColor = static_cast<uint32_t>(dialog.Color) & 0xFFFFFFu;
    LoadClipControls();
    RedrawClipPreview();
}

void TMPEGConfig_ClipRectForm::DefaultButtonClick() {
    JogCommandProcessor->Stop();
    {
        Updating u(updating_);
        TTabSheet* page = PageControl->ActivePage();
        if (page == ClipRectTabSheet) {
            clipping_.Reset();
        } else if (page == ImageArrangeTabSheet) {
            const uint32_t fill = arrange_.FillColor;
            arrange_.Reset();
            arrange_.FillColor = fill;
        } else if (page == FillColorTabSheet) {
            arrange_.FillColor = 0;
        }
    }
    LoadClipControls();
    RedrawClipPreview();
}
