// The banner strip along the main window's bottom edge: the signed banner files are checked
// once while the window is created, then the local banner page is shown in a browser centred in
// the strip and sized to the page's first picture. A second browser stands ready for an online
// advertisement page, whose address is empty: nothing is fetched, so the local page stays.
//
// A failed check shows "Invalid file. Please re-install." and asks the application to end; the
// window's creation goes on to its end and the program quits before its message loop runs.
#pragma once

#include <string>

#include "encoder/banner/BannerData.h"
#include "platform/forms/WebBrowser.h"

class TForm;
class TPanel;

// The browser of the strip: it offers no context menu.
class TBannerBrowser : public TWebBrowser {
  public:
    explicit TBannerBrowser(TComponent* owner);
};

// The user's text for every failed banner check.
inline constexpr char kBannerInvalidFileText[] = "Invalid file. Please re-install.";

// Checks the banner files in folder with the key. Returns the banner page's path (empty when the
// list holds no HTML page); on a failure shows the message box (no owner, the application's
// title as caption), asks the application to terminate and returns false.
bool LoadBannerData(const std::string& folder, const TBannerKey& key, std::string& bannerPage);

class TBannerStrip {
  public:
    // form owns the browsers; panel is the strip (the form's FBannerPanel).
    TBannerStrip(TForm& form, TPanel& panel);

    // The set-up of the window's creation; false when the banner check failed.
    bool Show(const std::string& folder, const TBannerKey& key);

    TBannerBrowser* LocalBanner = nullptr;
    TBannerBrowser* OnlineBanner = nullptr;
    int BaseMinHeight = 0;

  private:
    void Centre(TBannerBrowser& browser);
    void LocalNavigateComplete();
    void OnlineNavigateComplete();
    void DocumentComplete(TBannerBrowser& browser);

    TForm& form_;
    TPanel& panel_;
};
