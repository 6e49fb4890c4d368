// Frame matrices of a unit's model in the battle's matrix type, for the weapon code.
#pragma once

#include <cstring>

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/models/Handle.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/world/SlgWorld.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

inline XMath::Matrix ToEngineMatrix(const D3DXMATRIX& m) {
    XMath::Matrix out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

inline D3DXMATRIX FromEngineMatrix(const XMath::Matrix& m) {
    D3DXMATRIX out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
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
