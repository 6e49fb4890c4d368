/*
 * Checks the banner files, then builds the strip's browsers and lets their events drive the
 * layout. Show widens the form's minimum height, verifies the folder and starts the local browser
 * hidden. Its navigate event reveals it and creates the online browser once. Each visible
 * browser's document event then resizes strip and form to the page's first picture. BaseMinHeight,
 * taken at the start of Show, is the base for every later height calculation.
 */
#include "encoder/banner/BannerStrip.h"

#include "Library/ui/DialogUtl.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"

namespace {

constexpr int kBannerWidth = 468;
constexpr int kStripHeight = 60;
// The advertisement page of the online browser: left empty, so no page is ever fetched.
constexpr char kAdvertisementAddress[] = "";
// No history entry, no read from the cache.
constexpr int kOnlineNavigateFlags = 6;

}  // namespace

TBannerBrowser::TBannerBrowser(TComponent* owner) : TWebBrowser(owner) {
    SetContextMenuEnabled(false);
}

// The path is cleared first, so a caller that gets false also sees an empty page. Failures arrive
// as exceptions from VerifyBannerFolder; those derived from std::exception end here.
bool LoadBannerData(const std::string& folder, const TBannerKey& key, std::string& bannerPage) {
    bannerPage.clear();
    try {
        bannerPage = VerifyBannerFolder(folder, key);
        return true;
    } catch (const std::exception&) {
        // The internal failure texts are not shown; every failure reads the same to the user.
        ShowMessageDlg(nullptr, kBannerInvalidFileText, Application->Title(),
                       MsgDlgButtons({mbOK}), mtError);
        Application->Terminate();
        return false;
    }
}

TBannerStrip::TBannerStrip(TForm& form, TPanel& panel) : form_(form), panel_(panel) {}

void TBannerStrip::Centre(TBannerBrowser& browser) {
    browser.SetLeft(panel_.Width() / 2 - browser.Width() / 2);
}

bool TBannerStrip::Show(const std::string& folder, const TBannerKey& key) {
    panel_.SetCaption("");
    BaseMinHeight = form_.Constraints().MinHeight;
    // With a former minimum of 300 this gives 359, the 60-pixel strip less one.
    form_.Constraints().MinHeight = BaseMinHeight + kStripHeight - 1;
    panel_.SetHeight(kStripHeight);

    std::string page;
    if (!LoadBannerData(folder, key, page)) return false;

    auto* local = new TBannerBrowser(&form_);
    try {
        local->SetParent(&panel_);
        local->OnNavigateComplete2 = [this](TObject*) { LocalNavigateComplete(); };
        // The handler captures the pointer itself, so it can tell its browser apart without
        // reading LocalBanner.
        local->OnDocumentComplete = [this, local](TObject*) { DocumentComplete(*local); };
        local->SetBounds(0, 0, kBannerWidth, kStripHeight);
        Centre(*local);
        local->Navigate(page);
        local->SetVisible(false);
    } catch (const std::exception&) {
        // The window carries on without a banner.
        delete local;
        return true;
    }
    // Stored only after the whole set-up succeeded, so a browser deleted above never stays
    // reachable through the member.
    LocalBanner = local;
    return true;
}

void TBannerStrip::LocalNavigateComplete() {
    LocalBanner->SetWidth(kBannerWidth);
    Centre(*LocalBanner);
    LocalBanner->SetVisible(true);
    // The local page may navigate again; the existing online browser is then kept.
    if (OnlineBanner) return;
    auto* online = new TBannerBrowser(&form_);
    online->SetParent(&panel_);
    online->OnNavigateComplete2 = [this](TObject*) { OnlineNavigateComplete(); };
    online->OnDocumentComplete = [this, online](TObject*) { DocumentComplete(*online); };
    online->SetBounds(0, 0, 1, kStripHeight);
    Centre(*online);
    online->Navigate("about:blank");
    online->SetVisible(false);
    online->Navigate(kAdvertisementAddress, kOnlineNavigateFlags);
    OnlineBanner = online;
}

void TBannerStrip::OnlineNavigateComplete() {
    if (OnlineBanner->DocumentTitle() != "Advertisement") {
        OnlineBanner->SetVisible(false);
        return;
    }
    // One pixel wide but visible: DocumentComplete ignores hidden browsers, so this lets the page
    // be measured.
    OnlineBanner->SetWidth(1);
    Centre(*OnlineBanner);
    OnlineBanner->SetVisible(true);
}

void TBannerStrip::DocumentComplete(TBannerBrowser& browser) {
    if (!browser.Visible()) return;
    int width = 0, height = 0;
    if (!browser.FirstImageSize(width, height)) return;
    const bool online = &browser == OnlineBanner;
    if (online) browser.SetVisible(false);
    // Counted from BaseMinHeight, not from the current minimum, so repeated pages don't add up:
    // base 300 gives 359 for a 60-pixel picture and 389 for a 90-pixel one.
    form_.Constraints().MinHeight = BaseMinHeight + height - 1;
    if (form_.Constraints().MinWidth < width) form_.Constraints().MinWidth = width + 4;
    browser.SetWidth(width);
    if (browser.Width() < panel_.Width()) Centre(browser);
    panel_.SetHeight(height);
    browser.SetTop(0);
    if (online) {
        browser.SetVisible(true);
        if (LocalBanner) LocalBanner->SetVisible(false);
    }
}
