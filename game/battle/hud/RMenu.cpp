/*
 * Runs a pop-up order menu from opening to chosen order. Open sets up the entries, places the box,
 * takes the HUD focus and notes the command unit; the mouse handlers only record the pointer and
 * the click. Update hands these to the box each frame, and once the box reports that it is done,
 * ApplyResult writes the check bits and the order into the unit. The world's pause and menu flags
 * follow the state of the box.
 */
#include "game/battle/hud/RMenu.h"

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

constexpr uint32_t kCheckEntry = 8;  // the entry whose sub-menu holds the two check entries

// The sub-menu of the check entry, when it has one.
TextBox* CheckMenu(TextBox& box) {
    // Entry 8 is the ninth, so a shorter menu gives null here and the callers skip the check
    // entries.
    if (box.ItemCount() <= kCheckEntry) return nullptr;
    TextBoxItem& item = box.Item(kCheckEntry);
    return item.hasSubMenu != 0 && item.subMenu != nullptr ? item.subMenu.get() : nullptr;
}

// A client pixel in the HUD's base coordinates.
POINT MenuPointInLayout(const POINT& client) {
    // The casts drop the fraction: at a scale of 2, client pixel 301 becomes 150.
    return POINT{static_cast<LONG>(static_cast<float>(client.x) / scaleX),
                 static_cast<LONG>(static_cast<float>(client.y) / scaleY)};
}

}  // namespace

// A sub-menu result carries the parent entry in its upper 16 bits and the chosen entry in the
// lower ones: 0x70003 gives 14 and 0x90001 gives 17. A bare 7 falls through to 8.
uint32_t OrderCodeOf(int32_t result) {
    if (result >= 0 && result <= 6) return static_cast<uint32_t>(result);
    if (result >= 0x70000 && result <= 0x70004) return 11 + static_cast<uint32_t>(result - 0x70000);
    if (result == 0x90000 || result == 0x90001) return 16 + static_cast<uint32_t>(result - 0x90000);
    return 8;
}

int32_t MenuSoundOf(uint32_t pending) {
    switch (pending) {
        case 1:
        case 2: return 2;
        case 3: return 1;
        case 4: return 0;
        default: return -1;
    }
}

RMenu* RMenu::Create(SlgWorld* world) {
    ActorSpawnRecord record;
    return CreateRegistered<RMenu>(world, &record);
}

RMenu::RMenu(SlgWorld* owner, ActorSpawnRecord* record) : SlgActor(owner, kKind, record, 1, 0) {
    const char* table = HudText(*world, "RMenu", 2);
    // Without a 2D manager or a table text the box stays unbuilt.
    if (world->cgman != nullptr && table[0] != '\0') {
        box.Build(table, "RMenu", world->hostRecord.dataRoot, world->cgman,
                  static_cast<int32_t>(screenBaseWidth), static_cast<int32_t>(screenBaseHeight));
    }
}

RMenu::~RMenu() {
    box.Clear();
    box.Release();
    // Cleared here too, so that the flag does not outlive the menu.
    world->orderMenuOpen = 0;
}

uint32_t RMenu::Open(const POINT& point, uint32_t shownMask, uint32_t enabledMask,
                     uint32_t toggleAValue, uint32_t toggleBValue) {
    toggleA = toggleAValue;
    toggleB = toggleBValue;
    for (uint32_t i = 0; i < box.ItemCount(); ++i) {
        TextBoxItem& item = box.Item(i);
        // Shifting a 32-bit mask by 32 or more is undefined, so entries past the masks are hidden
        // and disabled instead.
        item.visible = i < 32 ? (shownMask >> i) & 1 : 0;
        item.enabled = i < 32 ? (enabledMask >> i) & 1 : 0;
    }
    if (TextBox* checks = CheckMenu(box); checks != nullptr) {
        const uint32_t values[2] = {toggleA, toggleB};
        for (uint32_t k = 0; k < 2 && k < checks->ItemCount(); ++k) {
            TextBoxItem& entry = checks->Item(k);
            if (entry.toggle != 0) entry.checked = values[k] != 0 ? 1 : 0;
        }
    }
    // The box lays its entries out in the 2D manager's base coordinates, which the manager
    // stretches with the back buffer: the pointer's client pixels are taken into them, and the
    // box is kept inside the base screen.
    const POINT at = MenuPointInLayout(point);
    box.SetPos(at.x, at.y, screenBaseWidth, screenBaseHeight);
    world->SetHudFocus(handle.index, handle.serial, kFocusMode);
    // The handle is kept rather than a pointer: Update and Cancel look the unit up again and get
    // null once it is gone.
    targetHandle = world->commandUnit;
    PlaySound(2);
    // Drops any press from before the opening, so the first Update does not take it for a choice.
    pressed = pressOverHud = click = 0;
    pointer = origin = point;
    cancelled = 0;
    world->orderMenuOpen = box.IsOpen() ? 1 : 0;
    return 1;
}

uint32_t RMenu::Close() {
    box.Close();
    world->orderMenuOpen = 0;
    return 1;
}

void RMenu::Cancel() {
    // The box has no opening or closing animation: open is its idle state.
    if (!box.IsOpen()) return;
    // Stays set until the next Open; while it is set, ApplyResult writes no order.
    cancelled = 1;
    if (SlgUnit* unit = AsUnit(world->GetObject(targetHandle)); unit != nullptr) {
        unit->orderRequest = 8;
        unit->orderPending = 1;
    }
    world->ReleaseHudFocus(handle.index, handle.serial);
    PlaySound(1);
    box.Close();
    world->orderMenuOpen = 0;
}

void RMenu::Relayout() {
    if (!box.IsOpen()) return;
    // The origin is kept in client pixels, so the conversion here uses the scale now in force.
    const POINT at = MenuPointInLayout(origin);
    box.SetPosInt(at.x, at.y, screenBaseWidth, screenBaseHeight);
}

// The reverse of the check loop in Open: reads the marks back into toggleA and toggleB, and leaves
// a value alone when its entry is missing or is no toggle.
void RMenu::TakeChecks() {
    if (TextBox* checks = CheckMenu(box); checks != nullptr) {
        uint32_t* values[2] = {&toggleA, &toggleB};
        for (uint32_t k = 0; k < 2 && k < checks->ItemCount(); ++k) {
            const TextBoxItem& entry = checks->Item(k);
            if (entry.toggle != 0) *values[k] = entry.checked != 0 ? 1 : 0;
        }
    }
}

// Needs a non-null target; Update calls it only after its null test. TakeChecks comes first
// because the flag bits are made from the values it reads.
void RMenu::ApplyResult(int32_t result) {
    TakeChecks();
    // The check bits are written for every result, also one that maps to no order.
    target->stateFlags = toggleA != 0 ? target->stateFlags | 0x2 : target->stateFlags & ~0x2u;
    target->stateFlags = toggleB != 0 ? target->stateFlags | 0x4 : target->stateFlags & ~0x4u;
    if (cancelled == 0) {
        target->orderRequest = OrderCodeOf(result);
        target->orderPending = 1;
    }
    world->ReleaseHudFocus(handle.index, handle.serial);
    box.Close();
}

void RMenu::Update(float dt) {
    target = AsUnit(world->GetObject(targetHandle));
    bool playSound = true;
    if (!box.IsOpen()) {
        // A closed box still gets its update, and the pause is lifted here. Cancel and Close
        // therefore need not touch the pause flags: the next Update does it.
        box.Update(0, pointer, static_cast<int>(click), pressOverHud);
        world->eventPause = 0;
        world->hudResume = 1;
    } else if (target == nullptr) {
        world->ReleaseHudFocus(handle.index, handle.serial);
        box.Close();
        playSound = false;
    } else {
        world->eventPause = 1;
        world->hudResume = 0;
        // A false return means the menu has finished and its result can be read.
        if (!box.Update(0, pointer, static_cast<int>(click), pressOverHud)) {
            ApplyResult(box.Result());
        } else if (click != 0 && pressOverHud != 0) {
            SelectHoveredShortcutTab();
        }
    }
    // TextBox keeps the pending sound of the whole menu tree in its root; taking it clears it.
    const uint32_t pending = box.TakeRootCode();
    // The pending sound is taken even when it is not played, so a menu closed because its unit
    // vanished does not sound a frame later.
    if (playSound) {
        if (const int32_t sound = MenuSoundOf(pending); sound >= 0) PlaySound(static_cast<uint32_t>(sound));
    }
    // A click counts for one Update only.
    click = 0;
    world->orderMenuOpen = box.IsOpen() ? 1 : 0;
    SlgActor::Update(dt);
}

void RMenu::PlaySound(uint32_t battleSound) const { HudPlayEffect(*world, battleSound); }

void RMenu::OnLButtonDown(const InputPoint*) { pressed = 1; }

void RMenu::OnLButtonUp(const InputPoint*) {
    // A release counts only if the menu saw the press, so letting go of a button pressed before
    // Open chooses nothing.
    if (pressed != 0) {
        click = 1;
        pressOverHud = HudObjectUnderPointer(*world) != nullptr ? 1 : 0;
    }
    pressed = 0;
}

void RMenu::OnLButtonDrag(const InputPoint* point) {
    if (point != nullptr) pointer = POINT{point->x, point->y};
}

void RMenu::OnMouseMove(const InputPoint* point) {
    if (point != nullptr) pointer = POINT{point->x, point->y};
}

}  // namespace kivo::game
