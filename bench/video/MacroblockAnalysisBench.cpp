// Macroblock analysis time per picture of 720 x 576: a P picture and a B picture over a panning
// textured scene, progressive and interlaced, with the built-in Normal search. Search buffers
// are built before timing; the analysis (searches, choices, measures, f_codes) is measured.
#include <benchmark/benchmark.h>

#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/MacroblockAnalysis.h"
#include "MotionSearchTestUtil.h"

namespace {

struct TScene {
    motion_test::TPictureSet set;
    TMPEGVideoFrameInfoList batch;
    TMPEGVideoFrameInfo* b = nullptr;
    TMPEGVideoFrameInfo* p = nullptr;
    explicit TScene(bool interlaced) : set(720, 576, interlaced) {
        const motion_test::TTexture tex(800, 700, 5, 3);
        TMPEGVideoFrameInfo& i = set.AddShifted(tex, 0, 0, 0);
        b = &set.AddShifted(tex, 6, -3, 2);
        p = &set.AddShifted(tex, 12, -6, 1);
        for (TMPEGVideoFrameInfo* f : {&i, b, p}) {
            f->MotionSearchSpeed = MPEGVideoEncoder_MotionSearchSpeed_Normal;
            batch.Add(f);
        }
        p->SetForwardReference(&i, 1);
        b->SetForwardReference(&i, 1);
        b->SetBackwardReference(p);
        batch.RateParams.Mode = MPEGVideoEncoder_RateControlMode_CBR;
        batch.RateParams.TargetRate = 6000000;
        batch.PrepareSearchBuffers(interlaced, set.Table());
    }
};

void BM_AnalysePicture(benchmark::State& state) {
    const bool interlaced = state.range(0) != 0;
    const bool bPicture = state.range(1) != 0;
    static TScene progressive(false);
    static TScene fields(true);
    TScene& scene = interlaced ? fields : progressive;
    TMacroblockAnalysisConfig config;
    config.InterlacedCoding = interlaced;
    config.LumaWidth = 720;
    config.LumaHeight = 576;
    TMacroblockAnalyser analyser(config, scene.set.Table(), nullptr);
    TMPEGVideoFrameInfo& picture = bPicture ? *scene.b : *scene.p;
    for (auto _ : state) analyser.AnalysePicture(picture, scene.batch);
    state.SetItemsProcessed(state.iterations() * picture.MBCount());
}
BENCHMARK(BM_AnalysePicture)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"interlaced", "B"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
