// Distances are compared squared throughout, so the fade ramps are linear in the square of the
// distance. Points are projected with the camera's view and projection into the device's current
// viewport (identity world).
#include "engine/graphics3d/objects/Debris.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/objects/ObjectsLocal.h"
#include "engine/graphics3d/objects/ParticleSystem.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/D3DXTransforms.h"
#include "platform/d3d9/d3d9.h"

namespace Farhollow {

namespace {

// Two vertices go to each piece, so this cap also holds the vertex array to 131072 entries.
constexpr int kMaxPieces = 65536;
// Screen-space position with rhw plus a diffuse colour: ScreenVertex must keep that layout,
// because Render passes its size as the stride.
constexpr DWORD kScreenVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;  // 0x44

}  // namespace

// Named outside the unnamed namespace: the record that holds them is the library's own type.
struct DebrisPiece {
    D3DXVECTOR3 position;
    // Pixel position at the last Reset or Update. The next Update measures the streak from here,
    // so a moved piece needs it refreshed as well.
    float screenX, screenY;
};

// Settings and running state in one place. The defaults below are squared where the name ends in
// Sq: 25 is 5 units, 230400 is 480 units and 2250000 is 1500 squared.
struct DebrisRecord {
    std::vector<ScreenVertex> vertices;
    // Tells Update whether there is room to write lines. It is separate from the array's size
    // because a count of 0 is a valid, initialized state.
    bool verticesAllocated = false;
    // Counts lines, not vertices: the entries in use are the first 2 * drawnCount.
    uint32_t drawnCount = 0;
    std::vector<DebrisPiece> pieces;
    int32_t count = 300;
    // These two must describe the same distance: Update tests against rangeSq but places pieces
    // with range.
    float range = 500, rangeSq = 250000;
    float fadeInStartSq = 25, fadeInEndSq = 64;
    float fadeOutStartSq = 230400, fadeOutEndSq = 240100;
    float jumpSpeedSq = 2250000;
    float streakFactor = 0.04f;
    float maxStreak = 24;
    float red = 1, green = 1, blue = 1;
    float minAlpha = 0.2f;
    // Starts true so that the field is scattered round the camera before a line is drawn.
    bool resetPending = true;
    D3DXVECTOR3 lastCentre{0, 0, 0};
    std::string name;
};

namespace {

// Scales a 32-bit draw by 2^-32. The narrowing to float can round the largest draws up to exactly
// 1, so callers must not count on a result below 1.
float Random() { return static_cast<float>(SharedRandom()() * (1.0 / 4294967296.0)); }

// Without a device the 640 by 480 default stands, so projection still gives usable numbers.
D3DVIEWPORT9 Viewport() {
    D3DVIEWPORT9 v{0, 0, 640, 480, 0, 1};
    if (IDirect3DDevice9* d = CurrentDevice()) d->GetViewport(&v);
    return v;
}

// Takes the camera's matrices and the viewport once, at construction. Build a new one whenever the
// camera or the viewport may have changed.
struct Projector {
    D3DXMATRIX view, viewProjection;
    D3DVIEWPORT9 viewport;
    explicit Projector(const Camera& camera) : viewport(Viewport()) {
        view = XMath::ToD3DX(camera.GetView());
        const D3DXMATRIX projection = XMath::ToD3DX(camera.GetProjection());
        // Vectors are rows here, so the view comes first in the product and the projection second.
        D3DXMatrixMultiply(&viewProjection, &view, &projection);
    }
    // Pixel position; `depth` is the view-space z.
    void Project(const D3DXVECTOR3& p, float& px, float& py, float& depth) const {
        const float x = p.x * viewProjection.m[0][0] + p.y * viewProjection.m[1][0] +
                        p.z * viewProjection.m[2][0] + viewProjection.m[3][0];
        const float y = p.x * viewProjection.m[0][1] + p.y * viewProjection.m[1][1] +
                        p.z * viewProjection.m[2][1] + viewProjection.m[3][1];
        const float w = p.x * viewProjection.m[0][3] + p.y * viewProjection.m[1][3] +
                        p.z * viewProjection.m[2][3] + viewProjection.m[3][3];
        // Taken from the view matrix alone, since w depends on the projection. Update uses it to
        // reject points that are not in front of the eye.
        depth = p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2] + view.m[3][2];
        // A zero w would divide by zero; such a point lands in the middle of the viewport instead.
        const float nx = w != 0 ? x / w : 0, ny = w != 0 ? y / w : 0;
        px = viewport.X + (1 + nx) * viewport.Width * 0.5f;
        // Pixel y grows downwards, hence the minus. In a 640 by 480 viewport at the origin, nx =
        // ny = 0.5 gives pixel (480, 120).
        py = viewport.Y + (1 - ny) * viewport.Height * 0.5f;
    }
};

// Goes back through the inverse view matrix: the view-space origin yields the eye, and (0, 0,
// near) the middle of the near plane.
D3DXVECTOR3 ViewPointToWorld(const Camera& camera, const D3DXVECTOR3& p) {
    const D3DXMATRIX view = XMath::ToD3DX(camera.GetView());
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &view);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &inverse);
    return out;
}

// Applies only the rotation part of the matrix to a row vector, so the length of v is kept and a
// unit vector stays one.
D3DXVECTOR3 Rotated(const D3DXVECTOR3& v, float yaw, float pitch) {
    D3DXMATRIX r;
    D3DXMatrixRotationYawPitchRoll(&r, yaw, pitch, 0);
    return {v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0],
            v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
            v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2]};
}

float LengthSq(const D3DXVECTOR3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

}  // namespace

// Clamps to 0..255 and rounds to nearest, so 0.5 becomes 128. It stays outside the unnamed
// namespace because the flare code packs its colours with it too.
uint32_t ColorByte(float c) {
    if (c >= 1) return 255;
    if (c <= 0) return 0;
    return static_cast<uint32_t>(c * 255 + 0.5f);
}

CDebris::CDebris(const std::string& name) : record_(new DebrisRecord) { record_->name = name; }

CDebris::~CDebris() { delete record_; }

// A missing, unreadable or throwing table is not an error: the settings already in the record
// stay, and the arrays are still sized from them.
long CDebris::Initialize(const char* path) {
    DebrisRecord& r = *record_;
    CIdxRead table;
    bool opened = false;
    try {
        opened = path && table.Open(path) && table.OpenSection("Debris");
    } catch (const std::exception&) {
        opened = false;
    }
    if (opened) {
        r.count = table.GetIntFromIdx(0);
        const auto readFloat = [&](int n, float& out) {
            if (const char* text = table.GetStrFromIdx(n)) out = static_cast<float>(std::atof(text));
        };
        // The table holds plain distances and the record their squares: the text 480 is stored as
        // 230400.
        const auto readSquared = [&](int n, float& out) {
            if (const char* text = table.GetStrFromIdx(n)) {
                const float v = static_cast<float>(std::atof(text));
                out = v * v;
            }
        };
        readFloat(1, r.range);
        // Entry 1 is read twice so that range and rangeSq stay in step.
        readSquared(1, r.rangeSq);
        readSquared(2, r.fadeInStartSq);
        readSquared(3, r.fadeInEndSq);
        readSquared(4, r.fadeOutStartSq);
        readSquared(5, r.fadeOutEndSq);
        readSquared(6, r.jumpSpeedSq);
        readFloat(7, r.streakFactor);
        readFloat(8, r.maxStreak);
        if (const char* text = table.GetStrFromIdx(9)) {
            int red = 0, green = 0, blue = 0;
            // The colour is replaced only when all three numbers parse, so a malformed entry
            // cannot leave a mix of old and new channels.
            if (std::sscanf(text, "%d,%d,%d", &red, &green, &blue) == 3) {
                r.red = red / 255.0f;
                r.green = green / 255.0f;
                r.blue = blue / 255.0f;
            }
        }
        readFloat(10, r.minAlpha);
    }
    // As every description reader caps its counts: a table cannot ask for gigabytes of pieces.
    r.count = std::clamp(r.count, 0, kMaxPieces);
    const std::size_t needed = std::size_t{2} * static_cast<std::size_t>(r.count);
    // The array only grows here. A smaller count keeps the larger array, and Update uses just its
    // front.
    if (!r.verticesAllocated || r.vertices.size() < needed) r.vertices.resize(needed);
    r.verticesAllocated = true;
    r.pieces.resize(static_cast<std::size_t>(r.count));
    return 0;
}

long CDebris::Reset(Camera& camera) {
    DebrisRecord& r = *record_;
    const Projector projector(camera);
    const D3DXVECTOR3 eye = ViewPointToWorld(camera, {0, 0, 0});
    for (DebrisPiece& p : r.pieces) {
        // Five separate statements' worth of draws in a fixed order: naming them keeps the random
        // sequence independent of the order in which an expression is evaluated.
        const float r1 = Random(), r2 = Random(), r3 = Random(), r4 = Random(), r5 = Random();
        // Each angle is the sum of two draws, so it spans 0 to 2 pi but gathers round pi rather
        // than spreading evenly.
        const float pitch = (r1 + r2) * XMath::kPi, yaw = (r3 + r4) * XMath::kPi;
        // The distance is even along the radius, which makes the field denser near the eye. With a
        // near clip of 1, a range of 500 and r5 = 0.5, it is 251.
        const float d = camera.GetNearClip() + r5 * r.range;
        const D3DXVECTOR3 offset = Rotated({0, 0, d}, yaw, pitch);
        p.position = {eye.x + offset.x, eye.y + offset.y, eye.z + offset.z};
        float depth;
        // Stores the starting pixel, so that the first streak measures real motion and not the way
        // from an old position.
        projector.Project(p.position, p.screenX, p.screenY, depth);
    }
    return 0;
}

long CDebris::Update(Camera& camera, float dt) {
    DebrisRecord& r = *record_;
    // Distances are measured from the middle of the near plane, whereas Reset scatters round the
    // eye itself.
    const D3DXVECTOR3 centre = ViewPointToWorld(camera, {0, 0, camera.GetNearClip()});
    const D3DXVECTOR3 moved{centre.x - r.lastCentre.x, centre.y - r.lastCentre.y,
                            centre.z - r.lastCentre.z};
    // Tested before the pending reset, so while the camera goes on jumping the scatter keeps
    // waiting. This frame draws nothing, the next scatters, and the one after that draws lines
    // again.
    if (LengthSq(moved) >= dt * r.jumpSpeedSq) {
        r.lastCentre = centre;
        r.resetPending = true;
        r.drawnCount = 0;
        return 0;
    }
    if (r.resetPending) {
        Reset(camera);
        r.lastCentre = centre;
        r.resetPending = false;
        return 0;
    }
    r.drawnCount = 0;
    if (!r.verticesAllocated) return 0;
    const Projector projector(camera);
    // The top byte is left 0, which lets the same value serve as the fully transparent tail
    // colour.
    const uint32_t rgb = ColorByte(r.red) << 16 | ColorByte(r.green) << 8 | ColorByte(r.blue);
    for (DebrisPiece& p : r.pieces) {
        const D3DXVECTOR3 toCentre{centre.x - p.position.x, centre.y - p.position.y,
                                   centre.z - p.position.z};
        const float dSq = LengthSq(toCentre);
        float px, py, depth;
        // The piece was left behind: carry it to the far side of the centre rather than create a
        // new one, which keeps the count fixed.
        if (dSq >= r.rangeSq) {
            const float length = std::sqrt(dSq);
            // Points from the piece to the centre. Going on past the centre along it reaches the
            // opposite side, ahead of a camera moving away from the piece.
            const D3DXVECTOR3 u{toCentre.x / length, toCentre.y / length, toCentre.z / length};
            const float r1 = Random(), r2 = Random(), r3 = Random();
            // Turns by at most pi / 8 (22.5 degrees) either way on each axis, so pieces that wrap
            // together do not return as a mirrored copy of the old pattern.
            const float pitch = (r1 * 0.25f - 0.125f) * XMath::kPi,
                        yaw = (r2 * 0.25f - 0.125f) * XMath::kPi;
            const D3DXVECTOR3 turned = Rotated(u, yaw, pitch);
            // Between 80 and 100 percent of the range, 400 to 500 units by default, so arrivals
            // are spread in depth.
            const float L = (r3 * 0.2f + 0.8f) * r.range;
            p.position = {centre.x + turned.x * L, centre.y + turned.y * L, centre.z + turned.z * L};
            // The stored pixel must follow the move, or the next frame would draw a streak from
            // the old place to the new one. No line is made this frame.
            projector.Project(p.position, p.screenX, p.screenY, depth);
            continue;
        }
        projector.Project(p.position, px, py, depth);
        // At or behind the eye plane the perspective division mirrors or blows up the point, so no
        // line is made; the pixel is still stored for the next frame.
        if (depth <= 0.0001f) {
            p.screenX = px;
            p.screenY = py;
            continue;
        }
        const float mx = p.screenX - px, my = p.screenY - py;
        const float m = std::sqrt(mx * mx + my * my);
        // With the default factor 0.04 and dt = 16, 10 pixels of motion give a streak of 6.4,
        // while 100 pixels give 64 and are cut to 24.
        const float streak = std::min(m * r.streakFactor * dt, r.maxStreak);
        // The tail points back to where the piece was last seen. A piece that did not move has no
        // direction, so the zero length is caught before the division.
        const float ox = m > 0 ? mx / m * streak : 0, oy = m > 0 ? my / m * streak : 0;
        // Longer streaks are fainter: 6.4 out of 24 gives about 0.73. Below 2 pixels the value is
        // negative, and the maximum taken further down turns it into minAlpha.
        const float a1 = streak < 2 ? streak - 2 : 1 - streak / r.maxStreak;
        float b;
        // Rises from 0 to 1 between the fade-in limits and falls back between the fade-out ones.
        // By default a distance of 6 gives (36 - 25) / 39, about 0.28, and 485 gives about 0.5.
        if (dSq < r.fadeInEndSq)
            b = std::max((dSq - r.fadeInStartSq) / (r.fadeInEndSq - r.fadeInStartSq), 0.0f);
        else if (dSq <= r.fadeOutStartSq)
            b = 1;
        else
            b = std::max(1 - (dSq - r.fadeOutStartSq) / (r.fadeOutEndSq - r.fadeOutStartSq), 0.0f);
        // The floor is applied after the distance fade, so a piece that has faded out entirely
        // still shows with minAlpha.
        const float alpha = std::max(a1 * b, r.minAlpha);
        // Skipped pieces leave no gaps: lines are packed from the front, and there are at most as
        // many as pieces, so the pair fits.
        ScreenVertex* v = &r.vertices[std::size_t{2} * r.drawnCount];
        v[0] = {px, py, 0, 1, ColorByte(alpha) << 24 | rgb};
        // The tail has alpha 0, so Gouraud shading fades the line out along its length.
        v[1] = {px + ox, py + oy, 0, 1, rgb};
        ++r.drawnCount;
        p.screenX = px;
        p.screenY = py;
    }
    r.lastCentre = centre;
    return 0;
}

// The camera is not needed, because Update already left the vertices in pixels.
long CDebris::Render(Camera&) {
    DebrisRecord& r = *record_;
    IDirect3DDevice9* d = CurrentDevice();
    if (r.drawnCount == 0 || !d) return 0;
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Lines pass every depth test and write no depth, so they show over what is already drawn and
    // hide nothing drawn later.
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // Additive blending: the lines only brighten the picture, and the order in which they overlap
    // does not matter.
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Takes colour and alpha from the vertices alone, as no texture is bound. The states set here
    // are not put back afterwards.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTexture(0, nullptr);
    d->SetFVF(kScreenVertexFormat);
    d->DrawPrimitiveUP(D3DPT_LINELIST, r.drawnCount, r.vertices.data(), sizeof(ScreenVertex));
    return 0;
}

// Keeps the settings and the pieces. The cleared flag makes Update stop before it would write to
// the freed array.
long CDebris::Release() {
    record_->vertices.clear();
    record_->vertices.shrink_to_fit();
    record_->verticesAllocated = false;
    record_->drawnCount = 0;
    return 0;
}

const std::string& CDebris::GetName() const { return record_->name; }
unsigned long CDebris::GetDrawnCount() const { return record_->drawnCount; }
// The pointer holds until Initialize enlarges the array or Release frees it; only the first two
// entries per drawn line are current.
const ScreenVertex* CDebris::GetVertices() const { return record_->vertices.data(); }
int CDebris::GetCount() const { return static_cast<int>(record_->pieces.size()); }
// The index is not checked: i must be at least 0 and below GetCount().
void CDebris::GetPiecePosition(int i, float& x, float& y, float& z) const {
    const DebrisPiece& p = record_->pieces[static_cast<std::size_t>(i)];
    x = p.position.x;
    y = p.position.y;
    z = p.position.z;
}
// Leaves the stored pixel alone, so the next streak is measured from where the piece was drawn
// before the move.
void CDebris::SetPiecePosition(int i, float x, float y, float z) {
    record_->pieces[static_cast<std::size_t>(i)].position = {x, y, z};
}

}  // namespace Farhollow
