// The web-browser control, as a viewer of local HTML pages: a page is read from a local file
// (absolute path or "file:" address) with its local pictures; no script runs and nothing is
// fetched from a network. "about:blank" and an empty address show an empty page; any other
// address also shows an empty page (its navigation completes, its document holds nothing).
//
// Events: Navigate returns at once; OnNavigateComplete2 and then OnDocumentComplete fire from
// the message loop afterwards (Application->ProcessMessages runs them), as the class library's
// control reports a finished load. A newer Navigate replaces a pending one.
#pragma once

#include <memory>
#include <string>

#include "platform/forms/Controls.h"

class QTextBrowser;

class TWebBrowser : public TWinControl {
  public:
    explicit TWebBrowser(TComponent* owner);
    ~TWebBrowser() override;

    // Flags are accepted for the class library's callers (no history, no cache) and ignored:
    // this control keeps neither.
    void Navigate(const std::string& address, int flags = 0);
    // The address of the shown page ("" when none).
    const std::string& LocationURL() const { return location_; }
    // The <title> of the shown page.
    std::string DocumentTitle() const;
    // The width and height attributes of the page's first <img> (0 when absent); false when the
    // page has no picture.
    bool FirstImageSize(int& width, int& height) const;
    // The page's text content (for tests and the unattended printout).
    std::string DocumentText() const;
    // When false, no context menu is offered.
    void SetContextMenuEnabled(bool value);

    TNotifyEvent OnNavigateComplete2;
    TNotifyEvent OnDocumentComplete;

  private:
    void Complete(unsigned serial);
    QTextBrowser* browser_;
    std::string location_;
    unsigned serial_ = 0;
    // Guards queued completions against a control freed before they run.
    std::shared_ptr<bool> alive_;
};
