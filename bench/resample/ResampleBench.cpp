// Time to convert 5 minutes of 48 kHz stereo to 44.1 kHz: each of our modes beside libsoxr and
// libswresample, measured in the same run. "realtime" is seconds of audio per second of work.
// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <soxr.h>
}

#include "resample/Resample.h"

namespace {

// Feeds one shared synthetic signal through three resamplers in equal chunks on the calling side,
// each as a benchmark that sets up its converter, streams the signal, flushes the tail and frees
// the converter inside the timed loop. Output is overwritten chunk by chunk and only its frame
// count is kept. Report turns that count and the elapsed time into the two counters. Sizes change
// unit between the libraries: bytes for Flow and Drain, frames per channel for the other two.
constexpr int kInRate = 48000;
constexpr int kOutRate = 44100;
constexpr int kSeconds = 300;
// 14,400,000 frames, or 28,800,000 interleaved samples.
constexpr size_t kFrames = static_cast<size_t>(kInRate) * kSeconds;
constexpr size_t kChunkFrames = 4096;

// Built on the first call and kept, so every benchmark reads the same samples. Each one calls this
// before its timing loop, which keeps generation out of the results.
const std::vector<int16_t>& Signal() {
    static const std::vector<int16_t> signal = [] {
        std::vector<int16_t> s(kFrames * 2);
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        for (size_t n = 0; n < kFrames; ++n) {
            const double t = static_cast<double>(n) / kInRate;
            // The left peak is at most 0.4 + 0.2 + 0.05 = 0.65, about 21,299 after scaling, so the
            // conversion to 16 bits can't overflow.
            const double l = 0.4 * std::sin(2 * M_PI * 440 * t) +
                             0.2 * std::sin(2 * M_PI * 5000 * t) + noise(rng);
            const double r = 0.4 * std::sin(2 * M_PI * 660 * t) + noise(rng);
            s[2 * n] = static_cast<int16_t>(std::lround(l * 32767));
            s[2 * n + 1] = static_cast<int16_t>(std::lround(r * 32767));
        }
        return s;
    }();
    return signal;
}

void Report(benchmark::State& state, size_t producedFrames) {
    state.counters["out_frames"] = static_cast<double>(producedFrames);
    // A rate counter is divided by elapsed time, which UseRealTime makes wall time: one pass of
    // 300 seconds done in 2 gives 150.
    state.counters["realtime"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ResampleMode(benchmark::State& state) {
    const std::vector<int16_t>& in = Signal();
    std::vector<int16_t> out(2 * 8192);
    size_t produced = 0;
    for (auto _ : state) {
        ResampleFilterHandle handle{};
        const ResampleFormatParams params{
            kInRate, 16, 2, kOutRate, 16, 2, static_cast<int32_t>(state.range(0))};
        if (InitFilter(&handle, &params, nullptr) != 0) state.SkipWithError("InitFilter failed");
        // Reset per pass, so out_frames is the length of one conversion. The rates imply about 300
        // x 44100 = 13,230,000.
        produced = 0;
        size_t pos = 0;
        while (pos < in.size()) {
            // Positions count samples and Flow counts bytes, hence the final doubling: a full
            // chunk is 8192 samples, or 16,384 bytes.
            int32_t inBytes =
                static_cast<int32_t>(std::min<size_t>(in.size() - pos, 2 * kChunkFrames) * 2);
            // Room for 8192 frames, while 4096 input frames make only about 3763 at this ratio.
            int32_t outBytes = static_cast<int32_t>(out.size() * 2);
            if (Flow(&handle, in.data() + pos, &inBytes, out.data(), &outBytes) != 0) {
                state.SkipWithError("Flow failed");
                break;
            }
            // Both sizes are read back after the call. Input bytes become samples (2 bytes each)
            // and output bytes become frames (4 bytes each); advancing by what was consumed keeps
            // any unread input for the next call.
            pos += static_cast<size_t>(inBytes) / 2;
            produced += static_cast<size_t>(outBytes) / 4;
        }
        // The size must be set to the full capacity before each call, because the previous one
        // replaced it; zero bytes means the tail is out.
        for (;;) {
            int32_t outBytes = static_cast<int32_t>(out.size() * 2);
            Drain(&handle, out.data(), &outBytes);
            if (outBytes == 0) break;
            produced += static_cast<size_t>(outBytes) / 4;
        }
        Stop(&handle);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, produced);
}
BENCHMARK(BM_ResampleMode)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Soxr(benchmark::State& state) {
    const std::vector<int16_t>& in = Signal();
    std::vector<int16_t> out(2 * 8192);
    size_t produced = 0;
    for (auto _ : state) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality =
            soxr_quality_spec(static_cast<unsigned long>(state.range(0)), 0);
        // One thread, so that the comparison is of work on a single core.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        soxr_t soxr = soxr_create(kInRate, kOutRate, 2, &error, &io, &quality, &runtime);
        if (error != nullptr) state.SkipWithError(error);
        produced = 0;
        size_t pos = 0;
        for (;;) {
            const size_t frames = std::min(kChunkFrames, kFrames - pos);
            size_t used = 0;
            size_t made = 0;
            // Null input tells soxr that the signal has ended. From then on frames stays 0 and the
            // loop runs until a call yields nothing, which flushes the filter's delay.
            soxr_process(soxr, frames != 0 ? in.data() + 2 * pos : nullptr, frames, &used,
                         out.data(), out.size() / 2, &made);
            pos += used;
            produced += made;
            if (frames == 0 && made == 0) break;
        }
        soxr_delete(soxr);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, produced);
}
BENCHMARK(BM_Soxr)
    ->Arg(SOXR_HQ)
    ->Arg(SOXR_VHQ)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Swresample(benchmark::State& state) {
    const std::vector<int16_t>& in = Signal();
    std::vector<int16_t> out(2 * 8192);
    size_t produced = 0;
    for (auto _ : state) {
        SwrContext* swr = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kOutRate, &stereo, AV_SAMPLE_FMT_S16,
                            kInRate, 0, nullptr);
        if (swr == nullptr || swr_init(swr) < 0) state.SkipWithError("swr_init failed");
        produced = 0;
        size_t pos = 0;
        // Interleaved samples use a single plane, so one pointer serves both channels.
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data())};
        while (pos < kFrames) {
            const size_t frames = std::min<size_t>(kChunkFrames, kFrames - pos);
            const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in.data() + 2 * pos)};
            const int made = swr_convert(swr, dst, static_cast<int>(out.size() / 2), src,
                                         static_cast<int>(frames));
            // swr_convert takes the whole chunk and buffers whatever it can't output yet, so the
            // position moves by the full count.
            pos += frames;
            produced += static_cast<size_t>(std::max(made, 0));
        }
        for (;;) {
            // Null input with a count of 0 drains the buffered samples.
            const int made = swr_convert(swr, dst, static_cast<int>(out.size() / 2), nullptr, 0);
            if (made <= 0) break;
            produced += static_cast<size_t>(made);
        }
        swr_free(&swr);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, produced);
}
// No argument here: the converter runs with its default settings.
BENCHMARK(BM_Swresample)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
