/*
 * Stretches one model between two actors each frame and drives its fade. The constructor registers
 * a handle, copies the model, places it and starts its animation. Update sets the alpha, has Place
 * rebuild the matrix from the actors, then advances the model. The actors are looked up by handle
 * on every placement, so the link holds no pointer to them between frames.
 */
#include "game/battle/actors/BeamLink.h"

#include <cmath>
#include <cstring>

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/actors/SlgActor.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

BeamLink* BeamLink::Create(SlgWorld* world, Farhollow::Handle<Farhollow::tagModel> sourceModel,
                           const SlgHandle& fromHandle, uint32_t frame, const SlgHandle& toHandle,
                           float life) {
    auto* link = new BeamLink(world, sourceModel, fromHandle, frame, toHandle, life);
    if (link == nullptr) return nullptr;
    if (link->handle.IsEmpty() || link->model.IsNull()) {
        delete link;
        return nullptr;
    }
    return link;
}

BeamLink::BeamLink(SlgWorld* owner, Farhollow::Handle<Farhollow::tagModel> sourceModel,
                   const SlgHandle& fromHandle, uint32_t frame, const SlgHandle& toHandle,
                   float life)
    : SlgObject(owner) {
    handle = world->AllocHandle(this, kBeamLinkKind);
    // The cleared serial tells the destructor that there is no handle to give back.
    if (handle.IsEmpty()) {
        handle.serial &= ~kSerialMask;
        return;
    }
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (objects != nullptr) model = objects->CopyMObj(sourceModel);
    if (model.IsNull()) {
        // The handle goes back here, and clearing its serial keeps the destructor from freeing it
        // a second time.
        world->FreeHandle(handle.index, handle.serial);
        handle.serial &= ~kSerialMask;
        return;
    }
    from = fromHandle;
    to = toHandle;
    fromFrame = frame;
    lifetime = life;
    // Placed before the model enters the scene. If either actor is already gone, the link is still
    // created but starts out finished.
    Place();
    if (world->mainScene != nullptr) world->mainScene->AddObj(model, true);
    objects->SetAnimation(model, 0, Farhollow::Animation_Rewind, 0.0f);
    objects->SetAnimation(model, 0, Farhollow::Animation_Play, 0.0f);
    objects->SetWorldMatrix(model, ToEngineMatrix(matrix));
}

BeamLink::~BeamLink() {
    if (!model.IsNull()) {
        if (world->mainScene != nullptr) world->mainScene->RemoveObj(model);
        if (world->objectManager != nullptr) world->objectManager->CloseMObj(model);
    }
    if ((handle.serial & kSerialMask) != 0) world->FreeHandle(handle.index, handle.serial);
}

uint32_t BeamLink::Alpha(float t, float life) {
    if (t > life) return 255;
    // The factor 1020 is 255 / 0.25, so age 0.1 gives 102. With a life of 2 the fade-out starts
    // after 1.5, and age 1.75 gives 127.
    if (t < 0.25f) return static_cast<uint32_t>(t * 1020.0f);
    if (t > life - 0.5f) {
        const float a = (1.0f - 2.0f * (t - (life - 0.5f))) * 255.0f;
        return a > 0.0f ? static_cast<uint32_t>(a) : 0u;
    }
    return 255;
}

D3DXMATRIX BeamLink::LinkMatrix(const Vec3& start, const Vec3& end) {
    const Vec3 d = end - start;
    const float length = Length(d);
    D3DXMATRIX scale, turn, out;
    // The model is 1000 units long, so a distance of 250 scales z by 0.25 and leaves the width
    // alone.
    D3DXMatrixScaling(&scale, 1.0f, 1.0f, length * 0.001f);
    // Coinciding ends have no direction, and normalising would divide by zero.
    if (length > 0.0f) {
        MatrixRotateFromTo(&turn, Vec3{0, 0, 1}, d * (1.0f / length), true);
    } else {
        turn = IdentityMatrix();
    }
    // Vectors are rows here, so the scale acts first, along the model's own z, and the turn
    // follows.
    D3DXMatrixMultiply(&out, &scale, &turn);
    SetRow(out, 3, start);
    out.m[3][3] = 1.0f;
    return out;
}

void BeamLink::Place() {
    SlgObject* a = world->GetObject(from);
    SlgObject* b = world->GetObject(to);
    if (a == nullptr || b == nullptr) {
        finished = 1;
        return;
    }
    const auto* start = static_cast<SlgActor*>(a);
    Vec3 p = start->position;
    // With an open model the link starts at the frame's translation row, otherwise at the actor's
    // position.
    if (start->modelOpen == 1 && world->objectManager != nullptr) {
        XMath::Matrix frame;
        world->objectManager->GetFrameWorldMatrix(start->model, fromFrame, frame);
        p = {frame.m[3][0], frame.m[3][1], frame.m[3][2]};
    }
    matrix = LinkMatrix(p, static_cast<SlgActor*>(b)->position);
    if (!model.IsNull() && world->objectManager != nullptr) {
        world->objectManager->SetWorldMatrix(model, ToEngineMatrix(matrix));
    }
}

void BeamLink::Update(float dt) {
    const float t = age;
    if (t > lifetime) finished = 1;
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (objects != nullptr && !model.IsNull()) {
        XMath::Color c;
        // White with only the alpha varying: alpha 102 gives 0x66FFFFFF.
        ColorToFloat4(c, Alpha(t, lifetime) << 24 | 0x00FFFFFFu);
        objects->SetColor(model, c);
    }
    // Runs before the model's updates so that they see this frame's matrix.
    Place();
    if (objects != nullptr && !model.IsNull()) {
        objects->UpdateMotion(model, dt);
        objects->UpdateEffect(model, dt);
        objects->Update(model);
    }
    SlgObject::Update(dt);
}

}  // namespace kivo::game
