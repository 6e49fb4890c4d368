// The configuration manager's live pages, ascending by page id (the order every call visits
// them), and the routing of events and notifications over them. Owns its pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "game/screens/config/CfgPage.h"

namespace kivo::game::zu_config {

// One key of the page table's "DEFAULT_PAGES": the page name, and 1 (visible) or 0 (hidden).
struct DefaultPage {
    std::string name;
    int visible = 0;
};

// The keys of section "DEFAULT_PAGES" in table order; an absent section gives none.
std::vector<DefaultPage> ReadDefaultPages(const CIdxRead& pageTable);

class CfgPageSet {
  public:
    // Inserts page under id unless the id is present (the new page is then destroyed). Answers the
    // page kept under id, or null when page is null.
    CfgPage* Insert(uint32_t id, std::unique_ptr<CfgPage> page);
    // Creates the page registered under name and inserts it; null when the name has no creator or
    // the creator gives none.
    CfgPage* Create(const char* name, CfgManagerHolder* holder);
    // Creates each listed page in order; a page listed with 0 is hidden at once, without animation.
    void CreateDefaultPages(const std::vector<DefaultPage>& list, CfgManagerHolder* holder);
    CfgPage* Find(uint32_t id) const;
    CfgPage* Find(const char* name) const;
    void Clear() { pages_.clear(); }
    size_t Size() const { return pages_.size(); }

    bool AnyShown() const;
    bool AnyHasObject(void* handle) const;
    // Whether an effect-finished notification for handle ends the screen: one of the pages owns
    // the object, every page has hidden, and closing has not begun already.
    bool ShouldClose(void* handle, bool closingBegun) const;

    // Offer the event to the pages in order until one handles it.
    bool OfferUser(uint32_t msg, uintptr_t wParam, uintptr_t lParam) const;
    bool OfferKeyDown(uint32_t key, uint32_t lParam) const;
    bool OfferMouseWheel(uint32_t keys, int16_t delta, uint32_t x, uint32_t y) const;

    void ShowAll(bool show, bool immediate) const;
    void LockAll(bool lock) const;
    void RefreshAll(bool rebuild) const;
    void UpdateAll(float seconds) const;
    template <class F>
    void ForEach(F f) const {
        for (const auto& p : pages_) f(*p.second);
    }

  private:
    std::vector<std::pair<uint32_t, std::unique_ptr<CfgPage>>> pages_;  // ascending by id
};

// The battle resolutions that need no test: ascending by width then height, no duplicates.
class TestedModes {
  public:
    void Insert(int32_t width, int32_t height);
    bool Contains(int32_t width, int32_t height) const;
    const std::vector<std::pair<int32_t, int32_t>>& Modes() const { return modes_; }

  private:
    std::vector<std::pair<int32_t, int32_t>> modes_;
};

}  // namespace kivo::game::zu_config
