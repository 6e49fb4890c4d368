// The engine's services on a fresh 64 x 64 recording device, for the fuzz targets of the 3D
// readers.
#pragma once

#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/models/DrawContainer.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/TextureManager.h"
#include "tests/engine/support/FuzzDevice.h"

namespace fuzz_device {

// Calls body(manager) with a render device, a texture manager and a draw container manager
// installed; everything is released and the OpenGL adapter is back after it.
template <class Body>
void WithEngineServices(const Body& body) {
    WithRecordingDevice(kivo::d3d::TypicalAdapterConfig(), 64, 64, nullptr,
                        [&](IDirect3DDevice9* device) {
                            Farhollow::RenderDevice render;
                            render.Initialize(device, "NoRenderConfiguration.xml");
                            Farhollow::CMTexMgr textures(&render);
                            Farhollow::SetEngineServices({&render, &textures, nullptr});
                            Farhollow::CDCMgr manager;
                            body(manager);
                            manager.Release();
                            Farhollow::SetEngineServices({});
                        });
    kivo::d3d::UseOpenGLAdapter();
}

}  // namespace fuzz_device
