// Fields per second and bytes per second through TLargeBitStreamWriter and TLargeBitStreamReader.
// Field widths follow a coded picture's mix: mostly short variable-length codes, some fixed
// header fields, a few start codes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Library/stream/LargeBitStreamReader.h"
#include "Library/stream/LargeBitStreamWriter.h"
#include "Library/stream/LargeMemoryStream.h"

namespace {

// 65536 fields make one iteration. The vectors, the loops and the item counts all rely on this
// number.
constexpr int kFields = 1 << 16;

// The two vectors run in parallel, one entry per field. `bits` is the sum of the widths, from
// which the benchmarks derive their bytes per second.
struct Fields {
    std::vector<uint32_t> values;
    std::vector<int32_t> widths;
    int64_t bits = 0;
};

// width 0 means "use the mix"; otherwise every field has that width.
Fields MakeFields(int width) {
    // The fixed seed gives each benchmark the same fields for the same width, so write, count and
    // read figures can be compared.
    std::mt19937 random(7);
    Fields f;
    f.values.resize(kFields);
    f.widths.resize(kFields);
    for (int i = 0; i < kFields; ++i) {
        int w = width;
        // Of 100 draws about 70 give 1 to 10 bits, 27 give 8 to 16 and 3 give 32, which averages
        // about 8 bits a field.
        if (w == 0) {
            const uint32_t r = random() % 100;
            w = r < 70   ? 1 + static_cast<int>(random() % 10)  // VLC codes
                : r < 97 ? 8 + static_cast<int>(random() % 9)   // fixed fields
                         : 32;                                  // start codes
        }
        f.widths[i] = w;
        // The value is a full 32-bit number whatever the width, so narrow fields reach the writer
        // with higher bits set.
        f.values[i] = static_cast<uint32_t>(random());
        f.bits += w;
    }
    return f;
}

void BM_WriteBits(benchmark::State& state) {
    const Fields f = MakeFields(static_cast<int>(state.range(0)));
    TLargeMemoryStream stream;
    // At most 65536 fields of 32 bits, 256 KiB, are written, so reserving 64 MiB beforehand keeps
    // buffer growth out of the timing.
    stream.SetMinCapacity(64 << 20);
    for (auto _ : state) {
        // Rewinding makes each iteration overwrite the same memory instead of lengthening the
        // stream.
        stream.SetPosition(0);
        TLargeBitStreamWriter writer(&stream);
        for (int i = 0; i < kFields; ++i) writer.WriteBits(f.values[i], f.widths[i]);
        writer.Flush();
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.SetItemsProcessed(state.iterations() * kFields);
    state.SetBytesProcessed(state.iterations() * f.bits / 8);
}
// Argument 0 selects the mix; the others are fixed widths.
BENCHMARK(BM_WriteBits)->Arg(0)->Arg(1)->Arg(8)->Arg(13)->Arg(32);

void BM_CountBits(benchmark::State& state) {
    const Fields f = MakeFields(0);
    for (auto _ : state) {
        TLargeNullBitStreamWriter counter;
        for (int i = 0; i < kFields; ++i) counter.WriteBits(f.values[i], f.widths[i]);
        // Using the final position keeps the compiler from dropping the counting loop.
        benchmark::DoNotOptimize(counter.GetBitPosition());
    }
    state.SetItemsProcessed(state.iterations() * kFields);
    state.SetBytesProcessed(state.iterations() * f.bits / 8);
}
BENCHMARK(BM_CountBits);

void BM_ReadBits(benchmark::State& state) {
    const Fields f = MakeFields(static_cast<int>(state.range(0)));
    TLargeMemoryStream stream;
    {
        // The stream is filled once, outside the timing, and the writer is flushed and gone before
        // reading starts.
        TLargeBitStreamWriter writer(&stream);
        for (int i = 0; i < kFields; ++i) writer.WriteBits(f.values[i], f.widths[i]);
        writer.Flush();
    }
    for (auto _ : state) {
        stream.SetPosition(0);
        TLargeBitStreamReader reader(stream);
        // The sum may wrap; it exists only so that the values read are used.
        uint32_t sum = 0;
        for (int i = 0; i < kFields; ++i) sum += reader.ReadBits(f.widths[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFields);
    state.SetBytesProcessed(state.iterations() * f.bits / 8);
}
BENCHMARK(BM_ReadBits)->Arg(0)->Arg(1)->Arg(8)->Arg(13)->Arg(32);

// A decoder's pattern: peek a 16-bit window, consume the code's length.
void BM_PeekSkip(benchmark::State& state) {
    const Fields f = MakeFields(0);
    TLargeMemoryStream stream;
    {
        TLargeBitStreamWriter writer(&stream);
        for (int i = 0; i < kFields; ++i) writer.WriteBits(f.values[i], f.widths[i]);
        writer.Flush();
    }
    for (auto _ : state) {
        stream.SetPosition(0);
        TLargeBitStreamReader reader(stream);
        uint32_t sum = 0;
        for (int i = 0; i < kFields; ++i) {
            // Peeking leaves the position alone, and the skip then moves by the real width, which
            // for a 32-bit field is more than the window.
            sum += reader.PeekBits(16);
            reader.SkipBits(f.widths[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFields);
    state.SetBytesProcessed(state.iterations() * f.bits / 8);
}
BENCHMARK(BM_PeekSkip);

}  // namespace

BENCHMARK_MAIN();
