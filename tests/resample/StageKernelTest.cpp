// The staged engine's stage loop: the SSE2 and AVX2 builds give the reference's outputs bit for
// bit, for the stage shapes real plans make and for awkward ones, and write nothing past them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "resample/StageKernel.h"

namespace resample {
namespace {

TEST(StageKernel, EveryBuildMatchesTheReferenceBitForBit) {
    struct Shape {
        int32_t up, down, history, block;
    };
    // Stages of real plans (44.1 <-> 48 kHz, 32 -> 48 kHz), single-phase stages, and blocks
    // that leave a remainder after the last whole row of lane groups.
    const Shape shapes[] = {{7, 5, 150, 1920},  {3, 4, 344, 2688},  {7, 8, 152, 2016},
                            {160, 147, 7, 147}, {1, 6, 1024, 1536}, {6, 1, 171, 341},
                            {3, 2, 342, 10},    {5, 7, 9, 7}};
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(::testing::Message() << sh.up << "/" << sh.down << " h " << sh.history);
        std::vector<double> coef(static_cast<size_t>(sh.up) * sh.history);
        std::vector<double> buffer(static_cast<size_t>(sh.history + sh.block));
        for (double& c : coef) c = uniform(rng) * 1e-3;
        for (double& b : buffer) b = (rng() % 8 == 0) ? (rng() % 2 ? 0.5 : -0.5) : uniform(rng) / 2;
        const int64_t outputs = static_cast<int64_t>(sh.up) * sh.block / sh.down;
        const StageView view{
            coef.data(), buffer.data(), static_cast<int32_t>(buffer.size()), sh.up, sh.down,
            sh.history,  outputs,       static_cast<double>(sh.up)};
        std::vector<double> expected(static_cast<size_t>(outputs) + 4, 7.0);
        ref::RunStage(view, expected.data());
        std::vector<StageKernelFn> builds = {sse2::RunStage};
        if (__builtin_cpu_supports("avx2")) builds.push_back(avx2::RunStage);
        for (StageKernelFn build : builds) {
            std::vector<double> got(expected.size(), 7.0);
            build(view, got.data());
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0);
        }
    }
}

}  // namespace
}  // namespace resample
