// Mesh rendering: phases from blend modes and alpha, technique names, Z-fill references, and the
// lights each pass is queued with.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/graphics3d/render/RenderTarget.h"
#include "tests/engine/graphics3d/FrameFixture.h"

using namespace Farhollow;
using frametest::TestContainer;

namespace {

// Checks what one RenderMesh call leaves in the render queues. Each test builds a TestContainer,
// sets blend modes, techniques or lights where the case needs them, calls Render and then reads
// the queued operations by phase and priority. The object, camera, world matrix and render device
// come from the fixture and stay in place while a test loops over its cases. Queued operations
// stay too, so those loops end by clearing the queue they read; without that the next case would
// count the leftovers.
class MeshRenderingTest : public frametest::FrameFixture {
  protected:
    void Render(TestContainer& container, RenderPriority priority = Priority_1) {
        render_.RenderMesh(object_, &container, *camera_, world_, priority,
                           RenderOperationFlag_None);
    }
    // Sums the queues of every phase and priority. Next to a count on the expected queue, this
    // shows that nothing landed in another one.
    int TotalQueued() {
        int n = 0;
        for (int phase = 0; phase < kRenderPhaseCount; ++phase)
            for (int p = 0; p < kRenderPriorityCount; ++p)
                n += QueueOf(static_cast<RenderPhase>(phase), static_cast<RenderPriority>(p))->GetCount();
        return n;
    }
};

TEST_F(MeshRenderingTest, PhaseFromBlendModeAlphaAndPriority) {
    struct Case {
        const char* name;
        BlendMode blend;
        float alpha;
        RenderPriority priority;
        RenderPhase phase;
    };
    // The last row has an additive blend and a faded alpha, and each would lead to another phase.
    // It still expects Phase_Overwrite, so the priority is decided before both.
    const Case cases[] = {
        {"opaque", Blend_Opacity, 1.0f, Priority_1, Phase_Opacity},
        {"opaque faded", Blend_Opacity, 0.5f, Priority_1, Phase_Transparency},
        {"transparent", Blend_Transparency, 1.0f, Priority_0, Phase_Transparency},
        {"additive", Blend_AdditiveTransparency, 1.0f, Priority_1, Phase_AdditiveTransparency},
        {"priority 2 overwrites", Blend_AdditiveTransparency, 0.5f, Priority_2, Phase_Overwrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContainer container(&render_, 1);
        container.MaterialAt(0).SetBlendMode(c.blend);
        container.MaterialAt(0).SetTechniqueName("Plain");
        // The fade comes from the object's colour, not from the material. An alpha of 0.5 is
        // enough to move an opaque material to the transparency phase.
        object_.color = {1, 1, 1, c.alpha};
        Render(container, c.priority);
        // Must stop the test on failure, since At(0) below needs an entry.
        ASSERT_EQ(QueueOf(c.phase, c.priority)->GetCount(), 1);
        EXPECT_EQ(TotalQueued(), 1);
        const RenderOperation& op = QueueOf(c.phase, c.priority)->At(0);
        EXPECT_EQ(op.technique, Group("Plain"));
        EXPECT_EQ(op.color.a, c.alpha);
        // Gives 3 for the opaque case, 0 for the overwrite case and 1 for the three blended ones,
        // the faded opaque material included.
        EXPECT_EQ(op.phasePass, c.phase == Phase_Opacity ? 3u : c.phase == Phase_Overwrite ? 0u : 1u);
        // No two cases use the same phase and priority, but TotalQueued looks at all queues, so an
        // operation left here would make the next total 2.
        QueueOf(c.phase, c.priority)->Clear();
    }
}

TEST_F(MeshRenderingTest, UnknownBlendModeFollowsThePreviousSubMesh) {
    TestContainer container(&render_, 3);
    container.MaterialAt(0).SetBlendMode(static_cast<BlendMode>(7));
    container.MaterialAt(1).SetBlendMode(Blend_AdditiveTransparency);
    container.MaterialAt(2).SetBlendMode(static_cast<BlendMode>(9));
    // All three share one technique, so only the blend mode can make their results differ.
    for (int i = 0; i < 3; ++i) container.MaterialAt(i).SetTechniqueName("Plain");
    Render(container);
    // The first has no earlier phase and queues nothing; the third follows the second.
    EXPECT_EQ(QueueOf(Phase_AdditiveTransparency)->GetCount(), 2);
    // Equal to the count above, so the first sub-mesh was dropped and did not fall into some
    // default phase.
    EXPECT_EQ(TotalQueued(), 2);
}

TEST_F(MeshRenderingTest, ZFillPassBecomesTheOcclusionReference) {
    for (bool zFill : {true, false}) {
        SCOPED_TRACE(zFill);
        Access::Record(render_).zFillPassEnabled = zFill;
        TestContainer container(&render_, 1);  // "SurfaceColor": Z, Main (after Z-fill), Lit
        Render(container);
        const auto ops = Operations(Phase_Opacity);
        // With Z-fill on, pass 0 and pass 1 are queued; with it off, only pass 1. The assertion
        // also protects the indexing and back() below.
        ASSERT_EQ(ops.size(), zFill ? 2u : 1u);
        if (zFill) {
            EXPECT_EQ(ops[0]->phasePass, 0u);
            EXPECT_EQ(ops[0]->pass, 0u);
            EXPECT_EQ(ops[0]->lightCount, 0u);
            EXPECT_EQ(ops[0]->occlusionReference, nullptr);
            // Compares addresses: the main operation refers to the queued Z-fill operation itself,
            // not to a copy of it.
            EXPECT_EQ(ops[1]->occlusionReference, ops[0]);
        }
        const RenderOperation& main = *ops.back();
        EXPECT_EQ(main.pass, 1u);
        // The pass index is 1 either way, but phasePass changes: 1 when a Z-fill operation goes
        // before, 2 when the main pass stands alone.
        EXPECT_EQ(main.phasePass, zFill ? 1u : 2u);
        EXPECT_EQ(main.lightCount, 1u);
        QueueOf(Phase_Opacity)->Clear();
    }
    // A transparent sub-mesh never queues the Z-fill pass.
    TestContainer container(&render_, 1);
    container.MaterialAt(0).SetBlendMode(Blend_Transparency);
    // The loop ended with the flag off. It has to be on again here, or the missing Z-fill pass
    // would prove nothing about transparency.
    Access::Record(render_).zFillPassEnabled = true;
    Render(container);
    const auto ops = Operations(Phase_Transparency);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->pass, 1u);
    EXPECT_EQ(ops[0]->phasePass, 0u);
    EXPECT_EQ(ops[0]->occlusionReference, nullptr);
}

TEST_F(MeshRenderingTest, CubeTargetsUseTheRgbeVariant) {
    CubeTextureRenderTarget target(&render_);
    camera_->SetRenderTarget(&target);
    TestContainer container(&render_, 1);
    Render(container);
    const auto ops = Operations(Phase_Opacity);
    ASSERT_EQ(ops.size(), 1u);
    // The suffix is added to the technique name the material gets by default, which is
    // SurfaceColor as in the Z-fill test.
    EXPECT_EQ(ops[0]->technique, Group("SurfaceColor_RGBE"));
    // The target is a local object, so the camera must let go of it before the test ends and
    // destroys it.
    camera_->SetRenderTarget(nullptr);
}

TEST_F(MeshRenderingTest, UnknownTechniqueQueuesNothing) {
    TestContainer container(&render_, 1);
    // Setting a colour texture changes the name the material builds for itself, and the lookup of
    // that name then fails.
    container.MaterialAt(0).SetColorTexture("x.bmp", TextureAddress_Wrap, TextureAddress_Wrap);
    Render(container);  // "ColorMap" is not in the effect
    EXPECT_EQ(TotalQueued(), 0);
}

TEST_F(MeshRenderingTest, PointLightsNearestFirstInGroups) {
    // Lights at x = 1 .. 5 (range 10) and one out of range; object radius 1 at the origin.
    std::vector<PointLight*> lights;
    // The lights are added out of order, so the sorted groups expected below can only come from
    // distance, not from the order of creation.
    for (float x : {4.0f, 2.0f, 50.0f, 1.0f, 5.0f, 3.0f}) {
        PointLight* light = scene_.AddLight<PointLight>();
        light->SetPosition({x, 0, 0});
        light->SetRange(10.0f);
        light->Activate(true);
        lights.push_back(light);
    }
    // Never activated, so no expected group has a place for it, although its range is ten times
    // that of the others.
    PointLight* inactive = scene_.AddLight<PointLight>();
    inactive->SetRange(100.0f);
    struct Case {
        const char* technique;
        std::vector<std::vector<float>> groups;  // x of each operation's lights
    };
    const Case cases[] = {
        {"Split", {{1, 2}, {3, 4}, {5}}},  // split, two per operation
        {"Nearest", {{1, 2}}},                    // no split: the two nearest
        {"Many", {{1, 2, 3, 4}, {5}}},            // six asked for, four fit an operation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technique);
        TestContainer container(&render_, 1);
        container.MaterialAt(0).SetTechniqueName(c.technique);
        Render(container);
        const auto ops = Operations(Phase_Opacity);
        ASSERT_EQ(ops.size(), c.groups.size());
        // The outer index follows the order of the operations in the queue and the inner one the
        // light slots in an operation. Both must run from near to far.
        for (std::size_t i = 0; i < ops.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(ops[i]->lightCount, c.groups[i].size());
            for (std::size_t k = 0; k < c.groups[i].size(); ++k) {
                // The x coordinate serves as the light's identity, as each light has its own.
                XMath::Vector3 position;
                ops[i]->lights[k]->GetPosition(position);
                EXPECT_EQ(position.x, c.groups[i][k]);
            }
            // Operations that carry the later lights of a split do not refer back to the first
            // one.
            EXPECT_EQ(ops[i]->occlusionReference, nullptr);
        }
        QueueOf(Phase_Opacity)->Clear();
    }
}

TEST_F(MeshRenderingTest, LightAtTheRangeLimitIsNotUsed) {
    // range 3, object radius 4: a light at distance 5 has d^2 - range^2 - r^2 = 0.
    object_.radius = 4.0f;
    PointLight* edge = scene_.AddLight<PointLight>();
    edge->SetPosition({5, 0, 0});
    edge->SetRange(3.0f);
    edge->Activate(true);
    TestContainer container(&render_, 1);
    container.MaterialAt(0).SetTechniqueName("Nearest");
    Render(container);
    // A technique that finds no light in reach queues no operation at all, not one with a light
    // count of 0.
    EXPECT_EQ(TotalQueued(), 0);
    // 4.999 squared is about 24.99, which makes the difference about -0.01, so the light is now
    // used.
    edge->SetPosition({4.999f, 0, 0});
    Render(container);
    ASSERT_EQ(TotalQueued(), 1);
    EXPECT_EQ(QueueOf(Phase_Opacity)->At(0).lightCount, 1u);
}

TEST_F(MeshRenderingTest, HemisphereStep) {
    struct Case {
        const char* name;
        bool excludeHemisphere;
        bool haveLight;
        bool active;
        std::vector<uint32_t> passes;      // passes queued, in order
        std::vector<uint32_t> lightCounts;
    };
    const Case cases[] = {
        // Without: no-hemisphere variant; With: one hemisphere light; Nothing: no lights asked.
        {"lit material", false, true, true, {1}, {1}},
        {"inactive light is a null light", false, true, false, {1}, {1}},
        {"no hemisphere light in the core", false, false, true, {}, {}},
        {"excluding material", true, true, true, {0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case keeps the hemisphere light of one case from reaching the
        // next.
        TestScene scene;
        if (c.haveLight) scene.AddLight<HemisphereLight>()->Activate(c.active);
        SetEngineServices({&render_, textures_.get(), &scene});
        TestContainer container(&render_, 1);
        container.MaterialAt(0).SetTechniqueName("Hemi");
        container.MaterialAt(0).ExcludeLight(LightType_Hemisphere, c.excludeHemisphere);
        Render(container);
        const auto ops = Operations(Phase_Opacity);
        ASSERT_EQ(ops.size(), c.passes.size());
        for (std::size_t i = 0; i < ops.size(); ++i) {
            EXPECT_EQ(ops[i]->pass, c.passes[i]);
            EXPECT_EQ(ops[i]->lightCount, c.lightCounts[i]);
            if (ops[i]->lightCount) {
                // An inactive light still fills its slot in the count, but the pointer in that
                // slot is null, so code that reads the lights must check for it.
                EXPECT_EQ(ops[i]->lights[0] != nullptr, c.active);
            }
        }
        QueueOf(Phase_Opacity)->Clear();
    }
    // The scenes made in the loop are gone by now, so the engine has to point to the fixture's
    // scene again.
    SetEngineServices({&render_, textures_.get(), &scene_});
}

TEST_F(MeshRenderingTest, StaleAutomaticNameIsRebuilt) {
    TestContainer container(&render_, 1);
    Material& m = container.MaterialAt(0);
    // The name set here does not last: the material counts as dirty, and rendering replaces the
    // name with the one built from its settings and clears the mark.
    m.SetTechniqueName("auto");
    ASSERT_TRUE(m.IsTechniqueDirty());
    Render(container);
    EXPECT_FALSE(m.IsTechniqueDirty());
    EXPECT_EQ(QueueOf(Phase_Opacity)->At(0).technique, Group("SurfaceColor"));
}

}  // namespace
