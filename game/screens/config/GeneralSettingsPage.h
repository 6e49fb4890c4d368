// The General tab: text and auto-mode speed, effects, camera reversal, the second two-way choice
// and the four volume rows. Every volume change is applied at once and its sample played.
#pragma once

#include <vector>

#include "game/screens/config/CfgPage.h"

class CGMan;

namespace kivo::game::zu_config {

class GeneralSettingsPage : public CfgPage {
  public:
    // Throws std::runtime_error when the page's button sets cannot be loaded.
    explicit GeneralSettingsPage(CfgManagerHolder* holder);
    ~GeneralSettingsPage() override;

    bool IsShown() override;
    void Show(bool show, bool immediate) override;
    void LockInput(bool lock) override;
    bool HasObject(void* handle) override;
    void Refresh(bool rebuild) override;
    bool OnUser(uint32_t msg, uintptr_t wParam, uintptr_t lParam) override;

    // A button press is the page's when it comes from one of the page's sets.
    // Handles the page's own buttons (505-516, 520-543); false for any other id.
    bool OnButton(long id);
    const std::vector<IRat*>& Sets() const { return sets_; }

  private:
    std::vector<IRat*> sets_;
};

// The pages' sets are drawn above the background's (whose panel lies under them all), and a
// page's cover above the page.
constexpr unsigned long kPageSetPriority = 1, kCoverPriority = 2;
void RaiseSets(const std::vector<IRat*>& sets, unsigned long priority);
// Puts a page's cover over the page. The cover only dims: clicks and the pointer pass through it
// (the page's own controls are locked), so the tabs, OK and Cancel beneath it still answer.
void PlaceCover(::CGMan& objects, IRat* cover);

// Shared with the background page: the same four operations over a list of button sets.
bool SetsShown(const std::vector<IRat*>& sets);
void ShowSets(const std::vector<IRat*>& sets, bool show, bool immediate);

}  // namespace kivo::game::zu_config
