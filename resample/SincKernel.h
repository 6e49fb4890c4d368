// The inner product of the sinc engine: one output from the ring of input samples and the phase
// table at a 16.16 ring position. Every implementation gives the reference's result bit for bit
// (the left and right sums run in separate lanes, each in the reference's order).
#pragma once

#include <cstdint>

namespace resample {

// Writes one accumulated output per position (16.16 ring positions below 2^30).
using SincKernelFn = void (*)(const double* ring, const double* table, const uint32_t* positions,
                              int32_t count, double* out);

namespace ref {
double SincKernel(const double* ring, const double* table, uint32_t position);
void SincKernelBatch(const double* ring, const double* table, const uint32_t* positions,
                     int32_t count, double* out);
}  // namespace ref
namespace sse2 {
void SincKernelBatch(const double* ring, const double* table, const uint32_t* positions,
                     int32_t count, double* out);
}  // namespace sse2

// The fastest kernel allowed by the current level (see SetKernelLevel).
SincKernelFn SelectSincKernel();

// 0 forces the scalar reference everywhere in the library; any higher value allows the best
// implementation the processor has. Tests use it to compare the paths.
void SetKernelLevel(int level);
int KernelLevel();

}  // namespace resample
