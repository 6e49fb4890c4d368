// Helpers shared by the object files: the engine's managers and the path limits of descriptions.
#pragma once

#include <cstddef>

#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/render/RenderDevice.h"

namespace Farhollow {

// The longest path a description names, and the buffer that holds one with its terminator.
inline constexpr std::size_t kMaxPathLength = 259;
inline constexpr std::size_t kPathBufferSize = kMaxPathLength + 1;

inline CMObjMgr& Objects() { return Core::getSingleton().GetObjectManager(); }

// The engine's Direct3D device, or null before the render device exists.
inline IDirect3DDevice9* CurrentDevice() {
    RenderDevice* rd = GetEngineServices().renderDevice;
    return rd ? rd->GetDevicePtr() : nullptr;
}

}  // namespace Farhollow
