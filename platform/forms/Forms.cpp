/*
 * Wraps top-level Qt windows as forms, with the application object that pumps messages and the
 * screen object that reports geometry and lists the live forms. A form keeps its outer bounds,
 * frame included, while Qt is given client sizes; SetBounds pushes bounds to the window and
 * SyncFromWindow brings them back along with the measured frame. Closing goes through OnCloseQuery
 * and then OnClose, either at once for a modeless form or inside the ShowModal loop for a modal
 * one. The application and screen are made on first use through the handles, and the Qt
 * application must exist before any screen query.
 */
#include "platform/forms/Forms.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsLocal.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/Thread.h"

using namespace forms_local;

namespace {

PaintWidget* NewFormWidget() {
    auto* widget = new PaintWidget(false);
    widget->setWindowFlag(Qt::Window, true);
    widget->setAutoFillBackground(true);
    return widget;
}

// Searches depth first in control order and returns the first match, or null. A hidden or disabled
// container is skipped together with everything inside it, and a button that does not match is not
// searched for children.
TButton* FindButton(const TWinControl* root, bool wantDefault) {
    for (int i = 0; i < root->ControlCount(); ++i) {
        TControl* c = root->Controls(i);
        if (!c->Visible() || !c->Enabled()) continue;
        if (auto* button = dynamic_cast<TButton*>(c)) {
            if (wantDefault ? button->Default() : button->Cancel()) return button;
        } else if (auto* win = dynamic_cast<TWinControl*>(c)) {
            if (TButton* found = FindButton(win, wantDefault)) return found;
        }
    }
    return nullptr;
}

// Returns the first leaf control that takes tab stops, in control order. A container with children
// is never returned itself: when nothing inside it qualifies, the search moves on to its next
// sibling.
TWinControl* FirstFocusable(const TWinControl* root) {
    for (int i = 0; i < root->ControlCount(); ++i) {
        auto* win = dynamic_cast<TWinControl*>(root->Controls(i));
        if (!win || !win->Visible() || !win->Enabled()) continue;
        if (win->ControlCount() > 0) {
            if (TWinControl* inner = FirstFocusable(win)) return inner;
        } else if (win->TabStop()) {
            return win;
        }
    }
    return nullptr;
}

}  // namespace

// ---- TForm ------------------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TWinControl(owner, NewFormWidget()) {
    // The cast relies on NewFormWidget having made the widget. The widget keeps plain pointers to
    // this form and to its canvas.
    auto* widget = static_cast<PaintWidget*>(Widget());
    widget->control = this;
    widget->canvas = &canvas_;
    SetColor(clBtnFace);
    // The style comes before the bounds because SetBounds reads it to choose between a fixed and a
    // resizable window.
    SetBorderStyle(bsSizeable);
    SetBounds(0, 0, 320, 240);
    canvas_.Font.Assign(Font());
    RegisterForm(this);
    Screen->forms_.push_back(this);
}

// Runs OnDestroy while the form is still registered and listed on the screen, then takes it off
// both lists. Clearing the main form here also ends the loop in Run. DestroyComponents runs in the
// destructor body, so the members of TForm, such as the canvas, still exist at that point.
TForm::~TForm() {
    BeginDestroy();
    if (OnDestroy) Guarded(this, [this] { OnDestroy(this); });
    if (Application->MainForm() == this) Application->SetMainForm(nullptr);
    UnregisterForm(this);
    auto& forms = Screen->forms_;
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    DestroyComponents();
}

void TForm::SetCaption(std::string caption) {
    TControl::SetCaption(caption);
    Widget()->setWindowTitle(Q(caption));
}

// Width and Height are outer sizes, so the frame is subtracted. With a width of 642 and a frame 2
// wide the client width is 640; before a frame has been measured the two are equal.
int TForm::ClientWidth() const { return Width() - frameWidth_; }
int TForm::ClientHeight() const { return Height() - frameHeight_; }
void TForm::SetClientWidth(int value) { SetBounds(Left(), Top(), value + frameWidth_, Height()); }
void TForm::SetClientHeight(int value) { SetBounds(Left(), Top(), Width(), value + frameHeight_); }
int TForm::BorderWidth() const { return frameWidth_; }
int TForm::BorderHeight() const { return frameHeight_; }

// Takes outer sizes. A limit of 0 means no limit, and the maximum is applied after the minimum, so
// it wins a conflict: a minimum of 200 with a maximum of 150 gives 150.
void TForm::SetBounds(int left, int top, int width, int height) {
    const TSizeConstraints& limits = Constraints();
    if (limits.MinWidth > 0) width = std::max(width, limits.MinWidth);
    if (limits.MinHeight > 0) height = std::max(height, limits.MinHeight);
    if (limits.MaxWidth > 0) width = std::min(width, limits.MaxWidth);
    if (limits.MaxHeight > 0) height = std::min(height, limits.MaxHeight);
    // Comes after the limits so that the client size passed to Qt below cannot turn negative.
    width = std::max(width, frameWidth_);
    height = std::max(height, frameHeight_);
    const bool resized = width != Width() || height != Height();
    StoreBounds(Bounds(left, top, width, height));
    // Only bounds set in the normal state are remembered, which gives a maximised or minimised
    // form something to return to.
    if (windowState_ == wsNormal) normalBounds_ = BoundsRect();
    QWidget* w = Widget();
    const QSize client(width - frameWidth_, height - frameHeight_);
    // These styles forbid resizing by the user, so the size is pinned as both minimum and maximum.
    // SetBorderStyle lifts that pin when the style changes to a resizable one.
    if (borderStyle_ == bsDialog || borderStyle_ == bsSingle || borderStyle_ == bsToolWindow)
        w->setFixedSize(client);
    else
        w->resize(client);
    w->move(left, top);  // a window's position is its frame's
    AlignControls();
    if (resized) Resize();
}

// Adopts what the window system did to the window, including its frame. A client area of 640 by
// 480 inside a frame of 642 by 510 gives a frame width of 2 and a frame height of 30. The frame
// sizes are updated even when the bounds turn out to be unchanged.
void TForm::SyncFromWindow() {
    QWidget* w = Widget();
    // A hidden window is ignored, so the frame sizes measured last stay in use.
    if (!w->isVisible()) return;
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    frameLeft_ = client.left() - frame.left();
    frameTop_ = client.top() - frame.top();
    frameWidth_ = frame.width() - client.width();
    frameHeight_ = frame.height() - client.height();
    const TRect bounds = Bounds(frame.left(), frame.top(), frame.width(), frame.height());
    // Stops here when the bounds are already stored, so such a report causes no realignment and no
    // Resize.
    if (bounds == BoundsRect()) return;
    const bool resized = bounds.Width() != Width() || bounds.Height() != Height();
    StoreBounds(bounds);
    // Qt's own state is checked too, as the user can maximise or minimise the window without
    // windowState_ changing; that size must not replace the one to restore.
    if (windowState_ == wsNormal && !w->isMaximized() && !w->isMinimized()) normalBounds_ = bounds;
    AlignControls();
    if (resized) Resize();
}

// Replaces the whole set of window flags for the style. For example, bsSingle gets a minimise
// button but no maximise button, while bsSizeable gets both.
void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    QWidget* w = Widget();
    // Read before setWindowFlags, which hides the window; without the show at the end, a visible
    // form would vanish on a change of style.
    const bool wasVisible = w->isVisible();
    Qt::WindowFlags flags =
        Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    switch (style) {
        case bsNone:
            flags = Qt::Window | Qt::FramelessWindowHint;
            break;
        case bsDialog:
            flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
            break;
        case bsToolWindow:
        case bsSizeToolWin:
            flags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
            break;
        case bsSingle:
            flags |= Qt::WindowMinimizeButtonHint;
            break;
        case bsSizeable:
            flags |= Qt::WindowMinMaxButtonsHint;
            break;
    }
    w->setWindowFlags(flags);
    // Removes the size limits that setFixedSize may have left from an earlier style. The fixed
    // styles get theirs in SetBounds, not here.
    if (style == bsSizeable || style == bsSizeToolWin || style == bsNone) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (wasVisible) w->show();
}

// For a hidden form this only records the state, and SetVisible applies it when the form is shown.
// Going back to normal on a visible form also reapplies the remembered normal bounds.
void TForm::SetWindowState(TWindowState state) {
    windowState_ = state;
    QWidget* w = Widget();
    if (!w->isVisible()) return;
    w->setWindowState(state == wsMaximized   ? Qt::WindowMaximized
                      : state == wsMinimized ? Qt::WindowMinimized
                                             : Qt::WindowNoState);
    if (state == wsNormal)
        SetBounds(normalBounds_.Left, normalBounds_.Top, normalBounds_.Width(),
                  normalBounds_.Height());
}

void TForm::SetBiDiMode(TBiDiMode mode) {
    biDiMode_ = mode;
    Widget()->setLayoutDirection(mode == bdRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

// Keeps the canvas font equal to the form's font, so a font assigned directly to the canvas is
// overwritten at the next change.
void TForm::FontChanged() {
    TWinControl::FontChanged();
    canvas_.Font.Assign(Font());
}

// Moves the form according to its position setting without changing the requested size. poDesigned
// and poDefault leave the bounds alone.
void TForm::PlaceForShow() {
    const TForm* over = nullptr;
    if (position_ == poMainFormCenter || position_ == poOwnerFormCenter) {
        // An owner that is not a form falls back to the main form. If that is missing, hidden or
        // this form itself, the form is centred on the screen instead.
        over = position_ == poOwnerFormCenter ? dynamic_cast<const TForm*>(Owner()) : nullptr;
        if (!over) over = Application->MainForm();
        if (over == this || (over && !over->Visible())) over = nullptr;
    }
    if (over) {
        // Centres by half the difference in size: over a form at left 100 and 800 wide, a form 300
        // wide goes to 100 + 250 = 350. A larger form gets a negative offset and overhangs evenly.
        SetBounds(over->Left() + (over->Width() - Width()) / 2,
                  over->Top() + (over->Height() - Height()) / 2, Width(), Height());
    } else if (position_ == poScreenCenter || position_ == poMainFormCenter ||
               position_ == poOwnerFormCenter) {
        SetBounds((Screen->Width() - Width()) / 2, (Screen->Height() - Height()) / 2, Width(),
                  Height());
    }
}

// Works from the state of the Qt window rather than the stored flag, since the two can differ:
// CloseFromWindow clears the flag while the window is still up.
void TForm::SetVisible(bool visible) {
    QWidget* w = Widget();
    if (visible == w->isVisible()) {
        TControl::SetVisible(visible);
        return;
    }
    if (visible) {
        // Placed before the window is shown, so that it does not appear elsewhere first and then
        // jump.
        PlaceForShow();
        TControl::SetVisible(true);
        if (windowState_ == wsMaximized)
            w->showMaximized();
        else if (windowState_ == wsMinimized)
            w->showMinimized();
        else
            w->show();
        // The offscreen platform has no stacking order to change.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
        w->activateWindow();
        // The control chosen with SetActiveControl has priority; otherwise the first focusable one
        // is used.
        TWinControl* focus = activeControl_ ? activeControl_ : FirstFocusable(this);
        if (focus && focus->CanFocus()) focus->Widget()->setFocus(Qt::ActiveWindowFocusReason);
    } else {
        TControl::SetVisible(false);
        w->hide();
    }
}

void TForm::BringToForeground() {
    QWidget* w = Widget();
    if (!w->isVisible()) return;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
    w->activateWindow();
}

void TForm::DoShow() {
    if (OnShow) OnShow(this);
}

void TForm::DoHide() {
    if (OnHide) OnHide(this);
}

void TForm::Paint(TCanvas&) {
    if (OnPaint) OnPaint(this);
}

// On a hidden form the control is only remembered, and SetVisible focuses it later. The pointer is
// stored even when the control cannot take the focus now.
void TForm::SetActiveControl(TWinControl* control) {
    activeControl_ = control;
    if (control && Widget()->isVisible() && control->CanFocus() && !control->Focused())
        control->Widget()->setFocus(Qt::OtherFocusReason);
}

TButton* TForm::DefaultButton() const { return FindButton(this, true); }
TButton* TForm::CancelButton() const { return FindButton(this, false); }

// Escape ignores the focused control and looks only for a Cancel button. False means that no
// button was pressed, which leaves the key to the caller.
bool TForm::DialogKey(WORD key, TWinControl* focused) {
    TButton* button = nullptr;
    if (key == VK_RETURN) {
        // A focused button takes Enter itself; otherwise the default button does.
        button = dynamic_cast<TButton*>(focused);
        if (!button) button = DefaultButton();
    } else if (key == VK_ESCAPE) {
        button = CancelButton();
    }
    if (!button) return false;
    button->Click();
    return true;
}

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close() {
    // Only the result is set; the loop in ShowModal then asks OnCloseQuery and OnClose. Asking
    // here as well would ask twice.
    if (Modal()) {
        modalResult_ = mrCancel;
        return;
    }
    bool accept = true;
    CloseFromWindow(accept);
    // CloseFromWindow clears the visible flag but leaves the window itself to its caller, so it is
    // hidden here. In the caFree case the form still exists at this point, because its deletion
    // waits for a later pass of the event loop.
    if (accept && Widget()->isVisible()) SetVisible(false);
}

// On return, accept tells the caller whether the window may go away. It stays false when
// OnCloseQuery refuses, for caNone and for caMinimize, which keeps the window but minimises it.
void TForm::CloseFromWindow(bool& accept) {
    if (Modal()) {
        // The modal loop hides the form once OnCloseQuery and OnClose agree.
        modalResult_ = mrCancel;
        accept = false;
        return;
    }
    accept = false;
    if (!CloseQuery()) return;
    // The main form defaults to caFree and other forms to caHide; OnClose may change either. If it
    // chooses caHide for the main form, Terminate is not called and Run continues.
    TCloseAction action = Application->MainForm() == this ? caFree : caHide;
    if (OnClose) OnClose(this, action);
    switch (action) {
        case caNone:
            return;
        case caMinimize:
            SetWindowState(wsMinimized);
            return;
        case caHide:
            accept = true;
            TControl::SetVisible(false);
            return;
        case caFree:
            accept = true;
            TControl::SetVisible(false);
            // The main form is not deleted here: Terminate sets the flag that ends Run.
            if (Application->MainForm() == this) {
                Application->Terminate();
            } else {
                // Freed once the current event is done with it.
                QPointer<QWidget> alive(Widget());
                TForm* self = this;
                QTimer::singleShot(0, qApp, [alive, self] {
                    if (alive) delete self;
                });
            }
            return;
    }
}

// Runs a nested message loop until a non-zero result is set and the close handlers agree to it.
// The form is hidden afterwards but not deleted, whatever action OnClose picks.
TModalResult TForm::ShowModal() {
    if (Visible() && Widget()->isVisible())
        throw EInvalidOperation("Cannot make a visible window modal");
    std::function<void(TForm&)> answer;
    // Taken after the visibility check, so a call that raises there uses up no answer. A queued
    // answer comes first, then FailUnansweredModal, then the unattended default.
    const bool answered = Application->TakeModalAnswer(answer);
    if (!answered && Application->FailUnansweredModal())
        throw EInvalidOperation(Format("No answer for the modal window \"%s\"", {Caption()}));
    if (!answered && Application->Unattended()) {
        // Nobody is there to answer.
        modalResult_ = mrCancel;
        return modalResult_;
    }
    // Cleared before the form is shown, so that a result set while showing, or by the queued
    // answer, is kept and ends the loop.
    modalResult_ = mrNone;
    ++modalDepth_;
    QWidget* w = Widget();
    // Set while the window is hidden, because Qt ignores a change of modality on a visible one.
    w->setWindowModality(Qt::ApplicationModal);
    // Undoes the modal state when the scope ends, including when an exception leaves the loop. The
    // depth drops last, so Modal() is still true while the window is being hidden.
    struct Restore {
        TForm* form;
        ~Restore() {
            form->Widget()->hide();
            form->TControl::SetVisible(false);
            form->Widget()->setWindowModality(Qt::NonModal);
            --form->modalDepth_;
        }
    } restore{this};
    SetVisible(true);
    if (answered) answer(*this);
    for (;;) {
        // Messages are awaited only while there is no result. With mrOk set by a button, the loop
        // goes straight to the close questions, and if both agree, mrOk is returned.
        if (modalResult_ == mrNone) {
            if (Application->Terminated())
                modalResult_ = mrCancel;
            else
                Application->HandleMessage();
        }
        if (modalResult_ == mrNone) continue;
        // Closing may still be refused.
        TCloseAction action = caHide;
        if (!CloseQuery())
            action = caNone;
        else if (OnClose)
            OnClose(this, action);
        if (action != caNone) break;
        // A refusal discards the result, so the form stays open and waits for a new one.
        modalResult_ = mrNone;
    }
    return modalResult_;
}

// Resets the record first, so the fields not filled here hold their defaults. A maximised form
// reports SW_SHOWMAXIMIZED together with the bounds it would return to, not its present ones.
void TForm::GetWindowPlacement(WINDOWPLACEMENT& placement) const {
    placement = WINDOWPLACEMENT{};
    placement.showCmd = windowState_ == wsMaximized   ? SW_SHOWMAXIMIZED
                        : windowState_ == wsMinimized ? SW_SHOWMINIMIZED
                                                      : SW_SHOWNORMAL;
    placement.rcNormalPosition = windowState_ == wsNormal ? BoundsRect() : normalBounds_;
}

void TForm::SetWindowPlacement(const WINDOWPLACEMENT& placement) {
    const TRect& r = placement.rcNormalPosition;
    const TWindowState state = placement.showCmd == SW_SHOWMAXIMIZED   ? wsMaximized
                               : placement.showCmd == SW_SHOWMINIMIZED ? wsMinimized
                                                                       : wsNormal;
    // The normal state comes first so that the rectangle is applied as the normal size; the
    // requested state follows last, once the bounds are in place.
    if (windowState_ != wsNormal) SetWindowState(wsNormal);
    SetBounds(r.Left, r.Top, r.Width(), r.Height());
    // Keeps the rectangle as given, since SetBounds may have stored one adjusted to the size
    // constraints.
    normalBounds_ = r;
    SetWindowState(state);
}

// ---- TScreen ----------------------------------------------------------------------------------

namespace {

TRect ToRect(const QRect& r) { return Bounds(r.x(), r.y(), r.width(), r.height()); }

}  // namespace

TRect TScreen::DesktopRect() const {
    if (overridden_) return desktop_;
    // Called only for its effect: it makes the Qt application, without which there is no primary
    // screen to ask.
    Application.operator->();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, a desktop of 1024 by 768 is assumed, so centring still has a size to work
    // with.
    return screen ? ToRect(screen->geometry()) : Bounds(0, 0, 1024, 768);
}

TRect TScreen::AvailableRect() const {
    if (overridden_) return available_;
    Application.operator->();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToRect(screen->availableGeometry()) : DesktopRect();
}

int TScreen::Width() const { return DesktopRect().Width(); }
int TScreen::Height() const { return DesktopRect().Height(); }

void TScreen::SetGeometryForTesting(const TRect& desktop, const TRect& available) {
    overridden_ = true;
    desktop_ = desktop;
    available_ = available;
}

void TScreen::ClearGeometryForTesting() { overridden_ = false; }

bool TApplication::Active() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Returns null when no window of the program is active, or when the active one is not a form.
TForm* TScreen::ActiveForm() const {
    const QWidget* active = QApplication::activeWindow();
    for (TForm* form : forms_)
        if (form->Widget() == active) return form;
    return nullptr;
}

// ---- TApplication -----------------------------------------------------------------------------

namespace {

// QApplication keeps a reference to the argument count and uses the argument array for its whole
// life, so these have static storage.
int gArgc = 1;
char gArg0[] = "vidrune";
char* gArgv[] = {gArg0, nullptr};

}  // namespace

TApplication::TApplication() {
    // A variable that is set but empty counts as present here, since only a missing one gives
    // null.
    const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
                           !std::getenv("QT_QPA_PLATFORM");
    if (noDisplay) {
        // Without a display the program runs unattended on Qt's offscreen platform.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unattended_ = true;
    }
    if (!QApplication::instance()) new QApplication(gArgc, gArgv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(TFont().ToQFont());
    // Hiding the last window must not make Qt quit; the end of the program is decided by Terminate
    // and the main form.
    QApplication::setQuitOnLastWindowClosed(false);
    title_ = QApplication::applicationName().toStdString();
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                     [this](Qt::ApplicationState state) {
                         const std::function<void()>& handler =
                             state == Qt::ApplicationActive ? OnActivate : OnDeactivate;
                         if (!handler) return;
                         // Exceptions are handled here because Qt does not support throwing out of
                         // a slot into its event loop.
                         try {
                             handler();
                         } catch (...) {
                             HandleException(nullptr);
                         }
                     });
    TThread::SetSynchronizer([](const std::function<void()>& method) {
        // On the interface thread the method runs directly. Queuing it and then waiting would
        // block the very thread that has to run it.
        if (QThread::currentThread() == qApp->thread()) {
            method();
            return;
        }
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        QMetaObject::invokeMethod(
            qApp,
            [&method, &done] {
                try {
                    method();
                    done.set_value();
                } catch (...) {
                    done.set_exception(std::current_exception());
                }
            },
            Qt::QueuedConnection);
        // Also rethrows, in the calling thread, an exception the method raised on the interface
        // thread.
        finished.get();
    });
}

TApplication::~TApplication() { TThread::SetSynchronizer(nullptr); }

// Terminate only sets a flag, so the loop notices it after the current message. It also ends when
// the main form is destroyed, as its destructor clears mainForm_.
void TApplication::Run() {
    if (mainForm_) mainForm_->Show();
    while (!terminated_ && mainForm_) HandleMessage();
}

void TApplication::ProcessMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Blocks until at least one event arrives, which keeps the loops in Run and ShowModal from
// spinning while idle.
void TApplication::HandleMessage() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TApplication::HandleException(TObject* sender) {
    // Null outside a catch block, and then nothing is shown. Otherwise the exception is thrown
    // again below to sort it by type, with EAbort first so that it never reaches OnException.
    const std::exception_ptr current = std::current_exception();
    if (!current) return;
    try {
        std::rethrow_exception(current);
    } catch (const EAbort&) {
        // The silent exception.
    } catch (const std::exception& e) {
        if (OnException)
            OnException(sender, e);
        else
            ShowException(e.what());
    } catch (...) {
        ShowException("Unknown exception");
    }
}

// Unattended, the message goes to stderr. Otherwise the box runs through ShowModal, so it takes
// the next queued modal answer, and with none queued FailUnansweredModal makes it raise.
void TApplication::ShowException(const std::string& message) {
    std::string text = message;
    if (!text.empty() && text.back() != '.') text += '.';
    if (unattended_) {
        std::fprintf(stderr, "%s: %s\n", title_.c_str(), text.c_str());
        return;
    }
    TForm box(nullptr);
    box.SetBorderStyle(bsDialog);
    box.SetCaption(title_);
    box.Font().Assign(Screen->MessageFont());
    auto* icon = new TImage(&box);
    icon->SetName("Image");
    icon->SetBounds(12, 12, 32, 32);
    icon->SetSystemIcon(siHand);
    icon->SetParent(&box);
    // The text wraps at half the screen's width, beside the icon.
    TRect textRect = Rect(0, 0, Screen->Width() / 2, 0);
    box.Canvas().DrawText(text, textRect, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    auto* label = new TLabel(&box);
    label->SetName("Message");
    label->SetParent(&box);
    label->SetAutoSize(false);
    label->SetWordWrap(true);
    label->SetCaption(text);
    // Centres short text beside the icon, 32 pixels high: text 16 high starts at 12 + 8 = 20. Text
    // taller than the icon starts at 12.
    const int textTop = 12 + std::max(0, (32 - textRect.Height()) / 2);
    label->SetBounds(56, textTop, textRect.Width(), textRect.Height());
    auto* ok = new TButton(&box);
    ok->SetName("OK");
    ok->SetCaption("OK");
    ok->SetModalResult(mrOk);
    // Being both Default and Cancel, the button answers Enter as well as Escape in DialogKey.
    ok->SetDefault(true);
    ok->SetCancel(true);
    ok->SetParent(&box);
    // Wide enough for the text or for the button with its margins, whichever is larger. Text 200
    // wide gives 56 + 200 + 12 = 268, and the button then starts at (268 - 75) / 2 = 96.
    const int clientWidth = std::max(56 + textRect.Width() + 12, 75 + 24);
    // The button goes below the icon or the text, whichever reaches lower. With text 16 high the
    // icon decides at 44, which puts the button at 56 and makes the client area 93 high.
    const int messageBottom = std::max(12 + 32, textTop + textRect.Height());
    ok->SetBounds((clientWidth - 75) / 2, messageBottom + 12, 75, 25);
    box.SetClientWidth(clientWidth);
    box.SetClientHeight(messageBottom + 12 + 25 + 12);
    box.SetActiveControl(ok);
    box.SetPosition(poScreenCenter);
    MessageBeep(MB_ICONHAND);
    box.ShowModal();
}

void TApplication::HelpContext(int32_t context) { HelpCommand(HELP_CONTEXT, context); }

void TApplication::HelpCommand(uint16_t command, int32_t data) {
    if (OnHelp) OnHelp(command, data);
}

// ---- TWaitCursor ------------------------------------------------------------------------------

namespace {

// Counts the live TWaitCursor objects for Shown. It is a plain integer without locking, so it
// belongs to the interface thread.
int waitCursorDepth = 0;

}  // namespace

TWaitCursor::TWaitCursor() {
    // The pointer belongs to the application, made here if a step runs before any window.
    (void)Application.operator->();
    // Qt stacks override cursors, so each object pushes one and its destructor pops one; the
    // earlier pointer returns once the stack is empty.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++waitCursorDepth;
}

TWaitCursor::~TWaitCursor() {
    --waitCursorDepth;
    QGuiApplication::restoreOverrideCursor();
}

bool TWaitCursor::Shown() { return waitCursorDepth > 0; }

void TApplication::AnswerNextModal(std::function<void(TForm&)> answer) {
    modalAnswers_.push_back(std::move(answer));
}

// The answer leaves the queue before it runs, so an answer that opens another modal form leaves
// the next queued one to that form. Returns false and leaves the argument untouched when the queue
// is empty.
bool TApplication::TakeModalAnswer(std::function<void(TForm&)>& answer) {
    if (modalAnswers_.empty()) return false;
    answer = std::move(modalAnswers_.front());
    modalAnswers_.pop_front();
    return true;
}

// The first call constructs the application. When that also creates the QApplication, the calling
// thread becomes Qt's interface thread, so first use belongs there.
TApplication* TApplicationHandle::operator->() const {
    // Never destroyed: Qt's objects must outlive every static that may still hold a form.
    static TApplication* application = new TApplication();
    return application;
}

TScreen* TScreenHandle::operator->() const {
    static TScreen* screen = new TScreen();
    return screen;
}

// The handles hold no data and reach function-local statics, so using them does not depend on the
// order in which static objects are initialised.
const TApplicationHandle Application;
const TScreenHandle Screen;

// A handler in OnBeep replaces the sound entirely. Without one, the type is ignored, since Qt has
// a single beep.
void MessageBeep(uint32_t type) {
    if (Application->OnBeep) {
        Application->OnBeep(type);
        return;
    }
    QApplication::beep();
}
