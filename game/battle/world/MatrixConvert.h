// The battle keeps its matrices in the device's type and the 3D engine in its own; both are
// the same sixteen floats in the same order, so a conversion is a copy.
#pragma once

#include <cstring>

#include "engine/graphics3d/core/Geometry.h"
#include "platform/d3d9/d3dx9.h"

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

}  // namespace kivo::game
