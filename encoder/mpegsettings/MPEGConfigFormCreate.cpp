// The controls of the six pages and the dialog's life.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Library/app/AppUtl.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/mpegsettings/FilterInfo.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"

using namespace mpegsettings_local;

namespace {

// Set by GetMPEGConfigForm and cleared by the form's destructor, so it does not dangle after the
// owner has freed the form.
TMPEGConfigForm* gMPEGConfigForm = nullptr;

}  // namespace

// Owner and settings count on the call that creates the form; while that form exists, later calls
// get it back and their arguments are ignored.
TMPEGConfigForm& GetMPEGConfigForm(TComponent* owner, TMainSettings& settings) {
    if (!gMPEGConfigForm) gMPEGConfigForm = new TMPEGConfigForm(owner, settings);
    return *gMPEGConfigForm;
}

TMPEGConfigForm* ExistingMPEGConfigForm() { return gMPEGConfigForm; }

TMPEGConfigForm::TMPEGConfigForm(TComponent* owner, TMainSettings& settings)
    : TForm(owner), FWorkJob(std::make_unique<TMPEGEncodeJob>()), Settings(settings) {
    SetName("MPEGConfigForm");
    SetCaption("MPEG Setting");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetHelpContext(31);
    SetShowHint(true);
    SetClientWidth(540);
    SetClientHeight(400);
    CreateControls();
    // Needs the control pointers, which are null until CreateControls has run.
    SetEditsCharset({MatrixComboBox, System_Comment});
}

// The controls are torn down here in the body, while the members their handlers reach (FWorkJob,
// FUpdating, the control pointers) still exist. Left to the base class, this would happen after
// those members are gone.
TMPEGConfigForm::~TMPEGConfigForm() {
    if (gMPEGConfigForm == this) gMPEGConfigForm = nullptr;
    BeginDestroy();
    DestroyComponents();
}

// A step setting of 1 shows plain bits per second; any other value shows thousands, so 8000000
// reads as 8000. The text and value handlers of the bit-rate edit both use this factor and have to
// agree on it.
int TMPEGConfigForm::BitRateUnit() const {
    return Settings.MPEGVideoBitRateEditStep == 1 ? 1 : 1000;
}

void TMPEGConfigForm::EditKeyDown(WORD& key) {
    DialogEditKey(key, OKButton, CancelButton);
}

// Builds the frame first and the pages last: the page builders need the tab sheets as parents and
// LabelButtons at its full size.
void TMPEGConfigForm::CreateControls() {
    PageControl = MakeControl<TPageControl>(this, this, "PageControl", 8, 8, 524, 350);
    VideoPage = AddTabSheet(this, PageControl, "VideoPage", "Video", 32);
    AdvancedPage = AddTabSheet(this, PageControl, "AdvancedPage", "Advanced", 52);
    GOPPage = AddTabSheet(this, PageControl, "GOPPage", "GOP structure", 76);
    MatrixPage = AddTabSheet(this, PageControl, "MatrixPage", "Quantize matrix", 79);
    AudioPage = AddTabSheet(this, PageControl, "AudioPage", "Audio", 80);
    SystemPage = AddTabSheet(this, PageControl, "SystemPage", "System", 81);
    PageControl->OnChange = [this](TObject*) { PageControlChange(); };

    OKButton = MakeControl<TButton>(this, this, "OKButton", 376, 368, 75, 25);
    OKButton->SetCaption("OK");
    OKButton->SetDefault(true);
    // OK has a handler and no modal result of its own, so OKButtonClick decides whether and how
    // the dialog closes. Cancel needs no handler: its modal result closes the dialog and the
    // working copy is simply not copied back.
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", 457, 368, 75, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);

    LockPopupMenu = new TPopupMenu(this);
    LockPopupMenu->SetName("LockPopupMenu");
    LockMenuItem = new TMenuItem(this);
    LockMenuItem->SetName("LockMenuItem");
    LockMenuItem->SetCaption("Lock");
    LockMenuItem->OnClick = [this](TObject*) {
        // An exception from the command goes to the application's handler here and does not escape
        // through the menu's event call.
        try {
            LockMenuClick();
        } catch (...) {
            Application->HandleException(this);
        }
    };
    UnlockMenuItem = new TMenuItem(this);
    UnlockMenuItem->SetName("UnlockMenuItem");
    UnlockMenuItem->SetCaption("Unlock");
    UnlockMenuItem->OnClick = [this](TObject*) {
        try {
            UnlockMenuClick();
        } catch (...) {
            Application->HandleException(this);
        }
    };
    LockPopupMenu->Add(LockMenuItem);
    LockPopupMenu->Add(UnlockMenuItem);

    // PageBuilder::LabelButton stores buttons by item number, so the slots must exist before the
    // first page is built. A slot without a label button stays null.
    LabelButtons.assign(kLockItemCount, nullptr);
    CreateVideoPage();
    CreateAdvancedPage();
    CreateGOPPage();
    CreateMatrixPage();
    CreateAudioPage();
    CreateSystemPage();
}

namespace {

// Short-lived factory for the controls of one parent: the form goes in as owner, the page or group
// box as parent, and positions count from that parent. Its event handlers capture the form pointer
// and not the builder, because the builder is a local that is gone once the page has been created.
struct PageBuilder {
    TMPEGConfigForm* form;
    TWinControl* parent;

    TLabel* Label(const char* name, const char* caption, int left, int top) const {
        auto* label = MakeControl<TLabel>(form, parent, name, left, top, 10, 13);
        label->SetCaption(PlainCaption(caption));
        return label;
    }
    // A label button carrying a lock item number (-1: none).
    TQyLabelButton* LabelButton(const char* name, const char* caption, int item, int left,
                                int top) const {
        auto* button = MakeControl<TQyLabelButton>(form, parent, name, left, top, 10, 13);
        button->SetCaption(caption);
        button->SetTag(item);
        button->OnClick = [f = form](TObject* sender) { f->LabelButtonClick(sender); };
        // The first button with an item number keeps the slot. Item 4 is used twice on the video
        // page, and the slot stays with the rate-control label, not the bit-rate label. Item -1
        // has no slot.
        if (item >= 0 && !form->LabelButtons[static_cast<size_t>(item)])
            form->LabelButtons[static_cast<size_t>(item)] = button;
        return button;
    }
    TObjectComboBox* Combo(const char* name, int left, int top, int width) const {
        auto* combo = MakeControl<TObjectComboBox>(form, parent, name, left, top, width, 21);
        combo->SetDropDownCount(16);
        combo->OnKeyDown = [f = form](TObject*, WORD& key, TShiftState) {
            // The buttons are looked up through the form at the time of the key press, so the
            // handler holds no button pointers of its own.
            DialogEditKey(key, f->OKButton, f->CancelButton);
        };
        return combo;
    }
    TQySpinEdit* Spin(const char* name, int left, int top, int width, long double minValue,
                      long double maxValue, long double increment = 1) const {
        auto* edit = MakeControl<TQySpinEdit>(form, parent, name, left, top, width, 21);
        edit->SetMinValue(minValue);
        edit->SetMaxValue(maxValue);
        edit->SetIncrement(increment);
        // Starts at 0, or at the minimum if that is higher: a range of 1 to 4095 starts at 1. The
        // range is set before the value, and callers attach OnChange later, so this start value
        // does not reach the working copy.
        edit->SetValue(static_cast<int64_t>(std::max<long double>(minValue, 0)));
        edit->OnKeyDown = [f = form](TObject*, WORD& key, TShiftState) {
            DialogEditKey(key, f->OKButton, f->CancelButton);
        };
        return edit;
    }
    TCheckBox* Check(const char* name, const char* caption, int left, int top, int width) const {
        auto* box = MakeControl<TCheckBox>(form, parent, name, left, top, width, 17);
        box->SetCaption(caption);
        return box;
    }
    TButton* Button(const char* name, const char* caption, int left, int top, int width) const {
        auto* button = MakeControl<TButton>(form, parent, name, left, top, width, 23);
        button->SetCaption(caption);
        return button;
    }
    TGroupBox* Group(const char* name, const char* caption, int left, int top, int width,
                     int height) const {
        auto* group = MakeControl<TGroupBox>(form, parent, name, left, top, width, height);
        group->SetCaption(caption);
        return group;
    }
};

}  // namespace

// Two builders are at work: g places things on the page, b inside the group box. kL and kC are the
// left edges of the label and control columns within the group. The label buttons carry lock items
// 0 to 10.
void TMPEGConfigForm::CreateVideoPage() {
    PageBuilder g{this, VideoPage};
    TGroupBox* group = g.Group("VideoGroup", "Video stream setting", 6, 4, 504, 312);
    PageBuilder b{this, group};
    constexpr int kL = 10, kC = 170;
    b.LabelButton("Video_StreamTypeLabel", "Stream &type:", 0, kL, 22);
    Video_StreamType = b.Combo("Video_StreamType", kC, 18, 160);
    Video_StreamType->OnChange = [this](TObject*) { VideoStreamTypeChange(); };
    b.LabelButton("Video_SizeLabel", "&Size:", 1, kL, 48);
    Video_Width = b.Spin("Video_Width", kC, 44, 80, 1, 4095, 16);
    b.Label("Video_SizeXLabel", "x", kC + 86, 48);
    Video_Height = b.Spin("Video_Height", kC + 98, 44, 80, 1, 4095, 16);
    b.Label("Video_SizePixelLabel", "pixels", kC + 184, 48);
    for (TQySpinEdit* edit : {Video_Width, Video_Height}) {
        edit->SetAlignValue(true);
        // One handler serves both edits and tells them apart by the captured pointer, copied
        // because the loop variable ends with the loop. While FUpdating is raised the dialog is
        // loading its own values, which must not be written back.
        edit->OnChange = [this, edit](TObject*) {
            if (FUpdating > 0) return;
            (edit == Video_Width ? Video().Width : Video().Height) =
                static_cast<int32_t>(edit->Value());
        };
    }
    b.LabelButton("Video_AspectRatioLabel", "&Aspect ratio:", 2, kL, 74);
    Video_AspectRatio = b.Combo("Video_AspectRatio", kC, 70, 200);
    Video_AspectRatio->OnChange = [this](TObject*) { VideoAspectRatioChange(); };
    b.LabelButton("Video_FrameRateLabel", "&Framerate:", 3, kL, 100);
    Video_FrameRate = b.Combo("Video_FrameRate", kC, 96, 200);
    Video_FrameRate->OnChange = [this](TObject*) { VideoFrameRateChange(); };
    Video_FrameRateButton = b.Button("Video_FrameRateButton", "Setting", kC + 206, 95, 60);
    Video_FrameRateButton->OnClick = [this](TObject*) { FrameRateButtonClick(); };
    b.LabelButton("Video_RateControlModeLabel", "&Rate control mode:", 4, kL, 126);
    Video_RateControlMode = b.Combo("Video_RateControlMode", kC, 122, 200);
    Video_RateControlMode->OnChange = [this](TObject*) { VideoRateControlModeChange(); };
    Video_RateControlButton = b.Button("Video_RateControlButton", "Setting", kC + 206, 121, 60);
    Video_RateControlButton->OnClick = [this](TObject*) { RateControlButtonClick(); };
    // Shares lock item 4 with the rate-control mode, so both labels stand for the same lock.
    Video_CBR_BitRateLabel = b.LabelButton("Video_CBR_BitRateLabel", "&Bitrate:", 4, kL, 152);
    // The edit's value, range and increment are in bits per second whatever unit is shown; the
    // next two handlers convert between value and text. The upper bound fits the 32-bit field
    // written on change.
    Video_CBR_BitRate = b.Spin("Video_CBR_BitRate", kC, 148, 120, 0, 100000000, 50000);
    Video_CBR_BitRate->SetAlignValue(true);
    Video_CBR_BitRate->OnGetText = [this](TObject*, long double value, std::string& text) {
        text = ShortestDecimal(static_cast<double>(value / BitRateUnit()));
    };
    // The inverse of OnGetText: with unit 1000, "1150.5" becomes 1150500. Rounding removes the
    // fraction that binary floating point can leave after the multiplication. Text that does not
    // start with a number gives 0.
    Video_CBR_BitRate->OnGetValue = [this](TObject*, const std::string& text, long double& value) {
        char* end = nullptr;
        const double typed = std::strtod(text.c_str(), &end);
        value = std::round(typed * BitRateUnit());
    };
    Video_CBR_BitRate->OnChange = [this](TObject*) {
        if (FUpdating > 0) return;
        Video().CBR_BitRate = static_cast<int32_t>(Video_CBR_BitRate->Value());
    };
    Video_CBR_BitRate_StepLabel = b.Label("Video_CBR_BitRate_StepLabel", "kbits/sec", kC + 126, 152);
    b.LabelButton("Video_VBVBufferSizeLabel", "&VBV buffer size:", 5, kL, 178);
    Video_VBVBufferSize = b.Spin("Video_VBVBufferSize", kC, 174, 140, 0, 100000, 2);
    Video_VBVBufferSize->SetAlignValue(true);
    // Zero stands for the automatic size and is shown as a grey text; the colour is set back for
    // other values, or a real size would stay grey.
    Video_VBVBufferSize->OnGetText = [this](TObject*, long double value, std::string& text) {
        if (value <= 0) {
            Video_VBVBufferSize->Font().SetColor(clGrayText);
            text = "0 (automatic)";
        } else {
            Video_VBVBufferSize->Font().SetColor(clWindowText);
            text = IntToStr(static_cast<int64_t>(value));
        }
    };
    Video_VBVBufferSize->OnGetValue = [](TObject*, const std::string& text, long double& value) {
        // Cutting at the bracket lets the edit read back its own "0 (automatic)" as 0. Without a
        // bracket, find returns npos and the whole text is kept.
        std::string number = text.substr(0, text.find('('));
        number = TrimText(number);
        char* end = nullptr;
        long long v = std::strtoll(number.c_str(), &end, 10);
        // Anything but a plain whole number counts as 0, the automatic size: "40x" gives 0. An odd
        // size moves away from zero to the next even one, so 41 becomes 42.
        if (number.empty() || *end != '\0') v = 0;
        if (v % 2 != 0) v += v > 0 ? 1 : -1;  // rounded up to an even size
        value = static_cast<long double>(v);
    };
    Video_VBVBufferSize->OnExit = [this](TObject*) { VBVBufferExit(); };
    b.Label("Video_VBVBufferSizeUnitLabel", "KB", kC + 146, 178);
    Video_ProfileAndLevelLabel =
        b.LabelButton("Video_ProfileAndLevelLabel", "&Profile && Level:", 6, kL, 204);
    Video_ProfileAndLevel = b.Combo("Video_ProfileAndLevel", kC, 200, 260);
    Video_ProfileAndLevel->OnChange = [this](TObject*) { VideoProfileChange(); };
    Video_VideoFormatLabel = b.LabelButton("Video_VideoFormatLabel", "Vid&eo format:", 7, kL, 230);
    // Has no change handler here, like the YUV format, DC precision and motion search below: a
    // choice stays in the control and does not reach the working copy at once.
    Video_VideoFormat = b.Combo("Video_VideoFormat", kC, 226, 120);
    Video_VideoEncodeModeLabel =
        b.LabelButton("Video_VideoEncodeModeLabel", "E&ncode mode:", 8, kL, 256);
    Video_VideoEncodeMode = b.Combo("Video_VideoEncodeMode", kC, 252, 200);
    Video_VideoEncodeMode->OnChange = [this](TObject*) { VideoEncodeModeChange(); };
    Video_YUVFormatLabel = b.LabelButton("Video_YUVFormatLabel", "&YUV format:", 9, kL, 282);
    Video_YUVFormat = b.Combo("Video_YUVFormat", kC, 278, 70);
    Video_DC_PrecLabel =
        b.LabelButton("Video_DC_PrecLabel", "&DC component precision:", 10, kC + 90, 282);
    Video_DC_Prec = b.Combo("Video_DC_Prec", kC + 250, 278, 80);
    // The motion search sits on the advanced side of the video group's foot.
    b.Label("Video_MotionSearchLabel", "&Motion search precision:", kL, 308);
    // The motion search list ends at 304 + 21 = 325, below the group's first height of 312, so the
    // group grows to 340. The page control then ends at 8 + 360 = 368, exactly where the OK and
    // Cancel buttons begin.
    group->SetHeight(340);
    PageControl->SetHeight(360);
    Video_MotionSearch = b.Combo("Video_MotionSearch", kC, 304, 200);
}

// The handlers of this page write to the first source of the working copy, reached through
// Source(), so Cancel discards these changes.
void TMPEGConfigForm::CreateAdvancedPage() {
    PageBuilder g{this, AdvancedPage};
    TGroupBox* group = g.Group("VideoSourceGroup", "Video source setting", 6, 4, 504, 150);
    PageBuilder b{this, group};
    constexpr int kL = 10, kC = 170;
    b.Label("Video_FieldSourceLabel", "Video source &type:", kL, 22);
    Video_FieldSource = b.Combo("Video_FieldSource", kC, 18, 200);
    Video_FieldSource->OnChange = [this](TObject*) {
        // Goes by position, not by item object: item 0 has to be the non-interlaced entry,
        // whatever its text. The field order below likewise expects top field first as item 0.
        if (FUpdating == 0) Source().Video.InterlaceImage = Video_FieldSource->ItemIndex() != 0;
    };
    b.Label("Video_FieldOrderLabel", "&Field order:", kL, 48);
    Video_FieldOrder = b.Combo("Video_FieldOrder", kC, 44, 200);
    Video_FieldOrder->OnChange = [this](TObject*) {
        if (FUpdating == 0) Source().Video.TopFieldFirst = Video_FieldOrder->ItemIndex() == 0;
    };
    b.Label("Video_SrcAspectRatioLabel", "Source &aspect ratio:", kL, 74);
    Video_SrcAspectRatio = b.Combo("Video_SrcAspectRatio", kC, 70, 260);
    Video_SrcAspectRatio->OnChange = [this](TObject*) {
        // Without a selection there is no item object to store, so the old aspect ratio stays.
        if (FUpdating == 0 && Video_SrcAspectRatio->ItemIndex() >= 0)
            Source().Video.AspectRatio =
                static_cast<uint32_t>(Video_SrcAspectRatio->SelectedObject());
    };
    b.Label("Video_ImageArrangeLabel", "Positionning &method:", kL, 100);
    Video_ImageArrange = b.Combo("Video_ImageArrange", kC, 96, 260);
    Video_ImageArrange->OnChange = [this](TObject*) { ImageArrangeChange(); };
    Video_ImageArrangeWidth = b.Spin("Video_ImageArrangeWidth", kC, 122, 90, 1, 999999);
    b.Label("Video_ImageArrangeXLabel", "x", kC + 96, 126);
    Video_ImageArrangeHeight = b.Spin("Video_ImageArrangeHeight", kC + 110, 122, 90, 1, 999999);
    // Width and height have a handler each, and both write straight into the source's arrangement
    // while the dialog is not loading.
    Video_ImageArrangeWidth->OnChange = [this](TObject*) {
        if (FUpdating == 0)
            Source().Video.ImageArrange.Width = static_cast<int32_t>(Video_ImageArrangeWidth->Value());
    };
    Video_ImageArrangeHeight->OnChange = [this](TObject*) {
        if (FUpdating == 0)
            Source().Video.ImageArrange.Height =
                static_cast<int32_t>(Video_ImageArrangeHeight->Value());
    };

    Video_FilterList = MakeControl<TCheckListBox>(this, AdvancedPage, "Video_FilterList", 6, 160, 504, 140);
    Video_FilterList->SetItemHeight(16);
    Video_FilterList->SetShowHint(true);
    Video_FilterList->OnClickCheck = [this](TObject*) { FilterListClickCheck(); };
    // Opening a filter's dialog can throw; the error is handed to the application here, so the
    // list's event call returns normally.
    Video_FilterList->OnDblClick = [this](TObject*) {
        try {
            FilterListDblClick();
        } catch (...) {
            Application->HandleException(this);
        }
    };
    Video_FilterList->OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        if (key != VK_RETURN) return;
        // Enter does the same as a double click. Clearing the key marks it as used.
        key = 0;
        try {
            FilterListDblClick();
        } catch (...) {
            Application->HandleException(this);
        }
    };
    Video_FilterList->OnMouseMove = [this](TObject*, TShiftState, int x, int y) {
        FilterListMouseMove(x, y);
    };
    g.Label("Video_FilterListLabel", "Double click on filter name to display filter setting window.",
            6, 304);
}

// The counts, the maximum and the closed-GOP box all refresh the pattern text on top through
// RefreshGOPPattern. Lock items 11 to 15 sit on label buttons, item 16 on a check box.
void TMPEGConfigForm::CreateGOPPage() {
    PageBuilder b{this, GOPPage};
    constexpr int kL = 10, kC = 230;
    GOPstruct = MakeControl<TEdit>(this, GOPPage, "GOPstruct", 6, 8, 504, 21);
    GOPstruct->SetReadOnly(true);
    GOPstruct->SetColor(clBtnFace);
    b.LabelButton("Video_GOP_I_FrameCountLabel", "Number of &I picture in GOP:", 11, kL, 42);
    Video_GOP_I_FrameCount = b.Spin("Video_GOP_I_FrameCount", kC, 38, 90, 1, 9999);
    b.LabelButton("Video_GOP_P_FrameCountLabel", "Number of &P picture in GOP:", 12, kL, 68);
    Video_GOP_P_FrameCount = b.Spin("Video_GOP_P_FrameCount", kC, 64, 90, 0, 9999);
    b.LabelButton("Video_GOP_B_FrameCountLabel", "Number of &B picture in GOP:", 13, kL, 94);
    Video_GOP_B_FrameCount = b.Spin("Video_GOP_B_FrameCount", kC, 90, 90, 0, 9999);
    b.LabelButton("Video_GOP_SeqHeaderIntervalLabel", "Output interval of &sequence header:", 14,
                  kL, 120);
    Video_GOP_SeqHeaderInterval = b.Spin("Video_GOP_SeqHeaderInterval", kC, 116, 90, 0, 100);
    b.Label("Video_GOP_SeqHeaderIntervalUnit", "GOP", kC + 96, 120);
    b.LabelButton("Video_GOP_MaxFrameCountLabel", "&MAX number of frames in a GOP:", 15, kL, 146);
    Video_GOP_MaxFrameCount = b.Spin("Video_GOP_MaxFrameCount", kC, 142, 140, 0, 1020);
    Video_GOP_MaxFrameCount->OnGetText = [this](TObject*, long double value, std::string& text) {
        if (value <= 0) {
            Video_GOP_MaxFrameCount->Font().SetColor(clGrayText);
            text = "0 (No limitation)";
        } else {
            Video_GOP_MaxFrameCount->Font().SetColor(clWindowText);
            text = IntToStr(static_cast<int64_t>(value));
        }
    };
    // Reads the edit's own "0 (No limitation)" back as 0, since the text is cut at the bracket.
    // "18" gives 18; text that is no whole number gives 0, which means no limit.
    Video_GOP_MaxFrameCount->OnGetValue = [](TObject*, const std::string& text, long double& value) {
        const std::string number = TrimText(text.substr(0, text.find('(')));
        char* end = nullptr;
        long long v = std::strtoll(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0') v = 0;
        value = static_cast<long double>(v);
    };
    // The sequence header interval is not in this list, so changing it does not redraw the
    // pattern.
    for (TQySpinEdit* edit : {Video_GOP_I_FrameCount, Video_GOP_P_FrameCount,
                              Video_GOP_B_FrameCount, Video_GOP_MaxFrameCount})
        edit->OnChange = [this](TObject*) { RefreshGOPPattern(); };
    Video_GOP_BitStreamForEdit = b.Check("Video_GOP_BitStreamForEdit",
                                         "Output bitstream for edit (Closed GOP)", kL, 172, 300);
    // This check box carries its lock number itself. No label button is made for item 16, so
    // LabelButtons[16] stays null and code that walks the list has to allow for that.
    Video_GOP_BitStreamForEdit->SetTag(16);
    Video_GOP_BitStreamForEdit->OnClick = [this](TObject*) { RefreshGOPPattern(); };
    Video_SceneChange_ForceI = b.Check("Video_SceneChange_ForceI", "Detect Scene change", kL, 196, 300);
    Video_SceneChange_ForceI_and_NewGroup = b.Check(
        "Video_SceneChange_ForceI_and_NewGroup",
        "At scene change detection, switch group as well as inserting I picture.", kL + 16, 216, 400);
    Video_SceneChange_ForceI_and_NewGroup->SetVisible(false);
    Video_EnableIFrameList = b.Check("Video_EnableIFrameList", "Force picture type setting", kL, 238, 200);
    Video_EnableIFrameList->OnClick = [this](TObject*) { EnableIFrameListClick(); };
    Video_IFrameListButton = b.Button("Video_IFrameListButton", "setting", kL + 210, 235, 70);
    Video_IFrameListButton->SetEnabled(false);
    // The result can be ignored: the dialog gets this form and works on its working job, and false
    // also covers the case that no dialog is connected.
    Video_IFrameListButton->OnClick = [this](TObject*) { RunForcePictTypeDialog(*this); };
    GOPButton_I_Only = b.Button("GOPButton_I_Only", "I picture only", 390, 38, 110);
    GOPButton_I_Only->SetTag(10000);
    GOPButton_IP_Only = b.Button("GOPButton_IP_Only", "I,P picture only", 390, 64, 110);
    GOPButton_IP_Only->SetTag(11400);
    GOPButton_Default = b.Button("GOPButton_Default", "Standard", 390, 90, 110);
    GOPButton_Default->SetTag(10502);
    // The three buttons share a handler, which gets the pressed button as sender; the tag on the
    // button is what sets them apart.
    for (TButton* button : {GOPButton_I_Only, GOPButton_IP_Only, GOPButton_Default})
        button->OnClick = [this](TObject* sender) { GOPButtonClick(sender); };
}

void TMPEGConfigForm::CreateMatrixPage() {
    PageBuilder b{this, MatrixPage};
    // Builds either matrix grid with the same size and events. Eight columns of 26 plus 4 make 212
    // pixels, so the left grid ends at 218, clear of the right one at 234. Each edited cell calls
    // SyncMatrixTemplate, so the template list follows while typing.
    const auto grid = [this](const char* name, int left) {
        auto* g = MakeControl<TStringGrid>(this, MatrixPage, name, left, 24, 8 * 26 + 4, 8 * 18 + 4);
        g->SetColCount(8);
        g->SetRowCount(8);
        g->SetDefaultColWidth(26);
        g->SetDefaultRowHeight(18);
        g->SetEditing(true);
        g->SetAlwaysShowEditor(true);
        g->OnSetEditText = [this](TObject*, int, int, const std::string&) { SyncMatrixTemplate(); };
        g->OnKeyDown = [this](TObject*, WORD& key, TShiftState) { EditKeyDown(key); };
        return g;
    };
    b.LabelButton("Video_Quant_intra_matrixLabel", "For &intrablock:", 17, 6, 6);
    Video_Quant_intra_matrix = grid("Video_Quant_intra_matrix", 6);
    // The DC entry put back to 8 is a change of the grid: the template list follows it.
    Video_Quant_intra_matrix->OnSelectCell = [this](TObject*, int col, int row, bool&) {
        // Selecting the DC cell itself changes nothing, so the user may type there; the value is
        // put back on moving to another cell. The correction comes before the sync, which must see
        // the final grid.
        if (col == 0 && row == 0) return;
        IntraGridFixDC();
        SyncMatrixTemplate();
    };
    // Leaving the grid straight from the DC cell selects no other cell, so the correction is
    // needed here as well. A disabled grid is left as it is.
    Video_Quant_intra_matrix->OnExit = [this](TObject*) {
        if (!Video_Quant_intra_matrix->Enabled()) return;
        IntraGridFixDC();
        SyncMatrixTemplate();
    };
    b.LabelButton("Video_Quant_non_intra_matrixLabel", "For &non-intrablock:", 18, 234, 6);
    Video_Quant_non_intra_matrix = grid("Video_Quant_non_intra_matrix", 234);
    MatrixComboBox = b.Combo("MatrixComboBox", 6, 178, 250);
    MatrixComboBox->OnChange = [this](TObject*) { MatrixComboBoxChange(); };
    SaveMatrixButton = b.Button("SaveMatrixButton", "Save", 262, 177, 70);
    SaveMatrixButton->OnClick = [this](TObject*) { SaveMatrixButtonClick(); };
    DeleteMatrixButton = b.Button("DeleteMatrixButton", "Delete", 338, 177, 70);
    DeleteMatrixButton->OnClick = [this](TObject*) { DeleteMatrixButtonClick(); };

    TGroupBox* group = b.Group("SpecialGroup", "Special setting", 6, 206, 504, 110);
    PageBuilder s{this, group};
    Video_EnableBasicYCbCr = s.Check("Video_EnableBasicYCbCr",
                                     "Output YUV data as Basic YCbCr not CCIR601", 10, 18, 420);
    Video_EnableBasicYCbCr->OnClick = [this](TObject*) {
        if (FUpdating == 0) Video().YUVBasicYCbCr = Video_EnableBasicYCbCr->Checked();
    };
    Video_UseFloatDCT = s.Check("Video_UseFloatDCT", "Use floating point DCT", 10, 38, 420);
    Video_UseFloatDCT->OnClick = [this](TObject*) { UseFloatDCTClick(); };
    Video_MotionSearch_NoAlwaysHalfPel = s.Check(
        "Video_MotionSearch_NoAlwaysHalfPel",
        "No motion search for still picture part by half pixel", 10, 58, 420);
    Video_QuantMode = s.Check("Video_QuantMode", "Soften block noise", 10, 80, 140);
    Video_QuantMode->OnClick = [this](TObject*) { QuantModeClick(); };
    s.Label("Video_QuantModeIntraLabel", "Intra block:", 156, 82);
    Video_MPEGQuantQuantModeVal_Intra = s.Spin("Video_MPEGQuantQuantModeVal_Intra", 222, 78, 50, 0, 100);
    s.Label("Video_QuantModeNonIntraLabel", "Non-intra block:", 280, 82);
    Video_MPEGQuantQuantModeVal_NonIntra =
        s.Spin("Video_MPEGQuantQuantModeVal_NonIntra", 380, 78, 60, 0, 100);
}

// Audio settings that others depend on (type, sampling frequency, channel mode) end in
// AudioStreamTypeChange, which refills the lists. The others just store their value. Lock items 19
// to 23 belong to this page.
void TMPEGConfigForm::CreateAudioPage() {
    PageBuilder g{this, AudioPage};
    TGroupBox* group = g.Group("AudioGroup", "Audio stream setting", 6, 4, 504, 230);
    PageBuilder b{this, group};
    constexpr int kL = 10, kC = 150;
    b.LabelButton("Audio_StreamTypeLabel", "Stream &type:", 19, kL, 22);
    Audio_StreamType = b.Combo("Audio_StreamType", kC, 18, 200);
    Audio_StreamType->OnChange = [this](TObject*) { AudioStreamTypeChange(); };
    b.LabelButton("Audio_SamplingFrequencyLabel", "Sampling &frequency:", 20, kL, 48);
    Audio_SamplingFrequency = b.Combo("Audio_SamplingFrequency", kC, 44, 100);
    b.Label("Audio_SamplingFrequencyUnit", "Hz", kC + 106, 48);
    Audio_SamplingFrequency->OnChange = [this](TObject*) {
        // The new rate must be stored before the refresh: AudioStreamTypeChange refills this list
        // and selects the rate it finds in the working copy, so the user's choice would otherwise
        // jump back. The channel mode below needs the same order.
        if (FUpdating == 0) Audio().SamplingFrequency =
            static_cast<int32_t>(Audio_SamplingFrequency->SelectedObject(Audio().SamplingFrequency));
        AudioStreamTypeChange();
    };
    b.LabelButton("Audio_ChannelModeLabel", "&Channel mode:", 21, kL, 74);
    Audio_ChannelMode = b.Combo("Audio_ChannelMode", kC, 70, 140);
    Audio_ChannelMode->OnChange = [this](TObject*) {
        if (FUpdating == 0) Audio().ChannelMode =
            static_cast<int32_t>(Audio_ChannelMode->SelectedObject(Audio().ChannelMode));
        AudioStreamTypeChange();
    };
    b.LabelButton("Audio_BitRateLabel", "&Bitrate:", 22, kL, 100);
    Audio_BitRate = b.Combo("Audio_BitRate", kC, 96, 100);
    b.Label("Audio_BitRateUnit", "kbits/sec", kC + 106, 100);
    // No other list depends on the bit rate, so storing it is enough.
    Audio_BitRate->OnChange = [this](TObject*) {
        if (FUpdating == 0)
            Audio().BitRate = static_cast<int32_t>(Audio_BitRate->SelectedObject(Audio().BitRate));
    };
    // The member pointer tells the shared handler which flag to write. The handler copies what it
    // needs, since this function's locals are gone when it runs.
    const auto flag = [&](const char* name, const char* caption, int left, int top, bool TMPEGAudioConfig::*field) {
        TCheckBox* box = b.Check(name, caption, left, top, 140);
        box->OnClick = [this, box, field](TObject*) {
            // A disabled box can show a state forced by the stream type; the check keeps that from
            // replacing the user's own flag.
            if (FUpdating == 0 && box->Enabled()) Audio().*field = box->Checked();
        };
        return box;
    };
    Audio_CalcCRC = flag("Audio_CalcCRC", "Error protection", kL, 128, &TMPEGAudioConfig::CalcCRC);
    Audio_OriginalFlag = flag("Audio_OriginalFlag", "Original flag", kL + 150, 128, &TMPEGAudioConfig::OriginalFlag);
    Audio_CopyrightFlag = flag("Audio_CopyrightFlag", "Copyright flag", kL, 150, &TMPEGAudioConfig::CopyrightFlag);
    Audio_PrivateFlag = flag("Audio_PrivateFlag", "Private flag", kL + 150, 150, &TMPEGAudioConfig::PrivateFlag);
    Audio_EmphasisTypeLabel = b.LabelButton("Audio_EmphasisTypeLabel", "&De-emphasis flag:", 23, kL, 182);
    Audio_EmphasisType = b.Combo("Audio_EmphasisType", kC, 178, 120);
    Audio_EmphasisType->OnChange = [this](TObject*) {
        if (FUpdating == 0) Audio().EmphasisType =
            static_cast<int32_t>(Audio_EmphasisType->SelectedObject(Audio().EmphasisType));
    };

    TGroupBox* edit = g.Group("AudioEditGroup", "Audio Edit", 6, 240, 504, 50);
    PageBuilder e{this, edit};
    Audio_EnableAudioEffect = e.Check("Audio_EnableAudioEffect", "Use Audio Edit", 10, 20, 200);
    Audio_EnableAudioEffect->OnClick = [this](TObject*) {
        if (FUpdating == 0) Source().Audio.Effect.Enabled = Audio_EnableAudioEffect->Checked();
    };
    Audio_AudioEffectButton = e.Button("Audio_AudioEffectButton", "Setting", 340, 16, 90);
    Audio_AudioEffectButton->OnClick = [this](TObject*) { AudioEffectButtonClick(); };
}

// Choosing a stream type here can move the video and audio types along. The comment box just
// switches the memo on and off; its handler stores neither the tick nor the text.
void TMPEGConfigForm::CreateSystemPage() {
    PageBuilder g{this, SystemPage};
    TGroupBox* group = g.Group("SystemGroup", "System stream setting", 6, 4, 504, 56);
    PageBuilder b{this, group};
    b.LabelButton("System_StreamTypeLabel", "Stream &type:", 24, 10, 24);
    System_StreamType = b.Combo("System_StreamType", 150, 20, 240);
    System_StreamType->OnChange = [this](TObject*) { SystemStreamTypeChange(); };
    TGroupBox* comment = g.Group("CommentGroup", "Comment insert setting", 6, 66, 504, 250);
    PageBuilder c{this, comment};
    System_EnableComment = c.Check("System_EnableComment", "Inserts comment", 10, 20, 200);
    System_EnableComment->OnClick = [this](TObject*) { CommentClick(); };
    // Made directly, because PageBuilder has no method for a memo.
    System_Comment = MakeControl<TMemo>(this, comment, "System_Comment", 10, 42, 424, 196);
}

void TMPEGConfigForm::PageControlChange() {
    // Makes the dialog's help follow the page in front; until a page change the constructor's
    // context 31 stays in force. Without an active page the context is left unchanged.
    if (TTabSheet* page = PageControl->ActivePage()) SetHelpContext(page->HelpContext());
}
