// The menu builder shared by the per-frame dialogs' pop-up menus.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/forms/Menus.h"

namespace frames_menus {

// A new item under parent, owned by owner; an empty shortCut sets none and a null action leaves
// the item without a click handler (separators, sub-menu roots).
inline TMenuItem* AddItem(TComponent* owner, TMenuItem* parent, const std::string& caption,
                          const std::string& shortCut, std::function<void()> action) {
    auto* item = new TMenuItem(owner);
    item->SetCaption(caption);
    if (!shortCut.empty()) item->SetShortCut(shortCut);
    if (action) item->OnClick = [action = std::move(action)](TObject*) { action(); };
    parent->Add(item);
    return item;
}

}  // namespace frames_menus
