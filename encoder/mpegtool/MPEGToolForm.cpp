// The window as a whole, its controls and the two simple pages.
#include "encoder/mpegtool/MPEGToolForm.h"

#include <filesystem>

#include "Library/base/Exceptions.h"
#include "Library/core/EncoderTypes.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/MPEGToolMultiplex.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/mux/MultiplexEngine.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/mpegtool/MPEGTool_DemuxForm.h"
#include "encoder/mpegtool/MPEGToolFormLocal.h"

using namespace mpegtool_local;

// The window's own texts; a named namespace keeps them apart from the other files' texts.
namespace tool_form_text {
// Raised by both simple pages: multiplexing needs at least one of its two inputs, de-multiplexing
// its single one.
VR_RESOURCESTRING(SNoInputFile, 4880, u"No input file name is specified.");
VR_RESOURCESTRING(SIllegalVideo, 4882, u"Illegal MPEG video stream");
VR_RESOURCESTRING(SIllegalAudio, 4883, u"Illegal MPEG audiostream");
// The %s takes the stream kind's name, filled in by RaiseKindNotSupported.
VR_RESOURCESTRING(SKindNotSupported, 4884,
                  u"Multiplexing %s stream to  system stream is not supported.");
}  // namespace tool_form_text

namespace mpegtool_local {

// Drops the last extension and appends the new one as given, so the caller supplies the dot:
// "clip.part1.mpg" with ".m2v" becomes "clip.part1.m2v". The folder stays, and an empty extension
// just strips the old one.
std::string ReplaceExtension(const std::string& fileName, const std::string& extension) {
    const std::filesystem::path path(fileName);
    std::filesystem::path result = path;
    result.replace_extension();
    return result.string() + extension;
}

std::string FileTitle(const std::string& fileName) {
    return std::filesystem::path(fileName).filename().string();
}

// True for regular files only; a folder gives false. The error_code overload turns an unreachable
// path into false instead of an exception, so handlers can pass whatever the user typed.
bool FileExists(const std::string& fileName) {
    std::error_code ignored;
    return !fileName.empty() && std::filesystem::is_regular_file(fileName, ignored);
}

// Builds one dialog filter from several, separated by '|'. Empty parts are skipped before the
// separator is added, because a stray '|' would shift the description and pattern pairs that
// follow it.
std::string JoinFilters(std::initializer_list<std::string> filters) {
    std::string joined;
    for (const std::string& filter : filters) {
        if (filter.empty()) continue;
        if (!joined.empty()) joined += '|';
        joined += filter;
    }
    return joined;
}

// Like the other Make helpers, this makes the form the owner and the given page the parent. The
// page must therefore already sit on the form, or GetParentForm has no form to find.
TLabel* MakeLabel(TWinControl* parent, const char* name, const char* caption, int left, int top) {
    auto* label = new TLabel(parent->GetParentForm());
    label->SetName(name);
    label->SetParent(parent);
    label->SetCaption(caption);
    label->SetLeft(left);
    label->SetTop(top);
    return label;
}

TEdit* MakeEdit(TWinControl* parent, const char* name, TLabel* label, int left, int top,
                int width) {
    auto* edit = new TEdit(parent->GetParentForm());
    edit->SetName(name);
    edit->SetParent(parent);
    edit->SetBounds(left, top, width, 21);
    // Done after naming, since in VCL-style forms a new control's name can turn up as its text;
    // the run methods read an empty edit as "not given".
    edit->SetCaption("");
    // Lets the label's & shortcut move the focus into the edit.
    if (label) label->SetFocusControl(edit);
    return edit;
}

TButton* MakeButton(TWinControl* parent, const char* name, const char* caption, int left, int top,
                    int width) {
    auto* button = new TButton(parent->GetParentForm());
    button->SetName(name);
    button->SetParent(parent);
    button->SetCaption(caption);
    button->SetBounds(left, top, width, 23);
    return button;
}

// Builds a label, edit and Browse button on one line, named after the edit. The edit is returned
// and the button comes back through the reference. With top 52 the edit covers 52 to 73 and the
// button 51 to 74, so the taller button is centred on it; the label sits 4 lower to meet the text.
// The button starts at 396, which the edit must not reach.
TEdit* MakeFileRow(TWinControl* parent, const std::string& name, const char* caption, int top,
                   TButton*& button, TNotifyEvent onBrowse, int editLeft, int editWidth) {
    TLabel* label = MakeLabel(parent, (name + "Label").c_str(), caption, 12, top + 4);
    TEdit* edit = MakeEdit(parent, name.c_str(), label, editLeft, top, editWidth);
    button = MakeButton(parent, (name + "Button").c_str(), "Browse", 396, top - 1, 70);
    button->OnClick = std::move(onBrowse);
    return edit;
}

TComboBox* MakeTypeBox(TWinControl* parent, const char* name, TLabel* label, int left, int top) {
    auto* box = new TComboBox(parent->GetParentForm());
    box->SetName(name);
    box->SetParent(parent);
    // No free typing: SelectedStreamType finds the type by comparing the item's text with the type
    // names.
    box->SetStyle(csDropDownList);
    box->SetBounds(left, top, 220, 21);
    if (label) label->SetFocusControl(box);
    return box;
}

TListView* MakeList(TWinControl* parent, const char* name, int left, int top, int width,
                    int height, std::initializer_list<TListColumn> columns) {
    auto* list = new TListView(parent->GetParentForm());
    list->SetName(name);
    list->SetParent(parent);
    list->SetBounds(left, top, width, height);
    // Read-only stops the user from editing captions in place; the rows show what the records
    // attached to them hold.
    list->SetReadOnly(true);
    list->SetRowSelect(true);
    list->SetShowHint(true);
    for (const TListColumn& column : columns) list->AddColumn(column);
    return list;
}

}  // namespace mpegtool_local

// The order matters: FormCreate fills boxes and dialogs that BuildControls has to create first. It
// is called directly here, not through an event.
TMPEGToolForm::TMPEGToolForm(TComponent* owner) : TForm(owner) {
    SetName("MPEGToolForm");
    BuildControls();
    FormCreate(this);
    OnShow = [this](TObject* sender) { FormShow(sender); };
}

// The body runs before the base class tears down the owned controls, so the deletion handler still
// finds a complete form.
TMPEGToolForm::~TMPEGToolForm() {
    // The lists free their records through the deletion handler while they still exist.
    for (TListView* list : {MultiplextorEx_List, DemultiplextorEx_List, Bind_List})
        list->Items().Clear();
}

void TMPEGToolForm::BuildControls() {
    SetCaption("MPEG Tools (original)");
    SetHelpContext(6);
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetShowHint(true);
    SetClientWidth(560);
    SetClientHeight(330);

    PageControl = new TPageControl(this);
    PageControl->SetName("PageControl");
    PageControl->SetParent(this);
    PageControl->SetBounds(8, 8, 544, 282);
    // The last argument is the page's help context, 7 to 11, which PageControlChange copies to the
    // window.
    MultiplexorTab = AddTabSheet(this, PageControl, "MultiplexorTab", "Simple Multiplex", 7);
    DemultiplexorTab = AddTabSheet(this, PageControl, "DemultiplexorTab", "Simple De-multiplex", 8);
    MultiplexorExTab = AddTabSheet(this, PageControl, "MultiplexorExTab", "Multiplex", 9);
    DemultiplexorExTab = AddTabSheet(this, PageControl, "DemultiplexorExTab", "De-multiplex", 10);
    // The doubled ampersand shows as a single one instead of marking a shortcut letter.
    BindTabSheet = AddTabSheet(this, PageControl, "BindTabSheet", "Merge && Cut", 11);
    PageControl->OnChange = [this](TObject* sender) { PageControlChange(sender); };

    OKButton = MakeButton(this, "OKButton", "Run", 396, 298, 75);
    OKButton->OnClick = [this](TObject* sender) { OKButtonClick(sender); };
    CancelButton = MakeButton(this, "CancelButton", "Close", 477, 298, 75);
    CancelButton->SetCancel(true);
    CancelButton->OnClick = [this](TObject* sender) { CancelButtonClick(sender); };

    // Generic so that it returns the dialog's own type, which lets one helper serve both open and
    // save members. Filters are not set here: FormCreate or the browse handlers supply them.
    const auto makeDialog = [this](auto* dialog, const char* name, TOpenOptions options) {
        dialog->SetName(name);
        dialog->Options = options;
        return dialog;
    };
    constexpr TOpenOptions kOpen = ofHideReadOnly | ofPathMustExist | ofFileMustExist;
    OpenInputVideoDialog = makeDialog(new TOpenDialog(this), "OpenInputVideoDialog", kOpen);
    OpenInputAudioDialog = makeDialog(new TOpenDialog(this), "OpenInputAudioDialog", kOpen);
    OpenMPEGDialog = makeDialog(new TOpenDialog(this), "OpenMPEGDialog", kOpen);
    OpenMPEGFilesDialog =
        makeDialog(new TOpenDialog(this), "OpenMPEGFilesDialog", kOpen | ofAllowMultiSelect);
    // This prompt covers names picked in the dialog. A name typed into the edit bypasses it, so
    // the runs ask again through ConfirmOverwrite.
    SaveOutputDialog = makeDialog(new TSaveDialog(this), "SaveOutputDialog",
                                  ofHideReadOnly | ofPathMustExist | ofOverwritePrompt);
    SaveInputVideoDialog = makeDialog(new TSaveDialog(this), "SaveInputVideoDialog",
                                      ofHideReadOnly | ofPathMustExist | ofOverwritePrompt);
    SaveInputAudioDialog = makeDialog(new TSaveDialog(this), "SaveInputAudioDialog",
                                      ofHideReadOnly | ofPathMustExist | ofOverwritePrompt);

    // The pages must be built before the loops below, which dereference their edits, boxes and
    // lists to attach handlers.
    BuildSimplePages();
    BuildListPages();
    BuildMergePage();

    const TKeyEvent keyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        EditKeyDown(sender, key, shift);
    };
    // The explicit base-class list is needed because edits and combo boxes have no common type the
    // compiler would deduce by itself.
    for (TWinControl* control : std::initializer_list<TWinControl*>{
             Multiplexor_StreamType, Multiplexor_Video, Multiplexor_Audio, Multiplexor_Output,
             Demultiplexor_Input, Demultiplexor_OutputVideo, Demultiplexor_OutputAudio,
             MultiplexorEx_StreamType, MultiplexorEx_Output, DemultiplexorEx_Input,
             Bind_StreamType, Bind_Output})
        control->OnKeyDown = keyDown;
    const TLVDeletedEvent deletion = [this](TObject* sender, TListItem* item) {
        MPEGListDeletion(sender, item);
    };
    // Attached while the lists are still empty, so records added later are freed however their
    // entry goes: deleted singly, cleared, or cleared by the destructor.
    for (TListView* list : {MultiplextorEx_List, DemultiplextorEx_List, Bind_List})
        list->OnDeletion = deletion;
}

// Lays out the two single-file pages. Each shortcut letter is unique within its page but repeats
// across pages, as with &Video and &Audio.
void TMPEGToolForm::BuildSimplePages() {
    TTabSheet* page = MultiplexorTab;
    TLabel* label = MakeLabel(page, "Multiplexor_StreamTypeLabel", "&Type:", 12, 18);
    Multiplexor_StreamType = MakeTypeBox(page, "Multiplexor_StreamType", label, 100, 14);
    Multiplexor_StreamType->OnChange = [this](TObject* s) { Multiplexor_StreamTypeChange(s); };
    Multiplexor_Video =
        MakeFileRow(page, "Multiplexor_Video", "&Video input:", 52, Multiplexor_VideoButton,
                    [this](TObject* s) { Multiplexor_VideoButtonClick(s); });
    Multiplexor_Audio =
        MakeFileRow(page, "Multiplexor_Audio", "&Audio input:", 84, Multiplexor_AudioButton,
                    [this](TObject* s) { Multiplexor_AudioButtonClick(s); });
    Multiplexor_Output =
        MakeFileRow(page, "Multiplexor_Output", "&Output:", 128, Multiplexor_OutputButton,
                    [this](TObject* s) { Multiplexor_OutputButtonClick(s); });

    page = DemultiplexorTab;
    Demultiplexor_Input =
        MakeFileRow(page, "Demultiplexor_Input", "&Input:", 14, Demultiplexor_InputButton,
                    [this](TObject* s) { Demultiplexor_InputButtonClick(s); });
    Demultiplexor_OutputVideo = MakeFileRow(
        page, "Demultiplexor_OutputVideo", "&Video output:", 58, Demultiplexor_OutputVideoButton,
        [this](TObject* s) { Demultiplexor_OutputVideoButtonClick(s); });
    Demultiplexor_OutputAudio = MakeFileRow(
        page, "Demultiplexor_OutputAudio", "&Audio output:", 90, Demultiplexor_OutputAudioButton,
        [this](TObject* s) { Demultiplexor_OutputAudioButtonClick(s); });
}

void TMPEGToolForm::FormCreate(TObject*) {
    SetEditsCharset({Multiplexor_Video, Multiplexor_Audio, Multiplexor_Output,
                     Demultiplexor_Input, Demultiplexor_OutputVideo, Demultiplexor_OutputAudio,
                     MultiplextorEx_List, DemultiplextorEx_List, MultiplexorEx_Output,
                     DemultiplexorEx_Input, Bind_List, Bind_Output});
    for (TComboBox* box : {Multiplexor_StreamType, MultiplexorEx_StreamType, Bind_StreamType}) {
        // Types without a name get no entry, so an item's index is not its type: were type 3
        // unnamed, type 4 would stand at index 2. SelectedStreamType therefore maps back by text.
        for (uint8_t type = 1; type <= 8; ++type)
            if (!SystemStreamTypeName()[type].empty()) box->AddItem(SystemStreamTypeName()[type]);
        box->SetItemIndex(0);
    }
    using F = TMPEGToolFilter;
    // The first filter is the one a dialog starts with, so the broadest fitting one leads and "all
    // files" comes last.
    OpenInputVideoDialog->Filter =
        JoinFilters({MPEGToolFilter(F::AnyVideo), MPEGToolFilter(F::AnyMPEGVideo), kAllFiles});
    OpenInputAudioDialog->Filter = JoinFilters(
        {MPEGToolFilter(F::AnyAudio), MPEGToolFilter(F::AnyMPEGAudio),
         AudioStreamFilter()[MPEGAudioEncoder_StreamType_Dolby_AC3],
         AudioStreamFilter()[MPEGAudioEncoder_StreamType_LinearPCM], kAllFiles});
    OpenMPEGDialog->Filter = JoinFilters({MPEGToolFilter(F::MPEGStream), kAllFiles});
    SaveInputVideoDialog->Filter = JoinFilters({MPEGToolFilter(F::VideoStream), kAllFiles});
    SaveInputAudioDialog->Filter = JoinFilters({MPEGToolFilter(F::AudioStream), kAllFiles});
}

// Runs the page handler once by hand, so the help context matches the starting page before the
// user has switched tabs.
void TMPEGToolForm::FormShow(TObject* sender) { PageControlChange(sender); }

void TMPEGToolForm::PageControlChange(TObject*) {
    if (TTabSheet* page = PageControl->ActivePage()) SetHelpContext(page->HelpContext());
}

// Dispatches on the page that is active at the click. The window stays open afterwards, and an
// exception from a run passes through to the application.
void TMPEGToolForm::OKButtonClick(TObject*) {
    const TTabSheet* page = PageControl->ActivePage();
    if (page == MultiplexorTab)
        RunSimpleMultiplex();
    else if (page == DemultiplexorTab)
        RunSimpleDemultiplex();
    else if (page == MultiplexorExTab)
        RunMultiplexList();
    else if (page == DemultiplexorExTab)
        RunDemultiplexList();
    else if (page == BindTabSheet)
        RunMergeAndCut();
}

void TMPEGToolForm::CancelButtonClick(TObject*) { Close(); }

void TMPEGToolForm::EditKeyDown(TObject*, WORD& key, TShiftState) {
    DialogEditKey(key, OKButton, CancelButton);
}

// The cast restores the record's real type, without which its strings would not be destroyed. An
// entry without a record is fine, as deleting null does nothing, and clearing the pointer prevents
// a second delete.
void TMPEGToolForm::MPEGListDeletion(TObject*, TListItem* item) {
    delete static_cast<TMPEGListItem*>(item->Data());
    item->SetData(nullptr);
}

// Turns the selected text back into a type number from 1 to 8. With no selection, or a text that
// matches no type, it falls back to MPEG-1, so callers can index the extension and filter tables
// with the result.
uint8_t TMPEGToolForm::SelectedStreamType(const TComboBox* box) {
    const int index = box->ItemIndex();
    if (index < 0) return MPEGSystemEncoder_StreamType_MPEG1;
    const std::string text = box->Items(index);
    for (uint8_t type = 1; type <= 8; ++type)
        if (SystemStreamTypeName()[type] == text) return type;
    return MPEGSystemEncoder_StreamType_MPEG1;
}

bool TMPEGToolForm::SelectStreamType(TComboBox* box, uint8_t type) {
    // The range test has to come first, because the name table is indexed right after it. On
    // failure the box keeps its current selection.
    if (type > 8 || SystemStreamTypeName()[type].empty()) return false;
    for (int i = 0; i < box->ItemCount(); ++i) {
        if (box->Items(i) == SystemStreamTypeName()[type]) {
            box->SetItemIndex(i);
            return true;
        }
    }
    return false;
}

// Tells whether at least one named stream type takes the kind; it does not look at the type
// selected in a box. The type must have a name, its mask must hold the kind's bit, and
// StreamTypeAdmitsKind must agree.
bool TMPEGToolForm::IsKindMultiplexable(uint8_t kind) const {
    // The kinds each stream type was made for, by type. The multiplexer also takes linear PCM
    // in a program stream; the tools keep to these, so a WAVE file is no source here.
    constexpr uint8_t kToolKinds[9] = {0x1F, 0x03, 0x03, 0x03, 0x03, 0x07, 0x07, 0x00, 0x01};
    if (kind > 7) return false;
    // Bit n of a mask stands for kind n. Kind 2 is found in 0x07 at types 5 and 6 but not in 0x03
    // (binary 011); kind 3 needs bit 3, which entries 1 to 8 all lack, so it is refused.
    for (uint8_t type = 1; type <= 8; ++type)
        if (!SystemStreamTypeName()[type].empty() && ((kToolKinds[type] >> kind) & 1) != 0 &&
            StreamTypeAdmitsKind(type, kind))
            return true;
    return false;
}

void TMPEGToolForm::RaiseKindNotSupported(uint8_t kind) const {
    throw Exception(Format(LoadResString(tool_form_text::SKindNotSupported),
                           {WideToUtf8(StreamKindName(kind))}));
}

// Category 0 tries kind 0 alone, category 1 tries kinds 1, 2 and 3. The caller owns the returned
// stream, and with it the open file.
std::unique_ptr<TMPEGDemultiplexerStream> TMPEGToolForm::OpenFirstStream(
    const std::string& fileName, uint8_t category, bool checkMultiplexable) const {
    for (uint8_t kind = 0; kind < 5; ++kind) {
        if (StreamKindCategory[kind] != category) continue;
        std::unique_ptr<TMPEGDemultiplexerStream> stream;
        // A file that does not hold the kind is reported by an exception, so failing here is a
        // normal answer. Exceptions of unrelated types still get through.
        try {
            stream = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(fileName), false, 0, kind);
        } catch (const Exception&) {
            continue;  // the next kind may open
        }
        // Kept outside the try block, or the handler above would swallow the refusal and move on
        // to the next kind. A refused kind thus ends the search with its own message instead of a
        // null result.
        if (checkMultiplexable && !IsKindMultiplexable(kind)) RaiseKindNotSupported(kind);
        return stream;
    }
    // Null means that no kind of the category opened; each caller decides whether that is an error
    // and which one.
    return nullptr;
}

// A silent probe for guessing the audio input. Unlike OpenFirstStream it passes over refused kinds
// before opening anything, so a file with unsuitable audio gives false, not an error.
bool TMPEGToolForm::HasMultiplexableAudio(const std::string& fileName) const {
    for (uint8_t kind = 0; kind < 5; ++kind) {
        if (StreamKindCategory[kind] != 1 || !IsKindMultiplexable(kind)) continue;
        try {
            // The result is not kept, so the stream is closed again at the end of this statement.
            TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(fileName), false, 0, kind);
            return true;
        } catch (const Exception&) {
        }
    }
    return false;
}

// Names the output after the video input, or after the audio input when there is no video, with
// the extension of the selected type. It replaces a name the user typed; with both inputs empty
// the output stays as it is.
void TMPEGToolForm::UpdateSimpleOutputName() {
    std::string base = Multiplexor_Video->Text();
    if (base.empty()) base = Multiplexor_Audio->Text();
    if (base.empty()) return;
    Multiplexor_Output->SetText(ReplaceExtension(
        base, "." + SystemStreamExtension()[SelectedStreamType(Multiplexor_StreamType)]));
}

void TMPEGToolForm::ChangeOutputExtension(TEdit* output, uint8_t streamType) {
    // Without this test an empty edit would turn into a bare extension such as ".mpg", which the
    // run would accept as a file name.
    if (output->Text().empty()) return;
    output->SetText(ReplaceExtension(output->Text(), "." + SystemStreamExtension()[streamType]));
}

void TMPEGToolForm::BrowseSystemOutput(TEdit* output, uint8_t streamType) {
    SaveOutputDialog->DefaultExt = SystemStreamExtension()[streamType];
    SaveOutputDialog->Filter = JoinFilters({SystemStreamFilter()[streamType], kAllFiles});
    // Counted from 1. The dialog remembers the user's last filter, so it is reset to the stream
    // type's own one, which matches the default extension.
    SaveOutputDialog->FilterIndex = 1;
    // Only an existing file is offered as the starting name; otherwise the dialog opens blank.
    SaveOutputDialog->FileName = FileExists(output->Text()) ? output->Text() : std::string();
    if (SaveOutputDialog->Execute()) output->SetText(SaveOutputDialog->FileName);
}

// Changes the extension alone, so a folder and title the user chose survive a switch of type.
void TMPEGToolForm::Multiplexor_StreamTypeChange(TObject*) {
    ChangeOutputExtension(Multiplexor_Output, SelectedStreamType(Multiplexor_StreamType));
}

// Checks the chosen file, adjusts the stream type to it, looks for matching audio and proposes an
// output name. The controls are first touched after the file has opened as MPEG video, so a
// cancelled dialog or a bad file leaves the page unchanged.
void TMPEGToolForm::Multiplexor_VideoButtonClick(TObject*) {
    OpenInputVideoDialog->FileName =
        FileExists(Multiplexor_Video->Text()) ? Multiplexor_Video->Text() : std::string();
    if (!OpenInputVideoDialog->Execute()) return;
    const std::string file = OpenInputVideoDialog->FileName;
    std::unique_ptr<TMPEGDemultiplexerStream> stream;
    try {
        stream = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(file), false, 0,
                                                          stream_kind::kMPEGVideo);
    } catch (const std::exception&) {
        throw Exception(LoadResString(tool_form_text::SIllegalVideo));
    }
    // Keeps the user's type where it suits the video. MPEG-2 video accepts types 5 to 7, other
    // video 1 to 4 and 8. With type 6 selected, an MPEG-2 file leaves it alone while an MPEG-1
    // file switches the box to MPEG-1.
    uint8_t type = SelectedStreamType(Multiplexor_StreamType);
    if (stream->Info().Video.MPEG2) {
        if (type < 5 || type > 7) type = MPEGSystemEncoder_StreamType_MPEG2_Program;
    } else if (type == 0 || (type > 4 && type != 8)) {
        type = MPEGSystemEncoder_StreamType_MPEG1;
    }
    // Must precede UpdateSimpleOutputName, which reads the type from the box to choose the
    // extension.
    SelectStreamType(Multiplexor_StreamType, type);
    // Closes the file before the audio probe opens it again.
    stream.reset();
    Multiplexor_Video->SetText(file);
    std::string audio;
    // The chosen file may itself be a system stream that carries audio, so it is tried first and
    // can then serve as both inputs.
    if (HasMultiplexableAudio(file)) {
        audio = file;
    } else {
        // Otherwise looks beside the video for the same title with an audio extension: for
        // "clip.m2v" and the extension "mp2" that is "clip.mp2". The first candidate that exists
        // and opens wins, so the table's order is the preference.
        for (const AnsiString& extension : AudioInputExtension()) {
            const std::string candidate = ReplaceExtension(file, "." + extension);
            if (FileExists(candidate) && HasMultiplexableAudio(candidate)) {
                audio = candidate;
                break;
            }
        }
    }
    // When nothing was found, the audio edit keeps what it had.
    if (!audio.empty()) Multiplexor_Audio->SetText(audio);
    UpdateSimpleOutputName();
}

void TMPEGToolForm::Multiplexor_AudioButtonClick(TObject*) {
    OpenInputAudioDialog->FileName =
        FileExists(Multiplexor_Audio->Text()) ? Multiplexor_Audio->Text() : std::string();
    if (!OpenInputAudioDialog->Execute()) return;
    const std::string file = OpenInputAudioDialog->FileName;
    // Opened just as a test and closed at once; the run opens the file again. Audio of a refused
    // kind raises its own message inside OpenFirstStream, so this one is for files in which no
    // audio opened.
    if (!OpenFirstStream(file, 1, true))
        throw Exception(LoadResString(tool_form_text::SIllegalAudio));
    Multiplexor_Audio->SetText(file);
    UpdateSimpleOutputName();
}

void TMPEGToolForm::Multiplexor_OutputButtonClick(TObject*) {
    BrowseSystemOutput(Multiplexor_Output, SelectedStreamType(Multiplexor_StreamType));
}

void TMPEGToolForm::Demultiplexor_InputButtonClick(TObject*) {
    if (!OpenMPEGDialog->Execute()) return;
    const std::string file = OpenMPEGDialog->FileName;
    Demultiplexor_Input->SetText(file);
    // Cleared first, so a stream the new input lacks leaves its edit empty, which
    // RunSimpleDemultiplex takes as "do not extract".
    Demultiplexor_OutputVideo->SetText("");
    Demultiplexor_OutputAudio->SetText("");
    const std::pair<TEdit*, uint8_t> outputs[] = {{Demultiplexor_OutputVideo, 0},
                                                  {Demultiplexor_OutputAudio, 1}};
    for (const auto& [edit, category] : outputs) {
        // No multiplexing check here: extraction also takes kinds the multiplex pages refuse. A
        // missing stream is no error.
        if (auto stream = OpenFirstStream(file, category, false)) {
            TMPEGElementaryStreamInfoText text;
            GetElementaryStreamInfoText(stream->Info(), text);
            // The extension comes from the stream that was found, so "movie.mpg" with audio of
            // extension "mp2" proposes "movie.mp2" in the same folder.
            edit->SetText(ReplaceExtension(file, "." + text.Extension));
        }
    }
}

void TMPEGToolForm::Demultiplexor_OutputVideoButtonClick(TObject*) {
    // The proposed name is offered even though the file need not exist yet, unlike in
    // BrowseSystemOutput.
    SaveInputVideoDialog->FileName = Demultiplexor_OutputVideo->Text();
    if (SaveInputVideoDialog->Execute())
        Demultiplexor_OutputVideo->SetText(SaveInputVideoDialog->FileName);
}

void TMPEGToolForm::Demultiplexor_OutputAudioButtonClick(TObject*) {
    SaveInputAudioDialog->FileName = Demultiplexor_OutputAudio->Text();
    if (SaveInputAudioDialog->Execute())
        Demultiplexor_OutputAudio->SetText(SaveInputAudioDialog->FileName);
}

// Just asks; the existing file is not touched here. Refusal leaves through an exception, so
// callers need no test, and the streams they hold in smart pointers are closed on the way out.
void TMPEGToolForm::ConfirmOverwrite(const std::string& fileName) {
    if (!FileExists(fileName)) return;
    if (ShowMessageDlg(this, Format(LoadResString(SOverwriteQuestion), {fileName}),
                       LoadResString(SOverwriteCaption), MsgDlgButtons({mbOK, mbCancel}),
                       mtConfirmation) != mrOk)
        Abort();
}

// Opens the inputs afresh from the edits, because names can be typed without passing the browse
// handlers' checks. Either input may be missing, but not both.
void TMPEGToolForm::RunSimpleMultiplex() {
    TWaitCursor wait;
    const std::string videoName = Multiplexor_Video->Text();
    const std::string audioName = Multiplexor_Audio->Text();
    if (videoName.empty() && audioName.empty()) {
        // The focus moves before the throw, so the user is back at the edit to fill once the
        // message is closed.
        Multiplexor_Video->SetFocus();
        throw Exception(LoadResString(tool_form_text::SNoInputFile));
    }
    std::unique_ptr<TMPEGDemultiplexerStream> video, audio;
    if (!videoName.empty()) {
        video = OpenFirstStream(videoName, 0, true);
        if (!video) throw EMPEGSystemEncoderError(mpeg_error::kIllegalVideoStream);
    }
    if (!audioName.empty()) {
        audio = OpenFirstStream(audioName, 1, true);
        if (!audio) throw EMPEGSystemEncoderError(mpeg_error::kIllegalAudioStream);
    }
    const std::string outputName = Multiplexor_Output->Text();
    if (outputName.empty()) {
        Multiplexor_Output->SetFocus();
        throw Exception(LoadResString(SNoOutputFile));
    }
    // Asked before the output is created, so declining leaves the old file intact.
    ConfirmOverwrite(outputName);
    // The sources hold plain pointers into the two streams above, which must stay alive until
    // MultiplexToFile returns. Video goes first when both are present.
    std::vector<TMPEGToolMuxSource> sources;
    if (video) sources.push_back({video->Kind(), video.get()});
    if (audio) sources.push_back({audio->Kind(), audio.get()});
    // The null engine marks a plain multiplex without a merge. The inputs are already open here,
    // so the same-file check can refuse an output that is one of them.
    MultiplexToFile(outputName, SelectedStreamType(Multiplexor_StreamType), sources, nullptr);
}

// Writes the video, the audio or both from one input; an empty output edit skips that stream. The
// input is opened once per wanted stream, so the two are read independently of each other.
void TMPEGToolForm::RunSimpleDemultiplex() {
    TWaitCursor wait;
    const std::string inputName = Demultiplexor_Input->Text();
    if (inputName.empty()) {
        Demultiplexor_Input->SetFocus();
        throw Exception(LoadResString(tool_form_text::SNoInputFile));
    }
    const std::string videoName = Demultiplexor_OutputVideo->Text();
    const std::string audioName = Demultiplexor_OutputAudio->Text();
    std::unique_ptr<TMPEGDemultiplexerStream> video, audio;
    if (!videoName.empty()) {
        video = OpenFirstStream(inputName, 0, false);
        if (!video) throw EMPEGSystemEncoderError(mpeg_error::kIllegalVideoStream);
    }
    if (!audioName.empty()) {
        audio = OpenFirstStream(inputName, 1, false);
        if (!audio) throw EMPEGSystemEncoderError(mpeg_error::kIllegalAudioStream);
    }
    // With both names empty nothing has been opened so far, so this is a pure input check.
    if (videoName.empty() && audioName.empty()) {
        Demultiplexor_OutputVideo->SetFocus();
        throw Exception(LoadResString(SNoOutputFile));
    }
    // Both questions come before either file is created; declining the second one therefore leaves
    // the first file untouched as well.
    if (video) ConfirmOverwrite(videoName);
    if (audio) ConfirmOverwrite(audioName);
    // Created after the inputs are open, so that the same-file check sees them.
    std::unique_ptr<TLargeFileStream> videoOut, audioOut;
    if (video)
        videoOut = GetLargeFileStreamClass().Create(Utf8ToWide(videoName), 0, kLargeFileCreate);
    if (audio)
        audioOut = GetLargeFileStreamClass().Create(Utf8ToWide(audioName), 0, kLargeFileCreate);
    // Declared last and so destroyed first, while the streams it points to still exist. A stream
    // that is not wanted stays null in both its source and its output.
    TMPEGTool_DemuxForm form(nullptr);
    form.VideoSource = video.get();
    form.VideoOutput = videoOut.get();
    form.AudioSource = audio.get();
    form.AudioOutput = audioOut.get();
    ShowModalOver(this, form);
}
