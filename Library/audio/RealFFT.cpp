#include "Library/audio/RealFFT.h"

#include <cmath>
#include <cstdint>

namespace mpeg_audio {
namespace {

constexpr int kHalf = TRealFFT1024::kSize / 2;  // length of the complex transform

struct TFFTTables {
    uint16_t bitReverse[kHalf];
    // Twiddles of the stage with half-length h at [h .. 2h - 1]: e^(-2 pi i j / 2h), j < h.
    alignas(16) float stageCos[kHalf];
    alignas(16) float stageSin[kHalf];
    // e^(-2 pi i k / 1024) for the real split, k = 0..512.
    float splitCos[kHalf + 1];
    float splitSin[kHalf + 1];
};

TFFTTables BuildTables() {
    TFFTTables t{};
    for (int n = 0; n < kHalf; ++n) {
        int r = 0;
        for (int b = 0; b < 9; ++b) r |= ((n >> b) & 1) << (8 - b);
        t.bitReverse[n] = static_cast<uint16_t>(r);
    }
    for (int h = 1; h < kHalf; h *= 2) {
        for (int j = 0; j < h; ++j) {
            const double a = -M_PI * j / h;
            t.stageCos[h + j] = static_cast<float>(std::cos(a));
            t.stageSin[h + j] = static_cast<float>(std::sin(a));
        }
    }
    for (int k = 0; k <= kHalf; ++k) {
        const double a = -2.0 * M_PI * k / TRealFFT1024::kSize;
        t.splitCos[k] = static_cast<float>(std::cos(a));
        t.splitSin[k] = static_cast<float>(std::sin(a));
    }
    return t;
}

const TFFTTables& Tables() {
    static const TFFTTables tables = BuildTables();
    return tables;
}

}  // namespace

void TRealFFT1024::Forward(const float* in, float* re, float* im) {
    const TFFTTables& t = Tables();
    alignas(16) float zr[kHalf];
    alignas(16) float zi[kHalf];
    for (int n = 0; n < kHalf; ++n) {
        const int r = t.bitReverse[n];
        zr[r] = in[2 * n];
        zi[r] = in[2 * n + 1];
    }
    // The first two stages need no multiplications.
    for (int b = 0; b < kHalf; b += 4) {
        const float ar = zr[b] + zr[b + 1], ai = zi[b] + zi[b + 1];
        const float br = zr[b] - zr[b + 1], bi = zi[b] - zi[b + 1];
        const float cr = zr[b + 2] + zr[b + 3], ci = zi[b + 2] + zi[b + 3];
        const float dr = zr[b + 2] - zr[b + 3], di = zi[b + 2] - zi[b + 3];
        zr[b] = ar + cr;
        zi[b] = ai + ci;
        zr[b + 2] = ar - cr;
        zi[b + 2] = ai - ci;
        // (dr + i di) * (-i) = di - i dr
        zr[b + 1] = br + di;
        zi[b + 1] = bi - dr;
        zr[b + 3] = br - di;
        zi[b + 3] = bi + dr;
    }
    for (int h = 4; h < kHalf; h *= 2) {
        const float* wc = t.stageCos + h;
        const float* ws = t.stageSin + h;
        for (int b = 0; b < kHalf; b += 2 * h) {
            float* ar = zr + b;
            float* ai = zi + b;
            float* br = zr + b + h;
            float* bi = zi + b + h;
            for (int j = 0; j < h; ++j) {
                const float tr = br[j] * wc[j] - bi[j] * ws[j];
                const float ti = br[j] * ws[j] + bi[j] * wc[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] = ar[j] + tr;
                ai[j] = ai[j] + ti;
            }
        }
    }
    // Split: E = (Z[k] + conj Z[N-k]) / 2 holds the even samples' spectrum, O = (Z[k] - conj
    // Z[N-k]) / 2i the odd ones'; X[k] = E + W^k O.
    for (int k = 0; k <= kHalf; ++k) {
        const int a = k & (kHalf - 1);
        const int b = (kHalf - k) & (kHalf - 1);
        const float er = 0.5f * (zr[a] + zr[b]);
        const float ei = 0.5f * (zi[a] - zi[b]);
        const float or_ = 0.5f * (zi[a] + zi[b]);
        const float oi = -0.5f * (zr[a] - zr[b]);
        const float c = t.splitCos[k];
        const float s = t.splitSin[k];
        re[k] = er + (or_ * c - oi * s);
        im[k] = ei + (or_ * s + oi * c);
    }
}

}  // namespace mpeg_audio
