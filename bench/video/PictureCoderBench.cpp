// Picture coding time (quantisation, variable-length codes, reconstruction) per picture and per
// macroblock, with the processor's own primitive table.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "Library/dsp/PixelDispatch.h"
#include "tests/Library/video/CodingTestUtil.h"

namespace {

using namespace coding_test;

// Shared body of the three benchmarks: type 0 marks every macroblock intra, another type marks it
// forward predicted, and the benchmark argument becomes the fixed quantiser.
void CodePictures(benchmark::State& state, uint8_t type, bool interlaced) {
    const TMPEGVideoEncoder_DerivedConfig d =
        CheckVideoEncodeConfig(Mpeg2Config(interlaced, 720, 480));
    TPixelPrimitives table{};
    try {
        SelectPixelPrimitives(table);
    } catch (const std::exception&) {  // motion-search library not beside the program
        // Selection reports a missing library by throwing, so the run goes on with the plain
        // primitives and its label says so, since such times don't compare with those of a
        // selected table.
        FillPlainPrimitives(table);
        state.SetLabel("plain primitives");
    }
    TQuantiserContext q;
    TQuantiserContextSettings s;
    uint8_t flat[64];
    std::fill(std::begin(flat), std::end(flat), uint8_t{16});
    InitQuantizerContext(q, s, kDefaultIntraMatrix, flat);
    TPictureCoder coder(d, table, q);
    TPlanes src(d), ref(d), rec(d);
    FillPicture(d, ref, 0, 0, 12, 1);
    FillPicture(d, src, 1, 1, 12, 2);
    std::vector<TMPEGVideoMBInfo> mbs(static_cast<size_t>(d.MBCount));
    TFixedMacroblockQuant rate(static_cast<int32_t>(state.range(0)));
    TLargeNullBitStreamWriter w;
    int64_t bits = 0;
    for (auto _ : state) {
        // Resetting the records is kept out of the timing. The coder receives them through a
        // non-const pointer, so each iteration starts again from identical ones.
        state.PauseTiming();
        for (size_t i = 0; i < mbs.size(); ++i) {
            TMPEGVideoMBInfo& mb = mbs[i];
            mb = TMPEGVideoMBInfo{};
            mb.Flags = type == 0 ? mb_flag::kIntra : mb_flag::kForward;
            // Macroblocks 0, 3, 6 and so on use field DCT, so an interlaced picture mixes both DCT
            // types.
            if (interlaced && i % 3 == 0) mb.Flags |= mb_flag::kFieldDCT;
            mb.MotionType = 2;
            mb.FwdFrame = {0, -2, -2, 0, 0, 0};
            // Points into the same record, so it must be set after the reset above, and it stays
            // valid only while the vector isn't resized or its records copied elsewhere.
            mb.ChosenVectors[0] = &mb.FwdFrame;
        }
        state.ResumeTiming();
        TPictureCodingParams p;
        p.Header.PictType = type;
        p.Header.ProgressiveFrame = !interlaced;
        for (int32_t& f : p.Header.FCodes) f = 2;
        p.Source = src.Data.data();
        p.Reconstruction = rec.Data.data();
        p.ForwardRef = ref.Data.data();
        p.MBInfo = mbs.data();
        bits = coder.CodePicture(w, p, rate);
    }
    // A 720 x 480 picture has 45 x 30 = 1350 macroblocks; the rate flag divides the total over all
    // iterations by the elapsed time.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * d.MBCount,
                                                benchmark::Counter::kIsRate);
    // Overwritten on each pass, so this is the size of the last picture coded, not a sum.
    state.counters["bits"] = static_cast<double>(bits);
}

void BM_CodeIntraPicture(benchmark::State& state) { CodePictures(state, 0, false); }
void BM_CodePredictedPicture(benchmark::State& state) { CodePictures(state, 1, false); }
void BM_CodeInterlacedPredictedPicture(benchmark::State& state) { CodePictures(state, 1, true); }

BENCHMARK(BM_CodeIntraPicture)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodePredictedPicture)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeInterlacedPredictedPicture)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
