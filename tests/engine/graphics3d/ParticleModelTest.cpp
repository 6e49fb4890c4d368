// Particle models: loading, playing and pausing, hiding when done, the shared instance buffer,
// the quads and colours of the particles, local and world space, culling and copies.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "engine/graphics3d/objects/ParticleModel.h"
#include "tests/engine/graphics3d/Results.h"
#include "tests/engine/graphics3d/SpriteFixture.h"

using namespace Farhollow;
using enginetest::kFail;

namespace {

// Three quads (the largest 3 high); animation 0 shows them for 0.1, 0.1, 0.2 once, animation 1
// loops them. `emitter` and `type` are one row each.
std::string ModelTable(const std::string& emitter, const std::string& type, int mode = 1) {
    // In [Mesh] the tens digit of a key is the quad and the last digit the field, so #25=3 belongs
    // to quad 2 and is the largest size. In an animation, key n names the quad of frame n and key
    // 100 + n its duration.
    return "[Description]\nMode=" + std::to_string(mode) +
           "\n[LOD]\nFogFarEnd=80\n[Mesh]\nTex=sprite.bmp\nNum=3\n"
           "#0=0\n#1=0\n#2=0.25\n#3=1\n#4=1\n#5=1\n"
           "#10=0.25\n#11=0\n#12=0.5\n#13=1\n#14=2\n#15=2\n"
           "#20=0.5\n#21=0\n#22=0.75\n#23=1\n#24=0.5\n#25=3\n"
           "[Animation]\nNum=2\n"
           "[Anim_0]\nNum=3\nLoop=0\n#0=0\n#1=1\n#2=2\n#100=0.1\n#101=0.1\n#102=0.2\n"
           "[Anim_1]\nNum=3\nLoop=1\n#0=0\n#1=1\n#2=2\n#100=0.1\n#101=0.1\n#102=0.2\n"
           "[Emitter]\nNum=1\n" + emitter + "[Particle]\nNum=1\n" + type;
}

// One particle a second from (0, 0, 1) towards +z, living `life` seconds.
std::string SectorRow(int worldSpace = 0) {
    // #2 is the interval in seconds and #5 the start distance, while #8 is the point aimed at.
    // With #13 at 1 the particles live in world space and no longer follow the model.
    return "#0=0\n#1=0\n#2=1\n#5=1\n#8=\"0,0,5\"\n#10=1\n#13=" + std::to_string(worldSpace) + "\n";
}
std::string TypeRow(float life = 1, float speed = 0) {
    // #3 is the life and #9 the speed. At the default speed of 0 a particle rests where it was
    // born, so the tests can expect exact places.
    return "#1=0\n#3=" + std::to_string(life) + "\n#9=" + std::to_string(speed) + "\n";
}
// `count` particles at once, in a ring of radius 1 round z.
std::string Ring(int count) {
    // #3=1 makes the first burst come after one second, and #9 is the number of particles in a
    // burst.
    return "#0=1\n#1=0\n#2=0\n#3=1\n#6=1\n#7=\"1,0,0\"\n#8=\"0,0,1\"\n#9=" + std::to_string(count) +
           "\n#13=2\n";
}

class ParticleModelTest : public spritetest::SpriteFixture {
  protected:
    std::unique_ptr<CParticleModel> Loaded(const std::string& text) {
        const std::string path = ProcessTempFile("exhaust.tbl");
        // The stream is a temporary that closes at the end of this statement, so the table is
        // fully written before Load opens it. The file name is the same for each call, and a later
        // call overwrites the table.
        std::ofstream(path, std::ios::binary) << text;
        const std::size_t slash = path.rfind('/');
        auto model = std::make_unique<CParticleModel>(manager_);
        EXPECT_EQ(model->Load((path.substr(0, slash) + "\\" + path.substr(slash + 1)).c_str()), 0);
        return model;
    }
    long Draw(CParticleModel& model) {
        return model.Render(0, *camera_, Priority_1, RenderOperationFlag_None);
    }
    // Models are built on this manager and keep their sprites in it. As a fixture member it
    // outlives the models that the tests hold as locals.
    CDCMgr manager_;
};

TEST_F(ParticleModelTest, LoadsTheDescription) {
    auto model = Loaded(ModelTable(SectorRow(), TypeRow()));
    EXPECT_EQ(model->kind, 2);
    EXPECT_FALSE(model->spriteContainer.IsNull());
    // The size of 3 comes from the last quad, so the maximum is taken over the whole mesh.
    EXPECT_EQ(model->maxSpriteSize, 3.0f);
    EXPECT_EQ(model->fog.farEnd, 80.0f);
    EXPECT_EQ(model->animations.size(), 2u);
    EXPECT_EQ(model->emitters.size(), 1u);
    EXPECT_EQ(model->particleTypes.size(), 1u);
    EXPECT_TRUE(model->stopped);
    // The far end of the fog, 80, is also the drawing limit, and it is inclusive: 80 passes and
    // 80.5 is refused.
    EXPECT_EQ(model->CheckLevel(0, 80, 0), 0);
    EXPECT_EQ(model->CheckLevel(0, 80.5f, 0), -1);
    EXPECT_EQ(model->CheckDetailParts(0), 0);

    auto missing = std::make_unique<CParticleModel>(manager_);
    EXPECT_EQ(missing->Load(ProcessTempFile("absent.tbl").c_str()), kFail);
    std::string noTexture = ModelTable(SectorRow(), TypeRow());
    // The 10 is the length of "sprite.bmp". The rest of the table stays valid, so the failure
    // comes from the texture.
    noTexture.replace(noTexture.find("sprite.bmp"), 10, "nothing.bmp");
    const std::string path = ProcessTempFile("bare.tbl");
    std::ofstream(path, std::ios::binary) << noTexture;
    EXPECT_EQ(missing->Load(path.c_str()), kFail);
}

TEST_F(ParticleModelTest, PlaysPausesAndHidesWhenDone) {
    auto model = Loaded(ModelTable(SectorRow(), TypeRow(1.5f)));
    // Loaded: nothing emitted, nothing drawn.
    model->UpdateMotion(1.0f);
    EXPECT_TRUE(model->particles.empty());
    EXPECT_FALSE(model->IsVisible());  // stopped with no particle: hidden
    EXPECT_EQ(Draw(*model), 0);
    EXPECT_TRUE(AllOperations().empty());

    // A time of 0 plays without an end, whereas the 2 further down stops the emission after two
    // seconds.
    ASSERT_EQ(model->SetAnimation(0, Animation_Play, 0), 0);
    EXPECT_TRUE(model->IsVisible());
    model->UpdateMotion(1.0f);
    ASSERT_EQ(model->particles.size(), 1u);
    EXPECT_EQ(Draw(*model), 0);
    EXPECT_EQ(Operations(Phase_Transparency).size(), 1u);
    ClearQueues();

    // Paused: the particle goes on and the model hides once it dies.
    model->SetAnimation(0, Animation_Pause, 0);
    // The particle was born at the end of the last step with age 0. It is now 1 second old, below
    // its life of 1.5, and the next step takes it to 2 and removes it.
    model->UpdateMotion(1.0f);
    EXPECT_EQ(model->particles.size(), 1u);
    EXPECT_TRUE(model->IsVisible());
    model->UpdateMotion(1.0f);
    EXPECT_TRUE(model->particles.empty());
    EXPECT_FALSE(model->IsVisible());
    // Play again: visible and emitting.
    model->SetAnimation(0, Animation_Play, 0);
    model->UpdateMotion(1.0f);
    EXPECT_EQ(model->particles.size(), 1u);
    // Play with a stop time of 2 seconds.
    model->SetAnimation(0, Animation_Pause, 0);
    // The pause before this call matters: the particle system keeps its running time when it is
    // started while running, and counts from zero when it was stopped.
    model->SetAnimation(0, Animation_Play, 2);
    model->UpdateMotion(1.0f);
    model->UpdateMotion(1.0f);
    EXPECT_TRUE(model->stopped);
}

TEST_F(ParticleModelTest, SharedInstanceBufferGrowsAndIsReused) {
    {
        auto many = Loaded(ModelTable(Ring(250), TypeRow(5)));
        // One loaded model is enough to make the buffer, with room for 200 before anything is
        // drawn.
        EXPECT_EQ(CParticleModel::SharedInstanceRoom(), 200u);
        many->SetAnimation(0, Animation_Play, 0);
        many->UpdateMotion(1.0f);
        ASSERT_EQ(many->particles.size(), 250u);
        Draw(*many);
        EXPECT_EQ(CParticleModel::SharedInstanceRoom(), 250u);
        // Every particle is drawn: 185 in the first batch, 65 in the second.
        const auto ops = AllOperations();
        ASSERT_EQ(ops.size(), 2u);
        // A particle is a quad of two triangles, so 250 particles make 500 primitives over both
        // batches.
        EXPECT_EQ(ops[0]->primitiveCount + ops[1]->primitiveCount, 500u);
        ClearQueues();
        auto few = Loaded(ModelTable(Ring(100), TypeRow(5)));
        few->SetAnimation(0, Animation_Play, 0);
        few->UpdateMotion(1.0f);
        Draw(*few);
        // The second model needs room for just 100, and the buffer keeps the size it grew to. The
        // closing brace then destroys both models, which the check after it depends on.
        EXPECT_EQ(CParticleModel::SharedInstanceRoom(), 250u);
    }
    // Freed with the last particle model.
    EXPECT_EQ(CParticleModel::SharedInstanceRoom(), 0u);
}

TEST_F(ParticleModelTest, QuadsOfParticles) {
    auto model = Loaded(ModelTable(SectorRow(), TypeRow()));
    // The frames end at 0.1, 0.2 and 0.4 seconds. Animation 0 stays on its last quad, so age 5
    // gives quad 2; animation 1 wraps, so 0.55 counts as 0.15 and gives quad 1. An animation index
    // outside the table, -1 or 2, gives quad 0.
    const struct {
        int animation;
        float age;
        uint32_t quad;
    } cases[] = {{0, 0.05f, 0}, {0, 0.15f, 1}, {0, 0.3f, 2}, {0, 5.0f, 2}, {1, 0.45f, 0},
                 {1, 0.55f, 1}, {-1, 0.15f, 0}, {2, 0.15f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.animation << " at " << c.age);
        // QuadOf works on a particle made by hand, so ages can be tested without playing the
        // model.
        CParticle p;
        p.animation = c.animation;
        p.age = c.age;
        EXPECT_EQ(model->QuadOf(p), c.quad);
    }
}

TEST_F(ParticleModelTest, InstanceColoursAndPlaces) {
    for (int worldSpace : {0, 1}) {
        SCOPED_TRACE(worldSpace);
        auto model = Loaded(ModelTable(SectorRow(worldSpace), TypeRow(5)));
        model->SetAnimation(0, Animation_Play, 0);
        model->UpdateMotion(1.0f);
        ASSERT_EQ(model->particles.size(), 1u);
        // The model moves after the particle was born.
        model->SetWorldTransform({3, 0, 0}, {0, 0, 0}, {1, 1, 1});
        // Only the alpha of the model's colour reaches the particles.
        model->SetColor({0.2f, 0.2f, 0.2f, 0.5f});
        Draw(*model);
        const auto ops = Operations(Phase_Transparency);
        ASSERT_EQ(ops.size(), 1u);
        // Half of 255 is 127.5, which becomes 0x80 in the alpha byte. Red, green and blue stay at
        // FF although the model's colour is 0.2.
        EXPECT_EQ(Vertices(*ops[0])[0].color, 0x80FFFFFFu);
        const CDrawContainer* sprite = manager_.GetContainer(model->spriteContainer);
        // The particle was born at (0, 0, 1) before the move. In local space it is carried along
        // to x 3; in world space it stays at x 0.
        EXPECT_EQ(sprite->center.x, worldSpace ? 0.0f : 3.0f);
        EXPECT_EQ(sprite->center.z, 1.0f);
        // Bounds: the box of the particles in the model's space, the sphere grown by 3.
        model->UpdateMotion(0);
        EXPECT_EQ(model->boundingBox.min.z, 1.0f);
        // Seen from a model standing at x 3, the world-space particle at x 0 lies at -3.
        EXPECT_EQ(model->boundingBox.min.x, worldSpace ? -3.0f : 0.0f);
        ClearQueues();
    }
}

TEST_F(ParticleModelTest, CopiesAreStoppedWithTheirOwnSprite) {
    auto source = Loaded(ModelTable(SectorRow(), TypeRow(5)));
    source->SetAnimation(0, Animation_Play, 0);
    source->UpdateMotion(2.0f);
    // The source is now playing, has particles and is hidden, so the checks below show that the
    // copy takes over none of these states.
    source->SetEffect(Effect_Hide, 0);
    CParticleModel copy(manager_);
    ASSERT_EQ(copy.Copy(*source), 0);
    EXPECT_TRUE(copy.particles.empty());
    EXPECT_TRUE(copy.stopped);
    EXPECT_TRUE(copy.IsVisible());
    EXPECT_EQ(copy.kind, 2);
    EXPECT_EQ(copy.maxSpriteSize, 3.0f);
    EXPECT_EQ(copy.animations.size(), 2u);
    ASSERT_FALSE(copy.spriteContainer.IsNull());
    // The sprite must not be shared, or releasing the source would take it from the copy.
    EXPECT_NE(copy.spriteContainer, source->spriteContainer);
    // With the source released and destroyed, the copy must still emit and draw from its own
    // emitters, types and sprite.
    source->Release();
    source.reset();
    copy.SetAnimation(0, Animation_Play, 0);
    copy.UpdateMotion(1.0f);
    EXPECT_EQ(copy.particles.size(), 1u);
    EXPECT_EQ(Draw(copy), 0);
    EXPECT_EQ(AllOperations().size(), 1u);
}

}  // namespace
