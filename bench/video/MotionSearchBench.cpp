// Motion-search time per macroblock of a 720 x 576 picture, for each speed setting, in frame and
// field mode, with the built-in strategies and with each motion-search library bound. The
// pictures move 6 pixels right and 4 up per picture with a little noise; the current picture is
// three pictures after its reference (a P picture over two B pictures), which is what the
// motion-estimate walk is for. Buffers are built before timing: only the searches are measured.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "Library/dsp/MotionSearchLibrary.h"
#include "Library/video/MotionSearch.h"
#include "Library/video/MotionSearchBuffers.h"
#include "MotionSearchTestUtil.h"

namespace {

enum TBackend { kBuiltIn, kVelquad, kVeltrio };

struct TScene {
    motion_test::TPictureSet set;
    explicit TScene(bool interlaced) : set(720, 576, interlaced) {
        const motion_test::TTexture tex(800, 700, 5, 3);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-2, 2);
        for (int32_t k = 0; k < 4; ++k) {
            TMPEGVideoFrameInfo& f = set.AddShifted(tex, 12 * k, -8 * k);
            for (int32_t y = 0; y < 576; ++y) {
                uint8_t* row = f.Image().YLine(y);
                for (int32_t x = 0; x < 720; ++x) {
                    const int v = row[x] + noise(rng);
                    row[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        }
    }
};

TScene& Scene(bool interlaced) {
    static TScene progressive(false);
    static TScene fields(true);
    return interlaced ? fields : progressive;
}

void BM_MotionSearch(benchmark::State& state) {
    const auto speed = static_cast<uint8_t>(state.range(0));
    const bool field = state.range(1) != 0;
    const auto backend = static_cast<TBackend>(state.range(2));
    motion_test::TPictureSet& set = Scene(field).set;
    TPixelPrimitives table = set.Table();
    if (backend != kBuiltIn) {
        try {
            (backend == kVelquad ? dsp::VelquadLibrary() : dsp::VeltrioLibrary()).BindInto(table);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    TMotionSearchConfig config;
    config.IsMPEG2 = 1;
    config.FrameRate = 25.0;
    const TMotionSearchClass& searchClass = GetMotionSearchClass(speed, field);
    TMotionSearchBuffer& cur = set.Frame(3).GetSearchBuffer(searchClass.GetBufferClass(), table);
    TMotionSearchBuffer& ref = set.Frame(0).GetSearchBuffer(searchClass.GetBufferClass(), table);
    auto search = searchClass.Create(table, config, cur, ref);
    // One untimed pass builds the intermediate pictures' buffers of the motion-estimate walk.
    TMotionSearchResult frame{}, top{}, bottom{};
    const int32_t columns = search->MBColumns();
    const int32_t rows = search->MBRows();
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            if (field) {
                search->FieldSearch(16 * x, 16 * y, frame, top, bottom, field_search_mode::kAuto);
            } else {
                search->FrameSearch(16 * x, 16 * y, frame);
            }
        }
    }
    for (auto _ : state) {
        for (int32_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < columns; ++x) {
                if (field) {
                    search->FieldSearch(16 * x, 16 * y, frame, top, bottom,
                                        field_search_mode::kAuto);
                } else {
                    search->FrameSearch(16 * x, 16 * y, frame);
                }
                benchmark::DoNotOptimize(frame);
            }
        }
    }
    state.counters["us_per_MB"] = benchmark::Counter(
        static_cast<double>(columns * rows) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(searchClass.Name);
}

void Arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"speed", "field", "backend"});
    for (int backend : {kBuiltIn, kVelquad, kVeltrio}) {
        for (int field : {0, 1}) {
            for (int speed = 0; speed < 6; ++speed) b->Args({speed, field, backend});
        }
    }
}

BENCHMARK(BM_MotionSearch)->Apply(Arguments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
