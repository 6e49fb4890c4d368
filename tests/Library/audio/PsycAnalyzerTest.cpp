#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Library/audio/PsycAnalyzer.h"

namespace mpeg_audio {
namespace {

TEST(PsycAnalyzer, PartitionsDependOnTheSampleRate) {
    struct Case {
        int32_t rate;
        int partitions;
    };
    for (const Case c : {Case{32000, 59}, Case{44100, 63}, Case{48000, 63}}) {
        SCOPED_TRACE(c.rate);
        for (int layer : {1, 2}) {
            TPsycAnalyzer_Layer12 psy(layer, c.rate);
            EXPECT_EQ(psy.PartitionCount(), c.partitions);
            int lines = 0;
            for (int p = 0; p < TPsycAnalyzer_Layer12::kPartitions; ++p)
                lines += psy.PartitionLines(p);
            EXPECT_EQ(lines, 513);
            for (int p = 1; p < c.partitions; ++p)
                EXPECT_GT(psy.PartitionCentre(p), psy.PartitionCentre(p - 1));
        }
    }
    // At 32 kHz the four unused partitions have centre 0 and still spread into the used ones:
    // their columns add to the row sums, so the row sums of low partitions exceed the sums over
    // the used columns alone.
    TPsycAnalyzer_Layer12 psy(2, 32000);
    for (int p = 59; p < 63; ++p) {
        EXPECT_EQ(psy.PartitionCentre(p), 0.0f);
        EXPECT_EQ(psy.PartitionLines(p), 0);
    }
    TPsycAnalyzer_Layer12 psy44(2, 44100);
    EXPECT_GT(psy.SpreadingRowSum(0), psy44.SpreadingRowSum(0) * 1.5f);
}

std::vector<int32_t> Tone(int n, double freq, int32_t rate, double amplitude) {
    std::vector<int32_t> s(n);
    for (int i = 0; i < n; ++i) {
        s[i] = static_cast<int32_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate)));
    }
    return s;
}

TEST(PsycAnalyzer, SilenceGivesStronglyNegativeRatios) {
    for (int layer : {1, 2}) {
        SCOPED_TRACE(layer);
        TPsycAnalyzer_Layer12 psy(layer, 48000);
        std::vector<int32_t> zeros(1152, 0);
        int32_t save[TPsycAnalyzer_Layer12::kSaveBufferSize] = {};
        float smr[32];
        for (int frame = 0; frame < 3; ++frame) psy.Analyze(zeros.data(), save, smr, 0);
        for (int k = 0; k < 32; ++k) EXPECT_LT(smr[k], -30.0f) << k;
    }
}

TEST(PsycAnalyzer, ToneRaisesTheRatioOfItsSubband) {
    // 3 kHz at 48 kHz lies in subband 4 (750 Hz per subband).
    const std::vector<int32_t> tone = Tone(1152 * 6, 3000.0, 48000, 20000.0);
    for (int layer : {1, 2}) {
        SCOPED_TRACE(layer);
        TPsycAnalyzer_Layer12 psy(layer, 48000);
        int32_t save[2][TPsycAnalyzer_Layer12::kSaveBufferSize] = {};
        const int step = layer == 1 ? 448 : 1152;
        float smr[2][32];
        for (int frame = 0; frame < 5; ++frame) {
            psy.Analyze(tone.data() + frame * step, save[0], smr[0], 0);
            psy.Analyze(tone.data() + frame * step, save[1], smr[1], 1);
        }
        EXPECT_GT(smr[0][4], 40.0f);
        for (int k = 12; k < 32; ++k) EXPECT_LT(smr[0][k], 0.0f) << k;
        // Both channels saw the same signal from the same start.
        for (int k = 0; k < 32; ++k) EXPECT_FLOAT_EQ(smr[0][k], smr[1][k]) << k;
    }
}

// Each channel keeps its own history of magnitudes and phases: a second channel analysed in the
// same frames leaves channel 0's ratios as they are without it (the age slots change once per
// frame for layer I, at every analysis for layer II).
TEST(PsycAnalyzer, ChannelsKeepTheirOwnHistory) {
    const std::vector<int32_t> left = Tone(1152 * 8, 2500.0, 44100, 15000.0);
    const std::vector<int32_t> right = Tone(1152 * 8, 300.0, 44100, 9000.0);
    for (int layer : {1, 2}) {
        SCOPED_TRACE(layer);
        TPsycAnalyzer_Layer12 mono(layer, 44100), stereo(layer, 44100);
        int32_t saveMono[TPsycAnalyzer_Layer12::kSaveBufferSize] = {};
        int32_t save[2][TPsycAnalyzer_Layer12::kSaveBufferSize] = {};
        const int step = layer == 1 ? 448 : 1152;
        for (int frame = 0; frame < 6; ++frame) {
            float smrMono[32], smrLeft[32], smrRight[32];
            mono.Analyze(left.data() + frame * step, saveMono, smrMono, 0);
            stereo.Analyze(left.data() + frame * step, save[0], smrLeft, 0);
            stereo.Analyze(right.data() + frame * step, save[1], smrRight, 1);
            for (int k = 0; k < 32; ++k) ASSERT_EQ(smrLeft[k], smrMono[k]) << frame << " " << k;
        }
    }
}

// Noise is unpredictable and masks more than a tone: its ratio stays far below a tone's of the
// same level.
TEST(PsycAnalyzer, NoiseIsLessTonalThanATone) {
    const int32_t rate = 44100;
    std::vector<int32_t> noise(1152 * 6);
    uint32_t seed = 12345;
    for (int32_t& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int32_t>(seed >> 16) - 32768;
        v /= 2;
    }
    const std::vector<int32_t> tone = Tone(1152 * 6, 1000.0, rate, 16000.0);
    TPsycAnalyzer_Layer12 a(2, rate), b(2, rate);
    int32_t saveA[TPsycAnalyzer_Layer12::kSaveBufferSize] = {};
    int32_t saveB[TPsycAnalyzer_Layer12::kSaveBufferSize] = {};
    float smrNoise[32], smrTone[32];
    for (int frame = 0; frame < 5; ++frame) {
        a.Analyze(noise.data() + 1152 * frame, saveA, smrNoise, 0);
        b.Analyze(tone.data() + 1152 * frame, saveB, smrTone, 0);
    }
    EXPECT_LT(smrNoise[1], 25.0f);
    EXPECT_GT(smrTone[1], smrNoise[1] + 10.0f);
}

}  // namespace
}  // namespace mpeg_audio
