// The save dialog for AVI and WAVE output: the file controls with a panel that switches the
// video and audio streams, picks the video codec (the "Video compression" window) and the audio
// compression format (the system's format chooser), and sets the interleave width and the
// frame flags.
//
// The caller fills the fields, runs Execute and, when it returns true, reads them back; a
// cancelled run changes no field. VideoFormat and AudioFormat are the caller's blocks and must
// stay alive during Execute; a missing VideoFormat makes the dialog audio-only (WAVE output),
// a missing AudioFormat video-only. The only stream left cannot be switched off.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/codec/VFWVideoEncoder.h"
#include "encoder/dialogs/CtmExtDlgs.h"
#include "platform/forms/StdCtrls.h"

class TQySpinEdit;
class TAVISaveDialog;

class TAVISaveDialogForm : public TForm {
  public:
    TAVISaveDialogForm(TComponent* owner, TAVISaveDialog& dialog);

    TCheckBox* EnableVideo = nullptr;
    TEdit* VideoInfo = nullptr;
    TButton* VideoButton = nullptr;
    TCheckBox* EnableAudio = nullptr;
    TEdit* AudioInfo = nullptr;
    TButton* AudioButton = nullptr;
    TQySpinEdit* InterleaveFrameEdit = nullptr;
    TLabel* InterleaveFrameLabel = nullptr;
    TCheckBox* EnableForceKeyFrame = nullptr;
    TCheckBox* EnableForceCopyFrame = nullptr;

    // Working copies the buttons change; Execute takes them back after OK.
    TVFWVideoEncoder_CodecInfo VideoCodec;
    std::vector<uint8_t> AudioCompressionFormat;

    void DoShow() override;
    void EnableVideoClick();
    void EnableAudioClick();
    void VideoButtonClick();
    void AudioButtonClick();
    void UpdateVideoInfo();
    void UpdateAudioInfo();

  private:
    void UpdateInterleave();
    TAVISaveDialog& dialog_;
};

class TAVISaveDialog : public TSaveCustomExtDialog {
  public:
    explicit TAVISaveDialog(TComponent* owner);

    bool Execute() override;

    bool VideoEnabled = false;
    // BITMAPINFOHEADER of the output pictures, or nil; the main window passes 44 bytes.
    const void* VideoFormat = nullptr;
    int32_t VideoFormatSize = 0;
    TVFWVideoEncoder_CodecInfo VideoCodec;
    bool ForceKeyFrame = false;
    bool ForceCopyFrame = false;
    bool AudioEnabled = false;
    // WAVEFORMATEX of the PCM the program delivers, or nil; 18 bytes.
    const void* AudioFormat = nullptr;
    int32_t AudioFormatSize = 0;
    // The chosen compressed format; empty keeps PCM.
    std::vector<uint8_t> AudioCompressionFormat;
    void ResizeAudioCompressionFormat(size_t size) { AudioCompressionFormat.resize(size); }
    int32_t InterleaveFrames = 0;

    TAVISaveDialogForm* Panel() const { return panel_; }
    // AudioFormat's bytes (empty without one).
    std::vector<uint8_t> AudioFormatBytes() const;

  private:
    TAVISaveDialogForm* panel_;
};
