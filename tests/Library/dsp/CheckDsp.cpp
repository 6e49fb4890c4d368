/*
 * Compares the routines of a primitive table with reference routines on identical generated
 * inputs, and reports differing results and writes outside the buffers. CheckTable selects entries
 * and passes them to CheckEntry, which looks up the runner for the entry number and calls it twice
 * with equally seeded generators, once with the reference and once with the candidate. A runner
 * builds the inputs, casts the untyped cell to the entry's function type and serialises what the
 * call left into a TRun for a byte comparison. The reference is the plain routine unless a model
 * is registered for the layer or one below it. MeasureSpeedUp times the same runners.
 */
#include "CheckDsp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

#include "Library/base/CPUFeatures.h"
#include "Library/core/ColorTables.h"
#include "Library/dsp/LayerReferences.h"
#include "Library/dsp/RefPrimitives.h"

namespace checkdsp {
namespace {

// Input kinds: random values, and the worst cases of each routine (largest differences,
// saturating values, all-equal input).
enum class TKind { kRandom, kMax, kMin, kExtremes };
constexpr TKind kKinds[] = {TKind::kRandom, TKind::kRandom, TKind::kMax, TKind::kMin,
                            TKind::kExtremes};
const char* KindName(TKind k) {
    switch (k) {
        case TKind::kRandom:
            return "random";
        case TKind::kMax:
            return "max";
        case TKind::kMin:
            return "min";
        case TKind::kExtremes:
            return "extremes";
    }
    // Reached only for a value outside the enumerators, since the switch covers all four.
    return "?";
}

// A stray write is noticed only within this distance of the payload. Being a multiple of 16, the
// pad also leaves the payload as aligned as the vector's own storage.
constexpr size_t kPad = 64;
// The payload starts out with this value too, so output bytes that a routine leaves alone are the
// same in both runs and compare equal.
constexpr uint8_t kCanary = 0xC5;

// What one run of an entry left behind: its results and every byte it may have written
// (including the canary pads around the written buffers), serialised.
struct TRun {
    std::vector<uint8_t> out;
    // Once cleared it stays cleared, however many buffers are collected afterwards.
    bool canariesIntact = true;

    // Copies the raw bytes, so T must be trivially copyable. Floating-point results are thereby
    // compared bit for bit: 0.0 and -0.0 count as different.
    template <typename T>
    void Add(const T& v) {
        const size_t at = out.size();
        out.resize(at + sizeof v);
        std::memcpy(out.data() + at, &v, sizeof v);
    }
};

// A buffer with canary pads on both sides; the payload is handed to the routine.
class TGuarded {
  public:
    // Shift moves the payload off the 16-byte alignment it has otherwise.
    explicit TGuarded(size_t bytes, size_t shift = 0)
        : data_(bytes + 2 * kPad + shift, kCanary), size_(bytes), start_(kPad + shift) {}
    uint8_t* Payload() { return data_.data() + start_; }
    // The shift given to the constructor must be a multiple of T's alignment. That is why 16-bit
    // buffers use Offset(rng, 2) and float buffers Offset(rng, 4).
    template <typename T>
    T* As() {
        return reinterpret_cast<T*>(Payload());
    }
    size_t Size() const { return size_; }
    // Appends the payload and checks the pads.
    void Collect(TRun& run) const {
        // With 6 bytes and no shift, the pads are bytes 0 to 63 and 70 to 133. With a shift, the
        // front pad grows by that amount.
        for (size_t i = 0; i < data_.size(); ++i) {
            if ((i < start_ || i >= start_ + size_) && data_[i] != kCanary)
                run.canariesIntact = false;
        }
        // The whole payload is kept, not just the part a routine should write, so a stray write
        // inside the buffer shows up as a difference too.
        run.out.insert(run.out.end(), data_.begin() + start_, data_.begin() + start_ + size_);
    }

  private:
    std::vector<uint8_t> data_;
    size_t size_;
    size_t start_;
};

// Whether the entry under test accepts any alignment (set by CheckEntry for both runs). When
// it does, Offset draws a misalignment in steps of Unit bytes below 16; otherwise 0. The random
// draw happens either way, so the reference and the candidate see the same inputs.
thread_local bool tAnyAlignment = true;
// Unit must divide 16. A unit of 4 gives 0, 4, 8 or 12, which keeps floats on their natural
// alignment while moving them off the 16-byte one.
size_t Offset(std::mt19937& rng, size_t unit = 1) {
    const size_t draw = (rng() % (16 / unit)) * unit;
    return tAnyAlignment ? draw : 0;
}

// Value generators; Role flips extremes so that two inputs of a kind differ maximally.
int Value(std::mt19937& rng, TKind kind, int lo, int hi, int role = 0) {
    switch (kind) {
        case TKind::kRandom:
            // Both bounds are included, and lo must not exceed hi.
            return std::uniform_int_distribution<int>(lo, hi)(rng);
        case TKind::kMax:
            // Role 0 gets the top value and role 1 the bottom one, so two byte inputs differ by
            // 255 at each position.
            return role ? lo : hi;
        case TKind::kMin:
            // Role is ignored here, so two inputs of this kind are equal throughout when their
            // ranges are the same, and differences come out as zero.
            return lo;
        case TKind::kExtremes:
            return rng() & 1 ? hi : lo;
    }
    return lo;
}
void FillBytes(uint8_t* p, size_t n, std::mt19937& rng, TKind kind, int role = 0) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(Value(rng, kind, 0, 255, role));
}
// There is no role here, and the range must fit in 16 bits because the value is cast without a
// check.
void FillShorts(int16_t* p, size_t n, std::mt19937& rng, TKind kind, int lo, int hi) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<int16_t>(Value(rng, kind, lo, hi));
}

// With a repeat of 1 or less the call runs once and seconds is not touched, so CheckEntry may pass
// a null pointer. With more repeats seconds must be valid and receives the total time, not the
// time per call.
template <typename F>
void Timed(int repeat, double* seconds, F call) {
    if (repeat <= 1) {
        call();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) call();
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pointer's bytes are copied instead of cast, as C++ does not guarantee a cast between object
// and function pointers. Nothing checks Fn against the entry, so each runner must name the exact
// type for the number it handles; a wrong one means a call with wrong arguments.
template <typename Fn>
Fn Cell(const void* cell) {
    Fn f;
    std::memcpy(&f, &cell, sizeof f);
    return f;
}

using TRunner = TRun (*)(const void* cell, int entry, std::mt19937& rng, TKind kind, int repeat,
                         double* seconds);

// A picture for block routines: 20 rows of 80 bytes, with pads; blocks start inside it so that
// half-pel variants may read one row and column beyond.
constexpr int kPicStride = 80;
constexpr int kPicRows = 20;

// Serves entries 1 to 19. The routines give back a single number, so only that number goes into
// the run.
TRun RunBlockMatch(const void* cell, int entry, std::mt19937& rng, TKind kind, int repeat,
                   double* s) {
    TGuarded cur(kPicStride * kPicRows), ref(kPicStride * kPicRows);
    FillBytes(cur.Payload(), cur.Size(), rng, kind, 0);
    FillBytes(ref.Payload(), ref.Size(), rng, kind, 1);
    // The packed entries read their reference from the start of its buffer instead of from a block
    // inside a picture, and are run with a positive stride only.
    const bool packed = entry == 10 || entry == 19;
    const int stride = (rng() & 1) && !packed ? -kPicStride : kPicStride;
    // A negative stride walks upwards, so the block has to start near the bottom. Sixteen rows
    // from row 18 end at row 3 and leave row 2 for half-pel reads; from row 1 downwards they end
    // at row 16 and leave row 17.
    const int row = stride > 0 ? 1 : 18;
    // Cur at an aligned address (the SSE2 contract), the reference anywhere.
    const uint8_t* c = cur.Payload() + row * kPicStride + 16 * (rng() % 3) + Offset(rng);
    // A reference in a picture starts at column 1 to 15, so it is off the 16-byte grid of the rows
    // in each trial.
    const uint8_t* r =
        packed ? ref.Payload() + Offset(rng) : ref.Payload() + row * kPicStride + 1 + rng() % 15;
    uint32_t result = 0;
    Timed(repeat, s, [&] { result = Cell<dsp::TBlockMatchFunc>(cell)(c, r, stride); });
    TRun run;
    run.Add(result);
    return run;
}

TRun RunWordMatch(const void* cell, int entry, std::mt19937& rng, TKind kind, int repeat,
                  double* s) {
    // Each buffer holds 4 rows of 16 words, 64 in all.
    constexpr int kWords = 16;
    std::vector<uint16_t> cur(kWords * 4), a(kWords * 4), b(kWords * 4);
    for (size_t i = 0; i < cur.size(); ++i) {
        // Cur takes role 0, a and b role 1, so the kMax inputs differ by 4080 in each word. Over
        // all 64 words that adds up to 261120, which no longer fits in 16 bits.
        cur[i] = static_cast<uint16_t>(Value(rng, kind, 0, 4080, 0));
        a[i] = static_cast<uint16_t>(Value(rng, kind, 0, 4080, 1));
        b[i] = static_cast<uint16_t>(Value(rng, kind, 0, 4080, 1));
    }
    // The stride is in bytes: 16 words of 2 bytes make 32.
    const int stride = kWords * 2;
    TRun run;
    uint32_t result = 0;
    // This entry returns nothing, so result stays 0 in both runs.
    if (entry == 20) {
        Timed(repeat, s, [&] { Cell<dsp::TWordBeginFunc>(cell)(cur.data(), stride); });
    } else if (entry == 22) {
        Timed(repeat, s, [&] {
            // The stride stands between the two references in this signature, not at the end.
            result = Cell<dsp::TWordMinMatchFunc>(cell)(cur.data(), a.data(), stride, b.data());
        });
    } else if (entry == 27) {
        Timed(repeat, s, [&] { result = Cell<dsp::TWordSumFunc>(cell)(cur.data(), stride); });
    } else {
        Timed(repeat, s,
              [&] { result = Cell<dsp::TWordMatchFunc>(cell)(cur.data(), a.data(), stride); });
    }
    run.Add(result);
    return run;
}

// Serves entries 25, 26, 28 and 54 to 57. They differ in how results come back: as a return value,
// as three 16-bit values or as two 32-bit ones.
TRun RunSums(const void* cell, int entry, std::mt19937& rng, TKind kind, int repeat, double* s) {
    TGuarded a(kPicStride * kPicRows), b(kPicStride * kPicRows);
    FillBytes(a.Payload(), a.Size(), rng, kind, 0);
    FillBytes(b.Payload(), b.Size(), rng, kind, 1);
    const int stride = kPicStride;
    TRun run;
    if (entry == 25 || entry == 26) {
        uint32_t r = 0;
        Timed(repeat, s, [&] { r = Cell<dsp::TPixelSumFunc>(cell)(a.Payload(), stride); });
        run.Add(r);
    } else if (entry == 28) {
        // Exactly three 16-bit values fit, so a routine that stores a whole 8-byte register here
        // damages the pad and is caught.
        TGuarded out(6);
        Timed(repeat, s,
              [&] { Cell<dsp::TSumRGBFunc>(cell)(a.Payload(), stride, out.As<int16_t>()); });
        out.Collect(run);
    } else {
        TGuarded out(8);
        // Entry 54 takes one picture; the others that get here take two and a result of the same
        // size.
        if (entry == 54) {
            Timed(repeat, s,
                  [&] { Cell<dsp::TStatsFunc>(cell)(a.Payload(), stride, out.As<uint32_t>()); });
        } else {
            Timed(repeat, s, [&] {
                Cell<dsp::TDiffStatsFunc>(cell)(a.Payload(), b.Payload(), stride,
                                                out.As<uint32_t>());
            });
        }
        out.Collect(run);
    }
    return run;
}

TRun RunPredict(const void* cell, int entry, std::mt19937& rng, TKind kind, int repeat, double* s) {
    TGuarded src(kPicStride * kPicRows), dst(kPicStride * kPicRows);
    FillBytes(src.Payload(), src.Size(), rng, kind, 0);
    // The destination gets known contents as well, so a routine that reads it before writing still
    // gives comparable results.
    FillBytes(dst.Payload(), dst.Size(), rng, kind, 1);
    TRun run;
    if (entry <= 44) {
        // Gives 2, 4 and so on up to 16 rows. Starting at row 1 of 20, even 16 rows leave rows
        // free above and below.
        const int rows = 2 * (1 + static_cast<int>(rng() % 8));  // positive and even
        // The SSE layers need 16-byte aligned destination rows; kPicStride keeps rows aligned.
        uint8_t* d = dst.Payload() + kPicStride + 16 + Offset(rng);
        // Entries from 37 up read the source from the unshifted column 16; the lower ones start
        // there or one byte further on.
        const uint8_t* p = src.Payload() + kPicStride + 16 + (entry >= 37 ? 0 : rng() % 2);
        Timed(repeat, s, [&] { Cell<dsp::TPredictFunc>(cell)(d, p, kPicStride, rows); });
    } else if (entry <= 52) {
        TGuarded block(256, Offset(rng));
        FillBytes(block.Payload(), 256, rng, TKind::kRandom);
        // Entries 49 to 52 start 16 bytes into the block in about half of the trials. A step of 16
        // keeps whatever alignment the block has.
        const int offset = entry >= 49 && (rng() & 1) ? 16 : 0;
        Timed(repeat, s, [&] {
            // Row 1, column 3: the source of a fetch is off the 16-byte grid whatever the layer,
            // and only the block's own alignment varies.
            Cell<dsp::TFetchFunc>(cell)(block.Payload() + offset, src.Payload() + kPicStride + 3,
                                        kPicStride);
        });
        block.Collect(run);
    } else {
        TGuarded out(256, Offset(rng));
        // Each source draws its own offset, so the two can be misaligned differently. The dst
        // buffer serves as the second input here.
        const size_t offA = Offset(rng), offB = Offset(rng);
        Timed(repeat, s, [&] {
            Cell<dsp::TAverageBlocksFunc>(cell)(out.Payload(), src.Payload() + offA,
                                                dst.Payload() + offB);
        });
        out.Collect(run);
    }
    // Collected for all entries. Where dst is not the output, this shows that the routine left it
    // unchanged.
    dst.Collect(run);
    return run;
}

// Coefficient blocks as the encoder makes them: within -2048..2047.
TRun RunQuant(const void* cell, int entry, std::mt19937& rng, TKind kind, int repeat, double* s) {
    TRun run;
    // The tables stay 16-byte aligned even when tAnyAlignment is set; only the coefficient buffers
    // are shifted.
    alignas(16) int32_t weight[64], divisor[64], rounding[64], limits[64];
    alignas(16) float multiplier[64], roundingF[64], limitsF[64];
    alignas(16) int16_t threshold[64];
    const int qscale = 1 + static_cast<int>(rng() % 112);
    const bool intra = entry == 67 || entry == 68 || entry == 70 || entry == 71;
    for (int i = 0; i < 64; ++i) {
        const int w = kind == TKind::kMax ? 255 : 1 + static_cast<int>(rng() % 255);
        // At most 255 * 112 = 28560, which still fits in a signed 16-bit value.
        weight[i] = w * qscale;
        // The float form has the scale built in. A weight of 32 gives 2.0 for the intra entries
        // and 1.0 for the others.
        multiplier[i] = static_cast<float>(weight[i]) / (intra ? 16.0f : 32.0f);
        divisor[i] = 16 * w * qscale;
        // Runs from 0 to half the divisor, both included. With w and qscale 1 the divisor is 16
        // and the rounding 0 to 8.
        rounding[i] = static_cast<int32_t>(rng() % (divisor[i] / 2 + 1));
        // Matches the multiplier that entries 63 to 65 get below: (x + roundingF) * multiplier
        // equals (128 * x + rounding) / divisor, so the integer and float tables describe the same
        // calculation.
        roundingF[i] = rounding[i] / 128.0f;
        threshold[i] = static_cast<int16_t>(rng() % 3);
        // Index 0 gets a limit far above the rest, which are at most 2047 * 255 = 521985. In
        // limitsF it becomes about 0.000000015, against 0.063 for a limit of 255.
        limits[i] = i == 0 ? 1 << 30 : (rng() & 1 ? 255 : 2047) * w;
        limitsF[i] = 16.0f / static_cast<float>(limits[i]);
    }
    // Replaces the inverse quantiser's multipliers with the forward ones. The divisor is at least
    // 16, so the division is always defined.
    if (entry == 63 || entry == 64 || entry == 65) {
        for (int i = 0; i < 64; ++i) multiplier[i] = 128.0f / static_cast<float>(divisor[i]);
    }
    // The intra float inverse quantisers of the SSE sets take the encoder's tables: Multiplier[0]
    // is 0.0 (the caller writes its own DC) and Src[0] a non-negative DC value.
    if (entry == 68 || entry == 71) multiplier[0] = 0.0f;
    // Count 1 is allowed with every layer (MaxLevel reads no second block).
    const int count = 1 + static_cast<int>(rng() % 4);
    // Sizes are in bytes: 64 coefficients of 2 or 4 bytes for each of the 1 to 4 blocks. The
    // destination holds one block, because only the MaxLevel entries take a count.
    TGuarded blocks(64 * 2 * count, Offset(rng, 2)), floats(64 * 4 * count, Offset(rng, 4)),
        dst(128, Offset(rng, 2));
    FillShorts(blocks.As<int16_t>(), 64 * count, rng, kind, -2048, 2047);
    if (entry == 68 || entry == 71) blocks.As<int16_t>()[0] = static_cast<int16_t>(rng() % 2048);
    // In-place entries get their input back before every timed call.
    const std::vector<int16_t> original(blocks.As<int16_t>(), blocks.As<int16_t>() + 64);
    // The encoder passes one block as Src and Dst of the inverse quantisers.
    int16_t* dequantDst = rng() % 3 == 0 ? blocks.As<int16_t>() : dst.As<int16_t>();
    // The float coefficients are the integer ones plus 0.00 to 0.99, so both forms cover the same
    // range but the float routines also see fractions. This has to follow the change to the first
    // coefficient above.
    for (int i = 0; i < 64 * count; ++i)
        floats.As<float>()[i] = blocks.As<int16_t>()[i] + (rng() % 100) / 100.0f;
    // Both results stay 0 for entries that do not return that type, so adding both to the run is
    // harmless.
    int32_t r = 0;
    float rf = 0;
    switch (entry) {
        case 59:
            Timed(repeat, s,
                  [&] { r = Cell<dsp::TMaxLevelFunc>(cell)(blocks.As<int16_t>(), limits, count); });
            break;
        case 60:
            Timed(repeat, s, [&] {
                rf = Cell<dsp::TMaxLevelFloatFunc>(cell)(blocks.As<int16_t>(), limitsF, count);
            });
            break;
        case 61:
            Timed(repeat, s, [&] {
                rf = Cell<dsp::TMaxLevelFloatCoefFunc>(cell)(floats.As<float>(), limitsF, count);
            });
            break;
        case 63:
            Timed(repeat, s, [&] {
                // Without this the second call would quantise its own output. The copy falls
                // inside the measured time, for the plain and the fast routine alike.
                if (repeat > 1) std::copy(original.begin(), original.end(), blocks.As<int16_t>());
                r = Cell<dsp::TQuantizeFunc>(cell)(blocks.As<int16_t>(), divisor, rounding,
                                                   threshold);
            });
            break;
        case 64:
            Timed(repeat, s, [&] {
                if (repeat > 1) std::copy(original.begin(), original.end(), blocks.As<int16_t>());
                r = Cell<dsp::TQuantizeFloatFunc>(cell)(blocks.As<int16_t>(), multiplier, roundingF,
                                                        threshold);
            });
            break;
        case 65:
            // No restore is needed here, since the result goes to dst and the float input is
            // separate.
            Timed(repeat, s, [&] {
                r = Cell<dsp::TQuantizeFloatCoefFunc>(cell)(dst.As<int16_t>(), floats.As<float>(),
                                                            multiplier, roundingF, threshold);
            });
            break;
        case 67:
        case 70:
        case 73:
        case 76:
            Timed(repeat, s,
                  [&] { Cell<dsp::TDequantFunc>(cell)(blocks.As<int16_t>(), weight, dequantDst); });
            break;
        case 68:
        case 71:
        case 74:
        case 77:
            Timed(repeat, s, [&] {
                Cell<dsp::TDequantFloatFunc>(cell)(blocks.As<int16_t>(), multiplier, dequantDst);
            });
            break;
        case 78:
        case 79:
            Timed(repeat, s, [&] {
                // Reset on each repeat so that the sum covers one block, however often it is run.
                r = 0;
                // These entries handle one coefficient per call. The factor i + 1 makes the sum
                // depend on position: results 3 and 5 give 3 + 10 = 13, swapped they give 5 + 6 =
                // 11.
                for (int i = 0; i < 64; ++i)
                    r += Cell<dsp::TDequantCoefFunc>(cell)(blocks.As<int16_t>()[i], weight[i]) *
                         (i + 1);
            });
            break;
    }
    run.Add(r);
    run.Add(rf);
    // Needed for the entries that work in place, and it also shows whether a routine with a
    // separate destination changed its source.
    blocks.Collect(run);
    dst.Collect(run);
    return run;
}

TRun RunBlocks(const void* cell, int entry, std::mt19937& rng, TKind kind, int repeat, double* s) {
    TGuarded pic(kPicStride * 10), pred(kPicStride * 10), block(128, Offset(rng, 2));
    FillBytes(pic.Payload(), pic.Size(), rng, kind, 0);
    FillBytes(pred.Payload(), pred.Size(), rng, kind, 1);
    // Values clamped through the byte table stay within -2048..2048, sums of AddBlock too.
    FillShorts(block.As<int16_t>(), 64, rng, kind, -2048, entry == 84 ? 1792 : 2048);
    // Row 1 of 10 leaves one row above and one below the 8 rows of a block, so writes that miss
    // the block still land in collected bytes.
    uint8_t* p = pic.Payload() + kPicStride + 8 + Offset(rng);
    TRun run;
    int32_t r = 0;
    switch (entry) {
        case 80:
            Timed(repeat, s,
                  [&] { Cell<dsp::TLoadBlockFunc>(cell)(block.As<int16_t>(), p, kPicStride); });
            break;
        case 81:
            Timed(repeat, s, [&] {
                // Both pictures share one stride, but the prediction starts at row 0 and stays
                // unshifted while p may be misaligned.
                Cell<dsp::TLoadDiffBlockFunc>(cell)(block.As<int16_t>(), p, pred.Payload() + 8,
                                                    kPicStride);
            });
            break;
        case 82:
        case 84:
            Timed(repeat, s,
                  [&] { Cell<dsp::TStoreBlockFunc>(cell)(p, block.As<int16_t>(), kPicStride); });
            break;
        case 83: {
            const auto v = static_cast<uint8_t>(Value(rng, kind, 0, 255));
            Timed(repeat, s, [&] { Cell<dsp::TFillBlockFunc>(cell)(p, v, kPicStride); });
            break;
        }
        case 85: {
            // The full range of a difference between two bytes, so clamping at both 0 and 255 gets
            // exercised.
            const int v = Value(rng, kind, -255, 255);
            Timed(repeat, s, [&] { Cell<dsp::TAddBlockConstFunc>(cell)(p, v, kPicStride); });
            break;
        }
        case 86: {
            int16_t* b = block.As<int16_t>();
            // Random data would hardly ever be empty, so a third of the trials clear the block.
            // Independently, a third set one value to 1 or -1, which after clearing leaves a
            // single smallest coefficient for the routine to find.
            if (rng() % 3 == 0) std::fill(b, b + 64, 0);
            if (rng() % 3 == 0) b[rng() % 64] = static_cast<int16_t>(rng() & 1 ? 1 : -1);
            // Reduced to 0 or 1, because routines may report a block with coefficients by
            // different non-zero values.
            Timed(repeat, s, [&] { r = Cell<dsp::TBlockHasCoefsFunc>(cell)(b) != 0; });
            break;
        }
    }
    run.Add(r);
    pic.Collect(run);
    block.Collect(run);
    return run;
}

TRun RunTransform(const void* cell, int entry, std::mt19937& rng, TKind kind, int repeat,
                  double* s) {
    // Room for 64 values of 16 bits, and for 64 floats that only entry 89 writes.
    TGuarded block(128, Offset(rng, 2)), out(256, Offset(rng, 4));
    int16_t* b = block.As<int16_t>();
    if (entry == 90) {
        // Coefficients of real spatial blocks (the transform's input domain), sparse or full.
        int16_t spatial[64];
        FillShorts(spatial, 64, rng, kind, -255, 255);
        dsp::ref::ForwardDCT(spatial);
        std::copy(spatial, spatial + 64, b);
        // In half of the trials about three of four coefficients are cleared, which exercises
        // shortcuts for empty rows or columns.
        if (rng() % 2) {
            for (int i = 0; i < 64; ++i) {
                if (rng() % 4) b[i] = 0;
            }
        }
    } else {
        FillShorts(b, 64, rng, kind, -255, 255);
    }
    TRun run;
    int32_t r = 0;
    switch (entry) {
        case 87:
        case 88:
        case 90: {
            int16_t original[64];
            std::copy(b, b + 64, original);
            Timed(repeat, s, [&] {
                // The transform overwrites its input, so each timed call gets the original block
                // back. A single call needs no copy.
                if (repeat > 1) std::copy(original, original + 64, b);
                Cell<dsp::TTransformFunc>(cell)(b);
            });
            break;
        }
        case 89:
            // The result goes to out and b is only input, so there is nothing to restore between
            // repeats.
            Timed(repeat, s, [&] { Cell<dsp::TTransformFloatOutFunc>(cell)(out.As<float>(), b); });
            break;
        case 91: {
            const int dc = Value(rng, kind, -2048, 2047);
            Timed(repeat, s, [&] { r = Cell<dsp::TInverseDCTDCFunc>(cell)(dc); });
            break;
        }
    }
    run.Add(r);
    block.Collect(run);
    // For the other entries out still holds its initial fill, which is the same in both runs.
    out.Collect(run);
    return run;
}

TRun RunColor(const void* cell, int entry, std::mt19937& rng, TKind kind, int repeat, double* s) {
    // RGB conversions take any width (odd ones drop a column or a chroma sample); the packed
    // ones whole groups of 8 pixels.
    const int extra = static_cast<int>(rng() % 16);
    // An extra of 13 makes a base width of 64 into 77 for the RGB entries, but 72 for the packed
    // ones, where only the 8 survives the mask.
    const int width = 16 * (1 + static_cast<int>(rng() % 4)) + (entry <= 101 ? extra : extra & 8);
    // Gives 4, 8 or 12 rows, or one more, so odd heights are covered too.
    const int height = 4 * (1 + static_cast<int>(rng() % 3)) + static_cast<int>(rng() % 2);
    // Room for 4 bytes per pixel and 16 spare bytes. The gap after each row is part of the
    // collected payload, so writes past the row's end are found.
    const int pitch = width * 4 + 16;
    const int pitchY = width + 16;
    const int pitchC = width + 16;  // chroma planes are at most as wide as luma
    TGuarded pic(pitch * height), y(pitchY * height), cb(pitchC * height), cr(pitchC * height);
    // All planes are filled, since an entry may read the packed picture or the planes. The same
    // call below then fits both directions.
    for (TGuarded* g : {&pic, &y, &cb, &cr}) FillBytes(g->Payload(), g->Size(), rng, kind);
    const bool interlaced = rng() & 1;
    const TYUVColorConvertTables* tables = rng() & 1 ? &ColorTables601 : &ColorTablesFullRange601;
    Timed(repeat, s, [&] {
        Cell<dsp::TColorConvertFunc>(cell)(pic.Payload(), width, height, pitch, y.Payload(),
                                           cb.Payload(), cr.Payload(), pitchY, pitchC, tables,
                                           interlaced);
    });
    TRun run;
    // The inputs are collected together with the outputs, so a conversion that alters its source
    // differs from the reference.
    for (TGuarded* g : {&pic, &y, &cb, &cr}) g->Collect(run);
    return run;
}

TRun RunPictureOps(const void* cell, int entry, std::mt19937& rng, TKind kind, int repeat,
                   double* s) {
    TRun run;
    if (entry == 112) {
        const int count = 1 + static_cast<int>(rng() % 64);
        // Sized for the largest count of 64. With fewer pixels the rest of dst keeps its initial
        // fill, which makes writes beyond the count visible.
        TGuarded src(3 * 64), dst(4 * 64);
        FillBytes(src.Payload(), src.Size(), rng, kind);
        Timed(repeat, s,
              [&] { Cell<dsp::TRGB24ToRGB32Func>(cell)(dst.Payload(), src.Payload(), count); });
        // The plain set leaves the fourth byte untouched, the MMX and later sets write 0; both
        // must leave everything after Count pixels alone.
        dst.Collect(run);
        return run;
    }
    if (entry == 113 || entry == 114) {
        // Widths are 16 to 64 in steps of 16, while rows run from 4 to 15 and may be odd.
        const int width = 16 * (1 + static_cast<int>(rng() % 4));
        const int rows = 4 + static_cast<int>(rng() % 12);
        TGuarded src(width * rows), dst(width * rows);
        FillBytes(src.Payload(), src.Size(), rng, kind);
        const bool flag = rng() & 1;
        if (entry == 113) {
            Timed(repeat, s, [&] {
                Cell<dsp::TChromaDownsampleHFunc>(cell)(dst.Payload(), src.Payload(), width, rows,
                                                        flag);
            });
        } else {
            Timed(repeat, s, [&] {
                Cell<dsp::TChromaDownsampleVFunc>(cell)(dst.Payload(), src.Payload(), width, rows,
                                                        flag);
            });
        }
        dst.Collect(run);
        return run;
    }
    const int width = 16 * (1 + static_cast<int>(rng() % 4));
    const int height = 8 * (1 + static_cast<int>(rng() % 3));
    TGuarded a(width * height), b(width * height), c(width * height);
    FillBytes(a.Payload(), a.Size(), rng, kind, 0);
    FillBytes(b.Payload(), b.Size(), rng, kind, 1);
    // C has the same role as a, so with kMax both hold the top value and b the bottom one.
    FillBytes(c.Payload(), c.Size(), rng, kind, 0);
    const auto threshold = static_cast<uint8_t>(rng() % 40);
    if (entry == 115 || entry == 116) {
        float r = 0;
        Timed(repeat, s, [&] {
            r = Cell<dsp::TPictureMeasureFunc>(cell)(width, height, a.Payload(), b.Payload());
        });
        // The float is compared bit for bit, so a candidate has to match the reference exactly and
        // not just closely.
        run.Add(r);
    } else if (entry == 117) {
        // Any Count: a remainder beyond the groups of 16 counts with every layer.
        const int count = width * height - static_cast<int>(rng() % 24);
        uint32_t r = 0;
        Timed(repeat, s, [&] {
            r = Cell<dsp::TSquaredExcessFunc>(cell)(a.Payload(), b.Payload(), count, threshold);
        });
        run.Add(r);
    } else {
        // Takes off 0 to 23 bytes. The smallest picture, 16 * 8 = 128, can shrink to 105, which is
        // 6 groups of 16 and 9 bytes left over.
        const int count = width * height - static_cast<int>(rng() % 24);
        uint32_t r = 0;
        Timed(repeat, s, [&] {
            r = Cell<dsp::TSquaredExcess3Func>(cell)(a.Payload(), b.Payload(), c.Payload(), count,
                                                     threshold);
        });
        run.Add(r);
    }
    return run;
}

TRun RunEndSIMD(const void* cell, int, std::mt19937&, TKind, int repeat, double* s) {
    Timed(repeat, s, [&] { Cell<dsp::TEndSIMDProc>(cell)(); });
    TRun run;
    // Volatile keeps the compiler from working out the product in advance, so the multiplication
    // really runs after the call. Both runs should store 1.5.
    volatile double x = 0.5;  // floating point must work after it
    run.Add(static_cast<double>(x * 3));
    return run;
}

// The tests depend on their order, as each one takes what those before it left. Entry 27 has to be
// named beside 24 because its neighbours 25, 26 and 28 belong to another runner. Above 118 there
// is no runner, and callers must handle the null.
TRunner RunnerFor(int entry) {
    if (entry == 0) return RunEndSIMD;
    if (entry <= 19) return RunBlockMatch;
    if (entry <= 24 || entry == 27) return RunWordMatch;
    if (entry <= 28) return RunSums;
    if (entry <= 53) return RunPredict;
    if (entry <= 57) return RunSums;
    if (entry <= 79) return RunQuant;
    if (entry <= 86) return RunBlocks;
    if (entry <= 91) return RunTransform;
    if (entry <= 111) return RunColor;
    if (entry <= 118) return RunPictureOps;
    return nullptr;
}

// A static inside the function is built on first use, so a model can also be registered from
// another file's static initialiser. The key is the layer number and the entry.
std::map<std::pair<int, int>, const void*>& Models() {
    static std::map<std::pair<int, int>, const void*> models;
    return models;
}

const TPixelPrimitives& PlainTable() {
    // Filled once and kept for the whole run, so plain cells need no second set-up.
    static const TPixelPrimitives t = [] {
        TPixelPrimitives p;
        FillPlainPrimitives(p);
        return p;
    }();
    return t;
}

// Deviations that the layers' contracts document; later layers inherit them.
void RegisterDocumentedDeviations() {
    using L = dsp::TPrimitiveLayer;
    // Each model is registered at the lowest layer it applies to. ReferenceFor searches downwards
    // only, so layers below kMMXExt are not affected by this one.
    RegisterLayerModel(L::kMMXExt, 4,
                       reinterpret_cast<const void*>(&dsp::ref::SAD16x16_HalfHV_ThreeStep));
    RegisterLayerModel(L::kMMXExt, 8,
                       reinterpret_cast<const void*>(&dsp::ref::SAD16x8_HalfHV_ThreeStep));
    RegisterLayerModel(L::kMMX, 102,
                       reinterpret_cast<const void*>(&dsp::ref::UYVYToYUV420_Truncating));
    RegisterLayerModel(L::kMMX, 107,
                       reinterpret_cast<const void*>(&dsp::ref::YUY2ToYUV420_Truncating));
    const std::pair<int, const void*> mmx[] = {
        {92, reinterpret_cast<const void*>(&dsp::ref::RGB24ToYUV420_13Bit)},
        {93, reinterpret_cast<const void*>(&dsp::ref::RGB24ToYUV422_13Bit)},
        {94, reinterpret_cast<const void*>(&dsp::ref::RGB24ToYUV444_13Bit)},
        {97, reinterpret_cast<const void*>(&dsp::ref::RGB32ToYUV420_13Bit)},
        {98, reinterpret_cast<const void*>(&dsp::ref::RGB32ToYUV422_13Bit)},
        {99, reinterpret_cast<const void*>(&dsp::ref::RGB32ToYUV444_13Bit)},
        {112, reinterpret_cast<const void*>(&dsp::ref::RGB24ToRGB32_ZeroFourth)},
    };
    for (const auto& [entry, model] : mmx) RegisterLayerModel(L::kMMX, entry, model);
    // From kSSE up the float entries are compared with these models. Entries 87 and 88 share one,
    // so at those layers both must give identical results.
    const std::pair<int, const void*> single[] = {
        {64, reinterpret_cast<const void*>(&dsp::ref::Quantize_Single)},
        {65, reinterpret_cast<const void*>(&dsp::ref::Quantize_SingleCoef)},
        {68, reinterpret_cast<const void*>(&dsp::ref::DequantIntra1_Single)},
        {71, reinterpret_cast<const void*>(&dsp::ref::DequantIntra2_Single)},
        {74, reinterpret_cast<const void*>(&dsp::ref::DequantNonIntra1_Single)},
        {77, reinterpret_cast<const void*>(&dsp::ref::DequantNonIntra2_Single)},
        {87, reinterpret_cast<const void*>(&dsp::ref::ForwardDCT_Single)},
        {88, reinterpret_cast<const void*>(&dsp::ref::ForwardDCT_Single)},
        {89, reinterpret_cast<const void*>(&dsp::ref::ForwardDCT_SingleOut)},
        {90, reinterpret_cast<const void*>(&dsp::ref::InverseDCT_Single)},
    };
    for (const auto& [entry, model] : single) RegisterLayerModel(L::kSSE, entry, model);
}

// Entries whose routine in a layer's table requires 16-byte aligned buffers (strides multiples
// of 16): the SSE set's Copy16 destination and float tables, and the SSE2 set's current blocks,
// destinations, packed and coefficient blocks.
bool NeedsAlignment(dsp::TPrimitiveLayer layer, int entry) {
    // This list holds for the SSE2 layer alone. An entry that is not in it still goes on to the
    // list below.
    if (layer == dsp::TPrimitiveLayer::kSSE2) {
        if ((entry >= 1 && entry <= 10) || entry == 14 || (entry >= 29 && entry <= 32) ||
            (entry >= 37 && entry <= 39) || (entry >= 45 && entry <= 49) || entry == 51 ||
            entry == 53 || (entry >= 80 && entry <= 82) || entry == 84) {
            return true;
        }
    }
    // Applies to SSE and the layers above it, SSE2 included.
    if (layer >= dsp::TPrimitiveLayer::kSSE) {
        return entry == 29 || entry == 60 || entry == 61 || entry == 64 || entry == 65 ||
               entry == 68 || entry == 71 || entry == 74 || entry == 77 || entry == 89;
    }
    return false;
}

// The model a layer's entry must match: the nearest registered model at or below the layer.
const void* ReferenceFor(dsp::TPrimitiveLayer layer, int entry) {
    // The comma expression runs the registration once, at the first lookup. As registering
    // replaces an existing model, a caller that wants its own for one of those layers and entries
    // must register it after that.
    static const bool registered = (RegisterDocumentedDeviations(), true);
    (void)registered;
    // Entry 64 at a layer above kSSE without a model of its own ends at Quantize_Single; below
    // kSSE the search finds nothing and the plain routine is used.
    for (int l = static_cast<int>(layer); l >= 0; --l) {
        auto it = Models().find({l, entry});
        if (it != Models().end()) return it->second;
    }
    return dsp::EntryCell(PlainTable(), entry);
}

}  // namespace

// Replaces a model already held for the same layer and entry. The model must have the function
// type that the entry's runner casts to, because the pointer carries no type.
void RegisterLayerModel(dsp::TPrimitiveLayer layer, int entry, const void* model) {
    Models()[{static_cast<int>(layer), entry}] = model;
}

// Stops at the first failure, so an entry adds at most one line to the report. Flag entries and
// numbers without a runner are passed over and not counted.
void CheckEntry(const TPixelPrimitives& candidate, dsp::TPrimitiveLayer layer, int index,
                uint32_t seed, TCheckReport& report) {
    const TRunner runner = RunnerFor(index);
    const void* cell = dsp::EntryCell(candidate, index);
    if (!runner || dsp::IsFlagEntry(index)) return;
    ++report.entriesChecked;
    const std::string where = std::string(dsp::LayerName(layer)) + " " + dsp::EntryName(index);
    // An empty cell counts as checked and failed; calling it would crash the test program.
    if (cell == nullptr) {
        report.failures.push_back(where + ": entry is empty");
        return;
    }
    const void* reference = ReferenceFor(layer, index);
    constexpr int kTrialsPerKind = 24;
    for (const TKind kind : kKinds) {
        for (int trial = 0; trial < kTrialsPerKind; ++trial) {
            // Built only from the arguments, the trial and the kind, so the kind and trial in a
            // failure message are enough to repeat it with the same seed. Unsigned arithmetic
            // makes overflow wrap in a defined way.
            const uint32_t trialSeed = seed * 7919u + static_cast<uint32_t>(index) * 104729u +
                                       static_cast<uint32_t>(trial) * 31u +
                                       static_cast<uint32_t>(kind);
            // Two generators with one seed give both runs the same inputs, as long as a runner's
            // draws do not depend on the cell.
            std::mt19937 refRng(trialSeed), candRng(trialSeed);
            // Set before both runs, because the offsets of reference and candidate have to be the
            // same.
            tAnyAlignment = !NeedsAlignment(layer, index);
            const TRun expected = runner(reference, index, refRng, kind, 1, nullptr);
            const TRun got = runner(cell, index, candRng, kind, 1, nullptr);
            // Tested before the results, since the pads are not part of out: a routine can return
            // the right values and still write outside its buffer.
            if (!got.canariesIntact) {
                report.failures.push_back(where + " (" + KindName(kind) +
                                          "): wrote outside its buffers");
                return;
            }
            if (got.out != expected.out) {
                report.failures.push_back(where + " (" + KindName(kind) + ", trial " +
                                          std::to_string(trial) + "): result differs");
                return;
            }
        }
    }
}

void CheckTable(const TPixelPrimitives& candidate, const TPixelPrimitives* below,
                dsp::TPrimitiveLayer layer, uint32_t seed, TCheckReport& report) {
    for (int i = 0; i < dsp::kFirstLibrarySearchEntry; ++i) {
        if (dsp::IsFlagEntry(i) || dsp::IsOptionalEntry(i)) continue;
        // A routine taken over unchanged from the layer below is skipped, so that layer needs a
        // check of its own. With a null below, nothing is skipped for this reason.
        if (below && dsp::EntryCell(*below, i) == dsp::EntryCell(candidate, i)) continue;
        CheckEntry(candidate, layer, i, seed, report);
    }
}

// Returns how many times faster the candidate is than the plain routine, or 0 if there is no
// runner or no measurable time. The candidate's cell must be filled, as it is called without a
// test.
double MeasureSpeedUp(const TPixelPrimitives& candidate, int index) {
    const TRunner runner = RunnerFor(index);
    if (!runner) return 0;
    tAnyAlignment = false;  // aligned buffers suit every layer's contract
    auto median = [&](const void* cell) {
        std::vector<double> times;
        for (int n = 0; n < 9; ++n) {
            // The fixed seed gives each of the nine runs, and both routines, the same input.
            // Preparing it is not timed, as Timed measures only the calls.
            std::mt19937 rng(1234);
            double seconds = 0;
            runner(cell, index, rng, TKind::kRandom, 2000, &seconds);
            times.push_back(seconds);
        }
        // Only the element at index 4 has to be in its sorted place. It is the fifth of nine
        // times, so a few runs disturbed by other work do not move the result.
        std::nth_element(times.begin(), times.begin() + 4, times.end());
        return times[4];
    };
    const double plain = median(dsp::EntryCell(PlainTable(), index));
    const double fast = median(dsp::EntryCell(candidate, index));
    // Plain 8 ms and fast 2 ms give 4. The test avoids a division by zero when the clock saw no
    // time pass.
    return fast > 0 ? plain / fast : 0;
}

bool MachineHasLayer(dsp::TPrimitiveLayer layer) {
    const uint8_t needed = dsp::LayerRequiredFlags(layer);
    // All required bits must be present, not just one of them. A layer that requires no flags is
    // therefore available on any machine.
    return (DetectedCPUFlags() & needed) == needed;
}

}  // namespace checkdsp
