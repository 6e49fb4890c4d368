/*
 * Builds the configuration pages from the page table and passes calls on to them. ReadDefaultPages
 * turns the table into a list, CreateDefaultPages walks it, and Create fetches each registered
 * creator and hands the new page to Insert, which files it by id. That order decides who is
 * offered an event first. The sorted list of tested modes at the end is independent of the pages.
 */
#include "game/screens/config/CfgPageSet.h"

#include <algorithm>
#include <cstdlib>

#include "engine/base/archive/FileNameHash.h"

namespace kivo::game::zu_config {

std::vector<DefaultPage> ReadDefaultPages(const CIdxRead& pageTable) {
    std::vector<DefaultPage> list;
    if (!pageTable.OpenSection("DEFAULT_PAGES")) return list;
    const char* name = nullptr;
    // Text that does not start with a number parses as 0, which CreateDefaultPages treats as
    // hidden.
    for (unsigned i = 0; const char* value = pageTable.EnumKeys(i, name); ++i)
        if (name) list.push_back({name, static_cast<int>(std::strtol(value, nullptr, 10))});
    return list;
}

CfgPage* CfgPageSet::Insert(uint32_t id, std::unique_ptr<CfgPage> page) {
    if (!page) return nullptr;
    const auto it = std::lower_bound(pages_.begin(), pages_.end(), id,
                                     [](const auto& e, uint32_t key) { return e.first < key; });
    if (it != pages_.end() && it->first == id) return it->second.get();
    return pages_.insert(it, {id, std::move(page)})->second.get();
}

CfgPage* CfgPageSet::Create(const char* name, CfgManagerHolder* holder) {
    const uint32_t id = MakeStrID(name);
    const CfgPageCreator creator = FindCfgPageCreator(id);
    if (!creator) return nullptr;
    // The creator runs before Insert looks for a duplicate, so a repeated Create builds a page
    // only to destroy it and answers the first one.
    return Insert(id, std::unique_ptr<CfgPage>(creator(holder)));
}

void CfgPageSet::CreateDefaultPages(const std::vector<DefaultPage>& list,
                                    CfgManagerHolder* holder) {
    for (const DefaultPage& entry : list) {
        const uint32_t id = MakeStrID(entry.name.c_str());
        if (Find(id)) continue;  // a page already present keeps its state
        CfgPage* page = Create(entry.name.c_str(), holder);
        // A nonzero entry gets no Show call and stays as its creator left it.
        if (page && entry.visible == 0) page->Show(false, true);
    }
}

CfgPage* CfgPageSet::Find(uint32_t id) const {
    for (const auto& [pageId, page] : pages_)
        if (pageId == id) return page.get();
    return nullptr;
}

CfgPage* CfgPageSet::Find(const char* name) const { return Find(MakeStrID(name)); }

bool CfgPageSet::AnyShown() const {
    return std::any_of(pages_.begin(), pages_.end(), [](const auto& p) { return p.second->IsShown(); });
}

bool CfgPageSet::AnyHasObject(void* handle) const {
    return std::any_of(pages_.begin(), pages_.end(),
                       [handle](const auto& p) { return p.second->HasObject(handle); });
}

bool CfgPageSet::ShouldClose(void* handle, bool closingBegun) const {
    // With two pages closing, the first one's notification finds the other still shown and gives
    // false; the second's finds none shown and gives true, unless closing has begun.
    if (!AnyHasObject(handle)) return false;
    if (AnyShown()) return false;  // another page's closing animation is still running
    return !closingBegun;
}

bool CfgPageSet::OfferUser(uint32_t msg, uintptr_t wParam, uintptr_t lParam) const {
    for (const auto& p : pages_)
        if (p.second->OnUser(msg, wParam, lParam)) return true;
    return false;
}

bool CfgPageSet::OfferKeyDown(uint32_t key, uint32_t lParam) const {
    for (const auto& p : pages_)
        if (p.second->OnKeyDown(key, lParam)) return true;
    return false;
}

bool CfgPageSet::OfferMouseWheel(uint32_t keys, int16_t delta, uint32_t x, uint32_t y) const {
    for (const auto& p : pages_)
        if (p.second->OnMouseWheel(keys, delta, x, y)) return true;
    return false;
}

void CfgPageSet::ShowAll(bool show, bool immediate) const {
    for (const auto& p : pages_) p.second->Show(show, immediate);
}

void CfgPageSet::LockAll(bool lock) const {
    for (const auto& p : pages_) p.second->LockInput(lock);
}

void CfgPageSet::RefreshAll(bool rebuild) const {
    for (const auto& p : pages_) p.second->Refresh(rebuild);
}

void CfgPageSet::UpdateAll(float seconds) const {
    // A page must not add or drop pages from inside its Update, because the loop still holds an
    // iterator into the vector.
    for (const auto& p : pages_) p.second->Update(seconds);
}

void TestedModes::Insert(int32_t width, int32_t height) {
    const std::pair<int32_t, int32_t> mode{width, height};
    const auto it = std::lower_bound(modes_.begin(), modes_.end(), mode);
    // Pairs compare by width, then height: 1024x600 goes between 800x600 and 1024x768. Contains
    // relies on this order for its binary search.
    if (it == modes_.end() || *it != mode) modes_.insert(it, mode);
}

bool TestedModes::Contains(int32_t width, int32_t height) const {
    return std::binary_search(modes_.begin(), modes_.end(), std::pair<int32_t, int32_t>{width, height});
}

}  // namespace kivo::game::zu_config
