// The engine's three effects on the recording device, a registered camera, and a draw container
// and model object made by hand, for the tests of mesh rendering and frame execution.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/models/DrawContainer.h"
#include "engine/graphics3d/render/GpuBuffers.h"
#include "tests/engine/graphics3d/EngineFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"

namespace frametest {

// These sources go through D3DXCreateEffect in MakeShader. This one has a single pass, with depth
// test and depth writing both on.
inline const char kGlobalEffect[] = R"(
technique Global_NoEffect { pass P0 { ZEnable = true; ZWriteEnable = true; } }
)";

// One technique per render phase. In the opaque phase AfterZFill leaves depth writing off, since
// the fill pass has already laid the depth down, while AfterNoZFill and Plain write it themselves.
// The two transparent phases never write depth, and the overwrite phase ignores it altogether.
inline const char kPhaseEffect[] = R"(
technique Phase_Opacity {
    pass ZFill { ZWriteEnable = true; } pass AfterZFill { ZWriteEnable = false; }
    pass AfterNoZFill { ZWriteEnable = true; } pass Plain { ZWriteEnable = true; }
}
technique Phase_Transparency { pass Other { ZWriteEnable = false; } pass Plain { ZWriteEnable = false; } }
technique Phase_AdditiveTransparency { pass Other { ZWriteEnable = false; } pass Plain { ZWriteEnable = false; } }
technique Phase_Overwrite { pass P0 { ZEnable = false; } }
)";

// A pass that asks for no light and is no Z-fill or no-hemisphere variant queues nothing.
// Pass flags: 0x01 Z-fill, 0x02 after Z-fill, 0x04 split point lights, 0x08 no hemisphere
// light, 0x10/0x20/0x40 used in the opacity/transparency/additive phases.
inline const char kModelEffect[] = R"(
float4x4 WVP : WORLDVIEWPROJ;
shader vs_2_0 V { in vec4 POSITION; void main() { gl_Position = WVP * POSITION; } }
shader ps_2_0 P { out vec4 c; void main() { c = vec4(1.0); } }
technique SurfaceColor {
    pass Z <int PassFlags = 1;> { VertexShader = V; PixelShader = P; }
    pass Main <int PassFlags = 0x72; int LightCountHemisphere = 1;> { VertexShader = V; PixelShader = P; }
    pass Lit <int PassFlags = 0x74; int LightCountPoint = 2;> { VertexShader = V; PixelShader = P; }
}
technique SurfaceColor_RGBE { pass P0 <int PassFlags = 0x70; int LightCountHemisphere = 1;> { VertexShader = V; PixelShader = P; } }
technique Plain { pass P0 <int PassFlags = 0x70; int LightCountHemisphere = 1;> { VertexShader = V; PixelShader = P; } }
technique Split { pass P0 <int PassFlags = 0x74; int LightCountPoint = 2;> { VertexShader = V; PixelShader = P; } }
technique Nearest { pass P0 <int PassFlags = 0x70; int LightCountPoint = 2;> { VertexShader = V; PixelShader = P; } }
technique Many { pass P0 <int PassFlags = 0x74; int LightCountPoint = 6;> { VertexShader = V; PixelShader = P; } }
technique Hemi {
    pass Without <int PassFlags = 0x78;> { VertexShader = V; PixelShader = P; }
    pass With <int PassFlags = 0x70; int LightCountHemisphere = 1;> { VertexShader = V; PixelShader = P; }
    pass Nothing <int PassFlags = 0x70;> { VertexShader = V; PixelShader = P; }
}
)";

// The values that the renderer reads through virtual getters are public fields here, so a test can
// change colour or radius between draws. The defaults are opaque white and a radius of 1.
class TestObject : public Farhollow::RenderObject {
  public:
    XMath::Color GetFinalColor() const override { return color; }
    float GetBoundingRadius() const override { return radius; }
    XMath::Color color{1, 1, 1, 1};
    float radius = 1.0f;
};

// One triangle per range, each range with its own material.
class TestContainer : public Farhollow::CDrawContainer {
  public:
    // All ranges share the same three vertices and differ only in their material. The materials
    // and ranges are sized in the initializer list, and count fixes both for the life of the
    // container, so the two counts reported below cannot drift apart.
    TestContainer(Farhollow::RenderDevice* device, uint32_t count, int dynamic = 0)
        : CDrawContainer(Kind_Mesh), materials_(new Farhollow::Material[count]), ranges_(count) {
        vertexBuffer_ = std::make_unique<Farhollow::VertexBuffer>(device, dynamic);
        const float vertices[9] = {-0.5f, -0.5f, 0, 0, 0.5f, 0, 0.5f, -0.5f, 0};
        // Format 0x002 is position only, three floats per vertex, so the nine floats make exactly
        // three vertices.
        vertexBuffer_->CreateFromFVF(vertices, 3, 0x002);
        // Range i uses material i and draws one face from face 0, over three vertices from vertex
        // 0. A count of 2 gives {0, 0, 1, 0, 3} and {1, 0, 1, 0, 3}.
        for (uint32_t i = 0; i < count; ++i) ranges_[i] = {i, 0, 1, 0, 3};
    }
    Farhollow::VertexBuffer* GetVertexBuffer() const override { return vertexBuffer_.get(); }
    // There is no index buffer, so the triangle has to be drawn straight from its vertices.
    Farhollow::IndexBuffer* GetIndexBuffer() const override { return nullptr; }
    uint32_t GetNumAttributeRanges() const override { return static_cast<uint32_t>(ranges_.size()); }
    const Farhollow::AttributeRange* GetAttributeRanges() const override { return ranges_.data(); }
    // Taken from the ranges because the material array does not carry its own length; the
    // constructor gives both the same count.
    uint32_t GetNumMaterials() const override { return static_cast<uint32_t>(ranges_.size()); }
    // The pointer is only lent: the container owns the array and frees it with itself.
    Farhollow::Material* GetMaterials() const override { return materials_.get(); }
    // Does nothing, so a test that needs a bounding box must not expect one worked out from the
    // vertices.
    void ComputeBoundingBox() override {}
    // The index is not checked and must be below the count given to the constructor.
    Farhollow::Material& MaterialAt(uint32_t i) { return materials_[i]; }

  private:
    std::unique_ptr<Farhollow::Material[]> materials_;
    std::vector<Farhollow::AttributeRange> ranges_;
    std::unique_ptr<Farhollow::VertexBuffer> vertexBuffer_;
};

class FrameFixture : public EngineFixture {
  protected:
    using Access = Farhollow::RenderDeviceTestAccess;

    // The base set-up must come first, as MakeShader needs the device and the initialized render
    // device. The configuration written there names no effects, so the three effects are put
    // straight into the render device's record. Tests that derive from this and override SetUp
    // have to call it before they queue anything.
    void SetUp() override {
        EngineFixture::SetUp();
        Farhollow::RenderDeviceRecord& r = Access::Record(render_);
        r.globalEffect = MakeShader(kGlobalEffect);
        r.phaseEffect = MakeShader(kPhaseEffect);
        r.modelEffect = MakeShader(kModelEffect);
        camera_ = scene_.AddCamera("main");
        camera_->SetProjection(1.0f, 1.0f, 1.0f, 100.0f);
        // The camera stands 5 in front of the origin, so a triangle drawn with the identity matrix
        // lies well within the near and far planes of 1 and 100.
        camera_->SetView({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
        // The name given to AddCamera above is the one that QueueOf asks for by default.
        Access::AddCamera(render_, *camera_, 1);
        // Passes are queued only with the lights they ask for: a hemisphere light lights all.
        scene_.AddLight<Farhollow::HemisphereLight>()->Activate(true);
        // The matrix starts as all zeros, so setting the diagonal makes it the identity.
        for (int i = 0; i < 4; ++i) world_.m[i][i] = 1;
    }

    // Compiles the source and wraps it in a new Shader. On a compile error the test is marked as
    // failed but goes on, and the caller gets a shader with no effect in it rather than null.
    // ASSERT cannot be used here because the function returns a value.
    Farhollow::Shader* MakeShader(const char* source) {
        ID3DXEffect* effect = nullptr;
        EXPECT_EQ(D3DXCreateEffect(device_, source, static_cast<UINT>(std::strlen(source)),
                                   nullptr, nullptr, 0, nullptr, &effect, nullptr),
                  D3D_OK);
        auto* shader = new Farhollow::Shader(&render_);
        if (effect) {
            shader->AppendEffect(effect);
            // Read after AppendEffect, since the annotations belong to the effect just added. They
            // carry the pass flags and light counts that kModelEffect declares.
            Farhollow::ReadEffectAnnotations(shader);
        }
        return shader;
    }
    // Looks the name up in the effect built from kModelEffect, so SetUp must have run and name
    // should be one of the techniques declared there.
    int Group(const char* name) {
        return Access::Record(render_).modelEffect->FindTechniqueGroup(name);
    }
    Farhollow::RenderQueue* QueueOf(Farhollow::RenderPhase phase,
                                    Farhollow::RenderPriority priority = Farhollow::Priority_1,
                                    const char* camera = "main") {
        return Access::GetQueue(render_, camera, phase, priority);
    }
    // Lists the queued operations in queue order. The pointers lead into the queue itself, so use
    // them before anything is added to it or it is cleared. The queue must exist: its pointer is
    // used without a check.
    std::vector<Farhollow::RenderOperation*> Operations(Farhollow::RenderPhase phase,
                                                        Farhollow::RenderPriority priority =
                                                            Farhollow::Priority_1) {
        std::vector<Farhollow::RenderOperation*> ops;
        Farhollow::RenderQueue* q = QueueOf(phase, priority);
        for (int i = 0; i < q->GetCount(); ++i) ops.push_back(&q->At(i));
        return ops;
    }
    int CountPrefix(const std::string& prefix) {
        int n = 0;
        // rfind with position 0 can match only at the start of a line, and the comparison adds 1
        // or 0. Include the opening bracket when the name alone is ambiguous: "DrawPrimitive" also
        // counts "DrawPrimitiveUP(...)" lines.
        for (const std::string& line : Control()->CallLog()) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    // Owned by scene_, which deletes it, so tests must not.
    Camera* camera_ = nullptr;
    XMath::Matrix world_{};
    TestObject object_;
};

}  // namespace frametest
