// Particle models: loading the description, stepping the system, and drawing the particles.
#include "engine/graphics3d/objects/ParticleModel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/models/SpriteContainer.h"
#include "engine/graphics3d/objects/ObjectsLocal.h"

namespace Farhollow {
namespace {

// Shows a particle system as a model: loading fills the emitters, types, sprite and animations,
// updating steps the simulation and turns its box into model bounds, and drawing packs the live
// particles into one buffer for a single draw call. That buffer lives in g_shared, whose model
// count decides when it is allocated and freed. Since drawing rewrites the buffer from its start,
// nothing in it has to survive from one model to the next.
constexpr uint32_t kFirstRoom = 200;

// The instance buffer all particle models share: a count, then `room` records.
struct SharedInstances {
    uint8_t* data = nullptr;
    uint32_t room = 0;
    uint32_t models = 0;
};
SharedInstances g_shared;

// The new block is taken before the old one is freed, so a failed allocation throws with the old
// buffer still in place. The contents are not carried over.
void Reserve(uint32_t room) {
    auto* data = static_cast<uint8_t*>(std::malloc(4 + std::size_t(room) * sizeof(SpriteInstance)));
    if (!data) throw std::bad_alloc();
    std::free(g_shared.data);
    g_shared.data = data;
    g_shared.room = room;
}

}  // namespace

CParticleModel::CParticleModel(CDCMgr& drawContainers) : CMObj(drawContainers) {
    kind = ModelKind_Particle;
    if (g_shared.models++ == 0) Reserve(kFirstRoom);
}

CParticleModel::~CParticleModel() {
    // A model destroyed without Release (a failed load) still gives its sprite back.
    if (!spriteContainer.IsNull()) DrawContainers().DeleteContainer(spriteContainer);
    if (--g_shared.models == 0) {
        std::free(g_shared.data);
        // Resetting the record also puts room back to 0; the next model constructed finds the
        // count at 0 and reserves again.
        g_shared = {};
    }
}

uint32_t CParticleModel::SharedInstanceRoom() { return g_shared.room; }

long CParticleModel::Release() {
    CParticleSystem::Clear();
    worldMatrix = XMath::IdentityMatrix();
    if (!spriteContainer.IsNull()) DrawContainers().DeleteContainer(spriteContainer);
    // Nulling the handle keeps the destructor, or a second Release, from deleting the same
    // container twice.
    spriteContainer = {};
    return 0;
}

long CParticleModel::Load(const char* path) {
    if (!path || std::strlen(path) > kMaxPathLength) return kModelFail;
    CIdxRead table;
    if (!OpenDescription(table, path)) return kModelFail;
    (void)CParticleSystem::LoadFrom(table);
    const std::string prefix(path, PathPrefixLength(path, true, true));

    Material material;
    material.SetBlendMode(static_cast<BlendMode>(ReadBlendMode(table)));
    material.MarkTechniqueDirty();
    material.ExcludeLight(LightType_Hemisphere, true);
    material.ExcludeLight(LightType_Point, true);
    ReadFog(table, fog);
    const DescriptionMesh mesh = ReadDescriptionMesh(table);
    maxSpriteSize = mesh.maxSize;
    const std::string texture = prefix + mesh.texture;
    // An overlong joined path skips the sprite load, so on a new or released model the handle
    // stays null and the next test fails the load.
    if (texture.size() <= kMaxPathLength)
        spriteContainer = DrawContainers().LoadSprite(texture.c_str(), mesh.quads.data(), mesh.count);
    if (spriteContainer.IsNull()) return kModelFail;
    animations = ReadAnimations(table);
    if (DrawContainers().GetContainer(spriteContainer))
        DrawContainers().SetMaterial(spriteContainer, material);
    return 0;
}

uint32_t CParticleModel::QuadOf(const CParticle& particle) const {
    return CurrentQuad(animations, particle.animation, particle.age);
}

long CParticleModel::Render(int, const Camera& camera, RenderPriority priority,
                            RenderOperationFlag flag) {
    if (IsHidden() || particles.empty()) return 0;
    XMath::Color c;
    GetFinalColor(c);
    const auto count = static_cast<uint32_t>(particles.size());
    // With room for 200, drawing 250 particles grows the buffer to exactly 250; it does not shrink
    // afterwards.
    if (count > g_shared.room) Reserve(count);
    std::memcpy(g_shared.data, &count, 4);
    const D3DXMATRIX model = XMath::ToD3DX(worldMatrix);
    uint8_t* out = g_shared.data + 4;
    for (const CParticle* p : particles) {
        SpriteInstance instance;
        instance.quad = QuadOf(*p);
        D3DXMATRIX m;
        D3DXMatrixRotationZ(&m, p->angle);
        D3DXVECTOR3 position(p->position.x, p->position.y, p->position.z);
        // Only the position goes through the model matrix, so the model's rotation and scale move
        // a sprite but do not turn or resize it. World-space particles are already placed. All
        // records then hold world coordinates, which is why the draw call gets an identity matrix.
        if (!p->worldSpace) D3DXVec3TransformCoord(&position, &position, &model);
        m.m[3][0] = position.x;
        m.m[3][1] = position.y;
        m.m[3][2] = position.z;
        instance.world = XMath::FromD3DX(m);
        // The model's final alpha scales the particle's own fade: 0.5 and 0.5 give 0.25. The red,
        // green and blue of c are not used.
        instance.color = {1, 1, 1, p->GetAlpha() * c.a};
        std::memcpy(out, &instance, sizeof instance);
        out += sizeof instance;
    }
    DrawContainers().Render(*this, spriteContainer, camera, XMath::IdentityMatrix(), g_shared.data,
                            priority, flag);
    return 0;
}

long CParticleModel::CheckDetailParts(int) { return 0; }

long CParticleModel::SetEffect(ModelEffectType type, float duration) {
    return ApplyEffect(type, duration, false);
}

long CParticleModel::UpdateEffect(float step) { return AdvanceEffect(step, false); }

long CParticleModel::SetAnimation(unsigned long, ModelAnimation mode, float value) {
    if (mode == Animation_Play) {
        SetHidden(false);
        Start(value);
    } else if (mode == Animation_Pause) {
        Stop();
    }
    return 0;
}

void CParticleModel::UpdateMotion(float step) {
    CParticleSystem::Update(step, worldMatrix);
    if (!IsActive()) SetHidden(true);
    boundingBox.min = boundsMin;
    boundingBox.max = boundsMax;
    const XMath::Vector3 middle = (boundsMin + boundsMax) * 0.5f;
    boundingSphere.center = middle;
    // Half the box diagonal reaches its corners, and the sprite size allows for quads that stick
    // out. A box from (0,0,0) to (2,4,4) has its middle at (1,2,2) and gives 3; a sprite size of
    // 0.5 makes it 3.5.
    boundingSphere.radius = std::sqrt(XMath::LengthSquared(boundsMax - middle)) + maxSpriteSize;
}

// The scene's render pass skips a model that answers -1. A distance equal to farEnd still draws.
int CParticleModel::CheckLevel(float, float distance, int) {
    return distance > fog.farEnd ? -1 : 0;
}

long CParticleModel::GetFinalColor(XMath::Color& out) {
    out = FinalColorRule();
    return 0;
}

bool CParticleModel::IsVisible() { return !IsHidden(); }

// Emitters and types are appended and the sprite handle is overwritten without deleting the old
// one, so the target must be new or released.
long CParticleModel::Copy(const CParticleModel& source) {
    CopyBase(source);
    source.CopyTo(*this);
    spriteContainer = DrawContainers().Clone(source.spriteContainer);
    animations = source.animations;
    maxSpriteSize = source.maxSpriteSize;
    return 0;
}

}  // namespace Farhollow
