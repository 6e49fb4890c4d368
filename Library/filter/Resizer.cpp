// The resizer's kernels, weight tables and the two-pass filter path.
#include "Library/filter/Resizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Library/filter/ResizerPasses.h"

namespace filter {
namespace {

constexpr double kPi = std::numbers::pi;

// The value at 0 is the limit of the quotient, which would otherwise be 0 / 0.
double Sinc(double t) { return t == 0 ? 1.0 : std::sin(kPi * t) / (kPi * t); }

// A cubic falling from 1 at the centre to 0 at distance 1, flat at both ends. None of these
// functions needs unit area, because BuildContributions normalises the taps.
double WeightFilter(double x) {
    const double t = std::fabs(x);
    return t < 1 ? (2 * t - 3) * t * t + 1 : 0;
}
// Open on one side so that a position midway between two samples picks just one: for centre 2.5 at
// scale 1, sample 2 gives 0.5 and counts, sample 3 gives -0.5 and does not.
double WeightBox(double x) { return (x > -0.5 && x <= 0.5) ? 1 : 0; }
// Reaches 0 at 0.8, inside the support of 1.0 given in the table; the zero taps beyond are trimmed
// from the lists.
double WeightTriangle(double x) {
    const double t = std::fabs(x);
    return t < 0.8 ? 0.8 - t : 0;
}
// The two pieces meet at 0.5 with the value 0.5, so the curve has no jump.
double WeightBell(double x) {
    const double t = std::fabs(x);
    if (t < 0.5) return 0.75 - t * t;
    if (t < 1.5) return (t - 1.5) * (t - 1.5) / 2;
    return 0;
}
double WeightBSpline(double x) {
    const double t = std::fabs(x);
    if (t < 1) return t * t * t / 2 - t * t + 2.0 / 3.0;
    if (t < 2) return (2 - t) * (2 - t) * (2 - t) / 6;
    return 0;
}
double WeightSine(double x) {
    const double t = std::fabs(x);
    return t < 1 ? Sinc(t) : 0;
}
// The peak of 2 is what the formula gives at 0 (1 x (1 + 1)), and normalisation removes the
// factor.
double WeightSine2(double x) {
    const double t = std::fabs(x);
    if (t == 0) return 2;
    return t < 1 ? Sinc(t) * (std::cos(kPi * t) + 1) : 0;
}
double WeightSine3(double x) {
    const double t = std::fabs(x);
    if (t == 0) return 2;
    return t < 1.5 ? Sinc(t) * (std::cos(2 * kPi * t / 3) + 1) : 0;
}
// Goes negative between distances 1 and 2, so output sums can leave 0..255 before the passes clamp
// them.
double WeightLanczos3(double x) {
    const double t = std::fabs(x);
    return t < 3 ? Sinc(t) * Sinc(t / 3) : 0;
}
double WeightMitchell(double x) {
    const double t = std::fabs(x);
    if (t < 1) return (7 * t * t * t - 12 * t * t + 16.0 / 3.0) / 6;
    if (t < 2) return (-7.0 / 3.0 * t * t * t + 12 * t * t - 20 * t + 32.0 / 3.0) / 6;
    return 0;
}
// Evaluates a cubic B-spline series with symmetric coefficients on a grid of half units, hence the
// doubled argument. The value is cut to 0 beyond |x| = 5.5, well inside the table's support of 12.
double WeightBattleLemarie(double x) {
    static constexpr double kC[12] = {
        0.7665037508062175,    0.4341635636485402,   -0.049497474683058325,
        -0.11030865786510141,  0.03252691193458119,  0.042426406871192854,
        -0.01697056274847714,  -0.018384776310850236, 0.00848528137423857,
        0.00848528137423857,   -0.004242640687119285, -0.00282842712474619};
    const double b = 2 * std::fabs(x);
    if (b > 11) return 0;
    double e = 0, s = 0;
    // Only spline terms within 2 of b can be non-zero. Near the cut-off, i can reach 13, past the
    // table, and those coefficients count as 0.
    for (int i = int(std::ceil(b - 2)); i <= int(std::floor(b + 2)); ++i) {
        const double si = WeightBSpline(b - i);
        if (si == 0) continue;
        const int k = std::abs(i);
        e += si * (k < 12 ? kC[k] : 0);
        s += si;
    }
    return s == 0 ? 0 : e / s;
}

// 14-bit fixed-point source positions shared by the direct kernels.
struct TSteps {
    int64_t x, y;
};
TSteps Steps(const TResizeImageBuffer& dst, const TResizeImageBuffer& src) {
    // Rounding the step down keeps the last position inside the source: 100 pixels to 300 gives
    // 5461, and 299 x 5461 >> 14 is 99. The 64-bit type keeps the products from overflowing.
    return {int64_t(src.Width) * 16384 / dst.Width, int64_t(src.Height) * 16384 / dst.Height};
}

void NearestRows(const TResizeImageBuffer& dst, const TResizeImageBuffer& src, int32_t first,
                 int32_t count) {
    const int bpp = ResizeBytesPerPixel(src.Format);
    const TSteps st = Steps(dst, src);
    // Positions are computed from y itself and not accumulated, so any split of the rows gives the
    // same picture.
    for (int32_t y = first; y < first + count; ++y) {
        const uint8_t* s = src.Bits + ((y * st.y) >> 14) * src.Pitch;
        uint8_t* d = dst.Bits + y * dst.Pitch;
        for (int32_t x = 0; x < dst.Width; ++x) {
            std::memcpy(d + x * bpp, s + ((x * st.x) >> 14) * bpp, size_t(bpp));
        }
    }
}

void BilinearRows(const TResizeImageBuffer& dst, const TResizeImageBuffer& src, int32_t first,
                  int32_t count) {
    const int bpp = ResizeBytesPerPixel(src.Format);
    const int channels = src.Format == 2 ? 4 : (src.Format == 3 ? 1 : 3);
    const TSteps st = Steps(dst, src);
    for (int32_t y = first; y < first + count; ++y) {
        const int64_t py = y * st.y;
        const int32_t r = int32_t(py >> 14);
        // Keeps the top 8 of the 14 fraction bits, so that the products of two weights and a byte
        // fit 32 bits.
        const int32_t fy = int32_t((py >> 6) & 255);
        const uint8_t* s0 = src.Bits + r * src.Pitch;
        // The last row has no successor and is blended with itself, which avoids reading past the
        // picture; c1 does the same for the last column.
        const uint8_t* s1 = r + 1 < src.Height ? s0 + src.Pitch : s0;
        uint8_t* d = dst.Bits + y * dst.Pitch;
        for (int32_t x = 0; x < dst.Width; ++x) {
            const int64_t px = x * st.x;
            const int32_t c = int32_t(px >> 14);
            const int32_t fx = int32_t((px >> 6) & 255);
            const int32_t c1 = c + 1 < src.Width ? c + 1 : c;
            for (int ch = 0; ch < channels; ++ch) {
                const int32_t p00 = s0[c * bpp + ch], p01 = s0[c1 * bpp + ch];
                const int32_t p10 = s1[c * bpp + ch], p11 = s1[c1 * bpp + ch];
                // The four weights add up to 65536, so the shift by 16 yields a byte without
                // clamping. For fx = 64, fy = 0 and the values 100 and 200, the result is (100 x
                // 192 + 200 x 64) / 256 = 125.
                d[x * bpp + ch] = uint8_t((((p00 * (256 - fx) + p01 * fx) * (256 - fy)) +
                                           (p10 * (256 - fx) + p11 * fx) * fy) >>
                                          16);
            }
        }
    }
}

// The order must follow the kResize constants, which index this table directly. Each entry has
// either a direct routine or a weight function, and Resize picks its path by which one is set.
const TResizeFilterInfo kFilters[kResizeFilterCount] = {
    {NearestRows, false, nullptr, 0, "Nearest neighbor", "{1EB764E2-401E-4A83-BA1F-DC7143A57CD8}"},
    {BilinearRows, true, nullptr, 0, "Bi-linear", "{75E81068-A040-4DE7-9727-14359038F57D}"},
    {nullptr, false, WeightFilter, 1.0, "Filter", "{B628FAB0-B140-46C9-8516-BA48F4D3BE04}"},
    {nullptr, false, WeightBox, 0.5, "Box", "{C867021B-7E83-43FA-88A5-DA70127D3377}"},
    {nullptr, false, WeightTriangle, 1.0, "Triangle", "{B37A613D-C99D-4A6B-B76F-7F903E3B8F85}"},
    {nullptr, false, WeightBell, 1.5, "Bell", "{D3AD6BF0-B338-4805-8D62-AF4219E08C5E}"},
    {nullptr, false, WeightBSpline, 2.0, "B-Spline", "{B130B2C8-B30E-4D4B-85D7-982DF533F964}"},
    {nullptr, false, WeightSine, 1.0, "Sine", "{4E7F09E7-8971-4446-A527-CDE5344A2914}"},
    {nullptr, false, WeightSine2, 1.0, "Sine-2", "{E0D9C54C-6892-4358-A746-C7D326A1B37C}"},
    {nullptr, false, WeightSine3, 1.5, "Sine-3", "{8DD03131-7894-42B3-AEA8-90526051EE7E}"},
    {nullptr, false, WeightLanczos3, 3.0, "Lanczos-3", "{1901F0CB-C129-4A57-BD63-0C6DD4C27004}"},
    {nullptr, false, WeightMitchell, 2.0, "Mitchell", "{9EAED6D2-B3DE-45CE-95FA-FD81AD2BA6F9}"},
    {nullptr, false, WeightBattleLemarie, 12.0, "Battle-Lemarie",
     "{7B73B74C-C15D-4248-8A04-0FA46B09D7D5}"},
};

struct TDirectJob {
    TResizeDirectProc proc;
    const TResizeImageBuffer* dst;
    const TResizeImageBuffer* src;
};

void RunDirect(void* data, int32_t first, int32_t count) {
    const auto* job = static_cast<const TDirectJob*>(data);
    job->proc(*job->dst, *job->src, first, count);
}

}  // namespace

const TResizeFilterInfo& ResizeFilter(int index) { return kFilters[index]; }

// Lists, for each output, the source samples under the kernel and their integer weights. When
// shrinking, the kernel is stretched to cover all the source: 100 to 50 gives scale 0.5 and twice
// the support. When enlarging, it keeps its own width.
TResizeContributions BuildContributions(int32_t dstCount, int32_t srcCount, TResizeWeightFunc w,
                                        double support) {
    TResizeContributions lists;
    const double scale = dstCount < srcCount ? double(dstCount) / srcCount : 1.0;
    const double width = support / scale;
    std::vector<int32_t> taps;
    for (int32_t i = 0; i < dstCount; ++i) {
        // Output 0 sits exactly on source sample 0; there is no half-pixel shift.
        const double center = double(i) * srcCount / dstCount;
        // Samples beyond the edges are dropped, not repeated, and the normalisation below makes up
        // for their missing weight.
        const int32_t left = std::max(int32_t(std::floor(center - width)), 0);
        const int32_t right = std::min(int32_t(std::ceil(center + width)), srcCount - 1);
        taps.assign(size_t(right - left + 1), 0);
        double total = 0;
        for (int32_t j = left; j <= right; ++j) {
            const double v = w((center - j) * scale) * scale;
            if (v != 0) {
                taps[size_t(j - left)] = int32_t(v * 16384);
                total += v;
            }
        }
        int32_t sum = 0;
        for (auto& t : taps) {
            // If no sample got any weight, the taps stay 0 and the next step gives the full 16384
            // to the centre sample.
            if (total != 0) t = int32_t(t * (1 / total));
            sum += t;
        }
        // Truncation loses a few units, and the centre tap takes them so that flat areas keep
        // their value. Triangle from 2 to 4 samples, output 1: both taps are 8191, the sum is
        // 16382, and the first becomes 8193.
        taps[size_t(int32_t(center) - left)] += 16384 - sum;
        // Trims zero taps at both ends. Since the taps sum to 16384, at least one remains.
        size_t lo = 0, hi = taps.size();
        while (lo < hi && taps[lo] == 0) ++lo;
        while (hi > lo && taps[hi - 1] == 0) --hi;
        lists.First.push_back(left + int32_t(lo));
        lists.Count.push_back(int32_t(hi - lo));
        lists.Start.push_back(int32_t(lists.Weights.size()));
        for (size_t k = lo; k < hi; ++k) {
            lists.Weights.push_back(taps[k]);
            if (taps[k] < -32768 || taps[k] > 32767) lists.FitsInt16 = false;
        }
        lists.MaxTaps = std::max(lists.MaxTaps, int32_t(hi - lo));
    }
    return lists;
}

// An override must cover each row once and return only when all are finished, because data points
// to a local of the caller.
void TResizeImage::ForRows(void (*proc)(void*, int32_t, int32_t), void* data, int32_t count) {
    proc(data, 0, count);
}

void TResizeImage::PrepareFilter(const TResizeImageBuffer& dst, const TResizeImageBuffer& src,
                                 const TResizeFilterInfo& vKernel,
                                 const TResizeFilterInfo& hKernel) {
    // The mutex is recursive because Resize already holds it when it calls this.
    std::lock_guard guard(lock_);
    // The destination pitch is not compared, as neither the lists nor the intermediate buffer
    // depend on it.
    if (prepared_ && format_ == src.Format && dstW_ == dst.Width && dstH_ == dst.Height &&
        srcW_ == src.Width && srcH_ == src.Height && srcPitch_ == src.Pitch &&
        vFunc_ == vKernel.WeightFunc && vSupport_ == vKernel.Support &&
        hFunc_ == hKernel.WeightFunc && hSupport_ == hKernel.Support) {
        return;
    }
    // Clearing both leaves the list of an unscaled direction empty; Resize does not use it then.
    horizontal_ = {};
    vertical_ = {};
    const int bpp = ResizeBytesPerPixel(src.Format);
    // Rows are padded to 4 bytes: 5 pixels of 3 bytes take 16.
    intermediatePitch_ = (ptrdiff_t(dst.Width) * bpp + 3) & ~ptrdiff_t(3);
    if (dst.Width != src.Width) {
        horizontal_ = BuildContributions(dst.Width, src.Width, hKernel.WeightFunc, hKernel.Support);
    }
    if (dst.Height != src.Height) {
        vertical_ = BuildContributions(dst.Height, src.Height, vKernel.WeightFunc, vKernel.Support);
    }
    prepared_ = true;
    format_ = src.Format;
    dstW_ = dst.Width;
    dstH_ = dst.Height;
    srcW_ = src.Width;
    srcH_ = src.Height;
    srcPitch_ = src.Pitch;
    vFunc_ = vKernel.WeightFunc;
    vSupport_ = vKernel.Support;
    hFunc_ = hKernel.WeightFunc;
    hSupport_ = hKernel.Support;
    ++buildCount_;
}

void TResizeImage::Resize(const TResizeImageBuffer& dst, const TResizeImageBuffer& src,
                          const TResizeFilterInfo& kernel) {
    if (dst.Format != src.Format || dst.Width <= 0 || dst.Height <= 0 || src.Width <= 0 ||
        src.Height <= 0) {
        return;
    }
    const int bpp = ResizeBytesPerPixel(src.Format);
    // Equal sizes bypass every kernel, so even a smoothing one changes nothing here, and whole
    // pixels are copied, including a fourth byte.
    if (dst.Width == src.Width && dst.Height == src.Height) {
        for (int32_t y = 0; y < dst.Height; ++y) {
            std::memmove(dst.Bits + y * dst.Pitch, src.Bits + y * src.Pitch,
                         size_t(dst.Width) * bpp);
        }
        return;
    }
    // A single source pixel just fills the destination, whichever kernel was asked for.
    if (src.Width == 1 && src.Height == 1) {
        NearestRows(dst, src, 0, dst.Height);
        return;
    }
    if (kernel.DirectProc) {
        if (kernel.Dispatched) {
            // The job and the buffers it points to live on this stack frame, valid only until
            // ForRows returns.
            TDirectJob job{kernel.DirectProc, &dst, &src};
            ForRows(RunDirect, &job, dst.Height);
        } else {
            kernel.DirectProc(dst, src, 0, dst.Height);
        }
        return;
    }
    if (!kernel.WeightFunc) return;

    // Held until the end of the call, because the passes read the lists and the intermediate
    // buffer, which another thread's call could rebuild.
    std::lock_guard guard(lock_);
    PrepareFilter(dst, src, kernel, kernel);
    const bool hasH = dst.Width != src.Width, hasV = dst.Height != src.Height;
    // One weight outside 16 bits in a direction that is scaled sends both passes to the plain set.
    const bool simd = (!hasH || horizontal_.FitsInt16) && (!hasV || vertical_.FitsInt16);
    const TResizePasses& passes = ResizePasses(simd ? CurrentResizeSet() : TResizeSet::Plain);

    auto horizontalPass = [&](uint8_t* out, ptrdiff_t outPitch) {
        for (int32_t y = 0; y < src.Height; ++y) {
            passes.Horizontal(out + y * outPitch, src.Bits + y * src.Pitch, src.Width, dst.Width,
                              horizontal_.First.data(), horizontal_.Count.data(),
                              horizontal_.Start.data(), horizontal_.Weights.data(), src.Format);
        }
    };
    // Works on rows that already have the destination width, and each output row starts at its
    // first contributing input row.
    auto verticalPass = [&](const uint8_t* in, ptrdiff_t inPitch) {
        for (int32_t y = 0; y < dst.Height; ++y) {
            passes.Vertical(dst.Bits + y * dst.Pitch, in + vertical_.First[size_t(y)] * inPitch,
                            inPitch, vertical_.Weights.data() + vertical_.Start[size_t(y)],
                            vertical_.Count[size_t(y)], dst.Width * bpp, src.Format);
        }
    };

    if (hasH && hasV) {
        // The horizontal pass runs first, so the buffer has the destination's width and the
        // source's height: 100 x 100 to 50 x 200 at 3 bytes a pixel needs 152 x 100 bytes.
        const size_t needed = size_t(intermediatePitch_) * size_t(src.Height);
        if (intermediate_.size() != needed) intermediate_.assign(needed, 0);
        horizontalPass(intermediate_.data(), intermediatePitch_);
        verticalPass(intermediate_.data(), intermediatePitch_);
    } else if (hasH) {
        // With one direction unchanged, a single pass goes straight from source to destination
        // without the intermediate buffer.
        horizontalPass(dst.Bits, dst.Pitch);
    } else {
        verticalPass(src.Bits, src.Pitch);
    }
}

TResizeImage& GlobalResizeImage() {
    // Built on the first call; C++ guarantees that concurrent first calls construct it only once.
    static TResizeImage instance;
    return instance;
}

}  // namespace filter
