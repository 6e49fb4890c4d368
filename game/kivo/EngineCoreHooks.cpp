// The engine core behind the game frame's hooks.
#include "game/kivo/EngineCoreHooks.h"

#include <new>

#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "game/core/EngineCore.h"

namespace kivo::game {
namespace {

constexpr uint32_t kCoreFailed = 0x80004005u;

// On success the caller owns the returned pointer and must hand it back to DestroyCore. Each
// failure path returns null with kCoreFailed in *result, which is written without a check and so
// must not be null.
void* CreateCore(IDirect3DDevice9* device, const char* path, uint32_t* result) {
    auto* core = new (std::nothrow) Farhollow::Core;
    if (!core) {
        *result = kCoreFailed;
        return nullptr;
    }
    // A null path is passed on as an empty string, so Initialize is not given a null pointer.
    core->Initialize(device, path ? path : "");
    // Without its configuration the render device has no effects to draw with.
    if (!core->GetRenderDevice().IsValid()) {
        // Nobody else holds the core yet, so it has to be freed here.
        delete core;
        *result = kCoreFailed;
        return nullptr;
    }
    core->ApplyOptions();
    *result = 0;
    return core;
}

// The cast must name the type CreateCore allocated, because a void pointer carries no destructor;
// deleting null does nothing.
void DestroyCore(void* core) { delete static_cast<Farhollow::Core*>(core); }

uint32_t ValidateCore(void* core) {
    static_cast<Farhollow::Core*>(core)->GetRenderDevice().Validate();
    return 0;
}

uint32_t InvalidateCore(void* core) {
    static_cast<Farhollow::Core*>(core)->GetRenderDevice().Invalidate();
    return 0;
}

}  // namespace

void RegisterEngineCoreHooks() {
    EngineCoreHooks hooks;
    hooks.create = CreateCore;
    hooks.destroy = DestroyCore;
    hooks.validate = ValidateCore;
    hooks.invalidate = InvalidateCore;
    SetEngineCoreHooks(hooks);
}

}  // namespace kivo::game
