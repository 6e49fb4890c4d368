/*
 * Turns blocks of 32 time samples into 32 subband samples: each block enters a circular history,
 * the window reduces that history to 64 sums, and a 32 x 64 matrix turns these into the output.
 * The constructor binds either the plain or the SSE pair of kernels, and Filter calls them through
 * the stored pointers. History and offset carry over between calls, so successive calls continue
 * one signal until Reset.
 */
#include "Library/audio/AnalysisFilterBank.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "Library/audio/MPEGAudioTables.h"
#include "Library/base/CPUFeatures.h"

namespace mpeg_audio {

namespace ref {

// Rounds to single precision only once per column, after the whole double sum.
void WindowSums(const double* x, const double* window, float* y) {
    for (int i = 0; i < 64; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 8; ++j) sum += x[i + 64 * j] * window[i + 64 * j];
        y[i] = static_cast<float>(sum);
    }
}

void Matrixing(const float* matrix, const float* y, float* s) {
    for (int k = 0; k < kSubbands; ++k) {
        const float* row = matrix + 64 * k;
        float sum = 0.0f;
        for (int i = 0; i < 64; ++i) sum += row[i] * y[i];
        s[k] = sum;
    }
}

}  // namespace ref

namespace sse {

// The same double-precision sums as ref::WindowSums, two columns at a time: each column still
// adds its rows j = 0..7 in order.
void WindowSums(const double* x, const double* window, float* y) {
    // The window is read with aligned loads and must start on a 16-byte boundary; x has no such
    // condition.
    for (int i = 0; i < 64; i += 4) {
        __m128d lo = _mm_setzero_pd();
        __m128d hi = _mm_setzero_pd();
        for (int j = 0; j < 8; ++j) {
            const double* xr = x + i + 64 * j;
            const double* cr = window + i + 64 * j;
            lo = _mm_add_pd(lo, _mm_mul_pd(_mm_loadu_pd(xr), _mm_load_pd(cr)));
            hi = _mm_add_pd(hi, _mm_mul_pd(_mm_loadu_pd(xr + 2), _mm_load_pd(cr + 2)));
        }
        // Each conversion leaves two floats in the low half; movelh places the pair from hi above
        // the pair from lo, so y[i] to y[i + 3] stay in order.
        _mm_storeu_ps(y + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
    }
}

// Four rows at a time: each row keeps its own four lanes, two products added per step; a 4 x 4
// transpose then adds every row's lanes as (l0 + l2) + (l1 + l3) in one go.
void Matrixing(const float* matrix, const float* y, float* s) {
    for (int k = 0; k < kSubbands; k += 4) {
        const float* row = matrix + 64 * k;
        __m128 acc0 = _mm_setzero_ps();
        __m128 acc1 = _mm_setzero_ps();
        __m128 acc2 = _mm_setzero_ps();
        __m128 acc3 = _mm_setzero_ps();
        for (int i = 0; i < 64; i += 8) {
            const __m128 y0 = _mm_loadu_ps(y + i);
            const __m128 y1 = _mm_loadu_ps(y + i + 4);
            // The matrix rows are read with aligned loads, so the matrix too needs a 16-byte
            // boundary.
            acc0 = _mm_add_ps(acc0, _mm_add_ps(_mm_mul_ps(_mm_load_ps(row + i), y0),
                                               _mm_mul_ps(_mm_load_ps(row + i + 4), y1)));
            acc1 = _mm_add_ps(acc1, _mm_add_ps(_mm_mul_ps(_mm_load_ps(row + 64 + i), y0),
                                               _mm_mul_ps(_mm_load_ps(row + 64 + i + 4), y1)));
            acc2 = _mm_add_ps(acc2, _mm_add_ps(_mm_mul_ps(_mm_load_ps(row + 128 + i), y0),
                                               _mm_mul_ps(_mm_load_ps(row + 128 + i + 4), y1)));
            acc3 = _mm_add_ps(acc3, _mm_add_ps(_mm_mul_ps(_mm_load_ps(row + 192 + i), y0),
                                               _mm_mul_ps(_mm_load_ps(row + 192 + i + 4), y1)));
        }
        _MM_TRANSPOSE4_PS(acc0, acc1, acc2, acc3);  // accN now holds lane N of the four rows
        _mm_storeu_ps(s + k, _mm_add_ps(_mm_add_ps(acc0, acc2), _mm_add_ps(acc1, acc3)));
    }
}

}  // namespace sse

bool FilterBankUsesSSE() { return (ActiveCPUFlags() & cpu::kSSE) != 0; }

const double* AnalysisWindowDouble() {
    struct TWindow {
        // This alignment is what the aligned loads in sse::WindowSums rely on.
        alignas(16) double c[kFilterTaps];
    };
    static const TWindow window = [] {
        TWindow w{};
        for (int i = 0; i < kFilterTaps; ++i) w.c[i] = AudioTables().Window[i];
        return w;
    }();
    return window.c;
}

TAnalysisFilterBank::TAnalysisFilterBank() : TAnalysisFilterBank(FilterBankUsesSSE()) {}

TAnalysisFilterBank::TAnalysisFilterBank(bool useSSE)
    : window_(useSSE ? sse::WindowSums : ref::WindowSums),
      matrix_(useSSE ? sse::Matrixing : ref::Matrixing) {
    Reset();
}

void TAnalysisFilterBank::Reset() {
    // A zeroed history makes the first blocks see silence before the signal.
    std::memset(x_, 0, sizeof(x_));
    offset_ = 0;
}

void TAnalysisFilterBank::Filter(const int32_t* samples, int blocks, float* out) {
    const TMPEGAudioTables& tables = AudioTables();
    const double* window = AnalysisWindowDouble();
    alignas(16) float y[64];
    for (int b = 0; b < blocks; ++b) {
        const int32_t* s = samples + 32 * b;
        // offset_ is a multiple of 32 from 0 to 480, so the highest index written below is 480 +
        // 31 + 512 = 1023, the last entry of x_.
        double* xs = x_ + offset_;
        // The block is stored reversed, newest sample first: s[31] lands in xs[0], and older
        // samples have higher indices. The scaling maps the 16-bit range to -1.0 up to just below
        // 1.0.
        for (int i = 0; i < 32; ++i) {
            // The single-precision sample value, held as a double.
            const double v = static_cast<float>(s[31 - i]) * (1.0f / 32768.0f);
            xs[i] = v;
            xs[i + 512] = v;
        }
        window_(xs, window, y);
        matrix_(&tables.AnalysisMatrix[0][0], y, out + 32 * b);
        // Steps backwards so that the next block lies in front of this one; from 0 the mask turns
        // -32 into 480.
        offset_ = (offset_ - 32) & 511;
    }
}

}  // namespace mpeg_audio
