// Forms, the application object and the screen.
//
// A form is a top-level window. Show and Hide show it modelessly; ShowModal shows it over every
// other window and runs a message loop until ModalResult turns non-zero (Close sets mrCancel;
// Enter presses the Default button, Escape the Cancel button), then hides it and returns the
// result. Timers fire inside that loop and inside ProcessMessages, which may be re-entered.
//
// Application is created on first use (a QApplication with the offscreen platform when neither
// DISPLAY nor WAYLAND_DISPLAY is set and QT_QPA_PLATFORM names none; it then runs unattended:
// message boxes print and take their default answer). It installs the synchroniser through which
// TThread::Synchronize runs methods on the interface thread.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Controls.h"

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter, poOwnerFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TBiDiMode { bdLeftToRight, bdRightToLeft };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
// Files dropped from the desktop, as local paths in the order the desktop gave them.
using TDropFilesEvent = std::function<void(TObject* Sender, const std::vector<std::string>& Files)>;

// The platform's window placement record (44 bytes).
struct WINDOWPLACEMENT {
    uint32_t length = 44;
    uint32_t flags = 0;
    uint32_t showCmd = 1;
    TPoint ptMinPosition{-1, -1};
    TPoint ptMaxPosition{-1, -1};
    TRect rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);
inline constexpr uint32_t SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3;

class TButton;

class TForm : public TWinControl {
  public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    void SetCaption(std::string caption) override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetClientWidth(int value) override;
    void SetClientHeight(int value) override;
    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool visible) override;

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState state);
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool value) { keyPreview_ = value; }
    TBiDiMode BiDiMode() const { return biDiMode_; }
    void SetBiDiMode(TBiDiMode mode);

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result) { modalResult_ = result; }
    // Runs the modal loop; raises EInvalidOperation for a form already visible. Unattended,
    // without a queued answer, the form is not shown and the result is mrCancel.
    TModalResult ShowModal();
    bool Modal() const { return modalDepth_ > 0; }
    // Asks OnCloseQuery and OnClose; a modal form ends its loop with mrCancel.
    void Close();
    // Puts a visible form above the other windows and gives it the desktop's focus.
    void BringToForeground();
    bool CloseQuery();

    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* control);
    // The visible, enabled buttons on the form marked Default or Cancel (the first found).
    TButton* DefaultButton() const;
    TButton* CancelButton() const;

    TCanvas& Canvas() { return canvas_; }
    // Frame sizes around the client area (0 until the window system adds a frame).
    int BorderWidth() const;
    int BorderHeight() const;
    void GetWindowPlacement(WINDOWPLACEMENT& placement) const;
    void SetWindowPlacement(const WINDOWPLACEMENT& placement);

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnPaint;
    TNotifyEvent OnDestroy;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // While on, files dragged from the desktop over the form (or a control on it that takes no
    // drops itself) may be dropped, and OnDropFiles hears them; a drag carrying no local file is
    // refused.
    bool AcceptFiles() const { return dropFilter_ != nullptr; }
    void SetAcceptFiles(bool value);
    TDropFilesEvent OnDropFiles;

    // Handles Enter and Escape for the focused control: true when a button was pressed.
    bool DialogKey(WORD key, TWinControl* focused);
    // Called when the window system shows the form, before OnShow; forms extend it.
    virtual void DoShow();
    virtual void DoHide();
    void Paint(TCanvas& canvas) override;
    // Closing from the window system (the title bar's close box).
    void CloseFromWindow(bool& accept);
    void SyncFromWindow();

  protected:
    void FontChanged() override;

  private:
    void PlaceForShow();
    TFormBorderStyle borderStyle_ = bsSizeable;
    TPosition position_ = poDesigned;
    TWindowState windowState_ = wsNormal;
    TBiDiMode biDiMode_ = bdLeftToRight;
    bool keyPreview_ = false;
    TModalResult modalResult_ = mrNone;
    int modalDepth_ = 0;
    TWinControl* activeControl_ = nullptr;
    TCanvas canvas_;
    TRect normalBounds_;
    // The window system's frame around the client area.
    int frameLeft_ = 0, frameTop_ = 0, frameWidth_ = 0, frameHeight_ = 0;
    std::unique_ptr<QObject> dropFilter_;
};

// Screen geometry. Tests may replace what the window system reports.
class TScreen {
  public:
    TScreen() { messageFont_.SetSize(9); }
    int Width() const;
    int Height() const;
    TRect DesktopRect() const;
    // The desktop less the panels the window system reserves (its "available geometry").
    TRect AvailableRect() const;
    void SetGeometryForTesting(const TRect& desktop, const TRect& available);
    void ClearGeometryForTesting();
    TForm* ActiveForm() const;
    const std::vector<TForm*>& Forms() const { return forms_; }
    // Font of the system's message boxes.
    const TFont& MessageFont() const { return messageFont_; }

  private:
    friend class TForm;
    std::vector<TForm*> forms_;
    bool overridden_ = false;
    TRect desktop_;
    TRect available_;
    TFont messageFont_;
};

class TApplication {
  public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    const std::string& Title() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }
    TForm* MainForm() const { return mainForm_; }
    // The first form made with CreateForm becomes the main form.
    template <typename T>
    T* CreateForm() {
        T* form = new T(nullptr);
        if (!mainForm_) mainForm_ = form;
        return form;
    }
    void SetMainForm(TForm* form) { mainForm_ = form; }
    // Shows the main form and runs the message loop until it closes or Terminate is called.
    void Run();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Handles the messages waiting, timers included; re-entrant.
    void ProcessMessages();
    // Waits for the next message and handles it.
    void HandleMessage();
    bool Unattended() const { return unattended_; }
    void SetUnattended(bool value) { unattended_ = value; }
    // How long a hint stays up, in milliseconds, for hints set from now on; -1: the widget
    // library's own time, which grows with the text.
    int HintHidePause() const { return hintHidePause_; }
    void SetHintHidePause(int milliseconds) { hintHidePause_ = milliseconds; }

    // Shows the current exception (call inside a catch block): the silent EAbort shows nothing;
    // otherwise OnException when set, else the error box with the message (a full stop added
    // when it ends without one), captioned with the title.
    void HandleException(TObject* sender);
    std::function<void(TObject* Sender, const std::exception& E)> OnException;
    void ShowException(const std::string& message);

    // Whether one of the application's windows has the desktop's focus. OnActivate fires when
    // the application gains it, OnDeactivate when it loses it (another program's window came
    // forward, or the last window was minimised or hidden).
    bool Active() const;
    std::function<void()> OnActivate;
    std::function<void()> OnDeactivate;

    // Help requests: OnHelp hears each with its command (HELP_CONTEXT with the topic number,
    // HELP_CONTENTS with 0) when it is set; without it nothing happens.
    std::function<void(uint16_t command, int32_t data)> OnHelp;
    void HelpContext(int32_t context);
    void HelpCommand(uint16_t command, int32_t data);

    // ---- hooks for tests and unattended runs ----
    // One-shot answers for the next modal forms, used in order: each runs once its form is
    // shown and inside its loop (it usually clicks a button). With none queued and
    // FailUnansweredModal set, ShowModal raises EInvalidOperation instead of waiting forever.
    void AnswerNextModal(std::function<void(TForm&)> answer);
    size_t PendingModalAnswers() const { return modalAnswers_.size(); }
    void ClearModalAnswers() { modalAnswers_.clear(); }
    void SetFailUnansweredModal(bool value) { failUnansweredModal_ = value; }
    // Called with each MessageBeep type instead of sounding it.
    std::function<void(uint32_t type)> OnBeep;

    // For ShowModal.
    bool TakeModalAnswer(std::function<void(TForm&)>& answer);
    bool FailUnansweredModal() const { return failUnansweredModal_; }

  private:
    std::string title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool unattended_ = false;
    int hintHidePause_ = -1;
    bool failUnansweredModal_ = false;
    std::deque<std::function<void(TForm&)>> modalAnswers_;
};

// The process's application and screen, made on first use.
struct TApplicationHandle {
    TApplication* operator->() const;
    TApplication& operator*() const { return *operator->(); }
};
struct TScreenHandle {
    TScreen* operator->() const;
};
extern const TApplicationHandle Application;
extern const TScreenHandle Screen;

// The commands of help requests.
inline constexpr uint16_t HELP_CONTEXT = 1, HELP_CONTENTS = 3;

// The hourglass over every window of the program for as long as the object lives; the pointer
// shown before comes back when it ends, however its scope is left (an exception included).
// They nest: the hourglass stays until the last one ends. Interface thread only.
class TWaitCursor {
  public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
    // Whether any is alive.
    static bool Shown();
};

// System sounds.
inline constexpr uint32_t MB_OK = 0x0, MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20,
                          MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40;
void MessageBeep(uint32_t type);
