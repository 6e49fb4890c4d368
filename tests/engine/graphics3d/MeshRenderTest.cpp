// Meshes drawn into a real frame on the OpenGL device (under Xvfb) with the engine's own
// effects: an opaque textured quad, a transparent and an additive one over a frame cleared to
// pure blue. The back buffer is read back (glReadPixels behind the lock) and checked at chosen
// pixels; Z-fill and occlusion queries on or off must give the same picture. The picture is
// saved as shots/mesh.png in the build folder. Last, a frame on a device without depth buffer
// after a camera drew into a target with its own depth surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/models/MeshContainer.h"
#include "engine/graphics3d/render/RenderTarget.h"
#include "tests/engine/graphics3d/GlEngineFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"
#include "tests/engine/graphics3d/support/MeshRecordWriter.h"
#include "tests/support/PngWrite.h"

using namespace Farhollow;
using Access = Farhollow::RenderDeviceTestAccess;

namespace {

constexpr int kMeshSize = 128;

class Quad : public RenderObject {
  public:
    XMath::Color GetFinalColor() const override { return {1, 1, 1, 1}; }
    float GetBoundingRadius() const override { return 1.0f; }
};

class MeshRenderTest : public GlEngineFixture {
  protected:
    void SetUp() override {
        // A configuration that loads and names nothing: options keep the device's defaults.
        ASSERT_NO_FATAL_FAILURE(StartEngine("MeshRenderTest", kMeshSize, "<render/>\n"));
        ASSERT_GT(Access::Record(*render_).modelEffect->GetTechniqueGroupCount(), 240u);

        camera_ = scene_.AddCamera("main");
        camera_->SetProjection(0.7853982f, 1.0f, 1.0f, 100.0f);
        camera_->SetView({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
        Access::AddCamera(*render_, *camera_, 1);
        HemisphereLight* sky = scene_.AddLight<HemisphereLight>();
        sky->SetDiffuseColor({1, 1, 1, 1});
        sky->Activate(true);
        manager_ = new CDCMgr();
        LoadMeshes();
    }

    // A quad from (x0, y0) to (x1, y1) at depth z, its one material given.
    static meshwriter::Mesh QuadMesh(const char* name, uint32_t id, float x0, float y0, float x1,
                                     float y1, float z, const meshwriter::Material& material) {
        meshwriter::Mesh m;
        m.name = name;
        m.id = id;
        m.textured = true;
        m.vertices = {x0, y0, z, 0, 1, x0, y1, z, 0, 0, x1, y1, z, 1, 0, x1, y0, z, 1, 1};
        m.indices = {0, 1, 2, 0, 2, 3};  // clockwise seen from the camera: front faces
        m.ranges = {{0, 0, 2, 0, 4}};
        m.materials = {material};
        return m;
    }

    void LoadMeshes() {
        EngineFixture::WriteBmp("red.bmp", 4, 4, [](int, int) { return 0xFF0000u; });
        meshwriter::Material opaque;
        opaque.technique = "auto";
        opaque.maps = {{"ColorMap", "red.bmp", 1, 1}};
        meshwriter::Material transparent;
        transparent.blendMode = 1;
        transparent.color[0] = 0;
        transparent.color[2] = 0;
        transparent.color[3] = 0.5f;  // green at half alpha
        meshwriter::Material additive;
        additive.blendMode = 2;
        additive.color[2] = 0;
        additive.color[0] = additive.color[1] = 0.5f;  // (0.5, 0.5, 0) added
        const std::string base = ProcessTempFile("");
        const std::vector<meshwriter::Mesh> meshes = {
            QuadMesh("opaque", 1, -1.0f, -0.5f, 0.3f, 0.5f, 0.0f, opaque),
            QuadMesh("transparent", 2, -0.3f, -0.5f, 1.0f, 0.5f, -0.5f, transparent),
            QuadMesh("additive", 3, -0.5f, 0.8f, 0.5f, 1.5f, 0.0f, additive)};
        for (const meshwriter::Mesh& mesh : meshes) {
            const auto record = meshwriter::WriteFormat1(mesh);
            unsigned long size = 0;
            const Handle<tagDrawContainer> h = manager_->LoadMesh(1, record.data(), base.c_str(), &size, false);
            ASSERT_FALSE(h.IsNull()) << mesh.name;
            handles_.push_back(h);
        }
        ASSERT_FALSE(static_cast<CMeshContainer*>(manager_->GetContainer(handles_[0]))
                         ->GetMaterials()[0].GetColorTexture().IsNull());
    }

    std::vector<uint32_t> Frame(bool zFill, bool occlusion) {
        RenderDeviceRecord& r = Access::Record(*render_);
        r.zFillPassEnabled = zFill;
        if (occlusion) Access::EnableOcclusionQuery(*render_);
        else r.occlusionQueryEnabled = false;
        XMath::Matrix world{};
        for (int i = 0; i < 4; ++i) world.m[i][i] = 1;
        const Quad object;
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0), D3D_OK);
        for (const auto& h : handles_)
            EXPECT_EQ(manager_->Render(object, h, *camera_, world, Priority_1, RenderOperationFlag_None), 0);
        render_->Execute();
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        return ReadBackBuffer(kMeshSize);
    }

    std::vector<Handle<tagDrawContainer>> handles_;
};

// Within 2 of each channel: blending rounds on the device's own terms.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected) {
    for (int shift : {16, 8, 0}) {
        const int a = (actual >> shift) & 0xFF, e = (expected >> shift) & 0xFF;
        if (std::abs(a - e) > 2)
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(MeshRenderTest, OpaqueTransparentAndAdditiveMeshes) {
    const std::vector<uint32_t> frame = Frame(false, false);
    // World to pixel: the visible half-height at z = 0 is 5 tan(pi / 8) = 2.071.
    const auto at = [&](float x, float y, float z) {
        const float scale = (kMeshSize / 2.0f) / ((5.0f + z) * 0.41421356f);
        const int px = static_cast<int>(kMeshSize / 2.0f + x * scale);
        const int py = static_cast<int>(kMeshSize / 2.0f - y * scale);
        return frame[py * kMeshSize + px];
    };
    struct Case {
        const char* name;
        float x, y, z;
        uint32_t colour;
    };
    const Case cases[] = {
        {"opaque textured", -0.7f, 0.0f, 0.0f, 0xFF0000},
        {"transparent over opaque", 0.0f, 0.0f, -0.5f, 0x7F8000},
        {"transparent over blue", 0.7f, 0.0f, -0.5f, 0x00807F},
        {"additive over blue", 0.0f, 1.2f, 0.0f, 0x8080FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Near(at(c.x, c.y, c.z), c.colour));
    }
    for (int corner : {0, kMeshSize - 1, kMeshSize * (kMeshSize - 1), kMeshSize * kMeshSize - 1}) {
        SCOPED_TRACE(corner);
        EXPECT_EQ(frame[corner], 0x0000FFu);
    }
    EXPECT_EQ(render_->GetDrawPrimitiveCallCount(), 3u);

    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    ASSERT_TRUE(WriteXrgbPng((shots / "mesh.png").string(), kMeshSize, kMeshSize, frame));

    // Z-fill and occlusion queries change how the frame is drawn, never what it shows.
    for (bool zFill : {true, false})
        for (bool occlusion : {true, false}) {
            SCOPED_TRACE(std::to_string(zFill) + std::to_string(occlusion));
            EXPECT_TRUE(Frame(zFill, occlusion) == frame);
            if (zFill) {
                EXPECT_EQ(render_->GetDrawPrimitiveCallCount(), 4u);
            }
        }
}

}  // namespace

namespace {

// The game made without a depth buffer (its MIN_DEPTH_BITS 0) and a camera drawing into a small
// target with a depth surface of its own, as the environment map's camera does: what the game
// draws on the back buffer after the frame must reach the whole back buffer, not stop at the
// target's depth surface, which must not stay bound behind the frame.
class NoDepthFrameRenderTest : public GlEngineFixture {
  protected:
    static constexpr int kSize = 128, kTarget = 32;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartEngine("NoDepthFrameRenderTest", kSize, "<render/>\n", false));
        camera_ = scene_.AddCamera("main");
        camera_->SetProjection(0.7853982f, 1.0f, 1.0f, 100.0f);
        camera_->SetView({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
        Access::AddCamera(*render_, *camera_, 1);
    }
};

TEST_F(NoDepthFrameRenderTest, BackBufferDrawingAfterATargetsPassCoversTheWholeScreen) {
    IDirect3DSurface9 *color = nullptr, *depth = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(kTarget, kTarget, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE,
                                          0, FALSE, &color, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateDepthStencilSurface(kTarget, kTarget, D3DFMT_D24S8,
                                                 D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
              D3D_OK);
    SurfaceRenderTarget target(render_);
    target.SetSurfaces(color, depth);
    color->Release();
    depth->Release();
    target.SetClearParam(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, {1, 0, 0, 1}, 1.0f, 0);
    camera_->SetRenderTarget(&target);

    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    render_->Execute();
    // The game's own drawing after the frame: a green quad over the whole back buffer.
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const float edge = kSize - 0.5f;
    const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFF00FF00u},
                            {edge, -0.5f, 0, 1, 0xFF00FF00u},
                            {-0.5f, edge, 0, 1, 0xFF00FF00u},
                            {edge, edge, 0, 1, 0xFF00FF00u}};
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    camera_->SetRenderTarget(nullptr);

    IDirect3DSurface9* bound = nullptr;
    EXPECT_EQ(device_->GetDepthStencilSurface(&bound), D3DERR_NOTFOUND);
    if (bound) bound->Release();
    const std::vector<uint32_t> frame = ReadBackBuffer(kSize);
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{kSize / 2, kSize / 2},
                               std::pair{kSize - 4, kSize - 4}, std::pair{kSize - 4, 4}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(frame[static_cast<size_t>(y) * kSize + x], 0x00FF00u);
    }
}

}  // namespace
