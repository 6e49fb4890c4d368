// The shake's motion: the sine of its offsets, the quarter-period step of long frames, holding the
// full amplitude while skipping, decay to a pixel, random turns, and the saved record, including
// damaged records (zero periods, zero, huge and non-finite amplitudes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "game/adv/AdvCommandMath.h"
#include "game/adv/ShakeMotion.h"

namespace kivo::game {
namespace {

// Steps a shake frame by frame and checks the pixel offsets, the amplitude behind them and the
// seven-field record it is saved in. Start or Load sets the motion up, Step then advances it and
// returns the offset, and CurrentX and CurrentY give the amplitude as decay and turns have left
// it. Turns draw from the game-wide random generator, so the test that needs them seeds it first.
TEST(ShakeMotionTest, OffsetsPerFrame) {
    // The offset is amplitude * sin(2 * pi * time / period). At a period of 100, steps of 25 ms
    // give 10, 0, -10, 0. A 500 ms frame also counts as 25, so slow frames still show the swing.
    // With the period raised from 10 to 50, 12 ms gives 8 * 0.998, rounded to 8.
    const struct {
        const char* name;
        float ampX, ampY;
        uint32_t period;
        bool skipping;
        std::vector<uint32_t> frames;
        std::vector<ShakeOffset> offsets;
    } cases[] = {
        {"sine over one period", 10, -6, 100, false, {25, 25, 25, 25},
         {{10, -6}, {0, 0}, {-10, 6}, {0, 0}}},
        {"long frames move a quarter period", 10, 0, 100, false, {500, 100, 1000},
         {{10, 0}, {0, 0}, {-10, 0}}},
        {"skipping holds the full offset", 10, 4, 100, true, {10, 37, 100}, {{10, 4}, {10, 4}, {10, 4}}},
        {"zero amplitude shakes nothing", 0, 0, 100, false, {25, 25, 25}, {{0, 0}, {0, 0}, {0, 0}}},
        {"short period is raised to 50 ms", 8, 0, 10, false, {12, 13}, {{8, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShakeMotion m;
        // No decay and no turns, so the amplitude stays put. The base of 100, 200 must not appear
        // in the offsets Step returns.
        m.Start(c.ampX, c.ampY, c.period, 0, 0, 100, 200);
        std::vector<ShakeOffset> got;
        for (uint32_t ms : c.frames) got.push_back(m.Step(ms, c.skipping));
        ASSERT_EQ(got.size(), c.offsets.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].dx, c.offsets[i].dx);
            EXPECT_EQ(got[i].dy, c.offsets[i].dy);
        }
    }
}

TEST(ShakeMotionTest, DecayHalvesToAPixelAndStops) {
    // 16 px over 400 ms at 100 ms a period: the factor is 1/16 square-rooted twice, one half.
    ShakeMotion m;
    m.Start(16, 0, 100, 400, 0, 0, 0);
    std::vector<float> amplitudes;
    for (int period = 0; period < 6; ++period) {
        // Four quarter steps make one period. A single 100 ms step would be cut to a quarter of
        // it.
        for (int q = 0; q < 4; ++q) m.Step(25, false);
        amplitudes.push_back(m.CurrentX());
    }
    // Halving stops at 1 rather than fading to nothing. Powers of two are exact in float, so plain
    // equality works.
    EXPECT_EQ(amplitudes, (std::vector<float>{8, 4, 2, 1, 1, 1}));
}

TEST(ShakeMotionTest, TurnsDrawANewDirectionWithinTwiceTheAmplitude) {
    SeedGameRand(1);
    ShakeMotion m;
    m.Start(10, 0, 100, 0, 60, 0, 0);
    // The turn countdown is 60 ms and takes whole frames, not the quarter period the sine is
    // limited to: 50 + 20 passes 60, while 25 + 20 would not.
    m.Step(50, false);
    EXPECT_EQ(m.CurrentX(), 10.0f) << "no turn before the countdown runs out";
    m.Step(20, false);
    const float x = m.CurrentX(), y = m.CurrentY();
    // Both parts are compared because a new direction may leave one of them unchanged.
    EXPECT_FALSE(x == 10.0f && y == 0.0f);
    EXPECT_LE(std::sqrt(x * x + y * y), 20.0f + 1e-3f);

    // The generator's state is shared by all shakes, so it has to be seeded again and followed by
    // the same calls to draw the same turn.
    SeedGameRand(1);
    ShakeMotion again;
    again.Start(10, 0, 100, 0, 60, 0, 0);
    again.Step(50, false);
    again.Step(20, false);
    EXPECT_EQ(again.CurrentX(), x) << "the game-wide generator makes turns repeatable";
    EXPECT_EQ(again.CurrentY(), y);
}

// Builds a record by hand in the order Load reads it, so that it can hold values Start was never
// given. The amplitudes are copied as bit patterns, which keeps NaN and infinity intact. The last
// two words are the base: 7, and -2 as an unsigned word.
std::vector<uint8_t> Record(float ax, float ay, uint32_t period, uint32_t decay, uint32_t turn) {
    StreamWriter w;
    uint32_t bx, by;
    std::memcpy(&bx, &ax, 4);
    std::memcpy(&by, &ay, 4);
    w.PutU32(bx).PutU32(by).PutU32(period).PutU32(decay).PutU32(turn).PutU32(7).PutU32(0xFFFFFFFE);
    return w.Data();
}

TEST(ShakeMotionTest, SaveAndLoadGiveEqualFields) {
    ShakeMotion m;
    m.Start(3.5f, -2.25f, 120, 900, 300, -40, 17);
    StreamWriter w;
    m.Save(w);
    // Seven fields of four bytes. The position within the period is not among them, nor is a
    // direction changed by a turn.
    ASSERT_EQ(w.Data().size(), 28u);
    StreamReader r(w.Data().data(), w.Data().data() + w.Data().size());
    ShakeMotion back;
    back.Load(r);
    EXPECT_EQ(back.AmpX(), 3.5f);
    EXPECT_EQ(back.AmpY(), -2.25f);
    EXPECT_EQ(back.PeriodMs(), 120u);
    EXPECT_EQ(back.DecayMs(), 900u);
    EXPECT_EQ(back.TurnMs(), 300u);
    // A negative base has to survive being stored as an unsigned word.
    EXPECT_EQ(back.BaseX(), -40);
    EXPECT_EQ(back.BaseY(), 17);
    EXPECT_EQ(back.CurrentX(), 3.5f) << "restored with the saved amplitude";
}

TEST(ShakeMotionTest, DamagedRecordsAreMadeSafe) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Load corrects what it reads: periods and decay times under 50 become 50, but a decay of 0
    // stays 0 and means none. Non-finite amplitudes become 0, and huge ones are cut to the limit
    // with their sign kept.
    const struct {
        const char* name;
        std::vector<uint8_t> record;
        float ampX, ampY;
        uint32_t period, decay;
    } cases[] = {
        {"zero period", Record(5, 0, 0, 0, 0), 5, 0, 50, 0},
        {"tiny decay", Record(5, 0, 60, 3, 0), 5, 0, 60, 50},
        {"zero amplitude with decay", Record(0, 0, 60, 600, 0), 0, 0, 60, 600},
        {"not finite", Record(nan, inf, 60, 0, 0), 0, 0, 60, 0},
        {"huge", Record(1e30f, -1e30f, 60, 0, 0), ShakeMotion::kMaxAmplitude,
         -ShakeMotion::kMaxAmplitude, 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamReader r(c.record.data(), c.record.data() + c.record.size());
        ShakeMotion m;
        m.Load(r);
        EXPECT_EQ(m.AmpX(), c.ampX);
        EXPECT_EQ(m.AmpY(), c.ampY);
        EXPECT_EQ(m.PeriodMs(), c.period);
        EXPECT_EQ(m.DecayMs(), c.decay);
        // Covers an empty frame and one far longer than the period. The total of 1050 ms is enough
        // to run decay, whose factor comes from 1 / amplitude and must stay finite when the
        // amplitude is 0.
        for (uint32_t ms : {0u, 1u, 16u, 1000u, 33u}) {
            const ShakeOffset o = m.Step(ms, false);
            EXPECT_LE(std::abs(o.dx), static_cast<int32_t>(ShakeMotion::kMaxAmplitude));
            EXPECT_LE(std::abs(o.dy), static_cast<int32_t>(ShakeMotion::kMaxAmplitude));
            EXPECT_TRUE(std::isfinite(m.CurrentX()) && std::isfinite(m.CurrentY()));
        }
        // Decay's floor of one pixel must not lift a zero amplitude to 1. The non-finite case
        // comes here too, as its amplitudes were loaded as 0.
        if (c.ampX == 0 && c.ampY == 0) {
            EXPECT_EQ(m.Step(12, false), ShakeOffset{});
        }
    }
    const std::vector<uint8_t> cut = Record(1, 1, 60, 0, 0);
    // 20 of the 28 bytes hold the first five fields, so reading the base runs out of data and
    // throws.
    StreamReader shortReader(cut.data(), cut.data() + 20);
    ShakeMotion m;
    EXPECT_THROW(m.Load(shortReader), std::out_of_range);
}

}  // namespace
}  // namespace kivo::game
