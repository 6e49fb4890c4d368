// Order arrows: a flat arrow from a unit to the point its order aims at, clipped to the view and
// queued on the world's screen strip (a head of half-width 2 w and length 24 on a shaft of
// half-width w).
#include <cmath>
#include <limits>

#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

constexpr float kHeadLength = 24.0f;  // pixels from the tip back to the head's base
constexpr float kArrowZ = 0.01f;

ScreenVertex At(float x, float y, uint32_t colour) { return {x, y, kArrowZ, 1.0f, colour}; }

}  // namespace

void SlgWorld::QueueArrow(const float* from, const float* to, uint32_t tailColour,
                          uint32_t headColour, float halfWidth) {
    if (activeCamera != nullptr && activeCamera->cameraMode != 0) return;
    D3DXVECTOR3 a(from[0], from[1], from[2]), b(to[0], to[1], to[2]);
    // Unwritten outputs stay NaN: only the ends the segment crosses replace a or b.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    D3DXVECTOR3 entry(nan, nan, nan), exit(nan, nan, nan);
    if (ClipSegmentToView(a, b, nullptr, &entry, &exit) == 0) return;
    if (entry.x == entry.x) a = entry;
    if (exit.x == exit.x) b = exit;

    const float w = scaleX * screenBaseWidth, h = scaleY * screenBaseHeight;
    D3DXVECTOR3 pa, pb;
    D3DXVec3TransformCoord(&pa, &a, &viewProjMatrix);
    D3DXVec3TransformCoord(&pb, &b, &viewProjMatrix);
    const float ax = w * 0.5f * pa.x + w * 0.5f, ay = h * 0.5f - h * 0.5f * pa.y;
    const float bx = w * 0.5f * pb.x + w * 0.5f, by = h * 0.5f - h * 0.5f * pb.y;
    const float dx = bx - ax, dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length != 0.0f) || length != length) return;
    const float ux = dx * (1.0f / length), uy = dy * (1.0f / length);
    const float nx = -uy * halfWidth, ny = ux * halfWidth;
    const float cx = bx - kHeadLength * ux, cy = by - kHeadLength * uy;

    QueueScreenTriangle(At(bx, by, headColour), At(cx + 2 * nx, cy + 2 * ny, headColour),
                        At(cx - 2 * nx, cy - 2 * ny, headColour));
    QueueScreenVertex(At(cx + nx, cy + ny, headColour));
    QueueScreenVertex(At(cx - nx, cy - ny, headColour));
    QueueScreenVertex(At(ax + nx, ay + ny, tailColour));
    QueueScreenVertex(At(ax - nx, ay - ny, tailColour));
}

uint32_t IsPlayerControlled(const SlgWorld& world, const SlgUnit& unit) {
    return world.playerUnitId != -1 &&
                   static_cast<uint32_t>(world.playerUnitId) == static_cast<uint32_t>(unit.unitId)
               ? 1
               : 0;
}

}  // namespace kivo::game
