// The HUD pieces' view of a loaded stage: the layout table and the console texts that the stage
// loader read into the world's `hudLayout` and `specialParams`. The view reads through the world
// on every call, so it never outlives what it shows; a world without those tables reads as the
// empty table.
#pragma once

#include <cstdint>

#include "game/battle/hud/HudPorts.h"

namespace kivo::game {

class SlgWorld;

class StageHudView final : public HudLayoutView {
  public:
    explicit StageHudView(const SlgWorld& world) : world_(world) {}

    // "SLGTexture" rows 20 + i and 30 + i name the numbered strip pairs (i below row 12's
    // count); rows 4 and 5 the closing pair. "Indicator" rows 110 + l + 10 j name the indicator
    // lists. Every other row is the table's slot.
    [[nodiscard]] const char* Path(const char* section, int32_t row) const override;
    // "SLGTexture" rows 10, 11, 12 and 100 + i; "Indicator" row 100.
    [[nodiscard]] int32_t Integer(const char* section, int32_t row) const override;
    // "Paths" rows and "RMenu" row 2 as read; row 1 of another section is its subdirectory.
    [[nodiscard]] const char* Text(const char* section, int32_t row) const override;
    [[nodiscard]] const char* ConsoleText(uint32_t index) const override;

  private:
    const SlgWorld& world_;
};

// Points the world's `hudPaths` at a view of its stage tables (the stage loader calls this once
// the tables exist), and takes it away again with the tables. Detaching leaves a view that is
// not the stage's own (a test's) in place.
void AttachStageHudView(SlgWorld& world);
void DetachStageHudView(SlgWorld& world);

}  // namespace kivo::game
