// The radar's drawing: the sphere view (rings, axes, tracks, scan line, base disc, one triangle
// per unit in range) and the flat map view (the stage's footprint, view sector, one small square
// per unit and a scan line), both in the radar's own square viewport with pre-transformed
// vertices. Below twice the base size the layout is in the HUD's 640 x 480 coordinates, as the
// radar's box is: the 2D manager stretches the box with the back buffer, so the drawing is
// placed and sized by the same screen scale to stay inside it. From twice the base size on the
// box is the large picture set at its own size near the right edge, and the drawing is its
// square of 208 client pixels there.
#include <cstring>
#include <vector>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/hud/MapWindow.h"
#include "game/battle/hud/Radar.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"
#include "platform/d3d9/D3DXTransforms.h"

namespace kivo::game {
namespace {

constexpr float kRadarFov = 0.5235988f;  // pi / 6
// Eye to sphere centre, in radar units where the sphere's radius is 100. With the 30 degree field
// of view half the picture's height covers 420 * tan(15°) = 112.5 units there, so an axis end seen
// side-on lands at 100 / 112.5 = 0.89 of the half height and the sphere keeps a margin inside its
// square.
constexpr float kEyeDistance = 420.0f;

// The switched-off-tube shrink of a fading view: full size while open.
void TubeScales(uint32_t open, float a, float* h, float* v) {
    // Both branches meet at a = 0.5 with h = 1 and v = 0.125, and the last reaches v = 0.5 * 1.75
    // + 0.125 = 1 at a = 1. A closing view therefore first flattens to an eighth of its height at
    // full width, then narrows to nothing. While open, a fade changes only the alpha.
    if (open != 0) {
        *h = *v = 1.0f;
    } else if (a < 0.5f) {
        *h = 2.0f * a;
        *v = a * 0.25f;
    } else {
        *h = 1.0f;
        *v = (a - 0.5f) * 1.75f + 0.125f;
    }
}

// The drawing's square in layout coordinates: r is half its side, left and top its upper left
// corner. These must go through ClientX and ClientY before they reach the device.
struct Layout {
    float r, left, top;
};

Layout RadarLayout(uint32_t large) {
    return large != 0 ? Layout{104.0f, 419.0f, 49.0f} : Layout{52.0f, 526.0f, 47.0f};
}

// The command unit blinks in every mode, the locked target only while there is a player unit and
// the overview is off. The IsEmpty tests keep an empty handle from counting as a match.
bool IsBlinking(const SlgWorld& w, const SlgHandle& h) {
    if (SameObject(w.commandUnit, h) && !w.commandUnit.IsEmpty()) return true;
    return w.playerUnitId != -1 && w.overviewActive == 0 && !w.lockedTarget.IsEmpty() &&
           SameObject(w.lockedTarget, h);
}

}  // namespace

void Radar::Draw() {
    // The counters restart before any early return, so a frame that draws nothing reports zeros.
    // They are also limits and primitive counts further down, which would be wrong if they carried
    // over.
    blipsDrawn = 0;
    squaresDrawn = 0;
    blinksDrawn = 0;
    IDirect3DDevice9* device = world->device;
    if (world->activeCamera != nullptr) range = RadarRangeFor(world->activeCamera->distance);
    // Outside a mode switch only the current mode's view is drawn; during one both may be, each at
    // its own level.
    const bool sphere = level > 0.0f && (mapMode == 0 || state == State::kModeSwitch);
    const bool map = mapLevel > 0.0f && (mapMode == 1 || state == State::kModeSwitch);
    if (device == nullptr || (!sphere && !map)) {
        // Tracks last for one call of Draw. They are dropped on each way out, even when the sphere
        // is not shown, so a lasting line has to be added again every frame.
        trackCount = 0;
        return;
    }
    const Layout l = RadarLayout(largeScreen);
    const auto AtLayout = [this](float x, float y, uint32_t colour) {
        return ScreenVertex{ClientX(x), ClientY(y), 0.0f, 1.0f, colour};
    };
    D3DVIEWPORT9 saved{};
    device->GetViewport(&saved);
    D3DVIEWPORT9 port{};
    port.X = static_cast<DWORD>(ClientX(l.left));
    port.Y = static_cast<DWORD>(ClientY(l.top));
    // The size is the difference of two converted edges, so the large layout's fixed offset
    // cancels out: 208 pixels there, and 104 * 1.5 = 156 in the small layout at scale 1.5.
    port.Width = static_cast<DWORD>(ClientX(l.left + 2.0f * l.r) - ClientX(l.left));
    port.Height = static_cast<DWORD>(ClientY(l.top + 2.0f * l.r) - ClientY(l.top));
    port.MinZ = 0.0f;
    port.MaxZ = 1.0f;
    if (FAILED(device->SetViewport(&port))) {
        // Outside its own square the drawing would land anywhere on the screen: none this frame.
        trackCount = 0;
        return;
    }
    device->SetFVF(kScreenFvf);

    alpha = 1.0f;
    // An open window dims the radar by its own presence.
    alpha = 1.0f - OpenWindowFade(*world);

    // The map goes first, so the sphere lies over it during a mode switch. DrawMap reads alpha,
    // which must be set by now.
    if (map) {
        float h = 1.0f, v = 1.0f;
        TubeScales(open, mapLevel, &h, &v);
        DrawMap(h, v);
    }
    if (sphere) {
        float h = 1.0f, v = 1.0f;
        TubeScales(open, level, &h, &v);
        // Only the camera's rotation is kept. Replacing the translation row puts the sphere's
        // centre straight ahead of the eye wherever the camera stands, so points given to project
        // are offsets along the world's axes.
        D3DXMATRIX view = world->viewMatrix;
        view.m[3][0] = 0.0f;
        view.m[3][1] = 0.0f;
        view.m[3][2] = kEyeDistance;
        view.m[3][3] = 1.0f;
        D3DXMATRIX projection, m;
        D3DXMatrixPerspectiveFovLH(&projection, kRadarFov,
                                   (scaleX * 640.0f) / (scaleY * 480.0f), 50.0f, 240000.0f);
        D3DXMatrixMultiply(&m, &view, &projection);
        const float cx = l.left + l.r, cy = l.top + l.r;
        auto project = [&](float x, float y, float z, uint32_t c) {
            const D3DXVECTOR3 p(x, y, z);
            D3DXVECTOR3 q;
            D3DXVec3TransformCoord(&q, &p, &m);
            // The projection divides x by the screen's aspect ratio and 1.3 nearly undoes that:
            // 1.3 / 1.333 = 0.975 at equal scales. The y term is subtracted because screen y grows
            // downwards.
            return AtLayout(q.x * h * l.r * 1.3f + cx, cy - q.y * v * l.r, c);
        };
        const uint32_t a = AlphaByte(alpha * level * 255.0f) << 24;
        std::vector<ScreenVertex> lines;
        // The points are used in pairs as a line list, so the 192 of them make 96 separate
        // segments; each segment needs both its ends stored.
        for (const auto& p : rings) lines.push_back(project(p[0], p[1], p[2], a | 0x4000ffu));
        for (int axis = 0; axis < 3; ++axis) {
            float e[3] = {0, 0, 0};
            e[axis] = 100.0f;
            lines.push_back(project(-e[0], -e[1], -e[2], a | 0x40ffu));
            lines.push_back(project(e[0], e[1], e[2], a | 0x40ffu));
        }
        // World units to radar units: at range 20000 a unit 5000 away sits 25 from the centre.
        const float toRadar = 100.0f / range;
        for (uint32_t i = 0; i < trackCount; ++i) {
            const uint32_t c = trackColours[i];
            // A track keeps its own alpha, dimmed by open windows but not by the sphere's level.
            // Its ends are scaled without subtracting the camera's target, so they must already be
            // relative to it.
            const uint32_t ta = AlphaByte(static_cast<float>(c >> 24) * alpha) << 24;
            const auto& t = tracks[i];
            lines.push_back(project(t[0] * toRadar, t[1] * toRadar, t[2] * toRadar,
                                    ta | (c & 0xFFFFFFu)));
            lines.push_back(project(t[3] * toRadar, t[4] * toRadar, t[5] * toRadar,
                                    ta | (c & 0xFFFFFFu)));
        }
        if (world->modelClass <= 1 && world->randomTable != nullptr) {
            const uint32_t g = world->NextRandomByte();
            const uint32_t c = 0x08000000u | g << 16 | g << 8 | g;
            // A scanY of 1 is the top of the sphere view but the bottom of the map view, where the
            // term is added. The line's alpha is a fixed 8 of 255, whatever the view's fade.
            const float y = cy - scanY * v * l.r;
            lines.push_back(AtLayout(cx - h * l.r, y, c));
            lines.push_back(AtLayout(cx + h * l.r, y, c));
        }
        device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(lines.size() / 2), lines.data(),
                                sizeof(ScreenVertex));

        std::vector<ScreenVertex> fan;
        for (const auto& p : disc) fan.push_back(project(p[0], p[1], p[2], a | 0x100040u));
        // A fan of n points has n - 2 triangles, so 32 belongs to the 34 points of disc; the two
        // must change together.
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 32, fan.data(), sizeof(ScreenVertex));

        std::vector<ScreenVertex> blips, points;
        Vec3 target{0, 0, 0};
        if (world->activeCamera != nullptr) target = world->activeCamera->Target();
        uint32_t col = 0;
        // The walk stops at the first kind of 128 or more instead of skipping it, so it relies on
        // the chain being ordered by kind. The map's walk goes on to 0x8F and so takes in one more
        // group.
        for (SlgObject* walk = world->GetObject(world->FindFirstObject(4));
             walk != nullptr && walk != ChainEnd() && walk->kind < 128; walk = walk->next) {
            SlgUnit* unit = AsUnit(walk);
            if (unit == nullptr || unit->lifeValue < 0.0f) continue;
            const Vec3 rel = unit->position - target;
            // Written as a negation so that a position that is not a number is left out too. The
            // blip limit is tested after this, so distant units do not use it up.
            if (!(Length(rel) < range)) continue;
            if (blipsDrawn >= kMaxBlips) break;
            col = RadarBlipColour(unit->kind, unit->typeCode, col);
            float blipAlpha = alpha * level * 255.0f;
            if (IsBlinking(*world, unit->handle)) {
                // The clock is the radar's own, so all blinking blips pulse together. With no
                // blinking unit in range, blinkFactor keeps its value from an earlier frame;
                // blinksDrawn tells the two cases apart.
                blinkFactor = RadarBlink(lifeClock);
                blipAlpha *= blinkFactor;
                ++blinksDrawn;
            }
            const uint32_t c = AlphaByte(blipAlpha) << 24 | (col & 0xFFFFFFu);
            float w = 0.0f, d = 0.0f;
            if (world->objectManager != nullptr && !unit->model.IsNull()) {
                XMath::Box box(0.0f);
                if (world->objectManager->GetBoundaryBox(unit->model, box) == 0) {
                    w = 4.0f * (box.max.x - box.min.x);
                    d = 4.0f * (box.max.z - box.min.z);
                }
            }
            if (!(w > 0.0f) || !(d > 0.0f)) w = d = 1000.0f;  // no model: the smallest blip
            const float k = RadarBlipScale(w, d);
            // The nose lies two thirds of the length ahead and the tail one third behind, which
            // puts the triangle's centroid on the unit's position. With w = d = 3000 and k = 1 the
            // nose is 2000 ahead, the tail corners 1000 behind and 1500 to each side.
            const Vec3 local[3] = {{0.0f, 0.0f, 2.0f / 3.0f * k * d},
                                   {k * w / 2.0f, 0.0f, -1.0f / 3.0f * k * d},
                                   {-k * w / 2.0f, 0.0f, -1.0f / 3.0f * k * d}};
            const Vec3 right = Row(unit->orientation, 0), up = Row(unit->orientation, 1),
                       forward = Row(unit->orientation, 2);
            for (const Vec3& p : local) {
                const Vec3 q = (right * p.x + up * p.y + forward * p.z + rel) * toRadar;
                blips.push_back(project(q.x, q.y, q.z, c));
            }
            // The same position with its height removed: a dot on the level plane through the
            // centre, whose gap to the triangle shows how far the unit is above or below the
            // target.
            points.push_back(project(rel.x * toRadar, 0.0f, rel.z * toRadar, c));
            ++blipsDrawn;
        }
        if (!blips.empty()) {
            // Each counted unit has pushed three corners and one point, so blipsDrawn is the
            // primitive count of both lists. A push without the increment, or the reverse, would
            // break that.
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, blipsDrawn, blips.data(),
                                    sizeof(ScreenVertex));
            device->DrawPrimitiveUP(D3DPT_POINTLIST, blipsDrawn, points.data(),
                                    sizeof(ScreenVertex));
        }
    }
    trackCount = 0;
    device->SetViewport(&saved);
}

// Relies on Draw for the viewport, the vertex format, alpha and a squaresDrawn of zero.
void Radar::DrawMap(float h, float v) {
    IDirect3DDevice9* device = world->device;
    if (device == nullptr || !(mapLevel > 0.0f)) return;
    const Layout l = RadarLayout(largeScreen);
    const auto AtLayout = [this](float x, float y, uint32_t colour) {
        return ScreenVertex{ClientX(x), ClientY(y), 0.0f, 1.0f, colour};
    };
    const uint32_t m = AlphaByte(alpha * mapLevel * 255.0f);
    const float halfW = static_cast<float>(world->fieldWidth >> 1);
    const float halfD = static_cast<float>(world->fieldDepth >> 1);
    // Guards the divisions in place. The shift drops an odd unit, so a field 1 wide also ends
    // here, and one 2001 wide is halved to 1000 for units but 1000.5 for the footprint.
    if (!(halfW > 0.0f) || !(halfD > 0.0f)) return;
    auto place = [&](float x, float z, uint32_t c) {
        // The map stays fixed to the world's axes, with +z up. In the small layout, x = 5000 on a
        // half width of 10000 gives px = 26 and layout x = 26 + 52 + 526 = 604, three quarters
        // across.
        const float px = x / halfW * h * l.r, py = -z / halfD * v * l.r;
        return AtLayout(px + l.r + l.left, py + l.r + l.top, c);
    };
    // The footprint, placed by the field's exact halves; the device has no indexed user-pointer
    // draw, so the indexed triangles go out as a plain list.
    const FootprintMesh& floor = world->footprint;
    if (!floor.vertices.empty() && !floor.triangles.empty()) {
        const float exactW = static_cast<float>(world->fieldWidth) * 0.5f;
        const float exactD = static_cast<float>(world->fieldDepth) * 0.5f;
        const uint32_t c = m << 24 | 0x002030u;
        std::vector<ScreenVertex> mesh;
        mesh.reserve(floor.triangles.size() * 3);
        for (const auto& t : floor.triangles) {
            // One index past the vertex array drops the whole triangle, which keeps the list in
            // complete threes and the reads in bounds.
            if (t[0] >= floor.vertices.size() || t[1] >= floor.vertices.size() ||
                t[2] >= floor.vertices.size()) {
                continue;
            }
            for (uint16_t k : t) {
                const Vec3& p = floor.vertices[k];
                const float px = p.x / exactW * h * l.r, py = -p.z / exactD * v * l.r;
                mesh.push_back(AtLayout(px + l.r + l.left, py + l.r + l.top, c));
            }
        }
        if (!mesh.empty()) {
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(mesh.size() / 3),
                                    mesh.data(), sizeof(ScreenVertex));
        }
    }
    if (world->activeCamera != nullptr) {
        std::vector<ScreenVertex> sector;
        const Vec3 eye = world->activeCamera->Eye();
        sector.push_back(place(eye.x, eye.z, m << 24 | 0x001818u));
        const auto& corners = world->viewVolume.corners;
        // The first corner comes again at the end to close the fan: the eye and five rim points
        // make four triangles. Each rim point lies a quarter of the way from corner k to corner k
        // + 4, and its zero alpha fades the sector out away from the eye.
        for (int k : {0, 1, 2, 3, 0}) {
            const Vec3 a = corners[k], b = corners[k + 4];
            const Vec3 p = a + (b - a) * 0.25f;
            const D3DXVECTOR3 in(p.x, p.y, p.z);
            D3DXVECTOR3 out;
            D3DXVec3TransformCoord(&out, &in, &world->cameraMatrix);
            sector.push_back(place(out.x, out.z, 0));
        }
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, sector.data(), sizeof(ScreenVertex));
    }
    std::vector<ScreenVertex> squares;
    for (SlgObject* walk = world->GetObject(world->FindFirstObject(4));
         walk != nullptr && walk != ChainEnd() && walk->kind <= 0x8F; walk = walk->next) {
        SlgUnit* unit = AsUnit(walk);
        if (unit == nullptr || unit->lifeClock < 0.0f) continue;
        if (squaresDrawn >= kMaxMapSquares) break;
        const bool blink = IsBlinking(*world, unit->handle);
        // With m = 200 a mission unit gets 200 and others 100. Blinking replaces either value,
        // starting from the full m.
        uint32_t a = IsMissionUnit(*world, unit->handle) ? m : m / 2;
        if (blink) a = AlphaByte(static_cast<float>(m) * RadarBlink(lifeClock));
        uint32_t col = 0;
        switch (unit->kind >> 4) {
            case 0x4: col = unit->typeCode < 0x1100 ? 0x0080ffu : 0x00ff40u; break;
            case 0x5: col = 0xff0000u; break;
            case 0x6: col = 0xffff00u; break;
            case 0x7: col = 0x00ff40u; break;
            case 0x8:
                col = (unit->stateFlags & 0x100u) != 0 ? 0xffffffu : 0u;
                // This group ignores the mission-unit rule and gets a quarter: 50 for m = 200.
                // Without the state flag the square is fully transparent, yet still counts towards
                // kMaxMapSquares.
                a = (blink ? AlphaByte(static_cast<float>(m) * RadarBlink(lifeClock)) : m) / 4;
                if (col == 0) a = 0;
                break;
            default: break;
        }
        const ScreenVertex c = place(unit->position.x, unit->position.z, a << 24 | col);
        // The offsets are added after the conversion to client pixels, so a square is 2 x 2 pixels
        // in either layout and at any scale.
        auto at = [&](float dx, float dy) {
            ScreenVertex s = c;
            s.x += dx;
            s.y += dy;
            return s;
        };
        // Two triangles sharing a diagonal, both wound the same way, so culling treats them alike.
        for (const ScreenVertex& s : {at(-1, -1), at(1, -1), at(-1, 1), at(1, -1), at(1, 1),
                                      at(-1, 1)}) {
            squares.push_back(s);
        }
        ++squaresDrawn;
    }
    if (!squares.empty()) {
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, squaresDrawn * 2, squares.data(),
                                sizeof(ScreenVertex));
    }
    if (world->modelClass <= 1 && world->randomTable != nullptr) {
        const uint32_t g = world->NextRandomByte();
        const uint32_t c = 0x08000000u | g << 16 | g << 8 | g;
        const float y = scanY * v * l.r + l.r + l.top;
        const ScreenVertex scan[2] = {AtLayout(-l.r * h + l.r + l.left, y, c),
                                      AtLayout(l.r * h + l.r + l.left, y, c)};
        device->DrawPrimitiveUP(D3DPT_LINELIST, 1, scan, sizeof(ScreenVertex));
    }
}

}  // namespace kivo::game
