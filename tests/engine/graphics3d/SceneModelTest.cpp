// The scene model: level choice, animation states, bounds, copies, lookups, fades and hit tests.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

#include "engine/graphics3d/models/Animation.h"
#include "engine/graphics3d/models/Frame.h"
#include "engine/graphics3d/objects/SceneFile.h"
#include "engine/graphics3d/objects/SceneModel.h"
#include "tests/engine/graphics3d/EngineFixture.h"
#include "tests/engine/graphics3d/Results.h"
#include "tests/engine/graphics3d/support/SceneFileWriter.h"

using namespace Farhollow;
using enginetest::kFail;

namespace {

meshwriter::Mesh BoxAlongX(const std::string& name, uint32_t id, float x0, float x1) {
    meshwriter::Mesh m;
    m.name = name;
    m.id = id;
    m.vertices = {x0, -1, -1, x1, -1, -1, x0, -2, -3, x1, -2, -3};
    m.indices = {0, 1, 2, 2, 1, 3};
    m.ranges = {{0, 0, 2, 0, 4}};
    m.materials.resize(1);
    return m;
}

// root { arm }: "wave" moves arm from x 0 to x 10 over one second.
scenewriter::SceneV1 Arm() {
    scenewriter::SceneV1 s;
    scenewriter::Frame arm{"arm", scenewriter::Translation(0, 0, 0), {}};
    s.root = {"root", scenewriter::Identity(), {arm}};
    scenewriter::Track track;
    track.target = "arm";
    track.position = {{0, 0, 0, 0}, {1, 10, 0, 0}};
    s.sets = {{"wave", {track}}, {"idle", {}}};
    s.levels = {{FLT_MAX, 10}, {12, 0}};
    s.fog = {0, 50, 100};
    // Lies entirely on the negative side of y and z.
    s.pool = {meshwriter::WriteFormat1(BoxAlongX("arm_mesh", 0x300, 2, 3))};
    s.placements = {{0, 0, "arm"}, {1, 0, "arm"}};
    s.details = {{"arm", meshwriter::WriteFormat1(BoxAlongX("arm_hit", 0x301, 2, 3), true)}};
    return s;
}

class SceneModelTest : public EngineFixture {
  protected:
    std::unique_ptr<CSceneModel> Loaded(const scenewriter::SceneV1& s = Arm()) {
        auto model = std::make_unique<CSceneModel>(manager_);
        const auto bytes = scenewriter::WriteV1(s);
        EXPECT_EQ(LoadSceneData(*model, bytes.data(), bytes.size(), ""), 0);
        return model;
    }
    CDCMgr manager_;
};

TEST_F(SceneModelTest, CheckLevel) {
    auto model = Loaded();
    const struct {
        float metric, distance;
        int level, expected;
    } cases[] = {
        {-1, 10, 1, 0},     // a negative metric draws level 0
        {-1, 101, 0, -1},   // beyond the far end nothing is drawn
        {5, 100, 1, 1},     // at the far end it still is
        {5, 10, 3, -1},     // a current level past the ranges
        {11, 10, 0, 0},     // overlapping ranges keep the current level
        {11, 10, 1, 1},
        {11, 10, -4, 0},    // a negative level counts as 0
        {5, 10, 0, 1},      // left level 0's range: the first range that holds it
        {20, 10, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.metric << " " << c.distance << " " << c.level);
        EXPECT_EQ(model->CheckLevel(c.metric, c.distance, c.level), c.expected);
    }
    // No range holds the metric: the last level.
    scenewriter::SceneV1 gaps = Arm();
    gaps.levels = {{10, 5}, {4, 1}};
    auto gapped = Loaded(gaps);
    EXPECT_EQ(gapped->CheckLevel(20, 0, 0), 1);
    EXPECT_EQ(gapped->CheckLevel(4.5f, 0, 1), 1);
    EXPECT_EQ(gapped->GetMaxLevel(), 1);
    // No levels at all: 0.
    auto empty = std::make_unique<CSceneModel>(manager_);
    EXPECT_EQ(empty->CheckLevel(5, 0, 0), 0);
    EXPECT_EQ(empty->GetMaxLevel(), -1);
}

TEST_F(SceneModelTest, AnimationStates) {
    auto model = Loaded();
    const unsigned long arm = model->GetFrameIndex("arm");
    const unsigned long wave = model->GetAnimationIndex("wave");
    ASSERT_EQ(wave, 0u);
    XMath::Matrix local;
    // Paused sets leave every frame untouched.
    model->UpdateMotion(0.5f);
    model->GetFrameLocalMatrix(arm, local);
    EXPECT_EQ(local.m[3][0], 0.0f);
    EXPECT_EQ(model->animationSets[wave]->time, 0.0f);
    // Played, then paused.
    ASSERT_EQ(model->SetAnimation(wave, Animation_Play, 0), 0);
    model->UpdateMotion(0.5f);
    model->GetFrameLocalMatrix(arm, local);
    EXPECT_FLOAT_EQ(local.m[3][0], 5.0f);
    model->SetTimeScale(wave, 0.5f);
    model->UpdateAnimation(wave, 0.5f);
    EXPECT_FLOAT_EQ(model->animationSets[wave]->time, 0.75f);
    ASSERT_EQ(model->SetAnimation(wave, Animation_Pause, 0), 0);
    model->UpdateMotion(0.5f);
    EXPECT_FLOAT_EQ(model->animationSets[wave]->time, 0.75f);
    // Rewind sets the time to 0 and keeps the state.
    ASSERT_EQ(model->SetAnimation(wave, Animation_Rewind, 0), 0);
    EXPECT_EQ(model->animationSets[wave]->time, 0.0f);
    EXPECT_EQ(model->animationSets[wave]->state, AnimationSet::kPaused);
    // SetAnimationTime poses a paused set.
    ASSERT_EQ(model->SetAnimationTime(wave, 0.25f), 0);
    model->GetFrameLocalMatrix(arm, local);
    EXPECT_FLOAT_EQ(local.m[3][0], 2.5f);
    // World matrices follow only with Update.
    XMath::Matrix world;
    model->GetFrameWorldMatrix(arm, world);
    EXPECT_NE(world.m[3][0], 2.5f);
    model->Update();
    model->GetFrameWorldMatrix(arm, world);
    EXPECT_FLOAT_EQ(world.m[3][0], 2.5f);
    // Bad animation indices.
    for (unsigned long bad : {2ul, 0xFFFFFFFFul}) {
        EXPECT_EQ(model->SetAnimation(bad, Animation_Play, 0), kFail);
        EXPECT_EQ(model->SetAnimationTime(bad, 0), kFail);
        EXPECT_EQ(model->UpdateAnimation(bad, 0), kFail);
        EXPECT_EQ(model->SetTimeScale(bad, 0), kFail);
    }
    EXPECT_EQ(model->GetAnimationIndex("idle"), 1u);
    EXPECT_EQ(model->GetAnimationIndex("Idle"), 0xFFFFFFFFu);
}

TEST_F(SceneModelTest, FrameLookupsAndFallbacks) {
    auto model = Loaded();
    EXPECT_EQ(model->GetFrameIndex("root"), 0u);
    EXPECT_EQ(model->GetFrameIndex("arm"), 1u);
    EXPECT_EQ(model->GetFrameIndex("ARM"), 0xFFFFFFFFu);
    EXPECT_EQ(model->GetParentFrameIndex(1), 0u);
    EXPECT_EQ(model->GetParentFrameIndex(0), 0xFFFFFFFFu);
    EXPECT_EQ(model->GetParentFrameIndex(7), 0xFFFFFFFFu);
    model->SetWorldTransform({4, 5, 6}, {0, 0, 0}, {1, 1, 1});
    XMath::Matrix m;
    EXPECT_EQ(model->GetFrameWorldMatrix(9, m), 0xFFFFFFFFu);
    EXPECT_EQ(m.m[3][0], 4.0f);
    EXPECT_EQ(model->GetFrameLocalMatrix(9, m), 0xFFFFFFFFu);
    EXPECT_EQ(m.m[3][0], 0.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    XMath::Matrix moved = m;
    moved.m[3][1] = 7;
    EXPECT_EQ(model->SetFrameLocalMatrix(9, moved), 0xFFFFFFFFu);
    EXPECT_EQ(model->SetFrameLocalMatrix(1, moved), 1u);
    model->GetFrameLocalMatrix(1, m);
    EXPECT_EQ(m.m[3][1], 7.0f);
    model->ResetFrameLocalMatrix();
    model->GetFrameLocalMatrix(1, m);
    EXPECT_EQ(m.m[3][1], 0.0f);
}

TEST_F(SceneModelTest, BoundsKeepTheSmallestNormalAsTheMaximumStart) {
    auto model = Loaded();
    // The detail box spans x 2..3, y -2..-1, z -3..-1: its maximum y and z stay at the start.
    EXPECT_EQ(model->boundingBox.min.x, 2.0f);
    EXPECT_EQ(model->boundingBox.max.x, 3.0f);
    EXPECT_EQ(model->boundingBox.min.y, -2.0f);
    EXPECT_EQ(model->boundingBox.max.y, 1.17549435e-38f);
    EXPECT_EQ(model->boundingBox.max.z, 1.17549435e-38f);
    EXPECT_FLOAT_EQ(model->boundingSphere.center.x, 2.5f);
    // The world matrix's translation does not move the bounds; its scale does.
    model->SetWorldTransform({100, 0, 0}, {0, 0, 0}, {2, 2, 2});
    model->ComputeBoundary();
    EXPECT_EQ(model->boundingBox.min.x, 4.0f);
    EXPECT_EQ(model->boundingBox.max.x, 6.0f);
    EXPECT_EQ(model->worldMatrix.m[3][0], 100.0f);
}

TEST_F(SceneModelTest, CopyStartsAtTheLoadedPose) {
    auto source = Loaded();
    source->SetAnimationTime(0, 1.0f);
    source->SetWorldTransform({1, 2, 3}, {0, 0, 0}, {1, 1, 1});
    source->SetEffect(Effect_Hide, 0);
    CSceneModel copy(manager_);
    ASSERT_EQ(copy.Copy(*source), 0);
    ASSERT_EQ(copy.frames.size(), 2u);
    EXPECT_NE(copy.frames[1], source->frames[1]);
    EXPECT_STREQ(copy.frames[1]->name, "arm");
    EXPECT_EQ(copy.frames[1]->local.m[3][0], 0.0f);
    EXPECT_EQ(source->frames[1]->local.m[3][0], 10.0f);
    EXPECT_EQ(copy.worldMatrix.m[3][0], 0.0f);
    EXPECT_TRUE(copy.IsVisible());
    EXPECT_EQ(copy.fog.farEnd, 100.0f);
    // Its sets are its own, paused at 0 and bound to its frames.
    ASSERT_EQ(copy.animationSets.size(), 2u);
    EXPECT_EQ(copy.animationSets[0]->tracks[0]->target, copy.frames[1]);
    copy.SetAnimationTime(0, 0.5f);
    EXPECT_FLOAT_EQ(copy.frames[1]->local.m[3][0], 5.0f);
    EXPECT_EQ(source->frames[1]->local.m[3][0], 10.0f);
    // Placements share the containers: one more reference each.
    EXPECT_EQ(copy.levels[0][0].mesh, source->levels[0][0].mesh);
    EXPECT_EQ(manager_.GetContainer(copy.levels[0][0].mesh)->refCount, 4u);
    EXPECT_EQ(manager_.GetContainer(copy.detailMeshes[0].mesh)->refCount, 2u);
    // Closing the source leaves the copy whole.
    source->Release();
    source.reset();
    EXPECT_EQ(manager_.GetContainer(copy.levels[0][0].mesh)->refCount, 2u);
    EXPECT_EQ(copy.boundingBox.max.x, 3.0f);
}

TEST_F(SceneModelTest, Fades) {
    const struct {
        const char* name;
        std::vector<std::pair<ModelEffectType, float>> effects;
        std::vector<float> updates;
        float alpha;
        bool hidden;
    } cases[] = {
        {"fade in halfway", {{Effect_FadeIn, 2}}, {0.5f, 0.5f}, 0.5f, false},
        {"fade in done", {{Effect_FadeIn, 1}}, {0.5f, 0.75f}, 1.0f, false},
        {"fade out done hides", {{Effect_FadeOut, 1}}, {0.25f, 0.25f, 0.25f, 0.25f}, 0.0f, true},
        {"fade out quarter", {{Effect_FadeOut, 1}}, {0.25f}, 0.75f, false},
        {"hide", {{Effect_Hide, 0}}, {}, 0.0f, true},
        {"stop shows", {{Effect_Hide, 0}, {Effect_Stop, 0}}, {}, 1.0f, false},
        {"show", {{Effect_Hide, 0}, {Effect_Show, 0}}, {}, 1.0f, false},
        {"none", {{Effect_None, 5}}, {1.0f}, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSceneModel model(manager_);
        for (const auto& [type, duration] : c.effects) EXPECT_EQ(model.SetEffect(type, duration), 0);
        for (float elapsed : c.updates) EXPECT_EQ(model.UpdateEffect(elapsed), 0);
        EXPECT_FLOAT_EQ(model.effectAlpha, c.alpha);
        EXPECT_EQ(model.IsVisible(), !c.hidden);
    }
    // The final colour multiplies the alphas.
    CSceneModel model(manager_);
    model.SetColor({0.5f, 0.25f, 1, 0.5f});
    model.SetDistanceAlpha(0.5f);
    XMath::Color c;
    model.GetFinalColor(c);
    EXPECT_EQ(c.r, 0.5f);
    EXPECT_EQ(c.a, 0.25f);
}

TEST_F(SceneModelTest, HitTestsAndRendering) {
    auto model = Loaded();
    model->Update();
    // The detail box's triangle at x 2..3 is hit from above at distance 5 along -y.
    const XMath::Line down({2.25f, 4, -1.5f}, {0, -1, 0});
    float t = -1;
    EXPECT_TRUE(model->IntersectCollision(down, &t));
    EXPECT_GT(t, 5.0f);
    EXPECT_LT(t, 6.0f);
    const XMath::Line miss({10, 4, -1.5f}, {0, -1, 0});
    t = -1;
    EXPECT_FALSE(model->IntersectCollision(miss, &t));
    EXPECT_EQ(t, -1.0f);
    unsigned long face = 9;
    float u, v;
    EXPECT_TRUE(model->IntersectDetail(0, down, &face, &u, &v, &t));
    EXPECT_FALSE(model->IntersectDetail(2, down, &face, &u, &v, &t));
    EXPECT_FALSE(model->IntersectDetail(-1, down, &face, &u, &v, &t));
    EXPECT_EQ(model->CheckDetailParts(0), 0);
    float d = 0;
    EXPECT_EQ(model->PlaneDistance(XMath::PlaneNormal({0, 1, 0}, {0, 5, 0}), &d), 0);
    EXPECT_FLOAT_EQ(d, 6.0f);
    // Bad levels fail; a hidden model draws nothing and succeeds.
    Camera* camera = scene_.AddCamera("main");
    EXPECT_EQ(model->Render(2, *camera, Priority_0, RenderOperationFlag_None), kFail);
    EXPECT_EQ(model->Render(-1, *camera, Priority_0, RenderOperationFlag_None), kFail);
    model->SetEffect(Effect_Hide, 0);
    EXPECT_EQ(model->Render(2, *camera, Priority_0, RenderOperationFlag_None), 0);
    EXPECT_EQ(model->CheckDetailParts(0), 0);
    auto empty = std::make_unique<CSceneModel>(manager_);
    EXPECT_EQ(empty->CheckDetailParts(0), kFail);
    EXPECT_EQ(empty->PlaneDistance(XMath::PlaneNormal({0, 1, 0}, {0, 5, 0}), &d), 0);
    EXPECT_EQ(d, FLT_MAX);
}

}  // namespace
