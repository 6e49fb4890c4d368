// The sinc engine's inner product: every implementation gives the scalar reference's result bit
// for bit, on random and extreme inputs, and whole conversions agree at every kernel level.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "resample/ResampleEngineSinc.h"
#include "resample/SincKernel.h"

namespace resample {
namespace {

// Runs four rounds of ring and table contents through the batch kernels, with the scalar batch as
// the yardstick. Output buffers hold one element more than needed, preset to -1.0, to show a write
// past the end.
TEST(SincKernel, VectorBuildsMatchTheReferenceBitForBit) {
    std::mt19937 rng(31337);
    std::vector<double> ring(16384);
    std::vector<double> table(64 * 128 + 1);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        for (double& r : ring) {
            // The last round uses only the two 16-bit extremes, which makes the sums as large as
            // the samples allow; the others draw from the whole range.
            r = round == 3 ? ((rng() & 1) ? 32767.0 : -32768.0)
                           : static_cast<double>(static_cast<int32_t>(rng() % 65536) - 32768);
        }
        for (size_t i = 0; i < table.size(); ++i) {
            // Round 0 has a smooth table of 1, 1/2, 1/3 and so on. Later rounds mix signs and
            // scale values in [-1, 1) down by up to 2^19, so that adding terms in another order is
            // likely to round differently and show up.
            table[i] = round == 0 ? 1.0 / (1.0 + static_cast<double>(i))
                                  : std::ldexp(static_cast<double>(rng()) - 2147483648.0,
                                               -31 - static_cast<int>(rng() % 20));
        }
        std::vector<uint32_t> positions;
        // The last-but-one value is 2^30 - 1, the largest position the random draw below can
        // produce. The seven values here and 997 random ones make 1004.
        for (uint32_t edge : {0u, 511u, 512u, 65535u, 65536u, (16383u << 16) | 0xFFFFu, 1u << 29}) {
            positions.push_back(edge);
        }
        for (int n = 0; n < 997; ++n) positions.push_back(rng() & ((1u << 30) - 1));
        std::vector<double> expected(positions.size() + 1, -1.0);
        std::vector<double> got(positions.size() + 1, -1.0);
        const int32_t count = static_cast<int32_t>(positions.size());
        ref::SincKernelBatch(ring.data(), table.data(), positions.data(), count, expected.data());
        const std::vector<double> pairs = PairSincTable(table.data());
        sse2::SincKernelBatch(ring.data(), pairs.data(), positions.data(), count, got.data());
        // Comparing bytes is stricter than comparing values, as it tells 0.0 from -0.0. The size
        // covers the extra element too.
        EXPECT_EQ(std::memcmp(expected.data(), got.data(), expected.size() * sizeof(double)), 0);
        EXPECT_EQ(got.back(), -1.0);  // nothing written past the count
        // The AVX2 build may only run where the processor has those instructions; elsewhere the
        // call would trap.
        if (__builtin_cpu_supports("avx2")) {
            // Counts that leave one, two and three outputs after the groups of four.
            for (const int32_t n : {count, count - 1, count - 2, count - 3}) {
                // A new buffer for each count, so results of a longer run cannot hide a missing or
                // surplus write.
                std::vector<double> wide(positions.size() + 1, -1.0);
                avx2::SincKernelBatch(ring.data(), pairs.data(), positions.data(), n, wide.data());
                EXPECT_EQ(std::memcmp(expected.data(), wide.data(), n * sizeof(double)), 0) << n;
                EXPECT_EQ(wide[static_cast<size_t>(n)], -1.0) << n;
            }
        }
        // Ties the batch reference to the single-position function, so the yardstick itself is
        // checked.
        for (int32_t j = 0; j < count; ++j) {
            ASSERT_EQ(
                expected[static_cast<size_t>(j)],
                ref::SincKernel(ring.data(), table.data(), positions[static_cast<size_t>(j)]));
        }
    }
}

// Converts the same noise at kernel levels 0 and 1 and expects identical samples, once for a
// rising and once for a falling rate.
TEST(SincKernel, ConversionsAgreeAtEveryKernelLevel) {
    std::mt19937 rng(5);
    std::vector<int16_t> input(30000);
    for (auto& s : input) s = static_cast<int16_t>(static_cast<int32_t>(rng() % 65536) - 32768);
    auto convert = [&](int level, int inRate, int outRate) {
        // The level is set before the engine is built, so construction, start and processing all
        // see the same one.
        SetKernelLevel(level);
        FormatValues f;
        f.inputRate = inRate;
        f.outputRate = outRate;
        f.mode = 2;
        ResampleEngineSinc engine(f, nullptr);
        EXPECT_EQ(engine.Check(), 0);
        EXPECT_EQ(engine.Start(), 0);
        std::vector<int16_t> out;
        std::vector<int16_t> block(8192);
        size_t pos = 0;
        while (pos < input.size()) {
            // Blocks of 3000 leave room in the output: at 44100 to 48000 they grow to about 3265
            // samples, well below 8192.
            int32_t in = static_cast<int32_t>(std::min<size_t>(3000, input.size() - pos));
            int32_t produced = 8192;
            EXPECT_EQ(engine.Process(input.data() + pos, &in, block.data(), &produced), 0);
            pos += static_cast<size_t>(in);
            out.insert(out.end(), block.begin(), block.begin() + produced);
        }
        int32_t produced = 8192;
        EXPECT_EQ(engine.Flush(block.data(), &produced), 0);
        out.insert(out.end(), block.begin(), block.begin() + produced);
        return out;
    };
    // The level outlives the engines, so it is put back at the end for tests that run later in the
    // same process.
    const int before = KernelLevel();
    for (const auto& [inRate, outRate] : {std::pair{44100, 48000}, std::pair{48000, 32000}}) {
        SCOPED_TRACE(inRate);
        const std::vector<int16_t> reference = convert(0, inRate, outRate);
        EXPECT_EQ(convert(1, inRate, outRate), reference);
    }
    SetKernelLevel(before);
}

}  // namespace
}  // namespace resample
