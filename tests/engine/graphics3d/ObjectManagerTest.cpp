// The model object manager and scenes inside an engine core on the recording device: the kind
// probe, model lifetimes and stale handles, forwarding, and a scene's culling, levels and fog.
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "engine/graphics3d/objects/SceneModel.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"
#include "tests/engine/graphics3d/support/SceneFileWriter.h"
#include "tools/demo3d/ModelEffectSource.h"

using namespace Farhollow;
using Access = RenderDeviceTestAccess;

namespace {

// Writes small model files and drives them through the object manager and the scenes of a running
// core. SetUp prepares the model effect, a light and the box model, which the tests open by path
// to get a handle. They then pass the handle to the manager or a scene, often render with a named
// camera, and read back return codes, queue counts, levels or distance alphas. Queued operations
// stay until Execute runs, so a test that expects an empty queue after an earlier draw must call
// Execute in between.
std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ProcessTempFile(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string WriteText(const std::string& name, const std::string& text) {
    return WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// Reaches a lookup that is not public. Naming the method through the derived struct passes the
// access check, and the resulting member pointer can still be called on a plain CMObjMgr, so no
// cast of the manager is needed.
struct ManagerAccess : CMObjMgr {
    static CMObj* Model(CMObjMgr& manager, Handle<tagModel> h) {
        // Starts as null, so a lookup that writes nothing gives null back to the test.
        CMObj* model = nullptr;
        (manager.*(&ManagerAccess::GetMObjPtr))(h, &model);
        return model;
    }
};

class ObjectManagerTest : public CoreFixture {
  protected:
    void SetUp() override {
        // The demo model effect, so that models queue their draws.
        std::ofstream(ProcessTempFile("model20.fx"), std::ios::binary) << demo3d::ModelEffectSource(2);
        // The settings name the effect file written just above, so the file has to exist before
        // the core starts.
        Start({}, "<render><setup><modelfx>model20</modelfx></setup></render>");
        ASSERT_NE(Access::Record(Render()).modelEffect, nullptr);
        // Without technique groups models would queue nothing, and the tests that expect an empty
        // queue would pass for the wrong reason.
        ASSERT_GT(Access::Record(Render()).modelEffect->GetTechniqueGroupCount(), 0u);
        // A pass that asks for a hemisphere light is not queued when the core has none, so every
        // test starts with an active one.
        Light* sky = core_->CreateLight("sky", LightType_Hemisphere);
        sky->SetDiffuseColor({1, 1, 1, 1});
        sky->Activate(true);
        box_ = WriteFile("box.scn", scenewriter::BoxScene());
    }
    CMObjMgr& Objects() { return core_->GetObjectManager(); }
    std::string box_;
};

TEST_F(ObjectManagerTest, KindProbe) {
    struct Case {
        std::string path;
        int kind;
    };
    // For .x and .scn the name alone decides, in either letter case, and a missing file still gets
    // its kind. Text after "scn" is accepted, while "xy" is not taken for "x". A .tbl file is
    // judged by its content: Billboard wins over Particle when both are present, and a file that
    // is absent or has no known section gives 5.
    const Case cases[] = {
        {"model.x", 4},
        {"MODEL.X", 4},
        {ProcessTempFile("missing.scn"), 0},
        {"b.SCN", 0},
        {"c.scnx", 0},
        {WriteText("both.tbl", "[Billboard]\n[Particle]\n"), 1},
        {WriteText("particle.tbl", "[Particle]\nA=1\n"), 2},
        {WriteText("mesh.tbl", "[MeshModel]\n"), 0},
        {WriteText("none.tbl", "[Other]\n"), 5},
        {WriteText("old.tbl", "IDX2 an old binary table"), 5},
        {ProcessTempFile("absent.tbl"), 5},
        {"noextension", 5},
        {"model.xy", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ProbeModelKind(c.path.c_str()), c.kind);
    }
}

TEST_F(ObjectManagerTest, ClosedHandlesAreBad) {
    CMObjMgr& m = Objects();
    // Three ways to fail with the same null handle: a kind that cannot be opened, a missing file
    // and a table of no known kind.
    EXPECT_TRUE(m.OpenMObj("model.x").IsNull());
    EXPECT_TRUE(m.OpenMObj(ProcessTempFile("missing.scn").c_str()).IsNull());
    EXPECT_TRUE(m.OpenMObj(WriteText("plain.tbl", "[Other]\n").c_str()).IsNull());
    const Handle<tagModel> h = m.OpenMObj(box_.c_str());
    ASSERT_FALSE(h.IsNull());
    EXPECT_TRUE(m.IsShow(h));
    XMath::Sphere sphere;
    EXPECT_EQ(m.GetBoundarySphere(h, sphere), 0);
    EXPECT_GT(sphere.radius, 1.0f);
    // The model's own Render fails for a level it does not have; the manager answers 0.
    Camera* camera = core_->CreateCamera("main", 1);
    EXPECT_EQ(m.Render(h, 7, *camera, Priority_1, RenderOperationFlag_None), 0);
    const Handle<tagModel> copy = m.CopyMObj(h);
    ASSERT_FALSE(copy.IsNull());

    EXPECT_EQ(m.CloseMObj(h), 0);
    XMath::Matrix matrix{};
    FogParam fog{};
    EXPECT_FALSE(m.IsShow(h));
    EXPECT_EQ(m.GetFrameIndex(h, "root"), 0xFFFFFFFFu);
    EXPECT_EQ(m.SetWorldMatrix(h, matrix), -1);
    EXPECT_EQ(m.GetFogParam(h, fog), -1);
    // -1 means a bad handle. A live model whose own Render fails gave 0 above, so callers cannot
    // learn of that failure from the manager.
    EXPECT_EQ(m.Render(h, 0, *camera, Priority_1, RenderOperationFlag_None), -1);
    // Closing twice does no more than report the bad handle.
    EXPECT_EQ(m.CloseMObj(h), -1);
    EXPECT_TRUE(m.CopyMObj(h).IsNull());
    EXPECT_EQ(ManagerAccess::Model(m, h), nullptr);
    // The copy lives on by itself.
    EXPECT_TRUE(m.IsShow(copy));
    // The frame is still found after the source was closed, so the copy does not depend on the
    // source's handle.
    EXPECT_EQ(m.GetFrameIndex(copy, "root"), 0u);
}

TEST_F(ObjectManagerTest, ReleaseMakesEveryEarlierHandleBad) {
    CMObjMgr& m = Objects();
    const Handle<tagModel> before = m.OpenMObj(box_.c_str());
    ASSERT_FALSE(before.IsNull());
    // Release empties the manager but leaves it usable, as CreateMObj shows next.
    EXPECT_EQ(m.Release(), 0);
    EXPECT_FALSE(m.IsShow(before));
    const Handle<tagModel> after = m.CreateMObj();
    ASSERT_FALSE(after.IsNull());
    EXPECT_EQ(after.Index(), before.Index());  // the slot is issued again
    // The index is the same, so this part alone separates the old handle from the new one. If it
    // repeated, the old handle would reach the new model.
    EXPECT_NE(after.Check(), before.Check());
    EXPECT_FALSE(m.IsShow(before));
    EXPECT_EQ(m.ComputeBoundary(before), -1);
    EXPECT_TRUE(m.IsShow(after));
    EXPECT_EQ(m.ComputeBoundary(after), 0);
}

class SceneTest : public ObjectManagerTest {
  protected:
    // The camera looks along +z from the eye, so a model is in front of it only when its z is
    // greater than the eye's.
    Camera* MakeCamera(const std::string& name, const XMath::Vector3& eye) {
        Camera* c = core_->CreateCamera(name, 1);
        c->SetProjection(0.7853982f, 4.0f / 3.0f, 1.0f, 1000.0f);
        c->SetView(eye, {eye.x, eye.y, eye.z + 1}, {0, 1, 0});
        return c;
    }
    // Adds up all phases of one camera and priority. A phase for which no queue is found counts as
    // 0.
    int Queued(const std::string& camera, RenderPriority priority) {
        int n = 0;
        for (int phase = 0; phase < kRenderPhaseCount; ++phase)
            if (RenderQueue* q = Access::GetQueue(Render(), camera, static_cast<RenderPhase>(phase), priority))
                n += q->GetCount();
        return n;
    }
    // Needs a live handle, because a bad one gives a null model and the result is dereferenced.
    float DistanceAlpha(Handle<tagModel> h) { return ManagerAccess::Model(Objects(), h)->GetDistanceAlpha(); }
};

TEST_F(SceneTest, MembershipAndStatistics) {
    CMScene* scene = core_->CreateScene("world");
    EXPECT_EQ(core_->CreateScene("world"), scene);
    const Handle<tagModel> h = Objects().OpenMObj(box_.c_str());
    EXPECT_EQ(scene->AddObj(Handle<tagModel>(), true), -1);
    EXPECT_EQ(scene->AddObj(h, false), 0);
    // Adding a member again succeeds but does not enter it twice, which the object count of 1
    // further down confirms.
    EXPECT_EQ(scene->AddObj(h, false), 0);
    FogParam fog{};
    ASSERT_EQ(Objects().GetFogParam(h, fog), 0);
    // The false given to AddObj shows up in the model's own fog settings.
    EXPECT_FALSE(fog.enable);
    // Removing a handle that is not in the scene counts as success, while setting fog for one is
    // an error.
    EXPECT_EQ(scene->RemoveObj(Handle<tagModel>(12345)), 0);
    const float near = 2;
    EXPECT_EQ(scene->SetFogParam(Handle<tagModel>(12345), true, &near, nullptr, nullptr), -1);

    Camera* camera = MakeCamera("main", {0, 0, -10});
    camera->SetOrthogonalMode(true);
    EXPECT_EQ(scene->Render(*camera), 0);
    EXPECT_EQ(Queued("main", Priority_1), 0);  // orthographic cameras draw no scene
    Render().Execute();
    // The model is counted although the orthographic camera drew nothing: the number covers
    // members, not draws.
    EXPECT_EQ(Render().GetSceneObjNum(), 1u);  // the model counted once
    camera->SetOrthogonalMode(false);
    scene->Render(*camera);
    EXPECT_GT(Queued("main", Priority_1), 0);

    // A closed model stays in the set and is skipped.
    Objects().CloseMObj(h);
    // Takes away what the previous render queued. Otherwise the zero expected below would fail on
    // those older operations.
    Render().Execute();
    scene->Render(*camera);
    EXPECT_EQ(Queued("main", Priority_1), 0);
    Render().Execute();
    // The closed model queued nothing but is still counted, since closing a handle does not remove
    // it from the scene.
    EXPECT_EQ(Render().GetSceneObjNum(), 1u);
}

TEST_F(SceneTest, LevelsPerCameraAndCulling) {
    CMScene* scene = core_->CreateScene("world");
    const Handle<tagModel> h = Objects().OpenMObj(box_.c_str());
    scene->AddObj(h, true);
    Camera* front = MakeCamera("front", {0, 0, -10});
    Camera* inside = MakeCamera("beyond", {0, 0, 10});  // looks away from the box
    scene->Render(*front);
    scene->Render(*inside);
    EXPECT_EQ(scene->GetLevel(h, "front"), 0);
    // -1 stands for a camera that has no entry for this model, here because the model was culled.
    EXPECT_EQ(scene->GetLevel(h, "beyond"), -1);
    EXPECT_EQ(Queued("beyond", Priority_1), 0);
    // "beyond" comes first in name order but never had the model in view: it keeps no entry.
    EXPECT_EQ(scene->GetLevel(h, ""), 0);
    scene->SetLevel(h, 3, "");
    EXPECT_EQ(scene->GetLevel(h, ""), 3);
    EXPECT_EQ(scene->GetLevel(h, "other"), -1);

    // A cube target counts every model as inside.
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateCubeTexture(64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &cube, nullptr), D3D_OK);
    RenderTarget* target = core_->CreateRenderTarget_TextureCube(cube, nullptr);
    // Drops the reference the test got from CreateCubeTexture. The target is still rendered with
    // afterwards, so it has to hold its own.
    cube->Release();
    inside->SetRenderTarget(target);
    scene->Render(*inside);
    // The camera has not moved and still looks away from the box, so only the cube target can have
    // brought the model in.
    EXPECT_EQ(scene->GetLevel(h, "beyond"), 0);
    // The camera must give up the target before it is destroyed.
    inside->SetRenderTarget(nullptr);
    core_->DestroyRenderTarget(target);
}

TEST_F(SceneTest, FogAlphas) {
    CMScene* scene = core_->CreateScene("world");
    const Handle<tagModel> h = Objects().OpenMObj(box_.c_str());
    scene->AddObj(h, true);
    Camera* camera = MakeCamera("main", {0, 0, -10});  // the box centre at depth 10
    XMath::Sphere sphere;
    Objects().GetBoundarySphere(h, sphere);
    const float r = sphere.radius;
    struct Case {
        const char* name;
        bool sceneFog, modelFog;
        float near, farBegin, farEnd;
        float alpha;
    };
    // Switching off fog in either the scene or the model gives 1. In the far fade, depth 10 lies
    // between 5 and 20, so the alpha is (20 - 10) / (20 - 5), about 0.67. At farBegin itself the
    // fade has not yet started.
    const Case cases[] = {
        {"defaults", true, true, 0, FLT_MAX, FLT_MAX, 1.0f},
        {"scene fog off", false, true, 0, 5, 20, 1.0f},
        {"model fog off", true, false, 0, 5, 20, 1.0f},
        {"far fade", true, true, 0, 5, 20, (20.0f - 10) / 15},
        {"at far begin", true, true, 0, 10, 20, 1.0f},
        // d = 10 - r - 1, capped at near; a scene model gets half of d / near.
        {"near fade", true, true, 20, FLT_MAX, FLT_MAX, (10 - r - 1) / 20 * 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->FogEnable(c.sceneFog);
        // Every case sets the switch and all three distances, so nothing carries over from the
        // case before it.
        ASSERT_EQ(scene->SetFogParam(h, c.modelFog, &c.near, &c.farBegin, &c.farEnd), 0);
        scene->Render(*camera);
        EXPECT_NEAR(DistanceAlpha(h), c.alpha, 1e-5);
    }
}

TEST_F(SceneTest, BackdropsDrawFirstFromTheOrigin) {
    CMScene* scene = core_->CreateScene("sky");
    scene->SetAsBackdrop(true);
    EXPECT_TRUE(scene->IsBackdrop());
    const Handle<tagModel> h = Objects().OpenMObj(box_.c_str());
    XMath::Matrix world{};
    // The braces leave the matrix all zero, so the diagonal has to be filled to get an identity
    // before the model is moved.
    for (int i = 0; i < 4; ++i) world.m[i][i] = 1;
    world.m[3][2] = 10;  // in front of the origin, behind the camera at z = 30
    Objects().SetWorldMatrix(h, world);
    scene->AddObj(h, false);
    Camera* camera = MakeCamera("main", {0, 0, 30});
    scene->Render(*camera);
    EXPECT_EQ(scene->GetLevel(h, "main"), 0);
    // Backdrops go to Priority_0 in place of the usual Priority_1.
    EXPECT_GT(Queued("main", Priority_0), 0);
    EXPECT_EQ(Queued("main", Priority_1), 0);
    scene->SetAsBackdrop(false);
    scene->Render(*camera);
    // Seen from the real eye the model is at 10 - 30 = -20, behind the camera. The level stored by
    // the backdrop render is dropped, not kept.
    EXPECT_EQ(scene->GetLevel(h, "main"), -1);
}

}  // namespace
