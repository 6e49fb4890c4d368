/*
 * Builds Qt key, mouse and wheel events and delivers them with sendEvent, which returns only after
 * the receiver has handled the event, so a caller can check results at once. Input first goes
 * through a choice of widget inside the control, since a control may consist of several, and
 * points are then converted to that widget's coordinates. ClickComponent joins the name search to
 * this path: a Qt button is clicked directly, another control gets a press and release at its
 * centre. Nothing is remembered between calls.
 */
#include "platform/forms/FormsTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "platform/forms/FormsLocal.h"

using namespace forms_local;

namespace {

// Prefers the widget that really has the focus if it belongs to this control, then the last event
// widget that accepts focus, and finally the outer widget.
QWidget* KeyTarget(TWinControl& control) {
    QWidget* focus = QApplication::focusWidget();
    if (focus && TControl::FromWidget(focus) == &control) return focus;
    const auto widgets = control.EventWidgets();
    // Inner editors come after the outer widget.
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it)
        if ((*it)->focusPolicy() != Qt::NoFocus) return *it;
    return control.Widget();
}

QString KeyText(WORD key, TShiftState shift) {
    // Letter key codes are the capitals, so without Shift 32 is added: 'A' is 65 and 65 + 32 = 97
    // is 'a'.
    if (key >= 'A' && key <= 'Z') return QString(QChar((shift & ssShift) ? key : key + 32));
    if (key >= '0' && key <= '9') return QString(QChar(key));
    switch (key) {
        case VK_RETURN:
            return QStringLiteral("\r");
        case VK_ESCAPE:
            return QString(QChar(27));
        case VK_BACK:
            return QString(QChar(8));
        case VK_SPACE:
            return QStringLiteral(" ");
        default:
            return {};
    }
}

Qt::KeyboardModifiers Modifiers(TShiftState shift) {
    Qt::KeyboardModifiers m;
    if (shift & ssShift) m |= Qt::ShiftModifier;
    if (shift & ssCtrl) m |= Qt::ControlModifier;
    if (shift & ssAlt) m |= Qt::AltModifier;
    return m;
}

// The innermost widget of the control under a client point, and the point in its coordinates.
QWidget* MouseTarget(TControl& control, QPoint client, QPoint& local) {
    QWidget* w = control.Widget()->childAt(client);
    // A null child means that nothing covers the point. A child of another control is passed over
    // too, so the event stays with the control the caller named.
    if (!w || TControl::FromWidget(w) != &control) w = control.Widget();
    local = w->mapFrom(control.Widget(), client);
    return w;
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    // Here button is the one that changed and buttons are those held after the event: a press
    // passes left and left, a release left and none, a move none and left.
    QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

}  // namespace

TComponent* FindComponentDeep(const TComponent& root, std::string_view name) {
    // The components root owns are tried before the search descends, so a direct match wins over
    // one nested in an earlier sibling. The name of root itself is not compared.
    if (TComponent* found = root.FindComponent(name)) return found;
    for (int i = 0; i < root.ComponentCount(); ++i)
        if (TComponent* found = FindComponentDeep(*root.Components(i), name)) return found;
    return nullptr;
}

bool ClickComponent(const TComponent& root, std::string_view name) {
    auto* control = dynamic_cast<TControl*>(FindComponentDeep(root, name));
    // The cast gives null both for a name that was not found and for a component that is not a
    // control.
    if (!control || !control->Visible() || !control->Enabled()) return false;
    if (auto* button = qobject_cast<QAbstractButton*>(control->Widget())) {
        button->click();
        return true;
    }
    SendMouseClick(*control, control->Width() / 2, control->Height() / 2);
    return true;
}

void SendKey(TWinControl& control, WORD key, TShiftState shift) {
    QWidget* target = KeyTarget(control);
    const QString text = KeyText(key, shift);
    QKeyEvent press(QEvent::KeyPress, QtKeyOf(key), Modifiers(shift), text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, QtKeyOf(key), Modifiers(shift), text);
    QCoreApplication::sendEvent(target, &release);
}

void SendText(TWinControl& control, std::string_view text) {
    for (const QChar ch : Q(text)) {
        // Looked up again for each character, because handling one key may move the focus or open
        // an inner editor that should get the next.
        QWidget* target = KeyTarget(control);
        // Qt numbers letter keys by their capitals, so 'a' is sent with the code of 'A' while the
        // event's text keeps the lower case.
        const int qtKey = ch.isLetter() ? ch.toUpper().unicode() : ch.unicode();
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &release);
    }
}

void SendMouseClick(TControl& control, int x, int y) {
    QPoint local;
    QWidget* w = MouseTarget(control, QPoint(x, y), local);
    SendMouse(w, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

void SendMouseWheel(TControl& control, int delta, TShiftState shift) {
    QPoint local;
    QWidget* w =
        MouseTarget(control, QPoint(control.Width() / 2, control.Height() / 2), local);
    // The screen point stays fixed while w climbs through the parents, and each receiver gets it
    // converted to its own coordinates.
    const QPoint global = w->mapToGlobal(local);
    // Qt hands a synthesized wheel event to its receiver only; the window system's own events go
    // on to the parents while unaccepted, so do that here.
    for (;;) {
        QWheelEvent wheel(QPointF(w->mapFromGlobal(global)), QPointF(global), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Modifiers(shift), Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(w, &wheel);
        if (wheel.isAccepted() || w->isWindow() || !w->parentWidget()) break;
        w = w->parentWidget();
    }
}

void DragBetween(TControl& source, TPoint from, TControl& target, TPoint to) {
    QPoint local;
    // While the button is down every mouse event goes to the widget it was pressed on.
    QWidget* w = MouseTarget(source, QPoint(from.X, from.Y), local);
    SendMouse(w, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    const QPoint start = w->mapToGlobal(local);
    // The two ends lie in different widgets, so the path is worked out in screen coordinates.
    const QPoint end = target.Widget()->mapToGlobal(QPoint(to.X, to.Y));
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
        // From 10 to 50 the moves land on 20, 30, 40 and 50, so the last one is already at the
        // release point.
        const QPoint global = start + (end - start) * i / kSteps;
        SendMouse(w, QEvent::MouseMove, w->mapFromGlobal(global), Qt::NoButton, Qt::LeftButton);
    }
    SendMouse(w, QEvent::MouseButtonRelease, w->mapFromGlobal(end), Qt::LeftButton, Qt::NoButton);
}
