/*
 * Fades and draws the field overlay. StartFade and StartAutoFade only set up the fade; Update
 * turns its clock into level and copies that to the world, and Render scales every alpha by level.
 * Grid lines are queued through the world, while the floor and outlines go straight to the device
 * from temporary battle-heap buffers.
 */
#include "game/battle/actors/FieldGrid.h"

#include "game/battle/stage/CollisionMesh.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a & 0xFFu) << 24 | (r & 0xFFu) << 16 | (g & 0xFFu) << 8 | (b & 0xFFu);
}

uint32_t LineColour(uint32_t i, uint32_t n, uint32_t a) {
    const bool bright = i % 8 == 0;
    const uint32_t c = bright ? 144 : 72;
    const uint32_t b = bright ? 192 : 96;
    return Argb(FieldGrid::LineAlpha(i, n, a), c, c, b);
}

}  // namespace

FieldGrid* FieldGrid::Create(SlgWorld* world, ActorSpawnRecord* record) {
    return CreateRegistered<FieldGrid>(world, record);
}

FieldGrid::FieldGrid(SlgWorld* owner, ActorSpawnRecord* record)
    : SlgActor(owner, kFieldGridKind, record, 1, 0) {
    lifeClock = 0.0f;
    // SlgActor::Update expires only actors with a lifetime of 0 or more, so -1 keeps the overlay
    // alive. Both values are set after the base constructor has copied the record's.
    lifetime = -1.0f;
}

void FieldGrid::StartFade(float peak, float /*startTime*/, float duration, uint32_t fadeInFlag) {
    peakLevel = peak;
    fadeClock = 0.0f;
    fadeDuration = duration;
    fadeIn = fadeInFlag;
}

void FieldGrid::StartAutoFade(float peak, float startTime, float duration, uint32_t fadeInFlag) {
    // Repeating the current direction must not restart the fade, so callers may ask again while it
    // runs.
    if (autoShow != 1 || fadeIn == fadeInFlag) return;
    StartFade(peak, startTime, duration, fadeInFlag);
}

void FieldGrid::Update(float dt) {
    // The fade runs on the world's smoothed frame time and not on dt.
    const float s = world->smoothedFrameTime;
    // Also covers a duration of 0, including the state before the first fade, and so guards the
    // division below.
    if (fadeDuration <= 0.0001f || fadeClock + s >= fadeDuration) {
        level = fadeIn == 1 ? 1.0f : 0.0f;
    } else {
        fadeClock += s;
        // A quarter of the way through, f is 0.25: fading in gives 0.25 of the peak, fading out
        // 0.75.
        const float f = fadeClock / fadeDuration;
        level = (fadeIn == 1 ? f : 1.0f - f) * peakLevel;
    }
    world->gridLevel = level;
    SlgActor::Update(dt);
}

uint32_t FieldGrid::LineAlpha(uint32_t i, uint32_t n, uint32_t a) {
    const float position = static_cast<float>(i) / static_cast<float>(n);
    const float t = i <= n / 2 ? position : 1.0f - position;
    return static_cast<uint32_t>((t * 1.7f + 0.15f) * static_cast<float>(a));
}

void FieldGrid::DrawOutlines(const QuadMesh& mesh, uint32_t tint) {
    if (mesh.quads.empty() || world->device == nullptr) return;
    // Four edges per quad with two end points each.
    const size_t count = mesh.quads.size() * 8;
    auto* lines = static_cast<LineVertex*>(BattleAlloc(sizeof(LineVertex) * count));
    if (lines == nullptr) return;
    size_t n = 0;
    for (const auto& q : mesh.quads) {
        for (int e = 0; e < 4; ++e) {
            // The mask wraps the last edge from corner 3 back to corner 0.
            for (const uint16_t index : {q[e], q[(e + 1) & 3]}) {
                // An index outside the mesh falls back to the origin instead of reading past the
                // array.
                const Vec3 p = index < mesh.vertices.size() ? mesh.vertices[index] : Vec3{0, 0, 0};
                lines[n++] = {p.x, p.y, p.z, tint};
            }
        }
    }
    world->device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(n / 2), lines,
                                   sizeof(LineVertex));
    // DrawPrimitiveUP has finished with user memory when it returns, so the buffer can go at once.
    BattleFree(lines);
}

void FieldGrid::Render() {
    if (level <= 0.0001f) return;
    IDirect3DDevice9* d = world->device;
    if (d != nullptr) d->SetFVF(kLineFvf);
    const auto a = static_cast<uint32_t>(level * 128.0f);
    const uint32_t g = world->gridSpacing;
    const float w = static_cast<float>(world->fieldWidth);
    const float depth = static_cast<float>(world->fieldDepth);
    if (g != 0) {
        // One more line than cells: a field 1000 wide with spacing 100 gets 11 lines from -500 to
        // 500. At a width of 1050 there are still 11, and the last one stands at 475, short of the
        // edge. The added 1 also keeps n above 0 for LineAlpha.
        const uint32_t nx = world->fieldWidth / g + 1;
        const uint32_t nz = world->fieldDepth / g + 1;
        for (uint32_t i = 0; i < nx; ++i) {
            const float x = static_cast<float>(g * i) - w / 2;
            const uint32_t c = LineColour(i, nx, a);
            world->AddRenderPair({x, 0, -depth / 2, c}, {x, 0, depth / 2, c});
        }
        for (uint32_t j = 0; j < nz; ++j) {
            const float z = static_cast<float>(g * j) - depth / 2;
            const uint32_t c = LineColour(j, nz, a);
            world->AddRenderPair({w / 2, 0, z, c}, {-w / 2, 0, z, c});
        }
    }
    // The grid lines above need no device, the rest does.
    if (d == nullptr) return;

    const FootprintMesh& floor = world->footprint;
    if (!floor.vertices.empty() && !floor.triangles.empty()) {
        // The device layer draws from user memory without indices: the triangles are expanded.
        const size_t corners = floor.triangles.size() * 3;
        auto* flat = static_cast<LineVertex*>(BattleAlloc(sizeof(LineVertex) * corners));
        if (flat != nullptr) {
            const uint32_t tint = Argb(static_cast<uint32_t>(level * 72.0f), 0x40, 0x00, 0x60);
            size_t n = 0;
            for (const auto& t : floor.triangles) {
                for (const uint16_t index : t) {
                    const Vec3 p =
                        index < floor.vertices.size() ? floor.vertices[index] : Vec3{0, 0, 0};
                    // The height is dropped, so the floor lies flat on y = 0.
                    flat[n++] = {p.x, 0.0f, p.z, tint};
                }
            }
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(floor.triangles.size()), flat,
                               sizeof(LineVertex));
            BattleFree(flat);
        }
    }
    DrawOutlines(world->walls, Argb(static_cast<uint32_t>(level * 72.0f), 0xC0, 0xC0, 0xFF));
    if (world->gridSecondOutlines != 0) {
        // The division by 4 is done on the integer: full level gives 96 / 4 = 24.
        DrawOutlines(world->goalArea,
                     Argb(static_cast<uint32_t>(level * 96.0f) / 4, 0x00, 0xA0, 0xFF));
    }
}

}  // namespace kivo::game
