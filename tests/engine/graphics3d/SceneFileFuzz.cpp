// Scene files read from memory into a scene model on the recording device: no crash, no
// overread, no hang, nothing leaked; a model that loaded is exercised a little.
#include <cstddef>
#include <cstdint>

#include "engine/graphics3d/objects/SceneFile.h"
#include "engine/graphics3d/objects/SceneModel.h"
#include "tests/engine/graphics3d/support/FuzzEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_device::WithEngineServices([&](Farhollow::CDCMgr& manager) {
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
    });
    return 0;
}
