// The Video tab: the pending battle resolution (drawn with digit pictures), the colour depth
// checked against the device, the model detail with its Ultra level, and the engine's graphics
// options as a scrollable list of detail rows. The whole page is locked when the screen was
// opened with a non-zero param.
#pragma once

#include <memory>
#include <vector>

#include "game/screens/config/CfgPage.h"
#include "game/screens/config/DetailRows.h"
#include "game/screens/config/ResolutionDisplay.h"

class IScrollBar;

namespace kivo::game::zu_config {

// Buttons of the Video page.
namespace videobutton {
constexpr long kPreviousMode = 550, kNextMode = 551, kDepth16 = 552, kDepth32 = 553,
               kDetailLow = 554, kDetailMiddle = 555, kDetailHigh = 556, kUltra = 557;
}  // namespace videobutton

// The notice message asked when Ultra is chosen.
constexpr uint32_t kUltraNoticeMessage = 8;
// A scroll bar moved: wParam its id, lParam its view position.
constexpr uint32_t kScrollMoved = 0x48AC;

class VideoSettingsPage : public CfgPage {
  public:
    // Throws std::runtime_error when the page's button sets cannot be loaded.
    explicit VideoSettingsPage(CfgManagerHolder* holder);
    ~VideoSettingsPage() override;

    bool IsShown() override;
    void Show(bool show, bool immediate) override;
    void LockInput(bool lock) override;
    bool HasObject(void* handle) override;
    void Refresh(bool rebuild) override;
    bool OnUser(uint32_t msg, uintptr_t wParam, uintptr_t lParam) override;
    bool OnMouseWheel(uint32_t keys, int16_t delta, uint32_t x, uint32_t y) override;
    bool OnKeyDown(uint32_t key, uint32_t lParam) override;

    // Handles the page's buttons and the detail rows'; false for any other id.
    bool OnButton(long id);
    void RefreshColorDepth(long id);
    void RefreshModelDetail(long id);
    void LayoutDetails();

    const std::vector<IRat*>& Sets() const { return sets_; }
    DetailList& Details() { return *details_; }
    ResolutionDisplay& Display() { return *display_; }

  private:
    // The first set's scroll bar with the page table's SCROLLBAR_ID (released by the caller).
    IScrollBar* FindScrollBar() const;
    void ReleaseAll();

    std::unique_ptr<DetailList> details_;
    int32_t viewX_ = 0, viewY_ = 0;
    long scrollBarId_ = 0;
    std::vector<IRat*> sets_;
    DigitPictures smallDigits_{};
    DigitPictures largeDigits_{};
    void* separator_ = nullptr;
    std::unique_ptr<ResolutionDisplay> display_;
};

}  // namespace kivo::game::zu_config
