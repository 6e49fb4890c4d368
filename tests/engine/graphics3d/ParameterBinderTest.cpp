// Parameter binding on the recording device: what each semantic receives, the write caches, the
// light arrays and the sampler states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/material/Material.h"
#include "tests/engine/graphics3d/EngineFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"

using namespace Farhollow;
using Access = Farhollow::RenderDeviceTestAccess;

namespace {

// Binds the parameters of one effect from a render operation and checks what arrives, both as
// values read back from the effect or the registers and as lines in the recording device's call
// log. The effect text mixes parameters bound by semantic, registers and stages named in
// annotations, and slots beyond the device's range. SetUp opens the technique and its pass before
// a test binds, then fills op_ with a camera, an identity world and the fixture's material. Tests
// change op_, material_ or the render device's record and bind again, because the write caches
// show themselves on a repeated bind.
const char kModelEffect[] = R"(
float4x4 WVP : WORLDVIEWPROJ;
float4x4 WV : WORLDVIEW;
float4x4 WVIT : WORLDVIEWIT;
float4 LightPos : LIGHTPOSITION;
float4 LightPosArr[4] : LIGHTPOSITION;
float Range[4] : LIGHTRANGE;
float4 Ambient : LIGHTAMBIENTCOLOR;
float Gloss : GLOSSINESS;
float Tick : TIME = 3.5;
float4 BoxMin : LOCAL_BBOX_MIN = {7, 8, 9, 1};
float4 Blend : BLENDFACTOR;
float4 VsDiffuse <string Semantic = "LightDiffuseColor"; int ProgramType = 0; int RegisterID = 4;>;
float4 VsDiffuseArr[4] <string Semantic = "LightDiffuseColor"; int ProgramType = 0; int RegisterID = 8;>;
float4 FarAway <string Semantic = "Color"; int ProgramType = 0; int RegisterID = 300;>;
texture ColorTex : COLORMAP;
texture StageTex <string Semantic = "ColorMap"; int ProgramType = 3; int RegisterID = 1;>;
texture LostTex <string Semantic = "ColorMap"; int ProgramType = 3; int RegisterID = 9;>;
sampler Base <int SamplerID = 2; string TextureType = "ColorMap"; int TextureFilter = 3;> =
    sampler_state { Texture = <ColorTex>; };
sampler Staged <int SamplerID = 1; string TextureType = "Nothing"; int TextureFilter = 0;> =
    sampler_state { Texture = <StageTex>; };
sampler Lost <int SamplerID = 9; string TextureType = "ColorMap"; int TextureFilter = 0;> =
    sampler_state { Texture = <LostTex>; };
shader vs_2_0 V { in vec4 POSITION; void main() {
    gl_Position = WVP * POSITION + WV * POSITION + WVIT * POSITION + LightPos + LightPosArr[0]
        + vec4(Range[0]) + Ambient + vec4(Gloss + Tick) + BoxMin + Blend + VsDiffuse
        + VsDiffuseArr[0] + FarAway; } }
shader ps_2_0 P { out vec4 c; void main() {
    c = texture(Base, vec2(0)) + texture(Staged, vec2(0)) + texture(Lost, vec2(0)); } }
technique T { pass P0 { VertexShader = V; PixelShader = P; } }
)";

class ParameterBinderTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        camera_ = scene_.AddCamera("main");
        camera_->SetProjection(1.0f, 1.3f, 1.0f, 100.0f);
        camera_->SetView({1, 2, -10}, {0, 0, 0}, {0, 1, 0});
        Access::AddCamera(render_, *camera_, 1);
        ID3DXEffect* effect = nullptr;
        // The array ends in a terminating zero that is not part of the effect text, hence the
        // length less one.
        ASSERT_EQ(D3DXCreateEffect(device_, kModelEffect, sizeof kModelEffect - 1, nullptr,
                                   nullptr, 0, nullptr, &effect, nullptr),
                  D3D_OK);
        auto* shader = new Shader(&render_);
        shader->AppendEffect(effect);
        // The annotations are reached through the shader, so the effect has to be appended to it
        // before this call.
        ReadEffectAnnotations(shader);
        Access::Record(render_).modelEffect = shader;  // the render device releases it
        ASSERT_EQ(shader->SelectTechniqueGroup(0), D3D_OK);
        ASSERT_EQ(shader->BeginTechnique(), D3D_OK);
        effect_ = effect;
        ASSERT_EQ(effect_->Pass(0), D3D_OK);
        // Empties the write caches, so that a test's first bind sends its values instead of
        // finding them already noted.
        Access::ClearShaderState(render_);
        op_ = RenderOperation{};
        op_.primitiveType = 4;
        op_.camera = camera_;
        // Sets the diagonal alone; the zeros around it come from the value initialisation of op_
        // above.
        for (int i = 0; i < 4; ++i) op_.world.m[i][i] = 1;
        // op_ points at the fixture's material, so a test can change material_ and the next bind
        // sees it without touching op_ again.
        op_.material = &material_;
        op_.color = {1, 1, 1, 1};
    }

    // Binds and draws, so that the recording pass notes the uniforms written since the last draw.
    std::vector<std::string> BindAndDraw() {
        // Clearing first makes the returned log cover this one bind and draw, which lets the tests
        // expect exact counts, including 0 for a skipped write.
        Control()->ClearCallLog();
        Access::BindParameters(render_, &op_);
        const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        // The stride of 12 bytes is three floats, so the nine floats make one triangle.
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 12);
        return Control()->CallLog();
    }
    // A line counts when the prefix stands at its very start. The trailing space in a prefix such
    // as "Uniform(WVP " ends the name there, so a longer name with the same beginning is not
    // counted.
    static int CountPrefix(const std::vector<std::string>& log, const std::string& prefix) {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind(prefix, 0) == 0;
        }));
    }
    D3DXVECTOR4 Vector(const char* name) {
        D3DXVECTOR4 v{};
        effect_->GetVector(name, &v);
        return v;
    }
    // A constant register holds four floats, so two registers come back as eight values in
    // register order.
    std::vector<float> Registers(UINT first, UINT count) {
        std::vector<float> v(count * 4);
        device_->GetVertexShaderConstantF(first, v.data(), count);
        return v;
    }

    Camera* camera_ = nullptr;
    ID3DXEffect* effect_ = nullptr;
    Material material_;
    RenderOperation op_;
};

// The second bind has the same world and camera and must send nothing; moving the world must send
// the matrix again. A cache that missed the change would leave the object drawn at its old place.
TEST_F(ParameterBinderTest, UnchangedMatricesAreNotWrittenAgain) {
    EXPECT_EQ(CountPrefix(BindAndDraw(), "Uniform(WVP "), 1);
    EXPECT_EQ(CountPrefix(BindAndDraw(), "Uniform(WVP "), 0);
    op_.world.m[3][0] = 2;
    EXPECT_EQ(CountPrefix(BindAndDraw(), "Uniform(WVP "), 1);
    D3DXMATRIX wv{}, wvit{};
    effect_->GetMatrix("WV", &wv);
    effect_->GetMatrix("WVIT", &wvit);
    // The world now holds a translation, and the parameter with the WORLDVIEWIT semantic still
    // gets the same bytes as the WORLDVIEW one: the world-view matrix itself.
    EXPECT_EQ(std::memcmp(&wv, &wvit, sizeof wv), 0);
    // Row 3 of the world is (2, 0, 0, 1) and the vectors are rows, so element [3][0] of world
    // times view is 2 * V[0][0] + V[3][0].
    EXPECT_EQ(wv.m[3][0], 2 * camera_->GetView().m[0][0] + camera_->GetView().m[3][0]);
}

TEST_F(ParameterBinderTest, ConstantsReachTheDeviceOnceAfterClearShaderState) {
    PointLight light;
    // These fractions are exact in binary, so the registers can be compared for equality further
    // down.
    light.SetDiffuseColor({0.5f, 0.25f, 0.125f, 1});
    Light* lights[1] = {&light};
    std::copy(lights, lights + 1, op_.lights);
    op_.lightCount = 1;
    EXPECT_EQ(CountPrefix(BindAndDraw(), "SetVertexShaderConstantF(4, 1)"), 1);
    EXPECT_EQ(CountPrefix(BindAndDraw(), "SetVertexShaderConstantF(4, 1)"), 0);
    // The light is unchanged, so the write that follows can come only from the emptied cache.
    Access::ClearShaderState(render_);
    EXPECT_EQ(CountPrefix(BindAndDraw(), "SetVertexShaderConstantF(4, 1)"), 1);
    EXPECT_EQ(Registers(4, 1), (std::vector<float>{0.5f, 0.25f, 0.125f, 1}));
    // The register beyond the device's 256 is dropped, the write path says so.
    EXPECT_EQ(CountPrefix(BindAndDraw(), "SetVertexShaderConstantF(300"), 0);
    const float data[4] = {1, 2, 3, 4};
    // Registers 255 and 256 are asked for, and 256 is one past the end, so the whole write is
    // refused. With a count of 1 the range ends at 255 and fits.
    EXPECT_FALSE(Access::SetVertexShaderConstant(render_, 255, data, 2));
    EXPECT_TRUE(Access::SetVertexShaderConstant(render_, 255, data, 1));
}

TEST_F(ParameterBinderTest, LightArraysAndSingleValues) {
    PointLight a, b, c, d;
    PointLight* all[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i) {
        // Light i stands at (i, 10 + i, 0) with range 5 + i, so an expected number names its
        // light: x 1 and range 6 belong to b.
        all[i]->SetPosition({float(i), 10.0f + i, 0});
        all[i]->SetRange(5.0f + i);
        all[i]->SetDiffuseColor({0.1f * (i + 1), 0, 0, 1});
    }
    struct Case {
        const char* name;
        std::vector<Light*> lights;
        D3DXVECTOR4 single;          // LightPos afterwards
        std::vector<float> arrayX;   // x of LightPosArr's elements written
        std::vector<float> ranges;   // Range's elements written
    };
    // No light here has a negative position or range, so a -1 found after the bind proves that the
    // element was not written.
    const D3DXVECTOR4 untouched{-1, -1, -1, -1};
    // A null light is passed over and the array closes up: with null and b, element 0 gets b's x
    // of 1 and range of 6. The single value looks at the first slot alone, so a null there leaves
    // LightPos as it was instead of moving on to b.
    const Case cases[] = {
        {"four lights", {&a, &b, &c, &d}, {0, 10, 0, 1}, {0, 1, 2, 3}, {5, 6, 7, 8}},
        {"null first", {nullptr, &b}, untouched, {1}, {6}},
        {"none", {}, untouched, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const D3DXVECTOR4 marks[4] = {untouched, untouched, untouched, untouched};
        const float rangeMarks[4] = {-1, -1, -1, -1};
        // The marks go straight into the effect, past the binder, and wipe what the previous case
        // wrote.
        effect_->SetVector("LightPos", &untouched);
        effect_->SetVectorArray("LightPosArr", marks, 4);
        effect_->SetFloatArray("Range", rangeMarks, 4);
        op_.lightCount = static_cast<uint32_t>(k.lights.size());
        // Slots past lightCount keep the pointers of the case before. In "null first" c and d
        // still sit in slots 2 and 3, so the binder must stop at the count and not at the first
        // null.
        for (std::size_t i = 0; i < k.lights.size(); ++i) op_.lights[i] = k.lights[i];
        // No draw is needed here, because the results are read from the effect and not from the
        // call log.
        Access::BindParameters(render_, &op_);
        const D3DXVECTOR4 single = Vector("LightPos");
        EXPECT_EQ(std::memcmp(&single, &k.single, sizeof single), 0);
        D3DXVECTOR4 array[4];
        effect_->GetValue("LightPosArr", array, sizeof array);
        float ranges[4];
        effect_->GetFloatArray("Range", ranges, 4);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(array[i].x, i < k.arrayX.size() ? k.arrayX[i] : -1.0f);
            if (i < k.arrayX.size()) {
                // Positions are written as points, with w 1, although the light itself is given
                // just x, y and z.
                EXPECT_EQ(array[i].w, 1.0f);
            }
            EXPECT_EQ(ranges[i], i < k.ranges.size() ? k.ranges[i] : -1.0f);
        }
    }
}

TEST_F(ParameterBinderTest, RegisterLightArrayTakesOneRegisterPerLight) {
    PointLight a, b;
    a.SetDiffuseColor({1, 0, 0, 1});
    b.SetDiffuseColor({0, 1, 0, 1});
    op_.lights[0] = &a;
    op_.lights[1] = &b;
    op_.lightCount = 2;
    const auto log = BindAndDraw();
    // The array's annotation names register 8. Both lights go out in one call whose count is the
    // number of lights, 2, not the declared array size of 4.
    EXPECT_EQ(CountPrefix(log, "SetVertexShaderConstantF(8, 2)"), 1);
    EXPECT_EQ(Registers(8, 2), (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1}));
    // The single register gets the first light only.
    EXPECT_EQ(Registers(4, 1), (std::vector<float>{1, 0, 0, 1}));
}

TEST_F(ParameterBinderTest, AmbientColourFromTheCore) {
    BindAndDraw();
    const D3DXVECTOR4 none = Vector("Ambient");
    // Without an ambient light the parameter gets opaque black; comparing all 16 bytes includes
    // the alpha of 1.
    EXPECT_EQ(std::memcmp(&none, &(const D3DXVECTOR4&)D3DXVECTOR4{0, 0, 0, 1}, sizeof none), 0);
    // The ambient light is added to the scene and not to op_.lights, so the next bind has to fetch
    // its colour from there.
    scene_.AddLight<AmbientLight>()->SetDiffuseColor({0.2f, 0.3f, 0.4f, 1});
    BindAndDraw();
    EXPECT_EQ(Vector("Ambient").y, 0.3f);
}

TEST_F(ParameterBinderTest, MaterialValuesAndObjectParameters) {
    material_.SetGlossiness(0.25f);
    op_.color = {0.5f, 0.5f, 1, 0.25f};
    BindAndDraw();
    float gloss = 0, tick = 0;
    effect_->GetFloat("Gloss", &gloss);
    effect_->GetFloat("Tick", &tick);
    // The parameter gets a converted value, not the material's 0.25 as it stands.
    EXPECT_EQ(gloss, 6.75f);
    // 3.5 is the default in the effect text: the bind leaves the TIME parameter alone, and BoxMin
    // below keeps its 7 in the same way.
    EXPECT_EQ(tick, 3.5f);
    EXPECT_EQ(Vector("BoxMin").x, 7.0f);
    EXPECT_EQ(Vector("Blend").w, 0.25f);
}

TEST_F(ParameterBinderTest, SamplerFilterIsTheSmallerLevel) {
    // The texture is never created in this test; the filter and address states have to go out
    // without one.
    material_.SetColorTexture("c.bmp", TextureAddress_Clamp, TextureAddress_Mirror);
    struct Case {
        int deviceFilter;
        std::vector<std::string> states;  // stage 2: min, mag, mip filter
    };
    // The sampler asks for level 3, so the device's level decides: min(3, 1) = 1, min(3, 3) = 3,
    // min(3, 0) = 0. In Direct3D 9 numbering level 1 gives linear min and mag with point mip,
    // level 3 anisotropic min with linear mag and mip plus the anisotropy limit (state 10), and
    // level 0 point throughout.
    const Case cases[] = {
        {1, {"SetSamplerState(2, 6, 2)", "SetSamplerState(2, 5, 2)", "SetSamplerState(2, 7, 1)"}},
        {3, {"SetSamplerState(2, 6, 3)", "SetSamplerState(2, 5, 2)", "SetSamplerState(2, 7, 2)",
             "SetSamplerState(2, 10, 8)"}},
        {0, {"SetSamplerState(2, 6, 1)", "SetSamplerState(2, 5, 1)", "SetSamplerState(2, 7, 1)"}},
    };
    Access::Record(render_).maxAnisotropy = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceFilter);
        Access::Record(render_).textureFilter = c.deviceFilter;
        const auto log = BindAndDraw();
        std::vector<std::string> stage2;
        for (const std::string& line : log)
            if (line.rfind("SetSamplerState(2, ", 0) == 0) stage2.push_back(line);
        std::vector<std::string> expected = c.states;
        // States 1 and 2 are the U and V address modes, where 3 is clamp and 2 is mirror. They are
        // expected in all three cases although they do not change, so sampler states are sent
        // again on a repeated bind, unlike constants.
        expected.push_back("SetSamplerState(2, 1, 3)");
        expected.push_back("SetSamplerState(2, 2, 2)");
        // Comparing the whole list also fixes the order: the filters, then the anisotropy where it
        // applies, then the addresses.
        EXPECT_EQ(stage2, expected);
        // The sampler beyond stage 7 is dropped; the one without a known map sets no address.
        EXPECT_EQ(CountPrefix(log, "SetSamplerState(9"), 0);
        EXPECT_EQ(CountPrefix(log, "SetSamplerState(1, 1,"), 0);
    }
}

TEST_F(ParameterBinderTest, TexturesThroughTheCacheAndStaleHandles) {
    const std::string file = WriteBmp("bound.bmp", 2, 2, [](int, int) { return 0x808080u; });
    material_.SetColorTexture(file, TextureAddress_Wrap, TextureAddress_Wrap);
    // Loads the file into the texture cache and gives the material the handle that the bind looks
    // up.
    material_.CreateTexture();
    IDirect3DBaseTexture9* texture =
        textures_->GetTexturePtr(material_.GetColorTexture())->GetTexture();
    auto log = BindAndDraw();
    EXPECT_EQ(CountPrefix(log, "SetTexture(1, texture)"), 1);
    // The annotation of LostTex names stage 9, beyond the last stage, 7, so no call may go out for
    // it.
    EXPECT_EQ(CountPrefix(log, "SetTexture(9"), 0);
    IDirect3DBaseTexture9* read = nullptr;
    effect_->GetTexture("ColorTex", &read);
    EXPECT_EQ(read, texture);
    // GetTexture on an effect adds a reference for the caller, which has to be given back here.
    if (read) read->Release();
    EXPECT_EQ(CountPrefix(BindAndDraw(), "SetTexture(1,"), 0);

    // The texture goes while the material still holds its handle: nothing is bound.
    textures_->DeleteTexture(material_.GetColorTexture());
    log = BindAndDraw();
    // The stage still held the old texture, so the change to null has to be sent; skipping it
    // would leave a deleted texture on the device.
    EXPECT_EQ(CountPrefix(log, "SetTexture(1, null)"), 1);
    effect_->GetTexture("ColorTex", &read);
    EXPECT_EQ(read, nullptr);
    if (read) read->Release();
    EXPECT_FALSE(Access::SetStageTexture(render_, 8, nullptr));
}

}  // namespace
