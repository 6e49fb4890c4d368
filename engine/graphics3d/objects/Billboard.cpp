// Billboards: loading the description, the flip-book, fades and drawing.
#include "engine/graphics3d/objects/Billboard.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/models/SpriteContainer.h"
#include "engine/graphics3d/objects/ObjectsLocal.h"

namespace Farhollow {
namespace {


}  // namespace

// Draws one camera-facing textured quad whose picture changes with time. Load or Copy obtains the
// sprite and the animation list, UpdateMotion advances the clock, and Render turns the clock into
// a quad index and passes a one-entry instance list with the world matrix and final colour to the
// container manager. The sprite reference is given back by Release or, failing that, by the
// destructor.
CMBillboard::CMBillboard(CDCMgr& drawContainers) : CMObj(drawContainers) {
    kind = ModelKind_Billboard;
}

CMBillboard::~CMBillboard() {
    // A billboard destroyed without Release (a failed load) still gives its sprite back.
    if (!sprite.IsNull()) DrawContainers().DeleteContainer(sprite);
}

long CMBillboard::Release() {
    if (!sprite.IsNull()) DrawContainers().DeleteContainer(sprite);
    // Clearing the handle stops the destructor from giving the same sprite back twice.
    sprite = {};
    return 0;
}

long CMBillboard::Load(const char* path) {
    if (!path || std::strlen(path) > kMaxPathLength) return kModelFail;
    CIdxRead table;
    if (!OpenDescription(table, path)) return kModelFail;
    const std::string prefix(path, PathPrefixLength(path, false, false));

    Material material;
    material.SetBlendMode(static_cast<BlendMode>(ReadBlendMode(table)));
    material.ExcludeLight(LightType_Hemisphere, true);
    material.ExcludeLight(LightType_Point, true);
    ReadFog(table, fog);
    const DescriptionMesh mesh = ReadDescriptionMesh(table);
    const std::string texture = prefix + mesh.texture;
    // A texture path over the limit skips only the sprite; the animations are still read and the
    // result is still 0.
    if (texture.size() <= kMaxPathLength)
        sprite = DrawContainers().LoadSprite(texture.c_str(), mesh.quads.data(), mesh.count);
    animations = ReadAnimations(table);
    if (DrawContainers().GetContainer(sprite)) DrawContainers().SetMaterial(sprite, material);
    ComputeBoundary();
    return 0;
}

uint32_t CMBillboard::CurrentQuad() const {
    // The qualifier is needed: the plain name would find this member function instead of the free
    // one.
    return Farhollow::CurrentQuad(animations, currentAnimation, animationTime);
}

long CMBillboard::Render(int, const Camera& camera, RenderPriority priority,
                         RenderOperationFlag flag) {
    if (IsHidden()) return 0;
    struct {
        uint32_t count;
        SpriteInstance instance;
    } list;
    // The sprite container reads the record straight after the 4-byte count, so padding between
    // the members would shift its fields.
    static_assert(sizeof list == 4 + sizeof(SpriteInstance));
    list.count = 1;
    list.instance.quad = CurrentQuad();
    list.instance.world = worldMatrix;
    GetFinalColor(list.instance.color);
    DrawContainers().Render(*this, sprite, camera, XMath::IdentityMatrix(), &list, priority, flag);
    return 0;
}

long CMBillboard::SetEffect(ModelEffectType type, float duration) {
    return ApplyEffect(type, duration, false);
}

long CMBillboard::UpdateEffect(float elapsed) { return AdvanceEffect(elapsed, false); }

long CMBillboard::SetAnimation(unsigned long animation, ModelAnimation mode, float) {
    if (mode == Animation_Play) {
        SetHidden(false);
        currentAnimation = static_cast<uint32_t>(animation);
        animationTime = 0;
    } else if (mode == Animation_Rewind) {
        animationTime = 0;
    }
    return 0;
}

// The time is not wrapped here; CurrentQuad passes on the running total.
void CMBillboard::UpdateMotion(float elapsed) { animationTime += elapsed; }

int CMBillboard::CheckLevel(float, float distance, int) { return distance > fog.farEnd ? -1 : 0; }

void CMBillboard::ComputeBoundary() {
    XMath::Vector3 min, max;
    // A failed lookup leaves the earlier bounds in place.
    if (DrawContainers().GetBoundaryBox(sprite, min, max) != 0) return;
    boundingBox.min = min;
    boundingBox.max = max;
    const XMath::Vector3 middle = (min + max) * 0.5f;
    boundingSphere.center = middle;
    // Half the box diagonal: (-1, -2, 0) to (1, 2, 0) gives the square root of 5, about 2.24.
    boundingSphere.radius = std::sqrt(XMath::LengthSquared(min - middle));
}

long CMBillboard::GetFinalColor(XMath::Color& out) {
    out = FinalColorRule();
    return 0;
}

bool CMBillboard::IsVisible() { return !IsHidden(); }

long CMBillboard::Copy(const CMBillboard& source) {
    CopyBase(source);
    // The clone gives this object its own sprite to give back, and must be in place before
    // ComputeBoundary asks for its box.
    sprite = DrawContainers().Clone(source.sprite);
    animations = source.animations;
    currentAnimation = 0;
    animationTime = 0;
    ComputeBoundary();
    return 0;
}

}  // namespace Farhollow
