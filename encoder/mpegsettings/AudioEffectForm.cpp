/*
 * Edits the volume and fade settings of an audio source on a private copy, with playback, and
 * measures the peak for normalising. Showing the form copies the source's audio into the preview
 * job, fills the controls and opens the audio; control handlers then write into the preview job's
 * effect. Playback pulls samples from that job through TJobWaveStream into a TSoundStream, while a
 * timer moves the slider. FUpdating marks changes made by the program, so that handlers don't take
 * them for the user's. An edit tears playback down, and the next Play rebuilds it at the slider's
 * position with the new settings.
 */
#include "encoder/mpegsettings/AudioEffectForm.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Library/app/AppUtl.h"
#include "Library/job/JobSourceReaders.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"

using namespace mpegsettings_local;

namespace {

constexpr uint32_t kSoundBufferMs = 4000;

std::string OneDecimal(long double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(value));
    return buffer;
}

}  // namespace

// Full scale is the magnitude of the most negative sample: 16-bit samples run from -32768 to
// 32767. The 64-bit result is needed for 2^31, which does not fit a signed 32-bit integer.
int64_t FullScaleOf(int bitsPerSample) {
    switch (bitsPerSample) {
        case 8: return 128;
        case 16: return 32768;
        case 24: return int64_t{1} << 23;
        case 32: return int64_t{1} << 31;
        default: return 0;
    }
}

// Rebuilds the samples from single bytes, so data needs no alignment. Channels are not told apart:
// the interleaved samples run through one loop of frames * channels.
int64_t PeakOfSamples(const uint8_t* data, int64_t frames, int channels, int bitsPerSample) {
    const int64_t samples = frames * channels;
    int64_t peak = 0;
    for (int64_t i = 0; i < samples; ++i) {
        int64_t v = 0;
        switch (bitsPerSample) {
            // 8-bit PCM is unsigned with silence at 128: 0 becomes -128 and 255 becomes 127.
            case 8: v = int64_t{data[i]} - 128; break;
            // The bytes are joined as an int, and the cast to int16_t brings the sign back: FF FF
            // gives 65535, then -1.
            case 16: v = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8)); break;
            case 24: {
                const uint8_t* p = data + 3 * i;
                int32_t s = p[0] | (p[1] << 8) | (p[2] << 16);
                // Bit 23 is the sign of a 24-bit sample. Subtracting 2^24 extends it: 0xFFFFFF
                // becomes -1 and 0x800000 becomes -8388608.
                if (s & 0x800000) s -= 0x1000000;
                v = s;
                break;
            }
            case 32: {
                const uint8_t* p = data + 4 * i;
                // The bytes are widened to unsigned first, because shifting a byte of 128 or more
                // left by 24 as an int would run into the sign bit.
                v = static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) |
                                         (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
                break;
            }
            default: return 0;
        }
        // v has 64 bits, so negating the lowest 32-bit sample, -2^31, does not overflow.
        peak = std::max<int64_t>(peak, v < 0 ? -v : v);
    }
    return peak;
}

// ---- TJobWaveStream ----------------------------------------------------------------------------

TJobWaveStream::TJobWaveStream(TMPEGEncodeJob& job)
    : reader_(std::make_unique<TMPEGEncodeJob_DataReader>(job, 0, kDataReaderAudio)) {
    // The reader is started before its output format is copied into the stream. Size and Read
    // depend on that format's nBlockAlign to convert between frames and bytes.
    reader_->StartReading(false, 0, 0, false, 0, nullptr);
    SetFormatSize(18);
    SetFormat(reader_->OutputWaveFormat());
}

TJobWaveStream::~TJobWaveStream() = default;

// The size in bytes: with 16-bit stereo, nBlockAlign is 4 and 44100 samples give 176400.
int64_t TJobWaveStream::Size() {
    return reader_->OutputSampleCount() * Format().nBlockAlign;
}

// Serves whole frames and returns bytes. With 4-byte frames a request for 1002 bytes asks for 250
// frames and yields at most 1000 bytes; a request smaller than one frame yields 0. position_ is in
// bytes and advances by what was really read.
int32_t TJobWaveStream::Read(void* buffer, int32_t count) {
    const int64_t align = Format().nBlockAlign;
    if (align <= 0 || count < align) return 0;
    const int64_t frames = reader_->ReadAudio(count / align, buffer, count, position_ / align);
    const int64_t bytes = frames * align;
    position_ += bytes;
    return static_cast<int32_t>(bytes);
}

// ---- TMPEGConfig_AudioEffectForm ---------------------------------------------------------------

TMPEGConfig_AudioEffectForm::TMPEGConfig_AudioEffectForm(TComponent* owner, TMainSettings& settings)
    : TForm(owner), FPreviewJob(std::make_unique<TMPEGEncodeJob>()), settings_(settings) {
    SetName("MPEGConfig_AudioEffectForm");
    SetCaption("Audio effect");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetHelpContext(82);
    SetClientWidth(400);
    SetClientHeight(230);
    // Effect() and LoadControls index SourceList[0] without a check, so one entry must exist from
    // here on.
    if (FPreviewJob->SourceList.empty()) FPreviewJob->SourceList.emplace_back();
    // OKButton and CancelButton are still null here; the handler looks them up through this when a
    // key arrives, by which time they exist.
    const auto keys = [this](TObject*, WORD& key, TShiftState) {
        DialogEditKey(key, OKButton, CancelButton);
    };

    ProgressTrackBar = MakeControl<TQyTrackBar>(this, this, "ProgressTrackBar", 8, 8, 300, 28);
    ProgressTrackBar->SetEnabled(false);
    // Dragging the slider stops the sound, and Play resumes from the new place. TimerTick moves
    // the slider under the FUpdating guard, which is why playback does not stop itself.
    ProgressTrackBar->OnChange = [this](TObject*) {
        UpdateTimeLabel();
        if (FUpdating == 0) PauseButtonClick();
    };
    TimeLabel = MakeControl<TLabel>(this, this, "TimeLabel", 312, 14, 80, 13);
    TimeLabel->SetAutoSize(false);
    TimeLabel->SetAlignment(taRightJustify);
    PlayButton = MakeControl<TButton>(this, this, "PlayButton", 8, 42, 75, 25);
    PlayButton->SetCaption("Play");
    PlayButton->SetEnabled(false);
    PlayButton->OnClick = [this](TObject*) { PlayButtonClick(); };
    PauseButton = MakeControl<TButton>(this, this, "PauseButton", 88, 42, 75, 25);
    PauseButton->SetCaption("Pause");
    PauseButton->SetEnabled(false);
    PauseButton->OnClick = [this](TObject*) { PauseButtonClick(); };
    StopButton = MakeControl<TButton>(this, this, "StopButton", 168, 42, 75, 25);
    StopButton->SetCaption("Stop");
    StopButton->SetEnabled(false);
    StopButton->OnClick = [this](TObject*) { StopButtonClick(); };

    VolumeCheckBox = MakeControl<TCheckBox>(this, this, "VolumeCheckBox", 8, 84, 120, 17);
    VolumeCheckBox->SetCaption("Change volume");
    // Playback is stopped before the preview job's effect changes, because the running stream
    // reads from that job. The other setting handlers keep the same order.
    VolumeCheckBox->OnClick = [this](TObject*) {
        if (FUpdating > 0) return;
        PauseButtonClick();
        Effect().EnableVolume = VolumeCheckBox->Checked();
    };
    VolumeEdit = MakeControl<TQySpinEdit>(this, this, "VolumeEdit", 140, 82, 100, 21);
    VolumeEdit->SetCanFloatValue(true);
    VolumeEdit->SetMinValue(0);
    VolumeEdit->SetMaxValue(400);
    VolumeEdit->SetIncrement(1);
    VolumeEdit->OnChange = [this](TObject*) {
        if (FUpdating > 0) return;
        PauseButtonClick();
        // The edit shows percent and the effect stores a factor: 150 becomes 1.5.
        Effect().Volume = VolumeEdit->FloatValue() / 100;
    };
    MakeControl<TLabel>(this, this, "VolumeUnitLabel", 244, 86, 20, 13)->SetCaption("%");
    NormalizeButton = MakeControl<TButton>(this, this, "NormalizeButton", 266, 80, 90, 25);
    NormalizeButton->SetCaption("Normalize");
    NormalizeButton->OnClick = [this](TObject*) { NormalizeButtonClick(); };

    // Builds one fade row and hands the new controls back through box and edit; in selects the
    // fade-in or fade-out fields of the effect.
    const auto fade = [&](const char* boxName, const char* caption, const char* editName, int top,
                          TCheckBox*& box, TQySpinEdit*& edit, bool in) {
        box = MakeControl<TCheckBox>(this, this, boxName, 8, top, 120, 17);
        box->SetCaption(caption);
        MakeControl<TLabel>(this, this, (std::string(editName) + "Label").c_str(), 140, top + 2, 40, 13)
            ->SetCaption("Time:");
        edit = MakeControl<TQySpinEdit>(this, this, editName, 180, top - 2, 90, 21);
        edit->SetMinValue(0);
        edit->SetMaxValue(100000);
        MakeControl<TLabel>(this, this, (std::string(editName) + "Unit").c_str(), 274, top + 2, 20, 13)
            ->SetCaption("ms");
        // The click and change handlers outlive this call, so they hold the control pointers by
        // value.
        TCheckBox* b = box;
        TQySpinEdit* e = edit;
        box->OnClick = [this, b, in](TObject*) {
            if (FUpdating > 0) return;
            PauseButtonClick();
            (in ? Effect().EnableFadeIn : Effect().EnableFadeOut) = b->Checked();
        };
        edit->OnChange = [this, e, in](TObject*) {
            if (FUpdating > 0) return;
            PauseButtonClick();
            (in ? Effect().FadeInTime : Effect().FadeOutTime) = static_cast<int32_t>(e->Value());
        };
        box->OnKeyDown = keys;
        edit->OnKeyDown = keys;
    };
    fade("FadeInCheckBox", "Fade-in", "FadeInTimeEdit", 122, FadeInCheckBox, FadeInTimeEdit, true);
    fade("FadeOutCheckBox", "Fade-out", "FadeOutTimeEdit", 154, FadeOutCheckBox, FadeOutTimeEdit, false);

    OKButton = MakeControl<TButton>(this, this, "OKButton", 236, 196, 75, 25);
    OKButton->SetCaption("OK");
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", 317, 196, 75, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);
    // The fade controls already got this key handler inside the fade lambda.
    for (TWinControl* c : std::initializer_list<TWinControl*>{
             VolumeCheckBox, VolumeEdit, PlayButton, PauseButton, StopButton, NormalizeButton})
        c->OnKeyDown = keys;

    Timer = new TTimer(this);
    Timer->SetName("Timer");
    // The slider counts tenths of a second, so a tick every 100 ms moves it by about one step.
    Timer->SetInterval(100);
    Timer->SetEnabled(false);
    Timer->OnTimer = [this](TObject*) { TimerTick(); };
}

TMPEGConfig_AudioEffectForm::~TMPEGConfig_AudioEffectForm() {
    // Must come first: it still uses Timer, a component of this form, and ends playback while the
    // preview job is alive.
    FinalizeSound();
    BeginDestroy();
    DestroyComponents();
}

// FSource must be set before the form is shown, as LoadControls dereferences it without a check.
void TMPEGConfig_AudioEffectForm::DoShow() {
    TForm::DoShow();
    LoadControls();
}

void TMPEGConfig_AudioEffectForm::LoadControls() {
    TMPEGEncodeJob_Source_Audio& preview = FPreviewJob->SourceList[0].Audio;
    preview = FSource->Audio;
    FPreviewJob->MPEG().OutputStreamType = MPEG_OutputStreamType_AudioOnly;
    FPreviewJob->MPEG().Audio().ChannelMode = 0;
    // The preview has the effect switched on even where the source has it off, so that playback
    // lets the settings be heard. OKButtonClick puts the source's own flag back.
    preview.Effect.Enabled = true;
    {
        // Without the guard the change handlers would write the displayed values back: a volume of
        // 1.23456 is shown as 123.5 and would be stored as 1.235.
        Updating updating(FUpdating);
        const TMPEGEncodeJob_Source_Audio_Effect& e = preview.Effect;
        VolumeCheckBox->SetChecked(e.EnableVolume);
        VolumeEdit->SetText(OneDecimal(e.Volume * 100));
        FadeInCheckBox->SetChecked(e.EnableFadeIn);
        FadeInTimeEdit->SetValue(e.FadeInTime);
        FadeOutCheckBox->SetChecked(e.EnableFadeOut);
        FadeOutTimeEdit->SetValue(e.FadeOutTime);
    }
    // The settings can be edited without a file. Playback depends on FAudioAvailable, which is set
    // in OpenAudio alone.
    if (FSource->Audio.SourceFileName.empty()) return;
    TWaitCursor wait;
    try {
        OpenAudio();
    } catch (...) {
        // Without readable audio the dialog simply has no playback.
    }
}

// The new reader stays local until its format has been checked, so a failure leaves FReader, FPeak
// and the controls as they were.
void TMPEGConfig_AudioEffectForm::OpenAudio() {
    std::unique_ptr<TAudioReader> reader = CreateAudioReader(FSource->Audio, 0);
    reader->Open();
    const TAudioFormat& format = reader->Format();
    // The sample rate is a divisor below, so zero has to be refused here.
    if (!format.Opened || format.SamplesPerSec == 0 || format.BlockAlign == 0)
        throw Exception("Invalid audio source");
    FReader = std::move(reader);
    // -1 means not measured yet, as distinct from 0, which is a valid result such as silence. The
    // next normalisation therefore analyses this audio anew.
    FPeak = -1;
    FPreviewJob->MPEG().Audio().SamplingFrequency = static_cast<int32_t>(format.SamplesPerSec);
    const long double seconds =
        static_cast<long double>(FReader->TotalSamples()) / format.SamplesPerSec;
    // The slider's range is the length in tenths of a second: 441000 samples at 44100 Hz last 10
    // seconds and give 100.
    ProgressTrackBar->SetMax(static_cast<int>(std::lround(static_cast<double>(seconds * 10))));
    ProgressTrackBar->SetEnabled(true);
    PlayButton->SetEnabled(true);
    FAudioAvailable = true;
    UpdateTimeLabel();
}

void TMPEGConfig_AudioEffectForm::UpdateTimeLabel() {
    TimeLabel->SetCaption(FormatTimeSpan(3600, ProgressTrackBar->Position() / 10));
}

// Creates both streams afresh, so playback starts with the current effect settings.
void TMPEGConfig_AudioEffectForm::PlayButtonClick() {
    if (!FAudioAvailable) return;
    // Play at the end of the audio starts over from the beginning. The guard keeps the slider's
    // change handler from treating the rewind as a user's move.
    if (ProgressTrackBar->Position() >= ProgressTrackBar->Max()) {
        Updating updating(FUpdating);
        ProgressTrackBar->SetPosition(0);
    }
    // An old sound stream refers to the old wave stream, so both have to go before FWaveStream is
    // replaced.
    FinalizeSound();
    FWaveStream = std::make_unique<TJobWaveStream>(*FPreviewJob);
    try {
        FSoundStream = std::make_unique<TSoundStream>(*FWaveStream, kSoundBufferMs);
    } catch (...) {
        // Keeps the two streams existing together or not at all; TimerTick checks FSoundStream and
        // then uses FWaveStream unchecked.
        FWaveStream.reset();
        throw;
    }
    const WAVEFORMATEX& format = FWaveStream->Format();
    // Tenths of a second to a frame number: slider 25 at 44100 Hz is frame 110250, or byte 441000
    // with 4-byte frames. Rounding happens before the multiplication, so the byte offset falls on
    // a frame boundary.
    const int64_t frame = std::llround(static_cast<double>(format.nSamplesPerSec) *
                                       ProgressTrackBar->Position() / 10.0);
    FSoundStream->SetPosition(frame * format.nBlockAlign);
    FSoundStream->Play();
    Timer->SetEnabled(true);
    PlayButton->SetEnabled(false);
    PauseButton->SetEnabled(true);
    StopButton->SetEnabled(FAudioAvailable);
}

// The timer stops first, then the sound stream goes before the wave stream it was built on. With
// nothing playing this has no further effect, so callers need not check.
void TMPEGConfig_AudioEffectForm::FinalizeSound() {
    if (Timer) Timer->SetEnabled(false);
    FSoundStream.reset();
    FWaveStream.reset();
}

// A pause keeps no stream: the slider alone remembers the place, and PlayButtonClick seeks back to
// it. The edit handlers also call this when nothing is playing.
void TMPEGConfig_AudioEffectForm::PauseButtonClick() {
    FinalizeSound();
    PlayButton->SetEnabled(FAudioAvailable);
    StopButton->SetEnabled(FAudioAvailable);
    PauseButton->SetEnabled(false);
}

void TMPEGConfig_AudioEffectForm::StopButtonClick() {
    PauseButtonClick();
    Updating updating(FUpdating);
    ProgressTrackBar->SetPosition(0);
}

void TMPEGConfig_AudioEffectForm::TimerTick() {
    if (!FSoundStream) return;
    const WAVEFORMATEX& format = FWaveStream->Format();
    if (FSoundStream->Playing()) {
        // Without the guard the slider's change handler would stop playback on the first tick that
        // moved it.
        Updating updating(FUpdating);
        // The reverse of the seek in PlayButtonClick: byte 441000 with 4-byte frames at 44100 Hz
        // gives 2.5 seconds, slider position 25.
        ProgressTrackBar->SetPosition(static_cast<int>(std::lround(
            static_cast<double>(FSoundStream->Position()) / format.nBlockAlign /
            format.nSamplesPerSec * 10)));
        UpdateTimeLabel();
    } else {
        {
            Updating updating(FUpdating);
            // Rounding may leave the slider short of its end; setting it to Max makes the next
            // Play rewind.
            ProgressTrackBar->SetPosition(ProgressTrackBar->Max());
            UpdateTimeLabel();
        }
        PauseButtonClick();
        // PauseButtonClick has just destroyed the sound stream, so the Update call below must not
        // be reached.
        return;
    }
    FSoundStream->Update();
}

void TMPEGConfig_AudioEffectForm::NormalizeButtonClick() {
    if (FUpdating > 0) return;
    PauseButtonClick();
    std::string text = std::to_string(settings_.AudioEffect_Normalize);
    if (!ShowInputQuery(nullptr, "Normalize audio volume", "Set normalize value(%) for audio volume.",
                        text))
        return;
    const std::string trimmed = TrimText(text);
    char* end = nullptr;
    const long percent = std::strtol(trimmed.c_str(), &end, 10);
    // The whole text has to be a number, so "50%" is refused because parsing stops at the percent
    // sign. Empty text needs its own test, since strtol also ends at the terminator there.
    if (trimmed.empty() || *end != '\0')
        throw EConvertError("'" + text + "' is not a valid integer value");
    if (percent < 0 || percent > 100)
        throw Exception("The volume need to be set between 0 and 100%.");
    // Remembered before the analysis runs, so the entered percentage is offered again even after
    // an abort.
    settings_.AudioEffect_Normalize = static_cast<int32_t>(percent);
    TWaitCursor wait;
    // A peak that is already known is reused; aborting the analysis leaves the volume unchanged.
    if (FPeak == -1 && !AnalyzePeak()) return;
    long double volume = percent / 100.0L;
    // Scales so that the loudest sample lands on the requested share of full scale: 90% with a
    // 16-bit peak of 16384 gives 0.9 * 32768 / 16384 = 1.8. A peak of 0 would divide by zero, so
    // the plain percentage stays.
    if (FPeak > 0) volume = volume * FFullScale / FPeak;
    Effect().Volume = volume;
    // Stands before the guard on purpose: EnableVolume is written by the check box's click
    // handler, which returns early while FUpdating is above 0.
    VolumeCheckBox->SetChecked(true);
    // Without the guard a computed factor of 5.2, shown as 400.0, would be overwritten with 4.
    Updating updating(FUpdating);
    // The edit shows its own limit; the effect keeps the computed volume.
    VolumeEdit->SetText(OneDecimal(std::clamp<long double>(volume * 100, VolumeEdit->MinValue(),
                                                           VolumeEdit->MaxValue())));
}

bool TMPEGConfig_AudioEffectForm::AnalyzePeak() {
    if (!FReader) {
        // Nothing to read: the percentage applies as it is.
        FPeak = 0;
        return true;
    }
    TMPEGConfig_AudioEffectVolumeForm form(nullptr, *FReader);
    ShowModalOver(this, form);
    // FPeak stays at -1 after an abort, so the next attempt starts a new analysis.
    if (form.Aborted) return false;
    FPeak = form.Peak;
    FFullScale = form.FullScale;
    return true;
}

void TMPEGConfig_AudioEffectForm::OKButtonClick() {
    // The assignment below replaces the whole audio settings, including the Enabled flag that
    // LoadControls forced on in the preview, so the source's own flag is saved first.
    const bool enabled = FSource->Audio.Effect.Enabled;
    FSource->Audio = FPreviewJob->SourceList[0].Audio;
    FSource->Audio.Effect.Enabled = enabled;
}

// ---- TMPEGConfig_AudioEffectVolumeForm ---------------------------------------------------------

TMPEGConfig_AudioEffectVolumeForm::TMPEGConfig_AudioEffectVolumeForm(TComponent* owner,
                                                                     TAudioReader& reader)
    : TForm(owner), reader_(reader) {
    SetName("MPEGConfig_AudioEffectVolumeForm");
    SetCaption("Analyzing...");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(325);
    SetClientHeight(101);
    ProgressLabel = MakeControl<TLabel>(this, this, "ProgressLabel", 8, 8, 309, 13);
    ProgressLabel->SetAutoSize(false);
    Gauge = MakeControl<TGauge>(this, this, "Gauge", 8, 28, 309, 22);
    AbortButton = MakeControl<TButton>(this, this, "AbortButton", 125, 64, 75, 25);
    AbortButton->SetCaption("Abort");
    AbortButton->OnClick = [this](TObject*) { AbortButtonClick(); };
    // Starts the analysis from the message loop, after the constructor has returned, rather than
    // inside it.
    StartTimer = new TTimer(this);
    StartTimer->SetName("StartTimer");
    StartTimer->SetInterval(1);
    StartTimer->OnTimer = [this](TObject*) {
        // Switched off first, because Analyze processes messages and another tick would start a
        // second analysis inside the first.
        StartTimer->SetEnabled(false);
        Analyze();
    };
    // Asks before closing during a running analysis. finished_ and Aborted keep the question from
    // coming up for a normal end or a second time after the user has agreed.
    OnCloseQuery = [this](TObject*, bool& canClose) {
        if (running_ && !finished_ && !Aborted) canClose = AskAbort();
    };
}

// Sets the flag that ends the loop in Analyze. During the analysis this runs inside
// ProcessMessages, so reading waits while the question is open.
bool TMPEGConfig_AudioEffectVolumeForm::AskAbort() {
    if (ShowMessageDlg(this, "Abort now?", "Abort", MsgDlgButtons({mbYes, mbNo}), mtWarning) != mrYes)
        return false;
    Aborted = true;
    return true;
}

void TMPEGConfig_AudioEffectVolumeForm::AbortButtonClick() {
    if (AskAbort()) SetModalResult(mrAbort);
}

void TMPEGConfig_AudioEffectVolumeForm::Analyze() {
    TWaitCursor wait;
    running_ = true;
    const TAudioFormat& format = reader_.Format();
    const int64_t total = reader_.TotalSamples();
    // The gauge counts thousands of samples, which keeps long recordings within the range of an
    // int.
    Gauge->SetMaxValue(static_cast<int>(total / 1000));
    Gauge->SetProgress(0);
    FullScale = FullScaleOf(format.BitsPerSample);
    // At least 1, as the block size below is divided by it.
    const int align = std::max<int>(1, format.BlockAlign);
    const int64_t totalSeconds = format.SamplesPerSec ? total / format.SamplesPerSec : 0;
    std::vector<uint8_t> buffer(32768);
    int64_t position = 0;
    bool first = true;
    auto lastShown = std::chrono::steady_clock::now();
    try {
        while (position < total && !Aborted) {
            // As many whole frames as fit the 32768-byte buffer, 8192 with 4-byte frames; the last
            // block takes what remains.
            const int64_t frames = std::min<int64_t>(32768 / align, total - position);
            const int64_t got = reader_.ReadSamples(position, buffer.data(), 32768, frames);
            // A reader that delivers less than its announced total would otherwise keep the loop
            // running forever.
            if (got <= 0) break;
            Peak = std::max(Peak, PeakOfSamples(buffer.data(), got, format.Channels,
                                                format.BitsPerSample));
            position += got;
            const auto now = std::chrono::steady_clock::now();
            // The display is refreshed for the first block and then at most every 100 ms, so that
            // painting does not slow the reading.
            if (first || now - lastShown > std::chrono::milliseconds(100)) {
                first = false;
                lastShown = now;
                const int64_t seconds = format.SamplesPerSec ? position / format.SamplesPerSec : 0;
                ProgressLabel->SetCaption(Format("%d/%d sec", {seconds, totalSeconds}));
                Gauge->SetProgress(static_cast<int>(position / 1000));
            }
            // Lets the Abort button and the window's close box work during the loop; they set
            // Aborted, which the loop condition tests next.
            Application->ProcessMessages();
        }
    } catch (...) {
        Application->HandleException(this);
    }
    // Set before the modal result, so the close query lets the dialog end without asking.
    finished_ = true;
    if (!Aborted) SetModalResult(mrOk);
}
