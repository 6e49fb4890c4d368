// The demo data's effects on the recording device: the phase techniques with their passes, and
// a technique for every automatic material name (with and without "_RGBE") at every level.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/material/Material.h"
#include "tests/engine/graphics3d/EngineFixture.h"
#include "tools/demo3d/ModelEffectSource.h"

using namespace Farhollow;

namespace {

// Compiles effect text with D3DX on the fixture's device, wraps the result in a Shader and looks
// its techniques up by name. Load takes source text, so .fx files read from disk and text
// generated per level go the same way. The generated techniques are checked by group, then by
// resolved profile, then by the flags and lights of their passes. The last test compiles nothing:
// it compares names built by Material with the list those techniques are checked against.
class DemoEffectsTest : public EngineFixture {
  protected:
    // A failed compile is recorded with EXPECT, since ASSERT needs a void function. The caller
    // then still gets a Shader, but one with no effect appended, so its own technique lookups have
    // to notice.
    std::unique_ptr<Shader, void (*)(Shader*)> Load(const std::string& source) {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCreateEffect(device_, source.data(), static_cast<UINT>(source.size()),
                                            nullptr, nullptr, 0, nullptr, &effect, &errors);
        // The message is read out of the error buffer here, so the buffer may only be released
        // afterwards.
        EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        std::unique_ptr<Shader, void (*)(Shader*)> shader(new Shader(&render_),
                                                          [](Shader* s) { delete s; });
        if (effect) {
            shader->AppendEffect(effect);
            ReadEffectAnnotations(shader.get());
        }
        return shader;
    }
    // A file that cannot be opened gives an empty string and no error at this point.
    static std::string ReadDemo(const char* name) {
        std::ifstream in(std::string(VR_DEMO3D_DIR) + "/fx/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(DemoEffectsTest, PhaseAndGlobalTechniques) {
    auto global = Load(ReadDemo("global.fx"));
    EXPECT_GE(global->FindTechniqueGroup("Global_NoEffect"), 0);
    auto phase = Load(ReadDemo("phase.fx"));
    const std::pair<const char*, uint32_t> phases[] = {{"Phase_Opacity", 4},
                                                       {"Phase_Transparency", 2},
                                                       {"Phase_AdditiveTransparency", 2},
                                                       {"Phase_Overwrite", 1}};
    for (const auto& [name, passes] : phases) {
        SCOPED_TRACE(name);
        const int group = phase->FindTechniqueGroup(name);
        // A missing group is negative, and the next line uses the value as an index, so the test
        // must stop here.
        ASSERT_GE(group, 0);
        EXPECT_EQ(phase->GetTechniqueGroup(group).passes.size(), passes);
    }
}

TEST_F(DemoEffectsTest, EveryAutomaticNameAtEveryLevel) {
    std::vector<std::string> names;
    for (const std::string& name : demo3d::AutomaticTechniqueNames()) {
        names.push_back(name);
        names.push_back(name + "_RGBE");
    }
    names.push_back("Billboard");
    names.push_back("Billboard_Additive");
    // 120 automatic names, each with its "_RGBE" twin, make 240; the two billboard names have no
    // twin.
    EXPECT_EQ(names.size(), 242u);
    for (int level : {2, 1, 0}) {
        SCOPED_TRACE(level);
        auto shader = Load(demo3d::ModelEffectSource(level));
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const int group = shader->FindTechniqueGroup(name.c_str());
            ASSERT_GE(group, 0);
            // Source of level 2 is asked for profiles 0, 1 and 2, source of level 0 for profile 0
            // alone. Each must resolve to a group of exactly that profile, so falling back to a
            // lower one fails.
            for (int profile = 0; profile <= level; ++profile) {
                const int resolved = shader->ResolveTechniqueGroup(group, profile);
                ASSERT_GE(resolved, 0) << profile;
                EXPECT_EQ(shader->GetTechniqueGroup(resolved).profileLevel,
                          static_cast<uint32_t>(profile));
                const auto& passes = shader->GetTechniqueGroup(resolved).passes;
                const bool billboard = name.rfind("Billboard", 0) == 0;
                // An empty pass list counts as "no z-fill", so a model technique without passes
                // fails here too.
                EXPECT_EQ(!passes.empty() && (passes[0].flags & PassFlag_ZFill) != 0, !billboard);
                bool point = false;
                for (const PassInfo& p : passes) point = point || p.pointLights > 0;
                EXPECT_EQ(point, !billboard);
            }
        }
    }
}

// The list covers what the automatic rule builds from any material (render options off).
TEST_F(DemoEffectsTest, NamesCoverTheAutomaticRule) {
    const std::vector<std::string> names = demo3d::AutomaticTechniqueNames();
    // Each of the six bits switches one material feature, giving 64 combinations. Mask 5 (1 + 4),
    // for example, has a colour texture and luminosity 0.5; mask 0 is the untouched material.
    for (int mask = 0; mask < 64; ++mask) {
        Material m;
        if (mask & 1) m.SetColorTexture("c.bmp", TextureAddress_Wrap, TextureAddress_Wrap);
        if (mask & 2) m.SetLuminosityTexture("l.bmp", TextureAddress_Wrap, TextureAddress_Wrap);
        if (mask & 4) m.SetLuminosity(0.5f);
        if (mask & 8) m.SetSpecularIntensity(0.5f);
        if (mask & 16) m.SetSpecularTexture("s.bmp", TextureAddress_Wrap, TextureAddress_Wrap);
        if (mask & 32) m.VertexColorEnable(true);
        SCOPED_TRACE(m.GetTechniqueName());
        EXPECT_NE(std::find(names.begin(), names.end(), m.GetTechniqueName()), names.end());
    }
}

}  // namespace
