// The event bridge: one Qt event filter per control turns Qt's events into the control's
// events, with the class library's arguments, and keeps exceptions out of Qt.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsLocal.h"

namespace forms_local {

// Runs a handler and stops its exceptions here, because Qt does not support exceptions passing
// through its event loop. HandleException is called inside the catch block, while the exception is
// still the current one. Callers carry on afterwards, so a value the handler was to set needs a
// sensible default beforehand.
void Guarded(TObject* sender, const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        try {
            Application->HandleException(sender);
        } catch (const std::exception& e) {
            // The error box itself failed; nothing may leave into Qt.
            std::fprintf(stderr, "%s\n", e.what());
        } catch (...) {
        }
    }
}

TShiftState ShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
    if (modifiers & Qt::AltModifier) shift |= ssAlt;
    if (buttons & Qt::LeftButton) shift |= ssLeft;
    if (buttons & Qt::RightButton) shift |= ssRight;
    if (buttons & Qt::MiddleButton) shift |= ssMiddle;
    return shift;
}

namespace {

struct KeyPair {
    int qt;
    WORD vk;
};
// Order matters where keys share a virtual key: QtKeyOf takes the first match, so VK_TAB gives
// Key_Tab and VK_RETURN gives Key_Return, while Key_Backtab and Key_Enter are mapped only from Qt.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},      {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Plus, VK_ADD},
    {Qt::Key_Minus, VK_SUBTRACT},
};

}  // namespace

// Letters and digits pass through and function keys are shifted by their distance from F1, so
// Key_F5 becomes VK_F1 + 4; the rest come from kKeys. A result of 0 means no virtual key, and
// Bridge::Key then skips KeyDown and KeyUp.
WORD VirtualKeyOf(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<WORD>(qtKey);  // both use the upper-case ASCII codes
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<WORD>(VK_F1 + (qtKey - Qt::Key_F1));
    for (const KeyPair& k : kKeys)
        if (k.qt == qtKey) return k.vk;
    return 0;
}

int QtKeyOf(WORD vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
    if (vk >= VK_F1 && vk < VK_F1 + 24) return Qt::Key_F1 + (vk - VK_F1);
    for (const KeyPair& k : kKeys)
        if (k.vk == vk) return k.qt;
    return Qt::Key_unknown;
}

// Paints through the widget's own canvas when it has one, else through a temporary. Guarded
// swallows a failing Paint, so EndPaint still runs before the painter is destroyed.
void PaintWidget::paintEvent(QPaintEvent*) {
    if (!control) return;
    QPainter painter(this);
    TCanvas local;
    TCanvas& target = canvas ? *canvas : local;
    target.BeginPaint(&painter);
    Guarded(control, [&] { control->Paint(target); });
    target.EndPaint();
}

// One drag state for the whole program. A reset assigns DragState{} to the same object, so
// references taken earlier stay valid and see the new values.
DragState& Drag() {
    static DragState state;
    return state;
}

// Losing the source ends the whole drag; losing the target only clears the target, and the next
// mouse move looks for a new one.
void ForgetDragControl(TControl* control) {
    DragState& drag = Drag();
    if (drag.source == control) drag = DragState{};
    if (drag.target == control) {
        drag.target = nullptr;
        drag.accepted = false;
    }
}

namespace {

std::vector<TForm*>& FormList() {
    static std::vector<TForm*> forms;
    return forms;
}

// Set while a key event changed by OnKeyPress is delivered again.
bool gResending = false;

TPoint GlobalOf(const QMouseEvent* e) {
    const QPoint p = e->globalPosition().toPoint();
    return {p.x(), p.y()};
}

// Moves the drag to the control under the pointer: the old target first gets dsDragLeave, then the
// new one gets dsDragEnter, or dsDragMove if it is unchanged. Acceptance starts as false on each
// call, so a target must accept again at every move.
void UpdateDragTarget(TControl* source, TPoint screen) {
    DragState& drag = Drag();
    TControl* target = ControlAtScreen(screen);
    if (drag.target && drag.target != target) {
        TControl* old = drag.target;
        const TPoint p = old->ScreenToClient(screen);
        bool ignored = false;
        Guarded(old, [&] { old->DragOver(source, p.X, p.Y, dsDragLeave, ignored); });
        drag.target = nullptr;
        drag.accepted = false;
    }
    if (!target) return;
    const TDragState state = drag.target == target ? dsDragMove : dsDragEnter;
    drag.target = target;
    const TPoint p = target->ScreenToClient(screen);
    bool accept = false;
    Guarded(target, [&] { target->DragOver(source, p.X, p.Y, state, accept); });
    // The handler may have ended the drag or freed the target.
    if (Drag().source == source && Drag().target == target) Drag().accepted = accept;
}

TMouseButton ButtonOf(Qt::MouseButton button) {
    return button == Qt::RightButton ? mbRight : button == Qt::MiddleButton ? mbMiddle : mbLeft;
}

// Serves one control but may sit on several of its widgets, which is why many cases compare the
// watched widget with the control's main one. Returning true hides the event from Qt's own
// handling; returning false lets the widget act on it too. The control is not owned.
class Bridge : public QObject {
  public:
    explicit Bridge(TControl* control) : control_(control) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        // Events raised while a control or one of its parents is being freed go nowhere.
        for (const TControl* c = control_; c; c = c->Parent())
            if (c->Destroying()) return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
                return Mouse(widget, static_cast<QMouseEvent*>(event));
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                return Key(widget, static_cast<QKeyEvent*>(event));
            case QEvent::Wheel: {
                if (widget != control_->Widget() && !control_->Widget()->isAncestorOf(widget))
                    return false;
                auto* e = static_cast<QWheelEvent*>(event);
                const QPoint global = e->globalPosition().toPoint();
                bool handled = false;
                Guarded(control_, [&] {
                    handled = control_->DoMouseWheel(ShiftState(e->modifiers(), e->buttons()),
                                                     e->angleDelta().y(),
                                                     TPoint{global.x(), global.y()});
                });
                return handled;
            }
            case QEvent::Enter:
            case QEvent::Leave:
                // Only the main widget counts; passing the pointer into a watched child would
                // otherwise raise MouseEnter again.
                if (widget == control_->Widget()) {
                    const bool enter = event->type() == QEvent::Enter;
                    Guarded(control_, [this, enter] {
                        if (enter)
                            control_->MouseEnter();
                        else
                            control_->MouseLeave();
                    });
                }
                return false;
            case QEvent::FocusIn: {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                // Focus that merely returns because the window became active is not treated as
                // entering. The form is told its active control before DoEnter, so a handler there
                // sees the new one.
                if (auto* win = dynamic_cast<TWinControl*>(control_);
                    win && reason != Qt::ActiveWindowFocusReason) {
                    if (TForm* form = win->GetParentForm(); form && form != win)
                        form->SetActiveControl(win);
                    Guarded(win, [win] { win->DoEnter(); });
                }
                return false;
            }
            case QEvent::FocusOut: {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                if (auto* win = dynamic_cast<TWinControl*>(control_);
                    win && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                    Guarded(win, [win] { win->DoExit(); });
                return false;
            }
            case QEvent::Close:
                if (auto* form = dynamic_cast<TForm*>(control_); form && widget == form->Widget()) {
                    // The form decides through accept, and the event's flag tells Qt whether the
                    // window may close. Returning true keeps the widget's own close handling from
                    // running and changing that answer.
                    bool accept = true;
                    Guarded(form, [&] { form->CloseFromWindow(accept); });
                    event->setAccepted(accept);
                    return true;
                }
                return false;
            case QEvent::Show:
                if (auto* form = dynamic_cast<TForm*>(control_); form && widget == form->Widget())
                    Guarded(form, [form] { form->DoShow(); });
                return false;
            case QEvent::Hide:
                if (auto* form = dynamic_cast<TForm*>(control_); form && widget == form->Widget())
                    Guarded(form, [form] { form->DoHide(); });
                return false;
            case QEvent::Resize:
                if (widget == control_->Widget() && !dynamic_cast<TForm*>(control_))
                    Guarded(control_, [this] { control_->WidgetResized(); });
                [[fallthrough]];
            case QEvent::Move:
                if (auto* form = dynamic_cast<TForm*>(control_); form && widget == form->Widget())
                    Guarded(form, [form] { form->SyncFromWindow(); });
                return false;
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
                if (auto* form = dynamic_cast<TForm*>(control_); form && widget == form->Widget()) {
                    const bool active = event->type() == QEvent::WindowActivate;
                    Guarded(form, [form, active] {
                        const TNotifyEvent& handler =
                            active ? form->OnActivate : form->OnDeactivate;
                        if (handler) handler(form);
                    });
                }
                return false;
            default:
                return false;
        }
    }

  private:
    bool Mouse(QWidget* widget, QMouseEvent* e) {
        TControl* c = control_;
        if (widget != c->Widget() && !c->Widget()->isAncestorOf(widget)) return false;
        // The event may come from a child widget, so its point is mapped into the control: with a
        // child at (2, 3), a press at (10, 10) in it becomes (12, 13).
        const QPoint local = widget->mapTo(c->Widget(), e->position().toPoint());
        const TShiftState shift = ShiftState(e->modifiers(), e->buttons());
        DragState& drag = Drag();
        switch (e->type()) {
            case QEvent::MouseButtonPress:
                Guarded(c, [&] {
                    c->MouseDown(ButtonOf(e->button()), shift, local.x(), local.y());
                    // MouseDown has already run and may itself have begun a drag; the test for an
                    // empty source then keeps a second one from starting.
                    if (e->button() == Qt::LeftButton && c->DragMode() == dmAutomatic &&
                        !drag.source) {
                        c->BeginDrag(false);
                        Drag().startScreen = GlobalOf(e);
                    }
                });
                return false;
            case QEvent::MouseMove:
                if (drag.source == c) {
                    const TPoint g = GlobalOf(e);
                    // The larger of the two axis distances counts: with a threshold of 5, a move
                    // by (3, -5) starts the drag and one by (4, 4) does not. Until then the drag
                    // is only armed, and the control gets no MouseMove.
                    if (!drag.started &&
                        std::max(std::abs(g.X - drag.startScreen.X),
                                 std::abs(g.Y - drag.startScreen.Y)) >= drag.threshold) {
                        drag.started = true;
                        Guarded(c, [c] {
                            if (c->OnStartDrag) c->OnStartDrag(c);
                        });
                    }
                    // The state is read again because OnStartDrag may have ended the drag.
                    if (Drag().started && Drag().source == c) UpdateDragTarget(c, g);
                    return Drag().started;
                }
                Guarded(c, [&] { c->MouseMove(shift, local.x(), local.y()); });
                return false;
            case QEvent::MouseButtonRelease: {
                if (drag.source == c) {
                    // FinishDrag resets the shared state, so the flag is saved first. A started
                    // drag uses up the release; one that never passed the threshold goes on as an
                    // ordinary MouseUp and Click.
                    const bool started = drag.started;
                    FinishDrag(c, GlobalOf(e), true);
                    if (started) return true;
                }
                // MouseUp or Click may free the control together with its widget. The QPointer
                // turns null then, and returning true stops Qt from passing the event to the
                // deleted widget.
                QPointer<QWidget> alive(widget);
                Guarded(c, [&] { c->MouseUp(ButtonOf(e->button()), shift, local.x(), local.y()); });
                if (!alive) return true;
                if (e->button() == Qt::LeftButton && !c->ClicksItself() &&
                    c->Widget()->rect().contains(local))
                    Guarded(c, [c] { c->Click(); });
                return !alive;
            }
            case QEvent::MouseButtonDblClick:
                Guarded(c, [c] { c->DblClick(); });
                return false;
            default:
                return false;
        }
    }

    // Offers a key to the form first when it previews keys, then to the control. Handlers get the
    // key by reference, and setting it to 0 ends the chain and hides the event from Qt. A press
    // goes through KeyDown, then KeyPress for a typed character, then the form's dialog keys.
    bool Key(QWidget* widget, QKeyEvent* e) {
        auto* win = dynamic_cast<TWinControl*>(control_);
        if (!win || gResending) return false;
        WORD key = VirtualKeyOf(e->key());
        const TShiftState shift = ShiftState(e->modifiers());
        TForm* form = win->GetParentForm();
        const bool preview = form && form != win && form->KeyPreview();
        bool consumed = false;
        if (e->type() == QEvent::KeyRelease) {
            if (key == 0) return false;
            Guarded(win, [&] {
                if (preview) form->KeyUp(key, shift);
                if (key != 0) win->KeyUp(key, shift);
            });
            return key == 0;
        }
        if (key != 0) {
            Guarded(win, [&] {
                if (preview) form->KeyDown(key, shift);
                if (key != 0) win->KeyDown(key, shift);
            });
            if (key == 0) return true;
        }
        const QString text = e->text();
        if (text.size() == 1 && !(shift & (ssCtrl | ssAlt)) && e->key() != Qt::Key_Tab &&
            e->key() != Qt::Key_Backtab) {
            const char16_t original = text.at(0).unicode();
            char16_t ch = original;
            Guarded(win, [&] {
                if (preview) form->KeyPress(ch);
                if (ch != 0) win->KeyPress(ch);
            });
            if (ch == 0) return true;
            if (ch != original) {
                // The handler replaced the character: deliver the new one instead.
                QKeyEvent replaced(QEvent::KeyPress, e->key(), e->modifiers(), QString(QChar(ch)));
                // Without the flag the handlers would see the new character and could replace it
                // again without end. If OnKeyPress turns ',' into '.', the widget receives '.' and
                // the original event stops here. sendEvent returns only after delivery, so the
                // flag can be cleared at once.
                gResending = true;
                QCoreApplication::sendEvent(widget, &replaced);
                gResending = false;
                return true;
            }
        }
        // Return and Escape go to the form only if the control does not want them. TCheckListBox,
        // for one, declines just Escape, so Escape reaches DialogKey from there and Return does
        // not.
        if ((key == VK_RETURN || key == VK_ESCAPE) && form && !win->WantsKey(key)) {
            Guarded(form, [&] { consumed = form->DialogKey(key, win); });
        }
        return consumed;
    }

    TControl* control_;
};

}  // namespace

// Ends a drag; with drop false the target cannot receive it. A drag that never started is cleared
// without events. Otherwise an accepting target gets DragDrop or a refusing one dsDragLeave, and
// the source's OnEndDrag comes last, with a null target unless the drop was accepted.
void FinishDrag(TControl* source, TPoint screen, bool drop) {
    DragState& drag = Drag();
    if (!drag.started) {
        drag = DragState{};
        return;
    }
    if (drop) UpdateDragTarget(source, screen);
    TControl* target = drag.target;
    const bool accepted = drop && drag.accepted && target;
    // Reset before the closing handlers run, so that they find no drag in progress and may begin a
    // new one; target and accepted are copied out for this reason.
    drag = DragState{};
    if (target && !accepted) {
        const TPoint p = target->ScreenToClient(screen);
        bool ignored = false;
        Guarded(target, [&] { target->DragOver(source, p.X, p.Y, dsDragLeave, ignored); });
    }
    if (accepted) {
        const TPoint p = target->ScreenToClient(screen);
        Guarded(target, [&] { target->DragDrop(source, p.X, p.Y); });
    }
    const TPoint s = source->ScreenToClient(screen);
    Guarded(source, [&] {
        if (source->OnEndDrag) source->OnEndDrag(source, accepted ? target : nullptr, s.X, s.Y);
    });
}

QObject* CreateBridge(TControl* control) { return new Bridge(control); }

void AttachBridge(QObject* bridge, QWidget* widget) { widget->installEventFilter(bridge); }

void RegisterForm(TForm* form) { FormList().push_back(form); }

void UnregisterForm(TForm* form) {
    auto& list = FormList();
    list.erase(std::remove(list.begin(), list.end(), form), list.end());
}

// Takes the forms newest first, then moves modal ones to the front with their order kept: A, B, C
// registered with A modal are tried as A, C, B. The first visible form containing the point
// decides. A point on no child gives the form itself, and one outside the visible forms gives
// null.
TControl* ControlAtScreen(TPoint screen) {
    const QPoint global(screen.X, screen.Y);
    auto& list = FormList();
    // The modal form is on top; otherwise the active window, then the newest.
    std::vector<TForm*> order(list.rbegin(), list.rend());
    std::stable_partition(order.begin(), order.end(), [](TForm* f) { return f->Modal(); });
    for (TForm* form : order) {
        QWidget* w = form->Widget();
        if (!w->isVisible()) continue;
        const QPoint local = w->mapFromGlobal(global);
        if (!w->rect().contains(local)) continue;
        QWidget* child = w->childAt(local);
        return TControl::FromWidget(child ? child : w);
    }
    return nullptr;
}

}  // namespace forms_local
