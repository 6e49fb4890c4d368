// The basic engine's table-mode inner loop: the SSE2 and AVX2 builds give the scalar definition's
// sums bit for bit (the engine test compares the selected build with the scalar engine loop).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "resample/BasicKernel.h"

namespace resample {
namespace {

// The sums as the engine's scalar loop forms them: linear interpolation between entries at the
// 16.16 table position, left and right sums each in increasing tap order.
void ScalarSums(const double* h, double tableStep, const double* x, int32_t i, double phi,
                int32_t w, double sums[2]) {
    auto coefficient = [&](double distance) {
        const int64_t q = static_cast<int64_t>(tableStep * distance);
        const int32_t index = static_cast<int32_t>(q >> 16);
        const double d = static_cast<double>(q & 0xFFFF) / 65536.0;
        return h[index] + (h[index + 1] - h[index]) * d;
    };
    double left = 0.0;
    double right = 0.0;
    for (int32_t k = 0; k < w; ++k) {
        left += coefficient(phi + k) * x[i - k];
        right += coefficient(1.0 - phi + k) * x[i + 1 + k];
    }
    sums[0] = left;
    sums[1] = right;
}

TEST(BasicKernel, EveryBuildMatchesTheScalarSumsBitForBit) {
    struct Shape {
        int32_t tableStep, w, entries;
    };
    // Lowering to 44.1 kHz from 48 kHz and to 8 kHz (stretched table), raising (step 2^23), and a
    // single tap per side.
    const Shape shapes[] = {{7707033, 25, 2945}, {1521982, 126, 2945}, {1 << 23, 23, 2945},
                            {1 << 23, 1, 129}};
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const BasicPairKernelFn builds[] = {sse2::LinearPairSums, avx2::LinearPairSums};
    const int buildCount = __builtin_cpu_supports("avx2") ? 2 : 1;
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(::testing::Message() << "step " << sh.tableStep << " w " << sh.w);
        std::vector<double> table(static_cast<size_t>(sh.entries) + 3);
        for (double& t : table) t = uniform(rng);
        const double* h = table.data() + 1;
        std::vector<double> x(static_cast<size_t>(4 * sh.w + 8));
        for (double& v : x) v = uniform(rng) / 2;
        const int32_t i0 = sh.w;
        const int32_t i1 = sh.w + 3;
        const double phis[] = {0.0, 0.5, 1.0 - 1e-16, 0.3333333333333333, uniform(rng) / 2 + 0.5};
        for (const double phi0 : phis) {
            const double phi1 = 1.0 - phi0 / 3.0 - 1e-9;
            double expected[4];
            ScalarSums(h, sh.tableStep, x.data(), i0, phi0, sh.w, expected);
            ScalarSums(h, sh.tableStep, x.data(), i1, phi1, sh.w, expected + 2);
            for (int b = 0; b < buildCount; ++b) {
                __m128d sums0, sums1;
                builds[b](h, sh.tableStep, x.data(), i0, phi0, i1, phi1, sh.w, sums0, sums1);
                double got[4];
                _mm_storeu_pd(got, sums0);
                _mm_storeu_pd(got + 2, sums1);
                EXPECT_EQ(std::memcmp(got, expected, sizeof(got)), 0) << "build " << b << " phi " << phi0;
            }
        }
    }
}

}  // namespace
}  // namespace resample
