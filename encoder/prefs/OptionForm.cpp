// The preferences window's pages and controls, and what happens when it is made and freed.
#include "encoder/prefs/OptionForm.h"

#include <QComboBox>
#include <QLineEdit>
#include <charconv>

#include "Library/app/ExternalProcess.h"
#include "Library/base/CPUFeatures.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/main/MainSettings.h"
#include "encoder/prefs/OptionFormLocal.h"

using option_form_local::Place;

namespace {

// What stands before "(" as a whole number; 0 when it is not one.
int32_t ParseThreadCount(const std::string& text) {
    // Without a "(" find gives npos and the whole text is kept. "4 (x)" becomes "4 " here and "4"
    // after trimming.
    std::string number = text.substr(0, text.find('('));
    const size_t first = number.find_first_not_of(" \t");
    const size_t last = number.find_last_not_of(" \t");
    if (first == std::string::npos) return 0;
    number = number.substr(first, last - first + 1);
    int32_t value = 0;
    // The whole remainder must be digits with at most a leading minus: "12x" stops early, "+3"
    // does not start and a number beyond int32_t reports an error, so all three give 0. A negative
    // number does come through, and OnGetText shows it as 0.
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    return result.ec == std::errc() && result.ptr == number.data() + number.size() ? value : 0;
}

}  // namespace

// Takes a snapshot of the processor's state for the form. The form works from this structure
// instead of asking the system itself, so a caller can pass made-up values and its own SetFeatures
// to the constructor.
TOptionFormSystem TOptionFormSystem::Current() {
    TOptionFormSystem system;
    system.Detected = DetectedCPUFlags();
    system.Defaults = DefaultCPUFlags();
    system.Active = ActiveCPUFlags();
    // The "::" is needed: inside this member function the plain name means the field, not the
    // global function.
    system.ProcessorCount = ::ProcessorCount();
    system.HyperThreading = ::HyperThreadingActive();
    system.SetFeatures = [](uint8_t mask) { return SetCPUFeatures(mask); };
    return system;
}

// Builds the whole window in code: the page control and its sheets first, then buttons and
// dialogs, then the controls of each page, and FormCreate last. The settings and the plug-in list
// are held by reference, so both must outlive the form; system is taken by value and moved in.
TOptionForm::TOptionForm(TComponent* owner, TMainSettings& settings, TFsrvPluginList& plugins,
                         TOptionFormSystem system)
    : TForm(owner), settings_(settings), plugins_(plugins), system_(std::move(system)) {
    SetName("OptionForm");
    SetCaption("Preferences");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetHelpContext(16);
    SetClientWidth(470);
    SetClientHeight(424);

    // The layout is in client coordinates: 8 + 454 leaves a margin of 8 in the width of 470, and 8
    // + 372 ends at 380, above the buttons at 390.
    PageControl1 = Place<TPageControl>(this, this, "PageControl1", "", 8, 8, 454, 372);
    GeneralSheet = AddTabSheet(this, PageControl1, "GeneralSheet", "General", 17);
    CPUSheet = AddTabSheet(this, PageControl1, "CPUSheet", "CPU", 18);
    SoundSheet = AddTabSheet(this, PageControl1, "SoundSheet", "Sound", 19);
    AudioEngineSheet = AddTabSheet(this, PageControl1, "AudioEngineSheet", "Audio engine", 20);
    PluginSheet = AddTabSheet(this, PageControl1, "PluginSheet", "Framesrv plug-in", 21);
    PageControl1->SetActivePageIndex(0);
    // Assigned after the first page is selected, so that selection cannot reach the handler while
    // the controls on the pages are still unmade.
    PageControl1->OnChange = [this](TObject* s) { PageControl1Change(s); };

    OKButton = Place<TButton>(this, this, "OKButton", "OK", 306, 390, 75, 25);
    // This result is what the destructor looks for: with any other, the plug-in changes are put
    // back.
    OKButton->SetModalResult(mrOk);
    OKButton->OnClick = [this](TObject* s) { OKButtonClick(s); };
    CancelButton = Place<TButton>(this, this, "CancelButton", "Cancel", 387, 390, 75, 25);
    CancelButton->SetModalResult(mrCancel);

    // Both dialogs are owned by the form and reused for each Browse click, so no handler creates
    // or frees one.
    OpenExternalToolDialog = new TOpenDialog(this);
    OpenExternalToolDialog->SetName("OpenExternalToolDialog");
    OpenExternalToolDialog->Title = "Select file to execute";
    OpenExternalToolDialog->Options = ofHideReadOnly | ofFileMustExist;
    OpenSoundDialog = new TOpenDialog(this);
    OpenSoundDialog->SetName("OpenSoundDialog");
    OpenSoundDialog->Filter = "Wave file(*.wav)|*.wav|All files(*.*)|*.*";
    OpenSoundDialog->Options = ofHideReadOnly | ofFileMustExist;

    CreateGeneralPage();
    CreateCPUPage();
    CreateSoundPage();
    CreateAudioEnginePage();
    CreatePluginPage();
    // Has to come last: it fills in captions, hints and positions through the control pointers
    // that the page functions set.
    FormCreate();
}

// Plug-in edits act on the live list at once, so leaving without OK means writing the values saved
// by FormCreate back into each item. The saved entries hold plain pointers, so the items must
// still exist when the form is destroyed.
TOptionForm::~TOptionForm() {
    // FormDestroy: the live plug-in changes stay only after OK.
    if (ModalResult() != mrOk) {
        for (const TFsrvPluginListBackupItem& b : backup_) {
            b.Item->SetEnabled(b.Enabled);
            b.Item->SetPriority(b.Priority);
        }
    }
    backup_.clear();
    // Done in the destructor's body, while the form's members still exist, because the controls'
    // handlers capture this and reach those members.
    DestroyComponents();
}

// Gives a control the form's common key handler. The key is passed on by reference, so a change
// EditKeyDown makes to it gets back to the caller. It assigns OnKeyDown, so a handler set there
// earlier would be replaced.
void TOptionForm::HookEditKeys(TWinControl* control) {
    control->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { EditKeyDown(s, k, sh); };
}

// Fills the first page: four switches, the two folders with their Browse buttons, and the DV codec
// group. The controls are only created here; apart from the network box and the list of colour
// spaces they get no values.
void TOptionForm::CreateGeneralPage() {
    TTabSheet* p = GeneralSheet;
    EnableMuxMode = Place<TCheckBox>(
        this, p, "EnableMuxMode",
        "Enable multiplex with \"mux://file name\" for video/audio source.", 12, 12, 420, 17);
    EditBitRateStepUnit = Place<TCheckBox>(this, p, "EditBitRateStepUnit",
                                           "Edit bitrate in bps rather than kbps", 12, 34, 420, 17);
    DisableOSFileCache = Place<TCheckBox>(
        this, p, "DisableOSFileCache", "Do not use the caching function of the OS to access file.",
        12, 56, 420, 17);
    EnableSequenceFileOpenMode = Place<TCheckBox>(this, p, "EnableSequenceFileOpenMode",
                                                  "Open sequence files as a movie.", 12, 78, 420, 17);

    auto* outputLabel = Place<TLabel>(this, p, "OutputFolderLabel", "&Output file:", 12, 110, 0, 13);
    OutputFolderEdit = Place<TEdit>(this, p, "OutputFolderEdit", "", 120, 106, 228, 21);
    // The "&" in the label's caption makes an access key, and this link sends the focus on to the
    // edit, since a label cannot take it.
    outputLabel->SetFocusControl(OutputFolderEdit);
    OutputFolderBrowseButton =
        Place<TButton>(this, p, "OutputFolderBrowseButton", "Browse", 354, 104, 75, 25);
    OutputFolderBrowseButton->OnClick = [this](TObject*) {
        BrowseFolder(OutputFolderEdit, "Select folder for output file.");
    };
    auto* tempLabel = Place<TLabel>(this, p, "TempFolderLabel", "&Temporary file:", 12, 140, 0, 13);
    TempFolderEdit = Place<TEdit>(this, p, "TempFolderEdit", "", 120, 136, 228, 21);
    tempLabel->SetFocusControl(TempFolderEdit);
    TempFolderBrowseButton =
        Place<TButton>(this, p, "TempFolderBrowseButton", "Browse", 354, 134, 75, 25);
    TempFolderBrowseButton->OnClick = [this](TObject*) {
        BrowseFolder(TempFolderEdit, "Select folder for temporal file.");
    };

    DVCodecGroup = Place<TGroupBox>(this, p, "DVCodecGroup", "Canopus DV Codec setting", 8, 172,
                                    430, 160);
    EnableDVCodecNetworkFile = Place<TCheckBox>(
        this, DVCodecGroup, "EnableDVCodecNetworkFile",
        "Enable reading referrd format AVI thorough network(always ON)", 12, 22, 410, 17);
    // A fixed display: checked and greyed, so the user sees that it is on but cannot change it.
    // That is also why it is missing from the key-handler list below.
    EnableDVCodecNetworkFile->SetChecked(true);
    EnableDVCodecNetworkFile->SetEnabled(false);
    EnableDVCodec411 = Place<TCheckBox>(this, DVCodecGroup, "EnableDVCodec411",
                                        "Interpolate YUV data from 4:1:1 to 4:4:4", 12, 44, 410, 17);
    EnableDVCodec411->OnClick = [this](TObject* s) { EnableDVCodec411Click(s); };
    EnableDVCodecColorSpace = Place<TCheckBox>(this, DVCodecGroup, "EnableDVCodecColorSpace",
                                               "Set equation for color space", 12, 66, 200, 17);
    EnableDVCodecColorSpace->OnClick = [this](TObject* s) { EnableDVCodecColorSpaceClick(s); };
    DVCodecColorSpace = Place<TComboBox>(this, DVCodecGroup, "DVCodecColorSpace", "", 216, 64,
                                         200, 21);
    DVCodecColorSpace->SetStyle(csDropDownList);
    // The drop-down style allows only these entries, so a choice is known by its position, from 0
    // for "Basic YCbCr (Default)" to 2 for "YUV". Reordering them would change what an index
    // means.
    DVCodecColorSpace->SetItems({"Basic YCbCr (Default)", "CCIR-601 (DV Standard)", "YUV"});
    // Kept from the window's design and never shown.
    auto* resize = Place<TCheckBox>(this, DVCodecGroup, "DVCodecOverwriteResize",
                                    "Overwrite resize process", 12, 88, 200, 17);
    resize->Hide();
    auto* resizeList =
        Place<TComboBox>(this, DVCodecGroup, "DVCodecResizeList", "", 216, 86, 200, 21);
    resizeList->Hide();

    // The element type is spelled out because the pointers are of different control classes, from
    // which a bare braced list could not deduce a common one. A new input control on this page
    // must be added here to get the common key handling.
    for (TWinControl* c : std::initializer_list<TWinControl*>{
             EnableMuxMode, EditBitRateStepUnit, DisableOSFileCache, EnableSequenceFileOpenMode,
             OutputFolderEdit, TempFolderEdit, EnableDVCodec411, EnableDVCodecColorSpace,
             DVCodecColorSpace})
        HookEditKeys(c);
}

void TOptionForm::CreateCPUPage() {
    TTabSheet* p = CPUSheet;
    CPUGroup = Place<TGroupBox>(this, p, "CPUGroup", "CPU setting", 8, 8, 430, 118);
    // The row order fixes each box's index in FeatureBoxes, which is not the order on screen:
    // SSE-3 is row 4 but stands last in the right-hand column. The Hide call below relies on that
    // index, so a row inserted before it would hide the wrong box.
    const struct {
        const char* name;
        const char* caption;
        int left, top;
    } features[] = {{"CPU_UseMMX", "Enable MMX", 12, 22},
                    {"CPU_UseMMX2", "Enable MMX-2", 12, 44},
                    {"CPU_UseSSE", "Enable SSE", 12, 66},
                    {"CPU_UseSSE2", "Enable SSE-2", 140, 22},
                    {"CPU_UseSSE3", "Enable SSE-3", 140, 66},
                    {"CPU_Use3DNow", "Enable 3D Now!", 140, 44}};
    for (const auto& f : features) {
        TCheckBox* box = Place<TCheckBox>(this, CPUGroup, f.name, f.caption, f.left, f.top, 120, 17);
        // One handler serves all the feature boxes; the sender passed to it tells them apart.
        box->OnClick = [this](TObject* s) { CPUFeatureClick(s); };
        HookEditKeys(box);
        FeatureBoxes.push_back(box);
    }
    FeatureBoxes[4]->Hide();  // SSE-3 is detected but offers nothing to choose
    // Shows a number only: read-only and in the button-face colour, so that it does not look like
    // an input. Its label and the check box below are made with empty captions, which FormCreate
    // fills in according to HyperThreading.
    CPU_UseMultiprocessorCount =
        Place<TEdit>(this, CPUGroup, "CPU_UseMultiprocessorCount", "", 290, 20, 40, 21);
    CPU_UseMultiprocessorCount->SetReadOnly(true);
    CPU_UseMultiprocessorCount->SetColor(clBtnFace);
    CPU_UseMultiprocessorCountLabel =
        Place<TLabel>(this, CPUGroup, "CPU_UseMultiprocessorCountLabel", "", 338, 24, 0, 13);
    CPU_UseMultiprocessor =
        Place<TCheckBox>(this, CPUGroup, "CPU_UseMultiprocessor", "", 12, 92, 410, 17);
    CPU_UseMultiprocessor->OnClick = [this](TObject*) { UpdateMultithreadControls(); };
    HookEditKeys(CPU_UseMultiprocessor);

    MultithreadGroup =
        Place<TGroupBox>(this, p, "MultithreadGroup", "Multi-thread setting", 8, 132, 430, 132);
    EnableVideoPipeline = Place<TCheckBox>(this, MultithreadGroup, "EnableVideoPipeline",
                                           "Enable pipeline", 12, 22, 410, 17);
    EnableVideoAnalyzePipeline =
        Place<TCheckBox>(this, MultithreadGroup, "EnableVideoAnalyzePipeline",
                         "Enables pipeline for Motion search.", 12, 44, 250, 17);
    EnableVideoAnalyzePipeline->OnClick = [this](TObject*) { UpdateThreadCountControls(); };
    VideoAnalyzePipelineThreadCountLabel = Place<TLabel>(
        this, MultithreadGroup, "VideoAnalyzePipelineThreadCountLabel", "Threads:", 268, 46, 0, 13);
    VideoAnalyzePipelineThreadCount = Place<TQySpinEdit>(
        this, MultithreadGroup, "VideoAnalyzePipelineThreadCount", "", 320, 42, 100, 21);
    VideoAnalyzePipelineThreadCount->SetRange(0, 0, 15);
    // Turns the number into the text shown. A value of 4 gives "4" in the normal colour; 0 gives
    // "0", a blank and the automatic wording, in grey. Negative values count as 0 and fractions
    // are cut off. The colour is set on each call, so it returns to normal once the count leaves
    // 0.
    VideoAnalyzePipelineThreadCount->OnGetText = [this](TObject*, long double value,
                                                        std::string& text) {
        const int64_t count = value < 0 ? 0 : static_cast<int64_t>(value);
        VideoAnalyzePipelineThreadCount->Font().SetColor(count == 0 ? clGrayText : clWindowText);
        text = std::to_string(count);
        if (count == 0) text.append(" ").append(LoadResString(SOptionAutomatic));
    };
    // The way back from text to number. It has to accept what OnGetText writes: "4" gives 4, and
    // the text for 0 gives 0 whether or not its wording begins with "(", because anything that is
    // not a plain number also counts as 0.
    VideoAnalyzePipelineThreadCount->OnGetValue = [](TObject*, const std::string& text,
                                                     long double& value) {
        value = ParseThreadCount(text);
    };
    // The edit and its label start out hidden and belong together, so show or hide both at once.
    VideoAnalyzePipelineThreadCount->Hide();
    VideoAnalyzePipelineThreadCountLabel->Hide();
    EnableFetchVideo = Place<TCheckBox>(this, MultithreadGroup, "EnableFetchVideo",
                                        "Prefetch Video", 12, 70, 150, 17);
    EnableFetchVideo->OnClick = [this](TObject*) { UpdateFetchControls(); };
    MultithreadFetchSize_Video = Place<TQySpinEdit>(this, MultithreadGroup,
                                                    "MultithreadFetchSize_Video", "", 168, 66, 80, 21);
    MultithreadFetchSize_Video->SetRange(0, 0, 1024);
    MultithreadFetchSize_VideoLabel = Place<TLabel>(
        this, MultithreadGroup, "MultithreadFetchSize_VideoLabel", "Mo", 254, 70, 0, 13);
    MultithreadFetchSize_VideoCheck =
        Place<TCheckBox>(this, MultithreadGroup, "MultithreadFetchSize_VideoCheck",
                         "Check free space", 290, 70, 130, 17);

    // FormCreate hides this whole group, yet its controls are still needed: FormCreate positions
    // the size edit and its second label, and the list below hooks the keys. Leaving them out
    // would make those calls use null pointers.
    CacheGroup = Place<TGroupBox>(this, p, "CacheGroup", "Cache Setting", 8, 270, 430, 70);
    EnableMultipassVBRCache =
        Place<TCheckBox>(this, CacheGroup, "EnableMultipassVBRCache",
                         "Saves analyzing result of multi pass VBR to cache.", 12, 20, 410, 17);
    EnableMultipassVBRCache->OnClick = [this](TObject*) { UpdateCacheControls(); };
    MaxMultipassVBRCacheSizeLabel1 = Place<TLabel>(this, CacheGroup, "MaxMultipassVBRCacheSizeLabel1",
                                                   "Creates cache up to", 28, 46, 0, 13);
    MaxMultipassVBRCacheSize =
        Place<TQySpinEdit>(this, CacheGroup, "MaxMultipassVBRCacheSize", "", 140, 42, 80, 21);
    MaxMultipassVBRCacheSize->SetRange(0, 0, 100000);
    MaxMultipassVBRCacheSizeLabel2 =
        Place<TLabel>(this, CacheGroup, "MaxMultipassVBRCacheSizeLabel2", "MB.", 226, 46, 0, 13);

    for (TWinControl* c : std::initializer_list<TWinControl*>{
             EnableVideoPipeline, EnableVideoAnalyzePipeline, VideoAnalyzePipelineThreadCount,
             EnableFetchVideo, MultithreadFetchSize_Video, MultithreadFetchSize_VideoCheck,
             EnableMultipassVBRCache, MaxMultipassVBRCacheSize})
        HookEditKeys(c);
}

void TOptionForm::CreateSoundPage() {
    TTabSheet* p = SoundSheet;
    Sound_EncodeFinish = Place<TCheckBox>(this, p, "Sound_EncodeFinish", "Finish:", 12, 16, 70, 17);
    Sound_EncodeFinish->OnClick = [this](TObject*) { UpdateSoundControls(); };
    Sound_EncodeFinishFileName =
        Place<TEdit>(this, p, "Sound_EncodeFinishFileName", "", 86, 14, 262, 21);
    Sound_EncodeFinishBrowseButton =
        Place<TButton>(this, p, "Sound_EncodeFinishBrowseButton", "Browse", 354, 12, 75, 25);
    Sound_EncodeFinishBrowseButton->OnClick = [this](TObject*) {
        // The dialog starts from the name in the edit. When it is cancelled, Execute returns false
        // and the edit keeps its text.
        OpenSoundDialog->FileName = Sound_EncodeFinishFileName->Text();
        if (OpenSoundDialog->Execute()) Sound_EncodeFinishFileName->SetText(OpenSoundDialog->FileName);
    };
    HookEditKeys(Sound_EncodeFinish);
    HookEditKeys(Sound_EncodeFinishFileName);
}

// Builds three groups of the same pattern: radio buttons, the last of which selects an external
// program, and next to that one a combo box for the program with a Browse button. Two local
// helpers keep the geometry alike.
void TOptionForm::CreateAudioEnginePage() {
    TTabSheet* p = AudioEngineSheet;
    const auto group = [this, p](const char* name, const char* caption, int top, int height) {
        return Place<TGroupBox>(this, p, name, caption, 8, top, 430, height);
    };
    // Places the combo box and the Browse button on the row of the radio button whose top is
    // passed in, raised by 2 and 4 to line up: a top of 46 puts them at 44 and 42. Both pointers
    // are taken by reference, so the form's members are set here. The button is made without a
    // name, and the caller must name it afterwards.
    const auto external = [this](TGroupBox* g, const char* prefix, int top, TComboBox*& combo,
                                 TButton*& browse) {
        combo = Place<TComboBox>(this, g, prefix, "", 140, top - 2, 200, 21);
        browse = Place<TButton>(this, g, "", "Browse", 346, top - 4, 75, 25);
        HookEditKeys(combo);
    };

    TGroupBox* layer2 = group("MPEGAudioEncoder2Group", "MPEG-1 Audio Layer II encoder", 8, 76);
    MPEGAudioEncoder2_UseInternalEngine = Place<TRadioButton>(
        this, layer2, "MPEGAudioEncoder2_UseInternalEngine", "Use built-in engine", 12, 22, 200, 17);
    MPEGAudioEncoder2_UseExtProgram = Place<TRadioButton>(
        this, layer2, "MPEGAudioEncoder2_UseExtProgram", "External program", 12, 46, 124, 17);
    external(layer2, "MPEGAudioEncoderFileNameEdit2", 46, MPEGAudioEncoderFileNameEdit2,
             MPEGAudioEncoder2BrowseButton);
    MPEGAudioEncoder2BrowseButton->SetName("MPEGAudioEncoder2BrowseButton");
    MPEGAudioEncoder2BrowseButton->OnClick = [this](TObject*) {
        // Each engine has its own history. The numbers 0, 1 are the pair that FormCreate stores as
        // Kind and Layer for this engine's hint; Layer III uses 0, 2 and the resampler 1, 0. Keep
        // the two places in step.
        BrowseExternalTool(MPEGAudioEncoderFileNameEdit2, history2_, 0, 1);
    };

    TGroupBox* layer3 = group("MPEGAudioEncoder3Group", "MPEG-1 Audio Layer III encoder", 90, 76);
    MPEGAudioEncoder3_UseInternalEngine = Place<TRadioButton>(
        this, layer3, "MPEGAudioEncoder3_UseInternalEngine", "Do not use", 12, 22, 200, 17);
    MPEGAudioEncoder3_UseExtProgram = Place<TRadioButton>(
        this, layer3, "MPEGAudioEncoder3_UseExtProgram", "External program", 12, 46, 124, 17);
    external(layer3, "MPEGAudioEncoderFileNameEdit3", 46, MPEGAudioEncoderFileNameEdit3,
             MPEGAudioEncoder3BrowseButton);
    MPEGAudioEncoder3BrowseButton->SetName("MPEGAudioEncoder3BrowseButton");
    MPEGAudioEncoder3BrowseButton->OnClick = [this](TObject*) {
        BrowseExternalTool(MPEGAudioEncoderFileNameEdit3, history3_, 0, 2);
    };

    TGroupBox* resampler = group("ResamplerGroup", "Sampling frequency convertor", 172, 100);
    Resampler_UseInternalEngine_Low =
        Place<TRadioButton>(this, resampler, "Resampler_UseInternalEngine_Low",
                            "Low quality (high speed)", 12, 22, 250, 17);
    Resampler_UseInternalEngine_High =
        Place<TRadioButton>(this, resampler, "Resampler_UseInternalEngine_High",
                            "High quality (low speed)", 12, 46, 250, 17);
    Resampler_UseExtProgram = Place<TRadioButton>(this, resampler, "Resampler_UseExtProgram",
                                                  "External program", 12, 70, 124, 17);
    external(resampler, "ResamplerFileNameEdit", 70, ResamplerFileNameEdit, ResamplerBrowseButton);
    ResamplerBrowseButton->SetName("ResamplerBrowseButton");
    ResamplerBrowseButton->OnClick = [this](TObject*) {
        BrowseExternalTool(ResamplerFileNameEdit, historyResampler_, 1, 0);
    };

    for (TRadioButton* r :
         {MPEGAudioEncoder2_UseInternalEngine, MPEGAudioEncoder2_UseExtProgram,
          MPEGAudioEncoder3_UseInternalEngine, MPEGAudioEncoder3_UseExtProgram,
          Resampler_UseInternalEngine_Low, Resampler_UseInternalEngine_High,
          Resampler_UseExtProgram}) {
        // r is captured by value because the loop variable is gone when a click arrives; a
        // reference to it would dangle.
        r->OnClick = [this, r](TObject*) {
            UpdateExternalControls();
            // Choosing the outside program puts the caret after its name.
            TComboBox* combo = r == MPEGAudioEncoder2_UseExtProgram   ? MPEGAudioEncoderFileNameEdit2
                               : r == MPEGAudioEncoder3_UseExtProgram ? MPEGAudioEncoderFileNameEdit3
                               : r == Resampler_UseExtProgram         ? ResamplerFileNameEdit
                                                                      : nullptr;
            // combo stays null for the built-in choices, and Checked() skips a click that leaves
            // the button unselected. The cast relies on the control's widget being a QComboBox,
            // which is not checked. lineEdit() is null while the box is not editable, hence the
            // test; end(false) moves the caret to the end without selecting text.
            if (combo && r->Checked())
                if (QLineEdit* line = static_cast<QComboBox*>(combo->Widget())->lineEdit())
                    line->end(false);
        };
        HookEditKeys(r);
    }
}

// Completes the finished controls with what depends on the resources, the plug-in list and the
// processor. It uses controls from several pages, so the constructor calls it after all of them
// are made.
void TOptionForm::FormCreate() {
    FramesrvPageButton->SetCaption(LoadResString(SOptionFramesrvPage));
    SetEditsCharset({OutputFolderEdit, TempFolderEdit, MPEGAudioEncoderFileNameEdit2,
                     MPEGAudioEncoderFileNameEdit3, Sound_EncodeFinishFileName, VideoFilePluginList});
    // Saves each plug-in's state before the user can touch it, for the destructor to restore. The
    // item's pointer is kept, not its index, so an entry stays right even if the list is reordered
    // while the window is open.
    for (int32_t i = 0; i < plugins_.GetCount(); ++i) {
        TFsrvPluginListItem* item = plugins_.GetItem(i);
        backup_.push_back({item, item->Enabled(), item->Priority()});
    }
    // Sets a hint made of a heading and the list of known programs for that kind and layer. The
    // list is collected in a string of its own and appended only after the call has succeeded, so
    // a failure halfway leaves the plain heading, not a broken list.
    const auto hint = [](TControl* control, PResStringRec head, uint8_t kind, uint8_t layer) {
        std::string text = LoadResString(head);
        try {
            TExternalProcessInfo info;
            info.Kind = kind;
            info.Layer = layer;
            std::string list;
            GetExternalProcessList(info, 0, list);
            text += list;
        } catch (...) {
            // A missing or damaged description file only shortens the hint.
        }
        control->SetHint(text);
        control->SetShowHint(true);
    };
    hint(MPEGAudioEncoder2_UseExtProgram, SOptionExtEncoder2Hint, 0, 1);
    hint(MPEGAudioEncoder3_UseExtProgram, SOptionExtEncoder3Hint, 0, 2);
    hint(Resampler_UseExtProgram, SOptionExtResamplerHint, 1, 0);

    CPU_UseMultiprocessor->SetCaption(LoadResString(system_.HyperThreading ? SOptionUseHyperThreading
                                                                           : SOptionUseMultithread));
    CPU_UseMultiprocessorCountLabel->SetCaption(
        LoadResString(system_.HyperThreading ? SOptionLogicalProcessors : SOptionProcessors));
    // Keeps the number's right edge 8 pixels before its label: with the label at 338 and a width
    // of 40 it lands at 290, where CreateCPUPage put it.
    CPU_UseMultiprocessorCount->SetLeft(CPU_UseMultiprocessorCountLabel->Left() - 8 -
                                        CPU_UseMultiprocessorCount->Width());
    // Lines up the three parts by the first label's real width. The label starts at 28, so a width
    // of 104 would put the edit at 140 and, with its width of 80, the "MB." label at 228. The edit
    // must be moved first, since the second label is placed from its new position.
    MaxMultipassVBRCacheSize->SetLeft(MaxMultipassVBRCacheSizeLabel1->Left() +
                                      MaxMultipassVBRCacheSizeLabel1->Width() + 8);
    MaxMultipassVBRCacheSizeLabel2->SetLeft(MaxMultipassVBRCacheSize->Left() +
                                            MaxMultipassVBRCacheSize->Width() + 8);
    // Hides the group as a whole, which takes its child controls off the page without a Hide call
    // for each one.
    CacheGroup->Hide();
}
