// SpriteGroup: a number shown with digit sprites (the HUD's counters and read-outs). Each
// position holds a copy of one of ten glyph objects that all groups share: the first live group
// opens the glyphs from the world's glyph paths, the last one destroyed closes them. The owner
// writes `value`, then calls Rebuild; Show, Move, SetColor and SetPriority act on the existing
// digit objects. A number too large for the digit count shows 9 in its first position (1234 in
// three digits shows 934).
//
// Groups live on the battle heap; the world's six counter displays are deleted at stage release.
// Window thread only.
#pragma once

#include <array>
#include <cstdint>

#include "game/battle/actors/SlgObject.h"

namespace kivo::game {

class SlgWorld;

class SpriteGroup : public PoolObject {
  public:
    // Opens the glyphs when no group lives; the digit sprites start hidden and transparent.
    SpriteGroup(SlgWorld* world, uint32_t value, uint32_t digitCount, uint32_t leadingZeros,
                uint32_t placementFlag);
    ~SpriteGroup() override;

    void Rebuild();
    void Show(uint32_t visible);
    void Move(float x, float y);
    void SetColor(uint32_t colour);
    void SetPriority(uint32_t priority);

    // The number of live groups, and, for tests whose 2D manager went away with groups still
    // counted, a reset that forgets the glyphs without closing them.
    [[nodiscard]] static uint32_t GlyphUseCount();
    static void ResetGlyphUseCount();

    SlgWorld* const world;
    uint32_t value = 0;
    uint32_t digitCount = 0;
    uint32_t* digitValues = nullptr;  // digitCount entries, most significant first
    uint32_t leadingZeros = 0;
    uint32_t visible = 0;
    uint32_t placementFlag = 0;
    void** digitObjects = nullptr;  // digitCount 2D objects; null = none
    float x = 0.0f;
    float y = 0.0f;
    uint32_t colour = 0;
};

}  // namespace kivo::game
