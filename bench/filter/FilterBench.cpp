// Speed of the filter kernels in megapixels per second (items/s are pixels), each processor set
// on 720x480 and 1920x1080 pictures of natural-looking noise, with libavfilter's yadif (mode 0)
// and bwdif on the same frames as planar RGB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Library/dsp/PixelDispatch.h"
#include "Library/filter/Deinterlace.h"
#include "Library/filter/GhostKernels.h"
#include "Library/filter/NoiseKernels.h"

#ifdef VR_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}
#endif

namespace {

using filter::TFilterImage;
using filter::TKernelSet;

struct TFrames {
    int32_t w, h;
    std::vector<uint8_t> prev, cur, next, work;

    TFrames(int32_t width, int32_t height) : w(width), h(height) {
        const size_t n = size_t(w) * h * 3;
        prev.resize(n), cur.resize(n), next.resize(n), work.resize(n);
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> noise(-6, 6);
        // Smooth gradients with noise and a moving bar, so the adaptive tests take both paths.
        for (int f = 0; f < 3; ++f) {
            auto& v = f == 0 ? prev : (f == 1 ? cur : next);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        int value = (x * 255 / w + y * 128 / h + ch * 40) % 256 + noise(rng);
                        if (std::abs(x - w / 3 - 8 * f) < 20 && (y & 1)) value = 240;
                        v[(size_t(y) * w + x) * 3 + ch] = uint8_t(std::clamp(value, 0, 255));
                    }
        }
    }
    TFilterImage View(std::vector<uint8_t>& v) { return TFilterImage{v.data(), w, h, ptrdiff_t(w) * 3}; }
};

void BM_Deinterlace(benchmark::State& state) {
    const auto type = TVideoFilter_DeinterlaceType(state.range(0));
    const auto set = TKernelSet(state.range(1));
    TFrames f(int32_t(state.range(2)), int32_t(state.range(3)));
    TFilterImage prev = f.View(f.prev), next = f.View(f.next), work = f.View(f.work);
    for (auto _ : state) {
        std::memcpy(f.work.data(), f.cur.data(), f.cur.size());
        filter::DeinterlaceImage(type, work, &prev, &next, true, set);
        benchmark::DoNotOptimize(f.work.data());
    }
    state.SetItemsProcessed(state.iterations() * f.w * f.h);
}

void DeinterlaceArgs(benchmark::internal::Benchmark* b) {
    for (int type : {1, 2, 3, 4, 9, 10})
        for (int set : {0, 1, 2, 3})
            for (auto [w, h] : {std::pair{720, 480}, std::pair{1920, 1080}}) b->Args({type, set, w, h});
}
BENCHMARK(BM_Deinterlace)->Apply(DeinterlaceArgs)->ArgNames({"type", "set", "w", "h"});

void BM_Difference(benchmark::State& state) {
    TFrames f(int32_t(state.range(1)), int32_t(state.range(2)));
    const TFilterImage a = f.View(f.cur), b = f.View(f.next);
    for (auto _ : state) benchmark::DoNotOptimize(filter::ImageDifference(a, b, TKernelSet(state.range(0))));
    state.SetItemsProcessed(state.iterations() * f.w * f.h);
}
BENCHMARK(BM_Difference)->ArgsProduct({{0, 1, 2, 3}, {720}, {480}})->ArgNames({"set", "w", "h"});

void BM_Ghost(benchmark::State& state) {
    TFrames f(720, 480);
    const TFilterImage work = f.View(f.work);
    const auto set = TKernelSet(state.range(1));
    for (auto _ : state) {
        std::memcpy(f.work.data(), f.cur.data(), f.cur.size());
        switch (state.range(0)) {
            case 0: filter::GhostShift(work, 3, -40, set); break;
            case 1: filter::EdgeShift(work, 1, 60, set); break;
            case 2: filter::GhostReduceBlurred(work, filter::TGhostMode::Edge, 3, -40, 3, set); break;
            default: filter::EdgeVertical(work, 60, false, set); break;
        }
        benchmark::DoNotOptimize(f.work.data());
    }
    state.SetItemsProcessed(state.iterations() * f.w * f.h);
}
BENCHMARK(BM_Ghost)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 3}})->ArgNames({"kernel", "set"});

void BM_Noise2D(benchmark::State& state) {
    TFrames f(720, 480);
    TPixelPrimitives primitives{};
    dsp::FillLayerPrimitives(primitives, dsp::TPrimitiveLayer::kSSE2);
    const TFilterImage work = f.View(f.work);
    for (auto _ : state) {
        std::memcpy(f.work.data(), f.cur.data(), f.cur.size());
        filter::NoiseReduce2D(work, 20, int32_t(state.range(1)), false, primitives,
                              filter::TNoiseSet(state.range(0)));
    }
    state.SetItemsProcessed(state.iterations() * f.w * f.h);
}
BENCHMARK(BM_Noise2D)->ArgsProduct({{0, 1}, {1, 3}})->ArgNames({"float", "range"});

#ifdef VR_HAVE_AVFILTER
// One libavfilter deinterlacer fed the same three frames as planar RGB (converted outside the
// timed loop); each iteration pushes one frame and pulls one.
void BM_AvFilter(benchmark::State& state, const char* filterSpec) {
    const int w = int(state.range(0)), h = int(state.range(1));
    TFrames f(w, h);
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = 1;  // one thread, as our kernels run
    AVFilterContext *src = nullptr, *sink = nullptr, *deint = nullptr;
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=gbrp:time_base=1/25:pixel_aspect=1/1",
                  w, h);
    avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args, nullptr, graph);
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                 graph);
    const char* name = filterSpec;
    const char* options = std::strchr(filterSpec, '=');
    std::string filterName(name, options ? size_t(options - name) : std::strlen(name));
    avfilter_graph_create_filter(&deint, avfilter_get_by_name(filterName.c_str()), "deint",
                                 options ? options + 1 : nullptr, nullptr, graph);
    avfilter_link(src, 0, deint, 0);
    avfilter_link(deint, 0, sink, 0);
    if (avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("filter graph");
        return;
    }
    std::vector<AVFrame*> frames;
    for (auto* bytes : {&f.prev, &f.cur, &f.next}) {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_GBRP;
        frame->width = w;
        frame->height = h;
        frame->interlaced_frame = 1;
        frame->top_field_first = 1;
        av_frame_get_buffer(frame, 32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = bytes->data() + (size_t(y) * w + x) * 3;  // B, G, R
                frame->data[0][y * frame->linesize[0] + x] = p[1];
                frame->data[1][y * frame->linesize[1] + x] = p[0];
                frame->data[2][y * frame->linesize[2] + x] = p[2];
            }
        frames.push_back(frame);
    }
    AVFrame* out = av_frame_alloc();
    int64_t pts = 0;
    for (auto _ : state) {
        AVFrame* in = frames[size_t(pts % 3)];
        in->pts = pts++;
        av_buffersrc_add_frame_flags(src, in, AV_BUFFERSRC_FLAG_KEEP_REF);
        while (av_buffersink_get_frame(sink, out) >= 0) av_frame_unref(out);
    }
    state.SetItemsProcessed(state.iterations() * w * h);
    av_frame_free(&out);
    for (AVFrame* frame : frames) av_frame_free(&frame);
    avfilter_graph_free(&graph);
}
BENCHMARK_CAPTURE(BM_AvFilter, yadif, "yadif=mode=0")->Args({720, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_AvFilter, bwdif, "bwdif=mode=0")->Args({720, 480})->Args({1920, 1080});
#endif

}  // namespace

BENCHMARK_MAIN();
