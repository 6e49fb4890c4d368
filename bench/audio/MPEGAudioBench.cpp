// Per-stage speed of the layer I/II encoder: the analysis filter bank (each implementation), the
// psychoacoustic model and whole frames. Whole-program figures against peers come from
// compare_peers.sh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Library/audio/AnalysisFilterBank.h"
#include "Library/audio/MPEGAudioFrameEncoder.h"
#include "Library/audio/PsycAnalyzer.h"

namespace {

// A sine with pseudo-random noise on top. The seed is fixed, so every run encodes the same
// samples. The noise spans -2048 to 2047, which keeps the sum within about 14048 either way and so
// inside 16 bits.
std::vector<int32_t> Signal(int n) {
    std::vector<int32_t> s(n);
    uint32_t seed = 1;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s[i] = static_cast<int32_t>(12000 * std::sin(i * 0.0654) + ((seed >> 20) & 4095) - 2048);
    }
    return s;
}

void BM_FilterBank(benchmark::State& state) {
    const std::vector<int32_t> pcm = Signal(1152);
    // The benchmark argument picks the implementation: 0 is labelled ref, 1 sse.
    mpeg_audio::TAnalysisFilterBank bank(state.range(0) != 0);
    std::vector<float> out(1152);
    for (auto _ : state) {
        // 36 steps of 32 samples make up the 1152 samples of the buffer.
        bank.Filter(pcm.data(), 36, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1152);
    state.SetLabel(state.range(0) ? "sse" : "ref");
}
BENCHMARK(BM_FilterBank)->Arg(0)->Arg(1);

void BM_PsycAnalyzer(benchmark::State& state) {
    const int layer = static_cast<int>(state.range(0));
    const std::vector<int32_t> pcm = Signal(1152);
    mpeg_audio::TPsycAnalyzer_Layer12 psy(layer, 48000);
    // Zeroed once and kept across iterations, so later calls work on what earlier ones left in it.
    int32_t save[mpeg_audio::TPsycAnalyzer_Layer12::kSaveBufferSize] = {};
    float smr[32];
    for (auto _ : state) {
        psy.Analyze(pcm.data(), save, smr, 0);
        benchmark::DoNotOptimize(smr);
    }
    state.SetItemsProcessed(state.iterations() * (layer == 1 ? 448 : 1152));
}
BENCHMARK(BM_PsycAnalyzer)->Arg(1)->Arg(2);

// One stereo frame at 48 kHz, 224 kbit/s (layer II) or 384 kbit/s (layer I).
void BM_StereoFrame(benchmark::State& state) {
    const int layer = static_cast<int>(state.range(0));
    static int32_t buffers[2][1152];
    const std::vector<int32_t> pcm = Signal(2 * 1152);
    for (int i = 0; i < 1152; ++i) {
        buffers[0][i] = pcm[i];
        buffers[1][i] = pcm[1152 + i];
    }
    mpeg_audio::TMPEGAudioFrameSetup setup;
    setup.Layer = layer;
    setup.SampleRate = 48000;
    setup.SampleRateCode = 1;
    setup.BitRate = layer == 1 ? 384000 : 224000;
    // The index must name the same rate as BitRate; for layer I, 12 steps of 32 kbit/s are 384
    // kbit/s.
    setup.BitRateIndex = layer == 1 ? 12 : 11;
    const int32_t* samples[2] = {buffers[0], buffers[1]};
    // EncodeFrame is given no samples, so the encoder gets its input through these pointers and
    // the buffers must outlive it.
    auto encoder = mpeg_audio::CreateFrameEncoder(setup, samples);
    const int frameBits = layer == 1 ? 384 * 32 : 672 * 8;
    for (auto _ : state) {
        encoder->EncodeFrame(false, frameBits);
        benchmark::DoNotOptimize(encoder->FrameData());
    }
    // Counts samples per channel, not the sum of both channels.
    state.SetItemsProcessed(state.iterations() * (layer == 1 ? 384 : 1152));
}
BENCHMARK(BM_StereoFrame)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
