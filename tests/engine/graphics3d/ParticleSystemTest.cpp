// The particle system: determinism, burst timing and ages, the three emitters' geometry, the
// draws a sector burst takes, starting and stopping, opacity, bounds and refused rows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

#include "engine/graphics3d/objects/ParticleSystem.h"
#include "tests/engine/graphics3d/RenderFixture.h"
#include "tests/engine/graphics3d/Results.h"

using namespace Farhollow;
using enginetest::kFail;

namespace {

std::string WriteTable(const std::string& name, const std::string& text) {
    const std::string path = ProcessTempFile(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// One emitter row and one particle-type row.
std::string Description(const std::string& emitterRow, const std::string& typeRow) {
    return "[Particle]\nNum=1\n" + typeRow + "[Emitter]\nNum=1\n" + emitterRow;
}

// A type: long life, no ranges, the given speed.
std::string Type(float speed = 0, float fadeIn = 0, float life = 100, float fadeOut = 0) {
    return "#1=0\n#2=" + std::to_string(fadeIn) + "\n#3=" + std::to_string(life) + "\n#5=" +
           std::to_string(fadeOut) + "\n#9=" + std::to_string(speed) + "\n";
}

// A sector emitter firing every `interval` seconds straight along +z from the origin.
std::string Sector(float interval, float pitchDegrees = 0, float yawDegrees = 0,
                   int worldSpace = 0) {
    return "#0=0\n#1=0\n#2=" + std::to_string(interval) + "\n#4=0\n#5=1\n#6=" +
           std::to_string(pitchDegrees) + "\n#7=" + std::to_string(yawDegrees) +
           "\n#8=\"0,0,5\"\n#9=0\n#10=1\n#13=" + std::to_string(worldSpace) + "\n";
}

TEST(ParticleSystemTest, TwoLoadsGiveIdenticalParticles) {
    const std::string path = WriteTable(
        "same.tbl", Description(Sector(0.05f, 40, 90), "#1=0\n#3=1\n#4=0.5\n#6=0.2\n#9=3\n#10=2\n#11=1\n#12=1\n"));
    std::vector<std::vector<float>> runs;
    for (int run = 0; run < 2; ++run) {
        CParticleSystem system;
        ASSERT_EQ(system.Load(path.c_str()), 0);
        system.Start(0);
        for (int step = 0; step < 20; ++step) system.Update(1.0f / 30, IdentityMatrix());
        std::vector<float> state;
        for (const CParticle* p : system.particles)
            state.insert(state.end(), {p->position.x, p->position.y, p->position.z, p->age,
                                       p->life, p->fadeOut, p->angle});
        runs.push_back(state);
    }
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(ParticleSystemTest, BurstsGetTheirAgesAndTheRestStays) {
    CParticleSystem system;
    ASSERT_EQ(system.Load(WriteTable("ages.tbl", Description(Sector(0.1f), Type())).c_str()), 0);
    system.Start(0);
    system.Update(0.25f, IdentityMatrix());
    ASSERT_EQ(system.particles.size(), 2u);
    EXPECT_NEAR(system.particles[0]->age, 0.15f, 1e-6f);
    EXPECT_NEAR(system.particles[1]->age, 0.05f, 1e-6f);
    EXPECT_NEAR(system.emitters[0]->accumulator, 0.05f, 1e-6f);
}

TEST(ParticleSystemTest, SectorBurstFollowsTheSharedGenerator) {
    // pitch range 30 degrees, yaw range 60, start distance 2 + r x 4; aim 5 + r x 10 at
    // pitch r x 20, yaw r x 10, offset (1, 2, 3).
    const std::string emitter =
        "#0=0\n#1=0\n#2=1\n#4=4\n#5=2\n#6=30\n#7=60\n#8=\"1,2,3\"\n#9=10\n#10=5\n#11=20\n#12=10\n#13=0\n";
    const std::string type = "#1=0\n#2=0\n#3=8\n#4=2\n#5=1\n#6=0.5\n#9=1\n#10=0\n#11=0\n#12=0\n";
    CParticleSystem system;
    ASSERT_EQ(system.Load(WriteTable("sector.tbl", Description(emitter, type)).c_str()), 0);
    system.Start(0);
    system.Update(1.0f, IdentityMatrix());
    ASSERT_EQ(system.particles.size(), 1u);
    const CParticle& p = *system.particles[0];

    std::mt19937 g(31486);
    double r[12];
    for (double& v : r) v = g() / 4294967296.0;
    const double deg = 0.017453292;
    // (0, 0, d) turned by pitch p about x, then yaw y about y: d (cos p sin y, -sin p, cos p cos y).
    const auto turn = [](double pitch, double yaw, double d) {
        return std::array<double, 3>{d * std::cos(pitch) * std::sin(yaw), -d * std::sin(pitch),
                                     d * std::cos(pitch) * std::cos(yaw)};
    };
    const auto a = turn(r[0] * 30 * deg, r[1] * 60 * deg, r[2] * 4 + 2);
    auto b = turn(r[3] * 20 * deg, r[4] * 10 * deg, r[5] * 10 + 5);
    b = {b[0] + 1, b[1] + 2, b[2] + 3};
    EXPECT_NEAR(p.position.x, a[0], 1e-5);
    EXPECT_NEAR(p.position.y, a[1], 1e-5);
    EXPECT_NEAR(p.position.z, a[2], 1e-5);
    EXPECT_NEAR(p.life, r[6] * 2 - 1 + 8, 1e-5);
    EXPECT_NEAR(p.fadeOut, r[7] * 0.5 - 0.25 + 1, 1e-5);
    // Speed 1 along the unit direction from a to b; r[8] and r[9] went to speed and acceleration.
    const double length = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    EXPECT_NEAR(p.velocity.x, (b[0] - a[0]) / length, 1e-5);
    EXPECT_NEAR(p.velocity.z, (b[2] - a[2]) / length, 1e-5);
    EXPECT_NEAR(p.angle, (r[10] + r[11]) * 3.14159265358979, 1e-5);
    // The burst took exactly twelve draws.
    EXPECT_EQ(SharedRandom()(), g());
}

TEST(ParticleSystemTest, RingPlacesItsParticlesAroundTheAxis) {
    // Four particles a burst, no jitter, about the z axis, from (1, 0, 0) at distance 1.
    const std::string ring =
        "#0=1\n#1=0\n#2=0\n#3=1\n#5=0\n#6=1\n#7=\"2,0,0\"\n#8=\"0,0,3\"\n#9=4\n#10=0\n#11=\"0,0,0\"\n#12=0\n#13=2\n";
    CParticleSystem system;
    ASSERT_EQ(system.Load(WriteTable("ring.tbl", Description(ring, Type())).c_str()), 0);
    system.Start(0);
    for (int burst = 0; burst < 2; ++burst) {
        system.Update(1.0f, IdentityMatrix());
        ASSERT_EQ(system.particles.size(), 4u * (burst + 1));
        const float expected[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "burst " << burst << " particle " << k);
            const CParticle& p = *system.particles[4 * burst + k];
            EXPECT_NEAR(p.position.x, expected[k][0], 1e-6f);
            EXPECT_NEAR(p.position.y, expected[k][1], 1e-6f);
            EXPECT_EQ(p.position.z, 0.0f);
        }
    }
}

TEST(ParticleSystemTest, LineSpreadsItsParticlesAlongTheLine) {
    // Three particles along (6, 0, 0), no distance from the line and no jitter.
    const std::string line =
        "#0=2\n#1=0\n#2=0\n#3=1\n#5=0\n#6=0\n#7=\"0,1,0\"\n#8=\"6,0,0\"\n#9=3\n#10=0\n#11=\"0,0,1\"\n";
    CParticleSystem system;
    ASSERT_EQ(system.Load(WriteTable("line.tbl", Description(line, Type())).c_str()), 0);
    system.Start(0);
    system.Update(1.0f, IdentityMatrix());
    ASSERT_EQ(system.particles.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(system.particles[k]->position.x, 2.0f * k, 1e-5f);
        EXPECT_NEAR(system.particles[k]->position.y, 0.0f, 1e-5f);
    }
}

TEST(ParticleSystemTest, StartStopAndActivity) {
    CParticleSystem system;
    ASSERT_EQ(system.Load(WriteTable("start.tbl", Description(Sector(0.5f), Type(0, 0, 3))).c_str()), 0);
    EXPECT_TRUE(system.stopped);
    EXPECT_FALSE(system.IsActive());
    system.Update(1.0f, IdentityMatrix());
    EXPECT_TRUE(system.particles.empty());
    // Start(2) from the stopped state: emission ends two seconds later.
    system.Start(2);
    system.Update(1.0f, IdentityMatrix());
    EXPECT_FALSE(system.stopped);
    // Start again while running keeps the running time.
    system.Start(2);
    EXPECT_EQ(system.elapsed, 1.0f);
    system.Update(1.0f, IdentityMatrix());
    EXPECT_TRUE(system.stopped);
    EXPECT_TRUE(system.IsActive());
    ASSERT_EQ(system.particles.size(), 2u);
    // The last particle, born at the end of the first second, dies three seconds later.
    system.Update(1.0f, IdentityMatrix());
    EXPECT_TRUE(system.IsActive());
    system.Update(1.0f, IdentityMatrix());
    EXPECT_FALSE(system.IsActive());
    // Start(0) emits without limit; Stop clears the accumulators and keeps the particles.
    system.Start(0);
    EXPECT_EQ(system.elapsed, 0.0f);
    for (int i = 0; i < 10; ++i) system.Update(0.3f, IdentityMatrix());
    EXPECT_FALSE(system.stopped);
    ASSERT_FALSE(system.particles.empty());
    system.Stop();
    EXPECT_EQ(system.emitters[0]->accumulator, 0.0f);
    EXPECT_TRUE(system.IsActive());
    for (int i = 0; i < 11; ++i) system.Update(0.3f, IdentityMatrix());
    EXPECT_TRUE(system.particles.empty());
    EXPECT_FALSE(system.IsActive());
}

TEST(ParticleSystemTest, Opacity) {
    const struct {
        float fadeIn, life, fadeOut, age, alpha;
        bool dead;
    } cases[] = {
        {0, 1, 1, 0, 1, false},      // no fade-in: opaque from birth
        {1, 1, 1, 0.25f, 0.25f, false},
        {1, 1, 1, 1.5f, 1, false},
        {1, 1, 2, 2.5f, 0.75f, false},
        {1, 1, 0, 1.99f, 1, false},
        {1, 1, 0, 2.0f, 0, true},    // no fade-out: gone at once, and dead
        {1, 1, 1, 3.0f, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fadeIn << " " << c.life << " " << c.fadeOut << " at " << c.age);
        CParticle p;
        p.fadeIn = c.fadeIn;
        p.life = c.life;
        p.fadeOut = c.fadeOut;
        EXPECT_EQ(p.Update(c.age), c.dead);
        EXPECT_FLOAT_EQ(p.GetAlpha(), c.alpha);
    }
}

TEST(ParticleSystemTest, BoundsOfLocalAndWorldSpaceParticles) {
    for (int worldSpace : {0, 1}) {
        SCOPED_TRACE(worldSpace);
        CParticleSystem system;
        ASSERT_EQ(system.Load(WriteTable("bounds.tbl", Description(Sector(1, 0, 0, worldSpace), Type())).c_str()), 0);
        system.Update(1, IdentityMatrix());
        EXPECT_EQ(system.boundsMax.x, 0.0f);
        system.Start(0);
        XMath::Matrix moved = IdentityMatrix();
        moved.m[3][0] = 10;
        system.Update(1, moved);  // one particle at local (0, 0, 1)
        system.Update(0, moved);
        ASSERT_EQ(system.particles.size(), 1u);
        // A world-space particle was born at (10, 0, 1) and is boxed back in the model's space.
        EXPECT_EQ(system.particles[0]->position.x, worldSpace ? 10.0f : 0.0f);
        EXPECT_EQ(system.boundsMin.x, 0.0f);
        EXPECT_EQ(system.boundsMin.z, 1.0f);
        EXPECT_EQ(system.boundsMax.y, 1.17549435e-38f);
    }
}

TEST(ParticleSystemTest, RowsThatMakeNoParticles) {
    const struct {
        const char* name;
        std::string emitter;
        std::string type;
    } cases[] = {
        {"interval 0", Sector(0), Type()},
        {"negative interval", Sector(-1), Type()},
        {"type index past the types", "#0=0\n#1=3\n#2=0.5\n#5=1\n#8=\"0,0,5\"\n#10=1\n", Type()},
        {"start equals aim", "#0=0\n#1=0\n#2=0.5\n#5=1\n#8=\"0,0,0\"\n#10=1\n", Type()},
        {"ring of 0", "#0=1\n#2=0\n#3=0.5\n#6=1\n#7=\"1,0,0\"\n#8=\"0,0,1\"\n#9=0\n#13=2\n", Type()},
        {"line of -2", "#0=2\n#3=0.5\n#7=\"0,1,0\"\n#8=\"1,0,0\"\n#9=-2\n#11=\"0,0,1\"\n", Type()},
        {"missing values", "#0=0\n", Type()},
        {"born dead", Sector(0.4f), Type(0, 0, 0.1f, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CParticleSystem system;
        ASSERT_EQ(system.Load(WriteTable("none.tbl", Description(c.emitter, c.type)).c_str()), 0);
        system.Start(0);
        system.Update(1.0f, IdentityMatrix());
        EXPECT_TRUE(system.particles.empty());
    }
    // A runaway count reads as the largest a table can hold.
    const std::string huge =
        "#0=1\n#1=0\n#2=0\n#3=1\n#6=1\n#7=\"1,0,0\"\n#8=\"0,0,1\"\n#9=2000000000\n#13=2\n";
    CParticleSystem ring;
    ASSERT_EQ(ring.Load(WriteTable("huge.tbl", Description(huge, Type())).c_str()), 0);
    EXPECT_EQ(static_cast<CRingEmitter*>(ring.emitters[0])->count, 65536);
    // An unknown emitter kind ends the load: the emitters before it stay, no type is read.
    CParticleSystem system;
    const std::string text = "[Emitter]\nNum=3\n#0=0\n#2=1\n#100=7\n#200=1\n[Particle]\nNum=1\n#1=0\n";
    EXPECT_EQ(system.Load(WriteTable("kind.tbl", text).c_str()), kFail);
    EXPECT_EQ(system.emitters.size(), 1u);
    EXPECT_TRUE(system.particleTypes.empty());
}

TEST(ParticleSystemTest, CopiesTakeEmittersAndTypesButNoParticles) {
    CParticleSystem source;
    ASSERT_EQ(source.Load(WriteTable("copy.tbl", Description(Sector(0.1f), Type(2))).c_str()), 0);
    source.Start(0);
    source.Update(0.35f, IdentityMatrix());
    CParticleSystem copy;
    ASSERT_EQ(source.CopyTo(copy), 0);
    EXPECT_TRUE(copy.particles.empty());
    EXPECT_TRUE(copy.stopped);
    ASSERT_EQ(copy.emitters.size(), 1u);
    EXPECT_EQ(copy.emitters[0]->owner, &copy);
    EXPECT_EQ(copy.emitters[0]->accumulator, 0.0f);
    EXPECT_EQ(copy.emitters[0]->interval, 0.1f);
    ASSERT_EQ(copy.particleTypes.size(), 1u);
    EXPECT_EQ(copy.particleTypes[0]->owner, &copy);
    EXPECT_EQ(copy.particleTypes[0]->speed, 2.0f);
    copy.Start(0);
    copy.Update(0.1f, IdentityMatrix());
    EXPECT_EQ(copy.particles.size(), 1u);
    EXPECT_EQ(source.particles.size(), 3u);
}

}  // namespace
