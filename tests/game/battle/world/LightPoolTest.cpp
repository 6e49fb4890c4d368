// The world's light pool on a real engine core: the 256 pooled lights, keys and generations,
// what a new light is set to, timed lights with their ramp, and the release.
#include <gtest/gtest.h>

#include <memory>

#include "engine/graphics3d/core/Core.h"
#include "support/BattleTestSupport.h"

namespace kivo::game {
namespace {

// The world is declared after the core, so it is destroyed first, while the engine core that its
// lights were made in still exists.
class LightPool : public ::testing::Test {
  protected:
    void SetUp() override {
        core = std::make_unique<Farhollow::Core>();
        world = test::MakeStageWorld();
        ASSERT_NE(world, nullptr);
        // The counter has to be set before the pool is made, because the keys are numbered on from
        // it: starting at 1, the first light gets number 2. A counter of 0 would leave the pool
        // empty.
        world->SetLightCounter(1);
        world->InitLightPool();
    }
    float Range(const char* name) {
        // The -1 shows up in the comparison if the engine leaves the range unwritten. The name
        // must belong to an existing light, as the pointer is used without a check.
        float r = -1.0f;
        core->GetLight(name)->GetRange(r);
        return r;
    }

    std::unique_ptr<Farhollow::Core> core;
    std::unique_ptr<SlgWorld> world;
    const Vec3 here{10, 20, 30};
};

TEST_F(LightPool, HoldsTwoHundredFiftySixInactivePointLights) {
    EXPECT_EQ(world->FreeLights().size(), 256u);
    EXPECT_TRUE(world->ActiveLights().empty());
    // A key holds the generation in its high 16 bits and the light's number in the low 16. Numbers
    // 2 to 0x101 (257) make 256 lights, and the container is ordered by key, so its two ends are
    // the smallest and largest.
    EXPECT_EQ(world->FreeLights().begin()->first, 0x10002u);
    EXPECT_EQ(world->FreeLights().rbegin()->first, 0x10101u);
    // An engine name is "p" plus the number in hex without padding. The four names cover both ends
    // of the pool and the step from two digits to three.
    for (const char* name : {"p2", "pff", "p100", "p101"}) {
        SCOPED_TRACE(name);
        Farhollow::Light* light = core->GetLight(name);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetType(), Farhollow::LightType_Point);
        EXPECT_FALSE(light->IsActive());
        float attenuation = 0.0f;
        light->GetAttenuation(attenuation);
        EXPECT_EQ(attenuation, 1.0f);
    }
    EXPECT_EQ(core->GetLight("p102"), nullptr);
    EXPECT_EQ(core->GetLight("p1"), nullptr);
}

TEST_F(LightPool, ANewLightTakesItsColoursRangeAndPlace) {
    // Colours are packed as alpha, red, green, blue from the top byte down: 0xFF8000FF has red
    // 0x80 = 128, green 0 and blue 255, which the engine holds as fractions of 255.
    const uint32_t key = world->CreateLight(&here, 200.0f, 7.0f, 0xFF8000FFu, 0xFFFFFFFFu);
    // Pooled lights were made under generation 1; handing one out takes the next.
    ASSERT_EQ(key, 0x20002u);
    Farhollow::Light* light = core->GetLight("p2");
    EXPECT_TRUE(light->IsActive());
    XMath::Color diffuse{}, specular{};
    light->GetDiffuseColor(diffuse);
    light->GetSpecularColor(specular);
    EXPECT_FLOAT_EQ(diffuse.r, 128.0f / 255.0f);
    EXPECT_EQ(diffuse.g, 0.0f);
    EXPECT_FLOAT_EQ(diffuse.b, 1.0f);
    EXPECT_FLOAT_EQ(specular.g, 1.0f);
    float attenuation = 0.0f;
    light->GetAttenuation(attenuation);
    // The attenuation follows from the range: 4 / (200 x 200) = 0.0001, in place of the 1.0 an
    // idle pooled light has.
    EXPECT_FLOAT_EQ(attenuation, 4.0f / 40000.0f);
    EXPECT_EQ(Range("p2"), 200.0f);
    XMath::Vector3 p{};
    light->GetPosition(p);
    EXPECT_EQ(p.z, 30.0f);

    const Vec3 there(1, 2, 3);
    EXPECT_EQ(world->UpdateLight(key, &there, 50.0f, 0xFF00FF00u), 1u);
    light->GetDiffuseColor(diffuse);
    EXPECT_FLOAT_EQ(diffuse.g, 1.0f);
    EXPECT_EQ(Range("p2"), 50.0f);
    EXPECT_EQ(world->SetLightRange(key, &there, 75.0f), 1u);
    EXPECT_EQ(Range("p2"), 75.0f);
    EXPECT_EQ(world->SetLightRange(0x10003u, &there, 75.0f), 0u);  // pooled, not handed out
}

TEST_F(LightPool, AReusedKeyCarriesANewGeneration) {
    // The smallest free key goes out first: with the whole pool in use, a light given back is
    // the next one handed out.
    uint32_t first = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t key = world->CreateLight(&here, 100.0f, 1.0f, 0, 0);
        if (i == 0) first = key;
    }
    world->DestroyLight(first);
    EXPECT_FALSE(core->GetLight("p2")->IsActive());
    // A second release of the same key must not put the light into the pool twice, or two callers
    // could be given one engine light. The unknown key below must add nothing either, so the pool
    // ends with one entry.
    world->DestroyLight(first);  // no longer active: ignored
    world->DestroyLight(0x12345u);
    EXPECT_EQ(world->FreeLights().size(), 1u);
    const uint32_t again = world->CreateLight(&here, 100.0f, 1.0f, 0, 0);
    // The number stays, so the same engine light p2 is used again, while the generation goes up by
    // one: 0x20002 becomes 0x30002. That is how a stale key is told from the current one.
    EXPECT_EQ(again & 0xFFFF, first & 0xFFFF);
    EXPECT_EQ(again >> 16, (first >> 16) + 1);
    EXPECT_EQ(world->SetLightRange(first, &here, 5.0f), 0u);  // the old key names nothing
    EXPECT_EQ(world->SetLightRange(again, &here, 5.0f), 1u);
    EXPECT_TRUE(core->GetLight("p2")->IsActive());
}

TEST_F(LightPool, WithThePoolInUseTheNextLightIsP102) {
    for (uint32_t i = 0; i < 256; ++i) ASSERT_NE(world->CreateLight(&here, 10.0f, 1.0f, 0, 0), 0u);
    EXPECT_TRUE(world->FreeLights().empty());
    const uint32_t key = world->CreateLight(&here, 10.0f, 1.0f, 0, 0);
    // With no free key left, a light is made on demand. The counter stood at 0x101 after the pool
    // was filled, so the new number is 0x102, and being new it carries generation 1.
    EXPECT_EQ(key, 0x10102u);
    ASSERT_NE(core->GetLight("p102"), nullptr);
    EXPECT_TRUE(core->GetLight("p102")->IsActive());
}

TEST_F(LightPool, TimedLightsRiseHoldFallAndReturnToThePool) {
    // The fields are key, range, red, green, blue in thousandths, then the end of the rise, of the
    // hold and of the whole light in milliseconds.
    ASSERT_EQ(world->AddLightTemplate("7,800,1000,500,0,100,300,900"), 1u);
    ASSERT_EQ(world->AddLightTemplate("7,5,5,5,5,5,5,5"), 1u);  // the first entry of a key stays
    const uint32_t key = world->SpawnTimedLight(7, &here);
    ASSERT_NE(key, 0u);
    EXPECT_EQ(world->SpawnTimedLight(8, &here), 0u);  // no such template
    XMath::Color diffuse{};
    core->GetLight("p2")->GetDiffuseColor(diffuse);
    // 1000 x 0.255f falls just short of 255 and is cut to 254; 500 gives 127.5, cut to 127.
    EXPECT_FLOAT_EQ(diffuse.r, 254.0f / 255.0f);
    EXPECT_FLOAT_EQ(diffuse.g, 127.0f / 255.0f);
    EXPECT_EQ(diffuse.b, 0.0f);

    // (time reached, range expected) in steps of 50 ms.
    const struct {
        float time;
        float range;
    } ramp[] = {{0.05f, 400}, {0.1f, 800}, {0.2f, 800}, {0.3f, 800}, {0.45f, 600},
                {0.6f, 400},  {0.75f, 200}, {0.85f, 66.7f}};
    float t = 0.0f;
    const Vec3 moved(-5, 0, 0);
    world->MoveTimedLight(key, &moved);
    // The range is 800 times the ramp's level. It rises over 0.1 s, so 0.05 s gives 400; it falls
    // from 0.3 to 0.9 s, so 0.45 s gives 800 x 0.45 / 0.6 = 600 and 0.85 s gives 800 x 0.05 / 0.6
    // = 66.7.
    for (const auto& r : ramp) {
        SCOPED_TRACE(r.time);
        // Repeated sums of 0.05f drift slightly from the listed times. The 1 ms margin keeps that
        // drift from adding a whole extra step.
        while (t < r.time - 0.001f) {
            world->UpdateTimedLights(0.05f);
            t += 0.05f;
        }
        EXPECT_NEAR(Range("p2"), r.range, 1.0f);
        ASSERT_EQ(world->TimedLights().count(key), 1u);
    }
    XMath::Vector3 p{};
    core->GetLight("p2")->GetPosition(p);
    EXPECT_EQ(p.x, -5.0f);
    world->UpdateTimedLights(0.1f);  // 0.95 s: past the end
    EXPECT_TRUE(world->TimedLights().empty());
    EXPECT_TRUE(world->ActiveLights().empty());
    EXPECT_FALSE(core->GetLight("p2")->IsActive());
}

TEST_F(LightPool, DisabledLightsDoNothing) {
    auto off = test::MakeStageWorld();
    // A counter of 0 switches the lights off: no pool is made, and the calls below return 0
    // instead of failing.
    off->SetLightCounter(0);
    off->InitLightPool();
    EXPECT_TRUE(off->FreeLights().empty());
    EXPECT_EQ(off->CreateLight(&here, 10.0f, 1.0f, 0, 0), 0u);
    EXPECT_EQ(off->AddLightTemplate("1,2,3,4,5,6,7,8"), 0u);
    EXPECT_EQ(off->SpawnTimedLight(1, &here), 0u);
    EXPECT_EQ(off->SetLightRange(0x10002u, &here, 1.0f), 0u);
}

// An actor that asks for a light when it is deleted, as bursting pieces do.
class LightingActor : public test::ProbeActor {
  public:
    static LightingActor* Create(SlgWorld* world) {
        const Vec3 origin(0, 0, 0);
        ActorSpawnRecord record;
        record.position = &origin;
        record.lifetime = -1.0f;
        return CreateRegistered<LightingActor>(world, uint8_t{0x30}, &record);
    }
    LightingActor(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record)
        : ProbeActor(owner, kindCode, record) {}
    ~LightingActor() override {
        const Vec3 origin(0, 0, 0);
        // This runs in the middle of the stage release, so the world has to refuse the request
        // itself. The results go to static fields because the object is gone when the test reads
        // them.
        key = world->CreateLight(&origin, 10.0f, 1.0f, 0, 0);
        asked = true;
    }
    // Starts as a value no refused call returns, so a 0 seen later must have come from
    // CreateLight.
    static inline uint32_t key = 0xFFFFFFFF;
    static inline bool asked = false;
};

TEST_F(LightPool, TheStageReleaseDestroysEveryLightAndHandsOutNoMore) {
    world->CreateLight(&here, 10.0f, 1.0f, 0, 0);
    world->AddLightTemplate("7,800,1000,500,0,100,300,900");
    world->SpawnTimedLight(7, &here);
    ASSERT_NE(LightingActor::Create(world.get()), nullptr);
    world->ReleaseStage(0);
    EXPECT_TRUE(LightingActor::asked);
    EXPECT_EQ(LightingActor::key, 0u);
    EXPECT_TRUE(world->FreeLights().empty());
    EXPECT_TRUE(world->ActiveLights().empty());
    EXPECT_TRUE(world->TimedLights().empty());
    // p2 and p3 had been handed out and p101 was still idle; the engine must have lost both sorts.
    for (const char* name : {"p2", "p3", "p101"}) EXPECT_EQ(core->GetLight(name), nullptr);
    EXPECT_EQ(world->CreateLight(&here, 10.0f, 1.0f, 0, 0), 0u);
    // 1 plus the 256 pooled lights. If the release put the counter back to 0, the next
    // InitLightPool would make no lights.
    EXPECT_EQ(world->lightCounter, 257u);  // kept

    world->InitLightPool();  // a new stage's pool hands out lights again
    EXPECT_EQ(world->FreeLights().size(), 256u);
    EXPECT_NE(world->CreateLight(&here, 10.0f, 1.0f, 0, 0), 0u);
}

TEST_F(LightPool, TheWorldUpdateAdvancesTimedLights) {
    test::MakeUnit(world.get(), 0x40, 1);  // keeps the battle from ending
    world->AddLightTemplate("7,800,1000,500,0,100,300,900");
    const uint32_t key = world->SpawnTimedLight(7, &here);
    // 0.16 s is well short of the template's 0.9 s, so the light must still be listed afterwards.
    world->Update(0.16f);
    ASSERT_EQ(world->TimedLights().count(key), 1u);
    EXPECT_GT(world->TimedLights().at(key).elapsed, 0.0f);
    EXPECT_GT(Range("p2"), 0.0f);
}

}  // namespace
}  // namespace kivo::game
