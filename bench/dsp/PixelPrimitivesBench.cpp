// Throughput of the hot pixel primitives, for the plain layer and for the best layer this
// machine has (per-entry speed-ups against the plain entry come from CheckDsp's bench mode).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Library/base/CPUFeatures.h"
#include "Library/core/ColorTables.h"
#include "Library/dsp/PixelDispatch.h"

namespace {

// Both tables are function-local statics, so they are filled once, on the first call and before
// that benchmark's timed loop. Later calls only pick a reference; any non-zero argument picks the
// fastest layer.
const TPixelPrimitives& Table(int64_t best) {
    static const TPixelPrimitives plain = [] {
        TPixelPrimitives t;
        FillPlainPrimitives(t);
        return t;
    }();
    static const TPixelPrimitives fastest = [] {
        TPixelPrimitives t;
        dsp::FillLayerPrimitives(t, dsp::LayerForFlags(DetectedCPUFlags()));
        return t;
    }();
    return best ? fastest : plain;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

constexpr int kStride = 64;

void BM_SAD16x16(benchmark::State& state) {
    const TPixelPrimitives& t = Table(state.range(0));
    // The order here fixes the meaning of the "variant" argument: 0 whole-sample, 1 HalfV, 2
    // HalfH, 3 HalfHV.
    const dsp::TBlockMatchFunc f[4] = {t.SAD16x16, t.SAD16x16_HalfV, t.SAD16x16_HalfH,
                                       t.SAD16x16_HalfHV};
    // 18 rows are two more than a 16-row block needs, so a variant that also reads the next row
    // stays inside the buffer. Different seeds keep the two blocks from matching.
    const auto cur = RandomBytes(kStride * 18, 1), ref = RandomBytes(kStride * 18, 2);
    const dsp::TBlockMatchFunc sad = f[state.range(1)];
    // Starting three bytes in takes the reference off the alignment of its allocation, so the
    // entry must cope with an unaligned address.
    for (auto _ : state) benchmark::DoNotOptimize(sad(cur.data(), ref.data() + 3, kStride));
}
BENCHMARK(BM_SAD16x16)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->ArgNames({"best", "variant"});

void BM_Copy16HalfHV(benchmark::State& state) {
    const TPixelPrimitives& t = Table(state.range(0));
    const auto src = RandomBytes(kStride * 18, 3);
    std::vector<uint8_t> dst(kStride * 16);
    for (auto _ : state) {
        t.Copy16_HalfHV(dst.data(), src.data(), kStride, 16);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_Copy16HalfHV)->Arg(0)->Arg(1)->ArgName("best");

void BM_Transforms(benchmark::State& state) {
    const TPixelPrimitives& t = Table(state.range(0));
    std::mt19937 rng(4);
    int16_t spatial[64], block[64];
    // The remainder 0..510 becomes -255..255, the span of a difference between two 8-bit samples.
    // The cast to int comes first so that the subtraction is signed.
    for (auto& v : spatial) v = static_cast<int16_t>(static_cast<int>(rng() % 511) - 255);
    for (auto _ : state) {
        // Both transforms overwrite block, so each iteration starts from a fresh copy; otherwise
        // it would measure the previous round's output. The copy is part of the measured time.
        std::copy(std::begin(spatial), std::end(spatial), block);
        t.ForwardDCT(block);
        t.InverseDCT(block);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_Transforms)->Arg(0)->Arg(1)->ArgName("best");

void BM_QuantizeDequantize(benchmark::State& state) {
    const TPixelPrimitives& t = Table(state.range(0));
    std::mt19937 rng(5);
    int16_t coefs[64], block[64], recon[64];
    int32_t divisor[64], rounding[64], weight[64];
    int16_t threshold[64];
    for (int i = 0; i < 64; ++i) {
        coefs[i] = static_cast<int16_t>(static_cast<int>(rng() % 4095) - 2047);
        // Each weight is 128, which makes the divisor 16 * 128 = 2048 and the rounding term a
        // quarter of it, 512.
        weight[i] = 16 * 8;
        divisor[i] = 16 * weight[i];
        rounding[i] = divisor[i] / 4;
        threshold[i] = 0;
    }
    for (auto _ : state) {
        // Quantize works in place and DequantIntra2 then reads its result from block, so the
        // coefficients must be restored for every iteration.
        std::copy(std::begin(coefs), std::end(coefs), block);
        benchmark::DoNotOptimize(t.Quantize(block, divisor, rounding, threshold));
        t.DequantIntra2(block, weight, recon);
        benchmark::DoNotOptimize(recon);
    }
}
BENCHMARK(BM_QuantizeDequantize)->Arg(0)->Arg(1)->ArgName("best");

// The float path the SSE and SSE2 tables select (UseFloat flags): quantise, then the MPEG-2
// intra inverse quantiser.
void BM_QuantizeDequantizeFloat(benchmark::State& state) {
    const TPixelPrimitives& t = Table(state.range(0));
    // The seed and the draw per coefficient match BM_QuantizeDequantize, so the integer and float
    // paths are timed on the same input.
    std::mt19937 rng(5);
    // SSE's aligned loads and stores fault on an address that is not a multiple of 16, hence the
    // alignment of all arrays passed in.
    alignas(16) int16_t coefs[64], block[64], recon[64], threshold[64];
    alignas(16) float multiplier[64], rounding[64], dequant[64];
    for (int i = 0; i < 64; ++i) {
        coefs[i] = static_cast<int16_t>(static_cast<int>(rng() % 4095) - 2047);
        multiplier[i] = 1.0f / 128;
        rounding[i] = 32.0f;
        dequant[i] = i == 0 ? 0.0f : 8.0f;
        threshold[i] = 0;
    }
    for (auto _ : state) {
        std::copy(std::begin(coefs), std::end(coefs), block);
        benchmark::DoNotOptimize(t.Quantize_Float(block, multiplier, rounding, threshold));
        t.DequantIntra2_Float(block, dequant, recon);
        benchmark::DoNotOptimize(recon);
    }
}
BENCHMARK(BM_QuantizeDequantizeFloat)->Arg(0)->Arg(1)->ArgName("best");

// One 720x480 picture per iteration.
void BM_PictureConversion(benchmark::State& state) {
    const TPixelPrimitives& t = Table(state.range(0));
    constexpr int kWidth = 720, kHeight = 480;
    // Four bytes per pixel cover both source formats, which use three (RGB24) or two (YUY2), so
    // one buffer serves either.
    auto picture = RandomBytes(kWidth * 4 * kHeight, 6);
    std::vector<uint8_t> y(kWidth * kHeight), cb(kWidth * kHeight), cr(kWidth * kHeight);
    const dsp::TColorConvertFunc f = state.range(1) == 0 ? t.RGB24ToYUV420 : t.YUY2ToYUV420;
    // The pitch follows the packed format: 720 * 3 = 2160 bytes for RGB24, 720 * 2 = 1440 for
    // YUY2.
    const int pitch = state.range(1) == 0 ? kWidth * 3 : kWidth * 2;
    for (auto _ : state) {
        f(picture.data(), kWidth, kHeight, pitch, y.data(), cb.data(), cr.data(), kWidth,
          kWidth / 2, &ColorTables601, false);
        benchmark::DoNotOptimize(y.data());
    }
    // Items are pixels: 345,600 per iteration, so the reported rate divided by that gives pictures
    // per second.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PictureConversion)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"best", "yuy2"});

void BM_ChromaDownsample(benchmark::State& state) {
    const TPixelPrimitives& t = Table(state.range(0));
    constexpr int kWidth = 720, kHeight = 480;
    const auto src = RandomBytes(kWidth * kHeight, 7);
    std::vector<uint8_t> dst(kWidth * kHeight);
    for (auto _ : state) {
        t.ChromaDownsampleH(dst.data(), src.data(), kWidth, kHeight, false);
        // The vertical pass reads src again, at half width, and not the horizontal pass's output,
        // so the two calls do not depend on each other.
        t.ChromaDownsampleV(dst.data(), src.data(), kWidth / 2, kHeight, true);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ChromaDownsample)->Arg(0)->Arg(1)->ArgName("best");

}  // namespace

BENCHMARK_MAIN();
