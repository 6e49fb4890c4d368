// Billboards: descriptions, the flip-book timing, fades, visibility, culling, drawing and copies.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <fstream>
#include <memory>

#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/objects/Billboard.h"
#include "tests/engine/graphics3d/Results.h"
#include "tests/engine/graphics3d/SpriteFixture.h"

using namespace Farhollow;
using enginetest::kFail;
using spritetest::At;

namespace {

// Three quads; animation 0 plays them for 0.25, 0.25 and 0.5 once, animation 1 loops them.
const char kDescription[] = R"([Billboard]
[Description]
Mode=2
[LOD]
FogFarBegin=50
FogFarEnd=100.5
[Mesh]
Tex=sprite.bmp
Num=3
#0=0
#1=0
#2=0.25
#3=1
#4=2
#5=1
#10=0.25
#11=0
#12=0.5
#13=1
#14=2
#15=1
#20=0.5
#21=0
#22=1
#23=1
#24=2
#25=1
[Animation]
Num=3
[Anim_0]
Num=3
Loop=0
#0=0
#1=1
#2=2
#100=0.25
#101=0.25
#102=0.5
[Anim_1]
Num=3
Loop=1
#0=0
#1=1
#2=2
#100=0.25
#101=0.25
#102=0.5
)";

class BillboardTest : public spritetest::SpriteFixture {
  protected:
    // The description written beside the texture; opened by a '\' path so that its folder is
    // the prefix of the texture name.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = ProcessTempFile(name);
        std::ofstream(path, std::ios::binary) << text;
        const std::size_t slash = path.rfind('/');
        return path.substr(0, slash) + "\\" + path.substr(slash + 1);
    }
    std::unique_ptr<CMBillboard> Loaded(const std::string& text = kDescription) {
        auto b = std::make_unique<CMBillboard>(manager_);
        EXPECT_EQ(b->Load(Write("spark.tbl", text).c_str()), 0);
        return b;
    }
    CDCMgr manager_;
};

TEST_F(BillboardTest, LoadsTheDescription) {
    auto b = Loaded();
    ASSERT_FALSE(b->sprite.IsNull());
    EXPECT_EQ(b->kind, 1);
    EXPECT_EQ(b->fog.farBegin, 50.0f);
    EXPECT_EQ(b->fog.farEnd, 100.5f);
    EXPECT_EQ(b->fog.near, 0.0f);
    ASSERT_EQ(b->animations.size(), 3u);
    EXPECT_FALSE(b->animations[0].loop);
    EXPECT_TRUE(b->animations[1].loop);
    ASSERT_EQ(b->animations[0].keys.size(), 3u);
    EXPECT_EQ(b->animations[0].keys[2].endTime, 1.0f);
    EXPECT_TRUE(b->animations[2].keys.empty());  // no "Anim_2" section
    auto* sprite = static_cast<CSpriteContainer*>(manager_.GetContainer(b->sprite));
    ASSERT_EQ(sprite->quads.size(), 3u);
    EXPECT_EQ(sprite->GetMaterials()->GetTechniqueName(), "Billboard_Additive");
    // Bounds: the 2 x 1 box in the quad's own space, the sphere round its middle.
    EXPECT_EQ(b->boundingBox.min.x, -1.0f);
    EXPECT_EQ(b->boundingBox.max.y, 0.5f);
    EXPECT_FLOAT_EQ(b->boundingSphere.radius, std::sqrt(1.25f));
    EXPECT_TRUE(b->IsVisible());

    // Without "LOD" nothing is culled; "Animation" with "Num" 0 gives no animations.
    auto plain = Loaded("[Billboard]\n[Mesh]\nTex=sprite.bmp\nNum=1\n#4=1\n#5=1\n[Animation]\nNum=0\n");
    EXPECT_EQ(plain->fog.farEnd, FLT_MAX);
    EXPECT_TRUE(plain->animations.empty());
    EXPECT_EQ(plain->CheckLevel(0, 1e30f, 0), 0);
    EXPECT_EQ(plain->CurrentQuad(), 0u);

    // A missing texture still loads, with no sprite; a missing file does not.
    auto bare = Loaded("[Billboard]\n[Mesh]\nTex=none.bmp\nNum=1\n");
    EXPECT_TRUE(bare->sprite.IsNull());
    EXPECT_EQ(bare->Render(0, *camera_, Priority_1, RenderOperationFlag_None), 0);
    auto missing = std::make_unique<CMBillboard>(manager_);
    EXPECT_EQ(missing->Load(ProcessTempFile("absent.tbl").c_str()), kFail);
    // The earlier binary table forms are refused without an exception leaving the engine.
    EXPECT_EQ(missing->Load(Write("old.tbl", std::string("IDX2\0\0\0\0", 8)).c_str()), kFail);
}

TEST_F(BillboardTest, FlipBookTiming) {
    auto b = Loaded();
    const struct {
        unsigned long animation;
        float time;
        uint32_t quad;
    } cases[] = {
        {0, 0.0f, 0},   {0, 0.25f, 0},  {0, 0.375f, 1}, {0, 0.75f, 2},
        {0, 1.0f, 2},   {0, 1.125f, 2}, {0, 7.0f, 2},   {1, 0.375f, 1},
        {1, 1.0f, 0},   {1, 1.125f, 0}, {1, 1.375f, 1}, {2, 0.5f, 0},
        {9, 0.5f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.animation << " at " << c.time);
        ASSERT_EQ(b->SetAnimation(c.animation, Animation_Play, 0), 0);
        b->UpdateMotion(c.time);
        EXPECT_EQ(b->CurrentQuad(), c.quad);
    }
    // Rewind restarts the current animation; Pause does nothing.
    b->SetAnimation(0, Animation_Play, 0);
    b->UpdateMotion(0.375f);
    b->SetAnimation(1, Animation_Pause, 0);
    EXPECT_EQ(b->currentAnimation, 0u);
    b->SetAnimation(1, Animation_Rewind, 0);
    EXPECT_EQ(b->animationTime, 0.0f);
    EXPECT_EQ(b->currentAnimation, 0u);
}

TEST_F(BillboardTest, FadesAndVisibility) {
    auto b = Loaded();
    // A fade-out of 1 over four steps of 0.25 ends at alpha 0; the next visibility update hides.
    ASSERT_EQ(b->SetEffect(Effect_FadeOut, 1.0f), 0);
    EXPECT_EQ(b->effectAlpha, 1.0f);
    const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f};
    for (float alpha : expected) {
        b->UpdateEffect(0.25f);
        EXPECT_EQ(b->effectAlpha, alpha);
    }
    EXPECT_EQ(b->effectType, Effect_None);
    EXPECT_TRUE(b->IsVisible());
    b->UpdateVisibility();
    EXPECT_FALSE(b->IsVisible());
    // Effect_Stop restores the alpha and leaves the hidden flag; Play shows it.
    b->SetEffect(Effect_Stop, 0);
    EXPECT_EQ(b->effectAlpha, 1.0f);
    EXPECT_FALSE(b->IsVisible());
    b->SetAnimation(0, Animation_Play, 0);
    EXPECT_TRUE(b->IsVisible());
    b->SetEffect(Effect_Hide, 0);
    EXPECT_FALSE(b->IsVisible());
    b->SetEffect(Effect_Show, 0);
    EXPECT_TRUE(b->IsVisible());
    // Fade-in: from the next update.
    b->SetEffect(Effect_FadeIn, 2.0f);
    b->UpdateEffect(0.5f);
    EXPECT_EQ(b->effectAlpha, 0.25f);
    b->UpdateEffect(2.0f);
    EXPECT_EQ(b->effectAlpha, 1.0f);

    // Colour alpha 1, effect alpha 0.5, distance alpha 0: hidden, until the distance alpha rises.
    b->effectAlpha = 0.5f;
    b->SetDistanceAlpha(0);
    b->UpdateVisibility();
    EXPECT_FALSE(b->IsVisible());
    b->SetDistanceAlpha(1);
    b->UpdateVisibility();
    EXPECT_TRUE(b->IsVisible());
    XMath::Color c;
    b->SetColor({0.25f, 0.5f, 1, 0.5f});
    b->GetFinalColor(c);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.a, 0.25f);
}

TEST_F(BillboardTest, CullingAndDrawing) {
    auto b = Loaded();
    EXPECT_EQ(b->CheckLevel(5, 100.5f, 3), 0);
    EXPECT_EQ(b->CheckLevel(5, 100.6f, 0), -1);
    // One instance of the current quad at the world matrix, in the additive phase.
    b->SetWorldTransform({1, 2, 3}, {0, 0, 0}, {2, 2, 2});
    EXPECT_EQ(b->worldMatrix.m[0][0], 2.0f);
    EXPECT_EQ(b->worldMatrix.m[3][3], 1.0f);
    EXPECT_EQ(b->worldMatrix.m[3][1], 2.0f);
    b->SetAnimation(0, Animation_Play, 0);
    b->UpdateMotion(0.375f);
    EXPECT_EQ(b->Render(0, *camera_, Priority_1, RenderOperationFlag_None), 0);
    const auto ops = Operations(Phase_AdditiveTransparency);
    ASSERT_EQ(ops.size(), 1u);
    const SpriteScreenVertex* v = Vertices(*ops[0]);
    EXPECT_EQ(v[0].u, 0.25f);  // quad 1's u0
    EXPECT_EQ(v[1].u, 0.5f);
    auto* sprite = manager_.GetContainer(b->sprite);
    EXPECT_EQ(sprite->center.x, 1.0f);
    EXPECT_EQ(sprite->center.z, 3.0f);
    ClearQueues();
    // Hidden: nothing queued.
    b->SetEffect(Effect_Hide, 0);
    EXPECT_EQ(b->Render(0, *camera_, Priority_1, RenderOperationFlag_None), 0);
    EXPECT_TRUE(AllOperations().empty());
}

TEST_F(BillboardTest, CopiesShareNothing) {
    auto source = Loaded();
    source->SetAnimation(1, Animation_Play, 0);
    source->UpdateMotion(0.4f);
    source->SetEffect(Effect_Hide, 0);
    CMBillboard copy(manager_);
    ASSERT_EQ(copy.Copy(*source), 0);
    EXPECT_TRUE(copy.IsVisible());
    EXPECT_EQ(copy.currentAnimation, 0u);
    EXPECT_EQ(copy.animationTime, 0.0f);
    EXPECT_EQ(copy.animations.size(), 3u);
    EXPECT_EQ(copy.fog.farEnd, 100.5f);
    ASSERT_FALSE(copy.sprite.IsNull());
    EXPECT_NE(copy.sprite, source->sprite);
    Material opaque;
    opaque.SetBlendMode(Blend_Transparency);
    manager_.SetMaterial(copy.sprite, opaque);
    EXPECT_EQ(manager_.GetContainer(source->sprite)->GetMaterials()->GetTechniqueName(),
              "Billboard_Additive");
    source->Release();
    source.reset();
    EXPECT_EQ(copy.boundingBox.max.x, 1.0f);
    EXPECT_NE(manager_.GetContainer(copy.sprite), nullptr);
}

TEST(ModelDescriptionTest, DecimalsReadInTheCLocale) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"100.5", 100.5}, {" -2.25e1x", -22.5}, {"abc", 0}, {"", 0}, {nullptr, 0}};
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A locale whose decimal separator is a comma, when the system has one.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(ParseDecimal(c.text), c.value);
    }
    std::setlocale(LC_ALL, previous.c_str());
    if (!comma) GTEST_SKIP() << "no comma-decimal locale installed";
}

}  // namespace
