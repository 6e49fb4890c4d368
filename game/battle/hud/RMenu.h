// RMenu: the right-click order menu. A TextBox menu built once per stage from the menu table that
// the HUD layout names; unit code opens it at the pointer for the command unit. While it is open
// for a living unit the battle clock stands still and the menu holds the HUD focus; a chosen
// entry becomes an order code in the unit's order request (see OrderCodeOf), a cancel writes
// order 8 (none), and a unit that disappears closes the menu without any order.
#pragma once

#include <cstdint>

#include "game/battle/actors/SlgActor.h"
#include "game/input/TextBox.h"
#include "platform/gdi/WinGdi.h"

namespace kivo::game {

class SlgUnit;

// The order code of a menu result: 0 .. 6 stay, sub-menu 7's entries 0 .. 4 give 11 .. 15,
// sub-menu 9's entries 0 .. 1 give 16 and 17, anything else (also -1, no choice) gives 8.
[[nodiscard]] uint32_t OrderCodeOf(int32_t result);
// The battle sound of the box's pending sound 1 .. 4; -1 for none.
[[nodiscard]] int32_t MenuSoundOf(uint32_t pending);

class RMenu : public SlgActor {
  public:
    static constexpr uint8_t kKind = 3;
    static constexpr uint32_t kFocusMode = 383;  // every focus event but the wheel

    static RMenu* Create(SlgWorld* world);
    ~RMenu() override;

    // Opens the menu at the point (client pixels) for the command unit: entry i is shown and
    // enabled by bit i of the masks; the two check entries of entry 8's sub-menu take toggleA
    // and toggleB. Always 1.
    uint32_t Open(const POINT& point, uint32_t shownMask, uint32_t enabledMask, uint32_t toggleA,
                  uint32_t toggleB);
    // Closes the box only (the unit orders use it); the focus is left as it is.
    uint32_t Close();
    // Escape and the world's cancel paths: while the box is open, order 8 to the unit, focus
    // released, sound 1, box closed. Nothing otherwise.
    void Cancel();
    // Places an open box again after the screen size changed.
    void Relayout();
    [[nodiscard]] bool IsOpen() const { return box.IsOpen(); }

    void Update(float dt) override;
    void OnLButtonDown(const InputPoint* point) override;
    void OnLButtonUp(const InputPoint* point) override;
    void OnLButtonDrag(const InputPoint* point) override;
    void OnMouseMove(const InputPoint* point) override;
    void OnCancel() override { Cancel(); }

    TextBox box;
    uint32_t pressed = 0;
    uint32_t pressOverHud = 0;
    POINT pointer{};
    uint32_t click = 0;
    SlgUnit* target = nullptr;
    SlgHandle targetHandle;
    uint32_t toggleA = 0;
    uint32_t toggleB = 0;
    uint32_t cancelled = 1;
    POINT origin{};

  protected:
    RMenu(SlgWorld* owner, ActorSpawnRecord* record);
    friend class SlgActor;

  private:
    void PlaySound(uint32_t battleSound) const;
    void ApplyResult(int32_t result);
    void TakeChecks();
    // A click on the HUD while the menu is open may switch the shortcut panel's tab.
    void SelectHoveredShortcutTab();
};

}  // namespace kivo::game
