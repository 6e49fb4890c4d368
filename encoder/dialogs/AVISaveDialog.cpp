/*
 * Adds a panel of video, audio and interleave settings to a file save dialog. Execute hands the
 * panel working copies of the codec and the audio format, DoShow fills the controls from the
 * dialog's other settings, and the buttons change only the panel's copies. The results go back to
 * the dialog after the user confirms, so a cancelled dialog keeps its former settings. VideoFormat
 * and AudioFormat describe the program's streams; a null one means the stream does not exist and
 * its controls are disabled.
 */
#include "encoder/dialogs/AVISaveDialog.h"

#include <algorithm>
#include <cstring>

#include "Library/codec/ACMEncoder.h"
#include "Library/ui/DialogUtl.h"
#include "Library/wave/WaveExtensibleTypes.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/dialogs/AVIVideoCodecChoose.h"
#include "encoder/dialogs/DialogsLocal.h"

using namespace dialogs_local;

// ---- TAVISaveDialogForm
// ---------------------------------------------------------------------------

TAVISaveDialogForm::TAVISaveDialogForm(TComponent* owner, TAVISaveDialog& dialog)
    : TForm(owner), dialog_(dialog) {
    SetName("AVISaveDialogForm");
    SetBorderStyle(bsNone);
    SetClientWidth(488);
    SetClientHeight(169);

    EnableVideo = MakeControl<TCheckBox>(this, this, "EnableVideo", 8, 10, 64, 17);
    EnableVideo->SetCaption("Video:");
    // The click handlers also enable the controls that depend on the box, so DoShow and the
    // handlers themselves rely on them, not just the user's clicks.
    EnableVideo->OnClick = [this](TObject*) { EnableVideoClick(); };
    VideoInfo = MakeControl<TEdit>(this, this, "VideoInfo", 80, 8, 320, 21);
    VideoInfo->SetReadOnly(true);
    VideoButton = MakeButton(this, this, "VideoButton", "Settings", 408, 6, 73);
    VideoButton->OnClick = [this](TObject*) { VideoButtonClick(); };

    EnableAudio = MakeControl<TCheckBox>(this, this, "EnableAudio", 8, 40, 64, 17);
    EnableAudio->SetCaption("Audio:");
    EnableAudio->OnClick = [this](TObject*) { EnableAudioClick(); };
    AudioInfo = MakeControl<TEdit>(this, this, "AudioInfo", 80, 38, 320, 21);
    AudioInfo->SetReadOnly(true);
    AudioButton = MakeButton(this, this, "AudioButton", "Setting", 408, 36, 73);
    AudioButton->OnClick = [this](TObject*) { AudioButtonClick(); };

    InterleaveFrameEdit = MakeControl<TQySpinEdit>(this, this, "InterleaveFrameEdit", 80, 70, 73, 21);
    InterleaveFrameEdit->SetMaxValue(100000);
    InterleaveFrameEdit->SetIncrement(1);
    InterleaveFrameLabel =
        MakeLabel(this, this, "InterleaveFrameLabel", "frame for interleave width", 160, 73);

    EnableForceKeyFrame = MakeControl<TCheckBox>(this, this, "EnableForceKeyFrame", 8, 110, 472, 17);
    EnableForceKeyFrame->SetCaption(
        "Output frame as keyframe if the frame is specified as I picture.");
    EnableForceCopyFrame = MakeControl<TCheckBox>(this, this, "EnableForceCopyFrame", 8, 134, 472, 17);
    EnableForceCopyFrame->SetCaption(
        "Output frame as drop frame if the frame is specified as copy picture.");

    SetEditsCharset({VideoInfo, AudioInfo});
    // Closing the panel (Escape, say) closes the whole file dialog; the panel stays.
    OnClose = [this](TObject*, TCloseAction& action) {
        action = caNone;
        // The panel has no result of its own to give, so the request is passed on to the dialog
        // that hosts it.
        dialog_.CloseDialog();
    };
}

// Both boxes get their state before the handlers run, since the interleave controls depend on the
// two together. The handlers are called by hand so that dependent controls are right even if no
// box changed. With video as the only stream and VideoEnabled false, EnableVideoClick ticks the
// box again.
void TAVISaveDialogForm::DoShow() {
    EnableVideo->SetEnabled(dialog_.VideoFormat != nullptr);
    EnableVideo->SetChecked(EnableVideo->Enabled() && dialog_.VideoEnabled);
    EnableAudio->SetEnabled(dialog_.AudioFormat != nullptr);
    EnableAudio->SetChecked(EnableAudio->Enabled() && dialog_.AudioEnabled);
    EnableVideoClick();
    EnableAudioClick();
    UpdateVideoInfo();
    UpdateAudioInfo();
    InterleaveFrameEdit->SetValue(dialog_.InterleaveFrames);
    EnableForceKeyFrame->SetChecked(dialog_.ForceKeyFrame);
    EnableForceCopyFrame->SetChecked(dialog_.ForceCopyFrame);
    TForm::DoShow();
}

// Interleaving concerns two streams, so its width can be edited only while both are on.
void TAVISaveDialogForm::UpdateInterleave() {
    const bool both = EnableVideo->Checked() && EnableAudio->Checked();
    SetControlsEnabled({InterleaveFrameEdit, InterleaveFrameLabel}, both);
}

// The Enabled test matters when neither stream exists: both boxes are then disabled and must stay
// unticked, not be forced on.
void TAVISaveDialogForm::EnableVideoClick() {
    // The only stream cannot be switched off.
    if (!dialog_.AudioFormat && EnableVideo->Enabled() && !EnableVideo->Checked()) {
        EnableVideo->SetChecked(true);  // runs this handler again
        return;
    }
    SetControlsEnabled({VideoButton, VideoInfo, EnableForceKeyFrame, EnableForceCopyFrame},
                       EnableVideo->Checked());
    UpdateInterleave();
}

void TAVISaveDialogForm::EnableAudioClick() {
    // The same rule the other way round: without video, audio stays on, and the nested click does
    // the enabling.
    if (!dialog_.VideoFormat && EnableAudio->Enabled() && !EnableAudio->Checked()) {
        EnableAudio->SetChecked(true);
        return;
    }
    SetControlsEnabled({AudioButton, AudioInfo}, EnableAudio->Checked());
    UpdateInterleave();
}

void TAVISaveDialogForm::UpdateVideoInfo() {
    if (dialog_.VideoFormat)
        VideoInfo->SetText(GetVideoCodecFormatText(dialog_.VideoFormat, VideoCodec));
}

// An empty AudioCompressionFormat means no compression was chosen, so the program's own format is
// shown.
void TAVISaveDialogForm::UpdateAudioInfo() {
    if (dialog_.AudioFormat)
        AudioInfo->SetText(GetWaveFormatText(
            AudioCompressionFormat.empty() ? dialog_.AudioFormatBytes() : AudioCompressionFormat));
}

void TAVISaveDialogForm::VideoButtonClick() {
    TAVIVideoCodecChooseForm form(nullptr);
    form.SetInputFormat(dialog_.VideoFormat, dialog_.VideoFormatSize);
    form.CodecInfo = VideoCodec;
    // The form worked on its own copy of the codec, so leaving here keeps the earlier choice.
    if (ShowModalOver(GetParentForm(), form) != mrOk) return;
    VideoCodec = form.CodecInfo;
    UpdateVideoInfo();
}

// Repeats until a format works or the user gives up: a choice whose encoder fails is reported and
// the chooser opens again. AudioCompressionFormat is assigned only after success, so each round
// starts from the last good choice.
void TAVISaveDialogForm::AudioButtonClick() {
    const std::vector<uint8_t> source = dialog_.AudioFormatBytes();
    // Too short to hold a WAVEFORMATEX, which also covers a missing audio stream; there is nothing
    // to convert from.
    if (source.size() < sizeof(WAVEFORMATEX)) return;
    for (;;) {
        // The chooser starts from the current choice, as much of it as the buffer holds.
        std::vector<uint8_t> current =
            AudioCompressionFormat.empty() ? source : AudioCompressionFormat;
        // The min lets this only shorten the block, never pad it.
        current.resize(std::min<size_t>(current.size(), GetACMFormatBufferSize(source)));
        std::vector<uint8_t> chosen;
        if (!ChooseACMFormat(GetParentForm(), current, chosen)) return;
        try {
            WAVEFORMATEX wanted{}, given{}, pcm{};
            std::memcpy(&wanted, chosen.data(), sizeof wanted);
            std::memcpy(&given, source.data(), sizeof given);
            // The trial source takes rate and channels from the chosen format and only the sample
            // size from the program. For a 48000 Hz 16-bit stereo source and a 44100 Hz mono
            // choice, the encoder is opened on 44100 Hz 16-bit mono PCM.
            SetPCMWaveFormat(pcm, wanted.nSamplesPerSec, given.wBitsPerSample, wanted.nChannels);
            std::vector<uint8_t> pcmBytes(sizeof pcm);
            std::memcpy(pcmBytes.data(), &pcm, sizeof pcm);
            // Opening an encoder proves the program's PCM reaches the chosen format.
            TACMEncoder encoder(pcmBytes, 0, chosen);
            // Keeps the format the encoder reports, not the block the chooser returned.
            AudioCompressionFormat = encoder.DestFormat();
            UpdateAudioInfo();
            return;
        } catch (const EAbort&) {
            // EAbort is the silent exception: it ends the choice without a message and without
            // another round.
            return;
        } catch (...) {
            // Shows the error, after which the loop opens the chooser again.
            Application->HandleException(this);
        }
    }
}

// ---- TAVISaveDialog
// -------------------------------------------------------------------------------

TAVISaveDialog::TAVISaveDialog(TComponent* owner) : TSaveCustomExtDialog(owner) {
    Options = ofOverwritePrompt | ofPathMustExist;
    // Built once with the dialog as its owner and used again by each Execute, which is why Execute
    // reloads its working copies.
    panel_ = new TAVISaveDialogForm(this, *this);
    SetBottomPanel(panel_);
}

// Returns a copy of the caller's block, so the panel can cut or replace it freely. No format gives
// an empty result, and a negative size counts as 0.
std::vector<uint8_t> TAVISaveDialog::AudioFormatBytes() const {
    if (!AudioFormat) return {};
    const auto* bytes = static_cast<const uint8_t*>(AudioFormat);
    return std::vector<uint8_t>(bytes, bytes + std::max<int32_t>(AudioFormatSize, 0));
}

bool TAVISaveDialog::Execute() {
    // Must come before the base Execute, because the panel shows these values when it appears.
    panel_->VideoCodec = VideoCodec;
    panel_->AudioCompressionFormat = AudioCompressionFormat;
    // On cancel nothing is copied back, so the panel's changes are dropped.
    if (!TSaveCustomExtDialog::Execute()) return false;
    InterleaveFrames = int32_t(panel_->InterleaveFrameEdit->Value());
    ForceKeyFrame = panel_->EnableForceKeyFrame->Checked();
    ForceCopyFrame = panel_->EnableForceCopyFrame->Checked();
    // A stream that does not exist has an unticked box, so it comes back as not enabled.
    VideoEnabled = panel_->EnableVideo->Checked();
    // A codec picked before the stream was switched off is not taken over; the dialog keeps its
    // former one for the next run. The audio format below follows the same rule.
    if (VideoEnabled) VideoCodec = panel_->VideoCodec;
    AudioEnabled = panel_->EnableAudio->Checked();
    if (AudioEnabled) AudioCompressionFormat = panel_->AudioCompressionFormat;
    return true;
}
