// The 32-band polyphase analysis filter bank of MPEG-1 audio layers I and II.
//
// Each block of 32 new samples (int32 on the 16-bit scale) gives 32 subband samples. The window
// sums run in double precision and are stored as single; the matrixing sums run in single
// precision, in a fixed order per implementation:
//   ref: in order i = 0..63;
//   sse: four lanes (i mod 4), two products added per step (acc += p[i] + p[i + 4]), and the
//        lanes added as (l0 + l2) + (l1 + l3).
// The processor's SSE flag picks the implementation, so the output of each is pinned bit for bit.
#pragma once

#include <cstdint>

namespace mpeg_audio {

// Y[i] = sum over j = 0..7 of X[offset + i + 64 j] * C[i + 64 j], for i = 0..63. `x` points at
// X[offset] of a buffer that holds X twice in a row, so every read is contiguous. X and C are
// single-precision values held as doubles, so every product is exact.
using TWindowFunc = void (*)(const double* x, const double* window, float* y);
// S[k] = sum over i of M[k][i] * Y[i], k = 0..31.
using TMatrixFunc = void (*)(const float* matrix, const float* y, float* s);

namespace ref {
void WindowSums(const double* x, const double* window, float* y);
void Matrixing(const float* matrix, const float* y, float* s);
}  // namespace ref
namespace sse {
void WindowSums(const double* x, const double* window, float* y);
void Matrixing(const float* matrix, const float* y, float* s);
}  // namespace sse

// True when the active processor feature flags hold SSE (SetCPUFeatures masks them).
bool FilterBankUsesSSE();

// The analysis window C[0..511] as doubles (the single-precision values, exactly).
const double* AnalysisWindowDouble();

// One channel's filter bank state. Fixed size; no allocation.
class TAnalysisFilterBank {
  public:
    // Picks the implementation by FilterBankUsesSSE.
    TAnalysisFilterBank();
    explicit TAnalysisFilterBank(bool useSSE);

    // Back to the start: buffer zeroed, offset 0.
    void Reset();
    // Filters `blocks` blocks of 32 samples from `samples` into out[32 * block + k].
    void Filter(const int32_t* samples, int blocks, float* out);

  private:
    alignas(16) double x_[2 * 512];  // the 512-entry circular buffer, stored twice in a row
    int offset_ = 0;
    TWindowFunc window_;
    TMatrixFunc matrix_;
};

}  // namespace mpeg_audio
