// Per-picture cost of the input stage's picture analysis on 720 x 480 4:2:0 pictures: the
// scene-change measure and the inverse pull-down (a clean 3:2 cadence), each with the plain
// layer and with the layer the processor selects.
#include <benchmark/benchmark.h>

#include <memory>

#include "AnalysisTestUtil.h"
#include "Library/base/CPUFeatures.h"
#include "Library/video/InversePulldown.h"
#include "Library/video/SceneChange.h"

namespace {

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 480;

TPixelPrimitives Table(bool plain) {
    TPixelPrimitives table{};
    // The table starts zeroed and is then filled for one layer, either the plain one or the one
    // derived from the detected processor flags.
    dsp::FillLayerPrimitives(
        table, plain ? dsp::TPrimitiveLayer::kPlain : dsp::LayerForFlags(DetectedCPUFlags()));
    return table;
}

analysis_test::TImages Film(int count) {
    analysis_test::TImages film;
    for (int f = 0; f < count; ++f) {
        film.push_back(analysis_test::MakeImage(
            analysis_test::Format(kWidth, kHeight), [=](int32_t plane, int32_t x, int32_t y) {
                // Only the last argument changes from picture to picture, by 6.0 each time, so
                // pictures 0, 1 and 2 get 0, 6 and 12.
                return analysis_test::Scene(1, plane, x, y, 6.0 * f);
            }));
    }
    return film;
}

void BM_FrameDifference(benchmark::State& state) {
    const TPixelPrimitives table = Table(state.range(0) == 0);
    const auto film = Film(2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(picture_measure::FrameDifference(*film[0], *film[1], table));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameDifference)->Arg(0)->Arg(1)->ArgName("selected");

void BM_InversePulldown(benchmark::State& state) {
    const TPixelPrimitives table = Table(state.range(0) == 0);
    const auto film = Film(8);
    // The cadence gives four film pictures 2 + 3 + 2 + 3 = 10 fields, which is five video
    // pictures, so eight film pictures become ten.
    const auto video = analysis_test::Telecine(film, {2, 3, 2, 3}, true);  // 10 pictures
    const auto format = analysis_test::Format(kWidth, kHeight);
    for (auto _ : state) {
        // Built inside the timed loop so that each iteration runs the cadence from a new object;
        // its construction therefore counts in the measured time.
        TMPEGVideoEncoder_InversePulldown_32Pulldown pulldown(
            [&] { return std::make_unique<TMPEGVideo_YUVImage>(format); }, 1);
        TPictureFieldFlags flags;
        TMPEGVideoEncoder_Image record;
        for (const auto& picture : video) {
            benchmark::DoNotOptimize(pulldown.Process({}, picture.get(), table, flags, record));
        }
    }
    // The 10 is written by hand and has to follow the film count and the cadence above if either
    // changes.
    state.SetItemsProcessed(state.iterations() * 10);  // source pictures
}
BENCHMARK(BM_InversePulldown)->Arg(0)->Arg(1)->ArgName("selected");

}  // namespace

BENCHMARK_MAIN();
