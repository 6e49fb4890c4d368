/*
 * Answers the HUD's lookups by section name and row number from the stage tables that the world
 * points to. Path, Integer and Text each map certain rows onto numbered lists or counts and treat
 * the rest as plain slots or as empty. The view holds nothing but the world reference, so a
 * changed table pointer shows at the next call. Attach and Detach manage the one view object that
 * the world's hudPaths owns.
 */
#include "game/battle/hud/StageHudView.h"

#include <cstring>

#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

bool Is(const char* section, const char* name) {
    return section != nullptr && std::strcmp(section, name) == 0;
}

}  // namespace

const char* StageHudView::Path(const char* section, int32_t row) const {
    const HudLayout* layout = world_.hudLayout;
    if (layout == nullptr || section == nullptr) return "";
    if (Is(section, "SLGTexture")) {
        const auto pairs = static_cast<int32_t>(layout->trailTextureCount);
        // The closing pair is stored right behind the numbered ones: with 3 numbered pairs, rows 4
        // and 5 read pair 3, sides 0 and 1.
        if (row == 4 || row == 5) return layout->TrailTexture(pairs, row - 4);
        if (row >= 20 && row < 20 + pairs) return layout->TrailTexture(row - 20, 0);
        if (row >= 30 && row < 30 + pairs) return layout->TrailTexture(row - 30, 1);
        return "";
    }
    if (Is(section, "Indicator") && row >= 110) {
        // Row 121 gives offset 11, so list 1, entry 1. Row 113 would be list 3, which does not
        // exist and reads as empty.
        const int32_t offset = row - 110;
        const int32_t list = offset % 10;
        const int32_t entry = offset / 10;
        if (list <= 2 && entry < static_cast<int32_t>(layout->indicatorCount)) {
            return layout->IndicatorPath(list, entry);
        }
        return "";
    }
    return layout->Path(section, row);
}

int32_t StageHudView::Integer(const char* section, int32_t row) const {
    const HudLayout* layout = world_.hudLayout;
    if (layout == nullptr) return 0;
    if (Is(section, "SLGTexture")) {
        switch (row) {
            case 10: return static_cast<int32_t>(layout->textureValueA);
            case 11: return static_cast<int32_t>(layout->textureValueB);
            case 12: return static_cast<int32_t>(layout->trailTextureCount);
            default: break;
        }
        const int32_t i = row - 100;
        if (i >= 0 && i < static_cast<int32_t>(layout->trailTextureCount) &&
            layout->trailTextureValues != nullptr) {
            return layout->trailTextureValues[i];
        }
        return 0;
    }
    if (Is(section, "Indicator") && row == 100) {
        return static_cast<int32_t>(layout->indicatorCount);
    }
    return 0;
}

const char* StageHudView::Text(const char* section, int32_t row) const {
    const HudLayout* layout = world_.hudLayout;
    if (layout == nullptr) return "";
    HudSection which;
    // The section value is set only when the name is found, so it must not be read before this
    // test.
    if (!HudLayout::FindSection(section, &which)) return "";
    if (which == HudSection::Paths) return layout->Path(which, row);
    if (which == HudSection::RMenu && row == 2) return layout->Path(which, row);
    if (row == 1) return layout->Subdirectory(which);
    return "";
}

// Unlike the other text lookups, a missing text is null here and not an empty string.
const char* StageHudView::ConsoleText(uint32_t index) const {
    const SpecialParams* params = world_.specialParams;
    if (params == nullptr || index >= params->consoleTexts.size()) return nullptr;
    return params->consoleTexts[index];
}

void AttachStageHudView(SlgWorld& world) {
    // Detaching first lets a second attach replace the stage's view without leaking the old one.
    DetachStageHudView(world);
    world.hudPaths = new StageHudView(world);
}

void DetachStageHudView(SlgWorld& world) {
    // The cast also yields null for a null pointer, so detaching twice is harmless.
    if (dynamic_cast<const StageHudView*>(world.hudPaths) == nullptr) return;
    delete world.hudPaths;
    world.hudPaths = nullptr;
}

}  // namespace kivo::game
