// The seam to the 3D engine core, which is made from the engine's XML configuration by a library
// outside the application core. That library registers its hooks once at start-up; until then
// GameFrame::EnsureCore answers 0xF11F0003 and the screens that need 3D cannot start.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

namespace kivo::game {

struct EngineCoreHooks {
    // Makes and initialises a core on device with the shader set at path; null with *result set
    // on failure.
    void* (*create)(IDirect3DDevice9* device, const char* path, uint32_t* result) = nullptr;
    void (*destroy)(void* core) = nullptr;
    // The render device's own lost-device steps.
    uint32_t (*validate)(void* core) = nullptr;
    uint32_t (*invalidate)(void* core) = nullptr;
};

void SetEngineCoreHooks(const EngineCoreHooks& hooks);
const EngineCoreHooks& GetEngineCoreHooks();

}  // namespace kivo::game
