#include "platform/forms/ToolWindow.h"

#include <QPointer>
#include <QWidget>

namespace {

// A child of the owner's widget, made before the tool window joins it: Qt frees children in the
// order they came, so this one runs first and takes the tool window out before Qt would free it
// (the tool window's widget belongs to its own form).
class OwnerGuard : public QObject {
  public:
    OwnerGuard(QWidget* owner, QWidget* tool) : QObject(owner), tool_(tool) {}
    ~OwnerGuard() override {
        if (tool_ && tool_->parentWidget() == parent()) Release(tool_);
    }
    static void Release(QWidget* tool) {
        const QRect geometry = tool->geometry();
        const bool visible = tool->isVisible();
        tool->setParent(nullptr, Qt::Tool);
        tool->setGeometry(geometry);
        tool->setVisible(visible);
    }
    QPointer<QWidget> tool_;
};

}  // namespace

void SetToolWindowOwner(TForm& window, TForm* owner) {
    QWidget* tool = window.Widget();
    const QRect geometry = tool->geometry();
    const bool visible = tool->isVisible();
    if (!owner) {
        if (tool->parentWidget()) OwnerGuard::Release(tool);
        return;
    }
    new OwnerGuard(owner->Widget(), tool);
    tool->setParent(owner->Widget(), Qt::Tool);
    tool->setGeometry(geometry);
    tool->setVisible(visible);
}

TForm* ToolWindowOwner(const TForm& window) {
    QWidget* parent = window.Widget()->parentWidget();
    return parent ? dynamic_cast<TForm*>(TControl::FromWidget(parent)) : nullptr;
}
