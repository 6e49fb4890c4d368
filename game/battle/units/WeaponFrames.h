// Frame matrices of a unit's model in the battle's matrix type, for the weapon code.
#pragma once

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/models/Handle.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/SlgActor.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

// The radius of an actor's model's bounding sphere; 0 without a model.
inline float ModelRadius(const SlgWorld* world, const SlgActor& actor) {
    Farhollow::CMObjMgr* objects = world->objectManager;
    XMath::Sphere sphere;
    if (objects == nullptr || actor.modelOpen != 1 ||
        objects->GetBoundarySphere(actor.model, sphere) != 0)
        return 0.0f;
    return sphere.radius;
}

// False when the world has no model manager or the frame does not exist.
inline bool FrameWorldMatrix(const SlgWorld* world, Farhollow::Handle<Farhollow::tagModel> model,
                             uint32_t frame, D3DXMATRIX* out) {
    if (world->objectManager == nullptr) return false;
    XMath::Matrix m;
    if (world->objectManager->GetFrameWorldMatrix(model, frame, m) != frame) return false;
    *out = FromEngineMatrix(m);
    return true;
}

inline bool FrameLocalMatrix(const SlgWorld* world, Farhollow::Handle<Farhollow::tagModel> model,
                             uint32_t frame, D3DXMATRIX* out) {
    if (world->objectManager == nullptr) return false;
    XMath::Matrix m;
    if (world->objectManager->GetFrameLocalMatrix(model, frame, m) != frame) return false;
    *out = FromEngineMatrix(m);
    return true;
}

inline void SetFrameLocalMatrix(const SlgWorld* world, Farhollow::Handle<Farhollow::tagModel> model,
                                uint32_t frame, const D3DXMATRIX& m) {
    if (world->objectManager != nullptr)
        world->objectManager->SetFrameLocalMatrix(model, frame, ToEngineMatrix(m));
}

}  // namespace kivo::game
