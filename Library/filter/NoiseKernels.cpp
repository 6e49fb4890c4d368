/*
 * Two noise filters built on one idea: each output byte is a weighted mean in which similar pixels
 * count more and pixels whose distance reaches the threshold count nothing. The spatial filter
 * averages over a window within one picture, and the temporal one blends a pixel with the same
 * position in the neighbouring frames. The spatial filter works in place, so it first converts the
 * whole picture into a separate copy and reads only that while it overwrites the target. Both take
 * the threshold, the clipped window rows and the progress counting from the shared helpers at the
 * top.
 */
#include "Library/filter/NoiseKernels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Library/base/CPUFeatures.h"
#include "Library/dsp/PixelPrimitives.h"

namespace filter {
namespace {

// The result is also the first squared distance that no longer counts. At 1000 a pixel differing
// by 31 in one channel (961) still weighs 39, while one differing by 32 (1024) is ignored.
int32_t Threshold(int32_t strength) { return std::clamp(strength * 10, 0, 1000); }

inline int32_t Sq(int v) { return v * v; }

// Rows of a window around row y: y-R..y+R clipped, or y+2k of the same field.
void WindowRows(int32_t y, int32_t height, int32_t radius, bool fieldBased, int32_t& first,
                int32_t& last, int32_t& step) {
    // Halving the rows available on each side before doubling keeps the parity of y. With y = 5,
    // height 8 and radius 3 this gives first = 1 and last = 7, so rows 1, 3, 5 and 7.
    if (fieldBased) {
        first = y - 2 * std::min(radius, y / 2);
        last = y + 2 * std::min(radius, (height - 1 - y) / 2);
        step = 2;
    } else {
        first = std::max(0, y - radius);
        last = std::min(height - 1, y + radius);
        step = 1;
    }
}

// Report gets the count before the current row is added, and no final report follows the last row.
// Done is not reset here, so several runs can share one counter.
void StepProgress(TKernelProgress* progress, int32_t y) {
    if (!progress) return;
    if (y % 16 == 0 && progress->Report) progress->Report(progress->Done, progress->Total);
    ++progress->Done;
}

// Aligned block from the base unit's allocator, released when the scope ends (also when an
// exception passes).
struct TAlignedBlock {
    void* p = nullptr;
    explicit TAlignedBlock(int32_t size) { GetAlignedMem(p, size); }
    ~TAlignedBlock() { FreeAlignedMem(p); }
    // Copying is barred because two owners would free the same block twice.
    TAlignedBlock(const TAlignedBlock&) = delete;
    TAlignedBlock& operator=(const TAlignedBlock&) = delete;
};

}  // namespace

TNoiseSet NoiseKernelSet(uint8_t cpuFlags) {
    return (cpuFlags & cpu::kSSE) ? TNoiseSet::Float : TNoiseSet::Integer;
}

void NoiseReduce2D(const TFilterImage& target, int32_t strength, int32_t range, bool fieldBased,
                   const TPixelPrimitives& primitives, TNoiseSet set, TKernelProgress* progress) {
    const int32_t t = Threshold(strength);
    const int32_t w = target.Width, h = target.Height;
    // A zero threshold must leave here: the weight sum would stay 0 and the division at the end of
    // each pixel would fail.
    if (t == 0 || w <= 0 || h <= 0) return;
    const int32_t radius = std::clamp(range, 1, 10);

    // The copy the filter reads: 32-bit pixels whose fourth byte is zero, rows padded to 16 bytes.
    const size_t pitch = (size_t(w) * 4 + 15) & ~size_t(15);
    TAlignedBlock work(int32_t(pitch * size_t(h)));
    auto* copy = static_cast<uint8_t*>(work.p);
    std::memset(copy, 0, pitch * size_t(h));
    for (int32_t y = 0; y < h; ++y) primitives.RGB24ToRGB32(copy + size_t(y) * pitch, target.Row(y), w);
    primitives.EndSIMD();

    // Indexed by weight, from 0 to t inclusive, hence t + 1 entries. The common factor of a tenth
    // cancels in the final quotient.
    std::vector<float> weightTenth(size_t(t) + 1);
    for (int32_t i = 0; i <= t; ++i) weightTenth[size_t(i)] = float(i) / 10.0f;

    for (int32_t y = 0; y < h; ++y) {
        StepProgress(progress, y);
        int32_t first, last, step;
        WindowRows(y, h, radius, fieldBased, first, last, step);
        uint8_t* out = target.Row(y);
        const uint8_t* centreRow = copy + size_t(y) * pitch;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* c = centreRow + size_t(x) * 4;
            const int32_t x0 = std::max(0, x - radius), x1 = std::min(w - 1, x + radius);
            if (set == TNoiseSet::Integer) {
                // The sums start with the centre at weight t, and the window loop meets it again
                // with d = 0, so it counts 2t in all. For t = 100, a centre byte of 100 and one
                // neighbour of 106 (d = 36, weight 64) give 26784 / 264 = 101.
                int64_t s[3] = {int64_t(t) * c[0], int64_t(t) * c[1], int64_t(t) * c[2]};
                int64_t n = t;
                for (int32_t wy = first; wy <= last; wy += step) {
                    const uint8_t* q = copy + size_t(wy) * pitch + size_t(x0) * 4;
                    for (int32_t wx = x0; wx <= x1; ++wx, q += 4) {
                        const int32_t d = Sq(q[0] - c[0]) + Sq(q[1] - c[1]) + Sq(q[2] - c[2]) +
                                          Sq(q[3] - c[3]);
                        // Without this test distant pixels would be subtracted from the mean; in
                        // the float branch the same test also keeps the table index from going
                        // negative.
                        if (t - d <= 0) continue;
                        for (int k = 0; k < 3; ++k) s[k] += int64_t(t - d) * q[k];
                        n += t - d;
                    }
                }
                // n is at least t, so it is never 0 here, and a mean of bytes with positive
                // weights fits a byte.
                for (int k = 0; k < 3; ++k) out[x * 3 + k] = uint8_t(s[k] / n);
            } else {
                const float wt = weightTenth[size_t(t)];
                float s[3] = {wt * c[0], wt * c[1], wt * c[2]};
                float n = wt;
                for (int32_t wy = first; wy <= last; wy += step) {
                    const uint8_t* q = copy + size_t(wy) * pitch + size_t(x0) * 4;
                    for (int32_t wx = x0; wx <= x1; ++wx, q += 4) {
                        const int32_t d = Sq(q[0] - c[0]) + Sq(q[1] - c[1]) + Sq(q[2] - c[2]) +
                                          Sq(q[3] - c[3]);
                        if (t - d <= 0) continue;
                        const float wq = weightTenth[size_t(t - d)];
                        for (int k = 0; k < 3; ++k) s[k] += wq * float(q[k]);
                        n += wq;
                    }
                }
                // Single-precision rounding may leave a quotient just below a whole number, which
                // truncation then lowers by one, so the two sets can differ slightly.
                for (int k = 0; k < 3; ++k) out[x * 3 + k] = uint8_t(int32_t(s[k] / n));
            }
        }
    }
}

// Dimensions come from source, and the other images must cover them. In window mode, rows above
// the current one are read again after their output was written, so target must not share pixels
// with source or the neighbour frames.
void NoiseReduce3D(const TFilterImage& target, const TFilterImage& source,
                   const TFilterImage* previous, const TFilterImage* next, int32_t strength,
                   bool windowMode, bool fieldBased, TKernelProgress* progress) {
    const int32_t t = Threshold(strength);
    const int32_t w = source.Width, h = source.Height;
    const TFilterImage* neighbours[2] = {previous, next};
    auto distance = [](const uint8_t* p, const uint8_t* q) {
        return Sq(p[0] - q[0]) + Sq(p[1] - q[1]) + Sq(p[2] - q[2]);
    };
    for (int32_t y = 0; y < h; ++y) {
        StepProgress(progress, y);
        int32_t first = y, last = y, step = 1;
        if (windowMode) WindowRows(y, h, 2, fieldBased, first, last, step);
        const uint8_t* src = source.Row(y);
        uint8_t* out = target.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* s0 = src + size_t(x) * 3;
            int64_t s[3] = {int64_t(t) * s0[0], int64_t(t) * s0[1], int64_t(t) * s0[2]};
            int64_t n = t;
            for (const TFilterImage* frame : neighbours) {
                if (!frame) continue;
                int32_t d = 0;
                // Taking the maximum means that one strongly changed pixel in the window is enough
                // to shut this frame out for the current pixel.
                if (windowMode) {
                    const int32_t x0 = std::max(0, x - 2), x1 = std::min(w - 1, x + 2);
                    for (int32_t wy = first; wy <= last; wy += step)
                        for (int32_t wx = x0; wx <= x1; ++wx)
                            d = std::max(d, distance(source.Row(wy) + size_t(wx) * 3,
                                                     frame->Row(wy) + size_t(wx) * 3));
                } else {
                    d = distance(s0, frame->Row(y) + size_t(x) * 3);
                }
                if (t - d <= 0) continue;
                // The window only decides the weight; the value blended is the pixel at the same
                // position. With t = 300, a source byte of 100 and a previous byte of 110 (d =
                // 100, weight 200), the result is 52000 / 500 = 104.
                const uint8_t* p = frame->Row(y) + size_t(x) * 3;
                for (int k = 0; k < 3; ++k) s[k] += int64_t(t - d) * p[k];
                n += t - d;
            }
            // Strength 0 leaves the source as it is (no weight at all).
            for (int k = 0; k < 3; ++k) out[x * 3 + k] = n ? uint8_t(s[k] / n) : s0[k];
        }
    }
}

}  // namespace filter
