// Render options on the recording device's virtual adapters: which options exist and what they
// allow, setting and fixing values, and what ApplyOptions makes of them.
#include <gtest/gtest.h>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/models/MeshContainer.h"
#include "engine/graphics3d/render/RenderTarget.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"
#include "tests/engine/graphics3d/support/MeshRecordWriter.h"

using namespace Farhollow;
using Access = RenderDeviceTestAccess;

namespace {

// The E_NOTIMPL code. The tests expect it from SetOptionParameter when no option has the given
// name, which includes a device that has no options at all. Where long has 64 bits the cast leaves
// a positive number, so compare for equality rather than for a negative result.
constexpr long kNotImplemented = static_cast<long>(0x80004001u);
// The E_INVALIDARG code, expected when the option exists but the value is refused: it is not in
// the option's list, or the option is fixed and the call is not a fixing one.
constexpr long kInvalidArgument = static_cast<long>(0x80070057u);
// A root element that sets nothing, so options are made with their built-in defaults. An empty
// string is a different case: the last device test below expects no options from it.
const char kEmptyConfiguration[] = "<render/>";

// Keeps the order of the record, so a comparison with an expected list checks the order of the
// options as well as their presence.
std::vector<std::string> OptionNames(RenderDevice& render) {
    std::vector<std::string> names;
    for (const RenderOption& o : Access::Record(render).options) names.push_back(o.name);
    return names;
}

// The cases call Start themselves, because adapter traits and configuration text differ between
// them. A case that starts more than once calls Stop before the next Start.
class RenderOptionsTest : public CoreFixture {};

TEST_F(RenderOptionsTest, OptionsFollowThePixelShaderVersion) {
    struct Case {
        DWORD ps;
        std::vector<std::string> names;
        std::vector<std::string> pixelShader;
    };
    // The seven options expected at each tested shader version, even with no pixel shader at all.
    // They come first in the expected order.
    const std::vector<std::string> base = {"Stream Offset", "Occlusion Query", "Z-fill pass",
                                           "Autogen MipMap", "Texture Filter", "Max Anisotropy",
                                           "Texture Compression"};
    // Appends to a copy of the base list, so the options that depend on the shader version are
    // expected after the common ones.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Version 1.4 brings the environment map but not the normal map or the glare, and its highest
    // shader value is still "PS1.1". Version 2.0 brings the rest.
    const Case cases[] = {
        {0, with({"Pixel Shader"}), {"Off"}},
        {D3DPS_VERSION(1, 4), with({"Environment Map", "Pixel Shader"}), {"Off", "PS1.1"}},
        {D3DPS_VERSION(2, 0),
         with({"Environment Map", "Normal Map", "Glare", "Glare Type", "Pixel Shader"}),
         {"Off", "PS1.1", "PS2.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ps);
        AdapterTraits traits;
        traits.pixelShader = c.ps;
        Start(traits, kEmptyConfiguration);
        EXPECT_EQ(OptionNames(Render()), c.names);
        EXPECT_EQ(Values("Pixel Shader"), c.pixelShader);
        // The list of offered values does not move the default: with nothing configured the pixel
        // shader is "Off" even where "PS2.0" is offered.
        EXPECT_EQ(Render().GetCurrentParameter("Pixel Shader"), "Off");
        // Stream offsets need pixel shader 2.0 besides the capability.
        EXPECT_EQ(Values("Stream Offset").size(), c.ps >= D3DPS_VERSION(2, 0) ? 2u : 1u);
        Stop();
    }
}

// The levels are numbers written as text, from "1" up to and including "15", in ascending order.
TEST_F(RenderOptionsTest, AnisotropyLevelsStopBelowTheMaximum) {
    Start({}, kEmptyConfiguration);
    std::vector<std::string> expected;
    for (int i = 1; i <= 15; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(Values("Max Anisotropy"), expected);
    // No level is chosen by default. The empty value matters to ApplyOptions, which then leaves
    // the recorded anisotropy alone, as FlagsFromTheAppliedValues checks.
    EXPECT_EQ(Render().GetCurrentParameter("Max Anisotropy"), "");
    EXPECT_EQ(Values("Texture Filter"),
              (std::vector<std::string>{"Point", "Bilinear", "Trilinear", "Anisotropic"}));
    EXPECT_EQ(Render().GetCurrentParameter("Texture Filter"), "Trilinear");
    EXPECT_EQ(Render().GetCurrentParameter("Glare Type"), "Spectral Snow Cross");
}

// Runs the same steps on an adapter with occlusion queries and on one without. The Z-fill pass
// depends on the queries, so without them its "Enable" is refused when it is set, not later when
// the options are applied.
TEST_F(RenderOptionsTest, ZFillOnlyWithOcclusionQueries) {
    for (bool queries : {true, false}) {
        SCOPED_TRACE(queries);
        AdapterTraits traits;
        traits.occlusionQueries = queries;
        Start(traits, kEmptyConfiguration);
        EXPECT_EQ(Render().GetCurrentParameter("Occlusion Query"), queries ? "Enable" : "Disable");
        EXPECT_EQ(core_->SetOptionParameter("Z-fill pass", "Enable"), queries ? 0 : kInvalidArgument);
        // The flags in the record are compared only after this call, which carries the option
        // values over into them. In the run without queries the refused "Enable" must leave the
        // Z-fill flag false.
        Render().ApplyOptions();
        EXPECT_EQ(Access::Record(Render()).zFillPassEnabled, queries);
        EXPECT_EQ(Access::Record(Render()).occlusionQueryEnabled, queries);
        Stop();
    }
}

TEST_F(RenderOptionsTest, SettingValuesAndFixedOptions) {
    Start({}, kEmptyConfiguration);
    RenderDevice& r = Render();
    // An unknown name and an unknown value give different codes, so a caller can tell a missing
    // option from a bad value.
    EXPECT_EQ(r.SetOptionParameter("No Such Option", "On", false), kNotImplemented);
    EXPECT_EQ(r.SetOptionParameter("Glare", "on", false), kInvalidArgument);  // case counts
    EXPECT_FALSE(r.IsValidParameter("Glare", "on"));
    EXPECT_TRUE(r.IsValidParameter("Glare", "Off"));
    EXPECT_FALSE(r.GetValidParameters("No Such Option").HasMoreElements());
    EXPECT_EQ(r.GetCurrentParameter("No Such Option"), "");

    // The last argument fixes the option. From here on the call through core_ is refused with the
    // invalid-argument code although "On" is a listed value, and the current value stays "Off".
    EXPECT_EQ(r.SetOptionParameter("Glare", "Off", true), 0);
    EXPECT_EQ(core_->SetOptionParameter("Glare", "On"), kInvalidArgument);
    EXPECT_EQ(r.GetCurrentParameter("Glare"), "Off");
    EXPECT_EQ(r.SetOptionParameter("Glare", "On", true), 0);  // a fixing call may change it
    EXPECT_EQ(r.GetCurrentParameter("Glare"), "On");
    EXPECT_EQ(r.GetValidTechniqueName("ColorMap"), "ColorMap");
}

// The configuration sets no shader, so "Pixel Shader" is "Off" and applying it turns off the
// environment map, the normal map and the glare. Only the glare has been fixed beforehand, so only
// its value survives.
TEST_F(RenderOptionsTest, PixelShaderOffForcesThreeOptionsUnlessFixed) {
    Start({}, kEmptyConfiguration);
    RenderDevice& r = Render();
    ASSERT_EQ(r.SetOptionParameter("Glare", "On", true), 0);
    ASSERT_EQ(r.GetCurrentParameter("Environment Map"), "On");
    ASSERT_EQ(r.GetCurrentParameter("Normal Map"), "On");
    // The result is 0 although the glare targets cannot be made: that failure shows in
    // glareEnabled, not in the return value.
    EXPECT_EQ(r.ApplyOptions(), 0);
    EXPECT_EQ(r.GetCurrentParameter("Environment Map"), "Off");
    EXPECT_EQ(r.GetCurrentParameter("Normal Map"), "Off");
    EXPECT_EQ(r.GetCurrentParameter("Glare"), "On");
    EXPECT_EQ(Access::Record(r).pixelShaderLevel, 0);
    // Without a global effect the glare cannot be built, which counts as failed targets; the
    // fixed value stays.
    EXPECT_FALSE(Access::Record(r).glare.glareEnabled);

    ASSERT_EQ(core_->SetOptionParameter("Pixel Shader", "PS1.1"), 0);
    // The value is accepted here because the adapter offers it, yet the next apply puts it back to
    // "Off", since shader level 1 is too low for normal maps. A successful set does not promise
    // that the value outlives ApplyOptions.
    ASSERT_EQ(core_->SetOptionParameter("Normal Map", "On"), 0);
    r.ApplyOptions();
    EXPECT_EQ(Access::Record(r).pixelShaderLevel, 1);
    EXPECT_EQ(r.GetCurrentParameter("Normal Map"), "Off");
}

// The counterpart of the fixed glare above. With shader level 2 nothing forces the glare off
// beforehand, but its targets cannot be built, so the option itself falls back to "Off". The
// normal map keeps its "On", which shows that the fallback touches the glare alone.
TEST_F(RenderOptionsTest, GlareWithoutAGlobalEffectTurnsOff) {
    Start({}, "<render><options><option name=\"Pixel Shader\" default=\"PS2.0\"/></options></render>");
    ASSERT_EQ(Render().GetCurrentParameter("Glare"), "On");
    EXPECT_EQ(core_->ApplyOptions(), 0);
    EXPECT_EQ(Render().GetCurrentParameter("Glare"), "Off");
    EXPECT_FALSE(Access::Record(Render()).glare.glareEnabled);
    EXPECT_EQ(Access::Record(Render()).pixelShaderLevel, 2);
    EXPECT_EQ(Render().GetCurrentParameter("Normal Map"), "On");
}

TEST_F(RenderOptionsTest, FlagsFromTheAppliedValues) {
    Start({}, kEmptyConfiguration);
    struct Case {
        const char* filter;
        int textureFilter;
    };
    // The recorded filter is the position of the value in the option's list, counted from 0, so
    // reordering that list would change the meaning of the flag.
    const Case cases[] = {{"Point", 0}, {"Bilinear", 1}, {"Trilinear", 2}, {"Anisotropic", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ASSERT_EQ(core_->SetOptionParameter("Texture Filter", c.filter), 0);
        core_->ApplyOptions();
        EXPECT_EQ(Access::Record(Render()).textureFilter, c.textureFilter);
    }
    // A reference, not a copy: the checks below see what each later ApplyOptions writes.
    RenderDeviceRecord& rec = Access::Record(Render());
    EXPECT_EQ(rec.maxAnisotropy, 0);  // empty value: unchanged
    ASSERT_EQ(core_->SetOptionParameter("Max Anisotropy", "8"), 0);
    ASSERT_EQ(core_->SetOptionParameter("Stream Offset", "Disable"), 0);
    ASSERT_EQ(core_->SetOptionParameter("Autogen MipMap", "Disable"), 0);
    core_->ApplyOptions();
    EXPECT_EQ(rec.maxAnisotropy, 8);
    EXPECT_FALSE(rec.streamOffsetEnabled);
    EXPECT_FALSE(rec.autogenMipMapEnabled);
    // 4 * 1024 * 1024 bytes, that is 4 MiB.
    EXPECT_EQ(rec.dynamicVertexBufferSize, 4194304u);
    ASSERT_NE(rec.dynamicVertexBuffer, nullptr);

    // The query object outlives a "Disable" and serves the next "Enable".
    IDirect3DQuery9* query = rec.occlusionQuery;
    ASSERT_NE(query, nullptr);
    ASSERT_EQ(core_->SetOptionParameter("Occlusion Query", "Disable"), 0);
    core_->ApplyOptions();
    EXPECT_FALSE(rec.occlusionQueryEnabled);
    ASSERT_EQ(core_->SetOptionParameter("Occlusion Query", "Enable"), 0);
    core_->ApplyOptions();
    EXPECT_TRUE(rec.occlusionQueryEnabled);
    // Comparing the pointers shows that the same query is reused. The flag alone could not tell it
    // from a new one.
    EXPECT_EQ(rec.occlusionQuery, query);
}

// Follows the cube, its depth surface and the "EnvironmentMap" camera through four steps: made by
// an apply, kept by a second one, dropped and remade around a device reset, and removed with the
// option.
TEST_F(RenderOptionsTest, EnvironmentMapCubeAndCameraFollowTheOption) {
    // The shader must be on, or the apply would force the environment map off. The glare is
    // switched off because these checks do not need its targets.
    Start({}, "<render><options><option name=\"Pixel Shader\" default=\"PS2.0\"/>"
              "<option name=\"Glare\" default=\"Off\"/></options></render>");
    RenderDeviceRecord& rec = Access::Record(Render());
    ASSERT_EQ(core_->ApplyOptions(), 0);
    ASSERT_NE(rec.environmentCube, nullptr);
    ASSERT_NE(rec.environmentDepth, nullptr);
    D3DSURFACE_DESC depth{};
    rec.environmentDepth->GetDesc(&depth);
    EXPECT_EQ(depth.Format, D3DFMT_D16);  // D32 and D24X8 are not offered
    Camera* camera = core_->GetCamera("EnvironmentMap");
    ASSERT_NE(camera, nullptr);
    // The cast gives null for another kind of target, so the assertion below also checks the type
    // the camera was given.
    auto* target = dynamic_cast<CubeTextureRenderTarget*>(camera->GetRenderTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(target->GetCubeTexture()), rec.environmentCube);
    unsigned long flags = 0;
    XMath::Color color{};
    float z = 0;
    unsigned long stencil = 1;
    target->GetClearParam(flags, color, z, stencil);
    // 2 is D3DCLEAR_ZBUFFER: the camera's target clears depth to 1, the far end, and leaves colour
    // and stencil alone.
    EXPECT_EQ(flags, 2u);
    EXPECT_EQ(z, 1.0f);

    // A second apply keeps cube and camera.
    IDirect3DBaseTexture9* cube = rec.environmentCube;
    core_->ApplyOptions();
    EXPECT_EQ(rec.environmentCube, cube);
    EXPECT_EQ(core_->GetCamera("EnvironmentMap"), camera);

    // A reset drops them and the apply after it makes them again.
    kivo::d3d::GetRecordingControl(device_)->InjectLoss(0);
    // Has to come before Reset, which Direct3D 9 refuses while default-pool resources such as
    // render targets are still held.
    Render().Invalidate();
    EXPECT_EQ(core_->GetCamera("EnvironmentMap"), nullptr);
    EXPECT_EQ(rec.environmentCube, nullptr);
    ASSERT_EQ(device_->Reset(&pp_), D3D_OK);
    // Validate is enough to bring cube and camera back; the test makes no ApplyOptions call of its
    // own here.
    Render().Validate();
    EXPECT_NE(core_->GetCamera("EnvironmentMap"), nullptr);
    EXPECT_NE(rec.environmentCube, nullptr);

    ASSERT_EQ(core_->SetOptionParameter("Environment Map", "Off"), 0);
    core_->ApplyOptions();
    EXPECT_EQ(core_->GetCamera("EnvironmentMap"), nullptr);
    EXPECT_EQ(rec.environmentCube, nullptr);
    EXPECT_EQ(rec.environmentDepth, nullptr);
}

TEST_F(RenderOptionsTest, WithoutADeviceThereAreNoOptions) {
    RenderDevice render;
    EXPECT_FALSE(render.MakeOptions());
    // The name is a real option elsewhere, but with no options made it counts as unknown, hence
    // this code and not the invalid-argument one.
    EXPECT_EQ(render.SetOptionParameter("Glare", "On", false), kNotImplemented);
    Start({}, "");  // no configuration file: no options either
    EXPECT_TRUE(OptionNames(Render()).empty());
    EXPECT_FALSE(Render().IsValid());
}

}  // namespace

namespace {

// Format 1 materials read while options exist: "Environment Map" and "Normal Map" decide the
// automatic names and whether a reflection technique is rewritten.
TEST_F(RenderOptionsTest, MaterialNamesFollowTheOptionsInPlace) {
    struct Case {
        const char* environment;
        const char* normal;
        const char* automatic;  // auto, specular 0.5, colour and normal maps
        const char* rewritten;  // "ColorMap_ReflectionMap", specular 0.5
    };
    // The automatic name never contains the reflection, and loses "_BumpMap" once normal maps are
    // off. The explicit reflection technique is replaced by the specular one as soon as
    // environment maps are off, whatever the normal map option says.
    const Case cases[] = {
        {"On", "On", "ColorMap_Specularity_BumpMap", "ColorMap_ReflectionMap"},
        {"Off", "On", "ColorMap_Specularity_BumpMap", "ColorMap_Specularity"},
        {"Off", "Off", "ColorMap_Specularity", "ColorMap_Specularity"},
    };
    // Raised before each use, so the six meshes have six different ids; their names differ as
    // well.
    uint32_t id = 0x4F505430;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + c.normal);
        Start({}, std::string("<render><options><option name=\"Environment Map\" default=\"") +
                      c.environment + "\"/><option name=\"Normal Map\" default=\"" + c.normal +
                      "\"/></options></render>");
        for (const char* technique : {"auto", "ColorMap_ReflectionMap"}) {
            meshwriter::Mesh quad;
            quad.name = std::string("quad") + technique + c.environment + c.normal;
            quad.id = ++id;
            quad.textured = true;
            // Four corners of five floats each: position x, y, z, then texture coordinates u, v.
            // The first corner is (-1, -1, 0) with (0, 1).
            quad.vertices = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
            quad.indices = {0, 1, 2, 0, 2, 3};
            quad.ranges = {{0, 0, 2, 0, 4}};
            meshwriter::Material material;
            material.technique = technique;
            material.specularIntensity = 0.5f;
            material.maps = {{"ColorMap", "c.bmp", 1, 1}, {"NormalMap", "n.bmp", 1, 1}};
            quad.materials = {material};
            const auto record = meshwriter::WriteFormat1(quad);
            unsigned long size = 0;
            CDCMgr& meshes = core_->GetDrawContainerManager();
            const Handle<tagDrawContainer> h = meshes.LoadMesh(1, record.data(), "", &size, false);
            ASSERT_FALSE(h.IsNull());
            Material& m = static_cast<CMeshContainer*>(meshes.GetContainer(h))->GetMaterials()[0];
            // Only an automatic name is built here. The explicit technique must already have been
            // rewritten by LoadMesh, as nothing else is called on the material before its name is
            // read.
            if (m.IsAutoTechniqueName()) m.BuildAutoTechniqueName();
            EXPECT_EQ(m.GetTechniqueName(), std::string(technique) == "auto" ? c.automatic : c.rewritten);
        }
        Stop();
    }
}

}  // namespace
