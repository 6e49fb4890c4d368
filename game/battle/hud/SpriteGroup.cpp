/*
 * Splits a number into decimal digits and shows them as copies of shared 2D glyph objects. The
 * glyphs and their use count are common to the groups, while the digit values and digit objects
 * belong to one group. Rebuild turns the value into stored digits and replaces the copies that
 * need it. Show works from those stored digits, so a new value has to pass through Rebuild first.
 * Move and SetColor keep what they are given, so that copies made later match the present ones.
 */
#include "game/battle/hud/SpriteGroup.h"

#include <cmath>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr unsigned long kPlacementCentred = 17;
constexpr float kDigitPitch = 6.0f;  // pixels from one digit to the next

std::array<void*, 10> glyphs{};
uint32_t useCount = 0;

}  // namespace

SpriteGroup::SpriteGroup(SlgWorld* owner, uint32_t initial, uint32_t digits, uint32_t zeros,
                         uint32_t placement)
    : world(owner) {
    CGMan* cgman = world->cgman;
    // The first group's placement goes onto the shared glyphs; Rebuild later gives every digit
    // object its own group's placement.
    if (useCount == 0 && cgman != nullptr) {
        for (uint32_t k = 0; k < 10; ++k) {
            glyphs[k] = cgman->OpenGObj(world->glyphPaths[k].c_str(), 0);
            if (!Present(glyphs[k])) continue;
            cgman->SetPlacement(glyphs[k], placement != 0 ? kPlacementCentred : 0);
            // The glyphs are only the pattern the digits copy: they never show themselves.
            cgman->Show(glyphs[k], 0);
        }
    }
    value = initial;
    digitCount = digits;
    leadingZeros = zeros;
    digitObjects = static_cast<void**>(BattleAlloc(digitCount * sizeof(void*)));
    digitValues = static_cast<uint32_t*>(BattleAlloc(digitCount * sizeof(uint32_t)));
    // If either array is missing, both are given up and the count becomes 0, which turns the digit
    // loops in the other methods into no-ops.
    if (digitObjects == nullptr || digitValues == nullptr) {
        BattleFree(digitObjects);
        BattleFree(digitValues);
        digitObjects = nullptr;
        digitValues = nullptr;
        digitCount = 0;
    }
    // Rebuild reads the old digit and the old object of a position before writing them, so both
    // need a defined start.
    for (uint32_t i = 0; i < digitCount; ++i) {
        digitObjects[i] = nullptr;
        digitValues[i] = 0;
    }
    // Built with visible, placement and colour still 0: hidden and transparent.
    Rebuild();
    useCount += 1;
    visible = 0;
    x = y = 0.0f;
    colour = 0xFFFFFFFFu;
    placementFlag = placement;
}

SpriteGroup::~SpriteGroup() {
    CGMan* cgman = world->cgman;
    // ResetGlyphUseCount can leave the count at 0 while groups still exist; the test keeps the
    // unsigned count from wrapping.
    if (useCount > 0) useCount -= 1;
    for (uint32_t i = 0; i < digitCount; ++i) {
        if (cgman != nullptr && Present(digitObjects[i])) cgman->CloseGObj(digitObjects[i]);
    }
    BattleFree(digitObjects);
    BattleFree(digitValues);
    if (useCount == 0) {
        for (void*& glyph : glyphs) {
            if (cgman != nullptr && Present(glyph)) cgman->CloseGObj(glyph);
            // Cleared so that no later Rebuild copies a closed glyph.
            glyph = nullptr;
        }
    }
}

void SpriteGroup::Rebuild() {
    const uint32_t n = digitCount;
    const double power = n == 0 ? 0.0 : std::pow(10.0, static_cast<double>(n - 1));
    // Three digits start at divisor 100. From eleven digits on, the power no longer fits 32 bits
    // and is capped before the cast.
    uint32_t divisor = power >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(power);
    if (divisor == 0 || n == 0) return;
    CGMan* cgman = world->cgman;
    uint32_t shown = leadingZeros;
    uint32_t rest = value;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t old = digitValues[i];
        // For 1234 in three digits, 1234 / 100 gives 12, which is capped to 9 below, and the rest
        // of 34 gives 3 and 4.
        const uint32_t d = rest / divisor;
        rest -= d * divisor;
        divisor /= 10;
        if (divisor == 0) divisor = 1;
        const uint32_t digit = d > 9 ? 9 : d;
        digitValues[i] = digit;
        bool replace = true;
        // With leadingZeros 0, a value of 70 in three digits skips the first position, the 7
        // switches showing on, and the final 0 is shown as the last position.
        if (i == n - 1) {
            shown = 1;
        } else if (shown == 0 && digit == 0) {
            replace = false;  // a leading zero keeps whatever the position held
        } else if (digit != 0) {
            shown = 1;
        }
        // An unchanged nonzero digit keeps its copy. An unchanged zero does not, because a stored
        // 0 may stand beside no object at all or beside the glyph of an earlier digit.
        if (replace && !(digit == old && digit != 0) && cgman != nullptr) {
            if (Present(digitObjects[i])) cgman->CloseGObj(digitObjects[i]);
            void* object = Present(glyphs[digit])
                               ? cgman->CopyGObj(glyphs[digit], shown != 0 && visible != 0 ? 1 : 0)
                               : nullptr;
            digitObjects[i] = object;
            if (Present(object)) {
                cgman->SetDiffuseColor(object, colour);
                cgman->Move(object, TruncToLong(x) + static_cast<long>(kDigitPitch) * i,
                            TruncToLong(y), kMoveFlags);
                cgman->SetSaturation(object, 1);
            }
        }
        if (cgman != nullptr && Present(digitObjects[i])) {
            cgman->SetPlacement(digitObjects[i], placementFlag > 0 ? kPlacementCentred : 0);
        }
    }
}

// Repeats the leading-zero rule on the stored digits, so 0, 0, 7 without leading zeros shows only
// the 7.
void SpriteGroup::Show(uint32_t show) {
    visible = show;
    CGMan* cgman = world->cgman;
    uint32_t shown = leadingZeros;
    for (uint32_t i = 0; i < digitCount; ++i) {
        // As in Rebuild, the last position always shows: a value of 0 reads "0".
        if (digitValues[i] != 0 || i + 1 == digitCount) shown = 1;
        if (cgman != nullptr && Present(digitObjects[i])) {
            cgman->Show(digitObjects[i], shown != 0 && visible != 0 ? 1 : 0);
        }
    }
}

void SpriteGroup::Move(float newX, float newY) {
    x = newX;
    y = newY;
    CGMan* cgman = world->cgman;
    if (cgman == nullptr) return;
    for (uint32_t i = 0; i < digitCount; ++i) {
        if (Present(digitObjects[i])) {
            cgman->Move(digitObjects[i], TruncToLong(x) + static_cast<long>(kDigitPitch) * i,
                        TruncToLong(y), kMoveFlags);
        }
    }
}

void SpriteGroup::SetColor(uint32_t argb) {
    colour = argb;
    CGMan* cgman = world->cgman;
    if (cgman == nullptr) return;
    for (uint32_t i = 0; i < digitCount; ++i) {
        if (Present(digitObjects[i])) cgman->SetDiffuseColor(digitObjects[i], colour);
    }
}

// The priority is not stored: it reaches the digit objects that exist now, so set it after
// Rebuild.
void SpriteGroup::SetPriority(uint32_t priority) {
    CGMan* cgman = world->cgman;
    if (cgman == nullptr) return;
    for (uint32_t i = 0; i < digitCount; ++i) {
        if (Present(digitObjects[i])) cgman->SetPriority(digitObjects[i], priority);
    }
}

uint32_t SpriteGroup::GlyphUseCount() { return useCount; }

void SpriteGroup::ResetGlyphUseCount() {
    useCount = 0;
    glyphs.fill(nullptr);
}

}  // namespace kivo::game
