// "Clipping": how the source picture is cut and placed into the encoded frame. Margins are cut
// from each side (or painted over in the mask colour), the rest is arranged in the output frame
// by one of seven rules, and the preview shows either the clipped source or the output frame as
// the encoder receives it.
//
// Use: create with the main window's settings ("Show resized picture"), set Job and Source (not
// owned; they outlive the form), show modally, free. The dialog edits private copies of the
// job video's Clipping and ImageArrange; OK copies them back and writes nothing else. A source
// that does not open is swallowed at showing; every setting can still be edited and stored.
// Margins larger than the picture are accepted (the clip view is then empty).
#pragma once

#include <memory>

#include "Library/job/EncodeJob.h"
#include "Library/source/MediaReaders.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/mpegsettings/ObjectComboBox.h"
#include "encoder/preview/JogCommandProcessor.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"

struct TMainSettings;

class TMPEGConfig_ClipRectForm : public TForm {
  public:
    TMPEGConfig_ClipRectForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_ClipRectForm() override;

    TMPEGEncodeJob* Job = nullptr;
    TMPEGEncodeJob_Source* Source = nullptr;

    TPanel* PreviewPanel;
    TLabel* FrameInfoLabel;
    TDXPaintBox* ResultVideoBox;
    TLabel* DoubleClickLabel;
    TScrollBar* VideoScrollBar;
    TPageControl* PageControl;
    TTabSheet* ClipRectTabSheet;
    TTabSheet* ImageArrangeTabSheet;
    TTabSheet* FillColorTabSheet;
    TQySpinEdit* Video_ClipRect_Top;
    TQySpinEdit* Video_ClipRect_Left;
    TQySpinEdit* Video_ClipRect_Bottom;
    TQySpinEdit* Video_ClipRect_Right;
    TCheckBox* Video_Mask_Top;
    TCheckBox* Video_Mask_Bottom;
    TCheckBox* Video_Mask_Left;
    TCheckBox* Video_Mask_Right;
    TLabel* ClipSizeLabel;
    TCheckBox* ClipPreviewCheckBox;
    TObjectComboBox* Video_ImageArrange;
    TQySpinEdit* Video_ImageArrangeWidth;
    TQySpinEdit* Video_ImageArrangeHeight;
    TLabel* InputFormatLabel;
    TLabel* OutputFormatLabel;
    TPanel* FillColorPanel;
    TButton* FillColorButton;
    TButton* DefaultButton;
    TButton* OKButton;
    TButton* CancelButton;
    TPopupMenu* PopupMenu1;
    TJogCommandProcessor* JogCommandProcessor;

    // Opens the job's video through its range, or fileName whole (a preview only).
    void OpenPreviewSource(const std::string& fileName = {});
    void SetZoom(int32_t zoom);
    void CopyToClipboard();
    void DefaultButtonClick();
    void FillColorButtonClick();

    const TMPEGEncodeJob_Source_Video_Clipping& Clipping() const { return clipping_; }
    const TMPEGEncodeJob_Source_Video_ImageArrange& Arrange() const { return arrange_; }
    const TDIB& ResultPicture() const { return result_; }
    long double Magnification() const { return magnification_; }

  private:
    void FormShow();
    void LoadClipControls();
    void RedrawClipPreview();
    void DisplayFrame();
    void FitPreview();
    void ClipRectChange();
    void ImageArrangeChange();
    bool OutputView() const;
    void BuildControls();

    TMainSettings& settings_;
    std::unique_ptr<TVideoReader> reader_;
    bool readerIsJobs_ = false;
    TMPEGEncodeJob_Source_Video_Clipping clipping_;
    TMPEGEncodeJob_Source_Video_ImageArrange arrange_;
    TDIB source_;
    TDIB result_;
    int32_t displayWidth_ = 0, displayHeight_ = 0;
    long double magnification_ = 1.0L;
    int updating_ = 0;
    int32_t zoom_ = 0;
};
