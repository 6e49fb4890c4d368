/*
 * Steps the TrailStreak and ShockWave actors by hand with chosen frame times, in a stage world
 * made anew for each test; the world's own update plays no part. A streak is judged by its
 * position, its samples and the line vertices Render adds to the world's overlay list, which is
 * cleared before each drawing. A wave is judged by its strength, its finished flag and the shake
 * it leaves on the active camera.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../support/BattleTestSupport.h"
#include "game/battle/actors/ShockWave.h"
#include "game/battle/actors/TrailStreak.h"
#include "game/battle/world/SlgCamera.h"

namespace kivo::game {
namespace {

class StreakAndWaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
    }
    TrailStreak* MakeStreak(float lifetime, float interval, const Vec3* direction,
                            float speed = 100.0f) {
        const Vec3 at(0, 0, 0);
        ActorSpawnRecord record;
        record.position = &at;
        record.lifetime = lifetime;
        record.speed = speed;
        return TrailStreak::Create(world_.get(), &record, 0xFF80FF40u, interval, direction,
                                   Vec3{0, 1, 0}, 0.3926991f);
    }
    std::unique_ptr<SlgWorld> world_;
};

TEST_F(StreakAndWaveTest, BrightnessPeaksAtAQuarterOfTheLife) {
    struct Case {
        float clock, life;
        uint32_t level;
    } const cases[] = {
        {0.0f, 2.0f, 0},   {0.25f, 2.0f, 127}, {0.5f, 2.0f, 255},  {0.4999f, 2.0f, 254},
        {1.25f, 2.0f, 127}, {2.0f, 2.0f, 0},    {0.25f, 1.0f, 255}, {3.0f, 2.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clock << " of " << c.life);
        EXPECT_EQ(TrailStreak::Brightness(c.clock, c.life), c.level);
    }
}

TEST_F(StreakAndWaveTest, StreakFliesAlongItsDirectionAndDrawsAFadingTail) {
    const Vec3 forward(0, 0, 1);
    TrailStreak* streak = MakeStreak(2.0f, 0.1f, &forward);
    ASSERT_NE(streak, nullptr);
    EXPECT_NEAR(Length(streak->direction), 1.0f, 1e-5f);
    // Within pi/8 of the given direction.
    EXPECT_GE(Dot(streak->direction, forward), std::cos(0.3926991f) - 1e-5f);
    for (int i = 0; i < 5; ++i) streak->Update(0.1f);
    const Vec3 moved = streak->position;
    EXPECT_NEAR(Length(moved), 50.0f, 0.5f);

    world_->overlayLines.clear();
    streak->lifeClock = 0.5f;  // a quarter of its life: full brightness
    streak->Render();
    ASSERT_EQ(world_->overlayLines.size(), 4u);
    EXPECT_EQ(world_->overlayLines[0].colour, 0xFFFFFFFFu);
    // The middle vertex, shared by the two segments, keeps the streak's colour with its alpha cut
    // to a quarter, 0xFF to 0x40.
    EXPECT_EQ(world_->overlayLines[1].colour, 0x4080FF40u);
    EXPECT_EQ(world_->overlayLines[3].colour, 0u);
    // The middle lies a third of the way to the sample three intervals old.
    const Vec3 tail = streak->samples[(streak->sampleIndex + 1) & 3u];
    EXPECT_NEAR(world_->overlayLines[1].z, moved.z + (tail.z - moved.z) / 3.0f, 1e-3f);
    EXPECT_LT(tail.z, moved.z);

    // No lifetime worth drawing: nothing.
    TrailStreak* brief = MakeStreak(0.01f, 0.1f, nullptr);
    ASSERT_NE(brief, nullptr);
    world_->overlayLines.clear();
    brief->Render();
    EXPECT_TRUE(world_->overlayLines.empty());
}

TEST_F(StreakAndWaveTest, StreakWithoutDirectionOrIntervalStillMoves) {
    TrailStreak* streak = MakeStreak(2.0f, 0.0f, nullptr);
    ASSERT_NE(streak, nullptr);
    EXPECT_NEAR(Length(streak->direction), 1.0f, 1e-5f);
    const uint32_t index = streak->sampleIndex;
    streak->Update(0.1f);  // one sample, no endless loop
    EXPECT_EQ(streak->sampleIndex, (index + 1) & 3u);
    EXPECT_NEAR(Length(streak->position), 10.0f, 0.1f);
}

// From 20 up the amplitude is a twentieth of the strength: 300 gives 15. Below 20 it is 0, where
// the division alone would give 0.95 for 19.
TEST_F(StreakAndWaveTest, ShakeAmplitudeFallsWithStrength) {
    struct Case {
        float strength, amplitude;
    } const cases[] = {{500.0f, 25.0f}, {19.0f, 0.0f}, {20.0f, 1.0f}, {300.0f, 15.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        EXPECT_FLOAT_EQ(ShockWave::ShakeAmplitude(c.strength), c.amplitude);
    }
}

TEST_F(StreakAndWaveTest, WaveShakesTheCameraOnceItsFrontArrives) {
    const Vec3 eye(0, 0, 1000);
    const Vec3 target(0, 0, 0);
    SlgCameraRecord record{world_.get(), &eye, &target};
    std::unique_ptr<SlgCamera> camera(new SlgCamera(record, 0.7853982f));
    world_->activeCamera = camera.get();

    struct Case {
        const char* name;
        float strength;
        float shake;  // 0: finished without shaking
    } const cases[] = {{"strong", 10000.0f, 25.0f}, {"weak", 20.0f, 0.0f}};
    // Strength 10000 still shakes by only 25, so the amplitude is capped. Strength 20 would give 1
    // at the start, but it decays on the way and is too weak on arrival.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the strong case's 25 would still be on the camera when the weak case
        // expects 0.
        camera->StopShake();
        ShockWave* wave = ShockWave::Create(world_.get(), Vec3{0, 0, 0}, 7000.0f, c.strength);
        ASSERT_NE(wave, nullptr);
        wave->Update(0.1f);  // radius 700: short of the eye
        EXPECT_EQ(wave->finished, 0u);
        // Paused frames grow nothing and wait.
        wave->radius = 2000.0f;
        // The front is already past the eye at distance 1000, so only the zero frame time holds
        // the wave back.
        wave->Update(0.0f);
        EXPECT_EQ(wave->finished, 0u);
        wave->Update(0.01f);
        EXPECT_EQ(wave->finished, 1u);
        EXPECT_EQ(camera->shakeAmplitude, c.shake);
        delete wave;
    }
    // The camera dies with this function, before the world does, so the world must not keep
    // pointing at it.
    world_->activeCamera = nullptr;
}

TEST_F(StreakAndWaveTest, WaveDecaysAndFinishesBeforeArriving) {
    ShockWave* wave = ShockWave::Create(world_.get(), Vec3{0, 0, 0}, 10.0f, 100.0f);
    ASSERT_NE(wave, nullptr);
    int frames = 0;
    while (wave->finished == 0 && frames < 1000) {
        wave->Update(0.05f);
        ++frames;
    }
    EXPECT_EQ(wave->finished, 1u);
    EXPECT_LT(wave->strength, 1.0f);
    // Each 0.05 s step leaves about 0.9 of the strength: 100 x 0.9^44 is 0.97, the first value
    // below 1.
    EXPECT_NEAR(frames, 44, 1);
    EXPECT_EQ(wave->age, 0.0f);
}

}  // namespace
}  // namespace kivo::game
