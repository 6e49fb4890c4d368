// The HUD pass after the 3D scene: its render states, the low-hit-point warning and the red flash
// over the whole client area; the units' draw ranks by distance; the re-layout after a change of
// the screen size.
#include <cmath>
#include <vector>

#include "game/battle/hud/Radar.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

constexpr float kWarningShare = 0.25f;    // hit points at or below this share start the warning
constexpr float kWarningPeak = 0.6666667f;
constexpr float kFlashFallPerSecond = 1.5f;

uint32_t Trunc255(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

}  // namespace

uint32_t FlashColour(float flash, float damageLevel) {
    const float a = flash * 255.0f > 255.0f ? 255.0f : flash * 255.0f;
    const float w = damageLevel < 0.0f ? 0.0f : damageLevel > 1.0f ? 1.0f : damageLevel;
    const uint32_t fromDamage = Trunc255(255.0f * w);
    const uint32_t fromFlash = Trunc255(a);
    const uint32_t alpha = fromDamage > fromFlash ? fromDamage : fromFlash;
    const uint32_t green = Trunc255(192.0f * w);
    return alpha << 24 | 224u << 16 | green << 8;
}

void SlgWorld::RaiseScreenFlash(float level) {
    if (demoRunning != 0 || battleHeld != 0) return;
    if (screenFlash < level) screenFlash = level;
}

void SlgWorld::RenderHud() {
    if (stageActive == 0) return;
    SetHudStates();
    // The radar draws through the device in its own viewport and restores ours.
    if (auto* r = dynamic_cast<Radar*>(GetObject(radar)); r != nullptr) r->Draw();

    // Other actors may share the unit kinds: units are known by their class.
    SlgUnit* u = dynamic_cast<SlgUnit*>(GetObject(selectedUnit));
    if (activeCamera != nullptr && activeCamera->cameraMode != 0 && u != nullptr) {
        const bool low = u->maxHitPoints > 0 &&
                         static_cast<float>(u->hitPoints) / static_cast<float>(u->maxHitPoints) <=
                             kWarningShare;
        if (low) {
            // One pulse a second: up in the first quarter, down over the other three.
            lowLifeTimer += smoothedFrameTime;
            const float t = std::fmod(lowLifeTimer, 1.0f);
            const float v = t <= 0.25f ? t * 4.0f : (0.75f - (t - 0.25f)) * 1.3333334f;
            RaiseScreenFlash(v * kWarningPeak);
        } else {
            lowLifeTimer = 0.0f;
        }
    } else {
        lowLifeTimer = 0.0f;
        screenFlash = 0.0f;
    }

    if (!(screenFlash > 0.0f)) return;
    screenFlash -= smoothedFrameTime * kFlashFallPerSecond;
    if (screenFlash < 0.0f) screenFlash = 0.0f;
    const uint32_t colour = FlashColour(screenFlash, u != nullptr ? u->damageLevel : 0.0f);
    if (device == nullptr) return;
    auto* quad = static_cast<ScreenVertex*>(BattleAlloc(4 * sizeof(ScreenVertex)));
    if (quad == nullptr) return;
    const float w = scaleX * screenBaseWidth, h = scaleY * screenBaseHeight;
    quad[0] = {0.0f, 0.0f, 0.0f, 1.0f, colour};
    quad[1] = {w, 0.0f, 0.0f, 1.0f, colour};
    quad[2] = {0.0f, h, 0.0f, 1.0f, colour};
    quad[3] = {w, h, 0.0f, 1.0f, colour};
    device->SetFVF(kScreenFvf);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    BattleFree(quad);
}

void SlgWorld::RankUnitsByDistance() {
    if (activeCamera == nullptr) return;
    const Vec3 eye = activeCamera->Eye();
    // Every unit in front of the camera is ranked, however many there are.
    std::vector<DepthRecord> records;
    for (SlgObject* walk = GetObject(FindFirstObject(4));
         walk != nullptr && walk != ChainEnd() && walk->kind < 0x80; walk = walk->next) {
        auto* unit = dynamic_cast<SlgUnit*>(walk);
        if (unit == nullptr || unit->lifeValue < 0.0f || IsInFrontOfCamera(unit->position) == 0) continue;
        DepthRecord record;
        record.handle = unit->handle;
        record.key = Length(unit->position - eye);
        records.push_back(record);
    }
    if (records.size() > 1) {
        SortByDistanceDescending(0, static_cast<int32_t>(records.size()) - 1, records.data());
    }
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (auto* unit = dynamic_cast<SlgUnit*>(GetObject(records[i].handle)); unit != nullptr) {
            unit->drawRank = i;
        }
    }
}

}  // namespace kivo::game
