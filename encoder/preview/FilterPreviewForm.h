// TFilterPreviewForm: what every filter dialog with a picture shares. The dialog opens the video
// of one job source itself, shows one frame processed the way its current settings would process
// it, moves through the source with a frame scroll bar, keys, the mouse wheel and its jog command
// processor, and redraws the current frame whenever a setting changes.
//
// Use: a dialog derives from this form, builds its own controls beside the common ones, and
// overrides the hooks below. The creator sets FSource (not owned; it outlives the dialog), shows
// the dialog modally and frees it. The dialog changes the source only in its own OK handler.
//
// Showing (FormShow) loads the controls under the update counter (LoadControls), then opens the
// job's video (its source range applies; with a user-pattern inverse telecine the frames are
// that list's output frames); any failure to open is swallowed there and the dialog shows no
// picture. A double click on the picture, the panel or DoubleClickLabel lets the user preview
// another file at its whole length: that file is never written into the job, and a failure to
// open it raises "Invalid video source" with the previous preview kept.
//
// The update counter: while it is above 0 the dialog's change handlers return at once and no
// frame is shown; code that sets several controls raises it around the changes (UpdateGuard).
// Everything runs on the interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Library/job/EncodeJob.h"
#include "Library/source/MediaReaders.h"
#include "encoder/main/MainSettings.h"
#include "encoder/preview/JogCommandProcessor.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"

class TMPEGConfig_ZoomWindowForm;
class TQySpinEdit;

// The main window's video-source open dialog: true with the chosen file in fileName. Its filter
// is the reader list's video types then all files, at index 1; the dialog's own filter and index
// come back afterwards. The folder it starts in is the settings' VideoSourceDialogDir, and the
// choice's folder is kept there.
bool BrowseVideoSourceFile(TMainSettings& settings, std::string& fileName);
// The dialog BrowseVideoSourceFile runs (the main window sets its own); nil: a dialog of its own.
extern class TOpenDialog* VideoSourceBrowseDialog;

// The frame information line: two blanks, then "%dx%d %.5g fps : %d frame (%s)" with the time
// of the frame as hours, minutes and seconds.
std::string PreviewFrameInfoText(int32_t width, int32_t height, long double frameRate,
                                 int64_t frame);

class TFilterPreviewForm : public TForm {
  public:
    TFilterPreviewForm(TComponent* owner, TMainSettings& settings);
    ~TFilterPreviewForm() override;

    TMPEGEncodeJob_Source* FSource = nullptr;

    TPanel* PreviewPanel;
    TPopupMenu* PopupMenu1;
    TMenuItem *N1, *N2, *N3, *N4, *N6, *C1;
    TDXPaintBox* ResultVideoBox;
    TLabel* DoubleClickLabel;
    TLabel* FrameInfoLabel;
    TScrollBar* VideoScrollBar;
    TButton* OKButton;
    TButton* CancelButton;
    TJogCommandProcessor* JogCommandProcessor;

    // Opens fileName (empty: the job's own video through its source range) and prepares the
    // dialog's pictures and filters. Raises EVideoError "Invalid video source" when the file does
    // not open; the previous preview then stays.
    void OpenPreviewSource(const std::string& fileName = std::string());
    // Applies the zoom choice to the window (nothing without a reader). A dialog that shows
    // something over the paint box places it again after the fit.
    virtual void FitPreview();
    // Shows the current frame again with the current settings (nothing without a reader or
    // while the update counter is raised).
    void Redraw();

    TVideoReader* PreviewReader() const { return reader_.get(); }
    // The picture on show: the reader's frame size, 24 bits, black when a source opens.
    TDIB& ResultPicture() { return resultPicture_; }
    int32_t ZoomChoice() const { return zoomChoice_; }
    int32_t UpdateCount() const { return updateCount_; }
    // True when frames come through the job's user-pattern inverse telecine.
    bool InverseTelecineActive() const { return inverseTelecine_; }
    TMainSettings& Settings() { return settings_; }

    // Common handlers, bound by the constructor; public so tests can drive them as events do.
    void FormShow(TObject* sender);
    void JogCommandProcessorDisplayFrame(TObject* sender);
    void VideoScrollBarChange(TObject* sender);
    void FormMouseWheel(TObject* sender, TShiftState shift, int wheelDelta, TPoint mousePos,
                        bool& handled);
    void N1Click(TObject* sender);
    void C1Click(TObject* sender);
    void VideoDblClick(TObject* sender);
    // Enter clicks OK and Escape clicks Cancel; bound to the dialog's edits and buttons.
    void EditKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void BindEditKeys(TWinControl& control);

    // The zoom view beside the preview, made on the first check of its box.
    TMPEGConfig_ZoomWindowForm* ZoomView() const { return zoomView_; }
    void EnableZoomWindowClick(TCheckBox& checkBox);
    void ZoomViewRefresh();

  protected:
    // Raises the update counter for its lifetime.
    class UpdateGuard {
      public:
        explicit UpdateGuard(TFilterPreviewForm& form) : form_(form) { ++form_.updateCount_; }
        ~UpdateGuard() { --form_.updateCount_; }
        UpdateGuard(const UpdateGuard&) = delete;
        UpdateGuard& operator=(const UpdateGuard&) = delete;

      private:
        TFilterPreviewForm& form_;
    };

    // Ties a setting's scroll bar and spin edit together: whichever the user moves sets the
    // other (under the update counter), after playback stops; then `changed` runs. Nothing
    // happens while the update counter is up.
    void BindSettingPair(TScrollBar* bar, TQySpinEdit* edit, std::function<void()> changed);
    // Copies the job's settings into the controls (the update counter is raised).
    virtual void LoadControls() {}
    // The reader of the job's own video: through the job's source range, with inverseTelecine
    // set when frames come through the job's user-pattern inverse telecine. The source range
    // dialog opens the whole file instead.
    virtual std::unique_ptr<TVideoReader> CreateJobVideoReader(bool& inverseTelecine);
    // A source has just opened: build the dialog's filters and pictures.
    virtual void PreviewSourceOpened() {}
    // Reads the current frame, processes and paints it. The default reads it into the result
    // picture and paints it unprocessed.
    virtual void ShowCurrentFrame();
    // The picture size the information line names.
    virtual void DisplayedSize(int32_t& width, int32_t& height) const;
    // Dialogs that step frames themselves (the wheel) say so before the move.
    virtual void BeforeWheelStep() {}

    // Reads frame into picture through the inverse telecine when active; false when unreadable.
    bool ReadPreviewFrame(int64_t frame, TDIB& picture);
    // Paints the result picture, refreshes the zoom view and the information line.
    void PaintResult();
    void RefreshFrameInfo();
    // Moves one frame (+1 / -1), as the wheel does.
    void StepFrame(int delta);
    int32_t updateCount_ = 0;

  private:
    void BuildCommonControls();
    void FreeZoomView();

    TMainSettings& settings_;
    std::unique_ptr<TVideoReader> reader_;
    TDIB resultPicture_;
    int32_t zoomChoice_ = 0;
    bool inverseTelecine_ = false;
    TMPEGConfig_ZoomWindowForm* zoomView_ = nullptr;
};
