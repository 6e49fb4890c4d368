// What a unit does for the battle screen each frame: it signs into the unit list once the list
// exists, offers itself as the hover target while the pointer is near it, opens the order menu
// when the player asks for it, and carries out the order the menu left in its order request.
#include <cmath>
#include <cstring>

#include "engine/base/archive/FileAccess.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/RMenu.h"
#include "game/battle/hud/Radar.h"
#include "game/battle/hud/ShortCutPanel.h"
#include "game/battle/units/SlgOrder.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

// The menu's entries 0 .. 6 are the orders of the same codes, entry 8 holds the two check
// entries; entries 7 and 9 are the fleet and special sub-menus, which a single unit never gets.
constexpr uint32_t kMenuOrderEntries = 0x7F;
constexpr uint32_t kMenuCheckEntry = 1u << 8;

// A battle-heap copy of `text`; null for an empty text.
char* HeapCopyOrNull(const char* text) {
    const size_t n = std::strlen(text);
    if (n == 0) return nullptr;
    auto* copy = static_cast<char*>(BattleAlloc(n + 1));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

}  // namespace

bool SlgUnit::SignInToShortcutPanel() {
    if (shortcutSignedIn != 0) return true;
    auto* panel = dynamic_cast<ShortCutPanel*>(world->GetObject(world->shortcutPanel));
    if (panel == nullptr) return false;
    shortcutSignedIn = 1;
    const int32_t category = ShortcutCategoryOf(kind, typeCode);
    if (category < 0) return true;
    // The row wears its tab's looks: the normal look as the frame, the hover look while the
    // pointer is on it, the tab's third look once the unit is destroyed.
    auto* entry = new ShortCutEntry;
    entry->unit = handle;
    const struct {
        int image;
        int path;
        int32_t look;
    } looks[] = {{ShortCutEntry::kFrame, 0, 0},
                 {ShortCutEntry::kHoverFrame, 1, 1},
                 {ShortCutEntry::kDestroyedFrame, 5, 2}};
    for (const auto& l : looks) {
        const char* path = HudPath(*world, "ShortCut", 100 + 10 * category + l.look);
        entry->paths[static_cast<size_t>(l.path)] = HeapCopyOrNull(path);
        if (path[0] != '\0') (void)LoadToCMem(path, &entry->images[static_cast<size_t>(l.image)]);
    }
    panel->AddEntry(entry, iconKind < 4 ? iconKind : 0);
    return true;
}

void SlgUnit::OfferAsHoverTarget() {
    if (!IsInBattle() || hitPoints == 0 || IsDying() != 0 || world->IsInFrontOfCamera(position) == 0) {
        return;
    }
    D3DXVECTOR3 screen;
    world->ProjectToScreen(&screen, position);
    if (screen.z <= 0.0f || screen.z >= 1.0f) return;
    // The pointer is in client pixels, the projection on the 640 x 480 base screen.
    const float dx = screen.x * scaleX - static_cast<float>(world->mousePos.x);
    const float dy = screen.y * scaleY - static_cast<float>(world->mousePos.y);
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (distance <= kHoverReachPixels) world->OfferNearestTarget(handle, distance);
}

void SlgUnit::ShowOrderTrack(const Vec3& goal) {
    // The player's side: a real side with the camp bit set (the end conditions count the other
    // camp as the hostile one).
    if (sideCode > kLastRealSide || (sideCode & 0x10u) == 0) return;
    const SlgOrder* running = overrideOrder != nullptr ? overrideOrder : primaryOrder;
    if (running == nullptr ||
        (running->kind != OrderKind::kMove && running->kind != OrderKind::kAttack)) {
        return;
    }
    auto* radar = dynamic_cast<Radar*>(world->GetObject(world->radar));
    if (radar == nullptr) return;
    // The blip's alpha too: the radar dims its tracks by the window fade alone.
    const uint32_t alpha =
        static_cast<uint32_t>(std::fmin(std::fmax(radar->level, 0.0f), 1.0f) * 255.0f);
    const float from[3] = {position.x, position.y, position.z};
    const float to[3] = {goal.x, goal.y, goal.z};
    radar->AddTrack(from, to, alpha << 24 | (RadarBlipColour(kind, typeCode, 0) & 0xFFFFFFu));
}

bool SlgUnit::OpenOrderMenuIfAsked() {
    const bool fromRow = menuRequest != 0;
    menuRequest = 0;
    const bool isCommand = SameObject(handle, world->commandUnit);
    // A right click on the field (no HUD piece under the pointer) asks the command unit; one on
    // the unit's row has already made it the command unit. While an order of the unit waits for
    // its target, the click cancels that order instead (the orders step sees it next).
    const bool fromField = world->rightClick != 0 && isCommand && commandedOrder == nullptr &&
                           HudObjectUnderPointer(*world) == nullptr;
    if (!(fromRow || fromField) || !isCommand || world->demoRunning != 0 ||
        world->orderMenuOpen != 0) {
        return false;
    }
    auto* menu = dynamic_cast<RMenu*>(world->GetObject(world->orderMenu));
    if (menu == nullptr) return false;
    uint32_t allowed = kMenuOrderEntries;
    if (tuning.orderMask != 0) allowed &= tuning.orderMask | 1u;
    menu->Open(world->mousePos, kMenuOrderEntries | kMenuCheckEntry, allowed | kMenuCheckEntry,
               stateFlags & 0x2, stateFlags & 0x4);
    world->rightClick = 0;
    return true;
}

void SlgUnit::TakeMenuOrder() {
    if (orderPending == 0) return;
    orderPending = 0;
    const uint32_t order = orderRequest;
    orderRequest = kNoOrderState;
    if (order != kNoOrderState) (void)AcceptOrder(order);
}

}  // namespace kivo::game
