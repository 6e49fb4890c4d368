#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Library/audio/AnalysisFilterBank.h"
#include "Library/audio/MPEGAudioTables.h"
#include "Library/base/CPUFeatures.h"

namespace mpeg_audio {
namespace {

constexpr float kCanary = -12345.0f;

// The documented SSE summation order, written out in scalar code.
void MatrixingLaneModel(const float* matrix, const float* y, float* s) {
    for (int k = 0; k < 32; ++k) {
        const float* row = matrix + 64 * k;
        float lane[4] = {0, 0, 0, 0};
        for (int i = 0; i < 64; i += 8) {
            for (int l = 0; l < 4; ++l) {
                const float p0 = row[i + l] * y[i + l];
                const float p1 = row[i + 4 + l] * y[i + 4 + l];
                lane[l] = lane[l] + (p0 + p1);
            }
        }
        s[k] = (lane[0] + lane[2]) + (lane[1] + lane[3]);
    }
}

std::vector<float> Inputs(int kind, std::mt19937& rng) {
    std::vector<float> x(1024);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < 1024; ++i) {
        switch (kind) {
            case 0:
                x[i] = dist(rng);
                break;
            case 1:
                x[i] = (i & 1) ? -1.0f : 32767.0f / 32768.0f;
                break;  // extreme, alternating
            default:
                x[i] = ((i / 7) & 1) ? -1.0f : 1.0f;
                break;
        }
    }
    return x;
}

TEST(AnalysisFilterBankCheck, SseWindowSumsEqualReference) {
    std::mt19937 rng(1);
    const double* window = AnalysisWindowDouble();
    for (int kind = 0; kind < 3; ++kind) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << kind << "/" << trial);
            const std::vector<float> xf = Inputs(kind, rng);
            const std::vector<double> x(xf.begin(), xf.end());
            const int offset = 32 * (trial % 16);
            float ref[64 + 2], sse[64 + 2];
            ref[64] = ref[65] = sse[64] = sse[65] = kCanary;
            ref::WindowSums(x.data() + offset, window, ref);
            sse::WindowSums(x.data() + offset, window, sse);
            EXPECT_EQ(std::memcmp(ref, sse, sizeof(ref)), 0);
            EXPECT_EQ(sse[64], kCanary);
        }
    }
}

TEST(AnalysisFilterBankCheck, SseMatrixingFollowsItsLaneOrder) {
    std::mt19937 rng(2);
    const float* matrix = &AudioTables().AnalysisMatrix[0][0];
    for (int kind = 0; kind < 3; ++kind) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << kind << "/" << trial);
            std::vector<float> y = Inputs(kind, rng);
            for (float& v : y) v *= 0.05f;
            alignas(16) float s[32 + 1], model[32], ref[32];
            s[32] = kCanary;
            sse::Matrixing(matrix, y.data(), s);
            MatrixingLaneModel(matrix, y.data(), model);
            ref::Matrixing(matrix, y.data(), ref);
            EXPECT_EQ(std::memcmp(s, model, sizeof(model)), 0);
            EXPECT_EQ(s[32], kCanary);
            for (int k = 0; k < 32; ++k) EXPECT_NEAR(s[k], ref[k], 1e-5f) << k;
        }
    }
}

// Each implementation is chosen by the processor flags, and each one's output is its own.
TEST(AnalysisFilterBankCheck, FlagsChooseTheImplementation) {
    std::vector<int32_t> pcm(32 * 40);
    std::mt19937 rng(3);
    for (int32_t& v : pcm) v = static_cast<int32_t>(rng() % 65536) - 32768;
    auto run = [&](TAnalysisFilterBank& bank) {
        std::vector<float> out(pcm.size());
        bank.Filter(pcm.data(), 40, out.data());
        return out;
    };
    TAnalysisFilterBank refBank(false), sseBank(true);
    const std::vector<float> refOut = run(refBank), sseOut = run(sseBank);

    const uint8_t saved = ActiveCPUFlags();
    SetCPUFeatures(0);
    TAnalysisFilterBank masked;
    const std::vector<float> maskedOut = run(masked);
    SetCPUFeatures(0xFF);
    const bool haveSSE = (ActiveCPUFlags() & cpu::kSSE) != 0;
    TAnalysisFilterBank unmasked;
    const std::vector<float> unmaskedOut = run(unmasked);
    SetCPUFeatures(saved);

    EXPECT_EQ(maskedOut, refOut);
    EXPECT_EQ(unmaskedOut, haveSSE ? sseOut : refOut);
}

// A sine at the centre of subband k lands in subband k; full-scale input stays below 1.7.
TEST(AnalysisFilterBank, SeparatesSubbands) {
    for (int k : {0, 3, 12, 31}) {
        SCOPED_TRACE(k);
        const int blocks = 48;
        std::vector<int32_t> pcm(32 * blocks);
        const double freq = (k + 0.5) / 64.0;  // cycles per sample
        for (size_t n = 0; n < pcm.size(); ++n) {
            pcm[n] = static_cast<int32_t>(std::lround(32767.0 * std::sin(2 * M_PI * freq * n)));
        }
        TAnalysisFilterBank bank;
        std::vector<float> out(pcm.size());
        bank.Filter(pcm.data(), blocks, out.data());
        double energy[32] = {};
        float peak = 0;
        for (int b = 16; b < blocks; ++b) {  // after the window has filled
            for (int s = 0; s < 32; ++s) {
                energy[s] += out[32 * b + s] * out[32 * b + s];
                peak = std::max(peak, std::fabs(out[32 * b + s]));
            }
        }
        double total = 0;
        for (double e : energy) total += e;
        EXPECT_GT(energy[k] / total, 0.999);
        EXPECT_LT(peak, 1.7f);
        EXPECT_GT(peak, 0.5f);
    }
}

TEST(AnalysisFilterBank, ResetForgetsEarlierInput) {
    std::vector<int32_t> pcm(32 * 20, 20000);
    std::vector<float> first(pcm.size()), second(pcm.size());
    TAnalysisFilterBank bank;
    bank.Filter(pcm.data(), 20, first.data());
    bank.Reset();
    bank.Filter(pcm.data(), 20, second.data());
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace mpeg_audio
