// The "Video compression" window: picks one of the installed compressors that accept the output
// picture format (or no compression) and its quality, key-frame interval, data rate and state.
//
// The caller sets the input format and CodecInfo, shows the window modally and, after OK, reads
// CodecInfo back; Cancel leaves CodecInfo as it was. The window holds the chosen compressor open
// while it shows (for its configuration and about boxes) and closes it when it is freed.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/codec/VFWVideoEncoder.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

class TQySpinEdit;

class TAVIVideoCodecChooseForm : public TForm {
  public:
    explicit TAVIVideoCodecChooseForm(TComponent* owner);
    ~TAVIVideoCodecChooseForm() override;

    // A BITMAPINFOHEADER (with any palette) of size bytes; copied.
    void SetInputFormat(const void* format, int32_t size);
    // The caller's record: read when the window shows, written by OK.
    TVFWVideoEncoder_CodecInfo CodecInfo;
    // The record the controls edit.
    const TVFWVideoEncoder_CodecInfo& WorkingCodecInfo() const { return working_; }
    // The handler code of each list item (0: no compression).
    uint32_t ItemHandler(int index) const { return handlers_.at(size_t(index)); }

    TComboBox* CodecComboBox = nullptr;
    TScrollBar* QualityScrollBar = nullptr;
    TLabel* QualityLabel = nullptr;
    TQySpinEdit* KeyFrameRateEdit = nullptr;
    TQySpinEdit* DataRateEdit = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
    TButton* SettingButton = nullptr;
    TButton* DefaultButton = nullptr;
    TButton* AboutButton = nullptr;

    void DoShow() override;
    // Opens the selected item's compressor and loads its defaults (the list's change event).
    void ApplySelection();
    void DefaultButtonClick();
    void SettingButtonClick();
    void AboutButtonClick();

  private:
    void CloseCompressor();
    void SelectHandler(uint32_t handler);
    std::vector<uint8_t> inputFormat_;
    std::vector<uint32_t> handlers_;
    TVFWVideoEncoder_CodecInfo working_;
    struct VcmCodec* compressor_ = nullptr;
    // Raised while the caller's stored settings are being applied: "Default" then keeps them.
    int applyingStored_ = 0;
};
