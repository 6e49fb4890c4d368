// Frame execution on the recording device: statistics, targets and their clears, cube faces,
// occlusion, the shared dynamic vertex buffer, and the queues emptied after every frame.
#include <gtest/gtest.h>

#include "engine/graphics3d/render/RenderTarget.h"
#include "tests/engine/graphics3d/FrameFixture.h"

using namespace Farhollow;
using frametest::TestContainer;

namespace {

// Counts the mipmap updates and still forwards each one to the base class, so the target behaves
// as usual while a test can tell one update per cube from one per face.
class CountingCubeTarget : public CubeTextureRenderTarget {
  public:
    using CubeTextureRenderTarget::CubeTextureRenderTarget;
    int UpdateMipMap() override {
        ++mipUpdates;
        return CubeTextureRenderTarget::UpdateMipMap();
    }
    int mipUpdates = 0;
};

class SceneRenderingTest : public frametest::FrameFixture {
  protected:
    // Without a camera the fixture's own camera is used. The renderer is handed the container's
    // address, and the tests keep every container alive until Execute has run.
    void Queue(TestContainer& container, Camera* camera = nullptr,
               RenderPriority priority = Priority_1) {
        render_.RenderMesh(object_, &container, camera ? *camera : *camera_, world_, priority,
                           RenderOperationFlag_None);
    }
    // The call log is cleared first, so CountPrefix afterwards sees the calls of this frame alone.
    // A failed ASSERT returns from this helper only; the calling test goes on.
    void Execute() {
        Control()->ClearCallLog();
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        render_.Execute();
        device_->EndScene();
    }
    // Sums the queues of every phase and priority. A mesh that is queued for two phases counts
    // twice, as in the occlusion test, where one container gives 2.
    int QueuedNow() {
        int n = 0;
        for (int phase = 0; phase < kRenderPhaseCount; ++phase)
            for (int p = 0; p < kRenderPriorityCount; ++p)
                n += QueueOf(static_cast<RenderPhase>(phase), static_cast<RenderPriority>(p))->GetCount();
        return n;
    }
    // A 64 x 64 colour target with its depth surface, and the clear parameters given.
    std::unique_ptr<SurfaceRenderTarget> MakeTarget(const XMath::Color& clear) {
        auto target = std::make_unique<SurfaceRenderTarget>(&render_);
        IDirect3DSurface9 *color = nullptr, *depth = nullptr;
        EXPECT_EQ(device_->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                              FALSE, &color, nullptr),
                  D3D_OK);
        EXPECT_EQ(device_->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                     FALSE, &depth, nullptr),
                  D3D_OK);
        // The local references are released after the hand-over, so from here on the surfaces live
        // by the references the target took. The null checks matter because a failed EXPECT above
        // does not stop the function.
        target->SetSurfaces(color, depth);
        if (color) color->Release();
        if (depth) depth->Release();
        // Only the colour is to be cleared, so a pass into this target logs its clear with the
        // flags 0x1.
        target->SetClearParam(D3DCLEAR_TARGET, clear, 1.0f, 0);
        return target;
    }
};

TEST_F(SceneRenderingTest, DrawsTheQueuesAndCountsTheFrame) {
    TestContainer opaque(&render_, 2);
    TestContainer transparent(&render_, 1);
    for (int i = 0; i < 2; ++i) opaque.MaterialAt(i).SetTechniqueName("Plain");
    transparent.MaterialAt(0).SetTechniqueName("Plain");
    // Blending moves this container to another phase than the opaque one, which is what makes the
    // technique change count below 2 instead of 1.
    transparent.MaterialAt(0).SetBlendMode(Blend_Transparency);
    // Cull_None reaches the device as render state 22 (D3DRS_CULLMODE) with the value 1.
    transparent.MaterialAt(0).SetCullMode(Cull_None);
    Queue(opaque);
    Queue(transparent);
    render_.AddSceneObjNum(3);
    Execute();
    // Primitive type 4 is a triangle list, drawn from vertex 0 with one triangle. Two opaque
    // materials and one transparent one give three such calls, hence also three triangles.
    EXPECT_EQ(CountPrefix("DrawPrimitive(4, 0, 1)"), 3);
    EXPECT_EQ(render_.GetDrawPrimitiveCallCount(), 3u);
    EXPECT_EQ(render_.GetDrawTriangleCount(), 3u);
    EXPECT_EQ(render_.GetQueuedOperations(), 3u);
    EXPECT_EQ(render_.GetExecutedOperations(), 3u);
    // The model technique ends with each phase pass change: once for each phase here.
    EXPECT_EQ(render_.GetTechniqueChangeCount(), 2u);
    EXPECT_EQ(render_.GetExecuteCallCount(), 1u);
    EXPECT_EQ(render_.GetSceneObjNum(), 3u);
    // The cull mode is set only when it changes (the opaque ones keep the default 3).
    EXPECT_EQ(CountPrefix("SetRenderState(22, 1)"), 1);
    EXPECT_EQ(CountPrefix("SetRenderState(22,"), 1);
    EXPECT_EQ(QueuedNow(), 0);

    // Nothing is queued for this second frame. The draw and object counts start again from zero
    // with each frame, while the execute count runs on from 1 to 2.
    Execute();
    EXPECT_EQ(render_.GetDrawPrimitiveCallCount(), 0u);
    EXPECT_EQ(render_.GetExecuteCallCount(), 2u);
    EXPECT_EQ(render_.GetSceneObjNum(), 0u);
}

TEST_F(SceneRenderingTest, WithoutCamerasTheKeptTargetsAreBoundAgain) {
    // With its camera removed the frame has no camera pass, so the one binding of the 320x240
    // target counted below comes from the frame restoring the targets it kept.
    Access::DeleteCamera(render_, *camera_);
    Execute();
    EXPECT_EQ(CountPrefix("SetRenderTarget(0, 320x240)"), 1);
    EXPECT_EQ(CountPrefix("SetDepthStencilSurface("), 1);
    EXPECT_EQ(render_.GetDrawPrimitiveCallCount(), 0u);
}

TEST_F(SceneRenderingTest, FailedGlobalEffectDrawsNothingButClearsTheQueues) {
    RenderDeviceRecord& r = Access::Record(render_);
    // Release returns the references left and does not free the shader itself, so whoever drops
    // the last one must also delete the object before the pointer is overwritten.
    if (r.globalEffect->Release() == 0) delete r.globalEffect;
    // The replacement source has only the technique Other, so looking up any other technique name
    // in it finds nothing.
    r.globalEffect = MakeShader("technique Other { pass P0 { ZEnable = true; } }");
    TestContainer container(&render_, 1);
    container.MaterialAt(0).SetTechniqueName("Plain");
    Queue(container);
    // Proves that something was waiting; otherwise the empty queues after the frame would show
    // nothing.
    ASSERT_EQ(QueuedNow(), 1);
    Execute();
    EXPECT_EQ(CountPrefix("DrawPrimitive("), 0);
    EXPECT_EQ(QueuedNow(), 0);
}

TEST_F(SceneRenderingTest, CubeTargetDrawsSixFacesThenMipsOnce) {
    CountingCubeTarget target(&render_);
    IDirect3DCubeTexture9* cube = nullptr;
    IDirect3DSurface9* depth = nullptr;
    // Zero levels asks for the whole mip chain, here 16, 8, 4, 2 and 1, so there are smaller
    // levels to refresh after the faces are drawn.
    ASSERT_EQ(device_->CreateCubeTexture(16, 0, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &cube, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                 FALSE, &depth, nullptr),
              D3D_OK);
    target.SetCubeTexture(cube, depth);
    cube->Release();
    depth->Release();
    // The two flags combine to 0x3 and opaque blue becomes 0xff0000ff, the values looked for in
    // the Clear calls below.
    target.SetClearParam(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, {0, 0, 1, 1}, 1.0f, 0);
    Camera* environment = scene_.AddCamera("Environment");
    environment->SetProjection(1.0f, 1.0f, 1.0f, 100.0f);
    environment->SetRenderTarget(&target);
    Access::AddCamera(render_, *environment, 0);
    TestContainer container(&render_, 1);  // "SurfaceColor" becomes "SurfaceColor_RGBE"
    // The container is queued for the environment camera only, so every draw counted below belongs
    // to a cube face.
    Queue(container, environment);
    Execute();
    EXPECT_EQ(CountPrefix("Clear(0, 0x3, 0xff0000ff"), 6);
    EXPECT_EQ(CountPrefix("DrawPrimitive(4, 0, 1)"), 6);
    EXPECT_EQ(CountPrefix("SetRenderTarget(0, 16x16)"), 6);
    // One queued mesh counts once for each of the six faces, in step with the six clears, binds
    // and draws.
    EXPECT_EQ(render_.GetQueuedOperations(), 6u);
    EXPECT_EQ(target.mipUpdates, 1);
    EXPECT_FALSE(Access::Record(render_).renderingCubeFace);
    // The camera belongs to the fixture's scene and outlives the local target, so its pointer to
    // the target is taken away before the target is destroyed.
    environment->SetRenderTarget(nullptr);
}

TEST_F(SceneRenderingTest, ClearColourAndSharedTargets) {
    EXPECT_EQ(ClearColorArgb({1.2f, 0.5f, -0.1f, 1.0f}), 0xFFFF8000u);
    EXPECT_EQ(ClearColorArgb({0.0f, 1.0f, 0.25f, 0.5f}), 0x8000FF40u);
    auto target = MakeTarget({1.2f, 0.5f, -0.1f, 1.0f});
    Camera* second = scene_.AddCamera("second");
    second->SetProjection(1.0f, 1.0f, 1.0f, 100.0f);
    camera_->SetRenderTarget(target.get());
    second->SetRenderTarget(target.get());
    Access::AddCamera(render_, *second, 2);
    Execute();
    // The second camera draws over the first: not bound again, not cleared again.
    EXPECT_EQ(CountPrefix("Clear(0, 0x1, 0xffff8000, 1, 0)"), 1);
    EXPECT_EQ(CountPrefix("SetRenderTarget(0, 64x64)"), 1);
    // The kept target is bound again at the end.
    std::string lastTarget;
    // Each match overwrites the one before, so the string ends as the last binding of the frame.
    // Comparing rfind at position 0 with 0 tests for a prefix.
    for (const std::string& line : Control()->CallLog())
        if (line.rfind("SetRenderTarget(", 0) == 0) lastTarget = line;
    EXPECT_EQ(lastTarget, "SetRenderTarget(0, 320x240)");
    camera_->SetRenderTarget(nullptr);
    second->SetRenderTarget(nullptr);
}

// A device made without a depth buffer (the game's MIN_DEPTH_BITS 0): after a camera drew into
// a target with its own depth surface, the frame ends with no depth surface bound again, not
// with the target's, which would outlive the target's pass behind the back buffer.
TEST_F(SceneRenderingTest, DeviceWithoutDepthHasNoneAgainAfterATargetsPass) {
    // Takes the depth surface off before the frame, so that "none" is the state the renderer finds
    // at its start and has to bring back at its end.
    ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), D3D_OK);
    auto target = MakeTarget({0, 0, 0, 1});
    camera_->SetRenderTarget(target.get());
    TestContainer container(&render_, 1);
    container.MaterialAt(0).SetTechniqueName("Plain");
    Queue(container);
    Execute();
    EXPECT_EQ(CountPrefix("SetRenderTarget(0, 64x64)"), 1);
    IDirect3DSurface9* depth = nullptr;
    EXPECT_EQ(device_->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    // Non-null only if the expectation above failed; the getter adds a reference, which would then
    // keep the surface alive.
    if (depth) depth->Release();
    IDirect3DSurface9* color = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &color), D3D_OK);
    D3DSURFACE_DESC desc{};
    color->GetDesc(&desc);
    color->Release();
    // The back buffer is 320 wide and the camera's target 64, so the width tells which of them is
    // bound.
    EXPECT_EQ(desc.Width, 320u);
    camera_->SetRenderTarget(nullptr);
}

TEST_F(SceneRenderingTest, DynamicVerticesStreamThroughTheSharedBuffer) {
    Access::MakeDynamicVertexBuffer(render_, 4 * 1024 * 1024);
    // The same three meshes are drawn with and without stream offsets, as a device may lack
    // support for a non-zero offset in SetStreamSource.
    for (bool streamOffset : {true, false}) {
        SCOPED_TRACE(streamOffset);
        Access::Record(render_).streamOffsetEnabled = streamOffset;
        // The write position is set back to the front for each round, so the offsets expected
        // below do not depend on the round before.
        Access::Record(render_).dynamicVertexBufferOffset = 0;
        std::vector<std::unique_ptr<TestContainer>> containers;
        for (int i = 0; i < 3; ++i) {
            containers.push_back(std::make_unique<TestContainer>(&render_, 1, 1));
            containers.back()->MaterialAt(0).SetTechniqueName("Plain");
            Queue(*containers.back());
        }
        Execute();
        const int stride = 12, bytes = 3 * stride;
        for (int i = 0; i < 3; ++i) {
            // Three vertices of 12 bytes take 36 bytes, so with offsets the meshes are bound once
            // each at 0, 36 and 72. Without them every mesh is bound at 0, so each turn of this
            // loop finds the same three calls.
            const int offset = streamOffset ? i * bytes : 0;
            EXPECT_EQ(CountPrefix("SetStreamSource(0, buffer, " + std::to_string(offset) + ", 12)"),
                      streamOffset ? 1 : 3)
                << i;
        }
        EXPECT_EQ(render_.GetDrawPrimitiveCallCount(), 3u);
    }
}

TEST_F(SceneRenderingTest, OcclusionReferenceWithoutPixelsSkipsTheRest) {
    // With the Z-fill pass on, the one container queues two operations, and the first serves as
    // the occlusion reference for the second.
    Access::Record(render_).zFillPassEnabled = true;
    Access::EnableOcclusionQuery(render_);
    TestContainer container(&render_, 1);  // "SurfaceColor": Z-fill, then its main pass
    Queue(container);
    ASSERT_EQ(QueuedNow(), 2);
    Execute();
    // The reference draw is executed and reports no samples, so the main pass is skipped. It still
    // counts as queued, which is why that count stays 2.
    EXPECT_EQ(render_.GetExecutedOperations(), 1u);
    EXPECT_EQ(render_.GetDrawPrimitiveCallCount(), 1u);
    EXPECT_EQ(render_.GetQueuedOperations(), 2u);
}

class VisibleSceneRenderingTest : public SceneRenderingTest {
  protected:
    // Set in the constructor because GoogleTest runs it before SetUp, so the value is in place
    // when SetUp runs. Any count above zero means the reference was visible.
    VisibleSceneRenderingTest() { occlusionSamples_ = 40; }
};

TEST_F(VisibleSceneRenderingTest, OcclusionReferenceWithPixelsDrawsTheRest) {
    Access::Record(render_).zFillPassEnabled = true;
    Access::EnableOcclusionQuery(render_);
    TestContainer container(&render_, 1);
    Queue(container);
    Execute();
    EXPECT_EQ(render_.GetExecutedOperations(), 2u);
    EXPECT_EQ(render_.GetDrawPrimitiveCallCount(), 2u);
}

TEST_F(SceneRenderingTest, FinalOutSceneNames) {
    EXPECT_EQ(render_.GetFinalOutScene(), "Complete Scene");
    render_.ChangeFinalOutScene();
    EXPECT_EQ(render_.GetFinalOutScene(), "Glare Off");
    // With the change above these make eight, after which the cycle of names is back at its start.
    for (int i = 0; i < 7; ++i) render_.ChangeFinalOutScene();
    EXPECT_EQ(render_.GetFinalOutScene(), "Complete Scene");
}

}  // namespace
