// The resizer's kernels beside libswscale's on the same BGR24 pictures, one thread each:
// point, bilinear, bicubic (our Mitchell) and lanczos (our Lanczos-3), 1920x1080 to 720x480 and
// 720x480 to 352x240. "First" builds the tables on every call (a new resizer or context each
// time); "Steady" reuses them. Items are destination pixels.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Library/filter/Resizer.h"
#include "Library/filter/ResizerPasses.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

struct TKernelPair {
    const char* name;
    int ours;
    int sws;
};
const TKernelPair kKernels[] = {{"point", filter::kResizeNearest, SWS_POINT},
                                {"bilinear", filter::kResizeBilinear, SWS_BILINEAR},
                                {"bicubic", filter::kResizeMitchell, SWS_BICUBIC},
                                {"lanczos", filter::kResizeLanczos3, SWS_LANCZOS}};
struct TGeometry {
    int sw, sh, dw, dh;
};
const TGeometry kGeometries[] = {{1920, 1080, 720, 480}, {720, 480, 352, 240}};

// One pair of packed BGR24 pictures for one benchmark run: a filled source and a destination with
// 64 bytes to spare after its last row, so a vector store that runs slightly past the final pixel
// still lands in the allocation.
struct TPictures {
    explicit TPictures(const TGeometry& g)
        : src(size_t(g.sw) * g.sh * 3), dst(size_t(g.dw) * g.dh * 3 + 64) {
        // The fixed seed gives both libraries the same bytes for a geometry. Each byte is a
        // diagonal ramp plus noise of 0 to 15: at pixel 100 of row 100 the ramp is (100 + 100) / 4
        // = 50. Larger sums wrap at 256 in the cast.
        std::mt19937 rng(7);
        for (int y = 0; y < g.sh; ++y)
            for (int x = 0; x < g.sw * 3; ++x)
                src[size_t(y) * g.sw * 3 + x] = uint8_t((x / 3 + y) / 4 + (rng() & 15));
    }
    std::vector<uint8_t> src, dst;
};

// Times our resizer. The pictures are built before the loop, so filling them is not measured.
void Ours(benchmark::State& state, TGeometry g, TKernelPair k, bool steady) {
    filter::SetResizeSet(filter::ActiveResizeSet());
    TPictures p(g);
    const filter::TResizeImageBuffer src{0, g.sw, g.sh, p.src.data(), g.sw * 3};
    const filter::TResizeImageBuffer dst{0, g.dw, g.dh, p.dst.data(), g.dw * 3};
    filter::TResizeImage kept;
    for (auto _ : state) {
        if (steady) {
            kept.Resize(dst, src, filter::ResizeFilter(k.ours));
        } else {
            // Constructed and destroyed inside the timed loop, so set-up and clean-up both count
            // in the "First" figure.
            filter::TResizeImage fresh;
            fresh.Resize(dst, src, filter::ResizeFilter(k.ours));
        }
        benchmark::DoNotOptimize(p.dst.data());
    }
    // One iteration at 720x480 counts 345600 items. The cast comes before the multiplications so
    // that they run in 64 bits.
    state.SetItemsProcessed(state.iterations() * int64_t(g.dw) * g.dh);
}

// Times libswscale through the same loop. The kept context is made outside the timing in both
// modes, though only the steady one scales with it.
void Swscale(benchmark::State& state, TGeometry g, TKernelPair k, bool steady) {
    TPictures p(g);
    const uint8_t* srcPlanes[1] = {p.src.data()};
    const int srcStride[1] = {g.sw * 3};
    uint8_t* dstPlanes[1] = {p.dst.data()};
    const int dstStride[1] = {g.dw * 3};
    auto make = [&] {
        return sws_getContext(g.sw, g.sh, AV_PIX_FMT_BGR24, g.dw, g.dh, AV_PIX_FMT_BGR24, k.sws,
                              nullptr, nullptr, nullptr);
    };
    SwsContext* kept = make();
    for (auto _ : state) {
        SwsContext* ctx = steady ? kept : make();
        // The whole picture goes in as a single slice, from row 0 for g.sh rows.
        sws_scale(ctx, srcPlanes, srcStride, 0, g.sh, dstPlanes, dstStride);
        // Only a context made in this iteration is freed here; the kept one has to live until the
        // loop ends.
        if (!steady) sws_freeContext(ctx);
        benchmark::DoNotOptimize(p.dst.data());
    }
    sws_freeContext(kept);
    state.SetItemsProcessed(state.iterations() * int64_t(g.dw) * g.dh);
}

// The initializer runs for its side effect: it registers the benchmarks during static
// initialization, before main looks for them. Two geometries, four kernels, two modes and two
// libraries give 32 entries.
const int kRegistered = [] {
    for (const auto& g : kGeometries) {
        for (const auto& k : kKernels) {
            for (bool steady : {false, true}) {
                // Gives names such as "point/1920x1080->720x480/First", so a filter on the command
                // line can pick a kernel, a size or a mode.
                const std::string suffix = std::string(k.name) + "/" + std::to_string(g.sw) + "x" +
                                           std::to_string(g.sh) + "->" + std::to_string(g.dw) +
                                           "x" + std::to_string(g.dh) +
                                           (steady ? "/Steady" : "/First");
                benchmark::RegisterBenchmark(("Ours/" + suffix).c_str(), Ours, g, k, steady)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("Swscale/" + suffix).c_str(), Swscale, g, k, steady)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
