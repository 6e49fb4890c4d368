/*
 * Shows local HTML pages in a QTextBrowser and reports each load through two events. Navigate
 * loads or empties the page at once, then queues Complete on a zero timer, so handlers run after
 * Navigate has returned. The serial number and alive_ decide whether a queued completion still
 * counts. The remaining methods read the title, text and first picture from the loaded document.
 */
#include "platform/forms/WebBrowser.h"

#include <QFileInfo>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTimer>
#include <QUrl>

#include "platform/forms/FormsLocal.h"

using forms_local::Q;
using forms_local::S;

namespace {

// A viewer that resolves only local files: remote resources are never requested.
class LocalBrowser : public QTextBrowser {
  public:
    QVariant loadResource(int type, const QUrl& name) override {
        if (!name.isLocalFile() && !name.isRelative()) return {};
        return QTextBrowser::loadResource(type, name);
    }
};

}  // namespace

TWebBrowser::TWebBrowser(TComponent* owner)
    : TWinControl(owner, new LocalBrowser()),
      browser_(static_cast<QTextBrowser*>(Widget())),
      alive_(std::make_shared<bool>(true)) {
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    browser_->setFrameShape(QFrame::NoFrame);
    browser_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser_->document()->setDocumentMargin(0);
    SetBounds(0, 0, 300, 150);
    InstallBridge();
}

TWebBrowser::~TWebBrowser() { *alive_ = false; }

void TWebBrowser::Navigate(const std::string& address, int) {
    location_ = address;
    QUrl url;
    if (address.rfind("file:", 0) == 0) url = QUrl(Q(address));
    else if (!address.empty() && address.front() == '/') url = QUrl::fromLocalFile(Q(address));
    // A missing file or a folder fails isFile and leads to the empty page, as does an address that
    // matched neither form above.
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
        browser_->setSource(url, QTextDocument::HtmlResource);
    } else {
        browser_->clear();
    }
    // Two quick calls take serials 1 and 2; Complete(1) then finds serial_ at 2 and returns, so
    // just the second load is reported.
    const unsigned serial = ++serial_;
    // alive_ holds the sole owning reference, so once the control is destroyed lock() returns null
    // and the callback leaves this alone.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [this, alive, serial] {
        if (alive.lock()) Complete(serial);
    });
}

void TWebBrowser::Complete(unsigned serial) {
    if (serial != serial_) return;
    forms_local::Guarded(this, [this, serial] {
        if (OnNavigateComplete2) OnNavigateComplete2(this);
        // The first handler may itself call Navigate; the serial then differs and this page's
        // second event is dropped.
        if (serial == serial_ && OnDocumentComplete) OnDocumentComplete(this);
    });
}

std::string TWebBrowser::DocumentTitle() const {
    return S(browser_->document()->metaInformation(QTextDocument::DocumentTitle));
}

// Walks blocks, then their fragments, up to the first image. A picture without size attributes
// returns true with 0 and 0, so test the result, not the sizes.
bool TWebBrowser::FirstImageSize(int& width, int& height) const {
    width = height = 0;
    for (QTextBlock block = browser_->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) continue;
            const QTextImageFormat image = format.toImageFormat();
            width = static_cast<int>(image.width());
            height = static_cast<int>(image.height());
            return true;
        }
    }
    return false;
}

std::string TWebBrowser::DocumentText() const { return S(browser_->toPlainText()); }

void TWebBrowser::SetContextMenuEnabled(bool value) {
    browser_->setContextMenuPolicy(value ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}
