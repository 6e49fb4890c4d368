#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Library/audio/RealFFT.h"

namespace mpeg_audio {
namespace {

// The transform against a direct double-precision DFT, on noise and on a pure line.
TEST(RealFFT1024, MatchesDirectTransform) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-32768.0f, 32767.0f);
    float in[1024];
    for (float& v : in) v = dist(rng);
    float re[513], im[513];
    TRealFFT1024::Forward(in, re, im);
    double peak = 0;
    for (int j = 0; j <= 512; ++j) {
        double sr = 0, si = 0;
        for (int n = 0; n < 1024; ++n) {
            const double a = -2.0 * M_PI * j * n / 1024.0;
            sr += in[n] * std::cos(a);
            si += in[n] * std::sin(a);
        }
        peak = std::max(peak, std::hypot(sr, si));
        EXPECT_NEAR(re[j], sr, 2.0) << j;  // single precision over 1024 terms of 2^15
        EXPECT_NEAR(im[j], si, 2.0) << j;
    }
    EXPECT_GT(peak, 1e5);
}

TEST(RealFFT1024, PutsACosineIntoItsLine) {
    float in[1024];
    for (int n = 0; n < 1024; ++n) in[n] = static_cast<float>(std::cos(2 * M_PI * 37 * n / 1024.0));
    float re[513], im[513];
    TRealFFT1024::Forward(in, re, im);
    EXPECT_NEAR(re[37], 512.0f, 1e-3f);
    EXPECT_NEAR(im[37], 0.0f, 1e-3f);
    for (int j = 0; j <= 512; ++j) {
        if (j == 37) continue;
        EXPECT_NEAR(std::hypot(re[j], im[j]), 0.0f, 1e-3f) << j;
    }
    // Lines 0 and 512 of a constant and of the alternating sequence.
    for (int n = 0; n < 1024; ++n) in[n] = (n & 1) ? -1.0f : 3.0f;
    TRealFFT1024::Forward(in, re, im);
    EXPECT_FLOAT_EQ(re[0], 1024.0f);
    EXPECT_FLOAT_EQ(re[512], 2048.0f);
    EXPECT_NEAR(im[512], 0.0f, 1e-3f);
}

}  // namespace
}  // namespace mpeg_audio
