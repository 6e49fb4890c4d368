// The project in the main window: copying it into the controls, the encoding state, project and
// source operations, dropped files and the Start and Stop buttons.
#include <algorithm>
#include <filesystem>

#include "Library/core/FrameRate.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/encoders/EncoderFactory.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/job/ImageArrange.h"
#include "Library/job/MPEGConfigFile.h"
#include "Library/source/MediaReaders.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/MainFormLocal.h"
#include "encoder/main/OutputNames.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/notice/InformationNotice.h"
#include "platform/forms/StdCtrls.h"

using mainform_local::CurrentlyEncoding;

namespace {

// The extension comes back bare, with no dot added; DottedExtension puts the dot in front for
// callers that hand it to replace_extension.
std::string SettingsExtension(const TMPEGConfig& config) {
    AnsiString ext;
    config.GetFileExtension(ext);
    return ext;
}

// Appended rather than "." + extension, which GCC 12 reports as an overlapping copy.
std::string DottedExtension(const TMPEGConfig& config) {
    std::string dotted = ".";
    dotted += SettingsExtension(config);
    return dotted;
}

// The output name for a new source: beside the old output when it had a folder, else beside
// the source; then into the output folder of the settings when one is set.
std::string DeriveOutputName(const std::string& currentName, const std::string& sourceName,
                             const std::string& extension, const std::string& outputFolder) {
    namespace fs = std::filesystem;
    // Only the file name of the source survives here, with its extension swapped. For source
    // /src/b.avi and extension .mpg, an old output /out/a.mpg gives /out/b.mpg, while an empty or
    // folderless old output gives /src/b.mpg.
    fs::path name = fs::path(sourceName).filename();
    name.replace_extension(extension);
    const fs::path current(currentName);
    fs::path result = current.has_parent_path() ? current.parent_path() / name
                                                : fs::path(sourceName).replace_extension(extension);
    // The settings folder overrides both choices above, since only the file name of the result is
    // kept: with /enc set, /out/b.mpg and /src/b.mpg both become /enc/b.mpg.
    if (!outputFolder.empty()) result = fs::path(outputFolder) / result.filename();
    return result.string();
}

// A set AVI, image-sequence or WAVE output name follows a new source, keeping its extension.
void DeriveOtherOutputName(std::string& name, const std::string& sourceName) {
    // An empty name means this output is not in use, and it must stay empty when the source
    // changes.
    if (name.empty()) return;
    // The empty last argument keeps these outputs away from the output folder of the settings.
    // With /w/a.wav set, a new source /s/b.avi gives /w/b.wav; a bare a.wav gives /s/b.wav.
    name = DeriveOutputName(name, sourceName, std::filesystem::path(name).extension().string(), "");
}

// The audio bit rate into the smallest and largest positive rates of its list.
void ClampAudioBitRate(TMPEGAudioConfig& audio) {
    if (audio.BitRate_ReadOnly) return;
    TMPEGAudioEncoder_StreamTypeInfo_BitRateList rates;
    // The list depends on stream type, sampling frequency and channel mode, so those three must be
    // settled before this function is called.
    GetAudioBitRateList(audio.StreamType, audio.SamplingFrequency, static_cast<uint8_t>(audio.ChannelMode), 16,
                        rates);
    // Zero in low means no positive rate has been seen yet; entries of zero or less are skipped so
    // they cannot become the lower bound.
    int32_t low = 0, high = 0;
    for (const int32_t r : rates) {
        if (r <= 0) continue;
        if (low == 0 || r < low) low = r;
        high = std::max(high, r);
    }
    // A list without a positive rate leaves the bit rate alone. Otherwise low is at most high, as
    // std::clamp requires. The rate is limited to the range, not moved to a listed value: with
    // rates 64, 128 and 384, 400 becomes 384 and 32 becomes 64, but 100 stays 100.
    if (high > 0) audio.BitRate = std::clamp(audio.BitRate, low, high);
}

}  // namespace

// Copies the shown job into the controls without changing the job. UpdateLock is raised meanwhile,
// so that checking a radio button from here does not come back through OutputStreamTypeClick as if
// the user had clicked. It is a counter because DropFiles raises it as well.
void TMainForm::UpdateControls() {
    ++UpdateLock;
    // A batch item takes precedence for display only; OutputStreamTypeClick, the source
    // assignments and the loaders all write to currentJob_.
    const TMPEGEncodeJob& shown = batchJob_ ? *batchJob_ : *currentJob_;
    const TMPEGEncodeJob_Source& source = shown.SourceList[0];
    InputVideoFileNameEdit->SetText(source.Video.SourceFileName);
    InputAudioFileNameEdit->SetText(source.Audio.SourceFileName);
    OutputFileNameEdit->SetText(shown.OutputFileName);
    AnsiString summary;
    shown.MPEG().GetConfigSummary(summary);
    MPEGConfigInformationText->SetText(summary);
    OutputStreamType->SetEnabled(!shown.MPEG().OutputStreamType_ReadOnly && !EncodingActive);
    const uint8_t value = shown.MPEG().OutputStreamType;
    if (value == MPEG_OutputStreamType_System_AudioOnly) streamTypeFourEnabled_ = true;
    // Item 4 joins the list only once a project needs it, and then stays.
    if (StreamTypeButtons.empty() || (streamTypeFourEnabled_ && StreamTypeButtons.size() < 6)) {
        // The set is rebuilt as a whole, so the old buttons are deleted and the list cleared
        // before new pointers go in.
        for (TRadioButton* b : StreamTypeButtons) delete b;
        StreamTypeButtons.clear();
        // The first button sits at 18 and each further one 21 lower: 18, 39, 60. A skipped item
        // does not advance the position, so it leaves no gap.
        int top = 18;
        for (const TStreamTypeItem& item : kStreamTypeItems) {
            if (item.Value == 4 && !streamTypeFourEnabled_) continue;
            auto* button = new TRadioButton(this);
            button->SetName(std::string("OutputStreamType") + std::to_string(item.Value));
            button->SetParent(OutputStreamType);
            button->SetBounds(10, top, 180, 18);
            button->SetCaption(item.Caption);
            button->SetTag(item.Value);
            // The handler outlives this loop, so it captures a copy of the value and not the
            // loop's item.
            const uint8_t v = item.Value;
            button->OnClick = [this, v](TObject*) { OutputStreamTypeClick(v); };
            StreamTypeButtons.push_back(button);
            top += 21;
        }
    }
    for (TRadioButton* b : StreamTypeButtons)
        if (b->Tag() == value && !b->Checked()) b->SetChecked(true);
    --UpdateLock;
}

// Applies a stream type picked by the user to the current project and renames its output to match.
// The type is stored first because the new extension is derived from the settings.
void TMainForm::OutputStreamTypeClick(uint8_t value) {
    // A raised lock means the program itself is setting the button, and the job already holds the
    // value.
    if (UpdateLock > 0) return;
    TMPEGEncodeJob& job = *currentJob_;
    job.MPEG().OutputStreamType = static_cast<TMPEGConfig_OutputStreamType>(value);
    const std::filesystem::path out(job.OutputFileName);
    // Only a name with both a folder and a file part gets the new extension; an empty or bare name
    // stays as it is.
    if (out.has_filename() && out.has_parent_path())
        job.OutputFileName = std::filesystem::path(out).replace_extension(DottedExtension(job.MPEG())).string();
    UpdateControls();
}

// Switches the window between idle and encoding. EncodeButtonClick pairs the two calls through a
// scope guard, so the idle state also returns when the encode ends by an exception.
void TMainForm::SetEncodingState(bool active) {
    // A repeated call must do nothing: it would enable a Stop button that StopButtonClick has
    // disabled, or apply the priority again.
    if (EncodingActive == active) return;
    // Both flags are set before the priority is applied, because PriorityClassOf reads them: it
    // answers normal priority unless an encode is active and no outside program runs.
    EncodingActive = active;
    OutsideProgramRunning = false;
    ApplyCurrentPriority();
    EncodeButton->SetEnabled(!active);
    StopButton->SetEnabled(active);
    // These controls edit the project that the encode is reading, so they stay locked until it
    // ends.
    for (TControl* c : std::initializer_list<TControl*>{
             InputVideoFileNameEdit, InputAudioFileNameEdit, OutputFileNameEdit,
             BrowseInputVideoFileButton, BrowseInputAudioFileButton, BrowseOutputFileButton,
             OutputStreamType, MPEGConfigLoadButton, MPEGConfigSaveButton})
        c->SetEnabled(!active);
    if (!active) {
        // Drops the hourglass that StopButtonClick put up for the winding down.
        stopCursor_.reset();
        // The loop above enabled the stream type group unconditionally; this call disables it
        // again when the project marks the stream type read-only.
        UpdateControls();
    }
}

// Loads into a separate job and swaps it in only after the load succeeded, so a file that is no
// project leaves the current one untouched. DropFiles depends on this, as it tries every dropped
// file as a project first. References into the old job are dead after the swap.
void TMainForm::OpenProject(const std::string& fileName) {
    auto job = std::make_unique<TMPEGEncodeJob>();
    LoadEncodeJobFromFile(*job, fileName);
    currentJob_ = std::move(job);
    UpdateControls();
    ShowSourceFirstFrame(false);
}

// Replaces only the MPEG settings; the sources and the output's folder and base name remain. The
// extension is then taken from the new settings, under the same condition as in
// OutputStreamTypeClick.
void TMainForm::LoadTemplate(const std::string& fileName) {
    LoadMPEGConfigFromFile(currentJob_->MPEG(), fileName);
    const std::filesystem::path out(currentJob_->OutputFileName);
    if (out.has_filename() && out.has_parent_path())
        currentJob_->OutputFileName =
            std::filesystem::path(out).replace_extension(DottedExtension(currentJob_->MPEG())).string();
    UpdateControls();
}

// Probes the file first, then fits the settings to it, derives the output names, tries the same
// file as audio source and finally picks the stream type. A file that cannot be used throws before
// the job is changed.
void TMainForm::AssignVideoSource(const std::string& fileName) {
    // The destructor refreshes the controls on every way out, including an exception.
    struct Refresh {
        TMainForm* form;
        ~Refresh() { form->UpdateControls(); }
    } refresh{this};
    // An MPEG system file may open through the demultiplexer when the multiplex option allows it.
    TVideoReader reader(fileName, kReaderFlagNativeMPEG);
    reader.SetReadFlag(false);
    reader.Open();
    TVideoFormat format = reader.Format();
    // A demultiplexed stream is only described: its size and rate come from its sequence header.
    if (format.Kind == 2 && reader.Demux()) {
        const TMPEGVideoStreamInfo& info = reader.Demux()->Info().Video;
        format.Width = info.HorizontalSize;
        format.Height = info.VerticalSize;
        format.FrameRate = GetFrameRate(static_cast<uint32_t>(info.FrameRate));
    }
    // This check stands before the first write to the job. It also makes DropFiles go on to the
    // audio attempt for a file without a picture.
    if (!format.Opened || format.Width <= 0) throw Exception("Invalid video source");
    TMPEGEncodeJob& job = *currentJob_;
    TMPEGEncodeJob_Source_Video& video = job.SourceList[0].Video;
    TMPEGVideoConfig& v = job.MPEG().Video();
    // With this option set, the new source replaces the old one but the size, rate, aspect, range
    // and deinterlace settings all stay. Otherwise each encoder setting is adapted only if its
    // read-only flag is clear.
    if (!Settings.DisableSourceChangeParamReset) {
        if (!v.Width_ReadOnly) v.Width = format.Width;
        if (!v.Height_ReadOnly) v.Height = format.Height;
        // A rate of zero means the source gave none, and the frame rate in the settings is kept.
        if (!v.FrameRate_ReadOnly && format.FrameRate > 0)
            v.FrameRate = static_cast<int32_t>(FindFrameRateCode(format.FrameRate));
        video.InterlaceImage = IsInterlacedTVFormat(format.Height, format.FrameRate);
        video.AspectRatio = static_cast<uint32_t>(GetDefaultAspectRatio(format.Width, format.Height));
        if (!v.AspectRatio_ReadOnly) {
            if (v.StreamType == MPEGVideoEncoder_StreamType_MPEG2) {
                // Starts at zero so that the video format is changed only when the aspect lookup
                // supplies a line system.
                int32_t lineSystem = 0;
                v.AspectRatio = GetMPEG2AspectRatioCode(static_cast<int32_t>(video.AspectRatio), lineSystem);
                if (lineSystem != 0 && !v.VideoFormat_ReadOnly) v.VideoFormat = lineSystem;
            } else {
                v.AspectRatio = GetMPEG1AspectRatioCode(static_cast<int32_t>(video.AspectRatio));
            }
        }
        video.SourceRange.Enabled = false;
        job.SourceList[0].Audio.SourceRange.Enabled = false;
        video.DeinterlaceEx.Enabled = false;
        video.EnableForceIPict = false;
        // The two directions differ: an interlaced source only swaps the non-interlaced type for
        // its interlaced counterpart and respects other choices, while a progressive source always
        // gets the non-interlaced type.
        auto& autoType = video.DeinterlaceEx.AutoType;
        if (video.InterlaceImage) {
            if (autoType == MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_NonInterlace)
                autoType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace;
        } else {
            autoType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_NonInterlace;
        }
        if (!v.VideoEncodeMode_ReadOnly) {
            // Inverse 3:2 pulldown counts as an interlaced mode, so it survives a change to
            // another interlaced source. The mode is overwritten only when it disagrees with the
            // source: for a progressive source it would become progressive.
            const bool interlacedMode = v.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Interlace ||
                                        v.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown;
            if (interlacedMode != video.InterlaceImage)
                v.VideoEncodeMode = video.InterlaceImage ? MPEGVideoEncoder_VideoEncodeMode_Interlace
                                                         : MPEGVideoEncoder_VideoEncodeMode_Progressive;
        }
    }
    video.SourceFileName = (format.Kind == 2 ? "mux://" : "") + fileName;
    if (!Settings.DisableSourceChangeParamReset) ShowSourceFirstFrame(false);
    job.OutputFileName = DeriveOutputName(job.OutputFileName, fileName,
                                          DottedExtension(job.MPEG()), Settings.OutputFolderName);
    DeriveOtherOutputName(job.OutputConfig_AVI.OutputFileName, fileName);
    DeriveOtherOutputName(job.OutputConfig_Graphic.OutputFileName, fileName);
    DeriveOtherOutputName(job.OutputConfig_Wave.OutputFileName, fileName);
    bool audioSet = false;
    if (format.HasAudio) {
        // Sound that cannot be used does not fail the video source. The video name is already
        // stored at this point, so AssignAudioSource keeps an output name that has a folder.
        try {
            AssignAudioSource(fileName);
            audioSet = true;
        } catch (const Exception&) {
        }
    }
    // Without this, the audio of the previous source would be encoded with the new picture.
    if (!audioSet) job.SourceList[0].Audio.SourceFileName.clear();
    // Needed even though AssignAudioSource ends with the same call, because that one is skipped
    // when there is no usable audio.
    ChooseStreamTypeFromSources();
}

// Works like AssignVideoSource for sound: probe, adapt the settings, store the name, choose the
// stream type. It is also called from there, so it must not take over an output name that the
// video has set.
void TMainForm::AssignAudioSource(const std::string& fileName) {
    struct Refresh {
        TMainForm* form;
        ~Refresh() { form->UpdateControls(); }
    } refresh{this};
    TAudioReader reader(fileName, kReaderFlagNativeMPEG);
    reader.Open();
    TAudioFormat format = reader.Format();
    if (format.Kind == 2 && reader.Demux()) {
        const TMPEGAudioStreamInfo& info = reader.Demux()->Info().Audio;
        const int32_t channels = info.Channels > 0 ? info.Channels : 2;  // AC-3 and PCM: described only
        format.Channels = static_cast<uint16_t>(channels);
        format.SamplesPerSec = static_cast<uint32_t>(info.SamplingFrequency);
    }
    if (!format.Opened || format.Channels == 0) throw Exception("Invalid audio source");
    TMPEGEncodeJob& job = *currentJob_;
    TMPEGAudioConfig& a = job.MPEG().Audio();
    if (!Settings.DisableSourceChangeParamReset) {
        if (!a.SamplingFrequency_ReadOnly) {
            TMPEGAudioEncoder_SupportInfo info;
            GetAudioEncoderSupportInfo(a.StreamType, info);
            const int32_t rate = ChooseSamplingFrequency(info.SampleRates, static_cast<int32_t>(format.SamplesPerSec));
            // Without a positive choice the old sampling frequency remains.
            if (rate > 0) a.SamplingFrequency = rate;
        }
        // Mode 3 is used only for a one-channel source, and only where mono is allowed; every
        // other channel count gets mode 0.
        if (!a.ChannelMode_ReadOnly) a.ChannelMode = format.Channels == 1 && !a.CantUseMono ? 3 : 0;
        // Must come after the sampling frequency and channel mode, which select the list of bit
        // rates.
        ClampAudioBitRate(a);
        job.SourceList[0].Video.SourceRange.Enabled = false;
        job.SourceList[0].Audio.SourceRange.Enabled = false;
        job.SourceList[0].Audio.Effect.Enabled = false;
    }
    job.SourceList[0].Audio.SourceFileName = (format.Kind == 2 ? "mux://" : "") + fileName;
    const std::string ext = DottedExtension(job.MPEG());
    // With a video source present, the output is named after the video, and the audio supplies a
    // name only when the output has no folder yet. Without one, the output follows the audio file.
    if (!job.SourceList[0].Video.SourceFileName.empty()) {
        if (!std::filesystem::path(job.OutputFileName).has_parent_path())
            job.OutputFileName = DeriveOutputName("", fileName, ext, Settings.OutputFolderName);
    } else {
        job.OutputFileName = DeriveOutputName(job.OutputFileName, fileName, ext, Settings.OutputFolderName);
    }
    ChooseStreamTypeFromSources();
}

// Opens both stored sources again and derives the output stream type from what they contain. The
// settings are written only after both opens succeeded, so a failure with either source changes
// nothing.
void TMainForm::ChooseStreamTypeFromSources() {
    TMPEGEncodeJob& job = *currentJob_;
    try {
        bool hasVideo = false, hasAudio = false, demuxed = false, mpeg2 = false;
        const std::string& videoName = job.SourceList[0].Video.SourceFileName;
        const std::string& audioName = job.SourceList[0].Audio.SourceFileName;
        if (!videoName.empty()) {
            TVideoReader reader(videoName, 0);
            reader.SetReadFlag(false);
            reader.Open();
            // A demultiplexed source counts as video even with a width of zero, because its size
            // is in the stream information and not in the reader's format.
            hasVideo = reader.Format().Opened && (reader.Format().Width > 0 || reader.Format().Kind == 2);
            if (reader.Format().Kind == 2) {
                demuxed = true;
                mpeg2 = reader.Format().IsMPEG2;
            }
        }
        if (!audioName.empty()) {
            TAudioReader reader(audioName, 0);
            reader.Open();
            hasAudio = reader.Format().Opened && (reader.Format().Channels > 0 || reader.Format().Kind == 2);
            if (reader.Format().Kind == 2) demuxed = true;
        }
        TMPEGConfig& mpeg = job.MPEG();
        if (!mpeg.OutputStreamType_ReadOnly) {
            if (demuxed) {
                // A demultiplexed MPEG source is multiplexed again as it is.
                mpeg.OutputStreamType = hasVideo && hasAudio ? MPEG_OutputStreamType_System_VideoAudio
                                        : hasVideo        ? MPEG_OutputStreamType_System_VideoOnly
                                                          : MPEG_OutputStreamType_System_AudioOnly;
                TMPEGSystemConfig& system = mpeg.System();
                if (!system.StreamType_ReadOnly && hasVideo) {
                    // A system type that already suits the video is kept. MPEG-1 video accepts 1
                    // to 4 and 8, MPEG-2 video 5 to 7: type 6 with MPEG-1 video is replaced by the
                    // MPEG-1 type, while type 6 with MPEG-2 video stays.
                    const uint8_t type = system.StreamType;
                    if (!mpeg2 && !((type >= 1 && type <= 4) || type == 8))
                        system.StreamType = MPEGSystemEncoder_StreamType_MPEG1;
                    else if (mpeg2 && !(type >= 5 && type <= 7))
                        system.StreamType = MPEGSystemEncoder_StreamType_MPEG2_Program;
                }
            } else {
                // With neither source usable, the last case applies, the same as for video with
                // audio.
                mpeg.OutputStreamType = hasVideo && !hasAudio   ? MPEG_OutputStreamType_VideoOnly
                                        : hasAudio && !hasVideo ? MPEG_OutputStreamType_AudioOnly
                                                                : MPEG_OutputStreamType_System_VideoAudio;
            }
        }
        if (!job.OutputFileName.empty())
            job.OutputFileName =
                std::filesystem::path(job.OutputFileName).replace_extension(DottedExtension(job.MPEG())).string();
    } catch (const std::exception&) {
        // Unreadable sources keep the stream type as it was.
    }
    // Outside the try block, so the controls are refreshed after a failure too.
    UpdateControls();
}

// Only the first dropped file is used. It is tried as project, template, video and audio in that
// order, and the first attempt that does not throw wins.
void TMainForm::DropFiles(const std::vector<std::string>& files) {
    if (EncodingActive) CurrentlyEncoding();
    if (files.empty()) return;
    std::string name = files.front();
    if (name.size() > 255) name.resize(255);
    TWaitCursor wait;
    // Video stands before audio so that a film with sound is not taken for its sound alone;
    // AssignVideoSource brings in the audio itself.
    const std::function<void()> attempts[] = {[&] { OpenProject(name); }, [&] { LoadTemplate(name); },
                                              [&] { AssignVideoSource(name); },
                                              [&] { AssignAudioSource(name); }};
    for (const auto& attempt : attempts) {
        try {
            attempt();
        } catch (const std::exception&) {
            // A drop that fits none of the four is ignored without a message.
            continue;
        }
        // Outside the attempt: a window that cannot take the focus must not make a drop that
        // worked count as failed and fall through to the next reading of the file.
        {
            // Coming forward may move the focus through the edits: their change handlers wait.
            ++UpdateLock;
            // Releases the lock even if coming forward throws; a lock left raised would make
            // OutputStreamTypeClick ignore the user from then on.
            struct Unlock {
                int& lock;
                ~Unlock() { --lock; }
            } unlock{UpdateLock};
            BringToForeground();
        }
        UpdateControls();
        if (EncodeButton->CanFocus()) EncodeButton->SetFocus();
        return;
    }
}

// Asks everything before it enters the encoding state, so cancelling needs no clean-up. The encode
// then runs inside this call, and the guard restores the window however it ends.
void TMainForm::EncodeButtonClick() {
    if (EncodingActive) CurrentlyEncoding();
    // Each notice shows at most once in this start; Cancel on one ends the start silently.
    TNoticeGroup notices;
    ShowPreEncodeNotices(currentJob_->MPEG());
    TOutputNames names = GetMPEGOutputNames(*currentJob_);
    for (const std::string* name : {&names.Video, &names.Audio}) {
        // Video and audio may share one output file, which is then asked about only once.
        if (name->empty() || (name == &names.Audio && names.Audio == names.Video)) continue;
        // With an error code, exists reports false instead of throwing, so a path that cannot be
        // examined raises no question.
        std::error_code ec;
        if (!std::filesystem::exists(*name, ec)) continue;
        if (ShowMessageDlg(this, "File \"" + *name + "\" already exists.\rDo you want to overwrite?",
                           "Overwrite", MsgDlgButtons({mbOK, mbCancel}), mtConfirmation) != mrOk)
            return;
    }
    SetEncodingState(true);
    EncodeDoneShutdown->SetChecked(false);
    // Clears a request left from an earlier run, which would otherwise abort this one.
    AbortRequested = false;
    // Destroyed after FinishAction, so the window still counts as encoding while the finish action
    // starts. The Encode button can take the focus only once SetEncodingState has enabled it
    // again.
    struct Leave {
        TMainForm* form;
        ~Leave() {
            form->EncodeDoneShutdown->SetChecked(false);
            form->SetEncodingState(false);
            if (form->EncodeButton->CanFocus()) form->EncodeButton->SetFocus();
        }
    } leave{this};
    // The Encode button has just been disabled, so the focus moves to Stop, which SetEncodingState
    // enabled.
    if (StopButton->CanFocus()) StopButton->SetFocus();
    RunEncode(*currentJob_, MPEGEncodeJob_OutputFileType_MPEG);
    // Reached only when RunEncode returns; an exception from it skips the finish sound.
    FinishAction(0);
}

void TMainForm::StopButtonClick() {
    const uint32_t start = GetTickCount();
    // Time spent answering does not count as encode time.
    struct Credit {
        TMainForm* form;
        uint32_t start;
        // Both start ticks move forward by the waiting time. Started at 1000, asked at 61000 and
        // answered at 66000, the start becomes 6000 and the elapsed time is still 60 seconds. The
        // unsigned subtraction stays right when the tick counter wraps.
        ~Credit() {
            const uint32_t spent = GetTickCount() - start;
            form->EncodeStartTick += spent;
            form->EstimateStartTick += spent;
        }
    } credit{this, start};
    // Disabling both buttons prevents a second request while the first takes effect; the batch
    // window may not exist.
    const auto disableStop = [this] {
        StopButton->SetEnabled(false);
        if (batchForm_) batchForm_->AbortButton->SetEnabled(false);
        AbortRequested = true;
    };
    if (BatchRunning) {
        auto form = CreateMessageForm("Abort encoding ?", mtConfirmation, "Abort", 0, 0,
                                      {StdMessageButton(mbYes, 0, true), StdMessageButton(mbNo, 1, false),
                                       CustomMessageButton("Finish encoding after this encoding process.", 2, false)});
        ShowModalOver(this, *form);
        // The tag holds the number given to the chosen button: 0 aborts, 2 finishes after the
        // current item, and anything else goes on.
        const intptr_t value = form->Tag();
        if (value == 0) {
            disableStop();
        } else if (value == 2) {
            // Stop stays enabled here, so the user can press it again and either abort at once or
            // withdraw the request.
            FinishAfterCurrent = true;
        } else {
            // Going on after all: an hourglass of an earlier "finish after" goes too.
            FinishAfterCurrent = false;
            stopCursor_.reset();
            return;
        }
    } else if (ShowMessageDlg(this, "Abort encoding ?", "Abort", MsgDlgButtons({mbYes, mbNo}),
                              mtConfirmation) == mrYes) {
        disableStop();
    } else {
        return;
    }
    // The encode winds down from here: the hourglass shows until the encoding state is left.
    if (!stopCursor_) stopCursor_ = std::make_unique<TWaitCursor>();
}

void TMainForm::MPEGConfigEditButtonClick() {
    TMPEGConfigForm& form = GetMPEGConfigForm(this, Settings);
    // During a batch run the settings shown are the running item's (read-only then).
    TMPEGEncodeJob& job = batchJob_ ? *batchJob_ : *currentJob_;
    // Any answer but OK leaves the output name and the controls as they were.
    if (form.EditJob(this, job, EncodingActive) != mrOk) return;
    // The form's flag is read after the dialog has closed, since it tells whether this edit
    // changed the stream type.
    ApplyStreamTypeExtension(form.FStreamTypeChanged, job);
    UpdateControls();
}
