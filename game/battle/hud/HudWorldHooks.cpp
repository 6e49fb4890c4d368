// The world's entry points that reach a HUD piece: the console keys, the shortcut panel's scroll
// keys and the screen-size change. A piece that does not resolve is skipped.
#include "game/battle/hud/ConsoleMessage.h"
#include "game/battle/hud/HudInput.h"
#include "game/battle/hud/RMenu.h"
#include "game/battle/hud/ShortCutPanel.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

// The console is looked up by handle on each call, and the cast turns away both null and an object
// of another class.
void SlgWorld::ShowMessage(uint32_t index, uint32_t timed) {
    if (auto* line = dynamic_cast<ConsoleMessage*>(GetObject(console)); line != nullptr) {
        line->Show(index, timed);
    }
}

void SlgWorld::HideMessage() {
    if (auto* line = dynamic_cast<ConsoleMessage*>(GetObject(console)); line != nullptr) {
        line->Expire();
    }
}

// The unsigned word is handed on as signed, so 0xFFFFFFFF reaches the panel as -1.
void SlgWorld::ScrollShortcutPanel(int32_t step, uint32_t b, uint32_t c) {
    if (auto* panel = dynamic_cast<ShortCutPanel*>(GetObject(shortcutPanel)); panel != nullptr) {
        panel->RequestRebuild(step, static_cast<int32_t>(b), c);
    }
}

// False means that the event was not taken here and is still free for others. An open machine info
// or map window wins before the panel is even looked up.
bool OfferHudMouse(SlgWorld& world, const InputPoint& point, HudMouse event) {
    if (world.machineInfoOpen != 0 || world.mapWindowOpen != 0) return false;
    auto* panel = dynamic_cast<ShortCutPanel*>(world.GetObject(world.shortcutPanel));
    if (panel == nullptr) return false;
    switch (event) {
        case HudMouse::kDown: return panel->OnBarDown(point) != 0;
        case HudMouse::kUp: return panel->OnBarUp(point) != 0;
        case HudMouse::kHit: return panel->HitTest(point) != 0;
        case HudMouse::kDrag: return panel->OnBarDrag(point) != 0;
    }
    // Reached only by a value outside the four enumerators.
    return false;
}

void RMenu::SelectHoveredShortcutTab() {
    if (auto* panel = dynamic_cast<ShortCutPanel*>(world->GetObject(world->shortcutPanel));
        panel != nullptr) {
        panel->SelectHoveredTab();
    }
}

// Does nothing without an active stage. A camera in a nonzero mode gets its own requested field of
// view applied again; in mode 0, or with no camera, the projection is rebuilt from the stage's
// main field of view.
void SlgWorld::ResetHudLayout() {
    if (stageActive == 0) return;
    if (auto* menu = dynamic_cast<RMenu*>(GetObject(orderMenu)); menu != nullptr) menu->Relayout();
    if (activeCamera != nullptr && activeCamera->cameraMode != 0) {
        activeCamera->SetFov(activeCamera->fovRequested);
    } else {
        SetProjection(stage.mainFov);
    }
}

}  // namespace kivo::game
