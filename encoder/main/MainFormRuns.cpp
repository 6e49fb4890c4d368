// Encode runs: one job by output kind, the output dialogs, and batch runs with their result log.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Library/app/AppUtl.h"
#include "Library/app/ProgramFiles.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/batch/BatchEncodeList.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutputNames.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/dialogs/AVISaveDialog.h"
#include "encoder/dialogs/GraphicSaveDialog.h"
#include "encoder/dialogs/LogForms.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/SysUtils.h"

namespace {

// Days since the epoch, as the platform's date-time values count them.
double Now() {
    using namespace std::chrono;
    // Dividing by 86400 turns seconds into days, so 43200 seconds come out as 0.5. RunBatch and
    // AddBatchResultLines subtract two such values, so the starting point of the count cancels
    // out.
    return duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0;
}

// Local time in a fixed layout of 19 characters for a four-digit year, which leaves room in the
// 32-byte buffer. It heads the batch log and later fills its end line.
std::string DateTimeText() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

// The parentheses matter: they pick the constructor taking a count and a character. With braces
// this would be a two-character text, because 61 would be read as a character code.
const std::string kRule(61, '-');

// The output picture format the AVI dialog describes: a bitmap information header (its fields
// in file order) of 24-bit RGB, in the 44-byte block the dialog is given.
std::array<uint8_t, 44> OutputBitmapBlock(int32_t width, int32_t height) {
    // The braces zero the whole block, so the fields not set below, the compression among them,
    // read as 0, which means plain RGB. The header takes the first 40 bytes and the last 4 stay
    // zero.
    std::array<uint8_t, 44> block{};
    // Stores the low byte first, whatever the byte order of the machine. A width of 720 is 0x2D0,
    // so the four bytes at offset 4 become D0 02 00 00.
    const auto put = [&block](size_t at, uint32_t value, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) block[at + i] = uint8_t(value >> (8 * i));
    };
    put(0, 40, 4);                       // biSize
    put(4, uint32_t(width), 4);          // biWidth
    put(8, uint32_t(height), 4);         // biHeight: bottom-up rows
    put(12, 1, 2);                       // biPlanes
    put(14, 24, 2);                      // biBitCount
    return block;
}

// Shared by the output dialogs, which differ in type but are all passed as their base class. On
// cancel it returns false before InitialDir is replaced. On success InitialDir holds the folder to
// remember, and the caller copies it to its own setting.
bool RunSaveDialog(TOpenDialog& dialog) {
    EnterDialogFolder(dialog.InitialDir);
    if (!dialog.Execute()) return false;
    dialog.InitialDir = GetDialogFolder(dialog.FileName, dialog.InitialDir);
    return true;
}

// RunBatch writes this file just before a shutdown and ShowStartupResultLog reads it at the next
// start, so both must take the name from here.
std::string ResultLogFileName() {
    return std::filesystem::path(GetProgramFileName()).parent_path().string() + "/ResultLog.txt";
}

std::string SourceText(const std::string& name) { return name.empty() ? "none" : name; }

// An index outside the table gives an empty text instead of reading past the end; MPEGOutputFilter
// then leaves that filter out.
template <size_t N>
std::string FilterOf(const std::array<AnsiString, N>& filters, size_t index) {
    return index < N ? std::string(filters[index]) : std::string();
}

// The MPEG save dialog's filter: the filter of what the stream type writes (both elementary
// streams for VideoAudio), then all files.
std::string MPEGOutputFilter(const TMPEGConfig& c) {
    const std::string video = FilterOf(VideoStreamFilter(), c.Video().StreamType);
    const std::string audio = FilterOf(AudioStreamFilter(), c.Audio().StreamType);
    std::string filter;
    switch (c.OutputStreamType) {
        case MPEG_OutputStreamType_VideoOnly: filter = video; break;
        case MPEG_OutputStreamType_AudioOnly: filter = audio; break;
        case MPEG_OutputStreamType_VideoAudio: filter = video + "|" + audio; break;
        default: filter = FilterOf(SystemStreamFilter(), c.System().StreamType); break;
    }
    // A filter text is a chain of description and mask pairs joined by bars. The bar is added only
    // after a non-empty filter, so that the text never starts with an empty pair.
    return (filter.empty() ? std::string() : filter + "|") + "All files(*.*)|*.*";
}

}  // namespace

// Converts days to seconds and drops the fraction, so a run of 90.7 seconds is shown as 90. The
// caller's format must hold one %s for the resulting text.
std::string FormatDealingTime(const std::string& format, double days) {
    return Format(format, {FormatTimeSpan(3600, std::trunc(days * 86400))});
}

// Settings are saved before the encode starts, so they are on record even if it fails. Failure and
// abort leave here as exceptions, and RunBatch relies on that: it counts a normal return as
// success.
void TMainForm::RunEncode(TMPEGEncodeJob& job, int kind) {
    SaveSettings();
    switch (kind) {
        case MPEGEncodeJob_OutputFileType_MPEG: EncodeMPEG(job); break;
        case MPEGEncodeJob_OutputFileType_AVI: EncodeAVI(job); break;
        case MPEGEncodeJob_OutputFileType_WAVE: EncodeWave(job); break;
        case MPEGEncodeJob_OutputFileType_Graphic: EncodeImageSequence(job); break;
        default: break;
    }
}

// The window is created on first use and stays owned by batchForm_, so callers must not delete the
// pointer. BatchList and LoadBatchList come through here too, which means that merely asking for
// the list can create the window.
TBatchEncodeForm* TMainForm::BatchForm() {
    if (!batchForm_) batchForm_ = std::make_unique<TBatchEncodeForm>(nullptr, this, CurrentBatchFileName);
    return batchForm_.get();
}

TBatchEncodeList& TMainForm::BatchList() { return BatchForm()->List(); }

void TMainForm::LoadBatchList(const std::string& fileName) { BatchForm()->LoadList(fileName); }

// Shows the dialog for one output kind, filled in from the job, and writes the choices to the job
// and the settings only after it is confirmed. Cancelling throws EAbort before either is touched,
// so a caller that wants to go on must catch it, as the wizard does.
void TMainForm::ChooseOutputFile(TMPEGEncodeJob& job, int kind, int titleIndex) {
    TSaveDialog dialog(nullptr);
    // The plain save dialog is shown only for MPEG output. For the other kinds it just carries the
    // title, and for WAVE and AVI these options too, over to their own dialogs.
    dialog.Options = ofOverwritePrompt | ofPathMustExist;
    if (titleIndex == 1) dialog.Title = GetBatchEncodeText();
    // Source of the proposed name for the other kinds. With "/video/film.mpg" the WAVE dialog
    // proposes "film.wav"; filename() drops the folder, so the dialog's own InitialDir decides
    // where it goes.
    const std::filesystem::path mpegName(job.OutputFileName);
    switch (kind) {
        case MPEGEncodeJob_OutputFileType_MPEG: {
            AnsiString ext;
            job.MPEG().GetFileExtension(ext);
            dialog.InitialDir = Settings.SaveOutputDialogDir;
            dialog.Filter = MPEGOutputFilter(job.MPEG());
            dialog.FilterIndex = 1;
            dialog.FileName = job.OutputFileName.empty() ? "Untitled." + ext : job.OutputFileName;
            if (!RunSaveDialog(dialog)) throw EAbort("");
            std::filesystem::path chosen(dialog.FileName);
            // A typed extension is normally kept and one is added only when missing. For
            // VideoAudio it is always replaced: if the stream's extension is "m2v", a chosen
            // "film.mpg" becomes "film.m2v".
            if (!chosen.has_extension() || job.MPEG().OutputStreamType == MPEG_OutputStreamType_VideoAudio)
                chosen.replace_extension("." + ext);
            job.OutputFileName = chosen.string();
            Settings.SaveOutputDialogDir = dialog.InitialDir;
            break;
        }
        case MPEGEncodeJob_OutputFileType_WAVE: {
            // The AVI dialog in its audio-only form: no picture format, so only "Audio:".
            TAVISaveDialog wave(nullptr);
            wave.Options = dialog.Options;
            wave.Title = dialog.Title;
            wave.InitialDir = Settings.WaveSaveDialogDir;
            wave.DefaultExt = "wav";
            wave.Filter = "Wave file(*.wav)|*.wav|All files(*.*)|*.*";
            // The job's earlier WAVE name wins, then a name derived from its MPEG output, then the
            // placeholder.
            wave.FileName = !job.OutputConfig_Wave.OutputFileName.empty()
                                ? job.OutputConfig_Wave.OutputFileName
                            : !job.OutputFileName.empty()
                                ? mpegName.filename().replace_extension(".wav").string()
                                : "Untitled.wav";
            // The dialog is handed the address of this local, so it has to stay alive until the
            // dialog has run. The same holds for the bitmap block and the wave format in the AVI
            // case.
            WAVEFORMATEX pcm{};
            job.GetOutputWaveFormat(pcm);
            wave.AudioEnabled = true;
            wave.AudioFormat = &pcm;
            wave.AudioFormatSize = sizeof pcm;
            wave.AudioCompressionFormat = job.OutputConfig_Wave.Format;
            if (!RunSaveDialog(wave)) throw EAbort("");
            job.OutputConfig_Wave.OutputFileName = wave.FileName;
            job.OutputConfig_Wave.Format = wave.AudioCompressionFormat;
            Settings.WaveSaveDialogDir = wave.InitialDir;
            break;
        }
        case MPEGEncodeJob_OutputFileType_AVI: {
            TMPEGEncodeJob_OutputConfig_AVI& avi = job.OutputConfig_AVI;
            TAVISaveDialog aviDialog(nullptr);
            aviDialog.Options = dialog.Options;
            aviDialog.Title = dialog.Title;
            aviDialog.InitialDir = Settings.AVISaveDialogDir;
            aviDialog.DefaultExt = "avi";
            aviDialog.Filter = "AVI file(*.avi)|*.avi|All files(*.*)|*.*";
            aviDialog.FileName = !avi.OutputFileName.empty() ? avi.OutputFileName
                                 : !job.OutputFileName.empty()
                                     ? mpegName.filename().replace_extension(".avi").string()
                                     : "Untitled.avi";
            // An empty AVI name marks a job that has not been through this dialog. It starts from
            // the streams its MPEG settings produce and from the options last used in any job; a
            // job with a name gets its own stored choices back.
            if (avi.OutputFileName.empty()) {
                aviDialog.VideoEnabled = OutputHasVideo(job.MPEG().OutputStreamType);
                aviDialog.AudioEnabled = OutputHasAudio(job.MPEG().OutputStreamType);
                aviDialog.InterleaveFrames = Settings.AVIInterleaveFrames;
                aviDialog.ForceKeyFrame = Settings.AVIEnableForceKeyFrame;
                aviDialog.ForceCopyFrame = Settings.AVIEnableForceCopyFrame;
            } else {
                aviDialog.VideoEnabled = avi.EnableVideo;
                aviDialog.AudioEnabled = avi.EnableAudio;
                aviDialog.InterleaveFrames = avi.InterleaveFrames;
                aviDialog.ForceKeyFrame = avi.VideoEnableForceKeyFrame;
                aviDialog.ForceCopyFrame = avi.VideoEnableForceCopyFrame;
            }
            // The size comes from the job's MPEG video settings, so the codec choices are made for
            // the picture size the job outputs.
            const std::array<uint8_t, 44> bitmapBlock =
                OutputBitmapBlock(job.MPEG().Video().Width, job.MPEG().Video().Height);
            WAVEFORMATEX pcm{};
            job.GetOutputWaveFormat(pcm);
            aviDialog.VideoFormat = bitmapBlock.data();
            aviDialog.VideoFormatSize = int32_t(bitmapBlock.size());
            aviDialog.AudioFormat = &pcm;
            aviDialog.AudioFormatSize = sizeof pcm;
            GetAVICodecInfo(avi, aviDialog.VideoCodec);
            aviDialog.AudioCompressionFormat = avi.AudioFormat;
            if (!RunSaveDialog(aviDialog)) throw EAbort("");
            avi.OutputFileName = aviDialog.FileName;
            avi.EnableVideo = aviDialog.VideoEnabled;
            SetAVICodecInfo(avi, aviDialog.VideoCodec);
            avi.VideoEnableForceKeyFrame = aviDialog.ForceKeyFrame;
            avi.VideoEnableForceCopyFrame = aviDialog.ForceCopyFrame;
            avi.EnableAudio = aviDialog.AudioEnabled;
            avi.AudioFormat = aviDialog.AudioCompressionFormat;
            avi.InterleaveFrames = aviDialog.InterleaveFrames;
            // Stored in the settings as well as in the job, so that the next job without an AVI
            // name starts from these choices.
            Settings.AVIInterleaveFrames = aviDialog.InterleaveFrames;
            Settings.AVIEnableForceKeyFrame = aviDialog.ForceKeyFrame;
            Settings.AVIEnableForceCopyFrame = aviDialog.ForceCopyFrame;
            Settings.AVISaveDialogDir = aviDialog.InitialDir;
            break;
        }
        case MPEGEncodeJob_OutputFileType_Graphic: {
            TMPEGEncodeJob_OutputConfig_Graphic& g = job.OutputConfig_Graphic;
            TGraphicSaveDialog images(nullptr);
            // Replaces the shared options and leaves out ofOverwritePrompt, because the name
            // stands for a sequence of pictures, not for one file the prompt could ask about.
            images.Options = ofPathMustExist;
            images.Title = dialog.Title;
            images.InitialDir = Settings.BMPSaveDialogDir;
            images.Filter =
                "Sequence BMP file(*.bmp)|*.bmp|Sequence PPM file(*.ppm)|*.ppm|Sequence TGA "
                "file(*.tga)|*.tga|Sequence JPEG file(*.jpg)|*.jpg";
            // FilterIndex counts from 1 and OutputType from 0, so type 2 selects the third filter,
            // TGA. The order of the filter text above must therefore match the order of the
            // enumeration.
            images.FilterIndex = g.OutputType + 1;
            std::string name = !g.OutputFileName.empty() ? g.OutputFileName
                               : !job.OutputFileName.empty()
                                   ? mpegName.filename().replace_extension("").string()
                                   : "Untitled";
            // The extension of the current type is taken off before the name is shown. Otherwise
            // "shot.bmp" would keep its ending when the user switches to JPEG, since an extension
            // is added below only when there is none.
            if (std::filesystem::path(name).extension() == g.GetFileExtension())
                name = std::filesystem::path(name).replace_extension("").string();
            images.FileName = name;
            images.JPEGQuality = g.OutputFileName.empty() ? Settings.BMPSaveDialogJPEGQuality
                                                          : g.JPEGCompressionQuality;
            if (!RunSaveDialog(images)) throw EAbort("");
            // Turns the 1-based filter back into a type, with the first type standing in for an
            // index outside 0 to 3. OutputType is set before the extension is asked for below, so
            // that the name can follow the new choice.
            const int index = images.FilterIndex - 1;
            g.OutputType = static_cast<TMPEGEncodeJob_OutputConfig_Graphic_OutputType>(
                index >= 0 && index <= 3 ? index : 0);
            std::filesystem::path chosen(images.FileName);
            if (!chosen.has_extension()) chosen.replace_extension(g.GetFileExtension());
            g.OutputFileName = chosen.string();
            g.JPEGCompressionQuality = images.JPEGQuality;
            Settings.BMPSaveDialogJPEGQuality = images.JPEGQuality;
            Settings.BMPSaveDialogDir = images.InitialDir;
            break;
        }
        default: break;
    }
    // Compares addresses, not contents: only the window's own project is shown in the controls, so
    // a job from the wizard or the batch list needs no refresh here.
    if (&job == currentJob_.get()) UpdateControls();
}

// Appends one item's block to the log and puts the same result text on the item, so that its row
// and the log agree. Items that were never started pass withTime as false, and itemStart is then
// ignored.
void TMainForm::AddBatchResultLines(std::vector<std::string>& log, int itemIndex,
                                    const std::string& result, bool withTime, double itemStart) {
    TBatchEncodeItem& item = BatchList().Items(itemIndex);
    const TMPEGEncodeJob& job = item.Job();
    const int kind = job.OutputFileType;
    log.push_back(kRule);
    log.push_back(job.GetOutputFileCaption(kind));
    log.push_back(Format("  Format: %s", {GetOutputFormatText(job)}));
    log.push_back(Format("  Video: %s", {SourceText(job.SourceList[0].Video.SourceFileName)}));
    log.push_back(Format("  Audio: %s", {SourceText(job.SourceList[0].Audio.SourceFileName)}));
    log.push_back("");
    log.push_back(Format("  Result: %s", {result}));
    if (withTime) log.push_back(FormatDealingTime("  Dealing time: %s", Now() - itemStart));
    item.InformationText = result;
}

// Encodes the open items one after another, gathers a log, and then either shuts the machine down
// or shows the log. A failed item does not end the run, but an abort does. State changed at the
// start is restored before the result is shown, and a stopped run ends by throwing EAbort to the
// caller.
void TMainForm::RunBatch() {
    TBatchEncodeForm* window = BatchForm();
    TBatchEncodeList& list = window->List();
    // Refused before the batch window changes: a refusal must not leave it in its running state.
    if (EncodingActive) throw Exception("Currently encoding");
    window->ShowRunning();
    SaveSettings();
    // The second and third lines are placeholders that are completed by index after the loop, so
    // these three must stay at the front of the log.
    std::vector<std::string> log{"Start: " + DateTimeText(), "End: ", "Dealing time: "};
    const double start = Now();
    SetEncodingState(true);
    BatchRunning = true;
    // Lowered again after the loop. The outer catch makes sure that line is reached even when
    // something in the loop throws.
    ++UpdateLock;
    AbortRequested = false;
    // Starts as true and is cleared by an item that fails or is aborted, or that the run never
    // reaches.
    LastBatchAllSucceeded = true;
    // Each item's job is run directly; the project in the window stays what it was.
    for (int i = 0; i < list.Count(); ++i) list.Items(i).Done = false;
    // The box can be ticked only while the run lasts, so each run starts and ends with it cleared.
    // Its state is read after it has been hidden, and must be read before it is cleared at the
    // end.
    EncodeDoneShutdown->SetChecked(false);
    EncodeDoneShutdown->SetVisible(true);
    if (StopButton->CanFocus()) StopButton->SetFocus();
    // The controls show each item while it runs; the project comes back afterwards.
    struct ShowProject {
        TMainForm* form;
        // Runs however RunBatch is left, the throw at its end included, so batchJob_ cannot go on
        // pointing at a list item after the run.
        ~ShowProject() { form->batchJob_ = nullptr; }
    } showProject{this};
    // Tells an abort or an error from a wish to finish after the current item; the latter leaves
    // it false, so the closing action still takes place.
    bool stopped = false;
    try {
        for (;;) {
            // The list is scanned afresh each round because items can be added while an encode
            // processes messages. With item 0 encoded and items 1 and 2 open, remaining is 2 and
            // next is 1, so the count includes the item about to start.
            int remaining = 0, next = -1;
            for (int i = 0; i < list.Count(); ++i) {
                TBatchEncodeItem& item = list.Items(i);
                if (item.Encoded) item.Done = true;
                if (!item.Done) {
                    ++remaining;
                    if (next < 0) next = i;
                }
            }
            if (next < 0) break;
            TBatchEncodeItem* item = &list.Items(next);
            // Set before the encode, not after it, so that a failing item is not picked again in
            // the next round, which would loop forever.
            item->Done = true;
            item->Working = true;
            item->InformationText = "Working";
            window->UpdateItem(window->FindJob(item->Job()));
            Application->ProcessMessages();
            TMPEGEncodeJob& job = item->Job();
            SetStatusText(Format("Outputting to %s ... (Remaining %d)",
                                 {job.GetOutputFileCaption(job.OutputFileType), remaining}));
            // Must be set before UpdateControls, which would otherwise still show the project.
            batchJob_ = &job;
            UpdateControls();
            const double itemStart = Now();
            std::string result = "Succeeded";
            // Decides how far a failure reaches. EAbort ends the whole batch through
            // AbortRequested, while another error becomes this item's result text and the loop
            // goes on to the next item.
            try {
                RunEncode(job, job.OutputFileType);
                item->Encoded = true;
            } catch (const EAbort&) {
                AbortRequested = true;
                result = "Aborted by user";
            } catch (const std::exception& e) {
                result = e.what();
            }
            if (result != "Succeeded") LastBatchAllSucceeded = false;
            batchJob_ = nullptr;
            // The list may have changed during the encode; find the item again.
            int index = -1;
            for (int i = 0; i < list.Count(); ++i)
                if (&list.Items(i) == item) index = i;
            // An item that is no longer in the list gets neither a log block nor a row update.
            if (index >= 0) {
                AddBatchResultLines(log, index, result, true, itemStart);
                item->Working = false;
                window->UpdateItem(window->FindJob(item->Job()));
            }
            SaveSettings();
            Application->ProcessMessages();
            // Both requests end the loop after the current item has been logged, but only an abort
            // counts as stopped.
            if (AbortRequested || FinishAfterCurrent) {
                stopped = AbortRequested;
                break;
            }
        }
    } catch (...) {
        // Reached by errors outside an item's own encode, for example from updating the window.
        // They end the batch but still pass through the clean-up below.
        stopped = true;
    }
    // Items left open by an early end are logged too, so the log accounts for the whole remaining
    // list.
    for (int i = 0; i < list.Count(); ++i)
        if (!list.Items(i).Done) {
            AddBatchResultLines(log, i, "It was not encoded.", false, 0);
            LastBatchAllSucceeded = false;
        }
    EncodeDoneShutdown->SetVisible(false);
    SetEncodingState(false);
    FinishAfterCurrent = false;
    BatchRunning = false;
    SetStatusText("");
    --UpdateLock;
    UpdateControls();
    log.push_back(kRule);
    log[1] = "End: " + DateTimeText();
    log[2] = FormatDealingTime("Dealing time: %s", Now() - start);
    lastBatchLog_ = log;
    // The countdown comes last in the condition, so it appears only if the box is ticked and the
    // run was not stopped. If it returns false, the run ends in the ordinary way with the log on
    // screen.
    if (EncodeDoneShutdown->Checked() && !stopped && ShowShutdownCountdown()) {
        try {
            // Written before the shutdown, because nobody would see a window now; the next start
            // shows it. Mode "w" replaces an older log, and a file that cannot be opened does not
            // hold up the shutdown.
            std::FILE* f = std::fopen(ResultLogFileName().c_str(), "w");
            if (f) {
                for (const std::string& line : log) std::fprintf(f, "%s\n", line.c_str());
                std::fclose(f);
            }
        } catch (...) {
        }
        FinishAction(1);
    } else {
        if (!stopped) FinishAction(0);
        ShowLogView("Result of batch encode", log);
    }
    EncodeDoneShutdown->SetChecked(false);
    window->ShowIdle();
    for (int i = 0; i < list.Count(); ++i) window->UpdateItem(window->FindJob(list.Items(i).Job()));
    SaveSettings();
    // Comes last, when the flags, controls and settings are back in order, so a caller that starts
    // further work after the batch is cut short.
    if (stopped) throw EAbort("");
}

// Shows the log that a batch left behind before shutting the machine down, then deletes it so that
// it appears once. Without a settings file name it does nothing and leaves the log where it is.
void TMainForm::ShowStartupResultLog() {
    if (settingsFileName_.empty()) return;
    const std::string name = ResultLogFileName();
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return;
    try {
        std::vector<std::string> lines;
        if (std::FILE* f = std::fopen(name.c_str(), "r")) {
            char buffer[4096];
            while (std::fgets(buffer, sizeof buffer, f)) {
                // Both line-end characters are stripped, so "End: x\r\n" becomes "End: x". An
                // empty line stays as an empty entry, which keeps the spacing between the blocks.
                std::string line = buffer;
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                lines.push_back(line);
            }
            std::fclose(f);
        }
        ShowLogView("Result of batch encode", lines);
    } catch (...) {
    }
    // Outside the try, so that a log which could not be shown is removed as well and does not come
    // up at each start. The error code form keeps a failed removal from throwing.
    std::filesystem::remove(name, ec);
}

void TMainForm::ShowLogView(const std::string& title, const std::vector<std::string>& lines) {
    if (Application->Unattended()) {
        // Nobody can read a window: the log goes to standard output.
        std::printf("%s\n", title.c_str());
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        // Flushed at once, so the log is out even if the process ends soon afterwards.
        std::fflush(stdout);
        return;
    }
    TLogViewForm form(nullptr);
    form.SetCaption(title);
    form.SetLines(lines);
    ShowModalOver(this, form);
}
