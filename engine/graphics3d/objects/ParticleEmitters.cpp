// The three emitter kinds: where a burst's particles start and where they aim.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/models/Frame.h"
#include "engine/graphics3d/objects/ModelDescription.h"
#include "engine/graphics3d/objects/ParticleSystem.h"

namespace Farhollow {
namespace {

// Turns elapsed time into bursts and gives each particle a start point and an aim point. Load
// reads an emitter's settings from one table row, converting angles to radians; Emit then runs
// each frame, counts off whole intervals and calls the kind's Burst. Burst draws random positions
// in the emitter's own space and passes each pair to Release, which moves them to world space if
// asked and spawns through the owner's particle type. The shapes differ: a sector around the
// origin, spokes around an axis, or points along a line.
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;

// Cells are addressed as 100 x row + column, so row 3, column 7 is 307; a column must stay below
// 100 or it would run into the next row.
const char* Text(const CIdxRead& table, int row, int column) {
    return table.GetStrFromIdx(100 * row + column);
}
float Decimal(const CIdxRead& table, int row, int column) {
    return static_cast<float>(ParseDecimal(Text(table, row, column)));
}
float Degrees(const CIdxRead& table, int row, int column) {
    return Decimal(table, row, column) * kRadiansPerDegree;
}
int Integer(const CIdxRead& table, int row, int column) {
    return table.GetIntFromIdx(100 * row + column);
}
// Decimal digits as C's atoi reads them; absent: 0.
int Count(const CIdxRead& table, int row, int column) {
    const char* text = Text(table, row, column);
    return text ? ClampCount(std::atoi(text)) : 0;
}
// "x,y,z"; numbers that are missing read as 0.
XMath::Vector3 Vector(const CIdxRead& table, int row, int column) {
    float v[3] = {0, 0, 0};
    const char* p = Text(table, row, column);
    for (int i = 0; i < 3 && p; ++i) {
        v[i] = static_cast<float>(ParseDecimal(p));
        p = std::strchr(p, ',');
        if (p) ++p;
    }
    return {v[0], v[1], v[2]};
}
XMath::Vector3 Normalized(const XMath::Vector3& v) {
    const D3DXVECTOR3 in(v.x, v.y, v.z);
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &in);
    return {out.x, out.y, out.z};
}
// Treats v as a point, so a matrix with a translation moves it as well as turning it.
XMath::Vector3 Apply(const D3DXMATRIX& m, const XMath::Vector3& v) {
    const D3DXVECTOR3 in(v.x, v.y, v.z);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &in, &m);
    return {out.x, out.y, out.z};
}
// r x range for one draw r.
float Times(float range) { return static_cast<float>(UniformDraw() * range); }
// r x range + base, computed in double so that r never rounds up to 1.
float Scaled(float range, float base) {
    return static_cast<float>(UniformDraw() * range + base);
}

}  // namespace

bool CParticleEmitter::Emit(float dt) {
    accumulator += dt;
    // Taken once per call, so all bursts of a long frame share the owner's current root position.
    // It must be set before the loop, because Release reads it.
    burstWorld_ = owner->root->world;
    // A burst loop needs a positive interval.
    if (!(interval > 0.0f)) return true;
    // A long frame catches up with several bursts: interval 0.5, 0.2 carried over and dt 1.0 make
    // 1.2, so two bursts run and about 0.2 is kept for the next call.
    while (accumulator >= interval) {
        // Subtracted before Burst because Release hands the remainder to Spawn as the time since
        // this burst was due: about 0.7, then 0.2 in that example.
        accumulator -= interval;
        Burst();
    }
    return true;
}

void CParticleEmitter::Release(XMath::Vector3 a, XMath::Vector3 b) {
    if (worldSpace) {
        const D3DXMATRIX m = XMath::ToD3DX(burstWorld_);
        a = Apply(m, a);
        b = Apply(m, b);
    }
    // The type is looked up in the current owner on each release, so a clone spawns from its new
    // owner's types. An index outside the list drops the particle silently.
    if (typeIndex >= 0 && static_cast<std::size_t>(typeIndex) < owner->particleTypes.size())
        owner->particleTypes[static_cast<std::size_t>(typeIndex)]->Spawn(worldSpace, a, b,
                                                                        accumulator);
}

// The column layout is the sector's own: the world-space flag comes last, in column 13, while
// rings and lines have it in column 2.
void CSectorEmitter::Load(const CIdxRead& table, int row) {
    kind = Kind_Sector;
    typeIndex = Integer(table, row, 1);
    interval = Decimal(table, row, 2);
    startDistanceRange = Decimal(table, row, 4);
    startDistanceMin = Decimal(table, row, 5);
    startPitchRange = Degrees(table, row, 6);
    startYawRange = Degrees(table, row, 7);
    aimOffset = Vector(table, row, 8);
    aimDistanceRange = Decimal(table, row, 9);
    aimDistanceMin = Decimal(table, row, 10);
    aimPitchRange = Degrees(table, row, 11);
    aimYawRange = Degrees(table, row, 12);
    worldSpace = Integer(table, row, 13) != 0;
}

// Copies the settings but restarts the clock, so the clone waits a full interval before its first
// burst. The copied burstWorld_ is replaced by the first Emit.
CParticleEmitter* CSectorEmitter::Clone(CParticleSystem* newOwner) const {
    auto* e = new CSectorEmitter(*this);
    e->owner = newOwner;
    e->accumulator = 0;
    return e;
}

void CSectorEmitter::Burst() {
    D3DXMATRIX r;
    // The draws sit in named locals to fix their order; as call arguments they could be evaluated
    // in either order. Angles run from 0 up to the range, not centred on 0.
    const float pitch1 = Times(startPitchRange);
    const float yaw1 = Times(startYawRange);
    D3DXMatrixRotationYawPitchRoll(&r, yaw1, pitch1, 0);
    const XMath::Vector3 a = Apply(r, {0, 0, Scaled(startDistanceRange, startDistanceMin)});
    const float pitch2 = Times(aimPitchRange);
    const float yaw2 = Times(aimYawRange);
    D3DXMatrixRotationYawPitchRoll(&r, yaw2, pitch2, 0);
    // The offset is added after the rotation, so it shifts the whole aim sector without being
    // turned. The aim is measured from the emitter's origin, not from the start point.
    const XMath::Vector3 b =
        Apply(r, {0, 0, Scaled(aimDistanceRange, aimDistanceMin)}) + aimOffset;
    Release(a, b);
}

void CRingEmitter::Load(const CIdxRead& table, int row) {
    kind = Kind_Ring;
    typeIndex = Integer(table, row, 1);
    worldSpace = Integer(table, row, 2) != 0;
    interval = Decimal(table, row, 3);
    startDistanceRange = Decimal(table, row, 5);
    startDistanceMin = Decimal(table, row, 6);
    direction = Normalized(Vector(table, row, 7));
    axis = Vector(table, row, 8);
    count = Count(table, row, 9);
    // A count of 0 would divide by zero; Burst then makes no particles, so the step is not used.
    angleStep = count > 0 ? kTwoPi / static_cast<float>(count) : 0.0f;
    angleJitter = Degrees(table, row, 10);
    aimOffset = Vector(table, row, 11);
    aimDistanceRange = Decimal(table, row, 12);
    aimDistanceMin = Decimal(table, row, 13);
}

CParticleEmitter* CRingEmitter::Clone(CParticleSystem* newOwner) const {
    auto* e = new CRingEmitter(*this);
    e->owner = newOwner;
    e->accumulator = 0;
    return e;
}

void CRingEmitter::Burst() {
    const D3DXVECTOR3 around(axis.x, axis.y, axis.z);
    for (int k = 0; k < count; ++k) {
        // The jitter is centred on each spoke: with count 4 and a jitter of 10 degrees, k = 1
        // lands between 85 and 95 degrees.
        const float theta = Times(angleJitter) + static_cast<float>(k) * angleStep - angleJitter / 2;
        D3DXMATRIX r;
        D3DXMatrixRotationAxis(&r, &around, theta);
        const XMath::Vector3 a = Apply(r, direction * Scaled(startDistanceRange, startDistanceMin));
        // Uses the same rotation as the start, so each particle aims along its own spoke before
        // the common offset is added.
        const XMath::Vector3 b =
            Apply(r, direction * Scaled(aimDistanceRange, aimDistanceMin)) + aimOffset;
        Release(a, b);
    }
}

void CLineEmitter::Load(const CIdxRead& table, int row) {
    kind = Kind_Line;
    typeIndex = Integer(table, row, 1);
    worldSpace = Integer(table, row, 2) != 0;
    interval = Decimal(table, row, 3);
    startDistanceRange = Decimal(table, row, 5);
    startDistanceMin = Decimal(table, row, 6);
    direction = Normalized(Vector(table, row, 7));
    line = Vector(table, row, 8);
    count = Count(table, row, 9);
    spacingJitter = Decimal(table, row, 10);
    aimVector = Vector(table, row, 11);
    aimPitchRange = Degrees(table, row, 12);
    aimYawRange = Degrees(table, row, 13);
    aimRollRange = Degrees(table, row, 14);
}

CParticleEmitter* CLineEmitter::Clone(CParticleSystem* newOwner) const {
    auto* e = new CLineEmitter(*this);
    e->owner = newOwner;
    e->accumulator = 0;
    return e;
}

void CLineEmitter::Burst() {
    // Guards the division by count below.
    if (count <= 0) return;
    const XMath::Vector3 u = Normalized(line);
    // Splits the line into count steps and starts at its origin: length 8 with count 4 gives 0, 2,
    // 4 and 6, never the far end.
    const float step = std::sqrt(XMath::LengthSquared(line)) / static_cast<float>(count);
    const D3DXVECTOR3 around(line.x, line.y, line.z);
    for (int k = 0; k < count; ++k) {
        const float t = static_cast<float>(k) * step;
        D3DXMATRIX r;
        // Turns the start direction by a random angle about the line, spreading the starts around
        // it like a tube.
        D3DXMatrixRotationAxis(&r, &around, Times(kTwoPi));
        const XMath::Vector3 out = Apply(r, direction * Scaled(startDistanceRange, startDistanceMin));
        // The jitter is centred on the step: t = 2 with a jitter of 1 gives 1.5 to 2.5. The first
        // point can therefore fall slightly before the line's origin.
        const XMath::Vector3 a = out + u * (Scaled(spacingJitter, t) - spacingJitter / 2);
        // Drawn in sequence before the call, which fixes which draw goes to pitch, yaw and roll.
        const double r4 = UniformDraw(), r5 = UniformDraw(), r6 = UniformDraw();
        D3DXMATRIX aim;
        D3DXMatrixRotationYawPitchRoll(
            &aim, static_cast<float>(r5 * aimYawRange) - aimYawRange / 2,
            static_cast<float>(r4 * aimPitchRange) - aimPitchRange / 2,
            static_cast<float>(r6 * aimRollRange) - aimRollRange / 2);
        // The aim is relative to the start point here, unlike in the other two kinds, so aimVector
        // acts as a direction and length of travel.
        Release(a, a + Apply(aim, aimVector));
    }
}

}  // namespace Farhollow
