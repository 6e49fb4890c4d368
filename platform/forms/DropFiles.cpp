// Files dropped from the desktop onto a form: Qt's drag-and-drop events with URL data become the
// form's OnDropFiles with local paths. As with the window system's file drops, the form takes a
// drag of files over any of its controls: an edit does not paste the paths as text.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsLocal.h"

using forms_local::Guarded;
using forms_local::S;

namespace {

// The local files a drag carries; other URLs (web addresses, remote shares) are left out.
std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.push_back(S(url.toLocalFile()));
    return files;
}

class DropFilter : public QObject {
  public:
    explicit DropFilter(TForm* form) : form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != form_->Widget() || form_->Destroying()) return false;
        auto* e = static_cast<QDropEvent*>(event);
        // Other drags (text, items) stay with the controls.
        if (widget != form_->Widget() && LocalFiles(e->mimeData()).empty()) return false;
        switch (type) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                if (LocalFiles(e->mimeData()).empty()) {
                    e->ignore();
                } else {
                    e->setDropAction(Qt::CopyAction);
                    e->accept();
                }
                return true;
            }
            case QEvent::Drop: {
                const std::vector<std::string> files = LocalFiles(e->mimeData());
                if (files.empty()) {
                    e->ignore();
                    return true;
                }
                e->setDropAction(Qt::CopyAction);
                e->accept();
                // A failing handler shows its error; the drop itself is finished either way.
                Guarded(form_, [this, &files] {
                    if (form_->OnDropFiles) form_->OnDropFiles(form_, files);
                });
                return true;
            }
            default:
                return false;
        }
    }

  private:
    TForm* form_;
};

}  // namespace

void TForm::SetAcceptFiles(bool value) {
    if (value == AcceptFiles()) return;
    if (value) {
        // On the application, so that drags over the form's controls are seen first.
        dropFilter_ = std::make_unique<DropFilter>(this);
        qApp->installEventFilter(dropFilter_.get());
    } else {
        qApp->removeEventFilter(dropFilter_.get());
        dropFilter_.reset();
    }
    Widget()->setAcceptDrops(value);
}
