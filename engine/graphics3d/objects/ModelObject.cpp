// The model object base: defaults, the shared fades and the base answers.
#include "engine/graphics3d/objects/ModelObject.h"

#include <cfloat>

#include "engine/graphics3d/core/GeometryLocal.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {
namespace {

}  // namespace

// Holds the state that model objects share and gives the plain answers for operations the base
// does not support. ApplyEffect starts or settles a fade and AdvanceEffect steps it; both work on
// the same effect type, time, duration and alpha. FinalColorRule multiplies that alpha and the
// distance alpha into the colour's own, while UpdateVisibility hides the object when the alpha
// from GetFinalColor is not above 0. The bounding tests pass the stored box and sphere to the D3DX
// probes.
CMObj::CMObj(CDCMgr& drawContainers)
    : worldMatrix(XMath::IdentityMatrix()),
      boundingBox(XMath::Vector3{0, 0, 0}, XMath::Vector3{0, 0, 0}),
      boundingSphere(XMath::Vector3{0, 0, 0}, 0.0f),
      fog{0.0f, FLT_MAX, FLT_MAX, true},
      drawContainers_(&drawContainers) {}

// The container manager came in by reference and is not owned, so nothing is released here.
CMObj::~CMObj() = default;

long CMObj::CheckDetailParts(int) { return kModelNotImplemented; }

void CMObj::SetWorldMatrix(const XMath::Matrix& matrix) { worldMatrix = matrix; }

void CMObj::SetWorldTransform(const XMath::Vector3& position, const XMath::Vector3& rotation,
                              const XMath::Vector3& scale) {
    D3DXMATRIX r, s, m;
    // Angles are in radians, and D3DX takes them as yaw (y), pitch (x), roll (z). The resulting
    // turn applies roll first, then pitch, then yaw.
    D3DXMatrixRotationYawPitchRoll(&r, rotation.y, rotation.x, rotation.z);
    D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
    // With D3DX's row vectors this rotates first and scales second, so the scale acts along the
    // outer axes. After a yaw of 90 degrees, a scale of (2, 1, 1) stretches the model's own z
    // axis. For a uniform scale the order makes no difference.
    D3DXMatrixMultiply(&m, &r, &s);
    // The position is written after the product, so the scale does not affect it.
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) worldMatrix.m[i][j] = m.m[i][j];
}

// The base has no frames: lookups answer kNoIndex, and the matrix getters leave their output
// unwritten.
unsigned long CMObj::GetFrameIndex(const char*) { return kNoIndex; }
unsigned long CMObj::GetParentFrameIndex(unsigned long) { return kNoIndex; }
unsigned long CMObj::GetFrameWorldMatrix(unsigned long, XMath::Matrix&) { return kNoIndex; }
unsigned long CMObj::GetFrameLocalMatrix(unsigned long, XMath::Matrix&) { return kNoIndex; }
unsigned long CMObj::SetFrameLocalMatrix(unsigned long, const XMath::Matrix&) { return kNoIndex; }
void CMObj::ResetFrameLocalMatrix() {}
long CMObj::SetEffect(ModelEffectType, float) { return kModelNotImplemented; }
long CMObj::Unused14(uint32_t) { return kModelNotImplemented; }
long CMObj::UpdateEffect(float) { return kModelNotImplemented; }
long CMObj::SetAnimationTime(unsigned long, float) { return kModelNotImplemented; }
long CMObj::UpdateAnimation(unsigned long, float) { return kModelNotImplemented; }
long CMObj::SetTimeScale(unsigned long, float) { return kModelNotImplemented; }
long CMObj::SetAnimation(unsigned long, ModelAnimation, float) { return kModelNotImplemented; }
unsigned long CMObj::GetAnimationIndex(const char*) { return kNoIndex; }
void CMObj::UpdateMotion(float) {}
void CMObj::Update() {}
int CMObj::CheckLevel(float, float, int) { return 0; }
int CMObj::GetMaxLevel() { return 0; }
bool CMObj::HasDetailParts() { return false; }

// The box is used as stored, without applying worldMatrix, so the line must be in the same space
// as the box. The probe treats it as a ray running from origin along direction.
bool CMObj::IntersectBox(const XMath::Line& line) {
    const D3DXVECTOR3 min(boundingBox.min.x, boundingBox.min.y, boundingBox.min.z);
    const D3DXVECTOR3 max(boundingBox.max.x, boundingBox.max.y, boundingBox.max.z);
    const D3DXVECTOR3 origin(line.origin.x, line.origin.y, line.origin.z);
    const D3DXVECTOR3 direction(line.direction.x, line.direction.y, line.direction.z);
    return D3DXBoxBoundProbe(&min, &max, &origin, &direction) != FALSE;
}

// Like IntersectBox, this takes the sphere as stored and leaves worldMatrix out.
bool CMObj::IntersectSphere(const XMath::Line& line) {
    const D3DXVECTOR3 center(boundingSphere.center.x, boundingSphere.center.y,
                             boundingSphere.center.z);
    const D3DXVECTOR3 origin(line.origin.x, line.origin.y, line.origin.z);
    const D3DXVECTOR3 direction(line.direction.x, line.direction.y, line.direction.z);
    return D3DXSphereBoundProbe(&center, boundingSphere.radius, &origin, &direction) != FALSE;
}

// No output is written, so a caller must look at the result before reading the distances.
bool CMObj::IntersectDetail(int, const XMath::Line&, unsigned long*, float*, float*, float*) {
    return false;
}
bool CMObj::IntersectCollision(const XMath::Line&, float*) { return false; }
long CMObj::PlaneDistance(const XMath::PlaneNormal&, float*) { return -1; }
long CMObj::PlaneDistance2(const XMath::PlaneNormal&, float, const XMath::Matrix&,
                           const XMath::Matrix&, float*) {
    return -1;
}

long CMObj::GetColor(XMath::Color& out) {
    out = color;
    return 0;
}

long CMObj::SetColor(const XMath::Color& value) {
    color = value;
    return 0;
}

float CMObj::GetDistanceAlpha() { return distanceAlpha; }

long CMObj::SetDistanceAlpha(float alpha) {
    distanceAlpha = alpha;
    return 0;
}

// The base answer is the plain colour without the fades; FinalColorRule is the form that includes
// them.
long CMObj::GetFinalColor(XMath::Color& out) {
    out = color;
    return 0;
}

void CMObj::UpdateVisibility() {
    XMath::Color c;
    GetFinalColor(c);
    // The negated comparison hides the object for an alpha of 0, below 0 or NaN.
    SetHidden(!(c.a > 0.0f));
}

bool CMObj::IsVisible() { return false; }

XMath::Color CMObj::GetFinalColor() const {
    XMath::Color c;
    // The other overload is not const, hence the cast; whatever it runs must leave the object
    // unchanged.
    const_cast<CMObj*>(this)->GetFinalColor(c);
    return c;
}

// Takes over only kind, bounds and fog. Colour, world matrix and fade state stay the target's own,
// and the flags are overwritten, so the source's flags are not carried over.
void CMObj::CopyBase(const CMObj& source) {
    kind = source.kind;
    boundingBox = source.boundingBox;
    boundingSphere = source.boundingSphere;
    fog = source.fog;
    flags = kModelCreated;
}

XMath::Color CMObj::FinalColorRule() const {
    // Only alpha is scaled: 0.8 with an effect alpha of 0.5 and a distance alpha of 0.5 gives 0.2.
    return {color.r, color.g, color.b, color.a * effectAlpha * distanceAlpha};
}

long CMObj::ApplyEffect(ModelEffectType type, float duration, bool sceneVariant) {
    // Settles a fade at a fixed alpha, so that AdvanceEffect has nothing left to step.
    const auto end = [this](float alpha) {
        effectType = Effect_None;
        effectTime = 0;
        effectAlpha = alpha;
    };
    switch (type) {
        case Effect_Stop:
            // Counterpart of the hiding in AdvanceEffect, which a finished fade-out also does only
            // for the scene variant.
            if (sceneVariant) SetHidden(false);
            end(1.0f);
            break;
        case Effect_FadeIn:
        case Effect_FadeOut:
            // effectAlpha is not touched here; it keeps its old value until the next AdvanceEffect
            // computes one from the time.
            effectType = type;
            effectDuration = duration;
            effectTime = 0;
            break;
        case Effect_Show:
            SetHidden(false);
            end(1.0f);
            break;
        case Effect_Hide:
            SetHidden(true);
            end(0.0f);
            break;
        default: break;
    }
    return 0;
}

long CMObj::AdvanceEffect(float elapsed, bool sceneVariant) {
    if (effectType != Effect_FadeIn && effectType != Effect_FadeOut) return 0;
    effectTime += elapsed;
    // A duration of 0 counts as done on the first step, which also keeps the divisions below from
    // dividing by 0.
    const bool done = effectTime >= effectDuration;
    if (effectType == Effect_FadeIn) {
        // With a duration of 2, after 0.5 has passed a fade-in stands at 0.25 and a fade-out at
        // 0.75.
        effectAlpha = done ? 1.0f : effectTime / effectDuration;
    } else {
        effectAlpha = done ? 0.0f : 1.0f - effectTime / effectDuration;
        if (done && sceneVariant) SetHidden(true);
    }
    if (done) {
        // effectAlpha keeps its final value, while clearing the type makes later calls return at
        // once.
        effectType = Effect_None;
        effectTime = 0;
    }
    return 0;
}

}  // namespace Farhollow
