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
#include "Library/filter/VideoFilter.h"
#include "Library/base/CPUFeatures.h"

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

// Holds three packed 24-bit pictures that stand for successive frames, plus a scratch picture of
// the same size. The benchmarks that hand work to a kernel first refill it from cur, so the three
// source pictures stay as the constructor made them.
struct TFrames {
    int32_t w, h;
    std::vector<uint8_t> prev, cur, next, work;

    TFrames(int32_t width, int32_t height) : w(width), h(height) {
        // Three bytes per pixel with no row padding, so 720x480 gives 1,036,800 bytes. The cast
        // comes first so that the product is formed in size_t.
        const size_t n = size_t(w) * h * 3;
        prev.resize(n), cur.resize(n), next.resize(n), work.resize(n);
        // The fixed seed gives every run of a given size the same pixels, so kernels and processor
        // sets are compared on equal input.
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> noise(-6, 6);
        // Smooth gradients with noise and a moving bar, so the adaptive tests take both paths.
        for (int f = 0; f < 3; ++f) {
            auto& v = f == 0 ? prev : (f == 1 ? cur : next);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        // Noise is added after the modulo, so the sum can reach -6 or 261 and
                        // needs the clamp below. For 720x480, pixel (360, 240) in channel 1 gives
                        // 127 + 64 + 40 = 231 before noise.
                        int value = (x * 255 / w + y * 128 / h + ch * 40) % 256 + noise(rng);
                        // The bar is 39 pixels wide, moves 8 pixels per frame and covers odd rows
                        // only, so the two fields disagree there. At width 720 it spans columns
                        // 221 to 259 in prev and 229 to 267 in cur.
                        if (std::abs(x - w / 3 - 8 * f) < 20 && (y & 1)) value = 240;
                        v[(size_t(y) * w + x) * 3 + ch] = uint8_t(std::clamp(value, 0, 255));
                    }
        }
    }
    // The view borrows the vector's storage, so it is valid only while this object lives and the
    // vector is not resized.
    TFilterImage View(std::vector<uint8_t>& v) { return TFilterImage{v.data(), w, h, ptrdiff_t(w) * 3}; }
};

void BM_Deinterlace(benchmark::State& state) {
    const auto type = TVideoFilter_DeinterlaceType(state.range(0));
    const auto set = TKernelSet(state.range(1));
    TFrames f(int32_t(state.range(2)), int32_t(state.range(3)));
    TFilterImage prev = f.View(f.prev), next = f.View(f.next), work = f.View(f.work);
    for (auto _ : state) {
        // Each iteration starts from the same unprocessed picture. The copy lies inside the timed
        // loop, so its cost is part of the reported speed.
        std::memcpy(f.work.data(), f.cur.data(), f.cur.size());
        filter::DeinterlaceImage(type, work, &prev, &next, true, set);
        benchmark::DoNotOptimize(f.work.data());
    }
    state.SetItemsProcessed(state.iterations() * f.w * f.h);
}

void DeinterlaceArgs(benchmark::internal::Benchmark* b) {
    // Width and height vary as a pair, giving 6 x 4 x 2 = 48 runs without mixed sizes such as
    // 720x1080.
    for (int type : {1, 2, 3, 4, 9, 10})
        for (int set : {0, 1, 2, 3})
            for (auto [w, h] : {std::pair{720, 480}, std::pair{1920, 1080}}) b->Args({type, set, w, h});
}
BENCHMARK(BM_Deinterlace)->Apply(DeinterlaceArgs)->ArgNames({"type", "set", "w", "h"});

void BM_Difference(benchmark::State& state) {
    TFrames f(int32_t(state.range(1)), int32_t(state.range(2)));
    const TFilterImage a = f.View(f.cur), b = f.View(f.next);
    // Both inputs are const views, so nothing is copied back between iterations. Passing the
    // result to DoNotOptimize keeps the call from being dropped as unused.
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
        // The first argument picks the kernel, with 3 reaching the default branch. Strengths and
        // offsets are fixed, so runs of one kernel differ only in the processor set.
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
    // The table is filled once, before timing, and always from the SSE2 layer; the "float"
    // argument changes only the noise set passed to the filter.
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

// Colour lists of the generated-routine benchmarks, in user units (converted as the chain does).
TVideoFilter_ColorCorrection UserStep(TVideoFilter_ColorCorrection_ColorSpace space,
                                      TVideoFilter_ColorCorrection_Method method,
                                      std::initializer_list<long double> values) {
    TVideoFilter_ColorCorrection s;
    // Clears every field, so those not assigned below are zero rather than indeterminate.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.Enabled = true;
    s.ColorSpace = space;
    s.Method = method;
    // Values left out by the caller stay zero: the four-value lists below leave v[4] at 0. A list
    // may hold at most five values, since the copy does not check the length.
    long double v[5] = {};
    std::copy(values.begin(), values.end(), v);
    ColorCorrectionValuesToParams(space, method, v, s.Values, true);
    return s;
}

TVideoFilter_ColorCorrectionList ColourList(int which) {
    using M = TVideoFilter_ColorCorrection_Method;
    if (which == 0)
        return {UserStep(VideoFilter_ColorCorrection_ColorSpace_Easy, VideoFilter_ColorCorrection_Method_Easy,
                         {12, 20, 30, 10, -8})};
    // List 0 has already returned, so 1 selects YUV, 2 HSV and anything else CMYK.
    const auto space = which == 1   ? VideoFilter_ColorCorrection_ColorSpace_YUV
                       : which == 2 ? VideoFilter_ColorCorrection_ColorSpace_HSV
                                    : VideoFilter_ColorCorrection_ColorSpace_CMYK;
    const M methods[6] = {VideoFilter_ColorCorrection_Method_Brightness, VideoFilter_ColorCorrection_Method_Contrast,
                          VideoFilter_ColorCorrection_Method_Gamma, VideoFilter_ColorCorrection_Method_Contrast_0,
                          VideoFilter_ColorCorrection_Method_DarkDown, VideoFilter_ColorCorrection_Method_Brightness};
    TVideoFilter_ColorCorrectionList list;
    // The first two values move apart with the index: step 0 gets 10, -6, 14, 8 and step 5 gets
    // 15, -11, 14, 8. Brightness, used at both ends, therefore has different parameters each time.
    for (int i = 0; i < 6; ++i)
        list.push_back(UserStep(space, methods[i], {10.0L + i, -6.0L - i, 14.0L, 8.0L}));
    return list;
}

// Generated colour routines (path 0) beside the plain reference (path 1), per pixel of a
// 720x480 picture; list 0 is the Easy expansion, 1 to 3 six YUV, HSV and CMYK steps.
void BM_Colour(benchmark::State& state) {
    TFrames f(720, 480);
    TColorCorrectionMachine machine;
    // The path is chosen and all steps are added before Compile, which runs once outside the timed
    // loop; only Run and the refill are measured.
    machine.ForceReference = state.range(1) != 0;
    for (const auto& s : ColourList(int(state.range(0)))) machine.AddStep(s);
    machine.Compile();
    const TFilterImage work = f.View(f.work);
    for (auto _ : state) {
        std::memcpy(f.work.data(), f.cur.data(), f.cur.size());
        machine.Run(work, nullptr, nullptr, 0, false);
        benchmark::DoNotOptimize(f.work.data());
    }
    state.SetLabel(machine.FastCompile() ? "paired" : "generic");
    state.SetItemsProcessed(state.iterations() * f.w * f.h);
}
BENCHMARK(BM_Colour)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->ArgNames({"list", "reference"});

// The whole chain per frame at 720x480: ghost reduction, 2D and 3D noise reduction, edges, the
// Easy colour list and adaptive deinterlacing, frames advancing one by one.
void BM_Chain(benchmark::State& state) {
    TFrames f(720, 480);
    std::vector<TDIB> frames(3);
    for (int i = 0; i < 3; ++i) {
        frames[size_t(i)].SetSize(f.w, f.h, 24, true);
        const auto& src = i == 0 ? f.prev : (i == 1 ? f.cur : f.next);
        // Rows are copied one at a time through ScanLine, so the copy does not rely on the TDIB
        // having the row order or padding of the packed source.
        for (int32_t y = 0; y < f.h; ++y)
            std::memcpy(frames[size_t(i)].ScanLine(y), src.data() + size_t(y) * f.w * 3, size_t(f.w) * 3);
    }
    TVideoFilter chain;
    TVideoFilter_GhostReduction ghost;
    ghost.Enabled = true;
    ghost.Method = VideoFilter_GhostReduction_Lum;
    ghost.Offset = 3;
    ghost.Scale = -30;
    ghost.Blur = 2;
    chain.SetGhostReductionEnabled(true);
    chain.SetGhostReductionList({ghost});
    // Argument 0 sets the 2D strength to 0 and argument 1 sets it to 20; the rest of the chain is
    // the same in both runs.
    chain.SetNoiseReduction(int32_t(state.range(0)) ? 20 : 0);
    chain.SetNoiseReductionRange(1);
    chain.SetNoiseReduction3D(20);
    chain.SetEdgePowerX(10);
    chain.SetColorCorrectionEnabled(true);
    chain.SetColorCorrectionList(ColourList(0));
    chain.Deinterlace = VideoFilter_Deinterlace_TopFieldEx;
    chain.TopFieldFirst = true;
    TDIB picture;
    // Starting at 1 makes the first iteration use picture 1 with 0 before it and 2 after it.
    int64_t frame = 1;
    for (auto _ : state) {
        picture.Assign(frames[size_t(frame % 3)]);
        TVideoFilter_ProcessRequest request;
        request.Frame = frame;
        // Adding 2 steps back by one modulo 3 without going negative. For frame 3 the current
        // picture is 0, the previous 2 and the next 1, while request.Frame itself keeps rising.
        request.Previous = &frames[size_t((frame + 2) % 3)];
        request.Next = &frames[size_t((frame + 1) % 3)];
        chain.Process(picture, request);
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * f.w * f.h);
}
BENCHMARK(BM_Chain)->Arg(0)->Arg(1)->ArgNames({"noise2d"})->Unit(benchmark::kMillisecond);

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
    // The size and pixel format must match the frames built below. A time base of 1/25 makes each
    // pts step of 1 one frame at 25 per second.
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=gbrp:time_base=1/25:pixel_aspect=1/1",
                  w, h);
    avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args, nullptr, graph);
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                 graph);
    const char* name = filterSpec;
    // Splits at the first equals sign only: "yadif=mode=0" becomes the name "yadif" and the
    // options "mode=0". Without one, the whole text is the name and the options are null.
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
        // Format and dimensions have to be set before av_frame_get_buffer, which sizes the planes
        // from them.
        frame->format = AV_PIX_FMT_GBRP;
        frame->width = w;
        frame->height = h;
        // The filter specs name no field parity, so the deinterlacers take the field order from
        // these frame flags.
        frame->interlaced_frame = 1;
        frame->top_field_first = 1;
        av_frame_get_buffer(frame, 32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = bytes->data() + (size_t(y) * w + x) * 3;  // B, G, R
                // GBRP stores its planes in the order green, blue, red, while the source bytes are
                // B, G, R. Rows are stepped by linesize, which alignment can make larger than w.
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
        // KEEP_REF leaves our reference in place, so the same three frames can be pushed again and
        // again. Without it the graph would take over the frame's contents and leave it empty for
        // its next turn.
        if (av_buffersrc_add_frame_flags(src, in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
            state.SkipWithError("the filter graph refused a frame");
            // Leaving by break rather than return lets the cleanup after the loop still run.
            break;
        }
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

// Expands to main, so it must stand outside the unnamed namespace; the benchmarks above have
// registered themselves during static initialisation.
BENCHMARK_MAIN();
