// The engine core's maps of scenes, cameras and lights, its render targets and its lookups as
// the render device sees them.
#include <gtest/gtest.h>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/objects/Scene.h"
#include "engine/graphics3d/render/RenderTarget.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"

using namespace Farhollow;

namespace {

// Checks the engine core through the fixture's core_, which each test starts afresh with an empty
// render element as its configuration. The tests create, look up and destroy named objects through
// the core, then read the outcome back from the core's iterators, from the global engine services
// or from the render device's own record. Names are the identity throughout: creating a name twice
// gives back the first object, and destroying an unknown name changes nothing.
class CoreTest : public CoreFixture {
  protected:
    void SetUp() override { Start({}, "<render/>"); }
    template <class It>
    static std::vector<std::string> Keys(It it) {
        std::vector<std::string> keys;
        // PeekNextKey leaves the position alone, so MoveNext has to be the loop step; the keys
        // come out in the iterator's own order, which the callers compare exactly.
        for (; it.HasMoreElements(); it.MoveNext()) keys.push_back(it.PeekNextKey());
        return keys;
    }
};

TEST_F(CoreTest, SingletonAndServices) {
    EXPECT_EQ(Core::getSingletonPtr(), core_.get());
    EXPECT_EQ(GetEngineServices().renderDevice, &core_->GetRenderDevice());
    EXPECT_EQ(GetEngineServices().textureManager, &core_->GetTextureManager());
    // Destroying the core must also clear the global pointers, or later lookups would reach a dead
    // object.
    core_.reset();
    EXPECT_EQ(Core::getSingletonPtr(), nullptr);
    EXPECT_EQ(GetEngineServices().scene, nullptr);
}

TEST_F(CoreTest, InitializeAnswersZeroWithoutAConfiguration) {
    Core other;  // the newer core is the singleton now
    // The result 0 alone does not mean a usable device: with no such file the call still answers
    // 0, and only IsValid tells the difference.
    EXPECT_EQ(other.Initialize(device_, "NoSuchRenderConfiguration.xml"), 0);
    EXPECT_FALSE(other.GetRenderDevice().IsValid());
}

TEST_F(CoreTest, ScenesByName) {
    CMScene* a = core_->CreateScene("a");
    EXPECT_EQ(core_->CreateScene("a"), a);
    core_->CreateScene("B");
    // 'B' is 0x42 and 'a' is 0x61, so the capital sorts first although it was created second.
    EXPECT_EQ(Keys(core_->GetScenes()), (std::vector<std::string>{"B", "a"}));  // byte order
    EXPECT_EQ(core_->GetScene("A"), nullptr);
    EXPECT_EQ(a->GetName(), "a");
    core_->DestroyScene("never");
    core_->DestroyScene("a");
    EXPECT_EQ(core_->GetScene("a"), nullptr);
    EXPECT_EQ(Keys(core_->GetScenes()), (std::vector<std::string>{"B"}));
}

TEST_F(CoreTest, CamerasKeepTheirFirstPriority) {
    EXPECT_EQ(core_->GetCamera("main"), nullptr);
    Camera* first = core_->CreateCamera("first", 5);
    EXPECT_EQ(core_->CreateCamera("first", 1), first);
    // Neither the repeated creation nor this call may move the camera from 5 to 1; had either done
    // so, "first" would come ahead of "second" below.
    core_->SetCameraPriority("first", 1);
    core_->CreateCamera("second", 3);
    // Held by reference, so the check after DestroyCamera sees the queues as they are then.
    RenderDeviceRecord& r = RenderDeviceTestAccess::Record(Render());
    std::vector<std::pair<unsigned long, std::string>> order(r.cameraPriorities.begin(),
                                                             r.cameraPriorities.end());
    EXPECT_EQ(order, (std::vector<std::pair<unsigned long, std::string>>{{3, "second"}, {5, "first"}}));
    // The render device finds the cameras through the core.
    EXPECT_EQ(GetEngineServices().scene->FindCamera("first"), first);
    core_->DestroyCamera("never");
    core_->DestroyCamera("first");
    EXPECT_EQ(core_->GetCamera("first"), nullptr);
    EXPECT_EQ(r.cameraQueues.count("first"), 0u);
    EXPECT_EQ(Keys(core_->GetCameras()), (std::vector<std::string>{"second"}));
}

TEST_F(CoreTest, LightsByNameAndType) {
    Light* point = core_->CreateLight("lamp", LightType_Point);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->GetType(), LightType_Point);
    // The name wins over the requested type: the point light comes back and no ambient light is
    // counted.
    EXPECT_EQ(core_->CreateLight("lamp", LightType_Ambient), point);
    EXPECT_EQ(core_->GetNumLights(LightType_Ambient), 0u);
    EXPECT_EQ(core_->GetNumLights(LightType_Point), 1u);
    EXPECT_EQ(core_->CreateLight("odd", static_cast<LightType>(7)), nullptr);
    // Created in reverse name order, so that sorted keys cannot be mistaken for creation order.
    core_->CreateLight("b-sky", LightType_Hemisphere);
    core_->CreateLight("a-sky", LightType_Hemisphere);
    EXPECT_EQ(Keys(core_->GetLights()), (std::vector<std::string>{"a-sky", "b-sky", "lamp"}));
    EXPECT_EQ(Keys(core_->GetLights(LightType_Hemisphere)),
              (std::vector<std::string>{"a-sky", "b-sky"}));
    SceneLookup* lookup = GetEngineServices().scene;
    EXPECT_EQ(lookup->GetLightCount(LightType_Hemisphere), 2u);
    // Indices within a type follow name order: 0 is "a-sky", 1 is "b-sky", and 2 is past the end.
    EXPECT_EQ(lookup->GetLight(LightType_Hemisphere, 1), core_->GetLight("b-sky"));
    EXPECT_EQ(lookup->GetLight(LightType_Hemisphere, 2), nullptr);
    core_->DestroyLight("lamp");
    EXPECT_EQ(core_->GetLight("lamp"), nullptr);
    EXPECT_EQ(core_->GetNumLights(LightType_Point), 0u);
    EXPECT_FALSE(core_->GetLights(LightType_Point).HasMoreElements());
}

TEST_F(CoreTest, RenderTargetsRegisterWithTheDevice) {
    // Compared relatively, so the test does not depend on how many resources are registered
    // beforehand.
    const uint32_t before = Render().GetResourceCount();
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0,
                                                 FALSE, &depth, nullptr), D3D_OK);
    RenderTarget* target = core_->CreateRenderTarget_Surface(nullptr, depth);
    EXPECT_EQ(Render().GetResourceCount(), before + 1);
    EXPECT_EQ(static_cast<SurfaceRenderTarget*>(target)->GetDepthSurface(), depth);
    depth->Release();
    // A null target is accepted and must not disturb the count, which returns to its start after
    // the real one goes.
    core_->DestroyRenderTarget(nullptr);
    core_->DestroyRenderTarget(target);
    EXPECT_EQ(Render().GetResourceCount(), before);
}

TEST_F(CoreTest, OptionsAreForwardedUnfixed) {
    EXPECT_EQ(core_->SetOptionParameter("Glare", "Off"), 0);
    EXPECT_EQ(core_->GetCurrentParameter("Glare"), "Off");
    EXPECT_EQ(core_->SetOptionParameter("Glare", "On"), 0);  // not fixed by the first call
    // An unknown option name is reported as an error code instead of 0; the cast makes the
    // expected value signed.
    EXPECT_EQ(core_->SetOptionParameter("Nothing", "On"), static_cast<long>(0x80004001u));
    EXPECT_EQ(core_->ApplyOptions(), 0);
}

}  // namespace
