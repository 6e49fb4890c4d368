// The four lock brackets that frame the locked target: units place them every frame they show a
// lock; a frame in which nobody does fades them out.
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr float kDiagonal = 0.7072136f;  // the corners sit on the 45-degree diagonals
constexpr unsigned long kFadeInMs = 200;
constexpr unsigned long kFadeOutMs = 100;

}  // namespace

void SlgWorld::MoveLockBrackets(const float* point, float radius, uint32_t fadeIn) {
    if (cgman != nullptr) {
        if (fadeIn != 0) {
            for (void* bracket : lockBrackets) {
                if (Present(bracket))
                    cgman->SetEffect(bracket, GOBJ_EFFECT_FADEIN, kFadeInMs, 0, 0);
            }
        }
        const float x = point[0], y = point[1];
        const float d = radius * kDiagonal;
        // Top-left, top-right, bottom-left, bottom-right; the right and lower ones 9 pixels out.
        const long at[4][2] = {
            {TruncToLong(x - d - 8.0f), TruncToLong(y - d - 8.0f)},
            {TruncToLong(x + d - 8.0f + 9.0f), TruncToLong(y - d - 8.0f)},
            {TruncToLong(x - d - 8.0f), TruncToLong(y + d - 8.0f + 9.0f)},
            {TruncToLong(x + d - 8.0f + 9.0f), TruncToLong(y + d - 8.0f + 9.0f)},
        };
        for (int i = 0; i < 4; ++i) {
            if (Present(lockBrackets[i]))
                cgman->Move(lockBrackets[i], at[i][0], at[i][1], kMoveFlags);
        }
    }
    lockBracketsHeld = 1;
}

void SlgWorld::FadeUnheldLockBrackets() {
    if (lockBracketsHeld != 0 || cgman == nullptr || !Present(lockBrackets[0])) return;
    if (cgman->GetState(lockBrackets[0], kEffectRunning) != 0 || cgman->IsShow(lockBrackets[0]) == 0) {
        return;
    }
    for (void* bracket : lockBrackets) {
        if (Present(bracket)) cgman->SetEffect(bracket, GOBJ_EFFECT_FADEOUT, kFadeOutMs, 0, 0);
    }
}

}  // namespace kivo::game
