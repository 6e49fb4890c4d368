// The main window's file dialogs and what they start: project open and save, settings templates,
// the source and output Browse buttons, the job preview, the MPEG tools, the preferences and the
// preview-size items.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Library/app/AppUtl.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/job/JobDataReader.h"
#include "Library/job/MPEGConfigFile.h"
#include "Library/source/FsrvPlugin.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/source/MediaReaders.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/MainFormLocal.h"
#include "encoder/mpegtool/MPEGToolForm.h"
#include "encoder/prefs/OptionForm.h"
#include "encoder/preview/FilterPreviewForm.h"
#include "encoder/preview/JobPreviewForm.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/SysUtils.h"

using mainform_local::CurrentlyEncoding;

namespace {

// Runs the main window's file, preview and preferences commands. CreateDialogs makes the dialogs,
// which the click handlers then use directly, so it has to run first. RunFileDialog shows a dialog
// and updates its folder; RunSourceDialog builds on it for the two source Browse buttons. The
// dialog handlers here take their start folder from Settings and store it again only after OK,
// then hand the chosen path on to be opened, assigned or saved. The preview-size and preferences
// commands change Settings and bring the picture view in line through ApplyPreviewSize.
constexpr char kAllFilesFilter[] = "All files(*.*)|*.*";
constexpr char kMPEGVideoStreamFilter[] =
    "MPEG Video stream(*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p)|*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p";
constexpr char kMPEGAudioStreamFilter[] =
    "MPEG Audio stream(*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.mpg;*.mpeg;*.m2p)|*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.mpg;*.mpeg;*.m2p";
constexpr int32_t kPreviewSizeHistoryCount = 5;

// Runs the dialog from its folder; on OK the folder of the choice becomes its folder.
bool RunFileDialog(TOpenDialog& dialog) {
    EnterDialogFolder(dialog.InitialDir);
    // A cancel returns before InitialDir is changed, so callers test the result before they copy
    // the folder back into Settings.
    if (!dialog.Execute()) return false;
    dialog.InitialDir = GetDialogFolder(dialog.FileName, dialog.InitialDir);
    return true;
}

// Serves open and save dialogs alike, since both take the form in their constructor and share
// these properties. The caller gets a plain pointer, which this file never deletes.
template <typename Dialog>
Dialog* MakeDialog(TMainForm* form, const char* name, const char* defaultExt, const char* filter) {
    auto* dialog = new Dialog(form);
    dialog->SetName(name);
    dialog->DefaultExt = defaultExt;
    dialog->Filter = filter;
    return dialog;
}

// Narrows the range from both ends and copies what is left; text of nothing but blanks gives an
// empty string, as b then meets e. The casts matter because std::isspace is undefined for the
// negative values a plain char can hold.
std::string Trimmed(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

// The proposal of the project save dialog: the output's base name with ".vdp", or "Untitled.vdp".
std::string ProjectNameFor(const std::string& outputName) {
    // Only the last extension goes: "/v/clip.mpg" gives "clip.vdp" and "clip.part1.mpg" gives
    // "clip.part1.vdp". An empty name, or one ending in a slash, has no stem and takes the
    // fallback.
    const std::filesystem::path out(outputName);
    return (out.has_stem() ? out.stem().string() : std::string("Untitled")) + ".vdp";
}

// A source's Browse: the dialog opens on the current source when it is a file (a demultiplexed
// source without its "mux://"), keeps its earlier name when cancelled and, when a file is
// chosen, remembers its folder for the next Browse.
bool RunSourceDialog(TOpenDialog& dialog, const std::string& filter, std::string& folder,
                     std::string current) {
    dialog.Filter = filter;
    dialog.FilterIndex = 1;
    dialog.InitialDir = folder;
    // Kept because FileName may be overwritten below with the job's current source, which a
    // cancelled dialog must not leave behind.
    const std::string earlier = dialog.FileName;
    if (current.rfind("mux://", 0) == 0) current = Trimmed(current.substr(6));
    std::error_code ec;
    // The overload with an error code answers false for a failed lookup instead of throwing, so a
    // source that is gone leaves the dialog on its earlier name.
    if (!current.empty() && std::filesystem::is_regular_file(current, ec)) dialog.FileName = current;
    if (!RunFileDialog(dialog)) {
        dialog.FileName = earlier;
        return false;
    }
    // The reference leads to the caller's setting, so this assignment is what carries the folder
    // over to the next Browse.
    folder = dialog.InitialDir;
    return true;
}

}  // namespace

void TMainForm::CreateDialogs() {
    // Both source dialogs start with an empty filter because RunSourceDialog sets a fresh one at
    // each Browse.
    OpenInputVideoDialog = MakeDialog<TOpenDialog>(this, "OpenInputVideoDialog", "avi", "");
    OpenInputAudioDialog = MakeDialog<TOpenDialog>(this, "OpenInputAudioDialog", "avi", "");
    for (TOpenDialog* d : {OpenInputVideoDialog, OpenInputAudioDialog})
        d->Options = ofHideReadOnly | ofPathMustExist | ofFileMustExist;
    OpenProjectDialog = MakeDialog<TOpenDialog>(this, "OpenProjectDialog", "vdp",
                                                "Vidrune project(*.vdp)|*.vdp|All files(*.*)|*.*");
    // The order of the filter entries matters: FileProjectSaveClick reads FilterIndex 2, counted
    // from 1, as the text project. The pattern cannot tell the two project kinds apart, as both
    // use *.vdp.
    SaveProjectDialog = MakeDialog<TSaveDialog>(
        this, "SaveProjectDialog", "vdp",
        "Vidrune project(*.vdp)|*.vdp|Vidrune Text project(*.vdp)|*.vdp|All files(*.*)|*.*");
    SaveProjectDialog->Options = ofHideReadOnly | ofOverwritePrompt;
    OpenConfigDialog = MakeDialog<TOpenDialog>(this, "OpenConfigDialog", "mcf",
                                               "MPEG setting template(*.mcf)|*.mcf|All files(*.*)|*.*");
    SaveConfigDialog = MakeDialog<TSaveDialog>(this, "SaveConfigDialog", "mcf",
                                               "MPEG setting template(*.mcf)|*.mcf|All files(*.*)|*.*");
    SaveConfigDialog->Options = ofHideReadOnly | ofOverwritePrompt;
    // Other windows browse for a video source with this window's dialog.
    VideoSourceBrowseDialog = OpenInputVideoDialog;
}

// Built anew at each Browse, so a change of VideoAudioInputEnableMux shows in the next dialog.
// With the setting on, the MPEG entry comes before "All files"; with it off, the tail is "All
// files" alone.
std::string TMainForm::VideoSourceFilter() const {
    const std::string tail = Settings.VideoAudioInputEnableMux
                                 ? std::string(kMPEGVideoStreamFilter) + "|" + kAllFilesFilter
                                 : std::string(kAllFilesFilter);
    return FsrvPluginList().GetOpenDialogFilter(FSRV_STREAM_VIDEO, "Compressible video source(%s)|%s", tail);
}

// Follows the same rule as VideoSourceFilter with the audio constants, so a change to the rule
// belongs in both.
std::string TMainForm::AudioSourceFilter() const {
    const std::string tail = Settings.VideoAudioInputEnableMux
                                 ? std::string(kMPEGAudioStreamFilter) + "|" + kAllFilesFilter
                                 : std::string(kAllFilesFilter);
    return FsrvPluginList().GetOpenDialogFilter(FSRV_STREAM_AUDIO, "Compressible audio source(%s)|%s", tail);
}

void TMainForm::FileProjectOpenClick() {
    // CurrentlyEncoding throws, so during an encode neither the dialog nor the folder setting is
    // touched.
    if (EncodingActive) CurrentlyEncoding();
    OpenProjectDialog->InitialDir = Settings.ProjectOpenDialogDir;
    if (!RunFileDialog(*OpenProjectDialog)) return;
    Settings.ProjectOpenDialogDir = OpenProjectDialog->InitialDir;
    OpenProject(OpenProjectDialog->FileName);
}

// Proposes a name taken from the job's output, in the folder of the dialog's earlier name: with
// "/p/old.vdp" earlier and "/v/clip.mpg" as output it offers "/p/clip.vdp". Without an earlier
// folder it offers just "clip.vdp".
void TMainForm::FileProjectSaveClick() {
    TSaveDialog& dialog = *SaveProjectDialog;
    const std::string earlier = dialog.FileName;
    const std::string proposal = ProjectNameFor(currentJob_->OutputFileName);
    const std::filesystem::path earlierPath(earlier);
    dialog.FileName = !earlier.empty() && earlierPath.has_parent_path()
                          ? (earlierPath.parent_path() / proposal).string()
                          : proposal;
    // The stored folder is only a first value; once RunFileDialog has filled InitialDir, the
    // dialog's own folder wins.
    if (dialog.InitialDir.empty()) dialog.InitialDir = Settings.ProjectSaveDialogDir;
    if (!RunFileDialog(dialog)) {
        // Takes the proposal back, so the next save again starts from the folder of the earlier
        // name.
        dialog.FileName = earlier;
        return;
    }
    Settings.ProjectSaveDialogDir = dialog.InitialDir;
    SaveEncodeJobToFile(*currentJob_, dialog.FileName, dialog.FilterIndex == 2);
}

void TMainForm::FilePreviewClick() {
    TJobPreviewForm preview(nullptr);
    // The form borrows the job through a raw pointer, so currentJob_ must not be replaced while
    // the modal window is open.
    preview.Job = currentJob_.get();
    ShowModalOver(this, preview);
}

void TMainForm::FileMPEGToolClick() {
    TMPEGToolForm tools(nullptr);
    // Multiplex temporaries, scan indexes and cut files go to the settings' work folder.
    tools.WorkFolder = Utf8ToWide(Settings.TempFolderName);
    ShowModalOver(this, tools);
}

void TMainForm::BrowseInputVideoFileButtonClick() {
    if (EncodingActive) CurrentlyEncoding();
    if (!RunSourceDialog(*OpenInputVideoDialog, VideoSourceFilter(), Settings.VideoSourceDialogDir,
                         currentJob_->SourceList[0].Video.SourceFileName))
        return;
    // Created after the dialog has closed, so the wait cursor covers just the assignment and goes
    // when the method ends.
    TWaitCursor wait;
    AssignVideoSource(OpenInputVideoDialog->FileName);
}

void TMainForm::BrowseInputAudioFileButtonClick() {
    if (EncodingActive) CurrentlyEncoding();
    if (!RunSourceDialog(*OpenInputAudioDialog, AudioSourceFilter(), Settings.AudioSourceDialogDir,
                         currentJob_->SourceList[0].Audio.SourceFileName))
        return;
    TWaitCursor wait;
    AssignAudioSource(OpenInputAudioDialog->FileName);
}

void TMainForm::BrowseOutputFileButtonClick() {
    if (EncodingActive) CurrentlyEncoding();
    ChooseOutputFile(*currentJob_, MPEGEncodeJob_OutputFileType_MPEG, 0);
    UpdateControls();
}

void TMainForm::MPEGConfigLoadButtonClick() {
    // Loading and saving templates keep separate folders in Settings, so browsing for one does not
    // move the other.
    OpenConfigDialog->InitialDir = Settings.MPEGConfigOpenDialogDir;
    if (!RunFileDialog(*OpenConfigDialog)) return;
    Settings.MPEGConfigOpenDialogDir = OpenConfigDialog->InitialDir;
    LoadTemplate(OpenConfigDialog->FileName);
}

void TMainForm::MPEGConfigSaveButtonClick() {
    SaveConfigDialog->InitialDir = Settings.MPEGConfigSaveDialogDir;
    if (!RunFileDialog(*SaveConfigDialog)) return;
    Settings.MPEGConfigSaveDialogDir = SaveConfigDialog->InitialDir;
    SaveMPEGConfigToFile(currentJob_->MPEG(), SaveConfigDialog->FileName, true);
}

void TMainForm::OutputFileNameEditExit() {
    // While UpdateLock is held, leaving the field neither rewrites the name nor refreshes the
    // controls.
    if (UpdateLock > 0) return;
    TMPEGEncodeJob& job = *currentJob_;
    // Only a combined video and audio stream has its extension replaced: with "mpg" from
    // GetFileExtension, "/v/clip.avi" becomes "/v/clip.mpg". An empty name is left out because
    // replace_extension would turn it into a bare ".mpg". The dot is added here, so the extension
    // has to come without one.
    if (job.MPEG().OutputStreamType == MPEG_OutputStreamType_VideoAudio && !job.OutputFileName.empty()) {
        AnsiString ext;
        job.MPEG().GetFileExtension(ext);
        job.OutputFileName = std::filesystem::path(job.OutputFileName).replace_extension("." + ext).string();
    }
    UpdateControls();
}

void TMainForm::ShowSourceFirstFrame(bool keepWindow) {
    // An unattended run shows no window: opening and decoding the source a second time for a
    // picture nobody sees is left out.
    if (Application->Unattended()) return;
    try {
        const std::string& name = currentJob_->SourceList[0].Video.SourceFileName;
        if (name.empty()) return;
        TVideoReader reader(name, kReaderFlagNativeMPEG);
        reader.Open();
        if (!reader.Format().Opened || reader.Format().Kind != 1) return;
        TDIB picture;
        if (!reader.ReadFrameDirect(picture, 0) || picture.Width() <= 0 || picture.Height() <= 0) return;
        // The distance from row 0 to row 1 is signed: rows stored bottom-up give a negative pitch,
        // for example -960 for 320 pixels of 24 bits. A picture of one row has no second row to
        // measure against, so its byte width is used.
        const std::ptrdiff_t pitch =
            picture.Height() > 1 ? picture.ScanLine(1) - picture.ScanLine(0) : picture.WidthBytes();
        OutputViewBox->SetPictureBGR(picture.Width(), picture.Height(), picture.BitCount(), picture.TopPBits(),
                                     pitch);
        ApplyPreviewSize(keepWindow, picture.Width(), picture.Height());
    } catch (const std::exception&) {
        // A source that cannot show a picture leaves the preview as it was.
    }
}

void TMainForm::OptionEnvOptionClick() {
    TOptionForm preferences(nullptr, Settings, FsrvPluginList());
    if (ShowModalOver(this, preferences) != mrOk) return;
    // The globals are copies of the settings and have to be refreshed before ShowSourceFirstFrame
    // opens a reader below.
    ResamplerInternalHighQualityMode = Settings.ResamplerInternalHighQualityMode;
    ::VideoAudioInputEnableMux = Settings.VideoAudioInputEnableMux;
    ::EnableSequenceOpenMode = Settings.EnableSequenceOpenMode;
    // Reader settings may have changed what the source shows.
    if (!EncodingActive) {
        // Left out during an encode, so the source is not opened a second time beside it. The
        // argument is keepWindow, which is handed on to ApplyPreviewSize.
        ShowSourceFirstFrame(true);
        OutputViewBox->Invalidate();
    }
    UpdateControls();
}

void TMainForm::OptionPreviewSize_NoneClick() {
    // Zero in both fields means no fixed size; the menu ticks this choice whenever either field is
    // not above zero.
    Settings.PreviewSizeWidth = 0;
    Settings.PreviewSizeHeight = 0;
    ApplyPreviewSize(false, OutputViewBox->Picture().width(), OutputViewBox->Picture().height());
}

void TMainForm::OptionPreviewSize_320x240Click() {
    Settings.PreviewSizeWidth = 320;
    Settings.PreviewSizeHeight = 240;
    ApplyPreviewSize(false, OutputViewBox->Picture().width(), OutputViewBox->Picture().height());
}

void TMainForm::OptionPreviewSize_UserClick() {
    // A size with only one side above zero counts as none, and the query then proposes 320 x 240.
    const bool hasSize = Settings.PreviewSizeWidth > 0 && Settings.PreviewSizeHeight > 0;
    std::string value = Format("%d x %d", {static_cast<int64_t>(hasSize ? Settings.PreviewSizeWidth : 320),
                                           static_cast<int64_t>(hasSize ? Settings.PreviewSizeHeight : 240)});
    if (!InputComboQuery(this, "Size setting", "Size e.g.: 320 x 240", value, Settings.PreviewSizeHistory))
        return;
    if (value.empty()) return;
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Lower case lets "640X480" split like "640 x 480", into "640" and "480". Without an "x" the
    // left part is the whole text and the right part is empty.
    const size_t at = lower.find('x');
    const std::string left = Trimmed(lower.substr(0, at));
    const std::string right = at == std::string::npos ? std::string() : Trimmed(lower.substr(at + 1));
    const auto width = static_cast<int32_t>(StrToInt64(left));
    const auto height = static_cast<int32_t>(StrToInt64(right));
    // Both numbers are converted before the history entry and the size are stored, so a conversion
    // that throws leaves the size as it was. The entry is formatted again from the numbers, which
    // gives "640X480" and "640 x 480" the same text.
    AddHistory(Settings.PreviewSizeHistory,
               Format("%d x %d", {static_cast<int64_t>(width), static_cast<int64_t>(height)}),
               kPreviewSizeHistoryCount);
    Settings.PreviewSizeWidth = width;
    Settings.PreviewSizeHeight = height;
    ApplyPreviewSize(false, OutputViewBox->Picture().width(), OutputViewBox->Picture().height());
}
