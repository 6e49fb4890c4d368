// Helpers the source range and clipping dialogs share: control creation and the preview's
// pop-up menu.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "encoder/mpegsettings/MPEGSettingsLocal.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Menus.h"

namespace srcrange_local {

using mpegsettings_local::Updating;

// The preview's menu: zoom items N1..N4 (Tag 1..4), N6 (automatic, Tag 0), a separator and C1
// "&Copy to clipboard" (Ctrl+C).
inline TPopupMenu* MakePreviewMenu(TComponent* owner, const std::function<void(int32_t)>& zoom,
                                   const std::function<void()>& copy) {
    auto* menu = new TPopupMenu(owner);
    menu->SetName("PopupMenu1");
    auto add = [&](const char* name, const char* caption) {
        auto* item = new TMenuItem(owner);
        item->SetName(name);
        item->SetCaption(caption);
        menu->Add(item);
        return item;
    };
    const struct {
        const char* name;
        const char* caption;
        int32_t tag;
    } items[] = {{"N1", "Original size", 1},
                 {"N2", "Zoom 2x", 2},
                 {"N3", "Zoom 3x", 3},
                 {"N4", "Zoom 4x", 4},
                 {"N6", "Display magnification automatically", 0}};
    for (const auto& z : items) {
        TMenuItem* item = add(z.name, z.caption);
        item->SetTag(z.tag);
        item->OnClick = [zoom, item](TObject*) { zoom(static_cast<int32_t>(item->Tag())); };
    }
    add("", "-");
    TMenuItem* c1 = add("C1", "&Copy to clipboard");
    c1->SetShortCut("Ctrl+C");
    c1->OnClick = [copy](TObject*) { copy(); };
    return menu;
}

}  // namespace srcrange_local
