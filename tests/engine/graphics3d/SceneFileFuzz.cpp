// Scene files read from memory into a scene model on the recording device: no crash, no
// overread, no hang, nothing leaked; a model that loaded is exercised a little.
#include <cstddef>
#include <cstdint>

#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/objects/SceneFile.h"
#include "engine/graphics3d/objects/SceneModel.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/TextureManager.h"
#include "platform/d3d9/D3DRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivo::d3d::UseRecordingAdapter(kivo::d3d::TypicalAdapterConfig());
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* device = nullptr;
    if (d3d && SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device))) {
        {
            Farhollow::RenderDevice render;
            render.Initialize(device, "NoRenderConfiguration.xml");
            Farhollow::CMTexMgr textures(&render);
            Farhollow::SetEngineServices({&render, &textures, nullptr});
            Farhollow::CDCMgr manager;
            {
                Farhollow::CSceneModel model(manager);
                if (Farhollow::LoadSceneData(model, data, size, "fuzz\\") == 0) {
                    model.SetAnimation(0, Farhollow::Animation_Play, 0);
                    model.UpdateMotion(0.25f);
                    model.Update();
                    float t = 0;
                    model.IntersectCollision(XMath::Line({0, 0, 10}, {0, 0, -1}), &t);
                    Farhollow::CSceneModel copy(manager);
                    copy.Copy(model);
                    copy.Release();
                }
                model.Release();
            }
            manager.Release();
            Farhollow::SetEngineServices({});
        }
        device->Release();
    }
    if (d3d) d3d->Release();
    kivo::d3d::UseOpenGLAdapter();
    return 0;
}
