// The three channel engines: their derived settings, plans, delays and tail handling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "resample/ResampleEngineBasic.h"
#include "resample/ResampleEngineSinc.h"
#include "resample/ResampleEngineStaged.h"
#include "resample/SincKernel.h"
#include "resample/StagePlan.h"

namespace resample {
namespace {

// Fields not set here keep the defaults of FormatValues; the table mode test raises inputChannels
// to 2 afterwards.
FormatValues Mono(int inRate, int outRate, int mode) {
    FormatValues f;
    f.inputRate = inRate;
    f.outputRate = outRate;
    f.mode = mode;
    return f;
}

// Runs an engine over the whole input in blocks, then flushes until nothing comes.
std::vector<int16_t> RunEngine(ResampleEngine& engine, const std::vector<int16_t>& input,
                               int32_t block = 4000) {
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(8192);
    size_t pos = 0;
    // Process turns both counts from offered into used: in becomes the samples taken and produced
    // the samples written. The position moves by what was taken, which can be less than the block.
    while (pos < input.size()) {
        int32_t in = static_cast<int32_t>(std::min<size_t>(block, input.size() - pos));
        int32_t produced = static_cast<int32_t>(buffer.size());
        EXPECT_EQ(engine.Process(input.data() + pos, &in, buffer.data(), &produced), 0);
        pos += static_cast<size_t>(in);
        out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
    }
    // One Flush may not empty the engine, so it is repeated until it yields nothing; the guard
    // ends the loop if that never happens.
    for (int guard = 0; guard < 100; ++guard) {
        int32_t produced = static_cast<int32_t>(buffer.size());
        EXPECT_EQ(engine.Flush(buffer.data(), &produced), 0);
        if (produced == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
    }
    return out;
}

// The strict comparison keeps the first of equal peaks, and silent or empty input gives 0. The
// values are widened to int, so the magnitude of -32768 does not overflow.
size_t PeakIndex(const std::vector<int16_t>& x) {
    size_t best = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (std::abs(x[i]) > std::abs(x[best])) best = i;
    }
    return best;
}

TEST(ResampleEngineBasic, ChoosesExactOrTableModeFromTheReducedRatio) {
    struct Case {
        int inRate, outRate;
        bool exact;
        int phases;
        // Fixed point with 23 fraction bits, so 1 << 23 stands for 1.0. Exact mode leaves it at 0.
        int step;
    };
    // In exact mode the phases are the output rate divided by the common divisor: 48000 / 300 =
    // 160, 44100 / 100 = 441, 48000 / 8000 = 6. Table mode has 128 phases whatever the rates.
    // 48000 to 44100 uses it although the ratio reduces to 147/160, and so does 44100 to 44101,
    // which does not reduce at all; there the step stays at 1.0, as the rate is not lowered.
    const Case cases[] = {
        {44100, 48000, true, 160, 0},
        {48000, 44100, false, 128, 7707034},  // round(0.91875 * 2^23)
        {8000, 48000, true, 6, 0},
        {32000, 44100, true, 441, 0},
        {44100, 44101, false, 128, 1 << 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inRate << " -> " << c.outRate);
        ResampleEngineBasic engine(Mono(c.inRate, c.outRate, 0), nullptr);
        ASSERT_EQ(engine.Check(), 0);
        ASSERT_EQ(engine.Start(), 0);
        EXPECT_EQ(engine.ExactMode(), c.exact);
        EXPECT_EQ(engine.Phases(), c.phases);
        EXPECT_EQ(engine.TableStep(), c.step);
    }
}

TEST(ResampleEngineBasic, RefusesRolloffOutsideItsRangeAndEqualRates) {
    // The upper end is exclusive: 1.0 itself is refused, while 0.95 is accepted in the table mode
    // test.
    for (float rolloff : {0.01f, 1.0f, 1.5f}) {
        ResampleTuningBasic tuning{0, 45, rolloff, 16.0f};
        ResampleEngineBasic engine(Mono(44100, 48000, 0), &tuning);
        EXPECT_EQ(engine.Check(), -1) << rolloff;
    }
    ResampleEngineBasic same(Mono(44100, 44100, 0), nullptr);
    // Check is not called here, so Start has to refuse equal rates by itself, and Process must
    // keep refusing after the failed Start.
    EXPECT_EQ(same.Start(), -1);
    int16_t x[4] = {};
    int32_t in = 4;
    int32_t out = 4;
    EXPECT_EQ(same.Process(x, &in, x, &out), -1);
}

TEST(ResampleEngineBasic, TailIsFlushedOnceAndAlignedWithTheInput) {
    for (int interpolation : {0, 1}) {
        for (const auto& rates : {std::pair{44100, 48000}, std::pair{48000, 44100}}) {
            SCOPED_TRACE(::testing::Message() << interpolation << " " << rates.first);
            ResampleTuningBasic tuning{interpolation, 45, 0.8f, 16.0f};
            ResampleEngineBasic engine(Mono(rates.first, rates.second, 0), &tuning);
            ASSERT_EQ(engine.Check(), 0);
            ASSERT_EQ(engine.Start(), 0);
            std::vector<int16_t> input(10000, 0);
            // A single impulse makes the delay measurable: its peak must land at 5000 times the
            // ratio, about 5442 when raising 44100 to 48000 and 4594 the other way. A filter delay
            // left in the output would shift it.
            input[5000] = 20000;
            const std::vector<int16_t> out = RunEngine(engine, input);
            const double ratio = static_cast<double>(rates.second) / rates.first;
            EXPECT_NEAR(static_cast<double>(out.size()), input.size() * ratio, 2.0);
            EXPECT_NEAR(static_cast<double>(PeakIndex(out)), 5000 * ratio, 1.0);
            // RunEngine has already flushed until empty, so one more Flush must not hand out the
            // tail again.
            int16_t more[64];
            int32_t count = 64;
            EXPECT_EQ(engine.Flush(more, &count), 0);
            EXPECT_EQ(count, 0);
        }
    }
}

// Table mode runs its linear interpolation two lanes wide; kernel level 0 forces the scalar
// loop, and both must give the same samples, for stereo input, lowered and raised rates and
// either window.
TEST(ResampleEngineBasic, TableModeGivesTheScalarResultAtEveryKernelLevel) {
    std::mt19937 rng(17);
    // 24000 frames of two interleaved samples. The engine is handed the even positions only.
    std::vector<int16_t> input(2 * 24000);
    for (size_t i = 0; i < input.size(); ++i) {
        const double v = 16000.0 * std::sin(0.021 * static_cast<double>(i)) +
                         static_cast<double>(static_cast<int32_t>(rng() % 32768) - 16384);
        input[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        // Full-scale spikes push the filter into saturation, where the two loops could differ.
        // Among the even positions that are read, they alternate in sign: -32768 at 0, 32767 at
        // 2018, -32768 at 4036.
        if (i % 1009 == 0) input[i] = (i & 2) != 0 ? 32767 : -32768;
    }
    const ResampleTuningBasic tunings[] = {{0, 45, 0.8f, 16.0f}, {0, 80, 0.95f, 1.0f}};
    // The kernel level is shared by all engines, so it is put back at the end for the tests that
    // follow.
    const int before = KernelLevel();
    // None of these pairs may select exact mode, which has no table to interpolate. Two lower the
    // rate; 11025 to 48000 raises it but reduces to 640/147, and 640 phases are too many.
    for (const auto& rates :
         {std::pair{48000, 44100}, std::pair{44100, 8000}, std::pair{11025, 48000}}) {
        const int inRate = rates.first, outRate = rates.second;  // captured by the lambda below
        for (const ResampleTuningBasic& tuning : tunings) {
            SCOPED_TRACE(::testing::Message() << inRate << " -> " << outRate << " zero crossings "
                                              << tuning.zeroCrossings);
            // The level is set before the engine is built, so construction, Start and processing
            // all see the same one.
            auto convert = [&](int level) {
                SetKernelLevel(level);
                FormatValues f = Mono(inRate, outRate, 0);
                f.inputChannels = 2;
                ResampleEngineBasic engine(f, &tuning);
                EXPECT_EQ(engine.Check(), 0);
                EXPECT_EQ(engine.Start(), 0);
                EXPECT_FALSE(engine.ExactMode());
                // The engine reads and writes every second sample (one channel of a pair).
                std::vector<int16_t> out;
                std::vector<int16_t> buffer(2 * 4096);
                const size_t frames = input.size() / 2;
                size_t pos = 0;
                auto keep = [&](int32_t produced) {
                    for (int32_t k = 0; k < produced; ++k) out.push_back(buffer[2 * k]);
                };
                while (pos < frames) {
                    int32_t in = static_cast<int32_t>(std::min<size_t>(1500, frames - pos));
                    // Counts samples of one channel, so the buffer needs twice as many elements.
                    int32_t produced = 4096;
                    EXPECT_EQ(engine.Process(input.data() + 2 * pos, &in, buffer.data(), &produced),
                              0);
                    pos += static_cast<size_t>(in);
                    keep(produced);
                }
                for (int guard = 0; guard < 100; ++guard) {
                    int32_t produced = 4096;
                    EXPECT_EQ(engine.Flush(buffer.data(), &produced), 0);
                    if (produced == 0) break;
                    keep(produced);
                }
                return out;
            };
            const std::vector<int16_t> reference = convert(0);
            EXPECT_GT(reference.size(), 1000u);
            // Compared for equality, without a tolerance: the wide loop must round exactly like
            // the scalar one.
            EXPECT_EQ(convert(1), reference);
        }
    }
    SetKernelLevel(before);
}

TEST(StagePlan, FactorsAreSortedPrimesWithALargeRestKept) {
    EXPECT_EQ(FactorIntoPrimes(160), (std::vector<int32_t>{2, 2, 2, 2, 2, 5}));
    EXPECT_EQ(FactorIntoPrimes(147), (std::vector<int32_t>{3, 7, 7}));
    // 1009 is itself prime, so it stays one factor.
    EXPECT_EQ(FactorIntoPrimes(2 * 1009), (std::vector<int32_t>{2, 1009}));
    EXPECT_TRUE(FactorIntoPrimes(1).empty());
}

TEST(StagePlan, GroupingKeepsTheProductAndIsolatesFactorsAboveTheLimit) {
    // One generator runs through all trials, so each trial draws on from where the last one
    // stopped.
    StageRandom random(99);
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<int32_t> groups = RandomStageGrouping({2, 3, 11}, 4, 9, random);
        const int64_t product = std::accumulate(groups.begin(), groups.end(), int64_t{1},
                                                [](int64_t a, int32_t b) { return a * b; });
        ASSERT_EQ(product, 66);
        // Products such as 6 are allowed, but 11 is over the limit of 9 and must stand alone: a
        // group of 22 or 33 fails here.
        for (int32_t g : groups) {
            ASSERT_TRUE(g <= 9 || g == 11) << g;
        }
        EXPECT_NE(std::find(groups.begin(), groups.end(), 11), groups.end());
    }
}

TEST(StagePlan, PlansReachTheRatioThroughValidStages) {
    const std::pair<int, int> ratios[] = {{160, 147}, {147, 160}, {3, 2},    {2, 3},
                                          {6, 1},     {1, 6},     {320, 441}};
    for (const auto& [up, down] : ratios) {
        SCOPED_TRACE(::testing::Message() << up << "/" << down);
        StageRandom random(2024);
        const StagePlan plan = FindStagePlan(up, down, random);
        ASSERT_FALSE(plan.empty());
        ASSERT_LE(plan.size(), 30u);
        int64_t ups = 1;
        int64_t downs = 1;
        // Follows the signal's rate through the stages in units where the input is down and the
        // output is up. For 160/147, stages of 8/7 and 20/21 would go 147, 168, 160. A rate below
        // both ends would cut away band that input and output can both carry.
        int64_t rate = down;
        for (const auto& [u, d] : plan) {
            ups *= u;
            downs *= d;
            rate = rate * u / d;
            EXPECT_GE(rate, std::min(up, down));
        }
        // The products must match term by term; 320/294 has the right ratio but would fail.
        EXPECT_EQ(ups, up);
        EXPECT_EQ(downs, down);
    }
}

TEST(ResampleEngineStaged, SameSeedGivesTheSamePlanAndOutput) {
    std::vector<int16_t> input(12000);
    // The subtraction is unsigned and wraps, and the cast to int16_t brings the sign back: i = 0
    // gives -10000. Values stay within 10000 either side of zero.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<int16_t>((i * 7919) % 20001 - 10000);
    // The last argument seeds the random search for a stage plan. Without a fixed seed two engines
    // could choose different stages and round differently.
    ResampleEngineStaged a(Mono(44100, 48000, 1), nullptr, 5);
    ResampleEngineStaged b(Mono(44100, 48000, 1), nullptr, 5);
    ASSERT_EQ(a.Start(), 0);
    ASSERT_EQ(b.Start(), 0);
    EXPECT_EQ(a.Plan(), b.Plan());
    // The block sizes differ on purpose, 4000 against 1234: the output must not depend on how the
    // input is cut.
    EXPECT_EQ(RunEngine(a, input), RunEngine(b, input, 1234));
}

TEST(ResampleEngineStaged, OutputStartsAlignedAndEndsWithExactlyTheOwedSamples) {
    for (const auto& rates :
         {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{32000, 48000},
          std::pair{8000, 48000}, std::pair{48000, 8000}}) {
        // Different seeds may lead to different plans; alignment and length must hold for
        // whichever is chosen.
        for (uint32_t seed : {1u, 77u}) {
            SCOPED_TRACE(::testing::Message()
                         << rates.first << " -> " << rates.second << " seed " << seed);
            ResampleEngineStaged engine(Mono(rates.first, rates.second, 1), nullptr, seed);
            ASSERT_EQ(engine.Start(), 0);
            std::vector<int16_t> input(20000, 0);
            input[10000] = 20000;
            const std::vector<int16_t> out = RunEngine(engine, input);
            const double ratio = static_cast<double>(rates.second) / rates.first;
            // The length is rounded up: 20000 samples from 44100 to 48000 make 21768.7, so 21769
            // are owed. The small subtraction keeps an exact product, such as 18375 for 48000 to
            // 44100, from being rounded up by floating-point error.
            EXPECT_EQ(out.size(), static_cast<size_t>(std::ceil(input.size() * ratio - 1e-9)));
            EXPECT_NEAR(static_cast<double>(PeakIndex(out)), 10000 * ratio, 1.5);
        }
    }
}

TEST(ResampleEngineStaged, ShortInputStillDrainsThroughTheChainDelay) {
    ResampleEngineStaged engine(Mono(48000, 44100, 1), nullptr, 3);
    ASSERT_EQ(engine.Start(), 0);
    // Makes sure there is a delay to drain; with nothing to skip, the short input would prove
    // little.
    ASSERT_GT(engine.Skip(), 0);
    const std::vector<int16_t> input(100, 1000);
    const std::vector<int16_t> out = RunEngine(engine, input);
    EXPECT_EQ(out.size(), 92u);  // ceil(100 * 0.91875)
}

TEST(ResampleEngineSinc, LoweringTheRateSkipsTheLowPassAndNarrowsTheTable) {
    ResampleEngineSinc engine(Mono(48000, 44100, 2), nullptr);
    ASSERT_EQ(engine.Check(), 0);
    // The narrowed table already removes what lies above the new Nyquist frequency, so no second
    // filter is needed. The cutoff is 0.9 * 22050 = 19845 Hz, which makes the centre entry
    // 0.826875.
    EXPECT_FALSE(engine.LowPassOn());
    EXPECT_EQ(engine.CutoffHz(), 19845);
    // 0.9 of the output's Nyquist frequency, in input samples.
    EXPECT_DOUBLE_EQ(engine.TableEntry(0), 2.0 * 19845 / 48000);
}

TEST(ResampleEngineSinc, RaisingTheRateAddsTheDesignedLowPass) {
    ResampleEngineSinc engine(Mono(44100, 48000, 2), nullptr);
    ASSERT_EQ(engine.Check(), 0);
    EXPECT_TRUE(engine.LowPassOn());
    // The table passes the whole input band here, and the separate low-pass does the cutting, at
    // 0.9 of the input's Nyquist frequency.
    EXPECT_DOUBLE_EQ(engine.TableEntry(0), 1.0);
    const double pi = 3.14159265358979323846;
    // The low-pass is designed for the output rate, hence 48000 and not 44100.
    const double w = 2 * pi * 19845 / 48000;
    // The float literal is widened on purpose: the double nearest to 1/sqrt(2) differs from it by
    // far more than EXPECT_DOUBLE_EQ tolerates.
    const double alpha = std::sin(w) / (2 * static_cast<double>(0.70710677f));
    double c[5];
    engine.LowPassCoefficients(c);
    // The order is three feed-forward terms, then two feedback terms, all divided by 1 + alpha.
    EXPECT_DOUBLE_EQ(c[0], (1 - std::cos(w)) / (2 * (1 + alpha)));
    EXPECT_DOUBLE_EQ(c[1], (1 - std::cos(w)) / (1 + alpha));
    EXPECT_DOUBLE_EQ(c[2], c[0]);
    EXPECT_DOUBLE_EQ(c[3], -2 * std::cos(w) / (1 + alpha));
    EXPECT_DOUBLE_EQ(c[4], (1 - alpha) / (1 + alpha));
}

TEST(ResampleEngineSinc, TakesOnlyTheRoomLeftInItsRing) {
    ResampleEngineSinc engine(Mono(48000, 44100, 2), nullptr);
    ASSERT_EQ(engine.Check(), 0);
    ASSERT_EQ(engine.Start(), 0);
    std::vector<int16_t> input(10000, 1);
    std::vector<int16_t> out(8192);
    int32_t in = 10000;
    int32_t produced = 0;  // no output room: the ring stays full
    ASSERT_EQ(engine.Process(input.data(), &in, out.data(), &produced), 0);
    EXPECT_EQ(in, 8192);
    EXPECT_EQ(produced, 0);
    in = 10000;
    // With the ring full, taking nothing is a success with a count of 0, not an error.
    ASSERT_EQ(engine.Process(input.data(), &in, out.data(), &produced), 0);
    EXPECT_EQ(in, 0);
}

TEST(ResampleEngineSinc, FirstOutputIsCentredOnInputZero) {
    ResampleEngineSinc engine(Mono(48000, 44100, 2), nullptr);
    ASSERT_EQ(engine.Check(), 0);
    ASSERT_EQ(engine.Start(), 0);
    std::vector<int16_t> input(1000, 0);
    input[0] = 16384;
    const std::vector<int16_t> out = RunEngine(engine, input);
    EXPECT_EQ(PeakIndex(out), 0u);
    // The impulse meets only the centre of the table: 16384 * 0.826875 = 13547.52, so the first
    // sample is 13548.
    EXPECT_EQ(out[0], static_cast<int16_t>(std::lround(16384 * engine.TableEntry(0))));
    // 1000 * 44100 / 48000 = 918.75; the last partial step rounds either way.
    EXPECT_NEAR(static_cast<double>(out.size()), 918.75, 0.75);
}

TEST(ResampleEngineSinc, RoundsHalfAwayFromZeroAndClampsToSixteenBits) {
    // The argument is a sample scaled by 512, and rounding applies after that scale is removed:
    // -256 stands for -0.5 and gives -1.
    EXPECT_EQ(ResampleEngineSinc::RoundSample(16383.75 * 512), 16384);
    EXPECT_EQ(ResampleEngineSinc::RoundSample(-0.5 * 512), -1);
    EXPECT_EQ(ResampleEngineSinc::RoundSample(0.49 * 512), 0);
    EXPECT_EQ(ResampleEngineSinc::RoundSample(40000.0 * 512), 32767);
    EXPECT_EQ(ResampleEngineSinc::RoundSample(-40000.0 * 512), -32768);
}

}  // namespace
}  // namespace resample
