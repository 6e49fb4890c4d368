// "Audio effect": volume, fade-in and fade-out of a job's first source, with playback of the
// processed sound from any position and normalisation to a percentage of full scale.
//
// Use: create, set FSource (not owned), show modally; OK writes the edited effect settings into
// FSource's audio (its Enabled flag stays as it was). Playback and the peak analysis read the
// audio of a private preview job, so Cancel leaves the source untouched. The peak is measured
// once per opening of the audio (TMPEGConfig_AudioEffectVolumeForm, with "Abort"): 8-bit samples
// against 128, 16-bit against 32768, 24-bit against 2^23 and 32-bit against 2^31, every channel
// counting.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/job/EncodeJob.h"
#include "Library/job/JobDataReader.h"
#include "Library/source/MediaReaders.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/controls/QyTrackBar.h"
#include "platform/dxpack/WaveStream.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Gauges.h"
#include "platform/forms/StdCtrls.h"

struct TMainSettings;

// The processed audio of a job (its data reader, audio only) as a wave stream.
class TJobWaveStream : public TCustomWaveStream2 {
  public:
    explicit TJobWaveStream(TMPEGEncodeJob& job);
    ~TJobWaveStream() override;
    int32_t Read(void* buffer, int32_t count) override;
    int64_t Size() override;

  private:
    std::unique_ptr<TMPEGEncodeJob_DataReader> reader_;
};

class TMPEGConfig_AudioEffectForm : public TForm {
  public:
    TMPEGConfig_AudioEffectForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_AudioEffectForm() override;

    TMPEGEncodeJob_Source* FSource = nullptr;
    std::unique_ptr<TMPEGEncodeJob> FPreviewJob;
    std::unique_ptr<TAudioReader> FReader;
    int64_t FPeak = -1;
    int64_t FFullScale = 32768;
    int FUpdating = 0;
    bool FAudioAvailable = false;
    std::unique_ptr<TJobWaveStream> FWaveStream;
    std::unique_ptr<TSoundStream> FSoundStream;

    TQyTrackBar* ProgressTrackBar = nullptr;
    TLabel* TimeLabel = nullptr;
    TButton* PlayButton = nullptr;
    TButton* PauseButton = nullptr;
    TButton* StopButton = nullptr;
    TCheckBox* VolumeCheckBox = nullptr;
    TQySpinEdit* VolumeEdit = nullptr;
    TButton* NormalizeButton = nullptr;
    TCheckBox* FadeInCheckBox = nullptr;
    TQySpinEdit* FadeInTimeEdit = nullptr;
    TCheckBox* FadeOutCheckBox = nullptr;
    TQySpinEdit* FadeOutTimeEdit = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
    TTimer* Timer = nullptr;

    TMPEGEncodeJob_Source_Audio_Effect& Effect() { return FPreviewJob->SourceList[0].Audio.Effect; }

    void DoShow() override;
    // The showing's steps: preview job from the source, controls, the audio opened.
    void LoadControls();
    void OpenAudio();
    void UpdateTimeLabel();
    void PlayButtonClick();
    void PauseButtonClick();
    void StopButtonClick();
    void TimerTick();
    void NormalizeButtonClick();
    // Runs the peak analysis dialog; false when the user aborted it.
    bool AnalyzePeak();
    void OKButtonClick();

  private:
    void FinalizeSound();
    TMainSettings& settings_;
};

// The peak analysis: reads the reader's whole audio, keeping the largest absolute sample.
class TMPEGConfig_AudioEffectVolumeForm : public TForm {
  public:
    TMPEGConfig_AudioEffectVolumeForm(TComponent* owner, TAudioReader& reader);

    int64_t Peak = 0;
    int64_t FullScale = 32768;
    bool Aborted = false;
    TLabel* ProgressLabel = nullptr;
    TGauge* Gauge = nullptr;
    TButton* AbortButton = nullptr;
    TTimer* StartTimer = nullptr;

    void Analyze();
    void AbortButtonClick();

  private:
    bool AskAbort();
    TAudioReader& reader_;
    bool running_ = false;
    bool finished_ = false;
};

// The largest absolute sample of frames of PCM (8-bit unsigned, 16/24/32-bit signed little-
// endian), every channel counting; other widths give 0.
int64_t PeakOfSamples(const uint8_t* data, int64_t frames, int channels, int bitsPerSample);
// Full scale of a sample width: 128, 32768, 2^23, 2^31; 0 for other widths.
int64_t FullScaleOf(int bitsPerSample);
