/*
 * Checks the short-lived debris of a battle: sparks, wreck pieces, wreck fragments and casings.
 * Each is created from a spawn record, stepped with fixed frame times, and compared with the path,
 * fade and end its numbers predict. A wreck piece bursts when it is deleted, so those tests delete
 * it and count what the world has gained in sparks, sounds and lights. Directions and spark counts
 * are partly random, so the checks there use bounds and not exact values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "../support/BattleTestSupport.h"
#include "game/battle/actors/EffectSpark.h"
#include "game/battle/actors/EjectedCasing.h"
#include "game/battle/actors/WreckFragment.h"
#include "game/battle/actors/WreckPiece.h"
#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/Core.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "tests/game/battle/sound/RecordingSoundOutput.h"
#include "tests/game/battle/stage/StageFixture.h"

namespace kivo::game {
namespace {

class PiecesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
    }
    // Walks the world's linked chain of objects. The walk starts behind chainHead and stops at
    // chainTail or the end marker, so the head and tail themselves are not counted.
    int CountKind(uint8_t kind) const {
        int n = 0;
        for (SlgObject* o = world_->chainHead->next; o != ChainEnd() && o != world_->chainTail;
             o = o->next) {
            if (o->kind == kind) ++n;
        }
        return n;
    }
    WreckPiece* MakePiece(const WreckPieceParams& p, float lifetime = 2.0f) {
        const Vec3 at(0, 100, 0);
        ActorSpawnRecord record;
        // The record points at a local, so the position is only valid during the Create call.
        record.position = &at;
        record.lifetime = lifetime;
        record.speed = 50.0f;
        return WreckPiece::Create(world_.get(), &record, p);
    }
    std::unique_ptr<SlgWorld> world_;
};

TEST_F(PiecesTest, SparkLivesOneSecondLongerAndFliesItsWay) {
    const Vec3 at(0, 0, 0);
    const Vec3 up(0, 1, 0);
    const Vec3 side(1, 0, 0);
    ActorSpawnRecord record;
    record.position = &at;
    record.lifetime = 2.0f;
    record.speed = 10.0f;
    EffectSpark* spark = EffectSpark::Create(world_.get(), &record, 0xFFFFFFFFu, 0, 340, &up,
                                             &side, 0.0f);
    ASSERT_NE(spark, nullptr);
    // The record asked for 2 seconds and the spark gets 3, the one more of the test's name.
    EXPECT_EQ(spark->lifetime, 3.0f);
    EXPECT_NEAR(spark->flightDirection.y, 1.0f, 1e-5f);  // no spread: straight up
    for (int i = 0; i < 10; ++i) spark->Update(0.1f);
    // Ten updates of 0.1 at speed 10 cover 10 units.
    EXPECT_NEAR(spark->position.y, 10.0f, 0.01f);
    // These bring the clock to 2.9 of 3 seconds, so the spark must still live. The last step is
    // 0.11 and not 0.1, so rounding can't leave the clock just short of 3.
    for (int i = 0; i < 19; ++i) spark->Update(0.1f);
    EXPECT_EQ(spark->finished, 0u);
    spark->Update(0.11f);
    EXPECT_EQ(spark->finished, 1u);

    // Without the two axes the direction isn't known in advance; only its unit length can be
    // checked.
    EffectSpark* wild =
        EffectSpark::Create(world_.get(), &record, 0xFFFFFFFFu, 0, 340, nullptr, nullptr, 0.0f);
    ASSERT_NE(wild, nullptr);
    EXPECT_NEAR(Length(wild->flightDirection), 1.0f, 1e-5f);
}

TEST_F(PiecesTest, BurstThrowsBetweenAnEighthAndNineEighthsOfTheSparkCount) {
    struct Case {
        uint32_t sparkCount;
        int least, most;
    } const cases[] = {{0, 0, 0}, {16, 2, 18}, {8, 1, 9}};
    for (const Case& c : cases) {
        // The number thrown is random, so several rounds are tried for each count.
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(testing::Message() << c.sparkCount << " round " << round);
            WreckPieceParams p;
            p.sparkCount = c.sparkCount;
            p.sparkSpeed = 100.0f;
            p.sparkLife = 1.0f;
            p.sparkValue = 1;
            WreckPiece* piece = MakePiece(p);
            ASSERT_NE(piece, nullptr);
            // Sparks of earlier rounds are still in the world, so only the difference counts.
            const int before = CountKind(kEffectSparkKind);
            // Deleting the piece is what makes it burst.
            delete piece;
            const int thrown = CountKind(kEffectSparkKind) - before;
            EXPECT_GE(thrown, c.least);
            EXPECT_LE(thrown, c.most);
        }
    }
}

// A bursting piece plays its start sound when it is made and its burst sound when it bursts,
// lights the light of its burst effect, and throws sparks only at the highest detail.
TEST_F(PiecesTest, BurstingPieceSoundsLightsAndSparksOnlyAtDetailZero) {
    auto core = std::make_unique<Farhollow::Core>();
    world_->SetLightCounter(1);
    world_->InitLightPool();
    // The template begins with 7, the same number as the burstEffectId set below.
    ASSERT_EQ(world_->AddLightTemplate("7,800,1000,500,0,100,300,900"), 1u);
    test::StageFolder folder;
    std::string table = "[SoundElements]\nNum = 5\nPath = \"se/\"\n";
    for (int i = 0; i < 5; ++i) {
        char rows[96];
        // Each sound owns a block of ten keys. Sound 3 has its file name under #30 and its two
        // values under #31 and #36.
        std::snprintf(rows, sizeof rows, "#%d = \"se%d.wav\"\n#%d = 2\n#%d = 20000\n", 10 * i, i,
                      10 * i + 1, 10 * i + 6);
        table += rows;
    }
    const std::string tablePath = folder.Write("se.tbl", table);
    test::RecordingSoundOutput out;
    world_->soundManager = new BattleSoundManager(&out, 0);
    world_->soundManager->LoadSoundElements(folder.Root().c_str(), tablePath.c_str());
    // Runs one sound update before it reads the journal, so files opened by that update are
    // counted too. It then counts the "Open" lines that name the file.
    auto opened = [&](const char* file) {
        (void)world_->soundManager->BattleSoundUpdate(0.1f);
        size_t n = 0;
        for (const std::string& line : out.Lines("Open ")) n += line.find(file) != std::string::npos;
        return n;
    };
    for (const uint32_t detail : {0u, 1u}) {
        SCOPED_TRACE(detail);
        world_->detailLevel = detail;
        WreckPieceParams p;
        p.burstEffectId = 7;
        p.startSoundId = 3;
        p.burstSoundId = 4;
        p.sparkCount = 16;
        p.sparkSpeed = 100.0f;
        p.sparkLife = 1.0f;
        // The journal is emptied for each detail level, so a count of 1 means this piece alone.
        // The lights are not reset and are compared with their earlier number.
        out.journal.clear();
        const size_t lights = world_->TimedLights().size();
        WreckPiece* piece = MakePiece(p);
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(opened("se3.wav"), 1u);
        // The burst sound must not be heard while the piece is still whole.
        EXPECT_EQ(opened("se4.wav"), 0u);
        const int sparks = CountKind(kEffectSparkKind);
        delete piece;
        EXPECT_EQ(opened("se4.wav"), 1u);
        EXPECT_EQ(world_->TimedLights().size(), lights + 1);
        if (detail == 0) {
            EXPECT_GT(CountKind(kEffectSparkKind), sparks);
        } else {
            EXPECT_EQ(CountKind(kEffectSparkKind), sparks);
        }
    }
    // The stage is released while the recorder and the core, both locals, still exist; the world
    // itself outlives them.
    world_->ReleaseStage(0);
}

TEST_F(PiecesTest, FadingPieceDoesNotBurst) {
    WreckPieceParams p;
    // With a fade time the piece vanishes quietly: no trail effect and no sparks. A burst with a
    // count of 64 would throw at least 8, so a count of 0 can't be chance.
    p.fadeTime = 1.5f;
    p.sparkCount = 64;
    p.sparkLife = 1.0f;
    WreckPiece* piece = MakePiece(p);
    ASSERT_NE(piece, nullptr);
    EXPECT_TRUE(piece->trailEffect.IsNull());
    delete piece;
    EXPECT_EQ(CountKind(kEffectSparkKind), 0);
}

TEST_F(PiecesTest, PieceFliesDriftsAndSinks) {
    WreckPieceParams p;
    p.flightDirection = {1, 0, 0};
    p.driftDirection = {0, 1, 0};
    p.driftSpeed = 20.0f;
    p.spinRate = 1.0f;
    WreckPiece* piece = MakePiece(p);
    ASSERT_NE(piece, nullptr);
    EXPECT_NEAR(Length(piece->flightDirection), 1.0f, 1e-5f);
    EXPECT_GT(piece->flightDirection.x, 0.9f);
    piece->Update(0.1f);
    // Speed 50 for 0.1 seconds is 5 units. The direction is jittered, so the check only asks for
    // more than 4.
    EXPECT_GT(piece->position.x, 4.0f);
    EXPECT_GT(piece->position.y, 100.0f);  // drift outweighs the sink at first
    // The drift loses its starting speed evenly over the lifetime: 20 / 2 = 10 a second, so 19 is
    // left after 0.1 seconds.
    EXPECT_NEAR(piece->driftSpeed, 20.0f - 20.0f / 2.0f * 0.1f, 1e-4f);
    // Turned by the spin, still a rotation.
    EXPECT_NEAR(Length(Row(piece->orientation, 2)), 1.0f, 1e-5f);

    // No lifetime: the drift is kept, nothing divides by zero.
    WreckPiece* endless = MakePiece(p, 0.0f);
    ASSERT_NE(endless, nullptr);
    const float drift = endless->driftSpeed;
    endless->Update(0.1f);
    EXPECT_EQ(endless->driftSpeed, drift);
    EXPECT_TRUE(std::isfinite(endless->position.y));
}

}  // namespace
}  // namespace kivo::game

namespace kivo::game {
namespace {

class FragmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
    }
    WreckFragment* Make(float lifetime, float spinRate, float burstSpeed) {
        const Vec3 at(0, 0, 0);
        ActorSpawnRecord record;
        record.position = &at;
        record.lifetime = lifetime;
        record.speed = 10.0f;
        return WreckFragment::Create(world_.get(), &record, Vec3{1, 0, 0}, Vec3{0, 1, 0},
                                     spinRate, Vec3{0, 1, 0}, burstSpeed, 7);
    }
    std::unique_ptr<SlgWorld> world_;
};

// Alpha is the time left, capped at 1. After 19 updates 0.1 of the 2 seconds remain, so alpha is
// 0.1, and a fragment with only 0.5 seconds to live starts at 0.5.
TEST_F(FragmentTest, BurstDiesAwayAndTheModelFadesInTheLastSecond) {
    WreckFragment* f = Make(2.0f, 0.0f, 40.0f);
    ASSERT_NE(f, nullptr);
    const D3DXMATRIX start = f->orientation;
    EXPECT_EQ(f->Alpha(), 1.0f);
    for (int i = 0; i < 19; ++i) {
        f->Update(0.1f);
        EXPECT_GE(f->burstSpeed, 0.0f);
    }
    EXPECT_LT(f->burstSpeed, 40.0f * 0.4f);
    EXPECT_GT(f->position.y, 0.0f);  // the burst lifted it
    EXPECT_NEAR(f->Alpha(), 0.1f, 1e-3f);
    // Compared byte by byte: without spin the matrix must not be rebuilt at all, as even a
    // rounding change would fail here.
    EXPECT_EQ(std::memcmp(&start, &f->orientation, sizeof start), 0);  // no spin: kept

    WreckFragment* brief = Make(0.5f, 0.0f, 0.0f);
    ASSERT_NE(brief, nullptr);
    EXPECT_EQ(brief->Alpha(), 0.5f);  // starts partly transparent

    // A lifetime of 0 means no end, so there is nothing to spread the burst's decay over and its
    // speed stays at 5.
    WreckFragment* endless = Make(0.0f, 1.0f, 5.0f);
    ASSERT_NE(endless, nullptr);
    endless->Update(0.1f);
    EXPECT_EQ(endless->burstSpeed, 5.0f);
}

TEST_F(FragmentTest, KeepsFadingThroughAnEventPause) {
    // During an event pause the world hands the actors its mean frame time but keeps its frame
    // step at 0 (SlgWorldFrameTest) and the base's life clock stands still: the fragment
    // advances its own clock by the world's frame time, so it still fades out and retires.
    WreckFragment* f = Make(2.0f, 0.0f, 0.0f);
    ASSERT_NE(f, nullptr);
    world_->eventPause = 1;
    world_->frameStep = 0.0f;
    world_->smoothedFrameTime = 0.1f;
    for (int i = 0; i < 15; ++i) f->Update(0.1f);
    // Fifteen updates of 0.1 make 1.5 seconds, which leaves 0.5 of the 2 as alpha. Six more reach
    // 2.1 and the fragment is finished.
    EXPECT_NEAR(f->lifeClock, 1.5f, 1e-4f);
    EXPECT_NEAR(f->Alpha(), 0.5f, 1e-4f);
    for (int i = 0; i < 6; ++i) f->Update(0.1f);
    EXPECT_EQ(f->finished, 1u);
    world_->eventPause = 0;
    delete f;
}

TEST_F(FragmentTest, RandomSpreadStaysWithinTwentyPercent) {
    // Both start outside the possible range on the wrong side, so the first draw replaces them.
    float low = 2.0f, high = 0.0f;
    for (int i = 0; i < 600; ++i) {
        const float v = RandomSpread20(world_.get(), 1.0f);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, 0.8f);
    EXPECT_LE(high, 1.2f + 1e-6f);
    EXPECT_LT(low, 0.85f);  // the table reaches both ends
    EXPECT_GT(high, 1.15f);
}

}  // namespace
}  // namespace kivo::game

namespace kivo::game {
namespace {

TEST(EjectedCasing, FliesSidewaysWithTheBurstAndDrawsAWhiteBoxWithoutAModel) {
    auto world = test::MakeStageWorld();
    ASSERT_NE(world, nullptr);
    const Vec3 at(0, 0, 0);
    ActorSpawnRecord record;
    record.position = &at;
    record.lifetime = 3.0f;
    record.speed = 10.0f;
    EjectedCasing* casing =
        EjectedCasing::Create(world.get(), &record, Vec3{0, 1, 0}, 0.0f, Vec3{0, 0, 1}, 30.0f);
    ASSERT_NE(casing, nullptr);
    EXPECT_GT(casing->flightDirection.x, 0.9f);  // the right axis of the orientation
    casing->Update(0.1f);
    // In 0.1 seconds the flight at speed 10 gives 1 unit along x and the burst at speed 30 gives 3
    // along z.
    EXPECT_NEAR(casing->position.x, 1.0f, 0.3f);  // both directions are jittered a little
    EXPECT_NEAR(casing->position.z, 3.0f, 0.3f);
    // The burst loses 30 / 3 = 10 a second over the lifetime of 3, so one step takes off 1.
    EXPECT_NEAR(casing->burstSpeed, 29.0f, 1e-4f);

    world->worldLines.clear();
    casing->Render();
    // A box has 12 edges with two vertices each.
    ASSERT_EQ(world->worldLines.size(), 24u);
    for (const LineVertex& v : world->worldLines) EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    casing->lifeClock = 2.5f;  // half a second left: half alpha
    world->worldLines.clear();
    casing->Render();
    // Alpha is the top byte: 0.5 * 255 = 127.5, cut to 127, which is 0x7F. The white below it is
    // unchanged.
    EXPECT_EQ(world->worldLines[0].colour, 0x7FFFFFFFu);
}

}  // namespace
}  // namespace kivo::game
