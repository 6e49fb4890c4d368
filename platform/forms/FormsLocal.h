// Helpers shared by the widget-layer sources: text conversion, the exception bridge, key and
// modifier mapping, and the painted widget.
#pragma once

#include <QPaintEvent>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "platform/forms/Controls.h"

namespace forms_local {

inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string S(const QString& text) { return text.toUtf8().toStdString(); }

// Runs a handler on behalf of Qt: an exception it raises goes to Application->HandleException
// and never unwinds into Qt's event loop.
void Guarded(TObject* sender, const std::function<void()>& handler);

TShiftState ShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = {});
WORD VirtualKeyOf(int qtKey);
int QtKeyOf(WORD virtualKey);
// The '&' accelerator marks of captions are Qt's too; only "&&" needs no change.
inline QString Mnemonic(std::string_view caption) { return Q(caption); }

// A widget whose painting is the control's Paint handler.
class PaintWidget : public QWidget {
  public:
    explicit PaintWidget(bool opaque) : opaque_(opaque) {
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    }
    TControl* control = nullptr;
    TCanvas* canvas = nullptr;  // the control's own canvas, if it keeps one

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool opaque_;
};

// Installs the event filter that turns Qt events into the control's events.
QObject* CreateBridge(TControl* control);
void AttachBridge(QObject* bridge, QWidget* widget);

// The drag in progress, if any.
struct DragState {
    TControl* source = nullptr;
    TControl* target = nullptr;  // the control that last heard OnDragOver
    bool accepted = false;
    bool started = false;  // threshold passed
    int threshold = 5;
    TPoint startScreen;
};
DragState& Drag();
// Ends the source's drag at a screen point: with drop, the control there hears OnDragDrop when
// it accepts; the source hears OnEndDrag with the target that took it (or nil).
void FinishDrag(TControl* source, TPoint screen, bool drop);
// Forgets a control taking part in the drag when it goes away.
void ForgetDragControl(TControl* control);

// Top-level forms, for finding the control under a screen point during a drag.
void RegisterForm(TForm* form);
void UnregisterForm(TForm* form);
TControl* ControlAtScreen(TPoint screen);

}  // namespace forms_local
