// Open and save dialogs with room for the program's own option panels below (and optionally to
// the right of) the standard file controls.
//
// The dialog window is a form whose top part is a non-native file dialog (the standard
// controls); when the window shows, it grows by the panels' extra size without moving and the
// panels are attached below and to the right of the standard controls. When it hides (closed,
// accepted or cancelled) the panels are hidden and detached again: they belong to whoever made
// them and outlive each run. A panel owned by the dialog is forgotten when it is freed.
//
// Execute follows the widgets layer's rules: a queued AnswerNextFileDialog answer runs while the
// window is shown (non-modally, panels attached), and its result is Execute's; otherwise the
// window runs modally (Application->AnswerNextModal reaches it) and, unattended without an
// answer, Execute returns false at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"

class QFileDialog;
class TOpenCustomExtDialog;

class TCustomExtDialogWindow : public TForm {
  public:
    // The window keeps a reference to the dialog, which must outlive it.
    TCustomExtDialogWindow(TComponent* owner, TOpenCustomExtDialog& dialog);
    ~TCustomExtDialogWindow() override;

    // Where the standard controls lie, in client coordinates.
    TRect StandardRect() const { return standard_; }
    // The file type the list shows (from 1), and picking one as the user does: the dialog hears
    // its type change.
    int FilterIndex() const;
    void SelectFilterIndex(int index);
    // Puts the name into the name box and presses the accept button, as the user does (the
    // overwrite question included); the modal loop then ends with OK.
    void AcceptFileName(const std::string& name);
    std::vector<std::string> SelectedFiles() const;

    void DoShow() override;
    void DoHide() override;
    void Resize() override;
    // Escape from a panel closes the whole dialog.
    void KeyDown(WORD& key, TShiftState shift) override;

  private:
    TOpenCustomExtDialog& dialog_;
    QFileDialog* files_ = nullptr;
    std::vector<std::string> filters_;
    TRect standard_;
};

class TOpenCustomExtDialog : public TOpenDialog {
  public:
    explicit TOpenCustomExtDialog(TComponent* owner);
    ~TOpenCustomExtDialog() override;

    bool Execute() override;

    TWinControl* BottomPanel() const { return bottomPanel_; }
    void SetBottomPanel(TWinControl* panel) { bottomPanel_ = panel; }
    // Extra height; 0 takes the panel's height. Negative values are stored as 0.
    int BottomSize() const { return bottomSize_; }
    void SetBottomSize(int value) { bottomSize_ = value < 0 ? 0 : value; }
    // Gap above the bottom panel, added to a non-zero extra height.
    int BottomMargin() const { return bottomMargin_; }
    void SetBottomMargin(int value) { bottomMargin_ = value; }
    TAnchors BottomAnchors() const { return bottomAnchors_; }
    void SetBottomAnchors(TAnchors anchors) { bottomAnchors_ = anchors; }
    TWinControl* RightPanel() const { return rightPanel_; }
    void SetRightPanel(TWinControl* panel) { rightPanel_ = panel; }
    int RightSize() const { return rightSize_; }
    void SetRightSize(int value) { rightSize_ = value < 0 ? 0 : value; }
    TAnchors RightAnchors() const { return rightAnchors_; }
    void SetRightAnchors(TAnchors anchors) { rightAnchors_ = anchors; }

    // Closes the running dialog as its close box does (the run ends cancelled).
    void CloseDialog();
    // The running dialog's window, or nil.
    TCustomExtDialogWindow* DialogWindow() const { return window_.get(); }
    // The window showing this dialog's panels now (Execute's or another), or nil.
    TCustomExtDialogWindow* ShownWindow() const { return shownWindow_; }
    // A window bound to this dialog, not shown: Execute runs one, the screenshots render one.
    std::unique_ptr<TCustomExtDialogWindow> CreateDialogWindow();
    // The initial window and client rectangles, remembered at the first show.
    bool HasBeenShown() const { return shown_; }

    TNotifyEvent OnShow;
    TNotifyEvent OnClose;
    TNotifyEvent OnTypeChange;

  protected:
    void Notification(TComponent* component, TOperation operation) override;
    // The window's events; derived dialogs extend them.
    virtual void DoShow(TCustomExtDialogWindow& window);
    virtual void DoClose(TCustomExtDialogWindow& window);
    virtual void DoTypeChange();
    void DoResize(TCustomExtDialogWindow& window);

  private:
    friend class TCustomExtDialogWindow;
    TWinControl* bottomPanel_ = nullptr;
    int bottomSize_ = 0;
    int bottomMargin_ = 0;
    TAnchors bottomAnchors_ = akLeft | akTop;
    TWinControl* rightPanel_ = nullptr;
    int rightSize_ = 0;
    TAnchors rightAnchors_ = akLeft | akTop;
    std::unique_ptr<TCustomExtDialogWindow> window_;
    TCustomExtDialogWindow* shownWindow_ = nullptr;
    bool shown_ = false;
    TRect initialWindow_;
    TRect initialClient_;
};

// Runs as a save dialog; nothing of its own.
class TSaveCustomExtDialog : public TOpenCustomExtDialog {
  public:
    explicit TSaveCustomExtDialog(TComponent* owner) : TOpenCustomExtDialog(owner) { save_ = true; }
};
